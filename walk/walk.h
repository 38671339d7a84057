// The frame walk: what every program that reads a dump's frames in turn
// does the same way. It opens the dump, saying the waiting line as the
// program's own; reaches the frames asked for through the frame index (or
// by passing the ones before them); hands each frame's outcome to the
// program; tells problems in the one voice, "PROGRAM: line"; follows a dump
// through its restarts; and owns the options these programs share.
#pragma once

#include <csignal>

#include <borvex/command.h>
#include <borvex/diagnostics.h>
#include <borvex/dump.h>
#include <borvex/index.h>
#include <borvex/selection.h>
#include <borvex/waiting.h>

const int WALK_LINE_SIZE = 2 * DUMP_PATH_MAX + PROBLEM_TEXT + 64;  // room for one line the walk tells
const int WALK_FOLLOW_PAUSE_MS = 200;  // between two looks at a followed dump

// How a frame asked for is read.
enum WalkRead {
    WALK_COLUMNS,  // every cell, into the walk's columns (up to its cell_limit)
    WALK_TABLE,    // as the viewer shows it, into the walk's table
    WALK_PASS,     // passed unread: its report only (a picture kept already)
};

// A frame read or passed, as the walk hands it over.
struct WalkFrame {
    long long position;         // from 1, in this run of the dump
    long long number;           // its header's frame number
    const FrameReport* report;  // the reader's account of the read
    const CellColumns* columns; // WALK_COLUMNS: its cells; else null
    const CellTable* table;     // WALK_TABLE: its rows; else null
    int table_count;            // WALK_TABLE: the rows that belong to it
};

// What became of a refused frame (a token that is not a number of its field).
enum WalkRefusal {
    WALK_SKIPPING,   // told; its rest is skipped next
    WALK_SKIPPED,    // its rest was skipped: it counts as skipped
    WALK_UNREADABLE, // told; nothing after it can be read: the walk ends
};

// The program's answers to the walk, each called with `data`; any may be
// null. walk_init zeroes them: set those a program has by name.
struct WalkCalls {
    void* data;
    WalkRead (*choose)(void* data, long long position);  // how to read this frame; null: the walk's `read`
    bool (*taken)(void* data, const WalkFrame* frame);   // a frame read whole; false stops the walk
    void (*passed)(void* data, const WalkFrame* frame);  // a frame passed unread at choose's word
    void (*refused)(void* data, long long position, const FrameReport* report, WalkRefusal what);
    void (*unfinished)(void* data, long long position, const FrameReport* report);  // told: the data ends inside a frame
    void (*unreadable)(void* data, const FrameReport* report);  // told: a read error, or another end of reading
    void (*past_end)(void* data, long long end, bool told);  // the data ended after `end` frames; told: asked-for ones were missing
    bool (*followed)(void* data, FollowEvent event, bool restart);  // told: a follow event; restart: positions count from 1 again; false stops
    void (*before_line)(void* data);  // a line is about to be written on standard error: clear a progress bar
    void (*waiting)(void* data, const FrameReport* report);  // followed, no more for now: the read that found so, or null
    void (*line)(void* data, const char* text);  // null: each line is "PROGRAM: TEXT" on standard error; else given here, without the name
};

// How a walk ended.
enum WalkEnd {
    WALK_DONE,         // every frame asked for was handed over
    WALK_AT_END,       // the data ended before the frames asked for did (told when positions were missing)
    WALK_CUT_SHORT,    // the data ends inside a frame (told)
    WALK_CANNOT_READ,  // a refused header or a read error (told)
    WALK_STOPPED,      // the program stopped it, or `interrupted` was set
    WALK_NEVER_OPEN,   // followed, the dump never appeared
};

// One walk over one dump. Set the fields marked "set" between walk_init and walk_open.
struct Walk {
    const char* program;         // the name every line starts with: "borvex-render"
    const char* path;            // the dump ("-" is standard input), as lines name it
    FrameSelection frames;       // set: the positions asked for
    long long cell_limit;        // set: the most cells a frame read into columns may have
    bool use_index;              // set: reach frames not asked for through the index (not --no-index)
    bool follow;                 // set: the data's end is a pause; a restart reads the new run from its start
    WalkRead read;               // set: how frames are read when calls.choose is null
    WalkCalls calls;             // set: the program's answers
    const volatile std::sig_atomic_t* interrupted;  // set, or null: when it becomes non-zero the walk ends after the frame in hand, and walk_reach passes no more frames
    bool own_problems;           // set: the program tells refused, unfinished and unreadable frames itself; the walk does not
    bool wait_next_run;          // set, followed: where reading cannot go on, or the dump is gone, wait for its next run
    int follow_pause_ms;         // set: between two looks at a followed dump, WALK_FOLLOW_PAUSE_MS; 0 when calls.waiting waits
    bool never_blocks;           // set: a pipe is opened without waiting for its writer, followed or not, and no waiting line is said
    bool always_index;           // set: the index is loaded whatever frames are asked for (a program reading frames in any order)
    DumpReader* reader;          // the dump
    FileStatus dump;             // the dump as it was at opening
    bool opened;                 // the dump is open, or was once (followed: it appeared)
    int open_error;              // errno of the open that failed, as the system left it; 0 once open
    bool may_wait;               // a read may wait for a writer: the waiting line is armed around it
    bool indexed;                // frames are reached through `index`
    FrameIndex index;            // where the dump's frames start
    CellColumns columns;         // WALK_COLUMNS: the frame just taken
    CellTable table;             // WALK_TABLE: the frame just taken
    int table_count;             // its rows
    long long position;          // frames of this run behind the reader
    int run;                     // the run of the followed dump: 1, then 2 after a restart, ...
    bool stuck;                  // followed with wait_next_run: nothing more can be read until the dump's next run
    FrameReport last_wait;       // followed: the read that found no more, for calls.waiting
    long long taken, passed, skipped;  // frames handed over, passed at choose's word, refused and skipped
    bool clean;                  // no problem told
    char waiting[WAITING_LINE_SIZE];  // the line said while the dump is waited for
};

// A walk of `path` for `program`, reading every frame into columns; nothing opened yet.
void walk_init(Walk* w, const char* program, const char* path);

// Opens the dump, gzip'd and zstd'd ones as their text, blocking on a pipe
// unless followed (or never_blocks), with the waiting line armed meanwhile. Not followed, a
// dump that cannot be opened is told "cannot open PATH: WHY" and false is
// returned; followed, it is told "...; waiting for it" and waited for.
// Loads the index when frames are passed (or always_index) and use_index is set.
bool walk_open(Walk* w);

// Waits for the dump's first bytes, saying the waiting line again unless it
// was said already; for a program whose getting ready came between.
void walk_wait_first_bytes(Walk* w);

// Hands over the frames asked for, in the dump's order, until they are done,
// the data ends (followed: until interrupted or stopped), or reading cannot go on.
WalkEnd walk_frames(Walk* w);

// Reads the frame at `position` alone, through the index, as `how` says
// (random access, into the walk's columns or table); false, with the read
// that ended it in `report`, when the dump has no whole frame there. The walk
// goes on from where it leaves the reader.
bool walk_read_at(Walk* w, long long position, WalkRead how, FrameReport* report);

// Moves the reader to the first byte of the frame at `position` through the
// index, as walk_read_at does first; a compressed dump is read again from its
// start when the frame is behind its reader. False, with the read that ended
// the passing in `report`, when the dump has no whole frame there (read only
// onwards, it is not read into that frame: reading it may find the end).
bool walk_reach(Walk* w, long long position, FrameReport* report);

// Reads the frame the reader is at the first byte of, the one at `position`,
// as `how` says, and keeps in the index where it starts; false, with the
// read's report, unless it was taken or passed.
bool walk_read_here(Walk* w, long long position, WalkRead how, FrameReport* report);

// Reads the frame at `position` that starts at `start`, as another walk's
// index of the same dump holds it: one of several walks reading a dump at
// once. False with the read's report unless it was taken or passed;
// FRAME_READ_ERROR with errno when the dump cannot be read to `start`.
bool walk_read_from(Walk* w, const TextPlace* start, long long position, WalkRead how, FrameReport* report);

// Saves the index now when it is used and changed, as walk_close does.
void walk_save_index(Walk* w);

// Saves the index when it was used, and frees what the walk holds.
void walk_close(Walk* w);

// Whether `name` is the dump itself, which is never written: the file open
// now, else the one seen at opening; true with "NAME is the dump itself: never written" in `why`.
bool walk_names_dump(const Walk* w, const char* name, char* why, int why_size);

// "PROGRAM: TEXT" on standard error, after calls.before_line; or TEXT to calls.line.
void walk_tell(const Walk* w, const char* text);

// The problem the report tells of, in the frame at `position`, in the one
// voice, followed by `consequence`; `words`, when given, stand in for the
// reader's own; nothing when it tells of none.
void walk_tell_problem(const Walk* w, const FrameReport* report, long long position, const char* consequence,
                       const char* words);

// Tells "PROGRAM: PATH never appeared" when the followed dump never did; true when told.
bool walk_tell_never_appeared(const Walk* w);

// The frames a summary tells of: "1 frame (position N)", "N frames", or,
// with `positions`, "N frames (positions A to B)"; empty for none.
void describe_written(char* out, int out_size, long long written, long long first, long long last, bool positions);

// The options the walking programs share, where a program keeps them.
struct SharedOptions {
    FrameSelection* frames;  // --frames A-B, --every N
    long long* cell_limit;   // --max-cells N
    bool* no_index;          // --no-index
    bool* force;             // --force
};

// Which of them a program takes, as bits of OptionTable's choice; any other is unknown to it.
const unsigned SHARED_FRAMES = 1u << 0;     // --frames
const unsigned SHARED_EVERY = 1u << 1;      // --every
const unsigned SHARED_MAX_CELLS = 1u << 2;  // --max-cells
const unsigned SHARED_NO_INDEX = 1u << 3;   // --no-index
const unsigned SHARED_FORCE = 1u << 4;      // --force

// The shared options' table, of the entries `chosen` names, taken into `places`.
OptionTable shared_option_table(SharedOptions* places, unsigned chosen);
