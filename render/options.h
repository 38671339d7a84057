// The renderer's command line: which frames, how large, turned how far,
// written where. Nothing here draws or reads the dump.
#pragma once

#include <cstdio>

#include "spin.h"

const int EXIT_CLEAN = 0;          // every frame asked for was written
const int EXIT_PROBLEM = 1;        // frames were skipped or cut short, or the dump stopped early
const int EXIT_UNUSABLE = 2;       // bad command line, or the dump or the output cannot be used
const int DEFAULT_SIDE = 800;      // the viewer's window, pixels
const int MAX_SIDE = 8192;         // largest image side, pixels
const int MAX_JOBS = 64;           // most rendering processes
const int DEFAULT_FPS = 25;        // frames per second of a movie
const int MAX_FPS = 240;
const int NAME_MAX_BYTES = 4096;   // longest output file name, bytes with the NUL
const int MAX_PATTERN_WIDTH = 20;  // widest %0Nd in a file name pattern: a 64-bit position's digits and one
const double DEFAULT_SPIN = FIRST_REDRAW_SPIN;  // degrees: the cluster's angle on the viewer's first redraw, 0.4
const long long LAST_FRAME = -1;   // as the end of a range: to the end of the dump
extern const char* const DEFAULT_PATTERN;

// The command line, once understood.
struct RenderOptions {
    const char* dump;          // the dump, or null for where the viewer looks
    long long first, last;     // positions in the dump, from 1; last may be LAST_FRAME
    long long every;           // every Nth position from `first`
    int width, height;         // image size, pixels
    double spin;               // the cluster's angle at position 1, degrees
    double spin_step;          // degrees more at each later position
    const char* pattern;       // file names, one integer conversion for the position
    bool pattern_given;        // --out was on the command line
    const char* movie;         // an MP4 to write, or null
    int fps;                   // its frame rate
    bool force;                // overwrite files that exist
    int jobs;                  // rendering processes
    bool help;                 // --help
    char error[256];           // why the command line is refused, or empty
};

// Reads the command line with getopt_long; a refusal leaves its reason in options->error.
void parse_render_options(int argc, char** argv, RenderOptions* options);

// Whether `pattern` holds exactly one integer conversion, %d or %0Nd
// (N from 1 to MAX_PATTERN_WIDTH), and otherwise only text and %%; when
// not, why, in `why`.
bool check_pattern(const char* pattern, char* why, int why_size);

// The file name for `position` under a pattern that check_pattern accepted;
// false when it does not fit in `out`.
bool format_name(char* out, int out_size, const char* pattern, long long position);

// Whether the image of `position` is asked for.
bool frame_wanted(const RenderOptions* options, long long position);

// The first position from `position` on that is asked for, or -1 when none is.
long long next_wanted(const RenderOptions* options, long long position);

// The last position asked for, or LAST_FRAME when the range runs to the end.
long long last_wanted(const RenderOptions* options);

// Whether no position from `position` on is asked for.
bool past_last(const RenderOptions* options, long long position);

// The cluster's angle for `position`, degrees in [0, 360).
double spin_at(const RenderOptions* options, long long position);

// Writes the text that --help prints.
void print_render_usage(FILE* out);
