#include "dump.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef BORVEX_FAST_FLOAT
#include <fast_float/fast_float.h>
#else
#include <charconv>
#endif

const FieldRule FIELD_RULES[FIELD_KINDS] = {
    {"frame number", true, true, LLONG_MIN, LLONG_MAX},
    {"cell count", true, false, INT_MIN, INT_MAX},
    {"x", false, false, 0, 0},
    {"y", false, false, 0, 0},
    {"z", false, false, 0, 0},
    {"radius", false, false, 0, 0},
    {"red", true, false, INT_MIN, INT_MAX},
    {"green", true, false, INT_MIN, INT_MAX},
    {"blue", true, false, INT_MIN, INT_MAX},
};

namespace {

// What a pass over the buffered bytes came to.
enum Step {
    STEP_FRAME,       // the frame ended (taken, or skipped past)
    STEP_NEED_BYTES,  // every held byte is parsed
    STEP_BUSY,        // the budget is spent
    STEP_FAULT,       // a token was refused
};

inline bool is_space(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// An optional sign and one or more decimal digits, saturated to the range
// of long long; false when the text is not such an integer.
bool parse_integer(const char* t, long long n, long long* out) {
    const char* p = t;
    const char* end = t + n;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p == end)
        return false;
    unsigned long long value = 0;
    const unsigned long long limit = negative ? (unsigned long long)LLONG_MAX + 1 : (unsigned long long)LLONG_MAX;
    for (; p < end; p++) {
        if (!is_digit((unsigned char)*p))
            return false;
        unsigned digit = (unsigned)(*p - '0');
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    if (!negative)
        *out = (long long)value;
    else
        *out = value == limit ? LLONG_MIN : -(long long)value;
    return true;
}

// The slow path, and the definition of what is accepted: strtof's reading,
// refusing infinities and NaNs (a cell placed there cannot be drawn) and
// overflow, keeping underflow as strtof rounds it.
TokenFault parse_real_strtof(const char* t, int n, float* out) {
    char text[MAX_TOKEN + 1];
    std::memcpy(text, t, (size_t)n);
    text[n] = '\0';
    char* end = nullptr;
    errno = 0;
    float value = std::strtof(text, &end);
    if (end != text + n || n == 0)
        return FAULT_NOT_NUMBER;
    if (!std::isfinite(value))
        return (errno == ERANGE && std::isinf(value)) ? FAULT_OUT_OF_RANGE : FAULT_NOT_NUMBER;
    *out = value;
    return FAULT_NONE;
}

// Decimal text through the fast parser, which rounds as strtof does; what it
// does not take whole and finite (a leading '+', hex, infinities) goes to
// strtof, so the accepted set is strtof's.
inline TokenFault parse_real(const char* t, int n, float* out) {
    float value;
#ifdef BORVEX_FAST_FLOAT
    auto result = fast_float::from_chars(t, t + n, value);
#else
    auto result = std::from_chars(t, t + n, value);
#endif
    if (result.ec == std::errc() && result.ptr == t + n && std::isfinite(value) && n > 0 && t[0] != '+') {
        *out = value;
        return FAULT_NONE;
    }
    return parse_real_strtof(t, n, out);
}

void copy_rows(CellTable* to, const CellTable* from, int rows) {
    size_t n = sizeof(float) * (size_t)rows;
    size_t k = sizeof(int) * (size_t)rows;
    std::memcpy(to->x, from->x, n);
    std::memcpy(to->y, from->y, n);
    std::memcpy(to->z, from->z, n);
    std::memcpy(to->radius, from->radius, n);
    std::memcpy(to->red, from->red, k);
    std::memcpy(to->green, from->green, k);
    std::memcpy(to->blue, from->blue, k);
}

TextPlace place_at(const DumpReader* r, long long offset) {
    return TextPlace{offset, r->line, offset - r->line_start + 1};
}

// The reader's state for the next frame, which starts at the next byte.
void start_frame(DumpReader* r) {
    long long offset = r->buffer_base + r->buffer_used;
    std::memset(&r->report, 0, sizeof r->report);
    r->report.frame = place_at(r, offset);
    r->in_frame = false;
    r->skipping = false;
    r->skip_in_token = false;
    r->skip_left = 0;
    r->field = FIELD_FRAME_ID;
    r->count = 0;
    r->record = 0;
    r->token_held = 0;
    r->long_number = false;
}

// The reader as at the stream's first byte.
void reset_stream(DumpReader* r) {
    r->buffer_used = r->buffer_filled = 0;
    r->buffer_base = 0;
    r->fingerprint_length = 0;
    r->bom_checked = false;
    r->line = 1;
    r->line_start = 0;
    r->stopped = false;
    start_frame(r);
}

void note_token_text(DumpReader* r, const char* t, long long n) {
    int keep = n < MAX_TOKEN ? (int)n : MAX_TOKEN;
    std::memcpy(r->report.token_text, t, (size_t)keep);
    r->report.token_text[keep] = '\0';
    r->report.token_length = n;
}

// Stores a whole token as the current field; the fault when it is refused.
TokenFault take_token(DumpReader* r, const char* t, long long n) {
    const FieldRule& rule = FIELD_RULES[r->field];
    int field = r->field;
    if (rule.integer) {
        long long value;
        if (!parse_integer(t, n, &value))
            return FAULT_NOT_NUMBER;
        if (!rule.any_length && (value < rule.min || value > rule.max))
            return FAULT_OUT_OF_RANGE;
        if (field == FIELD_FRAME_ID) {
            r->report.frame_number = value;
            r->field = FIELD_COUNT;
            return FAULT_NONE;
        }
        if (field == FIELD_COUNT) {
            r->count = value;
            r->report.declared_count = value;
            r->field = FIELD_X;
            return FAULT_NONE;
        }
        if (r->record < MAX_CELLS) {
            int* column = field == FIELD_RED ? r->staging.red : field == FIELD_GREEN ? r->staging.green : r->staging.blue;
            column[r->record] = (int)value;
        }
    } else {
        float value;
        TokenFault fault = parse_real(t, (int)n, &value);
        if (fault != FAULT_NONE)
            return fault;
        if (r->record < MAX_CELLS) {
            float* column = field == FIELD_X ? r->staging.x : field == FIELD_Y ? r->staging.y
                          : field == FIELD_Z ? r->staging.z : r->staging.radius;
            column[r->record] = value;
        }
    }
    if (field == FIELD_BLUE) {
        if (r->record >= MAX_CELLS)
            r->report.skipped++;
        r->record++;
        r->field = FIELD_X;
    } else {
        r->field = field + 1;
    }
    return FAULT_NONE;
}

bool frame_complete(const DumpReader* r) {
    return r->field >= FIELD_X && r->record >= r->count;
}

// Records well inside the buffer, the common case, in a tight loop over
// locals. It stops, leaving the rest to the general path, at anything out of
// the ordinary: a token it cannot take, the budget's bound, the end of the
// held bytes near, or the frame's last record read. Returns the next byte.
int fast_records(DumpReader* r, const char* b, int i, int bound) {
    const long long base = r->buffer_base, count = r->count;
    long long record = r->record, line = r->line, line_start = r->line_start, skipped = r->report.skipped;
    int field = r->field;
    CellTable* s = &r->staging;
    float* const reals[4] = {s->x, s->y, s->z, s->radius};
    int* const ints[3] = {s->red, s->green, s->blue};
    while (record < count) {
        int j = i;
        long long l = line, ls = line_start;
        while (j < bound && is_space((unsigned char)b[j])) {
            if (b[j] == '\n') {
                l++;
                ls = base + j + 1;
            }
            j++;
        }
        // Room for the longest token and its white space, inside the budget.
        if (j + MAX_TOKEN + 1 >= bound)
            break;
        // The number's own parse finds its end; it must be white space.
        int k;
        int row = record < MAX_CELLS ? (int)record : -1;
        if (field <= FIELD_RADIUS) {
            float v;
#ifdef BORVEX_FAST_FLOAT
            auto result = fast_float::from_chars(b + j, b + j + MAX_TOKEN + 1, v);
#else
            auto result = std::from_chars(b + j, b + j + MAX_TOKEN + 1, v);
#endif
            k = (int)(result.ptr - b);
            if (result.ec != std::errc() || k - j > MAX_TOKEN || !is_space((unsigned char)b[k]) || !std::isfinite(v))
                break;
            if (row >= 0)
                reals[field - FIELD_X][row] = v;
        } else {
            k = j + (b[j] == '-' || b[j] == '+');
            long long v = 0;
            int digits = 0;
            while (is_digit((unsigned char)b[k]) && digits < 10) {
                v = v * 10 + (b[k++] - '0');
                digits++;
            }
            if (b[j] == '-')
                v = -v;
            if (digits == 0 || !is_space((unsigned char)b[k]) || v < FIELD_RULES[field].min || v > FIELD_RULES[field].max)
                break;
            if (row >= 0)
                ints[field - FIELD_RED][row] = (int)v;
        }
        if (b[k] == '\n') {
            l++;
            ls = base + k + 1;
        }
        i = k + 1;
        line = l;
        line_start = ls;
        if (field == FIELD_BLUE) {
            skipped += row < 0;
            record++;
            field = FIELD_X;
        } else {
            field++;
        }
    }
    r->record = record;
    r->field = field;
    r->line = line;
    r->line_start = line_start;
    r->report.skipped = skipped;
    return i;
}

// Parses the held bytes as far as they go: up to the end of a frame, a
// refused token, the end of the bytes, or the budget's end at `limit`.
Step parse(DumpReader* r, long long limit) {
    const char* b = r->buffer;
    int i = r->buffer_used;
    const int n = r->buffer_filled;
    const long long base = r->buffer_base;
    // Bytes from `bound` on are past the budget: no scan runs beyond it, but
    // for the one token that straddles it.
    const int bound = limit - base < n ? (int)(limit - base > i ? limit - base : i) : n;
    Step step = STEP_NEED_BYTES;

    while (true) {
        if (r->skipping && !r->skip_in_token && r->skip_left == 0) {
            step = STEP_FRAME;
            break;
        }
        if (i >= bound && i < n) {
            step = STEP_BUSY;
            break;
        }
        bool continuing = r->token_held > 0 || r->skip_in_token || r->long_number;
        if (!continuing && !r->skipping && r->field >= FIELD_X) {
            i = fast_records(r, b, i, bound);
            if (frame_complete(r)) {
                step = STEP_FRAME;
                break;
            }
        }
        if (!continuing) {
            while (i < bound && is_space((unsigned char)b[i])) {
                if (b[i] == '\n') {
                    r->line++;
                    r->line_start = base + i + 1;
                }
                i++;
            }
            if (i == n)
                break;
            if (i >= bound) {
                step = STEP_BUSY;
                break;
            }
            if (!r->skipping) {
                r->report.token = place_at(r, base + i);
                r->report.field = (FrameField)r->field;
                r->report.record = r->record;
                if (!r->in_frame) {
                    r->in_frame = true;
                    r->report.header = r->report.token;
                }
            }
        }

        if (r->skipping) {
            while (i < bound && !is_space((unsigned char)b[i]))
                i++;
            if (i >= bound) {
                r->skip_in_token = true;
                if (i < n)
                    step = STEP_BUSY;
                break;
            }
            r->skip_in_token = false;
            r->skip_left--;
            if (b[i] == '\n') {
                r->line++;
                r->line_start = base + i + 1;
            }
            i++;
            continue;
        }

        // A frame number past MAX_TOKEN digits: only digits may follow.
        if (r->long_number) {
            int k = i;
            while (k < bound && is_digit((unsigned char)b[k]))
                k++;
            r->report.token_length += k - i;
            i = k;
            if (i >= bound) {
                if (i < n)
                    step = STEP_BUSY;
                break;
            }
            r->long_number = false;
            if (!is_space((unsigned char)b[i])) {
                r->report.fault = FAULT_NOT_NUMBER;
                r->skip_in_token = true;
                step = STEP_FAULT;
                break;
            }
            r->field = FIELD_COUNT;
            r->report.frame_number = r->report.token_text[0] == '-' ? LLONG_MIN : LLONG_MAX;
        } else {
            // The token's end, looked for no further than one byte past the longest accepted.
            int room = MAX_TOKEN + 1 - r->token_held;
            int stop = n - i < room ? n : i + room;
            int j = i;
            while (j < stop && !is_space((unsigned char)b[j]))
                j++;
            int length = j - i;
            if (j == n && length < room) {
                // Cut by the end of the bytes: hold it until more arrive.
                std::memcpy(r->token + r->token_held, b + i, (size_t)length);
                r->token_held += length;
                i = j;
                break;
            }
            const char* t = b + i;
            long long whole = length;
            if (r->token_held > 0) {
                std::memcpy(r->token + r->token_held, b + i, (size_t)length);
                t = r->token;
                whole = r->token_held + length;
            }
            if (j == stop && length == room) {
                // Too long. A frame number may be any number of digits.
                bool digits = r->field == FIELD_FRAME_ID;
                for (long long k = (t[0] == '-' || t[0] == '+') ? 1 : 0; digits && k < whole; k++)
                    digits = is_digit((unsigned char)t[k]);
                note_token_text(r, t, whole);
                r->token_held = 0;
                i = j;
                if (digits) {
                    r->long_number = true;
                    continue;
                }
                r->report.fault = FAULT_TOO_LONG;
                r->skip_in_token = true;
                step = STEP_FAULT;
                break;
            }
            TokenFault fault = take_token(r, t, whole);
            if (fault != FAULT_NONE) {
                note_token_text(r, t, whole);
                r->report.fault = fault;
                r->token_held = 0;
                i = j + 1;
                if (b[j] == '\n') {
                    r->line++;
                    r->line_start = base + j + 1;
                }
                step = STEP_FAULT;
                break;
            }
            r->token_held = 0;
            i = j;
        }
        // The white space that ends the token belongs to it.
        if (b[i] == '\n') {
            r->line++;
            r->line_start = base + i + 1;
        }
        i++;
        if (frame_complete(r)) {
            step = STEP_FRAME;
            break;
        }
    }
    r->buffer_used = i;
    return step;
}

// Reads more of the file after what is held. The bytes read, 0 when there
// are none now, -1 on failure.
long long fill(DumpReader* r) {
    int keep = r->buffer_filled - r->buffer_used;
    if (keep > 0)
        std::memmove(r->buffer, r->buffer + r->buffer_used, (size_t)keep);
    r->buffer_base += r->buffer_used;
    r->buffer_used = 0;
    r->buffer_filled = keep;
    long long got = read_dump_bytes(&r->file, r->buffer + keep, READ_BLOCK - keep);
    if (got <= 0)
        return got;
    r->buffer_filled += (int)got;
    // The newest bytes, to tell later whether the file still holds them.
    if (got >= FINGERPRINT_BYTES) {
        std::memcpy(r->fingerprint, r->buffer + r->buffer_filled - FINGERPRINT_BYTES, FINGERPRINT_BYTES);
        r->fingerprint_length = FINGERPRINT_BYTES;
    } else {
        int old = r->fingerprint_length + (int)got > FINGERPRINT_BYTES ? FINGERPRINT_BYTES - (int)got
                                                                       : r->fingerprint_length;
        std::memmove(r->fingerprint, r->fingerprint + r->fingerprint_length - old, (size_t)old);
        std::memcpy(r->fingerprint + old, r->buffer + r->buffer_filled - got, (size_t)got);
        r->fingerprint_length = old + (int)got;
    }
    return got;
}

const unsigned char BOM[3] = {0xEF, 0xBB, 0xBF};

// Passes a byte order mark at the stream's start; false while the bytes
// held could still be the start of one, so nothing is parsed yet.
bool check_bom(DumpReader* r) {
    int held = r->buffer_filled - r->buffer_used;
    int k = 0;
    while (k < held && k < 3 && (unsigned char)r->buffer[r->buffer_used + k] == BOM[k])
        k++;
    if (k == 3) {
        r->buffer_used += 3;
        r->line_start = 3;
        r->report.frame = place_at(r, 3);
    } else if (k == held) {
        return false;
    }
    r->bom_checked = true;
    return true;
}

void finish(DumpReader* r, FrameReport* out, FrameOutcome outcome) {
    r->report.outcome = outcome;
    *out = r->report;
}

// The place where reading stands, for a read that ends inside a frame.
void note_end_of_data(DumpReader* r) {
    r->report.frame_end = r->buffer_base + r->buffer_used;
    r->report.field = (FrameField)r->field;
    r->report.record = r->record;
    if (r->token_held > 0) {
        note_token_text(r, r->token, r->token_held);
    } else if (!r->long_number) {
        r->report.token_length = 0;
    }
}

// Back to the stream's first byte, the half-read frame dropped.
void restart(DumpReader* r) {
    rewind_dump_file(&r->file);
    reset_stream(r);
}

// The token as a terminal can show it: at most 32 bytes, other bytes as '?'.
void printable_token(char* out, const FrameReport* r) {
    int n = r->token_length <= 0 ? 0 : r->token_length < 32 ? (int)r->token_length : 32;
    for (int i = 0; i < n; i++) {
        unsigned char c = (unsigned char)r->token_text[i];
        out[i] = (c > ' ' && c < 127) ? (char)c : '?';
    }
    std::snprintf(out + n, 4, "%s", r->token_length > n ? "..." : "");
}

}  // namespace

bool dump_open(DumpReader* r, const char* path, bool blocking, char* why, int why_size) {
    r->open = false;
    r->blocking = blocking;
    reset_stream(r);
    // A path cut short would name another file.
    if (std::strlen(path) >= sizeof r->path) {
        r->path[0] = '\0';
        std::snprintf(why, why_size, "%s", error_text(ENAMETOOLONG));
        return false;
    }
    std::snprintf(r->path, sizeof r->path, "%s", path);
    if (!open_dump_file(&r->file, r->path, blocking)) {
        std::snprintf(why, why_size, "%s", error_text(errno));
        return false;
    }
    r->open = true;
    return true;
}

bool open_dump(DumpReader* r, const char* path) {
    char why[128];
    if (dump_open(r, path, false, why, sizeof why))
        return true;
    std::fprintf(stderr, "borvex: cannot open dump %s: %s\n", path, why);
    return false;
}

DumpReader* dump_new() {
    return new DumpReader();
}

void dump_free(DumpReader* r) {
    if (!r)
        return;
    dump_close(r);
    delete r;
}

void dump_close(DumpReader* r) {
    if (r->open)
        close_dump_file(&r->file);
    r->open = false;
}

long long dump_position(const DumpReader* r) {
    return r->buffer_base + r->buffer_used;
}

void dump_read_frame(DumpReader* r, CellTable* table, int* cell_count, FrameReport* out, long long budget) {
    if (!r->open) {
        std::memset(out, 0, sizeof *out);
        out->outcome = FRAME_NO_DUMP;
        return;
    }
    if (r->stopped) {
        *out = r->report;
        return;
    }
    long long start = dump_position(r);
    long long limit = budget < 0 ? LLONG_MAX : start + budget;
    bool data_ended = false;
    while (true) {
        if (!r->bom_checked && !check_bom(r)) {
            // Nothing but the first bytes of a byte order mark so far.
        } else {
            Step step = parse(r, limit);
            if (step == STEP_FRAME) {
                if (r->skipping) {
                    r->report.frame_end = dump_position(r);
                    finish(r, out, FRAME_SKIPPED);
                } else {
                    int rows = r->count < MAX_CELLS ? (int)r->count : MAX_CELLS;
                    if (rows > 0)
                        copy_rows(table, &r->staging, rows);
                    *cell_count = r->count < 0 ? (int)r->count : rows;
                    r->report.frame_end = dump_position(r);
                    finish(r, out, FRAME_TAKEN);
                }
                start_frame(r);
                return;
            }
            if (step == STEP_FAULT) {
                r->stopped = true;
                finish(r, out, FRAME_BAD_TOKEN);
                return;
            }
            if (step == STEP_BUSY) {
                note_end_of_data(r);
                finish(r, out, FRAME_BUSY);
                return;
            }
        }
        if (data_ended) {
            bool inside = r->in_frame || r->skipping || r->token_held > 0;
            note_end_of_data(r);
            finish(r, out, inside ? FRAME_INCOMPLETE : FRAME_AT_END);
            return;
        }
        long long got = fill(r);
        if (got < 0) {
            r->report.error_number = errno;
            r->report.frame_end = dump_position(r);
            r->stopped = true;
            finish(r, out, FRAME_READ_ERROR);
            return;
        }
        // Once the held bytes are parsed, one more look finds nothing new.
        if (got == 0)
            data_ended = true;
    }
}

bool dump_skip_frame(DumpReader* r) {
    if (!r->stopped || r->report.outcome != FRAME_BAD_TOKEN || r->report.field <= FIELD_COUNT)
        return false;
    r->stopped = false;
    r->skipping = true;
    // The numbers of the frame after the refused one, the header told how many.
    long long left_in_record = FIELD_BLUE - r->report.field;
    long long records_after = r->count - r->report.record - 1;
    r->skip_left = left_in_record + 7 * records_after + (r->skip_in_token ? 1 : 0);
    return true;
}

FollowEvent dump_follow(DumpReader* r) {
    if (!r->open) {
        if (std::strcmp(r->path, "-") == 0)
            return FOLLOW_SAME;
        reset_stream(r);
        if (!open_dump_file(&r->file, r->path, r->blocking))
            return FOLLOW_SAME;
        r->open = true;
        return FOLLOW_APPEARED;
    }
    // Standard input has no name to follow, even when it is a file.
    if (r->file.is_stdin || !r->file.seekable)
        return FOLLOW_SAME;
    FileStatus now;
    file_status(r->path, &now);
    if (!now.exists) {
        dump_close(r);
        return FOLLOW_GONE;
    }
    if (!same_file(&now.identity, &r->file.identity)) {
        dump_close(r);
        reset_stream(r);
        if (!open_dump_file(&r->file, r->path, r->blocking))
            return FOLLOW_GONE;
        r->open = true;
        return FOLLOW_REPLACED;
    }
    long long read_to = r->buffer_base + r->buffer_filled;
    if (now.size < read_to) {
        restart(r);
        return FOLLOW_TRUNCATED;
    }
    // The same size or more says nothing of what the first bytes hold now.
    if (r->fingerprint_length > 0) {
        char there[FINGERPRINT_BYTES];
        long long got = read_dump_bytes_at(&r->file, there, r->fingerprint_length, read_to - r->fingerprint_length);
        // Bytes that cannot be had now tell nothing: the next HOME looks again.
        if (got < 0 && errno == EAGAIN)
            return FOLLOW_SAME;
        if (got != r->fingerprint_length || std::memcmp(there, r->fingerprint, (size_t)got) != 0) {
            restart(r);
            return FOLLOW_REWRITTEN;
        }
    }
    return FOLLOW_SAME;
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
    if (what[0])
        std::snprintf(out, out_size, "%s: %s", path, what);
    else
        out[0] = '\0';
}

bool frame_number_known(const FrameReport* r) {
    return r->field > FIELD_FRAME_ID || r->outcome == FRAME_TAKEN || r->outcome == FRAME_SKIPPED;
}

const char* describe_fault(const FrameReport* r) {
    switch (r->fault) {
    case FAULT_OUT_OF_RANGE: return "is out of range";
    case FAULT_TOO_LONG: return "is too long";
    default: return FIELD_RULES[r->field].integer ? "is not an integer" : "is not a finite number";
    }
}

void describe_frame_report(char* out, int out_size, const char* path, const FrameReport* r) {
    out[0] = '\0';
    bool header = r->field <= FIELD_COUNT;
    char where[64];
    if (header)
        std::snprintf(where, sizeof where, "the %s in the header", FIELD_RULES[r->field].name);
    else
        std::snprintf(where, sizeof where, "the %s of cell %lld", FIELD_RULES[r->field].name, r->record + 1);
    switch (r->outcome) {
    case FRAME_BAD_TOKEN:
        if (r->fault == FAULT_TOO_LONG)
            std::snprintf(out, out_size, "%s: byte %lld: a token of more than %d bytes is too long for %s; "
                          "stopped at the frame starting at byte %lld",
                          path, r->token.offset, MAX_TOKEN, where, r->frame.offset);
        else {
            char shown[40];
            printable_token(shown, r);
            std::snprintf(out, out_size, "%s: byte %lld: \"%s\" %s for %s; stopped at the frame starting at byte %lld",
                          path, r->token.offset, shown,
                          describe_fault(r), where,
                          r->frame.offset);
        }
        break;
    case FRAME_READ_ERROR:
        std::snprintf(out, out_size, "%s: cannot read at byte %lld: %s", path, r->frame_end,
                      error_text(r->error_number));
        break;
    case FRAME_TAKEN:
        if (r->skipped > 0)
            std::snprintf(out, out_size, "%s: frame at byte %lld has %lld cells; showing the first %d",
                          path, r->frame.offset, r->declared_count, MAX_CELLS);
        else if (r->declared_count < 0)
            std::snprintf(out, out_size, "%s: frame at byte %lld has a negative cell count (%lld); showing no cells",
                          path, r->frame.offset, r->declared_count);
        break;
    default:
        break;
    }
}

const char* dump_path() {
    const char* env = std::getenv("BORVEX_DUMP");
    if (env && env[0])
        return env;
    return fixed_dump_path();
}

const char* fixed_dump_path() {
#ifdef _WIN32
    return "c:\\BorvexClient\\Debug\\statedump.txt";
#else
    // Where systems without drive letters mount the Windows drive C:.
    return "/mnt/c/BorvexClient/Debug/statedump.txt";
#endif
}
