// Progress told on a stream: a bar redrawn in place on a terminal, or a
// line now and then where there is none.
#pragma once

#include <cstdio>

const int MAX_BAR_WIDTH = 64;     // most characters between a bar's brackets
const double BAR_SECONDS = 0.1;   // between two redraws of a frame count on a terminal
const double LINE_SECONDS = 2.0;  // between two lines of it elsewhere
const double MAX_SECONDS_LEFT = 1e12;  // the longest time left worth telling, seconds

// A bar on a terminal's line: "\rPROGRAM: [####......] TEXT".
struct ProgressBar {
    FILE* out;            // the terminal
    const char* program;  // the name the line starts with
    int width;            // characters between the brackets
    int blank;            // spaces that wipe the longest line it draws
    int percent;          // what draw_percent drew last, or -1
    bool drawn;           // the line holds a bar
};

// Readies a bar of `width` characters (at most MAX_BAR_WIDTH) on `out`.
void start_bar(ProgressBar* bar, FILE* out, const char* program, int width, int blank);

// Draws the bar `fraction` full (0 to 1), followed by `text`.
void draw_bar(ProgressBar* bar, double fraction, const char* text);

// Draws the bar at the whole per cent that `done` is of `total`, followed
// by it as "NN%"; nothing when that per cent is already drawn.
void draw_percent(ProgressBar* bar, long long done, long long total);

// Wipes the bar, when one is drawn, so that a line can be printed.
void clear_bar(ProgressBar* bar);

// Frames done, per second and time left, against the frames asked for or,
// with no end to them, against the input's bytes.
struct FrameProgress {
    ProgressBar bar;      // the look on a terminal
    bool terminal;        // a bar, else a line now and then
    double started;       // when the frames started, in seconds_now()'s seconds
    double last_shown;    // when progress was last told
    long long expected;   // frames asked for, or -1 when not known
    long long bytes;      // the input's size, or -1 when not known
};

// Readies the progress of a run of frames that starts at `now`.
void start_frame_progress(FrameProgress* p, FILE* out, const char* program, bool terminal, long long expected,
                          long long bytes, double now);

// Tells the progress after `frames` frames and `bytes_read` of the input, at
// `now`; nothing when it was told too short a while ago.
void show_frame_progress(FrameProgress* p, long long frames, long long bytes_read, double now);

// Seconds on a clock that never goes back.
double seconds_now();

// Whether standard error is a terminal, where a bar can be redrawn in place.
bool stderr_is_terminal();
