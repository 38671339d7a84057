// borvex-check's command line: which dump, how the check is told, and
// whether it follows the dump. Nothing here reads the dump.
//
// borvex-check's exit status, command.h's: EXIT_CLEAN when the viewer reads
// the dump whole, EXIT_PROBLEM when at least one problem was found,
// EXIT_UNUSABLE for a bad command line or a dump that cannot be opened.
#pragma once

#include <cstdio>

#include <borvex/command.h>

extern const CommandWording CHECK_WORDING;  // how borvex-check words a refused command line

// The command line, once understood.
struct CheckOptions {
    const char* path;     // the dump, or null for where the viewer looks
    bool json;            // --json
    bool follow;          // --follow: keep checking as the dump grows and restarts
    bool strict;          // --strict: a hint is a problem
    long long cell_limit;  // --max-cells: the most cells a frame may have to be read
    bool help;            // --help
    char error[160];      // why the command line is refused, or empty
};

// Reads the command line; a refusal leaves its reason in options->error.
void parse_check_options(int argc, char** argv, CheckOptions* options);

// Writes the text that --help prints.
void print_check_usage(FILE* out);
