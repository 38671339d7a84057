#include "frame.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "numbers.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define BORVEX_SSE2 1
#endif

const FieldRule FIELD_RULES[FIELD_KINDS] = {
    {"frame number", true, true, LLONG_MIN, LLONG_MAX},
    {"cell count", true, false, INT_MIN, INT_MAX},
    // A record's fields, as the cells' own descriptor names them.
    {CELL_FIELD_INFO[CELL_X].name, false, false, 0, 0},
    {CELL_FIELD_INFO[CELL_Y].name, false, false, 0, 0},
    {CELL_FIELD_INFO[CELL_Z].name, false, false, 0, 0},
    {CELL_FIELD_INFO[CELL_RADIUS].name, false, false, 0, 0},
    {CELL_FIELD_INFO[CELL_RED].name, true, false, INT_MIN, INT_MAX},
    {CELL_FIELD_INFO[CELL_GREEN].name, true, false, INT_MIN, INT_MAX},
    {CELL_FIELD_INFO[CELL_BLUE].name, true, false, INT_MIN, INT_MAX},
};
// A record's numbers are read in CellField's order from FIELD_X on.
static_assert(FIELD_KINDS - FIELD_X == CELL_FIELDS && FIELD_RED - FIELD_X == CELL_REALS, "the record's fields");

namespace {

const long long FIRST_ROWS = 4096;  // rows columns first grow to

// Grows one column to `rows` rows, keeping those it holds; false, with the
// column as it was, when the memory cannot be had.
template <typename Number>
bool grow_column(Number** column, long long rows) {
    void* p = std::realloc(*column, sizeof(Number) * (size_t)rows);
    if (p)
        *column = (Number*)p;
    return p != nullptr;
}

// Grows the caller's columns to hold at least one more row, doubling, never
// past the header's count; false, with the columns as they were, when the
// memory cannot be had.
bool grow_columns(FrameState* f) {
    CellColumns* c = f->columns;
    long long want = c->capacity < FIRST_ROWS ? FIRST_ROWS : c->capacity * 2;
    if (want > f->count)
        want = f->count;
    bool grown = true;
    // Each column that grows keeps its rows; the capacity rises only once all have.
    for (int k = 0; k < CELL_REALS; k++)
        grown = grow_column(&columns_reals(c, k), want) && grown;
    for (int k = CELL_REALS; k < CELL_FIELDS; k++)
        grown = grow_column(&columns_ints(c, k), want) && grown;
    if (grown)
        c->capacity = want;
    frame_target(f, c, false);
    return grown;
}

// Passes tokens in b[i, bound) until `*left` of them have ended, each ended
// by one white space byte, which is passed with it; `*inside` says whether
// b[i] continues a token. Counts the line ends passed. Returns the next byte.
int pass_tokens(const char* b, int i, int bound, long long base, long long* left, bool* inside, long long* line,
                long long* line_start) {
    long long need = *left;
    bool in = *inside;
#ifdef BORVEX_SSE2
    // Sixty-four bytes at a time: a bit per byte for white space and for
    // line ends; a token ends where white space follows a byte that is not.
    const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), four = _mm_set1_epi8(4),
                  newline = _mm_set1_epi8('\n');
    while (need > 0 && bound - i >= 64) {
        unsigned long long spaces = 0, ends_of_lines = 0;
        for (int k = 0; k < 4; k++) {
            __m128i v = _mm_loadu_si128((const __m128i*)(b + i + 16 * k));
            __m128i t = _mm_sub_epi8(v, tab);
            __m128i ws = _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(_mm_min_epu8(t, four), t));
            spaces |= (unsigned long long)(unsigned)_mm_movemask_epi8(ws) << (16 * k);
            ends_of_lines |= (unsigned long long)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline)) << (16 * k);
        }
        unsigned long long tokens = ~spaces;
        unsigned long long ends = spaces & ((tokens << 1) | (in ? 1ULL : 0ULL));
        long long found = __builtin_popcountll(ends);
        if (found < need) {
            need -= found;
            *line += __builtin_popcountll(ends_of_lines);
            if (ends_of_lines)
                *line_start = base + i + (63 - __builtin_clzll(ends_of_lines)) + 1;
            in = (tokens >> 63) & 1;
            i += 64;
            continue;
        }
        // The token that completes the count ends in this block: stop just past its white space.
        for (long long k = 1; k < need; k++)
            ends &= ends - 1;
        int at = __builtin_ctzll(ends);
        unsigned long long passed = at == 63 ? ends_of_lines : ends_of_lines & ((2ULL << at) - 1);
        *line += __builtin_popcountll(passed);
        if (passed)
            *line_start = base + i + (63 - __builtin_clzll(passed)) + 1;
        need = 0;
        in = false;
        i += at + 1;
    }
#endif
    while (need > 0 && i < bound) {
        unsigned char c = (unsigned char)b[i];
        if (is_space(c)) {
            if (c == '\n') {
                ++*line;
                *line_start = base + i + 1;
            }
            if (in)
                need--;
            in = false;
        } else {
            in = true;
        }
        i++;
    }
    *left = need;
    *inside = in;
    return i;
}

void note_token_text(FrameState* f, const char* t, long long n) {
    int keep = n < MAX_TOKEN ? (int)n : MAX_TOKEN;
    std::memcpy(f->report.token_text, t, (size_t)keep);
    f->report.token_text[keep] = '\0';
    f->report.token_length = n;
}

// Stores a whole token as the current field; the fault when it is refused.
TokenFault take_token(FrameState* f, const char* t, long long n) {
    const FieldRule& rule = FIELD_RULES[f->field];
    int field = f->field;
    if (rule.integer) {
        long long value;
        if (!parse_integer(t, n, &value))
            return FAULT_NOT_NUMBER;
        if (!rule.any_length && (value < rule.min || value > rule.max))
            return FAULT_OUT_OF_RANGE;
        if (field == FIELD_FRAME_ID) {
            f->report.frame_number = value;
            f->field = FIELD_COUNT;
            return FAULT_NONE;
        }
        if (field == FIELD_COUNT) {
            f->count = value;
            f->report.declared_count = value;
            // The limit guards memory, which only columns take.
            if (f->columns && value > f->cell_limit) {
                f->report.cell_limit = f->cell_limit;
                return FAULT_TOO_MANY_CELLS;
            }
            f->field = FIELD_X;
            if (f->passing) {
                // dump_record_place stops before the record it looks for.
                long long records = f->pass_records >= 0 && f->pass_records < value ? f->pass_records : value;
                f->skip_left = records > 0 ? CELL_FIELDS * records : 0;
                f->mode = MODE_SKIP_BETWEEN;
            }
            return FAULT_NONE;
        }
        if (f->record >= f->rows && f->columns && !grow_columns(f))
            return FAULT_NO_MEMORY;
        if (f->record < f->rows)
            f->ints[field - FIELD_RED][f->record] = (int)value;
    } else {
        float value;
        TokenFault fault = parse_real(t, (int)n, &value);
        if (fault != FAULT_NONE)
            return fault;
        if (f->record >= f->rows && f->columns && !grow_columns(f))
            return FAULT_NO_MEMORY;
        if (f->record < f->rows)
            f->reals[field - FIELD_X][f->record] = value;
    }
    if (field == FIELD_BLUE) {
        f->record++;
        f->field = FIELD_X;
    } else {
        f->field = field + 1;
    }
    return FAULT_NONE;
}

// Names `line` as the frame's first line out of the usual layout, unless the
// frame has one already or an earlier frame named that line.
void note_hint(FrameState* f, LineHint hint, const TextPlace& place, long long record) {
    if (f->report.hint != HINT_NONE || place.line == f->hinted_line)
        return;
    f->hinted_line = place.line;
    f->report.hint = hint;
    f->report.hint_place = place;
    if (hint == HINT_FEW_NUMBERS) {
        f->report.hint_numbers = f->line_numbers;
        f->report.hint_expected = f->line_header ? 2 : CELL_FIELDS;
    } else if (hint == HINT_RECORD_MID_LINE) {
        f->report.hint_record = record;
    }
}

// The numbers a line holds should be a header's 2 or a record's 7.
inline long long numbers_expected(const FrameState* f) {
    return f->line_header ? 2 : CELL_FIELDS;
}

// Judges the line counted so far by the numbers met on it.
void judge_line(FrameState* f) {
    if (f->numbers_line != 0 && !f->line_judged && f->line_numbers < numbers_expected(f))
        note_hint(f, HINT_FEW_NUMBERS, f->line_first, 0);
}

// Counts a number met at `place` where `field` of `record` belongs, judging
// the line before it once the number is on a later one.
void count_number(FrameState* f, const TextPlace& place, int field, long long record) {
    if (place.line != f->numbers_line) {
        judge_line(f);
        f->numbers_line = place.line;
        f->line_numbers = 0;
        f->line_header = field <= FIELD_COUNT;
        f->line_first = place;
        f->line_judged = false;
    }
    f->line_numbers++;
    if (f->line_numbers > 1 && field == FIELD_X)
        note_hint(f, HINT_RECORD_MID_LINE, place, record);
    else if (f->line_numbers > 1 && field == FIELD_FRAME_ID)
        note_hint(f, HINT_HEADER_MID_LINE, place, 0);
}

bool frame_complete(const FrameState* f) {
    return f->field >= FIELD_X && f->record >= f->count;
}

// Records well inside the buffer, the common case, in a tight loop over
// locals. It stops, leaving the rest to the general path, at anything out of
// the ordinary: a token it cannot take, the budget's bound, the end of the
// held bytes near, or the frame's last record read. Returns the next byte.
int fast_records(FrameState* f, DumpStream* s, int i, int bound) {
    const char* b = s->buffer;
    const long long base = s->buffer_base, count = f->count;
    long long record = f->record, line = s->line, line_start = s->line_start;
    int field = f->field;
    // The latest token taken, for the report's place.
    int last = -1;
    long long last_line = 0, last_line_start = 0;
    // The line count, kept in locals; only the records' own lines are met here.
    long long numbers_line = f->numbers_line, line_numbers = f->line_numbers;
    float* const reals[4] = {f->reals[0], f->reals[1], f->reals[2], f->reals[3]};
    int* const ints[3] = {f->ints[0], f->ints[1], f->ints[2]};
    const long long rows = f->rows;
    const bool growing = f->columns != nullptr;
    while (record < count) {
        // Columns full: the general path grows them.
        if (record >= rows && growing)
            break;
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
        long long row = record < rows ? record : -1;
        if (field <= FIELD_RADIUS) {
            float v;
            const char* end = scan_real(b + j, &v);
            if (!end)
                break;
            k = (int)(end - b);
            if (k - j > MAX_TOKEN || !is_space((unsigned char)b[k]))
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
            // Nine digits always fit a colour; ten may not.
            if (digits == 0 || !is_space((unsigned char)b[k]) ||
                (digits == 10 && (v < FIELD_RULES[field].min || v > FIELD_RULES[field].max)))
                break;
            if (row >= 0)
                ints[field - FIELD_RED][row] = (int)v;
        }
        last = j;
        last_line = l;
        last_line_start = ls;
        if (l != numbers_line) {
            if (line_numbers < numbers_expected(f) && numbers_line != 0) {
                f->numbers_line = numbers_line;
                f->line_numbers = line_numbers;
                judge_line(f);
            }
            numbers_line = l;
            line_numbers = 0;
            f->line_header = false;
            f->line_judged = false;
            f->line_first = TextPlace{base + j, l, base + j - ls + 1};
        }
        if (++line_numbers > 1 && field == FIELD_X) {
            f->numbers_line = numbers_line;
            f->line_numbers = line_numbers;
            note_hint(f, HINT_RECORD_MID_LINE, TextPlace{base + j, l, base + j - ls + 1}, record);
        }
        if (b[k] == '\n') {
            l++;
            ls = base + k + 1;
        }
        i = k + 1;
        line = l;
        line_start = ls;
        if (field == FIELD_BLUE) {
            record++;
            field = FIELD_X;
        } else {
            field++;
        }
    }
    if (last >= 0)
        f->report.token = TextPlace{base + last, last_line, base + last - last_line_start + 1};
    f->record = record;
    f->field = field;
    f->numbers_line = numbers_line;
    f->line_numbers = line_numbers;
    s->line = line;
    s->line_start = line_start;
    return i;
}

// Counts the line of the white space byte at `i`, which is parsed.
inline void pass_space(DumpStream* s, int i) {
    if (s->buffer[i] == '\n') {
        s->line++;
        s->line_start = s->buffer_base + i + 1;
    }
}

}  // namespace

void frame_target(FrameState* f, CellColumns* columns, bool passing) {
    f->columns = columns;
    // A frame under way keeps its kind: a refused frame's rest is skipped as such.
    if (f->mode == MODE_BEFORE)
        f->passing = passing;
    if (columns) {
        for (int k = 0; k < CELL_REALS; k++)
            f->reals[k] = columns_reals(columns, k);
        for (int k = CELL_REALS; k < CELL_FIELDS; k++)
            f->ints[k - CELL_REALS] = columns_ints(columns, k);
        f->rows = columns->capacity;
    } else {
        for (int k = 0; k < CELL_REALS; k++)
            f->reals[k] = table_reals(&f->staging, k);
        for (int k = CELL_REALS; k < CELL_FIELDS; k++)
            f->ints[k - CELL_REALS] = table_ints(&f->staging, k);
        f->rows = f->passing ? 0 : TABLE_ROWS;
    }
}

void frame_forget_lines(FrameState* f) {
    f->numbers_line = 0;
}

void frame_start(FrameState* f, const DumpStream* s) {
    std::memset(&f->report, 0, sizeof f->report);
    f->report.frame = stream_place(s, stream_position(s));
    f->mode = MODE_BEFORE;
    f->skip_left = 0;
    f->field = FIELD_FRAME_ID;
    f->count = 0;
    f->record = 0;
    f->token_held = 0;
    // At the stream's first byte, a new run: no line counted yet.
    if (stream_position(s) == 0) {
        f->numbers_line = 0;
        f->line_numbers = 0;
        f->line_header = false;
        f->line_judged = false;
        f->hinted_line = 0;
    }
}

Step frame_parse(FrameState* f, DumpStream* s, long long limit) {
    const char* b = s->buffer;
    int i = s->buffer_used;
    const int n = s->buffer_filled;
    const long long base = s->buffer_base;
    // Bytes from `bound` on are past the budget: no scan runs beyond it, but
    // for the one token that straddles it.
    const int bound = limit - base < n ? (int)(limit - base > i ? limit - base : i) : n;
    Step step = STEP_NEED_BYTES;

    while (true) {
        if (f->mode == MODE_SKIP_BETWEEN && f->skip_left == 0) {
            step = STEP_FRAME;
            break;
        }
        if (i >= bound && i < n) {
            step = STEP_BUSY;
            break;
        }
        if (f->mode == MODE_SKIP_BETWEEN || f->mode == MODE_SKIP_TOKEN) {
            bool inside = f->mode == MODE_SKIP_TOKEN;
            i = pass_tokens(b, i, bound, base, &f->skip_left, &inside, &s->line, &s->line_start);
            f->mode = inside ? MODE_SKIP_TOKEN : MODE_SKIP_BETWEEN;
            if (f->skip_left == 0)
                step = STEP_FRAME;
            else if (i < n)
                step = STEP_BUSY;
            break;
        }
        bool continuing = f->mode == MODE_HELD || f->mode == MODE_LONG_NUMBER;
        if (f->mode == MODE_BETWEEN && f->field >= FIELD_X) {
            i = fast_records(f, s, i, bound);
            if (frame_complete(f)) {
                step = STEP_FRAME;
                break;
            }
        }
        if (!continuing) {
            while (i < bound && is_space((unsigned char)b[i])) {
                pass_space(s, i);
                i++;
            }
            if (i == n)
                break;
            if (i >= bound) {
                step = STEP_BUSY;
                break;
            }
            f->report.token = stream_place(s, base + i);
            f->report.field = (FrameField)f->field;
            f->report.record = f->record;
            if (f->mode == MODE_BEFORE) {
                f->mode = MODE_BETWEEN;
                f->report.header = f->report.token;
            }
            // Counted as met, taken or refused: a refused number often shows a short line before it.
            count_number(f, f->report.token, f->field, f->record);
        }

        if (f->mode == MODE_LONG_NUMBER) {
            // A frame number past MAX_TOKEN digits: only digits may follow.
            int k = i;
            while (k < bound && is_digit((unsigned char)b[k]))
                k++;
            f->report.token_length += k - i;
            i = k;
            if (i >= bound) {
                if (i < n)
                    step = STEP_BUSY;
                break;
            }
            if (!is_space((unsigned char)b[i])) {
                f->report.fault = FAULT_NOT_NUMBER;
                f->mode = MODE_STOPPED_IN_TOKEN;
                step = STEP_FAULT;
                break;
            }
            f->mode = MODE_BETWEEN;
            f->field = FIELD_COUNT;
            f->report.frame_number = f->report.token_text[0] == '-' ? LLONG_MIN : LLONG_MAX;
        } else {
            // The token's end, looked for no further than one byte past the longest accepted.
            int room = MAX_TOKEN + 1 - f->token_held;
            int stop = n - i < room ? n : i + room;
            int j = i;
            while (j < stop && !is_space((unsigned char)b[j]))
                j++;
            int length = j - i;
            if (j == n && length < room) {
                // Cut by the end of the bytes: hold it until more arrive.
                std::memcpy(f->token + f->token_held, b + i, (size_t)length);
                f->token_held += length;
                f->mode = MODE_HELD;
                i = j;
                break;
            }
            const char* t = b + i;
            long long whole = length;
            if (f->token_held > 0) {
                std::memcpy(f->token + f->token_held, b + i, (size_t)length);
                t = f->token;
                whole = f->token_held + length;
            }
            f->token_held = 0;
            f->mode = MODE_BETWEEN;
            if (j == stop && length == room) {
                // Too long. A frame number may be any number of digits.
                bool digits = f->field == FIELD_FRAME_ID;
                for (long long k = (t[0] == '-' || t[0] == '+') ? 1 : 0; digits && k < whole; k++)
                    digits = is_digit((unsigned char)t[k]);
                note_token_text(f, t, whole);
                i = j;
                if (digits) {
                    f->mode = MODE_LONG_NUMBER;
                    continue;
                }
                f->report.fault = FAULT_TOO_LONG;
                f->mode = MODE_STOPPED_IN_TOKEN;
                step = STEP_FAULT;
                break;
            }
            TokenFault fault = take_token(f, t, whole);
            if (fault != FAULT_NONE) {
                note_token_text(f, t, whole);
                f->report.fault = fault;
                f->mode = MODE_STOPPED;
                pass_space(s, j);
                i = j + 1;
                step = STEP_FAULT;
                break;
            }
            i = j;
        }
        // The white space that ends the token belongs to it.
        pass_space(s, i);
        i++;
        if (frame_complete(f)) {
            step = STEP_FRAME;
            break;
        }
    }
    s->buffer_used = i;
    return step;
}

bool frame_inside(const FrameState* f) {
    return f->mode != MODE_BEFORE;
}

void frame_note_stop(FrameState* f, const DumpStream* s) {
    f->report.frame_end = stream_position(s);
    // Passing a frame's records, the place is told by the tokens passed.
    if (f->passing && (f->mode == MODE_SKIP_BETWEEN || f->mode == MODE_SKIP_TOKEN)) {
        long long passed = CELL_FIELDS * f->count - f->skip_left;
        f->report.field = (FrameField)(FIELD_X + passed % CELL_FIELDS);
        f->report.record = passed / CELL_FIELDS;
        f->report.token = stream_place(s, stream_position(s));
        f->report.token_text[0] = '\0';
        f->report.token_length = 0;
        return;
    }
    // Skipping a refused frame, the account stays that of the refused token.
    if (f->mode == MODE_SKIP_BETWEEN || f->mode == MODE_SKIP_TOKEN)
        return;
    f->report.field = (FrameField)f->field;
    f->report.record = f->record;
    if (f->mode == MODE_HELD) {
        note_token_text(f, f->token, f->token_held);
    } else if (f->mode != MODE_LONG_NUMBER) {
        f->report.token = stream_place(s, stream_position(s));
        f->report.token_text[0] = '\0';
        f->report.token_length = 0;
    }
}

void frame_note_taken(FrameState* f, const DumpStream* s) {
    f->report.frame_end = stream_position(s);
    // The frame's last number: the count when no record follows it.
    f->report.field = f->count > 0 ? FIELD_BLUE : FIELD_COUNT;
    f->report.record = f->count > 0 ? f->count - 1 : 0;
    f->report.token_text[0] = '\0';
    f->report.token_length = 0;
    // The frame's last line is judged by the frame that ends on it, once.
    judge_line(f);
    f->line_judged = true;
}

bool frame_skip_rest(FrameState* f) {
    bool stopped = f->mode == MODE_STOPPED || f->mode == MODE_STOPPED_IN_TOKEN;
    if (!stopped || f->report.outcome != FRAME_BAD_TOKEN)
        return false;
    // A count above the limit still tells how many numbers follow it.
    if (f->report.field == FIELD_COUNT && f->report.fault == FAULT_TOO_MANY_CELLS) {
        f->skip_left = CELL_FIELDS * f->count;
    } else if (f->report.field <= FIELD_COUNT) {
        return false;
    } else {
        // The numbers of the frame after the refused one, the header told how many.
        long long left_in_record = FIELD_BLUE - f->report.field;
        long long records_after = f->count - f->report.record - 1;
        f->skip_left = left_in_record + CELL_FIELDS * records_after + (f->mode == MODE_STOPPED_IN_TOKEN ? 1 : 0);
    }
    f->mode = f->mode == MODE_STOPPED_IN_TOKEN ? MODE_SKIP_TOKEN : MODE_SKIP_BETWEEN;
    // The numbers passed over are not counted: lines are counted afresh from the next frame.
    f->numbers_line = 0;
    return true;
}
