// The server's command line: the dump, where to listen, who may look, and
// how much memory frames may take. Nothing here opens a socket or the dump.
//
// borvex-serve's exit status, command.h's: EXIT_CLEAN when stopped by
// Ctrl-C or SIGTERM (on Windows Ctrl-C or closing the console),
// EXIT_PROBLEM when serving could not go on, EXIT_UNUSABLE for a bad
// command line or an address and port that cannot be listened on.
#pragma once

#include <cstdio>

#include <borvex/command.h>

extern const CommandWording SERVE_WORDING;  // how borvex-serve words a refused command line

const int DEFAULT_PORT = 8765;               // --port unless given
const long long DEFAULT_CACHE_MB = 512;      // --cache-mb unless given
const char* const DEFAULT_BIND = "127.0.0.1";  // --bind unless given

// The command line, once understood.
struct ServeOptions {
    const char* dump;        // the dump, or null for where the viewer looks
    int port;                // --port: 0 takes a free one
    const char* bind;        // --bind: a numeric address
    bool no_token;           // --no-token: the API needs no token
    long long cell_limit;    // --max-cells
    long long cache_mb;      // --cache-mb: megabytes (2^20 bytes) of frames kept
    bool no_index;           // --no-index: leave the frame index alone
    bool open;               // --open: open the page in the default browser once listening
    bool help;               // --help
    char error[256];         // why the command line is refused, or empty
};

// Reads the command line; a refusal leaves its reason in options->error.
void parse_serve_options(int argc, char** argv, ServeOptions* options);

// Writes the text that --help prints.
void print_serve_usage(FILE* out);
