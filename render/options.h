// The renderer's command line: which frames, how large, turned how far,
// written where. Nothing here draws or reads the dump.
//
// borvex-render's exit status, command.h's: EXIT_CLEAN when every frame asked
// for was written, EXIT_PROBLEM when frames were skipped or cut short or the
// dump stopped early, EXIT_UNUSABLE for a bad command line or a dump or
// output that cannot be used.
#pragma once

#include <cstdio>

#include <borvex/command.h>
#include <borvex/names.h>
#include <borvex/selection.h>
#include <borvex/spin.h>
#include "picture.h"

const int DEFAULT_SIDE = 800;      // the viewer's window, pixels
const int MAX_SIDE = 8192;         // largest image side, pixels
const int MAX_JOBS = 64;           // most rendering processes
const int MAX_THREADS = 64;        // most band threads in one rendering process
const int DEFAULT_FPS = 25;        // frames per second of a movie
const int MAX_FPS = 240;
const double DEFAULT_SPIN = FIRST_REDRAW_SPIN;  // degrees: the cluster's angle on the viewer's first redraw, 0.4
extern const char* const DEFAULT_PATTERN;
extern const CommandWording RENDER_WORDING;  // how borvex-render words a refused command line

// The command line, once understood.
struct RenderOptions {
    const char* dump;          // the dump, or null for where the viewer looks
    FrameSelection frames;     // the positions asked for
    int width, height;         // image size, pixels
    double spin;               // the cluster's angle at position 1, degrees
    double spin_step;          // degrees more at each later position
    const char* pattern;       // file names, one integer conversion for the position
    bool pattern_given;        // --out was on the command line
    const char* movie;         // an MP4 to write, or null
    int fps;                   // its frame rate
    bool force;                // overwrite files that exist
    bool resume;               // keep the pictures already there and whole; draw the rest
    int jobs;                  // rendering processes
    int threads;               // band threads in each, or 0 for its share of the cores
    bool all_cells;            // draw every cell of a frame, not only the rows the viewer shows
    bool fit;                  // place the camera so that the whole frame is in view
    long long cell_limit;      // the most cells a frame read whole may have (--all-cells)
    double tilt;               // degrees the camera turns about the horizontal through the cluster's centre; positive looks from above
    ClipPlane clips[MAX_CLIPS];  // the cells whose centre lies beyond any are left out
    int clip_count;
    PictureColour background;  // black, a colour, or none: an alpha channel, transparent away from the cells
    const char* label;         // the label's format, or null for none
    PictureColour label_colour;  // as given, else white, or black on a light background
    bool no_index;             // leave the dump's frame index alone
    bool help;                 // --help
    char error[256];           // why the command line is refused, or empty
};

// Reads the command line; a refusal leaves its reason in options->error.
void parse_render_options(int argc, char** argv, RenderOptions* options);

// The cluster's angle for `position`, degrees in [0, 360).
double spin_at(const RenderOptions* options, long long position);

// Writes the text that --help prints.
void print_render_usage(FILE* out);
