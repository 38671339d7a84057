#include "dump.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#ifdef _WIN32
#define dump_getc _getc_nolock
#define dump_tell _ftelli64
#define dump_seek _fseeki64
#else
// The reader is the only user of its stream, so the locking getc is wasted work.
#define dump_getc getc_unlocked
#define dump_tell ftello
#define dump_seek fseeko
#endif

namespace {

// The reader's place inside the frame being read.
struct Scan {
    FILE* file;
    long long start;       // file offset of the frame's first byte
    long long offset;      // bytes consumed since then
    int lines;             // line ends consumed since then
    long long line_start;  // offset just after the latest line end, or 0
};

enum TokenEnd {
    TOKEN_ENDED,  // the token is followed by white space
    TOKEN_NONE,   // the file ended before any token
    TOKEN_CUT,    // the file ended right after the token's last byte
    TOKEN_ERROR,  // the system failed to read
};

bool is_space(int c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Reads one token into report->token (NUL-terminated, cut at MAX_TOKEN bytes)
// and its position into the report, consuming the white space that ends it.
TokenEnd next_token(Scan* s, FrameReport* report) {
    int c = dump_getc(s->file);
    while (c != EOF && is_space(c)) {
        s->offset++;
        if (c == '\n') {
            s->lines++;
            s->line_start = s->offset;
        }
        c = dump_getc(s->file);
    }
    if (c == EOF)
        return ferror(s->file) ? TOKEN_ERROR : TOKEN_NONE;

    report->token_offset = s->start + s->offset;
    report->token_line = s->lines;
    report->token_column = (int)(s->offset - s->line_start);
    int length = 0;
    while (c != EOF && !is_space(c)) {
        if (length < MAX_TOKEN)
            report->token[length] = (char)c;
        if (length < INT_MAX)
            length++;
        s->offset++;
        c = dump_getc(s->file);
    }
    report->token[length < MAX_TOKEN ? length : MAX_TOKEN] = '\0';
    report->token_length = length;
    if (c == EOF)
        return ferror(s->file) ? TOKEN_ERROR : TOKEN_CUT;
    s->offset++;
    if (c == '\n') {
        s->lines++;
        s->line_start = s->offset;
    }
    return TOKEN_ENDED;
}

bool parse_int(const FrameReport* report, int* out) {
    if (report->token_length > MAX_TOKEN)
        return false;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(report->token, &end, 10);
    if (end != report->token + report->token_length || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    *out = (int)value;
    return true;
}

// Infinities and NaNs are refused: a cell placed there cannot be drawn, and
// its translation would poison every later cell of the frame.
bool parse_float(const FrameReport* report, float* out) {
    if (report->token_length > MAX_TOKEN)
        return false;
    char* end = nullptr;
    float value = std::strtof(report->token, &end);
    if (end != report->token + report->token_length || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

// Reads the next token as `field` of record `record`; false when the frame
// cannot be completed now, with the outcome set.
bool read_field(Scan* s, FrameReport* report, FrameField field, int record, float* f, int* i) {
    report->field = field;
    report->record = record;
    TokenEnd end = next_token(s, report);
    if (end == TOKEN_ERROR) {
        report->error_number = errno;
        report->outcome = FRAME_READ_ERROR;
        return false;
    }
    if (end == TOKEN_NONE) {
        report->outcome = (field == FIELD_FRAME_ID) ? FRAME_AT_END : FRAME_INCOMPLETE;
        return false;
    }
    // A token that runs into the end of the file may be a number still being written.
    if (end == TOKEN_CUT && report->token_length <= MAX_TOKEN) {
        report->outcome = FRAME_INCOMPLETE;
        return false;
    }
    bool ok = f ? parse_float(report, f) : parse_int(report, i);
    if (!ok) {
        report->outcome = FRAME_BAD_TOKEN;
        return false;
    }
    return true;
}

bool read_record(Scan* s, FrameReport* report, int record, CellTable* rows, int row) {
    return read_field(s, report, FIELD_X, record, &rows->x[row], nullptr) &&
           read_field(s, report, FIELD_Y, record, &rows->y[row], nullptr) &&
           read_field(s, report, FIELD_Z, record, &rows->z[row], nullptr) &&
           read_field(s, report, FIELD_RADIUS, record, &rows->radius[row], nullptr) &&
           read_field(s, report, FIELD_RED, record, nullptr, &rows->red[row]) &&
           read_field(s, report, FIELD_GREEN, record, nullptr, &rows->green[row]) &&
           read_field(s, report, FIELD_BLUE, record, nullptr, &rows->blue[row]);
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

// The token as a terminal can show it: at most 32 bytes, other bytes as '?'.
void printable_token(char* out, const FrameReport* r) {
    int n = r->token_length < 32 ? r->token_length : 32;
    for (int i = 0; i < n; i++) {
        unsigned char c = (unsigned char)r->token[i];
        out[i] = (c > ' ' && c < 127) ? (char)c : '?';
    }
    std::strcpy(out + n, r->token_length > n ? "..." : "");
}

}  // namespace

void read_dump_frame(FILE* dump, CellTable* table, int* cell_count, FrameReport* report) {
    std::memset(report, 0, sizeof *report);
    if (!dump) {
        report->outcome = FRAME_NO_DUMP;
        return;
    }
    report->frame_offset = dump_tell(dump);
    Scan s = {dump, report->frame_offset, 0, 0, 0};

    // Records go to a staging table first so that the shown frame is never
    // a mix of the old frame and part of a new one.
    CellTable staging;
    int frame_id = 0, count = 0;
    bool whole = read_field(&s, report, FIELD_FRAME_ID, 0, nullptr, &frame_id);
    report->header_offset = report->token_offset;
    report->header_line = report->token_line;
    report->header_column = report->token_column;
    whole = whole && read_field(&s, report, FIELD_COUNT, 0, nullptr, &count);
    report->declared_count = count;
    CellTable surplus;
    for (int i = 0; whole && i < count; i++) {
        bool kept = i < MAX_CELLS;
        whole = read_record(&s, report, i, kept ? &staging : &surplus, kept ? i : 0);
        if (whole && !kept)
            report->skipped++;
    }

    report->frame_bytes = s.offset;
    report->frame_lines = s.lines;
    report->last_line_start = s.line_start;
    if (!whole) {
        // Back to the frame's first byte, which also clears the end-of-file
        // indication, so the next read tries the same frame again.
        clearerr(dump);
        dump_seek(dump, report->frame_offset, SEEK_SET);
        return;
    }
    int rows = count < MAX_CELLS ? count : MAX_CELLS;
    if (rows > 0)
        copy_rows(table, &staging, rows);
    *cell_count = rows;
    report->outcome = FRAME_TAKEN;
}

const char* field_name(FrameField field) {
    switch (field) {
    case FIELD_FRAME_ID: return "frame number";
    case FIELD_COUNT: return "cell count";
    case FIELD_X: return "x";
    case FIELD_Y: return "y";
    case FIELD_Z: return "z";
    case FIELD_RADIUS: return "radius";
    case FIELD_RED: return "red";
    case FIELD_GREEN: return "green";
    case FIELD_BLUE: return "blue";
    }
    return "field";
}

bool field_is_integer(FrameField field) {
    return field == FIELD_FRAME_ID || field == FIELD_COUNT || field >= FIELD_RED;
}

void describe_frame_report(char* out, int out_size, const char* path, const FrameReport* r) {
    out[0] = '\0';
    bool header = r->field == FIELD_FRAME_ID || r->field == FIELD_COUNT;
    char where[48];
    if (header)
        std::snprintf(where, sizeof where, "the %s in the header", field_name(r->field));
    else
        std::snprintf(where, sizeof where, "the %s of record %d", field_name(r->field), r->record + 1);
    switch (r->outcome) {
    case FRAME_BAD_TOKEN: {
        if (r->token_length > MAX_TOKEN)
            std::snprintf(out, out_size, "%s: byte %lld: a token of %d bytes is too long for %s; "
                          "stopped at the frame starting at byte %lld",
                          path, r->token_offset, r->token_length, where, r->frame_offset);
        else {
            char shown[40];
            printable_token(shown, r);
            std::snprintf(out, out_size, "%s: byte %lld: \"%s\" is not %s for %s; "
                          "stopped at the frame starting at byte %lld",
                          path, r->token_offset, shown, field_is_integer(r->field) ? "an integer" : "a finite number",
                          where, r->frame_offset);
        }
        break;
    }
    case FRAME_READ_ERROR:
        std::snprintf(out, out_size, "%s: cannot read at byte %lld: %s", path,
                      r->frame_offset + r->frame_bytes, std::strerror(r->error_number));
        break;
    case FRAME_TAKEN:
        if (r->skipped > 0)
            std::snprintf(out, out_size, "%s: frame at byte %lld has %d cells; showing the first %d",
                          path, r->frame_offset, r->declared_count, MAX_CELLS);
        else if (r->declared_count < 0)
            std::snprintf(out, out_size, "%s: frame at byte %lld has a negative cell count (%d); showing no cells",
                          path, r->frame_offset, r->declared_count);
        break;
    default:
        break;
    }
}

const char* dump_path() {
    const char* env = std::getenv("BORVEX_DUMP");
    if (env && env[0])
        return env;
#ifdef _WIN32
    return "c:\\BorvexClient\\Debug\\statedump.txt";
#else
    // Where systems without drive letters mount the Windows drive C:.
    return "/mnt/c/BorvexClient/Debug/statedump.txt";
#endif
}

FILE* open_dump_file(const char* path, char* why, int why_size) {
    FILE* f = std::fopen(path, "r");
    if (!f) {
        std::snprintf(why, why_size, "%s", std::strerror(errno));
        return nullptr;
    }
#ifndef _WIN32
    // Opening a directory for reading succeeds here; only reading it fails.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::snprintf(why, why_size, "%s", std::strerror(EISDIR));
        std::fclose(f);
        return nullptr;
    }
#endif
    return f;
}

FILE* open_dump(const char* path) {
    char why[128];
    FILE* f = open_dump_file(path, why, sizeof why);
    if (!f)
        std::fprintf(stderr, "borvex: cannot open dump %s: %s\n", path, why);
    return f;
}
