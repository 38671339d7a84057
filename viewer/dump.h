// The state dump: frames of cells written by the simulation, read one frame
// per HOME press into the cell table.
//
// Format: white-space separated decimal numbers. A frame is a header
// "<ignored int> <count int>" followed by <count> records
// "<x> <y> <z> <radius> <red int> <green int> <blue int>".
//
// The reader takes whole frames only: a frame is copied into the table once
// every one of its records has been read, each number ended by white space.
// Anything else leaves the table as it was and the read position at the
// frame's first byte, so a later read, after the writer has added the rest,
// takes the frame whole.
#pragma once

#include <cstdio>

const int MAX_CELLS = 104;  // rows in the cell table
const int MAX_TOKEN = 64;   // longest number the reader accepts, in bytes

// The current frame, one column per record field.
struct CellTable {
    float x[MAX_CELLS];       // centre, simulation units
    float y[MAX_CELLS];
    float z[MAX_CELLS];
    float radius[MAX_CELLS];  // simulation units
    int red[MAX_CELLS];       // colour components, 1 is full intensity
    int green[MAX_CELLS];
    int blue[MAX_CELLS];
};

// What one attempt to read a frame came to.
enum FrameOutcome {
    FRAME_TAKEN,       // a whole frame was read into the table
    FRAME_AT_END,      // nothing but white space before the end of the file
    FRAME_INCOMPLETE,  // the file ends inside the frame: the writer is not done
    FRAME_BAD_TOKEN,   // a token that is not a number of the expected kind
    FRAME_READ_ERROR,  // the system failed to read the file
    FRAME_NO_DUMP,     // there is no open dump
};

// Which number of a frame the reader was looking for.
enum FrameField {
    FIELD_FRAME_ID, FIELD_COUNT,
    FIELD_X, FIELD_Y, FIELD_Z, FIELD_RADIUS, FIELD_RED, FIELD_GREEN, FIELD_BLUE,
};

// The account of one read, for messages and for the inspector.
struct FrameReport {
    FrameOutcome outcome;
    long long frame_offset;    // byte offset of the frame's first byte
    long long frame_bytes;     // bytes the frame took, trailing white space included
    int frame_lines;           // line ends inside those bytes
    long long last_line_start; // bytes from the frame's first byte to just after its last line end, 0 when none
    long long header_offset;   // byte offset in the file of the frame's first token, once found
    int header_line;           // line of that token, counted like token_line
    int header_column;         // its column, counted like token_column
    int declared_count;        // the header's count, once read
    int skipped;               // records read past MAX_CELLS and left out
    FrameField field;          // the field being read when the read stopped
    int record;                // the record being read when it stopped, from 0
    long long token_offset;    // byte offset in the file of the token the read stopped at
    int token_line;            // line of that token, counted from the frame's first line, from 0
    int token_column;          // its column on that line, bytes from 0 (from the frame's first byte on line 0)
    char token[MAX_TOKEN + 1]; // the token's first bytes
    int token_length;          // its whole length in bytes
    int error_number;          // errno of a read error
};

// Reads the next frame of `dump` into `table` and `*cell_count` (the number
// of rows shown: the header's count, at most MAX_CELLS; a negative count is
// kept and shows nothing). Fills `report` with what happened.
void read_dump_frame(FILE* dump, CellTable* table, int* cell_count, FrameReport* report);

// Name of a field as a user reads it ("x", "cell count").
const char* field_name(FrameField field);

// Whether the field holds an integer (the header and the colours) rather than a real number.
bool field_is_integer(FrameField field);

// A one-line message for a read that did not advance or that left cells out,
// or an empty string when there is nothing to say. `path` names the dump.
void describe_frame_report(char* out, int out_size, const char* path, const FrameReport* report);

// The dump's path: $BORVEX_DUMP when set and not empty, else the fixed
// place where the simulation writes it.
const char* dump_path();

// Opens the dump for reading; null on failure, with the system's reason in
// `why`. A directory counts as a failure.
FILE* open_dump_file(const char* path, char* why, int why_size);

// The same for the viewer: a failure is told on stderr in one line naming the path.
FILE* open_dump(const char* path);
