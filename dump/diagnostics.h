// Problems a read's report tells of, in the words the programs print them
// in: the one place that words a refused token, a frame shown otherwise
// than written, an unfinished frame, a read error and a line out of the
// usual layout (a hint, not a problem), and that writes the
// line "FILE:LINE:COLUMN: frame N (number M): message".
#pragma once

#include "dump.h"

const int PROBLEM_TEXT = 512;                // room for one problem's message
const int QUOTED_TOKEN = MAX_TOKEN * 4 + 8;  // room for a token as a line shows it, quotes and "..." included

// What a problem is about.
enum ProblemKind {
    PROBLEM_BAD_TOKEN,       // a token that is not a number of the kind its place needs
    PROBLEM_TOO_MANY_CELLS,  // a frame of more cells than the viewer shows
    PROBLEM_NEGATIVE_COUNT,  // a frame whose cell count is below 0
    PROBLEM_INCOMPLETE,      // the data ends inside the frame
    PROBLEM_READ_ERROR,      // the system failed to read the file
    PROBLEM_HINT,            // not a problem: a line out of the usual layout, likely where a number went missing
    PROBLEM_FRAME_TOO_LARGE, // a frame of more cells than the program may hold, or than memory can
};

// How a refused token is shown.
enum TokenStyle {
    TOKEN_FULL,   // all the bytes held, quotes, backslashes and bytes a line cannot show as \xNN; too long "for a number"
    TOKEN_SHORT,  // the first 32 bytes, those a terminal cannot show as '?'
};

// One problem and its place in the dump.
struct Problem {
    ProblemKind kind;
    TextPlace place;             // where it is
    long long frame;             // the frame it is in, counted from 1: the HOME press that reaches it
    bool numbered;               // the frame's header gave its number
    long long frame_number;      // that number, when given
    char token[QUOTED_TOKEN];    // a refused token as shown, in quotes, or "a token of more than 64 bytes"; else empty
    char message[PROBLEM_TEXT];  // what is wrong, then what is done about it
};

// The problem a read's report tells of, for the frame at `position`, into
// `p` with its message saying what is wrong; false when it tells of none.
// A read that skipped a refused frame's rest (its fault kept) places an
// unfinished frame at the frame's start; a read error at the frame's line.
bool report_problem(const FrameReport* r, long long position, TokenStyle style, Problem* p);

// The hint a read's report holds (its frame's first line out of the usual
// layout), for the frame at `position`, into `p`; false when it holds none.
bool report_hint(const FrameReport* r, long long position, Problem* p);

// Adds "; `consequence`" to the message: what the program does about the problem.
void add_consequence(Problem* p, const char* consequence);

// "FILE:LINE:COLUMN: frame N (number M): message", the way compilers tell
// problems; without "(number M)" when the header did not give it; a hint's
// message follows "hint: ".
void format_problem(char* out, int out_size, const char* path, const Problem* p);

// The problem a read's report tells of, for the frame at `position`, as
// one line "FILE:LINE:COLUMN: ...: message; consequence" into `out`, with
// `words`, when not null, in place of the message; false when it tells of none.
bool format_report_problem(char* out, int out_size, const char* path, const FrameReport* r, long long position,
                           TokenStyle style, const char* consequence, const char* words);

// Why a refused token was refused, as a phrase ("is not an integer", "is too long").
const char* describe_fault(const FrameReport* r);

// The field the report names: "the cell count", "the red of cell 3".
void describe_field(char* out, int out_size, const FrameReport* r);

// The report's token as `style` shows it, in quotes.
void quote_token(char* out, int out_size, const FrameReport* r, TokenStyle style);

// The viewer's one-line message for a read that did not advance or that left
// cells out, or an empty string when there is nothing to say. `path` names the dump.
void describe_frame_report(char* out, int out_size, const char* path, const FrameReport* r);
