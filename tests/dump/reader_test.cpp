// The dump reader over real files and pipes, without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fifo.h"
#endif

#include <borvex/dump.h>
#include "frames.h"
#include "missing_text.h"
#include "owned_reader.h"
#include "same_report.h"
#include "shows_frame.h"

namespace {

std::string temp_name() {
    static int made = 0;
    auto dir = std::filesystem::temp_directory_path();
    // Tests run as separate processes at once: each name is drawn afresh.
    static unsigned long long run = std::random_device{}();
    return (dir / ("borvex-reader-" + std::to_string(run) + "-" + std::to_string(made++) + ".txt")).string();
}

void write_file(const std::string& path, const std::string& text, const char* mode) {
    FILE* w = std::fopen(path.c_str(), mode);
    ASSERT_NE(w, nullptr);
    std::fwrite(text.data(), 1, text.size(), w);
    std::fclose(w);
}

// A dump file in the temporary folder, written to and read like the real one,
// with a reader open on it.
struct TempDump {
    std::string path = temp_name();
    OwnedReader reader{dump_new()};
    CellTable table = {};
    int count = 0;
    FrameReport report = {};

    explicit TempDump(const std::string& text) {
        append(text);
        char why[128];
        EXPECT_TRUE(dump_open(reader.get(), path.c_str(), false, why, sizeof why)) << why;
    }
    ~TempDump() {
        dump_close(reader.get());
        std::remove(path.c_str());
    }
    void append(const std::string& text) const { write_file(path, text, "ab"); }
    FrameOutcome press(long long budget = NO_BUDGET) {
        dump_read_frame(reader.get(), &table, &count, &report, budget);
        return report.outcome;
    }
};

// One record per cell with values derived from `frame` and the row.
std::string frame_text(int frame, int count, const char* sep = "\n") {
    std::string t = std::to_string(frame) + " " + std::to_string(count) + sep;
    for (int i = 0; i < count; i++) {
        char rec[128];
        std::snprintf(rec, sizeof rec, "%d.25 -%d.5 %d 0.125 %d %d %d%s", frame, i, i + frame, i % 2, 1, 0, sep);
        t += rec;
    }
    return t;
}

void expect_rows_of_frame(const TempDump& d, int frame, int rows) {
    ASSERT_EQ(d.count, rows);
    for (int i = 0; i < rows; i++) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(d.table.x[i], frame + 0.25f);
        EXPECT_EQ(d.table.y[i], -(i + 0.5f));
        EXPECT_EQ(d.table.z[i], (float)(i + frame));
        EXPECT_EQ(d.table.radius[i], 0.125f);
        EXPECT_EQ(d.table.red[i], i % 2);
        EXPECT_EQ(d.table.green[i], 1);
        EXPECT_EQ(d.table.blue[i], 0);
    }
}

TEST(Reader, FramesFollowOneAnotherInAnyLayout) {
    const char* layouts[] = {"\n", " ", "\t", "\r\n", "  \n\n", "\f\v"};
    for (const char* sep : layouts) {
        SCOPED_TRACE(testing::PrintToString(std::string(sep)));
        TempDump d(frame_text(7, 3, sep) + frame_text(8, 2, sep));
        ASSERT_EQ(d.press(), FRAME_TAKEN);
        expect_rows_of_frame(d, 7, 3);
        EXPECT_EQ(d.report.declared_count, 3);
        EXPECT_EQ(d.report.frame_number, 7);
        ASSERT_EQ(d.press(), FRAME_TAKEN);
        expect_rows_of_frame(d, 8, 2);
        // The third row still holds frame 7's values but is not part of the frame.
        EXPECT_EQ(d.table.x[2], 7.25f);
        EXPECT_EQ(d.press(), FRAME_AT_END);
    }
}

TEST(Reader, ZeroNegativeAndSurplusCountsKeepAlignment) {
    TempDump d(frame_text(1, 2) + "2 0\n" + "3 -1\n" + frame_text(4, TABLE_ROWS + 3) + frame_text(5, 1));
    d.press();
    EXPECT_EQ(d.press(), FRAME_TAKEN);
    EXPECT_EQ(d.count, 0);
    EXPECT_EQ(d.press(), FRAME_TAKEN);
    EXPECT_EQ(d.count, -1);
    EXPECT_EQ(d.report.declared_count, -1);
    EXPECT_EQ(d.press(), FRAME_TAKEN);
    expect_rows_of_frame(d, 4, TABLE_ROWS);
    EXPECT_EQ(d.report.left_out, 3);
    EXPECT_EQ(d.press(), FRAME_TAKEN);
    expect_rows_of_frame(d, 5, 1);
}

TEST(Reader, EndOfFileKeepsTheFrameAndLaterAppendsAreRead) {
    TempDump d(frame_text(1, 2));
    d.press();
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(d.press(), FRAME_AT_END);
        expect_rows_of_frame(d, 1, 2);
    }
    d.append(frame_text(2, 3));
    EXPECT_EQ(d.press(), FRAME_TAKEN);
    expect_rows_of_frame(d, 2, 3);
}

// A dump cut at any byte, the byte order mark's included, is not taken
// until the writer adds the rest; then it is taken whole, and the places
// counted across the cut are those of one whole read.
TEST(Reader, FrameCutAtEveryByteIsTakenWholeOnceWritten) {
    std::string text = "\xEF\xBB\xBF" + frame_text(1, 2, "\r\n") + frame_text(2, 3);
    TempDump whole(text);
    ASSERT_EQ(whole.press(), FRAME_TAKEN);
    ASSERT_EQ(whole.press(), FRAME_TAKEN);
    const FrameReport last = whole.report;
    for (size_t cut = 0; cut < text.size(); cut++) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        TempDump d(text.substr(0, cut));
        int taken = 0;
        for (int press = 0; press < 3; press++) {
            FrameOutcome o = d.press();
            ASSERT_NE(o, FRAME_BAD_TOKEN) << d.report.token_text;
            taken += o == FRAME_TAKEN;
        }
        d.append(text.substr(cut));
        while (taken < 2) {
            ASSERT_EQ(d.press(), FRAME_TAKEN);
            taken++;
        }
        expect_rows_of_frame(d, 2, 3);
        EXPECT_EQ(d.report.frame.offset, last.frame.offset);
        EXPECT_EQ(d.report.frame.line, last.frame.line);
        EXPECT_EQ(d.report.token.line, last.token.line);
        EXPECT_EQ(d.report.token.column, last.token.column);
        EXPECT_EQ(dump_position(d.reader.get()), (long long)text.size());
    }
}

TEST(Reader, NumberAtTheVeryEndWaitsForItsLineEnd) {
    // "0.125" being written as "0.1" and then "25": the record must not be
    // taken with the radius 0.1.
    TempDump d("1 1\n1 2 3 0.1");
    EXPECT_EQ(d.press(), FRAME_INCOMPLETE);
    EXPECT_EQ(d.report.field, FIELD_RADIUS);
    d.append("25 1 1 1");
    EXPECT_EQ(d.press(), FRAME_INCOMPLETE);
    EXPECT_EQ(d.report.field, FIELD_BLUE);
    d.append("\n");
    ASSERT_EQ(d.press(), FRAME_TAKEN);
    EXPECT_EQ(d.table.radius[0], 0.125f);
}

// The place of byte `offset` of `text`, counted here from its line ends.
TextPlace place_of(const std::string& text, size_t offset) {
    size_t line_start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    line_start = line_start == std::string::npos || offset == 0 ? 0 : line_start + 1;
    long long line = 1 + (long long)std::count(text.begin(), text.begin() + (long)offset, '\n');
    return TextPlace{(long long)offset, line, (long long)(offset - line_start) + 1};
}

// The reports of the frames taken and of the press that took none, reading
// `text` whole in one go.
std::vector<FrameReport> read_whole(const std::string& text) {
    TempDump d(text);
    std::vector<FrameReport> got;
    do {
        d.press();
        got.push_back(d.report);
    } while (d.report.outcome == FRAME_TAKEN);
    return got;
}

// The same, with `text` appended `piece` bytes at a time and each press read
// in shares of `budget` bytes, as a viewer following a live simulation reads.
std::vector<FrameReport> read_in_pieces(const std::string& text, size_t piece, long long budget) {
    TempDump d("");
    std::vector<FrameReport> got;
    for (size_t at = 0; at < text.size(); at += piece) {
        d.append(text.substr(at, piece));
        // As many presses as the bytes so far give frames.
        while (true) {
            FrameOutcome o = d.press(budget);
            if (o == FRAME_TAKEN)
                got.push_back(d.report);
            else if (o != FRAME_BUSY)
                break;
        }
    }
    while (true) {
        while (d.press(budget) == FRAME_BUSY) {
        }
        got.push_back(d.report);
        if (d.report.outcome != FRAME_TAKEN)
            return got;
    }
}

// What a read's account holds depends on the bytes alone: a dump read whole
// and the same bytes arriving in pieces, read in small shares, give the
// same reports field by field, and they say where reading stands.
TEST(Reader, ReportIsTheSameWholeOrInPieces) {
    const std::string records = frame_text(4, 5);  // long enough for the fast path
    struct Case {
        const char* name;
        std::string text;
        FrameOutcome outcome;  // of the last press
        size_t token;          // offset of the last press's token
        FrameField field;
        long long record;
        long long token_length;
    } cases[] = {
        {"an unfinished frame, then form feeds", "38 1\n33333676 .07725 0.053" + std::string(78, '\f'),
         FRAME_INCOMPLETE, 104, FIELD_RADIUS, 0, 0},
        {"a number cut by the end", records + "5 1\n0 0 12.5", FRAME_INCOMPLETE, records.size() + 8, FIELD_Z, 0, 4},
        {"a header's count to come", records + "5 ", FRAME_INCOMPLETE, records.size() + 2, FIELD_COUNT, 0, 0},
        {"a frame number past 64 digits, cut", records + std::string(70, '9'), FRAME_INCOMPLETE, records.size(),
         FIELD_FRAME_ID, 0, 70},
        {"the last number without its white space", "1 1\n1 2 3 0.5 1 1 1", FRAME_INCOMPLETE, 18, FIELD_BLUE, 0,
         1},
        {"white space after the last frame", records + " \n\n ", FRAME_AT_END, records.size() + 4, FIELD_FRAME_ID,
         0, 0},
        {"a refused colour", records + "5 1\n0 0 0 1 x 1 1\n", FRAME_BAD_TOKEN, records.size() + 12, FIELD_RED, 0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FrameReport> whole = read_whole(c.text);
        const FrameReport& last = whole.back();
        EXPECT_EQ(last.outcome, c.outcome);
        expect_same_place(last.token, place_of(c.text, c.token), "the stop");
        EXPECT_EQ(last.field, c.field);
        EXPECT_EQ(last.record, c.record);
        EXPECT_EQ(last.token_length, c.token_length);
        EXPECT_EQ(std::string(last.token_text), c.text.substr(c.token, std::min<size_t>(c.token_length, MAX_TOKEN)));
        if (whole.size() > 1) {
            // A frame taken stops at its last number.
            size_t blue = records.size() - 2;
            expect_same_place(whole[0].token, place_of(c.text, blue), "the taken frame's last number");
            EXPECT_EQ(whole[0].field, FIELD_BLUE);
            EXPECT_EQ(whole[0].record, 4);
        }
        for (size_t piece : {(size_t)1, (size_t)7, (size_t)40}) {
            for (long long budget : {1LL, 5LL, NO_BUDGET}) {
                SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes, budget " + std::to_string(budget));
                std::vector<FrameReport> pieces = read_in_pieces(c.text, piece, budget);
                ASSERT_EQ(pieces.size(), whole.size());
                for (size_t i = 0; i < whole.size(); i++)
                    expect_same_report(pieces[i], whole[i]);
            }
        }
    }
}

// A frame's first line that is not one header or one record: which inputs
// give which hint, in the frame that holds it, the same whole or in pieces.
// The frames around the odd one are long enough for the fast records loop.
TEST(Reader, LineHintsWholeOrInPieces) {
    const std::string good = frame_text(4, 5), tail = frame_text(9, 5);
    const size_t g = good.size();
    std::string good_no_end = good.substr(0, g - 1);
    struct Case {
        const char* name;
        std::string text;
        size_t frame;        // the taken frame that has a hint; every other has none
        LineHint hint;       // HINT_NONE: no frame has one
        size_t offset;       // where the hint points
        long long numbers, expected, record;
    } cases[] = {
        {"a line per header and record", good + tail, 0, HINT_NONE, 0, 0, 0, 0},
        {"CR LF, blank lines, tabs and a byte order mark",
         "\xEF\xBB\xBF" + frame_text(4, 5, "\r\n") + "\r\n\n\t" + frame_text(9, 5, " \t\r\n") + "\n", 0, HINT_NONE, 0,
         0, 0, 0},
        {"frames of no cells", "1 0\n2 -3\n" + tail, 0, HINT_NONE, 0, 0, 0, 0},
        {"a record short of a number", good + "5 2\n0 0 0 0.1 1 1\n0 0 0 0.1 1 1 1\n1\n" + tail, 1,
         HINT_FEW_NUMBERS, g + 4, 6, 7, 0},
        {"a header on two lines", good + "5\n1\n0 0 0 0.1 1 1 1\n" + tail, 1, HINT_FEW_NUMBERS, g, 1, 2, 0},
        {"a record on two lines, the last short too", good + "5 1\n0 0 0 0.1\n1 1 1\n" + tail, 1, HINT_FEW_NUMBERS,
         g + 4, 4, 7, 0},
        {"two records on one line", good + "5 2\n0 0 0 0.1 1 1 1 0 0 0 0.1 1 1 1\n" + tail, 1, HINT_RECORD_MID_LINE,
         g + 4 + 16, 0, 0, 1},
        {"a header after a record on its line", good_no_end + " " + tail, 1, HINT_HEADER_MID_LINE, g, 0, 0, 0},
        {"two headers on one line", "1 0 2 0\n" + tail, 1, HINT_HEADER_MID_LINE, 4, 0, 0, 0},
        // Every line is named once: the rest of a dump on one line has none.
        {"a dump on one line", frame_text(4, 5, " ") + frame_text(9, 5, " ") + "\n", 0, HINT_RECORD_MID_LINE, 4, 0, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FrameReport> whole = read_whole(c.text);
        ASSERT_GE(whole.size(), 3u);
        EXPECT_EQ(whole.back().outcome, FRAME_AT_END);
        for (size_t i = 0; i + 1 < whole.size(); i++) {
            const FrameReport& r = whole[i];
            ASSERT_EQ(r.outcome, FRAME_TAKEN);
            if (c.hint == HINT_NONE || i != c.frame) {
                EXPECT_EQ(r.hint, HINT_NONE) << "frame " << i;
                continue;
            }
            EXPECT_EQ(r.hint, c.hint);
            expect_same_place(r.hint_place, place_of(c.text, c.offset), "the hint");
            EXPECT_EQ(r.hint_numbers, c.numbers);
            EXPECT_EQ(r.hint_expected, c.expected);
            EXPECT_EQ(r.hint_record, c.record);
        }
        for (size_t piece : {(size_t)1, (size_t)7, (size_t)40}) {
            for (long long budget : {1LL, 5LL, NO_BUDGET}) {
                SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes, budget " + std::to_string(budget));
                std::vector<FrameReport> pieces = read_in_pieces(c.text, piece, budget);
                ASSERT_EQ(pieces.size(), whole.size());
                for (size_t i = 0; i < whole.size(); i++)
                    expect_same_report(pieces[i], whole[i]);
            }
        }
    }
}

// The header and the byte order mark, as simulations and editors write them.
TEST(Reader, HeaderNumbersAndByteOrderMark) {
    struct Case {
        const char* name;
        std::string text;
        FrameOutcome outcome;
        long long frame_number;
        TokenFault fault;
        long long token_column;  // of the refused token, or of the frame's first token
    } cases[] = {
        {"timestamp frame number", "5000000000 1\n0 0 0 0.1 1 1 1\n", FRAME_TAKEN, 5000000000LL, FAULT_NONE, 1},
        {"frame number of 100 digits", std::string(100, '9') + " 1\n0 0 0 0.1 1 1 1\n", FRAME_TAKEN, LLONG_MAX,
         FAULT_NONE, 1},
        {"negative frame number", "-12 1\n0 0 0 0.1 1 1 1\n", FRAME_TAKEN, -12, FAULT_NONE, 1},
        {"byte order mark", "\xEF\xBB\xBF" "3 1\n0 0 0 0.1 1 1 1\n", FRAME_TAKEN, 3, FAULT_NONE, 1},
        {"byte order mark later is a bad token", "1 0\n\xEF\xBB\xBF" "3 1\n", FRAME_BAD_TOKEN, 0, FAULT_NOT_NUMBER, 1},
        {"digits then a letter past 64 bytes", std::string(80, '1') + "x 1\n", FRAME_BAD_TOKEN, 0, FAULT_NOT_NUMBER, 1},
        {"count past int", "1 2147483648\n", FRAME_BAD_TOKEN, 1, FAULT_OUT_OF_RANGE, 3},
        {"count below int", "1 -2147483649\n", FRAME_BAD_TOKEN, 1, FAULT_OUT_OF_RANGE, 3},
        {"count of 100 digits", "1 " + std::string(100, '7') + "\n", FRAME_BAD_TOKEN, 1, FAULT_TOO_LONG, 3},
        {"colour past int", "1 1\n0 0 0 0.1 1 99999999999 1\n", FRAME_BAD_TOKEN, 1, FAULT_OUT_OF_RANGE, 13},
        {"fraction for a count", "1 2.5\n", FRAME_BAD_TOKEN, 1, FAULT_NOT_NUMBER, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDump d(c.text + (c.outcome == FRAME_TAKEN ? "" : "\n"));
        if (std::string(c.name).find("later") != std::string::npos)
            d.press();
        ASSERT_EQ(d.press(), c.outcome);
        if (c.outcome == FRAME_TAKEN) {
            EXPECT_EQ(d.report.frame_number, c.frame_number);
            EXPECT_EQ(d.count, 1);
            EXPECT_EQ(d.report.header.column, c.token_column);
        } else {
            EXPECT_EQ(d.report.fault, c.fault);
            EXPECT_EQ(d.report.token.column, c.token_column);
        }
    }
}

// Every number the reader takes is the float strtof makes of it, bit for bit,
// over a large corpus written as simulations write them.
TEST(Reader, FloatsAreBitIdenticalToStrtof) {
    Random r(2024);
    const int RECORDS = 40000;
    std::string frames;
    std::vector<float> want;
    // Frames of TABLE_ROWS records, so that every value lands in the table.
    for (int i = 0; i < RECORDS; i++) {
        if (i % TABLE_ROWS == 0) {
            int n = RECORDS - i < TABLE_ROWS ? RECORDS - i : TABLE_ROWS;
            frames += "1 " + std::to_string(n) + "\n";
        }
        char field[4][48];
        for (int k = 0; k < 4; k++) {
            double magnitude = std::pow(10.0, r.between(-12, 30));
            double v = (r.below(2) ? -1 : 1) * magnitude * r.between(0, 10);
            std::snprintf(field[k], sizeof field[k], (i + k) % 2 ? "%f" : "%.9g", v);
            want.push_back(std::strtof(field[k], nullptr));
        }
        frames += std::string(field[0]) + " " + field[1] + " " + field[2] + " " + field[3] + " 1 0 1\n";
    }
    TempDump d(frames);
    long long mismatches = 0;
    for (int i = 0; i < RECORDS; i += TABLE_ROWS) {
        ASSERT_EQ(d.press(), FRAME_TAKEN);
        for (int row = 0; row < d.count; row++) {
            const float* got[4] = {&d.table.x[row], &d.table.y[row], &d.table.z[row], &d.table.radius[row]};
            for (int k = 0; k < 4; k++)
                mismatches += std::memcmp(got[k], &want[(size_t)(i + row) * 4 + k], sizeof(float)) != 0;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Where the fast parser and strtof part ways, the reader takes what strtof takes.
TEST(Reader, RealNumbersAcceptedAsStrtofAcceptsThem) {
    struct Case {
        const char* text;
        TokenFault fault;
    } cases[] = {
        {"+1.5", FAULT_NONE},       {"-0", FAULT_NONE},           {"0x1p3", FAULT_NONE},
        {"0X1.8P1", FAULT_NONE},    {"1e-50", FAULT_NONE},        {"1e-40", FAULT_NONE},
        {"-1.4e-45", FAULT_NONE},   {"3.4028235e38", FAULT_NONE}, {".5", FAULT_NONE},
        {"5.", FAULT_NONE},         {"1E+5", FAULT_NONE},         {"007.5", FAULT_NONE},
        {"1e39", FAULT_OUT_OF_RANGE}, {"-3.5e38", FAULT_OUT_OF_RANGE}, {"nan", FAULT_NOT_NUMBER},
        {"inf", FAULT_NOT_NUMBER},  {"-Infinity", FAULT_NOT_NUMBER}, {"1e", FAULT_NOT_NUMBER},
        {"+-1", FAULT_NOT_NUMBER},  {"--1", FAULT_NOT_NUMBER},    {"1,5", FAULT_NOT_NUMBER},
        {"1.5f", FAULT_NOT_NUMBER}, {"0x", FAULT_NOT_NUMBER},     {".", FAULT_NOT_NUMBER},
        {"+", FAULT_NOT_NUMBER},    {"1..5", FAULT_NOT_NUMBER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDump d(std::string("1 1\n") + c.text + " 0 0 0.1 1 1 1\n");
        if (c.fault == FAULT_NONE) {
            ASSERT_EQ(d.press(), FRAME_TAKEN);
            float want = std::strtof(c.text, nullptr);
            EXPECT_EQ(std::memcmp(&d.table.x[0], &want, sizeof want), 0) << d.table.x[0] << " vs " << want;
        } else {
            ASSERT_EQ(d.press(), FRAME_BAD_TOKEN);
            EXPECT_EQ(d.report.fault, c.fault);
            EXPECT_EQ(d.report.field, FIELD_X);
        }
    }
}

// A frame far larger than one share of reading goes on share by share, each
// costing no more than its budget, and each share resuming where the last
// stopped; the table keeps the earlier frame until the new one is whole.
TEST(Reader, LargeFrameIsReadInBoundedResumingShares) {
    Random r(5);
    Frame first = random_frame(&r, 1, 3);
    const int RECORDS = 120000;  // about 4 MB, two shares and more
    const std::string surplus = surplus_records(RECORDS);
    TempDump d(first.text + "2 2000000000\n" + surplus);
    ASSERT_EQ(d.press(READ_BUDGET), FRAME_TAKEN);
    long long before = dump_position(d.reader.get());
    int shares = 0;
    FrameOutcome o;
    while ((o = d.press(READ_BUDGET)) == FRAME_BUSY) {
        long long now = dump_position(d.reader.get());
        EXPECT_LE(now - before, READ_BUDGET + MAX_TOKEN + 1);
        EXPECT_GT(now, before);
        before = now;
        shares++;
        EXPECT_TRUE(shows_frame(first, d.table, d.count));
    }
    EXPECT_EQ(o, FRAME_INCOMPLETE);
    EXPECT_GE(shares, (int)((long long)surplus.size() / READ_BUDGET));
    EXPECT_EQ(d.report.record, RECORDS);
    // Later presses cost only what was added.
    EXPECT_EQ(d.press(READ_BUDGET), FRAME_INCOMPLETE);
    EXPECT_EQ(dump_position(d.reader.get()), (long long)(first.text.size() + 13 + surplus.size()));
    EXPECT_TRUE(shows_frame(first, d.table, d.count));
}

// A token is refused once it passes the longest accepted length: endless
// bytes that are not white space cost one look.
TEST(Reader, EndlessTokenIsRefusedAtOnce) {
    TempDump d("1 1\n" + std::string(3 << 20, 'A'));
    ASSERT_EQ(d.press(), FRAME_BAD_TOKEN);
    EXPECT_EQ(d.report.fault, FAULT_TOO_LONG);
    EXPECT_EQ(d.report.field, FIELD_X);
    EXPECT_LE(dump_position(d.reader.get()), 4 + MAX_TOKEN + 1);
    // The reader stays stopped there, saying the same.
    ASSERT_EQ(d.press(), FRAME_BAD_TOKEN);
    EXPECT_EQ(d.report.token.offset, 4);
#ifndef _WIN32
    OwnedReader zero(dump_new());
    char why[128];
    ASSERT_TRUE(dump_open(zero.get(), "/dev/zero", false, why, sizeof why)) << why;
    FrameReport report;
    dump_read_frame(zero.get(), &d.table, &d.count, &report, READ_BUDGET);
    EXPECT_EQ(report.outcome, FRAME_BAD_TOKEN);
    EXPECT_EQ(report.fault, FAULT_TOO_LONG);
    EXPECT_EQ(report.field, FIELD_FRAME_ID);
    dump_close(zero.get());
#endif
}

TEST(Reader, NoDumpReadsNothing) {
    OwnedReader r(dump_new());
    char why[128];
    EXPECT_FALSE(dump_open(r.get(), "/nonexistent/statedump.txt", false, why, sizeof why));
    EXPECT_EQ(why, missing_text("/nonexistent/statedump.txt"));
    CellTable t = {};
    t.x[0] = 3.0f;
    int count = 2;
    FrameReport report;
    dump_read_frame(r.get(), &t, &count, &report, NO_BUDGET);
    EXPECT_EQ(report.outcome, FRAME_NO_DUMP);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(t.x[0], 3.0f);
}

#ifndef _WIN32
TEST(DumpPath, EnvironmentFirstThenTheFixedPlace) {
    setenv("BORVEX_DUMP", "/data/run7.txt", 1);
    EXPECT_STREQ(dump_path(), "/data/run7.txt");
    setenv("BORVEX_DUMP", "", 1);
    EXPECT_STREQ(dump_path(), "/mnt/c/BorvexClient/Debug/statedump.txt");
    unsetenv("BORVEX_DUMP");
    EXPECT_STREQ(dump_path(), "/mnt/c/BorvexClient/Debug/statedump.txt");
}

TEST(OpenDump, ReadOnlyFileOpensAndOthersMayAppend) {
    TempDump d(frame_text(1, 1));
    chmod(d.path.c_str(), 0444);
    OwnedReader r(dump_new());
    char why[128];
    ASSERT_TRUE(dump_open(r.get(), d.path.c_str(), false, why, sizeof why)) << why;
    chmod(d.path.c_str(), 0644);
    d.append(frame_text(2, 1));
    FrameReport report;
    dump_read_frame(r.get(), &d.table, &d.count, &report, NO_BUDGET);
    dump_read_frame(r.get(), &d.table, &d.count, &report, NO_BUDGET);
    EXPECT_EQ(report.outcome, FRAME_TAKEN);
    expect_rows_of_frame(d, 2, 1);
    dump_close(r.get());
}

#endif

// A named pipe that the test writes: a FIFO, or on Windows a pipe of which
// the test is the server, as a simulation would be.
struct PipeWriter {
    std::string path;
#ifdef _WIN32
    HANDLE pipe;
    PipeWriter() : path("\\\\.\\pipe\\borvex-reader-" + std::to_string(GetCurrentProcessId())) {
        pipe = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0,
                                nullptr);
    }
    bool made() const { return pipe != INVALID_HANDLE_VALUE; }
    // The reader has connected by now: this takes it.
    bool open() { return ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED; }
    bool write(const char* data, size_t n) {
        DWORD written = 0;
        return WriteFile(pipe, data, (DWORD)n, &written, nullptr) && written == n;
    }
    void close() {
        CloseHandle(pipe);
        pipe = INVALID_HANDLE_VALUE;
    }
    ~PipeWriter() {
        if (made())
            close();
    }
#else
    bool fifo_made;
    int fd = -1;
    PipeWriter() : path(temp_name()), fifo_made(mkfifo(path.c_str(), 0600) == 0) {}
    bool made() const { return fifo_made; }
    bool open() { return (fd = ::open(path.c_str(), O_WRONLY)) >= 0; }
    bool write(const char* data, size_t n) { return write_text(fd, data, n); }
    void close() {
        ::close(fd);
        fd = -1;
    }
    ~PipeWriter() {
        if (fd >= 0)
            close();
        unlink(path.c_str());
    }
#endif
};

// A named pipe: opening does not wait for a writer, a writer that pauses
// mid-frame leaves the frame to be finished, and offsets count the stream.
TEST(Reader, NamedPipeWithAPausingWriter) {
    PipeWriter w;
    ASSERT_TRUE(w.made());
    OwnedReader r(dump_new());
    char why[128];
    ASSERT_TRUE(dump_open(r.get(), w.path.c_str(), false, why, sizeof why)) << why;
    CellTable t = {};
    int count = 0;
    FrameReport report;
    dump_read_frame(r.get(), &t, &count, &report, READ_BUDGET);
    EXPECT_EQ(report.outcome, FRAME_AT_END);

    ASSERT_TRUE(w.open());
    std::string text = frame_text(1, 2) + frame_text(2, 3);
    size_t cut = frame_text(1, 2).size() + 20;
    ASSERT_TRUE(w.write(text.data(), cut));
    dump_read_frame(r.get(), &t, &count, &report, READ_BUDGET);
    EXPECT_EQ(report.outcome, FRAME_TAKEN);
    EXPECT_EQ(count, 2);
    dump_read_frame(r.get(), &t, &count, &report, READ_BUDGET);
    EXPECT_EQ(report.outcome, FRAME_INCOMPLETE);
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(w.write(text.data() + cut, text.size() - cut));
    dump_read_frame(r.get(), &t, &count, &report, READ_BUDGET);
    ASSERT_EQ(report.outcome, FRAME_TAKEN);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(t.x[2], 2.25f);
    EXPECT_EQ(report.frame.offset, (long long)frame_text(1, 2).size());
    EXPECT_EQ(report.frame_end, (long long)text.size());
    w.close();
    dump_read_frame(r.get(), &t, &count, &report, READ_BUDGET);
    EXPECT_EQ(report.outcome, FRAME_AT_END);
    dump_close(r.get());
}

#ifndef _WIN32
// Standard input as the dump: a file there is read but has no name to
// follow, and a pipe with nothing waiting is looked at, not waited on.
TEST(Reader, StandardInputIsReadAndNeverWaitedOn) {
    int saved = dup(0);
    TempDump file(frame_text(1, 2));
    int fd = open(file.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, 0);
    close(fd);
    OwnedReader r(dump_new());
    char why[128];
    ASSERT_TRUE(dump_open(r.get(), "-", false, why, sizeof why)) << why;
    EXPECT_EQ(dump_follow(r.get()), FOLLOW_SAME);
    CellTable t = {};
    int count = 0;
    FrameReport report;
    dump_read_frame(r.get(), &t, &count, &report, READ_BUDGET);
    EXPECT_EQ(report.outcome, FRAME_TAKEN);
    dump_close(r.get());

    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    dup2(feed[0], 0);
    close(feed[0]);
    ASSERT_TRUE(dump_open(r.get(), "-", false, why, sizeof why)) << why;
    dump_read_frame(r.get(), &t, &count, &report, READ_BUDGET);
    EXPECT_EQ(report.outcome, FRAME_AT_END) << "a read waited for the pipe's writer";
    std::string text = frame_text(3, 1);
    ASSERT_EQ(write(feed[1], text.data(), text.size()), (ssize_t)text.size());
    dump_read_frame(r.get(), &t, &count, &report, READ_BUDGET);
    EXPECT_EQ(report.outcome, FRAME_TAKEN);
    EXPECT_EQ(t.x[0], 3.25f);
    dump_close(r.get());
    close(feed[1]);
    dup2(saved, 0);
    close(saved);
}

// A path longer than the reader holds is refused, not cut to another name.
TEST(Reader, OverlongPathIsRefused) {
    OwnedReader r(dump_new());
    std::string path = "/tmp/" + std::string(DUMP_PATH_MAX, 'a');
    char why[128];
    EXPECT_FALSE(dump_open(r.get(), path.c_str(), false, why, sizeof why));
    EXPECT_STREQ(why, std::strerror(ENAMETOOLONG));
}
#endif

}  // namespace
