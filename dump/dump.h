// The dump reader: the state dump's frames of cells, as the simulation
// writes them, read one at a time by every program that reads a dump. A
// frame goes into the viewer's cell table (its first TABLE_ROWS rows), whole
// into columns of any length (the inspector, the renderer, the exporter,
// the Python module), or is passed by counting its tokens to reach a later
// one; the reader also follows a dump that grows, is replaced or restarts.
//
// Format: white-space separated decimal numbers. A frame is a header
// "<frame number> <count>" followed by <count> records
// "<x> <y> <z> <radius> <red> <green> <blue>". A UTF-8 byte order mark at
// the very start is skipped.
//
// The reader owns its buffer and its place: it reads the file in large
// blocks, parses as far as the bytes go, and keeps the state of an
// unfinished frame (the field, the record, a number cut in two), so a later
// read resumes where this one stopped and costs only the new bytes. A frame
// is copied into the table only once every one of its records has been
// read, each number ended by white space; until then the table keeps the
// last whole frame (columns fill as the records arrive, and are told taken
// only then). It never writes the dump. On a pipe it waits neither for a
// writer nor for data unless dump_open is told `blocking`.
#pragma once

#include <borvex/files.h>

const int TABLE_ROWS = 104;                // rows in the cell table
const int MAX_TOKEN = 64;                  // longest number the reader accepts, in bytes
const long long READ_BUDGET = 2LL << 20;   // bytes one redraw's share of reading may parse
const long long NO_BUDGET = -1;            // as a budget: read until the frame is whole or the data runs out
const long long DEFAULT_CELL_LIMIT = 100000000;  // cells a frame read into columns may have unless a program is told otherwise

const int CELL_FIELDS = 7;                 // numbers in a cell's record: x y z radius red green blue
const int CELL_REALS = 4;                  // the first of them, real numbers (x y z radius); the rest are integers

// The numbers of a cell's record, in the order of the text.
enum CellField { CELL_X, CELL_Y, CELL_Z, CELL_RADIUS, CELL_RED, CELL_GREEN, CELL_BLUE };

// What one number of a cell's record is.
struct CellFieldInfo {
    const char* name;  // as a user reads it, and as the columns are named ("x", "radius")
    bool integer;      // an integer (a colour component) rather than a real number
};

// One per CellField, in its order.
const CellFieldInfo CELL_FIELD_INFO[CELL_FIELDS] = {
    {"x", false}, {"y", false}, {"z", false}, {"radius", false}, {"red", true}, {"green", true}, {"blue", true},
};

// The viewer's cell table: the frame shown, its first TABLE_ROWS rows, one
// column per CellField.
struct CellTable {
    float x[TABLE_ROWS];       // centre, simulation units
    float y[TABLE_ROWS];       // centre, simulation units
    float z[TABLE_ROWS];       // centre, simulation units
    float radius[TABLE_ROWS];  // simulation units
    int red[TABLE_ROWS];       // colour component, 1 is full intensity
    int green[TABLE_ROWS];     // colour component, 1 is full intensity
    int blue[TABLE_ROWS];      // colour component, 1 is full intensity
};

// A frame of any count, one column per record field, owned by the caller:
// the reader grows them as the records arrive, never from the header's count.
struct CellColumns {
    float* x;             // centre, simulation units
    float* y;
    float* z;
    float* radius;        // simulation units
    int* red;             // colour components, 1 is full intensity
    int* green;
    int* blue;
    long long count;      // rows of the frame last taken
    long long capacity;   // rows each column has room for
};

// A field's column in the table and in columns, by CellField: the reals
// (CELL_X to CELL_RADIUS) as floats, the integers (CELL_RED to CELL_BLUE) as
// ints; the columns' own pointers, so that they can be grown and freed.
// For copies and bookkeeping that go field by field, not for parsing.
float* table_reals(CellTable* t, int field);
const float* table_reals(const CellTable* t, int field);
int* table_ints(CellTable* t, int field);
const int* table_ints(const CellTable* t, int field);
float*& columns_reals(CellColumns* c, int field);
const float* columns_reals(const CellColumns* c, int field);
int*& columns_ints(CellColumns* c, int field);
const int* columns_ints(const CellColumns* c, int field);

// Columns holding nothing.
void columns_init(CellColumns* c);

// Frees what the columns hold; they hold nothing after.
void columns_free(CellColumns* c);

// Which number of a frame the reader is looking for, in the order of the text.
enum FrameField {
    FIELD_FRAME_ID, FIELD_COUNT,
    FIELD_X, FIELD_Y, FIELD_Z, FIELD_RADIUS, FIELD_RED, FIELD_GREEN, FIELD_BLUE,
    FIELD_KINDS,
};

// What one attempt to read a frame came to.
enum FrameOutcome {
    FRAME_TAKEN,       // a whole frame was read into the table
    FRAME_AT_END,      // nothing but white space before the end of the data
    FRAME_INCOMPLETE,  // the data ends inside the frame: the writer is not done; the next read resumes
    FRAME_BUSY,        // the budget ran out inside the frame; the next read resumes
    FRAME_BAD_TOKEN,   // a token that is not a number of the field's kind: reading stops here until the dump restarts
    FRAME_SKIPPED,     // the rest of a refused frame was skipped (after dump_skip_frame)
    FRAME_PASSED,      // a frame's header was read and its records passed over uncounted (dump_pass_frame)
    FRAME_READ_ERROR,  // the system failed to read the file
    FRAME_NO_DUMP,     // there is no open dump
};

// Why a token was refused.
enum TokenFault {
    FAULT_NONE,
    FAULT_NOT_NUMBER,    // not a number of the field's kind
    FAULT_OUT_OF_RANGE,  // an integer outside the field's range, or a real that overflows
    FAULT_TOO_LONG,      // longer than MAX_TOKEN bytes
    FAULT_TOO_MANY_CELLS,  // a count above the reader's limit on cells per frame (into columns only)
    FAULT_NO_MEMORY,     // the columns could not grow to hold this record
};

// How a line of a frame departs from the layout every writer uses: a header
// alone on its line, each record on a line of its own. The reader takes the
// numbers whatever the layout; the inspector tells the first such line, as a
// record short of a number is otherwise misread as the next one's start.
enum LineHint {
    HINT_NONE,
    HINT_FEW_NUMBERS,      // the line ends before a header's 2 or a record's 7 numbers
    HINT_RECORD_MID_LINE,  // a record starts after other numbers on its line
    HINT_HEADER_MID_LINE,  // a frame's header starts after other numbers on its line
};

// A place in the stream; offsets count bytes from its start, lines and columns from 1.
struct TextPlace {
    long long offset;   // bytes before it
    long long line;     // its line
    long long column;   // bytes from the line's start, from 1
};

// The account of one read, for messages and for the inspector. What each
// field holds depends only on the bytes and the outcome, never on how the
// bytes arrived (whole, or in pieces read in shares of a budget):
//   frame         every outcome but FRAME_NO_DUMP: the frame's first byte,
//                 just after the white space that ended the previous frame
//                 (or the byte order mark); at FRAME_AT_END where the next would start.
//   header        the frame's first token once met, else all zero.
//   frame_end     where this read stopped: the offset of the next byte to
//                 parse; after FRAME_TAKEN and FRAME_SKIPPED just past the
//                 frame, the white space that ends it included.
//   frame_number, declared_count   the header's numbers once read, else 0.
//   left_out      records past TABLE_ROWS read so far: all of them once taken.
//   field, record, token, token_text, token_length:
//     FRAME_TAKEN       the frame's last number: FIELD_BLUE of the last
//                       record, or FIELD_COUNT (record 0) when no record
//                       follows the count; no text (length 0).
//     FRAME_BAD_TOKEN   the refused token, its first bytes and its length
//                       (MAX_TOKEN + 1 once too long; a frame number counts
//                       every digit); `fault` says why.
//     FRAME_SKIPPED     still the refused token's: skipping the rest of
//                       a refused frame, FRAME_INCOMPLETE and FRAME_BUSY
//                       too keep the refused token's account, `fault` included.
//     FRAME_INCOMPLETE, FRAME_BUSY, FRAME_READ_ERROR, FRAME_AT_END
//                       where reading stands: the field being read and its
//                       record; the token the read stopped inside, begun but
//                       not yet ended by white space, with its bytes so far;
//                       or, between two tokens, the place of the next byte to
//                       parse with no text (length 0).
//   fault         at a refused token and skipping its frame's rest, else FAULT_NONE.
//   error_number  FRAME_READ_ERROR only, else 0.
//   hint, hint_place, hint_numbers, hint_expected, hint_record
//                 the frame's first line laid out otherwise than one header or
//                 one record a line, as far as its numbers are met (a refused
//                 token counted), else HINT_NONE and zeros. A line holds the
//                 numbers on it of every frame; it is judged when a number is
//                 met on a later line, and the frame's last line once the
//                 frame is taken, by the numbers up to its end. A line whose
//                 first number is a header's should hold 2, any other 7; a
//                 record's or a header's first number should be the first on
//                 its line. Blank lines, white space of any kind, CR LF line
//                 ends and a byte order mark change nothing; a line is named in
//                 one frame only, so a dump written on one line gets one hint;
//                 after a refused frame's rest is skipped, lines are
//                 counted afresh from the next frame's first number.
// FRAME_NO_DUMP zeroes every field but the outcome.
struct FrameReport {
    FrameOutcome outcome;      // what the read came to
    TextPlace frame;           // the frame's first byte
    TextPlace header;          // the frame's first token, once found
    long long frame_end;       // where the read stopped
    long long frame_number;    // the header's frame number, when it fits 64 bits (else saturated)
    long long declared_count;  // the header's count, once read
    long long left_out;        // records read past TABLE_ROWS, left out of the table
    FrameField field;          // the field of `token`
    long long record;          // its record, from 0
    TextPlace token;           // the token the read stopped at
    char token_text[MAX_TOKEN + 1];  // its first bytes, NUL-terminated
    long long token_length;    // its length in bytes as far as seen
    TokenFault fault;          // why it was refused
    int error_number;          // errno of a read error
    LineHint hint;             // what is wrong with the frame's first line out of the usual layout
    TextPlace hint_place;      // on that line: its first number (HINT_FEW_NUMBERS), else the record's or header's first
    long long hint_numbers;    // HINT_FEW_NUMBERS: the numbers it holds
    long long hint_expected;   // HINT_FEW_NUMBERS: the numbers it should hold: 2 for a header, 7 for a record
    long long hint_record;     // HINT_RECORD_MID_LINE: the record, from 0
    long long cell_limit;      // FAULT_TOO_MANY_CELLS: the limit the count is above
};

// The reader: the open dump, its buffer and the unfinished frame. Opaque:
// made by dump_new and freed by dump_free; the megabyte block it reads a
// file into is made when it first opens one.
struct DumpReader;

// A reader on the heap with no dump open; its reads return FRAME_NO_DUMP until dump_open.
DumpReader* dump_new();

// Closes the reader's file and frees it; null is allowed.
void dump_free(DumpReader* r);

// Opens `path` for reading into `r` ("-" is standard input). Never blocks
// on a pipe without a writer unless `blocking`. False with the system's
// reason in `why` on failure (a directory is a failure); `r` then holds the
// path and no file, and reads return FRAME_NO_DUMP.
bool dump_open(DumpReader* r, const char* path, bool blocking, char* why, int why_size);

// Opens `size` bytes at `bytes` as the dump, read in place, with no system
// call (for the fuzzer); the caller keeps them alive and unchanged until it
// says they grew or closes the dump. At most INT_MAX bytes are read.
void dump_open_memory(DumpReader* r, const char* bytes, long long size);

// The dump in memory has grown to `size` bytes, now at `bytes`: the bytes
// held before are unchanged, and the next read goes on with the new ones.
void dump_grow_memory(DumpReader* r, const char* bytes, long long size);

// Closes the file, keeping the path.
void dump_close(DumpReader* r);

// Whether a dump is open.
bool dump_is_open(const DumpReader* r);

// What the open dump is now; nothing exists when none is open.
void dump_status(const DumpReader* r, FileStatus* status);

// Reads on in the next frame of `r`, parsing at most `budget` bytes
// (NO_BUDGET: no limit), into `table` and `*cell_count` once whole (the
// number of rows shown: the header's count, at most TABLE_ROWS; a negative
// count is kept and shows nothing). Fills `report` with what happened.
void dump_read_frame(DumpReader* r, CellTable* table, int* cell_count, FrameReport* report, long long budget);

// Reads on in the next frame of `r` as dump_read_frame does, but every
// record of it, into `columns`, which grow as records arrive. Pass the same
// columns until the frame is taken, refused or skipped: until then they
// hold the rows read so far. On FRAME_TAKEN columns->count is the header's
// count (0 for a negative one). A count above the limit (dump_set_cell_limit)
// is refused at the count with FAULT_TOO_MANY_CELLS, and a record the
// columns cannot grow for with FAULT_NO_MEMORY; dump_skip_frame skips
// either frame. The report's `left_out` tells, as for the table, the records
// the viewer would leave out.
void dump_read_columns(DumpReader* r, CellColumns* columns, FrameReport* report, long long budget);

// Reads the next frame's header and passes its records by counting tokens,
// without parsing a number of them: FRAME_PASSED, with the report of a taken
// frame (frame, header, frame_end, frame_number, declared_count, left_out);
// or, as for any read, a refused header, the data's end or a read error.
// Refused records go unseen. Lines are counted afresh after it (no hint).
void dump_pass_frame(DumpReader* r, FrameReport* report, long long budget);

// Where record `record` (from 0) of the frame the reader is at the first
// byte of begins: the place of its first number, lines and columns counted
// as problems are placed. The header is read and the records before it
// passed by counting their tokens, as dump_pass_frame passes a frame's.
// False, with the read's report, when the frame has no such record or
// cannot be read so far. Either way the reader is left inside the frame:
// dump_seek to a frame's first byte before reading on.
bool dump_record_place(DumpReader* r, long long record, TextPlace* place, FrameReport* report);

// The most cells a frame read into columns may have: DEFAULT_CELL_LIMIT until set.
void dump_set_cell_limit(DumpReader* r, long long cell_limit);

// Whether dump_open reads gzip and zstd dumps, told by their first bytes,
// as the text they hold (off until set: the viewer reads plain text only).
// A dump that starts with a UTF-16 byte order mark is read as its text by
// every reader, this set or not.
void dump_allow_compressed(DumpReader* r, bool allow);

// Whether the open dump is read through a decoder (gzip, zstd, or UTF-16
// text, which every reader reads): its offsets are those of the text.
bool dump_compressed(const DumpReader* r);

// Moves the reader to `place`, the first byte of a frame as a report gave it
// (its `frame`, or dump_place after a frame was taken): reading goes on from
// there, lines and columns counted on from the place's. A regular file is
// read from there; a compressed file is read through to it (from its start
// when the place is behind), a pipe only forward. The bytes before it are
// taken on trust. False when the dump
// ends before it or cannot be read; the reader is then at its first byte,
// or, on a pipe, where reading stopped.
bool dump_seek(DumpReader* r, const TextPlace* place);

// The place of the next byte to parse: after a frame is taken or passed, the next frame's first byte.
TextPlace dump_place(const DumpReader* r);

// After FRAME_BAD_TOKEN in a record, sets the reader to skip the rest
// of that frame (the header told how many numbers it has), so that the
// inspector can go on; the next read passes them and returns FRAME_SKIPPED.
// False when the refused token was in the header (but for a count above the
// limit on cells, which still tells): there is no next frame to find.
bool dump_skip_frame(DumpReader* r);

// What following the dump's path found, as `tail -F` follows a name.
enum FollowEvent {
    FOLLOW_SAME,       // the same file, holding what was read, perhaps more
    FOLLOW_APPEARED,   // a dump that was missing is there now: read from its first frame
    FOLLOW_GONE,       // the dump was deleted: the last frame stays
    FOLLOW_REPLACED,   // the path names another file now: read from its first frame
    FOLLOW_TRUNCATED,  // the file is shorter than what was read: read again from byte 0
    FOLLOW_REWRITTEN,  // the bytes before the read position changed: read again from byte 0
};

// Looks at what the reader's path names now, at the cost of one stat and
// one small read: a missing dump is tried again quietly; a deleted one is
// let go; a replaced, truncated or rewritten one is read from its start,
// and a frame half read from the old run is dropped. Pipes, standard
// input and a dump in memory are not followed.
FollowEvent dump_follow(DumpReader* r);

// The one line that tells a follow event, or an empty string for FOLLOW_SAME.
void describe_follow_event(char* out, int out_size, const char* path, FollowEvent event);

// The stream offset of the next byte to parse.
long long dump_position(const DumpReader* r);

// The stream offset where the frame being read starts: it moves on only
// when a frame is taken, passed or skipped.
long long dump_frame_start(const DumpReader* r);

// Whether the next read skips the rest of a refused frame (after dump_skip_frame).
bool dump_skipping_frame(const DumpReader* r);

// Whether the report's frame_number holds the header's number: the reader has passed it.
bool frame_number_known(const FrameReport* report);

// The dump's path: $BORVEX_DUMP when set and not empty, else fixed_dump_path().
const char* dump_path();

// The fixed place where the simulation writes the dump, as this system names it.
const char* fixed_dump_path();
