/*
 * Turns the reader's FrameReport into words for people, in two forms. report_problem and
 * report_hint fill a Problem with a kind, a place and a message; add_consequence may lengthen that
 * message, and format_problem prints it behind path, line and column, with format_report_problem
 * running these steps in one call. describe_frame_report skips Problem and writes one sentence
 * that gives places as byte offsets. Both forms share the wording for faults, fields and tokens,
 * and the check for UTF-16 text. No state is kept between calls: text goes into the caller's
 * buffers and is cut to their size.
 */
#include "diagnostics.h"

#include <cstdio>
#include <cstring>

#include "decode.h"
#include "frame.h"

namespace {

const int SHORT_TOKEN = 32;  // bytes of a token TOKEN_SHORT shows

// "1 cell", "2 cells".
const char* cells(char* out, int out_size, long long count) {
    std::snprintf(out, out_size, "%lld %s", count, count == 1 ? "cell" : "cells");
    // Handing the buffer back lets the call stand as an argument of snprintf, as in
    // describe_incomplete.
    return out;
}

// The words for a frame the data ends inside.
void describe_incomplete(char* out, int out_size, const FrameReport* r) {
    // Cells count from 0, so with 3 declared the last is record 2. A token read there as the final
    // field may still grow, 12 into 123, until white space ends it.
    bool last_number = r->token_length > 0 && r->field == FIELD_BLUE && r->record == r->declared_count - 1;
    char count[48];
    // The order decides the wording: a frame with a fault is not called normal, and the
    // last-number case would otherwise fall to the final branch. There `record`, the index of the
    // cell being read, equals the number of whole cells before it: record 2 of 5 gives "after 2 of
    // this frame's 5 cells".
    if (r->fault != FAULT_NONE)
        std::snprintf(out, out_size, "the file ends inside this frame");
    else if (last_number)
        std::snprintf(out, out_size,
                      "the file ends right after the frame's last number; the viewer shows this frame "
                      "once white space, a line end for example, follows it");
    else if (r->field <= FIELD_COUNT)
        std::snprintf(out, out_size,
                      "the file ends inside this frame's header; normal while the simulation is still writing: "
                      "the viewer shows the frame once it is whole");
    else
        std::snprintf(out, out_size,
                      "the file ends after %lld of this frame's %s; normal while the simulation is still "
                      "writing: the viewer shows the frame once it is whole",
                      r->record, cells(count, sizeof count, r->declared_count));
}

// Whether the refused token reads as a number in UTF-16 without its byte
// order mark: the characters of a number, each beside a NUL. Other bytes
// with NULs among them are some binary file, and keep the usual words; so
// does a token too long for a number (endless NULs are a device or a sparse file).
bool token_has_nul(const FrameReport* r) {
    // token_length can exceed MAX_TOKEN, so the search is held to the bytes kept in token_text.
    long long held = r->token_length < MAX_TOKEN ? r->token_length : MAX_TOKEN;
    if (r->fault == FAULT_TOO_LONG || held <= 0 || !std::memchr(r->token_text, '\0', (size_t)held))
        return false;
    // last_character tells whether the byte just before was a character; `character`, whether the
    // token had one at all.
    bool character = false, last_character = false;
    for (long long i = 0; i < held; i++) {
        // NUL is handled before strchr, which would find it as the terminator of the list and take
        // it for a number's character.
        char c = r->token_text[i];
        if (c == '\0') {
            last_character = false;
            continue;
        }
        // Two characters side by side rule UTF-16 out: 1 NUL 2 NUL passes, while 1 2 NUL fails at
        // the 2.
        if (last_character || !std::strchr("0123456789+-.eE", c))
            return false;
        character = last_character = true;
    }
    // A token of NULs alone ends here as false.
    return character;
}

const char* const UTF16_WORDS = "the dump looks like UTF-16 without a byte order mark; save it as UTF-8";

}  // namespace

// The phrase follows a token or its quotation, as in "1.5" is not an integer; the default case
// picks the words by the type the field requires. The strings are constants, so the caller frees
// nothing.
const char* describe_fault(const FrameReport* r) {
    switch (r->fault) {
    case FAULT_OUT_OF_RANGE: return "is out of range";
    case FAULT_TOO_LONG: return "is too long";
    case FAULT_TOO_MANY_CELLS: return "is above the limit on cells per frame";
    case FAULT_NO_MEMORY: return "cannot be held: out of memory";
    default: return FIELD_RULES[r->field].integer ? "is not an integer" : "is not a finite number";
    }
}

// Fields up to FIELD_COUNT belong to the header and need no cell. Later ones name their cell
// counted from 1, so record 0 reads as cell 1.
void describe_field(char* out, int out_size, const FrameReport* r) {
    if (r->field <= FIELD_COUNT)
        std::snprintf(out, out_size, "the %s", FIELD_RULES[r->field].name);
    else
        std::snprintf(out, out_size, "the %s of cell %lld", FIELD_RULES[r->field].name, r->record + 1);
}

void quote_token(char* out, int out_size, const FrameReport* r, TokenStyle style) {
    char shown[MAX_TOKEN * 4 + 1];  // every byte as \xNN at most
    int n = 0;
    long long held = r->token_length <= 0 ? 0 : r->token_length;
    if (style == TOKEN_FULL) {
        int length = held < MAX_TOKEN ? (int)held : MAX_TOKEN;
        for (int i = 0; i < length; i++) {
            // Unsigned, so that a byte such as 0xff is printed as \xff and not sign-extended to
            // more digits than the buffer allows for.
            unsigned char b = (unsigned char)r->token_text[i];
            // The quote and the backslash are escaped too, so the shown text can be read back to
            // its exact bytes. A space, a NUL and bytes outside ASCII also become \xNN.
            if (b > ' ' && b < 0x7f && b != '"' && b != '\\')
                shown[n++] = (char)b;
            else
                n += std::snprintf(shown + n, sizeof shown - n, "\\x%02x", b);
        }
        shown[n] = '\0';
        std::snprintf(out, out_size, "\"%s%s\"", shown, held > MAX_TOKEN ? "..." : "");
    } else {
        // The short style keeps one character per byte and puts ? for what cannot be printed. A
        // token of 40 bytes shows its first 32, then three dots.
        int length = held < SHORT_TOKEN ? (int)held : SHORT_TOKEN;
        for (int i = 0; i < length; i++) {
            unsigned char c = (unsigned char)r->token_text[i];
            shown[n++] = (c > ' ' && c < 127) ? (char)c : '?';
        }
        shown[n] = '\0';
        std::snprintf(out, out_size, "\"%s%s\"", shown, held > length ? "..." : "");
    }
}

// Returns false when the report holds nothing to tell, such as a frame taken whole; `p` is then
// still cleared and has its frame numbers set.
bool report_problem(const FrameReport* r, long long position, TokenStyle style, Problem* p) {
    std::memset(p, 0, sizeof *p);
    p->frame = position;
    p->numbered = frame_number_known(r);
    p->frame_number = r->frame_number;
    switch (r->outcome) {
    case FRAME_BAD_TOKEN: {
        p->kind = PROBLEM_BAD_TOKEN;
        p->place = r->token;
        // These two faults concern the frame's size and not the token's spelling, so the kind is
        // changed and p->token stays empty.
        if (r->fault == FAULT_TOO_MANY_CELLS || r->fault == FAULT_NO_MEMORY) {
            p->kind = PROBLEM_FRAME_TOO_LARGE;
            char count[48];
            cells(count, sizeof count, r->declared_count);
            if (r->fault == FAULT_TOO_MANY_CELLS)
                std::snprintf(p->message, sizeof p->message, "the frame has %s, more than the limit of %lld per frame",
                              count, r->cell_limit);
            else
                std::snprintf(p->message, sizeof p->message, "out of memory at cell %lld of the frame's %s",
                              r->record + 1, count);
            return true;
        }
        if (r->fault == FAULT_TOO_LONG)
            std::snprintf(p->token, sizeof p->token, "a token of more than %d bytes", MAX_TOKEN);
        else
            quote_token(p->token, sizeof p->token, r, style);
        // Checked once p->token is filled, so the token is still there for the caller although the
        // message does not quote it.
        if (token_has_nul(r)) {
            std::snprintf(p->message, sizeof p->message, "%s", UTF16_WORDS);
            return true;
        }
        char field[64];
        describe_field(field, sizeof field, r);
        // The full style spells out "for a number" because the phrase comes after the field's name
        // here; other faults share describe_fault's words.
        const char* fault = r->fault == FAULT_TOO_LONG && style == TOKEN_FULL ? "is too long for a number"
                                                                              : describe_fault(r);
        std::snprintf(p->message, sizeof p->message, "%s where %s belongs %s", p->token, field, fault);
        return true;
    }
    case FRAME_TAKEN:
        if (r->left_out > 0) {
            p->kind = PROBLEM_TOO_MANY_CELLS;
            p->place = r->header;
            // The message is the bare count, such as "5000 cells"; what follows from it is left to
            // add_consequence.
            cells(p->message, sizeof p->message, r->declared_count);
            return true;
        }
        if (r->declared_count < 0) {
            // No record follows a negative count, so the count is the frame's last number.
            p->kind = PROBLEM_NEGATIVE_COUNT;
            p->place = r->token;
            std::snprintf(p->message, sizeof p->message, "negative cell count %lld", r->declared_count);
            return true;
        }
        return false;
    case FRAME_INCOMPLETE:
        p->kind = PROBLEM_INCOMPLETE;
        p->place = r->fault != FAULT_NONE ? r->frame : r->header;
        describe_incomplete(p->message, sizeof p->message, r);
        return true;
    case FRAME_READ_ERROR:
        p->kind = PROBLEM_READ_ERROR;
        // The place where reading failed is given on the frame's line.
        p->place = TextPlace{r->frame_end, r->frame.line, r->frame.column};
        char why[PROBLEM_TEXT / 2];
        read_error_text(why, sizeof why, r->error_number);
        std::snprintf(p->message, sizeof p->message, "cannot read the file: %s", why);
        return true;
    default:
        return false;
    }
}

// Looks at the hint alone, whatever the outcome, so one report can give both a problem and a hint.
// False leaves `p` zeroed.
bool report_hint(const FrameReport* r, long long position, Problem* p) {
    std::memset(p, 0, sizeof *p);
    if (r->hint == HINT_NONE)
        return false;
    p->kind = PROBLEM_HINT;
    p->place = r->hint_place;
    p->frame = position;
    p->numbered = frame_number_known(r);
    p->frame_number = r->frame_number;
    long long line = r->hint_place.line;
    if (r->hint == HINT_FEW_NUMBERS)
        std::snprintf(p->message, sizeof p->message, "line %lld holds %lld %s; a %s has %lld", line, r->hint_numbers,
                      r->hint_numbers == 1 ? "number" : "numbers", r->hint_expected == 2 ? "header" : "record",
                      r->hint_expected);
    else if (r->hint == HINT_RECORD_MID_LINE)
        std::snprintf(p->message, sizeof p->message, "line %lld: cell %lld starts mid-line; a record has a line of its own",
                      line, r->hint_record + 1);
    else
        std::snprintf(p->message, sizeof p->message,
                      "line %lld: the frame's header starts mid-line; a header has a line of its own", line);
    return true;
}

// Appends in place, so the message must be set first; what does not fit is cut off.
void add_consequence(Problem* p, const char* consequence) {
    size_t n = std::strlen(p->message);
    std::snprintf(p->message + n, sizeof p->message - n, "; %s", consequence);
}

void format_problem(char* out, int out_size, const char* path, const Problem* p) {
    const char* hint = p->kind == PROBLEM_HINT ? "hint: " : "";
    if (p->numbered)
        std::snprintf(out, out_size, "%s:%lld:%lld: frame %lld (number %lld): %s%s", path, p->place.line,
                      p->place.column, p->frame, p->frame_number, hint, p->message);
    else
        std::snprintf(out, out_size, "%s:%lld:%lld: frame %lld: %s%s", path, p->place.line, p->place.column, p->frame,
                      hint, p->message);
}

// When there is no problem `out` is left untouched. `words` replaces the message but keeps its
// place and frame numbers, and must go in before the consequence, which would otherwise be
// overwritten; either may be null.
bool format_report_problem(char* out, int out_size, const char* path, const FrameReport* r, long long position,
                           TokenStyle style, const char* consequence, const char* words) {
    Problem p;
    if (!report_problem(r, position, style, &p))
        return false;
    if (words)
        std::snprintf(p.message, sizeof p.message, "%s", words);
    if (consequence)
        add_consequence(&p, consequence);
    format_problem(out, out_size, path, &p);
    return true;
}

// An empty `out` means there is nothing to say, which includes a frame the data ends inside. The
// buffer must hold at least one byte.
void describe_frame_report(char* out, int out_size, const char* path, const FrameReport* r) {
    out[0] = '\0';
    char where[80];
    describe_field(where, sizeof where, r);
    if (r->field <= FIELD_COUNT)
        std::strncat(where, " in the header", sizeof where - std::strlen(where) - 1);
    switch (r->outcome) {
    case FRAME_BAD_TOKEN:
        if (token_has_nul(r)) {
            std::snprintf(out, out_size, "%s: byte %lld: %s", path, r->token.offset, UTF16_WORDS);
        } else if (r->fault == FAULT_TOO_LONG) {
            std::snprintf(out, out_size, "%s: byte %lld: a token of more than %d bytes is too long for %s; "
                          "stopped at the frame starting at byte %lld",
                          path, r->token.offset, MAX_TOKEN, where, r->frame.offset);
        } else {
            // Size faults come this way too, so a count over the limit is quoted like any refused
            // token.
            char shown[QUOTED_TOKEN];
            quote_token(shown, sizeof shown, r, TOKEN_SHORT);
            std::snprintf(out, out_size, "%s: byte %lld: %s %s for %s; stopped at the frame starting at byte %lld",
                          path, r->token.offset, shown, describe_fault(r), where, r->frame.offset);
        }
        break;
    case FRAME_READ_ERROR: {
        char why[PROBLEM_TEXT / 2];
        read_error_text(why, sizeof why, r->error_number);
        std::snprintf(out, out_size, "%s: cannot read at byte %lld: %s", path, r->frame_end, why);
        break;
    }
    case FRAME_TAKEN:
        if (r->left_out > 0)
            std::snprintf(out, out_size, "%s: frame at byte %lld has %lld cells; showing the first %d",
                          path, r->frame.offset, r->declared_count, TABLE_ROWS);
        else if (r->declared_count < 0)
            std::snprintf(out, out_size, "%s: frame at byte %lld has a negative cell count (%lld); showing no cells",
                          path, r->frame.offset, r->declared_count);
        break;
    default:
        break;
    }
}
