// The exporter's command line: which frames, in which format, written
// where. Nothing here reads the dump or writes a file.
//
// borvex-export's exit status, command.h's: EXIT_CLEAN when every frame asked
// for was written, EXIT_PROBLEM when frames were skipped or left out or the
// dump stopped early, EXIT_UNUSABLE for a bad command line or a dump or
// output that cannot be used.
#pragma once

#include <cstdio>

#include <borvex/command.h>
#include <borvex/selection.h>
#include "formats.h"

extern const CommandWording EXPORT_WORDING;  // how borvex-export words a refused command line

// The command line, once understood.
struct ExportOptions {
    const char* dump;        // the dump, or null for where the viewer looks
    FrameSelection frames;   // the positions asked for
    ExportFormat format;     // --to
    bool format_given;       // --to was on the command line
    const char* out;         // --out: a folder, a file, or "-" for standard output
    bool force;              // overwrite files that exist
    bool follow;             // export frames as they are written, until interrupted
    bool no_index;           // leave the frame index alone
    long long cell_limit;    // the most cells a frame may have
    bool help;               // --help
    char error[256];         // why the command line is refused, or empty
};

// Reads the command line; a refusal leaves its reason in options->error.
void parse_export_options(int argc, char** argv, ExportOptions* options);

// Writes the text that --help prints.
void print_export_usage(FILE* out);
