// What a program says while it waits for its dump: a writer on a pipe,
// standard input, or a dump that does not exist yet. The line is said
// once, only when a second has passed with nothing read.
#pragma once

struct DumpReader;

const int WAITING_SECONDS = 1;      // of waiting with nothing read before the line is said
const int WAITING_LINE_SIZE = 4200; // room for one line, a whole dump path included

// What is awaited.
enum WaitingFor {
    WAITING_FOR_WRITER,  // a pipe's writer: "waiting for a writer on PATH"
    WAITING_FOR_INPUT,   // standard input ("-"): "waiting for standard input"
    WAITING_FOR_DUMP,    // a name that does not exist yet: "waiting for PATH to appear"
};

// "PROGRAM: waiting for ...", ending in a newline.
void waiting_line(char* out, int out_size, const char* program, const char* path, WaitingFor what);

// "PROGRAM: PATH never appeared", ending in a newline: a followed dump that never existed.
void never_appeared_line(char* out, int out_size, const char* program, const char* path);

// What reading `path` ("-" is standard input) may wait for; false for a
// plain file or a name that is missing, which never keep a read waiting.
bool read_may_wait(const char* path, WaitingFor* what);

// Has `line` written on standard error after WAITING_SECONDS, unless
// cancelled before; calls that wait meanwhile go on waiting. One at a time.
void arm_waiting_line(const char* line);

// Takes back the line armed: said or not, it is not said after this.
void cancel_waiting_line();

// Whether the line armed last has been said.
bool waiting_line_said();

// Reads until the open dump holds its first bytes or its data ends,
// parsing none of them: what the next reads make of the dump is unchanged.
void read_first_bytes(DumpReader* reader);
