// libFuzzer targets for the dump reader, one for each way of reading it,
// built from this file (the build sets FUZZ_WAY): each target's coverage
// guides its own inputs, and a core's time goes to one way of reading. The
// input is the dump's bytes.
//
// The viewer's way (WAY_VIEWER) reads them a frame per HOME press, twice:
//   - the whole file at once, pressing until the reader stops advancing and a
//     few times more;
//   - the same bytes appended in pieces, cut at places the input itself picks,
//     with presses after each piece and each press given a small budget of
//     bytes, so that frames are read in resumed shares, as when following a
//     simulation live on a slow redraw.
// After every press it checks what the reader promises: at most TABLE_ROWS rows
// shown; a frame taken only whole and then holding exactly that frame's
// numbers, decoded here independently; nothing changed otherwise; each frame
// starting where the last one ended; a hint pointing at a number; and both
// ways of reading take the same frames and stop at the same place, with the
// same accounts field by field.
//
// The inspector's way (WAY_COLUMNS) reads every cell into columns, a refused
// frame's rest skipped, and again passes every frame by counting its tokens,
// in shares of a budget, as a program reaching a later frame does: both find
// the same frames in the same places, and a record of a frame passed begins
// where its tokens say.
//
// The decoder's way (WAY_ENCODED): input that is a gzip, zstd or UTF-16 dump
// is read through the decoder, from a file, and gives the frames of the text
// it holds.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <iconv.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <borvex/diagnostics.h>
#include <borvex/dump.h>

// The ways of reading, one to a target.
enum FuzzWay { WAY_VIEWER, WAY_COLUMNS, WAY_ENCODED };
#ifndef FUZZ_WAY
#error "the build names the way of reading to check: FUZZ_WAY"
#endif

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "dump_fuzzer: broken promise: %s\n", what);
        std::abort();
    }
}

bool is_space(unsigned char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The tokens of bytes [from, to) of the input, as strings.
std::vector<std::string> tokens(const uint8_t* data, size_t from, size_t to) {
    std::vector<std::string> out;
    size_t i = from;
    while (i < to) {
        while (i < to && is_space(data[i]))
            i++;
        size_t start = i;
        while (i < to && !is_space(data[i]))
            i++;
        if (i > start)
            out.emplace_back((const char*)data + start, i - start);
    }
    return out;
}

// The value a token must hold to be taken, decoded independently of the reader.
bool as_int(const std::string& t, int* out) {
    if (t.size() > (size_t)MAX_TOKEN || t.find('\0') != std::string::npos || t.empty() || std::isspace((unsigned char)t[0]))
        return false;
    char* end;
    errno = 0;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (*end || errno || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = (int)v;
    return true;
}

// A frame number: any number of decimal digits after an optional sign.
bool as_frame_number(const std::string& t) {
    size_t from = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    return t.size() > from && t.find_first_not_of("0123456789", from) == std::string::npos;
}

bool as_float(const std::string& t, float* out) {
    if (t.size() > (size_t)MAX_TOKEN || t.find('\0') != std::string::npos || t.empty() || std::isspace((unsigned char)t[0]))
        return false;
    char* end;
    float v = std::strtof(t.c_str(), &end);
    if (*end || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool same_float(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A record's numbers, by CellField: the reals, then the integers.
struct Record {
    float reals[CELL_REALS];
    int ints[CELL_FIELDS - CELL_REALS];
};

// A record's seven tokens as its numbers; false when one is not a number of its field's kind.
bool as_record(const std::string* t, Record* r) {
    bool numbers = true;
    for (int k = 0; k < CELL_FIELDS; k++)
        numbers = numbers && (CELL_FIELD_INFO[k].integer ? as_int(t[k], &r->ints[k - CELL_REALS])
                                                         : as_float(t[k], &r->reals[k]));
    return numbers;
}

// The table's rows as columns, to be compared as columns are.
CellColumns table_as_columns(CellTable* t) {
    CellColumns c;
    for (int k = 0; k < CELL_REALS; k++)
        columns_reals(&c, k) = table_reals(t, k);
    for (int k = CELL_REALS; k < CELL_FIELDS; k++)
        columns_ints(&c, k) = table_ints(t, k);
    c.count = c.capacity = TABLE_ROWS;
    return c;
}

// Whether row `i` of the columns holds the record.
bool holds_record(const CellColumns* c, long long i, const Record& r) {
    for (int k = 0; k < CELL_REALS; k++)
        if (!same_float(columns_reals(c, k)[i], r.reals[k]))
            return false;
    for (int k = CELL_REALS; k < CELL_FIELDS; k++)
        if (columns_ints(c, k)[i] != r.ints[k - CELL_REALS])
            return false;
    return true;
}

// The dump: bytes in memory that the reader reads in place while the test
// appends to them, as a simulation appends to the file the viewer follows.
// Each piece moves them to a block of exactly their size, so that a read
// past the bytes written is an overflow the sanitizer stops at.
struct Dump {
    char* bytes = nullptr;
    size_t size = 0;

    Dump() = default;
    Dump(const Dump&) = delete;
    Dump& operator=(const Dump&) = delete;
    ~Dump() { std::free(bytes); }
    void append(const uint8_t* data, size_t n) {
        if (n == 0)
            return;
        char* grown = (char*)std::malloc(size + n);
        check(grown != nullptr, "out of memory");
        if (size > 0)
            std::memcpy(grown, bytes, size);
        std::memcpy(grown + size, data, n);
        std::free(bytes);
        bytes = grown;
        size += n;
    }
};

bool same_place(const TextPlace& a, const TextPlace& b) {
    return a.offset == b.offset && a.line == b.line && a.column == b.column;
}

// Every field of two reports, the token's text as far as it is held.
bool same_report(const FrameReport& a, const FrameReport& b) {
    return a.outcome == b.outcome && same_place(a.frame, b.frame) && same_place(a.header, b.header) &&
           same_place(a.token, b.token) && a.frame_end == b.frame_end && a.frame_number == b.frame_number &&
           a.declared_count == b.declared_count && a.left_out == b.left_out && a.field == b.field &&
           a.record == b.record && a.token_length == b.token_length && a.fault == b.fault &&
           a.error_number == b.error_number && std::strcmp(a.token_text, b.token_text) == 0 && a.hint == b.hint &&
           same_place(a.hint_place, b.hint_place) && a.hint_numbers == b.hint_numbers &&
           a.hint_expected == b.hint_expected && a.hint_record == b.hint_record;
}

// Where a stream's first frame starts: after a byte order mark, if any.
size_t first_byte(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
}

// One viewer's worth of reading state and the frames it took, by offset.
struct Reader {
    DumpReader* reader = dump_new();
    CellTable table;
    int count = 0;
    long long position = 0;  // where the next frame starts
    std::vector<long long> taken;
    std::vector<FrameReport> taken_reports;
    FrameReport last;
    bool pressed = false;     // whether `last` holds a press's report
    long long last_stop = 0;  // where the reader stood after that press

    explicit Reader(Dump* dump) {
        dump_open_memory(reader, dump->bytes, (long long)dump->size);
        // Recognisable values in rows that no frame has written yet.
        for (int i = 0; i < TABLE_ROWS; i++) {
            table.x[i] = table.y[i] = table.z[i] = table.radius[i] = -7.5f;
            table.red[i] = table.green[i] = table.blue[i] = -7;
        }
    }
    ~Reader() {
        dump_free(reader);
    }

    // One HOME press, then as many redraws' shares of `budget` bytes as the
    // frame needs, over the first `size` bytes of `data` as the file stands.
    void press(Dump* dump, const uint8_t* data, long long budget) {
        CellTable before = table;
        int count_before = count;
        FrameReport r;
        dump_grow_memory(reader, dump->bytes, (long long)dump->size);
        long long start = dump_position(reader);
        do {
            long long was = dump_position(reader);
            dump_read_frame(reader, &table, &count, &r, budget);
            if (budget != NO_BUDGET)
                check(dump_position(reader) - was <= budget + MAX_TOKEN + 4, "a share read past its budget");
            if (r.outcome == FRAME_BUSY)
                check(count == count_before && std::memcmp(&before, &table, sizeof table) == 0,
                      "the table changed inside a frame");
        } while (r.outcome == FRAME_BUSY);
        // What a press says is made of its report and where it stopped: one
        // that says what the last said, as repeated presses at a stop do, is
        // not checked again.
        bool said_before = pressed && same_report(r, last) && dump_position(reader) == last_stop;
        last = r;
        pressed = true;
        last_stop = dump_position(reader);
        check(dump_position(reader) >= start && (size_t)dump_position(reader) <= dump->size, "the reader left the bytes");
        check(count <= TABLE_ROWS, "more rows shown than the table holds");
        if (position == 0)
            position = (long long)first_byte(data, dump->size);
        if (!said_before)
            check_words(dump, data, r);
        check_outcome(dump, data, r, before, count_before);
    }

    // A press's messages: each one line, a hint pointing at a number on its
    // line, and a stop at a bad token saying something.
    void check_words(Dump* dump, const uint8_t* data, const FrameReport& r) {
        char line[512];
        describe_frame_report(line, sizeof line, "dump", &r);
        check(std::strchr(line, '\n') == nullptr, "a message of more than one line");
        check(r.outcome != FRAME_BAD_TOKEN || line[0] != '\0', "a stop with nothing to say");
        Problem hint;
        if (report_hint(&r, 1, &hint)) {
            char said[PROBLEM_TEXT + 64];
            format_problem(said, sizeof said, "dump", &hint);
            check(std::strchr(said, '\n') == nullptr, "a hint of more than one line");
            // The line's first number may be an earlier frame's, on the line this one starts on.
            // The first line starts after a byte order mark, which has no column.
            long long line_start = hint.place.offset - hint.place.column + 1;
            long long first = (long long)first_byte(data, dump->size);
            check(hint.place.offset < dump_position(reader) && !is_space(data[hint.place.offset]) &&
                      line_start >= first && (line_start == first || data[line_start - 1] == '\n') &&
                      std::memchr(data + line_start, '\n', (size_t)(hint.place.column - 1)) == nullptr,
                  "a hint that does not point at a number on its line");
        }
        for (TokenStyle style : {TOKEN_FULL, TOKEN_SHORT}) {
            Problem problem;
            if (report_problem(&r, 1, style, &problem)) {
                char said[PROBLEM_TEXT + 64];
                format_problem(said, sizeof said, "dump", &problem);
                check(std::strchr(said, '\n') == nullptr, "a problem of more than one line");
            }
        }
    }

    // The table and the offsets after a press that ended with `r`.
    void check_outcome(Dump* dump, const uint8_t* data, const FrameReport& r, const CellTable& before, int count_before) {
        if (r.outcome != FRAME_TAKEN) {
            check(count == count_before && std::memcmp(&before, &table, sizeof table) == 0,
                  "the table changed without a frame taken");
            check(r.outcome != FRAME_READ_ERROR && r.outcome != FRAME_NO_DUMP, "a read error on memory");
            if (r.outcome == FRAME_BAD_TOKEN) {
                check(r.token.offset >= position && (size_t)r.token.offset < dump->size, "stop outside the file");
                check(!is_space(data[r.token.offset]), "a stop that does not point at a token");
                size_t shown = (size_t)std::min(r.token_length, (long long)MAX_TOKEN);
                check(std::memcmp(r.token_text, data + r.token.offset, shown) == 0, "the stop names another token");
            }
            return;
        }

        // A frame was taken: it is exactly the bytes the report names.
        size_t from = (size_t)r.frame.offset, end = (size_t)r.frame_end;
        check(r.frame.offset == position || (position == 0 && from == first_byte(data, dump->size)),
              "a frame that does not start where the last one ended");
        check(end <= dump->size && end > from, "the frame is not inside the file");
        check(is_space(data[end - 1]), "a frame taken before the white space after its last number");
        std::vector<std::string> t = tokens(data, from, end);
        int declared = 0;
        check(t.size() >= 2 && as_frame_number(t[0]) && as_int(t[1], &declared), "a frame taken with a bad header");
        check(declared == r.declared_count, "the count is not the header's");
        size_t records = declared > 0 ? (size_t)declared : 0;
        check(t.size() == 2 + CELL_FIELDS * records, "a frame taken with the wrong number of fields");
        int rows = declared < TABLE_ROWS ? declared : TABLE_ROWS;
        check(count == rows, "the rows shown are not the frame's count");
        check(r.left_out == (declared > TABLE_ROWS ? declared - TABLE_ROWS : 0), "surplus records miscounted");
        for (size_t i = 0; i < records; i++) {
            const std::string* f = &t[2 + CELL_FIELDS * i];
            Record record;
            check(as_record(f, &record), "a frame taken with a field that is not a number");
            if ((int)i >= TABLE_ROWS)
                continue;
            CellColumns shown = table_as_columns(&table);
            check(holds_record(&shown, (long long)i, record), "a row that is not the frame's record");
        }
        // The rows past the frame keep what they held: the reader writes only the frame's rows.
        for (int i = rows < 0 ? 0 : rows; i < TABLE_ROWS; i++)
            check(same_float(table.x[i], before.x[i]) && table.blue[i] == before.blue[i],
                  "a row past the frame was written");
        position = (long long)end;
        taken.push_back(r.frame.offset);
        taken_reports.push_back(r);
    }

    // Presses until a press takes nothing, then twice more: those change nothing.
    void catch_up(Dump* dump, const uint8_t* data, long long budget) {
        do
            press(dump, data, budget);
        while (last.outcome == FRAME_TAKEN);
        FrameOutcome stopped = last.outcome;
        size_t frames = taken.size();
        for (int i = 0; i < 2; i++) {
            press(dump, data, budget);
            check(last.outcome == stopped && taken.size() == frames, "a repeated press changed the outcome");
        }
    }
};

// Where the frames of a dump end, and where reading them stopped.
struct Sweep {
    std::vector<FrameReport> frames;  // one per frame ended: taken, passed, or refused and skipped
    FrameReport stop;                 // the read that ended the sweep
};

// Every frame into columns, the cells checked against the text; a refused
// frame is skipped and the sweep goes on, as the inspector goes on.
// `data` is the text `reader` reads, which it opened.
Sweep sweep_columns(DumpReader* reader, const uint8_t* data, size_t size, long long cell_limit) {
    Sweep sweep;
    dump_set_cell_limit(reader, cell_limit);
    CellColumns columns;
    columns_init(&columns);
    FrameReport refused;
    bool skipping = false;
    while (true) {
        FrameReport r;
        dump_read_columns(reader, &columns, &r, NO_BUDGET);
        // Text past what was decoded independently cannot be checked here.
        if (r.outcome == FRAME_TAKEN && (size_t)r.frame_end > size) {
            sweep.frames.push_back(r);
            continue;
        }
        if (r.outcome == FRAME_TAKEN) {
            check(!skipping, "a refused frame's rest read as a frame");
            std::vector<std::string> t = tokens(data, (size_t)r.frame.offset, (size_t)r.frame_end);
            long long records = r.declared_count > 0 ? r.declared_count : 0;
            check(columns.count == records && (long long)t.size() == 2 + CELL_FIELDS * records && records <= cell_limit,
                  "columns that do not hold the frame's records");
            for (long long i = 0; i < records; i++) {
                const std::string* f = &t[2 + CELL_FIELDS * i];
                Record record;
                check(as_record(f, &record) && holds_record(&columns, i, record),
                      "a column row that is not the frame's record");
            }
            sweep.frames.push_back(r);
            continue;
        }
        if (r.outcome == FRAME_SKIPPED) {
            check(skipping, "a frame skipped that was not refused");
            skipping = false;
            refused.frame_end = r.frame_end;
            sweep.frames.push_back(refused);
            continue;
        }
        if (r.outcome == FRAME_BAD_TOKEN && !skipping && dump_skip_frame(reader)) {
            check(r.fault != FAULT_TOO_MANY_CELLS || r.declared_count > cell_limit, "a count refused within the limit");
            refused = r;
            skipping = true;
            continue;
        }
        sweep.stop = r;
        break;
    }
    columns_free(&columns);
    return sweep;
}

Sweep sweep_memory(const uint8_t* data, size_t size, long long cell_limit) {
    DumpReader* reader = dump_new();
    dump_open_memory(reader, (const char*)data, (long long)size);
    Sweep sweep = sweep_columns(reader, data, size, cell_limit);
    dump_free(reader);
    return sweep;
}

bool same_frames(const Sweep& a, const Sweep& b) {
    if (a.frames.size() != b.frames.size())
        return false;
    for (size_t i = 0; i < a.frames.size(); i++) {
        const FrameReport& x = a.frames[i];
        const FrameReport& y = b.frames[i];
        if (!same_place(x.frame, y.frame) || !same_place(x.header, y.header) || x.frame_end != y.frame_end ||
            x.frame_number != y.frame_number || x.declared_count != y.declared_count)
            return false;
    }
    return true;
}

const size_t MAX_TEXT = 1 << 22;  // decompressed bytes the check below looks at

// The text gzip members or zstd frames hold, decoded here with the
// libraries' plain calls, zero bytes after a gzip member passed as gzip
// passes them; false when they refuse it, it ends inside a member, or it
// is longer than MAX_TEXT.
bool decompress(const uint8_t* data, size_t size, std::vector<uint8_t>* text) {
    // One buffer for every run: filling a fresh one of MAX_TEXT bytes for
    // each input cost more than all the reading that the run checks.
    static std::vector<uint8_t> room(MAX_TEXT);
    size_t made = 0;
    bool whole = false;
    if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
        z_stream z;
        std::memset(&z, 0, sizeof z);
        if (inflateInit2(&z, 15 + 32) != Z_OK)
            return false;
        z.next_in = (Bytef*)data;
        z.avail_in = (uInt)size;
        int rc = Z_OK;
        while (true) {
            z.next_out = room.data() + made;
            z.avail_out = (uInt)(MAX_TEXT - made);
            rc = inflate(&z, Z_NO_FLUSH);
            made = MAX_TEXT - z.avail_out;
            // Zero bytes after a member are padding, as gzip reads them.
            while (rc == Z_STREAM_END && z.avail_in > 0 && *z.next_in == 0)
                z.next_in++, z.avail_in--;
            if (rc == Z_STREAM_END && z.avail_in > 0) {
                inflateReset(&z);
                continue;
            }
            break;
        }
        inflateEnd(&z);
        whole = rc == Z_STREAM_END;
    } else {
        ZSTD_DStream* d = ZSTD_createDStream();
        ZSTD_inBuffer in = {data, size, 0};
        size_t rc = 0;
        while (in.pos < in.size && made < MAX_TEXT) {
            ZSTD_outBuffer out = {room.data() + made, MAX_TEXT - made, 0};
            rc = ZSTD_decompressStream(d, &out, &in);
            made += out.pos;
            if (ZSTD_isError(rc))
                break;
        }
        ZSTD_freeDStream(d);
        whole = !ZSTD_isError(rc) && rc == 0;
    }
    text->assign(room.begin(), room.begin() + (long)made);
    return whole && made < MAX_TEXT;
}


// UTF-16 text after its byte order mark, as glibc's iconv turns it into
// UTF-8, the mark included; false when iconv refuses it (a lone surrogate,
// which the reader reads as U+FFFD) or it ends inside a character.
bool utf16_to_utf8(const uint8_t* data, size_t size, std::vector<uint8_t>* text) {
    iconv_t cd = iconv_open("UTF-8", data[0] == 0xff ? "UTF-16LE" : "UTF-16BE");
    check(cd != (iconv_t)-1, "no iconv from UTF-16");
    text->assign(size * 2 + 16, 0);
    char* in = (char*)data;
    size_t in_left = size;
    char* out = (char*)text->data();
    size_t out_left = text->size();
    size_t rc = iconv(cd, &in, &in_left, &out, &out_left);
    iconv_close(cd);
    text->resize(text->size() - out_left);
    return rc != (size_t)-1 && in_left == 0;
}

// Input that starts as a gzip, zstd or UTF-16 dump is also written to a
// file and read through the reader's decoder: it finds the frames the text holds.
void check_compressed(const uint8_t* data, size_t size) {
    bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    bool zstd = size >= 4 && data[0] == 0x28 && data[1] == 0xb5 && data[2] == 0x2f && data[3] == 0xfd;
    bool utf16 = size >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff));
    if (!gzip && !zstd && !utf16)
        return;
    // One file for every run, written over each time, in memory where the
    // system has it: making and removing a file on disk for each input took
    // a fifth of the time.
    static char path[64];
    if (!path[0]) {
        std::snprintf(path, sizeof path, "%s/borvex-fuzz-%d.dump", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp",
                      (int)getpid());
        std::atexit([] { std::remove(path); });
    }
    FILE* f = std::fopen(path, "wb");
    check(f && std::fwrite(data, 1, size, f) == size && std::fclose(f) == 0, "cannot write the compressed input");
    std::vector<uint8_t> text;
    bool decoded = utf16 ? utf16_to_utf8(data, size, &text) : decompress(data, size, &text);
    // One reader opens every run's file, as a program opens a dump again:
    // its buffers, a megabyte and more, are made once, not for each input.
    static DumpReader* reader = dump_new();
    // UTF-16 is read whether compressed dumps are allowed or not.
    dump_allow_compressed(reader, !utf16 || (size & 1));
    char why[128];
    check(dump_open(reader, path, false, why, sizeof why), "cannot open the compressed input");
    Sweep read = sweep_columns(reader, text.data(), text.size(), DEFAULT_CELL_LIMIT);
    dump_close(reader);
    if (decoded) {
        Sweep plain = sweep_memory(text.data(), text.size(), DEFAULT_CELL_LIMIT);
        check(same_frames(read, plain) && read.stop.outcome == plain.stop.outcome &&
                  same_place(read.stop.frame, plain.stop.frame),
              "a compressed dump read otherwise than the text it holds");
    }
}

// Every frame passed by counting its tokens, each read held to `budget`.
Sweep sweep_passing(const uint8_t* data, size_t size, long long budget) {
    Sweep sweep;
    DumpReader* reader = dump_new();
    dump_open_memory(reader, (const char*)data, (long long)size);
    while (true) {
        FrameReport r;
        dump_pass_frame(reader, &r, budget);
        if (r.outcome == FRAME_BUSY)
            continue;
        if (r.outcome != FRAME_PASSED) {
            sweep.stop = r;
            break;
        }
        check(r.hint == HINT_NONE, "a hint on a frame whose records were not read");
        sweep.frames.push_back(r);
    }
    dump_free(reader);
    return sweep;
}

// Where a record of a frame passed begins (dump_record_place), for up to
// four frames, a record of each the hash picks: the first byte of a token,
// 2 + 7 * record tokens after the frame's header, on the line and column
// counted here from the bytes.
void check_record_places(const uint8_t* data, size_t size, const Sweep& passed, uint64_t h) {
    DumpReader* reader = dump_new();
    dump_open_memory(reader, (const char*)data, (long long)size);
    for (size_t i = 0; i < passed.frames.size() && i < 4; i++) {
        const FrameReport& f = passed.frames[(i * 7919 + h) % passed.frames.size()];
        if (f.declared_count <= 0)
            continue;
        long long record = (long long)((h >> (8 * i)) % (uint64_t)f.declared_count);
        check(dump_seek(reader, &f.frame), "a passed frame's place cannot be sought");
        TextPlace place;
        FrameReport report;
        check(dump_record_place(reader, record, &place, &report), "a passed frame's record has no place");
        size_t at = (size_t)place.offset;
        check(at < size && !is_space(data[at]) && (at == 0 || is_space(data[at - 1])),
              "a record's place is not the first byte of a token");
        size_t from = (size_t)f.header.offset;
        check(tokens(data, from, at).size() == (size_t)(2 + CELL_FIELDS * record),
              "a record's place is not after its frame's header and the records before it");
        // Columns on the first line count from after a byte order mark, as the reader's do.
        bool mark = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
        long long line = 1, line_start = mark ? 3 : 0;
        for (size_t k = 0; k < at; k++)
            if (data[k] == '\n') {
                line++;
                line_start = (long long)k + 1;
            }
        check(place.line == line && place.column == (long long)at - line_start + 1,
              "a record's line and column are not those of its byte");
    }
    dump_free(reader);
}

uint64_t fnv(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603ULL;
    for (size_t i = 0; i < size; i++)
        h = (h ^ data[i]) * 1099511628211ULL;
    return h;
}

void fuzz_viewer(const uint8_t* data, size_t size) {
    Dump whole;
    whole.append(data, size);
    Reader all(&whole);
    all.catch_up(&whole, data, NO_BUDGET);

    // The same bytes in up to four pieces, cut where the input's hash says,
    // each press reading in shares of a few bytes to a few hundred.
    Dump growing;
    Reader live(&growing);
    uint64_t h = fnv(data, size);
    long long budget = 1 + (long long)(h % 300);
    size_t written = 0;
    for (int piece = 0; piece < 3 && written < size; piece++) {
        size_t cut = written + (size_t)(h % (size - written + 1));
        h = h / (size + 1) + 0x9E3779B97F4A7C15ULL * (piece + 1);
        growing.append(data + written, cut - written);
        written = cut;
        for (uint64_t presses = 1 + h % 3; presses > 0; presses--)
            live.press(&growing, data, budget);
    }
    growing.append(data + written, size - written);
    live.catch_up(&growing, data, budget);

    check(live.taken == all.taken, "following the file piece by piece took other frames");
    for (size_t i = 0; i < all.taken_reports.size(); i++)
        check(same_report(live.taken_reports[i], all.taken_reports[i]),
              "following the file piece by piece gave another account of a frame");
    check(live.last.outcome == all.last.outcome && live.position == all.position && same_place(live.last.token, all.last.token),
          "following the file piece by piece stopped elsewhere");
    check(same_report(live.last, all.last), "following the file piece by piece gave another account of the stop");
}

void fuzz_columns(const uint8_t* data, size_t size) {
    uint64_t h = fnv(data, size);
    long long budget = 1 + (long long)(h % 300);
    Sweep read = sweep_memory(data, size, (h >> 20) % 2 ? 1000 : DEFAULT_CELL_LIMIT);
    Sweep passed = sweep_passing(data, size, (h >> 24) % 3 ? budget : NO_BUDGET);
    check(read.frames.size() == passed.frames.size(), "passing frames found another number of them");
    for (size_t i = 0; i < read.frames.size(); i++) {
        const FrameReport& a = read.frames[i];
        const FrameReport& b = passed.frames[i];
        check(same_place(a.frame, b.frame) && same_place(a.header, b.header) && a.frame_end == b.frame_end &&
                  a.frame_number == b.frame_number && a.declared_count == b.declared_count,
              "a frame passed is not where reading it whole finds it");
    }
    check(read.stop.outcome == passed.stop.outcome && same_place(read.stop.frame, passed.stop.frame),
          "passing frames stopped elsewhere");
    if (read.stop.outcome == FRAME_BAD_TOKEN)
        check(same_place(read.stop.token, passed.stop.token) && read.stop.fault == passed.stop.fault,
              "passing frames stopped at another token");
    check_record_places(data, size, passed, h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    switch (FUZZ_WAY) {
    case WAY_VIEWER: fuzz_viewer(data, size); break;
    case WAY_COLUMNS: fuzz_columns(data, size); break;
    case WAY_ENCODED: check_compressed(data, size); break;
    }
    return 0;
}
