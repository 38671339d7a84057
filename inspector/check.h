// The inspector's check: reads a dump with the viewer's own reader, one
// frame per call as one HOME press would, and gathers every problem it
// meets and what the dump holds. Nothing here prints: the outputs are in
// report.h, the whole run of a check in run.h.
#pragma once

#include "diagnostics.h"
#include "dump.h"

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
    long long min_cells, max_cells;  // records per frame over those frames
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

// The inspector's place in the dump between two reads.
struct Checker {
    DumpReader* reader;  // the dump, read as the viewer reads it
    CellColumns columns; // every cell of the frame being read; they grow to the largest frame only
    CellTable table;     // the latest frame read whole, as the viewer's table holds it
    int cell_count;      // rows of table that belong to it
    long long frame;     // frames of this run met so far, the one being read included
    long long shown;     // frames of this run the viewer shows
    bool done;           // nothing more can be read from this run of the dump
    bool follow;         // the data's end is a pause, not the end: the check waits for more
    bool strict;         // a hint counts as a problem
    bool waiting;        // following, and the data ends inside a frame
    bool passing_large;  // passing over a frame refused for its size, which the viewer still reads
    FrameReport waiting_report;  // the reader's account of that frame so far
    Summary summary;
};

// What one read of the check came to.
struct CheckStep {
    FrameReport report;   // the reader's own account of the read
    bool shown;           // the viewer shows this frame: the press that reaches it takes it
    int problem_count;    // entries used in problems
    Problem problems[3];  // a bad token, the end of the file while skipping past it, the frame's hint
};

// Prepares a check of the dump open in `reader`, from its start; `follow`
// waits at the data's end instead of ending there; `strict` counts hints as
// problems. The limit on cells per frame is the reader's (dump_set_max_cells).
void start_check(Checker* c, DumpReader* reader, bool follow, bool strict);

// Frees what the check holds beyond its summary, which stays readable.
void end_check(Checker* c);

// Reads the next frame as one HOME press would and gathers what it shows;
// past a bad token it skips to the next frame. False when nothing was left
// (following: nothing for now).
bool check_step(Checker* c, CheckStep* step);

// Ends a followed check: a frame the data ended inside is the simulation
// still writing, noted in the summary and not counted as a problem.
void finish_check(Checker* c);

// A restart of the followed dump: frames are counted again from the new run's first.
void restart_check(Checker* c);

// Adds a frame read whole to the summary: every one of its cells.
void add_frame(Summary* s, const CellColumns* columns);
