// The inspector's check: the frame walk hands it every frame of the dump,
// read with the viewer's own reader as one HOME press after another would
// read them, and it gathers every problem it meets and what the dump holds.
// Nothing here prints: the outputs are in report.h, the whole run of a
// check in run.h.
#pragma once

#include <borvex/diagnostics.h>
#include <borvex/dump.h>
#include <borvex/walk.h>

const int MAX_COLOURS = 32;  // distinct colours the summary lists; more are counted together

// The smallest and the largest value seen.
struct ValueRange {
    float min;
    float max;
};

// One colour and how many cells were given it.
struct ColourUse {
    int red, green, blue;
    long long cells;
};

// What the dump holds, gathered frame by frame in constant memory.
struct Summary {
    long long frames;              // frames found whole, those with a problem included
    long long frames_read;         // frames whose cells were read: all but those with a bad token or too many cells
    long long cells;               // records in those frames, every one in the ranges and colours
    long long fewest_cells, most_cells;  // records per frame over those frames
    ValueRange x, y, z, radius;    // over those cells, simulation units
    ColourUse colours[MAX_COLOURS];
    int colour_count;              // entries used in colours
    long long other_colour_cells;  // cells of colours beyond the first MAX_COLOURS
    long long viewer_frames;       // frames the viewer shows, press by press, before it stops
    bool viewer_stopped;           // the viewer stops for good at some point of the dump
    bool incomplete_end;           // the last frame is not whole yet
    long long restarts;            // restarts of a followed dump: the counts cover every run
    long long problems;            // problems found, hints included under --strict
    long long hints;               // frames with a line out of the usual layout (see FrameReport's hint)
};

// What one read of the check came to.
struct CheckStep {
    FrameReport report;   // the reader's own account of the read
    bool shown;           // the viewer shows this frame: the press that reaches it takes it
    int problem_count;    // entries used in problems
    Problem problems[3];  // a bad token, the end of the file while skipping past it, the frame's hint
};

struct Checker;

// What the program hears of the check as it goes, each called with `data`; any may be null.
struct CheckCalls {
    void* data;
    void (*stepped)(void* data, const Checker* c, const CheckStep* step);  // a read, with the problems it found
    void (*followed)(void* data, FollowEvent event);  // the walk told a follow event; the check has counted it
    void (*waiting)(void* data);                      // followed, the dump has no more for now
};

// The inspector's place in the dump between two reads.
struct Checker {
    Walk* walk;          // the dump, read as the viewer reads it; its columns hold the frame just taken
    CheckCalls calls;    // the program's
    CellTable table;     // the latest frame read whole, as the viewer's table holds it
    int cell_count;      // rows of table that belong to it
    long long shown;     // frames of this run the viewer shows
    bool strict;         // a hint counts as a problem
    bool skipping;       // the rest of a refused frame is skipped next: that read is still the frame
    bool waiting;        // following, and the data ends inside a frame
    bool skipping_large;  // skipping a frame refused for its size, which the viewer still reads
    CheckStep step;      // the read in hand
    Summary summary;
};

// Prepares a check of the dump of `walk`, from its start, and makes
// the walk's calls the check's: every frame is read into columns, and the
// check tells the problems, not the walk; followed, it waits past a point
// where reading cannot go on for the dump's next run. `strict` counts hints
// as problems. The limit on cells per frame is the walk's (cell_limit).
// walk_frames then runs the check.
void start_check(Checker* c, Walk* walk, bool strict, const CheckCalls* calls);

// Ends a followed check: a frame the data ended inside is the simulation
// still writing, noted in the summary and not counted as a problem.
void finish_check(Checker* c);

// Adds a frame read whole to the summary: every one of its cells.
void add_frame(Summary* s, const CellColumns* columns);
