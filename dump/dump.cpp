/*
 * Reads a dump one frame at a time by driving two parts kept in the reader: a byte stream, which
 * fills the buffer, and a frame state, which parses from it and keeps an unfinished frame between
 * calls. The read and pass functions all go through read_on, which parses what is held, fills when
 * more is needed, and ends by copying the frame's report out. Opening, seeking and following
 * restart the frame state after moving the stream, since a half-read frame belongs to the old
 * position. The rest gives access to columns by field number and words for follow events.
 */
#include "dump.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "numbers.h"
#include "reader.h"

namespace {

// Rows past `rows` keep what an earlier frame left in them, so a reader of the table must stop at
// the cell count.
void copy_rows(CellTable* to, const CellTable* from, int rows) {
    for (int k = 0; k < CELL_REALS; k++)
        std::memcpy(table_reals(to, k), table_reals(from, k), sizeof(float) * (size_t)rows);
    for (int k = CELL_REALS; k < CELL_FIELDS; k++)
        std::memcpy(table_ints(to, k), table_ints(from, k), sizeof(int) * (size_t)rows);
}

// Completes the report kept in the frame state before copying it out, so a later read of a stopped
// reader can return the same account. It must run before frame_start sets the state up for the
// next frame.
void finish(DumpReader* r, FrameReport* out, FrameOutcome outcome) {
    FrameState* f = &r->frame;
    // The records the viewer leaves out: those past its table, read so far.
    long long past = f->passing ? (f->field >= FIELD_X ? f->count : 0) : f->record;
    // With 150 records read and 104 table rows, 46 are left out; with 104 or fewer, none.
    f->report.left_out = past > TABLE_ROWS ? past - TABLE_ROWS : 0;
    f->report.outcome = outcome;
    *out = f->report;
}

// A frame's numbers, as far as the bytes and the budget go, into the table
// (`columns` null), into `columns`, or passed (`passing`).
void read_on(DumpReader* r, CellTable* table, int* cell_count, CellColumns* columns, bool passing, FrameReport* out,
             long long budget) {
    DumpStream* s = &r->stream;
    FrameState* f = &r->frame;
    if (!s->open) {
        std::memset(out, 0, sizeof *out);
        out->outcome = FRAME_NO_DUMP;
        return;
    }
    // A stopped reader gives its last report again without touching the stream, until something
    // restarts the frame state.
    if (f->mode == MODE_STOPPED || f->mode == MODE_STOPPED_IN_TOKEN) {
        *out = f->report;
        return;
    }
    // Set on each call, as the caller may pass other columns or switch between reading and
    // passing; dump_skipping_frame below relies on the passing flag.
    frame_target(f, columns, passing);
    long long start = stream_position(s);
    // The limit is a stream offset, so refilling the buffer does not renew the budget: from offset
    // 5000 a budget of 2097152 stops parsing at 2102152.
    long long limit = budget < 0 ? LLONG_MAX : start + budget;
    // Local to the call, so a read that met the end of the data tries to fill again next time and
    // finds what the writer has added since.
    bool data_ended = false;
    while (true) {
        bool parse = s->bom_checked;
        if (!parse && stream_pass_bom(s)) {
            // The first frame starts after the mark.
            f->report.frame = stream_place(s, stream_position(s));
            parse = true;
        }
        // Until then nothing but the first bytes of a byte order mark are held.
        if (parse) {
            Step step = frame_parse(f, s, limit);
            if (step == STEP_FRAME) {
                // Tested first, because the end of a refused frame's rest also arrives as
                // STEP_FRAME, and its numbers must reach neither the table nor the columns' count.
                if (dump_skipping_frame(r)) {
                    f->report.frame_end = stream_position(s);
                    finish(r, out, FRAME_SKIPPED);
                } else if (passing) {
                    // Its records are unseen: no line of it is judged.
                    frame_forget_lines(f);
                    frame_note_taken(f, s);
                    // Cleared after frame_note_taken, so that no hint is left in the report of a
                    // passed frame.
                    f->report.hint = HINT_NONE;
                    f->report.hint_place = TextPlace{0, 0, 0};
                    f->report.hint_numbers = f->report.hint_expected = f->report.hint_record = 0;
                    finish(r, out, FRAME_PASSED);
                } else if (columns) {
                    // The records are already in the columns, which were the parse target; what
                    // remains is to set the count, 0 for a negative one.
                    columns->count = f->count < 0 ? 0 : f->count;
                    frame_note_taken(f, s);
                    finish(r, out, FRAME_TAKEN);
                } else {
                    // A count of 150 gives 104 rows and a cell count of 104; a count of -3 gives
                    // -3 rows, copies nothing and hands -3 to the caller.
                    int rows = f->count < TABLE_ROWS ? (int)f->count : TABLE_ROWS;
                    // The test also keeps a negative count from becoming a huge size in memcpy.
                    if (rows > 0)
                        copy_rows(table, &f->staging, rows);
                    *cell_count = f->count < 0 ? (int)f->count : rows;
                    frame_note_taken(f, s);
                    finish(r, out, FRAME_TAKEN);
                }
                // Comes after the report is copied out, and is shared by the skipped, passed and
                // taken outcomes; the other outcomes keep the frame state for the next read.
                frame_start(f, s);
                return;
            }
            // The frame state stays at the refused token, which dump_skip_frame needs to go on
            // from.
            if (step == STEP_FAULT) {
                f->report.frame_end = stream_position(s);
                finish(r, out, FRAME_BAD_TOKEN);
                return;
            }
            if (step == STEP_BUSY) {
                frame_note_stop(f, s);
                finish(r, out, FRAME_BUSY);
                return;
            }
        }
        // Checked after parsing, so bytes that arrived with the last fill are used up before the
        // frame is called unfinished.
        if (data_ended) {
            frame_note_stop(f, s);
            finish(r, out, frame_inside(f) ? FRAME_INCOMPLETE : FRAME_AT_END);
            return;
        }
        long long got = stream_fill(s);
        if (got < 0) {
            // Saved at once, since later calls may change errno.
            int error = errno;
            frame_note_stop(f, s);
            f->report.error_number = error;
            // From here on reads return this error's report instead of trying the file again.
            f->mode = MODE_STOPPED;
            finish(r, out, FRAME_READ_ERROR);
            return;
        }
        // Once the held bytes are parsed, one more look finds nothing new.
        if (got == 0)
            data_ended = true;
    }
}

}  // namespace

bool dump_open(DumpReader* r, const char* path, bool blocking, char* why, int why_size) {
    bool opened = stream_open_file(&r->stream, path, blocking, why, why_size);
    // Done even when opening failed, so nothing of the previous dump's frame is left over.
    frame_start(&r->frame, &r->stream);
    return opened;
}

void dump_open_memory(DumpReader* r, const char* bytes, long long size) {
    stream_open_memory(&r->stream, bytes, size);
    frame_start(&r->frame, &r->stream);
}

// The frame state is left alone, so a frame cut off at the old end resumes with the new bytes.
void dump_grow_memory(DumpReader* r, const char* bytes, long long size) {
    stream_grow_memory(&r->stream, bytes, size);
}

DumpReader* dump_new() {
    DumpReader* r = new DumpReader;
    stream_init(&r->stream);
    r->frame.mode = MODE_BEFORE;
    r->frame.passing = false;
    frame_target(&r->frame, nullptr, false);
    r->frame.cell_limit = DEFAULT_CELL_LIMIT;
    // -1 stands for no bound on the records to pass; dump_record_place sets a bound for one read
    // and puts -1 back.
    r->frame.pass_records = -1;
    frame_start(&r->frame, &r->stream);
    return r;
}

void dump_free(DumpReader* r) {
    // Needed because the stream is a member of the reader, and its address cannot be taken through
    // null.
    if (!r)
        return;
    stream_free(&r->stream);
    delete r;
}

void dump_allow_compressed(DumpReader* r, bool allow) {
    r->stream.allow_compressed = allow;
}

bool dump_compressed(const DumpReader* r) {
    return stream_decoded(&r->stream);
}

void dump_close(DumpReader* r) {
    stream_close(&r->stream);
}

bool dump_is_open(const DumpReader* r) {
    return r->stream.open;
}

long long dump_position(const DumpReader* r) {
    return stream_position(&r->stream);
}

long long dump_frame_start(const DumpReader* r) {
    return r->frame.report.frame.offset;
}

// The passing flag is tested too, so these modes during a pass are not taken for the skipping of a
// refused frame.
bool dump_skipping_frame(const DumpReader* r) {
    return !r->frame.passing && (r->frame.mode == MODE_SKIP_BETWEEN || r->frame.mode == MODE_SKIP_TOKEN);
}

void dump_status(const DumpReader* r, FileStatus* status) {
    stream_status(&r->stream, status);
}

void dump_read_frame(DumpReader* r, CellTable* table, int* cell_count, FrameReport* out, long long budget) {
    read_on(r, table, cell_count, nullptr, false, out, budget);
}

// The table and cell count may be null here, as read_on writes them only when it is neither
// skipping, passing nor filling columns.
void dump_read_columns(DumpReader* r, CellColumns* columns, FrameReport* out, long long budget) {
    read_on(r, nullptr, nullptr, columns, false, out, budget);
}

void dump_pass_frame(DumpReader* r, FrameReport* out, long long budget) {
    read_on(r, nullptr, nullptr, nullptr, true, out, budget);
}

// Borrows the pass machinery with a bound: for record 3, three records are passed and FRAME_PASSED
// then means the reader stands just before the fourth. A negative record is passed as 0 but still
// ends in false.
bool dump_record_place(DumpReader* r, long long record, TextPlace* place, FrameReport* report) {
    r->frame.pass_records = record < 0 ? 0 : record;
    read_on(r, nullptr, nullptr, nullptr, true, report, NO_BUDGET);
    r->frame.pass_records = -1;
    // A record equal to the declared count is refused too: a frame of 5 has records 0 to 4.
    if (report->outcome != FRAME_PASSED || record < 0 || record >= report->declared_count)
        return false;
    // The records before it are passed with the white space that ends
    // their last number; the white space after that is passed here.
    DumpStream* s = &r->stream;
    // White space may run past the held bytes, so the scan refills and goes on until a byte that
    // is not white space is held.
    while (true) {
        while (s->buffer_used < s->buffer_filled && is_space((unsigned char)s->buffer[s->buffer_used])) {
            if (s->buffer[s->buffer_used] == '\n') {
                s->line++;
                // The next line starts one byte after the line feed: with a base of 1000 and the
                // line feed at index 20, at offset 1021. Columns are counted from here, so it must
                // be set along with the line number.
                s->line_start = s->buffer_base + s->buffer_used + 1;
            }
            s->buffer_used++;
        }
        if (s->buffer_used < s->buffer_filled)
            break;
        if (stream_fill(s) <= 0) {
            report->outcome = FRAME_INCOMPLETE;
            return false;
        }
    }
    *place = stream_place(s, stream_position(s));
    return true;
}

void dump_set_cell_limit(DumpReader* r, long long cell_limit) {
    r->frame.cell_limit = cell_limit;
}

bool dump_seek(DumpReader* r, const TextPlace* place) {
    bool reached = stream_seek(&r->stream, place);
    // Done whether or not the place was reached, as the stream may have moved in either case.
    frame_start(&r->frame, &r->stream);
    // What came before the place is unseen: no line of it is judged.
    frame_forget_lines(&r->frame);
    r->frame.hinted_line = 0;
    return reached;
}

TextPlace dump_place(const DumpReader* r) {
    return stream_place(&r->stream, stream_position(&r->stream));
}

void columns_init(CellColumns* c) {
    std::memset(c, 0, sizeof *c);
}

// Freeing a null column does nothing, and the reset at the end makes a second call harmless.
void columns_free(CellColumns* c) {
    for (int k = 0; k < CELL_REALS; k++)
        std::free(columns_reals(c, k));
    for (int k = CELL_REALS; k < CELL_FIELDS; k++)
        std::free(columns_ints(c, k));
    columns_init(c);
}

// The columns of each struct, in CellField's order: one table per kind of number.
namespace {
// The order of these entries must follow CellField, since a field number is used as the index; a
// swapped pair would silently exchange two columns.
float (CellTable::*const TABLE_REALS[CELL_REALS])[TABLE_ROWS] = {&CellTable::x, &CellTable::y, &CellTable::z,
                                                                 &CellTable::radius};
int (CellTable::*const TABLE_INTS[CELL_FIELDS - CELL_REALS])[TABLE_ROWS] = {&CellTable::red, &CellTable::green,
                                                                            &CellTable::blue};
float* CellColumns::*const COLUMNS_REALS[CELL_REALS] = {&CellColumns::x, &CellColumns::y, &CellColumns::z,
                                                        &CellColumns::radius};
int* CellColumns::*const COLUMNS_INTS[CELL_FIELDS - CELL_REALS] = {&CellColumns::red, &CellColumns::green,
                                                                   &CellColumns::blue};
}  // namespace

float* table_reals(CellTable* t, int field) {
    return t->*TABLE_REALS[field];
}

const float* table_reals(const CellTable* t, int field) {
    return t->*TABLE_REALS[field];
}

// Valid for CELL_RED to CELL_BLUE: field 5, CELL_GREEN, gives index 1, the green column. A real
// field would index before the array.
int* table_ints(CellTable* t, int field) {
    return t->*TABLE_INTS[field - CELL_REALS];
}

const int* table_ints(const CellTable* t, int field) {
    return t->*TABLE_INTS[field - CELL_REALS];
}

// Returns a reference to the pointer itself, so a caller that reallocates the column can store the
// new address through it.
float*& columns_reals(CellColumns* c, int field) {
    return c->*COLUMNS_REALS[field];
}

const float* columns_reals(const CellColumns* c, int field) {
    return c->*COLUMNS_REALS[field];
}

int*& columns_ints(CellColumns* c, int field) {
    return c->*COLUMNS_INTS[field - CELL_REALS];
}

const int* columns_ints(const CellColumns* c, int field) {
    return c->*COLUMNS_INTS[field - CELL_REALS];
}

bool dump_skip_frame(DumpReader* r) {
    return frame_skip_rest(&r->frame);
}

FollowEvent dump_follow(DumpReader* r) {
    // Taken before stream_follow, which may open or let go of the dump.
    bool was_open = r->stream.open;
    FollowEvent event = stream_follow(&r->stream);
    // A new run, or a dump looked for again: the frame half read from the
    // old one is dropped, and a stop with it.
    if (!was_open || (event != FOLLOW_SAME && event != FOLLOW_GONE))
        frame_start(&r->frame, &r->stream);
    return event;
}

void describe_follow_event(char* out, int out_size, const char* path, FollowEvent event) {
    const char* what = "";
    switch (event) {
    case FOLLOW_SAME: break;
    case FOLLOW_APPEARED: what = "the dump has appeared; reading it from its first frame"; break;
    case FOLLOW_GONE: what = "the dump was deleted; keeping the last frame until a new one appears"; break;
    case FOLLOW_REPLACED: what = "the dump was replaced by a new file; reading the new run from its first frame"; break;
    case FOLLOW_TRUNCATED: what = "the dump was truncated; reading the new run from its first frame"; break;
    case FOLLOW_REWRITTEN: what = "the dump was rewritten; reading the new run from its first frame"; break;
    }
    // `out` needs room for at least one byte; a line longer than `out_size` is cut and still ends
    // in NUL.
    if (what[0])
        std::snprintf(out, out_size, "%s: %s", path, what);
    else
        out[0] = '\0';
}

// Depends on FrameField's order: a read standing at the count or beyond has passed the frame
// number, while one stopped at FIELD_FRAME_ID has not.
bool frame_number_known(const FrameReport* r) {
    return r->field > FIELD_FRAME_ID || r->outcome == FRAME_TAKEN || r->outcome == FRAME_SKIPPED ||
           r->outcome == FRAME_PASSED;
}

const char* dump_path() {
    const char* env = std::getenv("BORVEX_DUMP");
    // An empty variable counts as unset. The string returned belongs to the environment and must
    // not be freed.
    if (env && env[0])
        return env;
    return fixed_dump_path();
}
