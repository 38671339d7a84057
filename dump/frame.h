// The frame being read: a state machine over the stream's held bytes that
// takes a frame's numbers field by field, resumes wherever the bytes or the
// budget ran out, and keeps the frame's rows apart until it is whole. Only
// the reader's own files include it.
#pragma once

#include "dump.h"
#include "stream.h"

// What the text allows in one field.
struct FieldRule {
    const char* name;   // as a user reads it ("x", "cell count")
    bool integer;       // an integer rather than a real number
    bool any_length;    // an integer of any number of digits, not held (the frame number)
    long long min, max; // the accepted range of an integer field
};

// One rule per FrameField, in its order.
extern const FieldRule FIELD_RULES[FIELD_KINDS];

// Where the parser stands within a frame: the one thing that decides what a
// byte means.
enum FrameMode {
    MODE_BEFORE,           // no token of the frame met yet
    MODE_BETWEEN,          // in the frame, not inside a token
    MODE_HELD,             // inside a token cut by the end of the held bytes; its first bytes in `token`
    MODE_LONG_NUMBER,      // inside a frame number past MAX_TOKEN digits
    MODE_SKIP_BETWEEN,     // skipping the rest of a refused frame, not inside a token
    MODE_SKIP_TOKEN,       // skipping the rest of a refused frame, inside a token
    MODE_STOPPED,          // at a refused token or a read error: every read gives the same account
    MODE_STOPPED_IN_TOKEN, // the same, inside the refused token, whose rest is not passed yet
};

// The frame's state between reads.
struct FrameState {
    FrameMode mode;
    int field;                   // the FrameField being read
    long long count;             // the header's count
    long long record;            // the record being read, from 0
    long long skip_left;         // tokens still to pass over, counted as each one ends
    char token[MAX_TOKEN + 4];   // the bytes of a token cut by the end of the held bytes
    int token_held;              // bytes of `token` held
    long long numbers_line;      // the line of the latest number met, 0 when counting starts afresh
    long long line_numbers;      // numbers met on it, those of earlier frames included
    bool line_header;            // its first number is a header's
    TextPlace line_first;        // the place of that first number
    bool line_judged;            // its count was judged at the end of the frame it ended: later frames leave it
    long long hinted_line;       // the latest line a hint named: a line is named once
    FrameReport report;          // the account of the frame so far
    CellTable staging;           // the frame's rows until it is whole, read into the table
    CellColumns* columns;        // the caller's columns the rows go to instead, or null
    float* reals[CELL_REALS];    // the x, y, z and radius columns being filled
    int* ints[CELL_FIELDS - CELL_REALS];  // the red, green and blue columns being filled
    long long rows;              // rows they have room for; records past them are left out of the table
    bool passing;                // the records are passed by counting tokens (dump_pass_frame)
    long long cell_limit;        // the most cells a frame read into columns may have
    long long pass_records;      // passing: the records to pass before stopping, when fewer than the count; else -1
};

// What one pass over the held bytes came to.
enum Step {
    STEP_FRAME,       // the frame ended: taken whole, passed, or skipped
    STEP_NEED_BYTES,  // every held byte is parsed
    STEP_BUSY,        // the budget is spent
    STEP_FAULT,       // a token was refused; the state is stopped
};

// Where this read puts the frame's records: the staging table (null), or
// `columns`; `passing` passes them unparsed.
void frame_target(FrameState* f, CellColumns* columns, bool passing);

// A new frame, starting at the stream's next byte.
void frame_start(FrameState* f, const DumpStream* s);

// Parses the stream's held bytes as far as they go: to the end of the frame,
// a refused token, the end of the bytes, or the budget's end at stream offset `limit`.
Step frame_parse(FrameState* f, DumpStream* s, long long limit);

// Whether a token of the frame, or of a refused frame's rest, has been met.
bool frame_inside(const FrameState* f);

// Completes the account of a read that stopped anywhere but at a taken or
// passed frame, or at a refused token (see FrameReport).
void frame_note_stop(FrameState* f, const DumpStream* s);

// Lines are counted afresh from the next number on: what came before is unseen.
void frame_forget_lines(FrameState* f);

// Completes the account of a frame taken whole.
void frame_note_taken(FrameState* f, const DumpStream* s);

// After a token refused in a record, skips the rest of the frame on
// the next parse; false when it was in the header, or nothing was refused.
bool frame_skip_rest(FrameState* f);
