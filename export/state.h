// One export's whole state, shared by the run (run.cpp) and its output
// (output.cpp), and what both tell on standard error.
#pragma once

#include <borvex/diagnostics.h>
#include <borvex/dump.h>
#include <borvex/names.h>
#include <borvex/whole_file.h>
#include <borvex/progress.h>
#include <borvex/walk.h>
#include "formats.h"
#include "options.h"

const int LINE_SIZE = 2 * NAME_MAX_BYTES + PROBLEM_TEXT + 64;  // room for one line on standard error

// One export's whole state, made by run_export and handed to every step.
struct Export {
    const ExportOptions* options;
    const char* path;            // the dump, as its problems name it
    Walk walk;                   // the dump, its frames and the problems' lines
    ByteBuffer bytes;            // what goes out next
    bool to_stdout;              // --out -
    bool follow;                 // --follow, on a dump that can be followed (not standard input)
    int run;                     // the series being written: 1, then 2 after a restart, ...
    char place[NAME_MAX_BYTES];  // this series' folder, or its file
    WholeFile stream;            // a file format's file, written under its temporary name
    bool streaming;              // the stream is open
    long long* positions;        // the frames of this series written, for frames.pvd
    long long position_count, position_capacity;
    bool pvd_placed;             // this series' frames.pvd is ours to replace
    long long written, skipped;  // frames, over every series; skipped: those the output refused (the walk counts its own)
    long long run_written;       // frames of this series
    long long first_written, last_written;
    bool failed;                 // the output cannot be written: stop
    bool discarded;              // interrupted: the file of every frame was not placed
    bool clean;                  // no problem met so far in writing (the walk keeps its own)
    FrameProgress progress;
    char name[NAME_MAX_BYTES];
};

// Tells `text` on standard error, as "borvex-export: TEXT", the progress bar cleared first.
void tell(Export* e, const char* text);

// Whether `path` names the dump itself, which is never written, --force or
// not; the reason in `why` when it does.
bool names_dump(const Export* e, const char* path, char* why, int why_size);
