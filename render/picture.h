// What a picture for a paper adds to the drawing, all of it without GL:
// the background's and the label's colours, the planes that cut cells
// away, and the label, its text made from a frame and drawn into the RGBA
// image with stb_easy_font's quads.
#pragma once

#include <borvex/draw.h>

const int MAX_CLIPS = 8;           // --clip planes one run takes
const int LABEL_MAX_BYTES = 256;   // a label's text with its NUL; a longer one is cut
const int LABEL_FORMAT_MAX = 200;  // characters of a label's format
const int LABEL_UNIT_ROWS = 180;   // image rows per pixel of the font's unit, rounded, at least 1
const int LABEL_MARGIN = 3;        // font units between the label and the image's top-left corner

// A colour of the picture: red, green and blue, or none (transparent).
struct PictureColour {
    unsigned char rgb[3];
    bool none;
};

// "black", "white", "#rrggbb", and "none" when `none_allowed`; false leaves `out` alone.
bool parse_colour(const char* text, bool none_allowed, PictureColour* out);

// The label's colour when none is asked for: black on a light background,
// white on a dark one or none, so that the label always shows.
PictureColour label_colour_on(const PictureColour* background);

// A plane in the dump's coordinates: a cell whose centre c has
// normal . c > limit lies beyond it.
struct ClipPlane {
    double normal[3];
    double limit;
};

// "AXIS>N" or a linear form of x, y and z against a number, as "z>0",
// "x+y<2.5" or "0.5x-2*z > 1"; false leaves `out` alone. A form with no
// axis in it is no plane.
bool parse_plane(const char* text, ClipPlane* out);

// Whether the point lies beyond any of the `count` planes.
bool beyond_planes(const ClipPlane* planes, int count, double x, double y, double z);

// Columns of cells a process keeps of its own, grown to the largest frame:
// those a cut leaves, or a task's read from its pipe.
struct OwnColumns {
    float* reals;     // x, y, z and radius, one after the other
    int* integers;    // red, green and blue
    long long capacity;
};

// Puts the rows of `rows` that lie beyond none of the planes in `room`,
// in their order, and points `out` at them (`out` may be `rows`). False
// when there is no memory, `out` untouched.
bool clip_rows(const CellRows* rows, const ClipPlane* planes, int count, OwnColumns* room, CellRows* out);

// Makes room for `rows` rows; false when there is no memory for them, the columns kept.
bool grow_own_columns(OwnColumns* room, long long rows);

// Frees the columns.
void free_own_columns(OwnColumns* room);

// Whether `format` is a label's format: printable ASCII and line breaks,
// fields {position}, {number} and {cells}, "{{" and "}}" for braces. False
// with the reason in `why`.
bool check_label(const char* format, char* why, int why_size);

// The label of a frame: its position in the dump from 1, its header's
// number and its cell count put in `format`'s fields; cut to fit `out`.
void format_label(const char* format, long long position, long long number, long long cells, char* out, int out_size);

// Pixels per font unit of a label on an image `height` pixels tall.
int label_scale(int height);

// Draws `text` into the RGBA image of `width` by `height`, rows from the
// top, in `rgb` with an alpha of 255: stb_easy_font's quads, each unit
// label_scale pixels, LABEL_MARGIN units from the top-left corner, cut at
// the image's edges.
void draw_label(unsigned char* rgba, int width, int height, const char* text, const unsigned char rgb[3]);
