// The dump reader over real files, without a window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "dump.h"
#include "viewer.h"

namespace {

// A dump file in the temporary folder, written to and read like the real one.
struct DumpFile {
    std::string path;
    // Owned here and kept open while the file grows, so a test can read, append and read on
    // through one stream. Null if open_dump failed.
    FILE* reader = nullptr;

    explicit DumpFile(const std::string& text) {
        // mkstemp replaces the X's in place, so the name must be a writable array. It also creates
        // the file; only the name is kept, since append opens the file by path.
        char name[] = "/tmp/borvex-reader-XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        path = name;
        append(text);
        reader = open_dump(path.c_str());
    }
    ~DumpFile() {
        if (reader)
            fclose(reader);
        unlink(path.c_str());
    }
    // Closing the stream on each call flushes it, so the bytes are in the file before the next
    // read looks for them.
    void append(const std::string& text) const {
        FILE* w = fopen(path.c_str(), "a");
        fwrite(text.data(), 1, text.size(), w);
        fclose(w);
    }
};

// What a viewer would be showing. A test passes the same object to successive reads, so that it
// can check that a failed read leaves the previous frame in place.
struct Shown {
    CellTable table = {};
    int count = 0;
    FrameReport report = {};
};

// Stands for one press of HOME: a single attempt to read the next frame into `s`. The details of a
// stop stay in `s->report`.
FrameOutcome press(FILE* f, Shown* s) {
    read_dump_frame(f, &s->table, &s->count, &s->report);
    return s->report.outcome;
}

// Puts a recognisable value in every row, so that any write by the reader shows.
void fill(Shown* s, float value, int count) {
    for (int i = 0; i < MAX_CELLS; i++) {
        s->table.x[i] = s->table.y[i] = s->table.z[i] = s->table.radius[i] = value;
        s->table.red[i] = s->table.green[i] = s->table.blue[i] = (int)value;
    }
    s->count = count;
}

// One record per cell with values derived from `frame` and the row.
std::string frame_text(int frame, int count, const char* sep = "\n") {
    std::string t = std::to_string(frame) + " " + std::to_string(count) + sep;
    for (int i = 0; i < count; i++) {
        char rec[128];
        // Row 1 of frame 7 becomes "7.25 -1.5 8 0.125 1 1 0". The fractions are exact in binary,
        // which lets the checks compare floats with EXPECT_EQ.
        snprintf(rec, sizeof rec, "%d.25 -%d.5 %d 0.125 %d %d %d%s", frame, i, i + frame, i % 2, 1, 0, sep);
        t += rec;
    }
    return t;
}

void expect_rows_of_frame(const Shown& s, int frame, int rows) {
    // A wrong count ends this helper before the rows are compared, but the calling test goes on.
    ASSERT_EQ(s.count, rows);
    for (int i = 0; i < rows; i++) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(s.table.x[i], frame + 0.25f);
        EXPECT_EQ(s.table.y[i], -(i + 0.5f));
        EXPECT_EQ(s.table.z[i], (float)(i + frame));
        EXPECT_EQ(s.table.radius[i], 0.125f);
        EXPECT_EQ(s.table.red[i], i % 2);
        EXPECT_EQ(s.table.green[i], 1);
        EXPECT_EQ(s.table.blue[i], 0);
    }
}

// Lets the tests check that a frame which was not taken leaves the stream at that frame's first
// byte.
long long position(FILE* f) { return ftello(f); }

TEST(Reader, FramesFollowOneAnother) {
    DumpFile d(frame_text(7, 3) + frame_text(8, 2));
    Shown s;
    EXPECT_EQ(press(d.reader, &s), FRAME_TAKEN);
    expect_rows_of_frame(s, 7, 3);
    EXPECT_EQ(s.report.declared_count, 3);
    EXPECT_EQ(press(d.reader, &s), FRAME_TAKEN);
    expect_rows_of_frame(s, 8, 2);
    // The third row still holds frame 7's values but is not part of the frame.
    EXPECT_EQ(s.table.x[2], 7.25f);
}

TEST(Reader, AnyWhiteSpaceSeparates) {
    const char* layouts[] = {"\n", " ", "\t", "\r\n", "  \n\n"};
    // The separator follows the header and every record alike, so the count and the last colour
    // are each tested against it too.
    for (const char* sep : layouts) {
        SCOPED_TRACE(testing::PrintToString(std::string(sep)));
        DumpFile d(frame_text(4, 5, sep) + frame_text(5, 1, sep));
        Shown s;
        ASSERT_EQ(press(d.reader, &s), FRAME_TAKEN);
        expect_rows_of_frame(s, 4, 5);
        ASSERT_EQ(press(d.reader, &s), FRAME_TAKEN);
        expect_rows_of_frame(s, 5, 1);
    }
}

TEST(Reader, ZeroAndNegativeCountsShowNothingAndKeepAlignment) {
    // Neither a zero nor a negative count has records after it, so the next token is already the
    // next frame's id. Trying to read a record there would swallow frame 4's header.
    DumpFile d(frame_text(1, 2) + "2 0\n" + "3 -1\n" + frame_text(4, 1));
    Shown s;
    press(d.reader, &s);
    EXPECT_EQ(press(d.reader, &s), FRAME_TAKEN);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(press(d.reader, &s), FRAME_TAKEN);
    // The negative count is passed on as it is, not clamped to zero.
    EXPECT_EQ(s.count, -1);
    EXPECT_EQ(s.report.declared_count, -1);
    EXPECT_EQ(press(d.reader, &s), FRAME_TAKEN);
    expect_rows_of_frame(s, 4, 1);
}

TEST(Reader, SurplusRecordsAreReadAndLeftOut) {
    // With MAX_CELLS at 104, the header declares 107 records: 104 are stored and 3 are read past.
    // Unless those 3 are consumed, the next read would take a cell's numbers for a header.
    DumpFile d(frame_text(1, MAX_CELLS + 3) + frame_text(2, 1));
    Shown s;
    EXPECT_EQ(press(d.reader, &s), FRAME_TAKEN);
    expect_rows_of_frame(s, 1, MAX_CELLS);
    EXPECT_EQ(s.report.declared_count, MAX_CELLS + 3);
    EXPECT_EQ(s.report.skipped, 3);
    EXPECT_EQ(press(d.reader, &s), FRAME_TAKEN);
    expect_rows_of_frame(s, 2, 1);
}

TEST(Reader, EndOfFileKeepsTheFrameAndLaterAppendsAreRead) {
    DumpFile d(frame_text(1, 2));
    Shown s;
    press(d.reader, &s);
    // Reaching the end several times must not spoil the stream: the same one has to see the frame
    // appended afterwards.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(press(d.reader, &s), FRAME_AT_END);
        expect_rows_of_frame(s, 1, 2);
    }
    d.append(frame_text(2, 3));
    EXPECT_EQ(press(d.reader, &s), FRAME_TAKEN);
    expect_rows_of_frame(s, 2, 3);
}

// A frame cut anywhere by the end of the file is not taken, whatever the cut
// splits; once the writer adds the rest, the next read takes it whole.
TEST(Reader, IncompleteFrameIsTakenOnlyWhenWhole) {
    std::string first = frame_text(1, 2), second = frame_text(2, 3);
    for (size_t cut = 0; cut < second.size(); cut++) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        DumpFile d(first + second.substr(0, cut));
        Shown s;
        ASSERT_EQ(press(d.reader, &s), FRAME_TAKEN);
        long long start = position(d.reader);
        FrameOutcome o = press(d.reader, &s);
        // The second frame starts with a digit, so find_first_not_of returns 0 and FRAME_AT_END is
        // accepted only for cut 0, where nothing of the frame is there yet. Every other cut, even
        // one that lacks just the last newline, must be FRAME_INCOMPLETE.
        EXPECT_TRUE(o == FRAME_INCOMPLETE || (o == FRAME_AT_END && second.find_first_not_of(" \n", 0) >= cut));
        expect_rows_of_frame(s, 1, 2);
        // The read went back to the frame's start; otherwise the retry after the append would
        // begin in the middle of the frame.
        EXPECT_EQ(position(d.reader), start);
        d.append(second.substr(cut));
        ASSERT_EQ(press(d.reader, &s), FRAME_TAKEN);
        expect_rows_of_frame(s, 2, 3);
    }
}

TEST(Reader, NumberAtTheVeryEndWaitsForItsLineEnd) {
    // "0.125" being written as "0.1" and then "25": the record must not be
    // taken with the radius 0.1.
    DumpFile d("1 1\n1 2 3 0.1");
    Shown s;
    EXPECT_EQ(press(d.reader, &s), FRAME_INCOMPLETE);
    EXPECT_EQ(s.report.field, FIELD_RADIUS);
    d.append("25 1 1 1");
    // The radius is now whole, but the last "1" touches the end of the file and could still grow
    // into a longer number, so the read stops at blue.
    EXPECT_EQ(press(d.reader, &s), FRAME_INCOMPLETE);
    EXPECT_EQ(s.report.field, FIELD_BLUE);
    d.append("\n");
    ASSERT_EQ(press(d.reader, &s), FRAME_TAKEN);
    EXPECT_EQ(s.table.radius[0], 0.125f);
}

TEST(Reader, BadTokenStopsAtTheFrameWithItsPlace) {
    struct Case {
        const char* text;
        FrameField field;
        int record;
        long long offset;
        int line, column;
    } cases[] = {
        {"1 2\n0 0 0 0.1 1 1 1\n0 0 zero 0.1 1 1 1\n", FIELD_Z, 1, 24, 2, 4},
        {"1 2\n0 0 0 0.1 1.0 1 1\n", FIELD_RED, 0, 14, 1, 10},
        {"x 2\n", FIELD_FRAME_ID, 0, 0, 0, 0},
        {"1 2.5\n", FIELD_COUNT, 0, 2, 0, 2},
        {"1 1\nnan 0 0 0.1 1 1 1\n", FIELD_X, 0, 4, 1, 0},
        {"1 1\n0 -inf 0 0.1 1 1 1\n", FIELD_Y, 0, 6, 1, 2},
        {"1 1\n0 0 1e39 0.1 1 1 1\n", FIELD_Z, 0, 8, 1, 4},
        {"1 99999999999\n", FIELD_COUNT, 0, 2, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A good frame comes first, so the bad one starts at a nonzero byte: the reported token
        // offset is counted from the file's start, while line and column are counted from the
        // frame's.
        DumpFile d(frame_text(5, 1) + c.text);
        Shown s;
        press(d.reader, &s);
        long long start = position(d.reader);
        // A second press must stop at the same place with the same report, since the bad frame is
        // never skipped.
        for (int again = 0; again < 2; again++) {
            ASSERT_EQ(press(d.reader, &s), FRAME_BAD_TOKEN);
            expect_rows_of_frame(s, 5, 1);
            EXPECT_EQ(position(d.reader), start);
            EXPECT_EQ(s.report.field, c.field);
            EXPECT_EQ(s.report.record, c.record);
            EXPECT_EQ(s.report.token_offset, start + c.offset);
            EXPECT_EQ(s.report.token_line, c.line);
            EXPECT_EQ(s.report.token_column, c.column);
        }
    }
}

TEST(Reader, NoDumpReadsNothing) {
    Shown s;
    fill(&s, 3.0f, 2);
    EXPECT_EQ(press(nullptr, &s), FRAME_NO_DUMP);
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.table.x[0], 3.0f);
}

TEST(DumpPath, EnvironmentFirstThenTheFixedPlace) {
    setenv("BORVEX_DUMP", "/data/run7.txt", 1);
    EXPECT_STREQ(dump_path(), "/data/run7.txt");
    // A variable that is set but empty counts as not set.
    setenv("BORVEX_DUMP", "", 1);
    EXPECT_STREQ(dump_path(), "/mnt/c/BorvexClient/Debug/statedump.txt");
    // This also leaves the variable unset for tests that run later in the same process.
    unsetenv("BORVEX_DUMP");
    EXPECT_STREQ(dump_path(), "/mnt/c/BorvexClient/Debug/statedump.txt");
}

TEST(OpenDump, FailureSaysPathAndReasonOnOneLine) {
    struct Case {
        const char* path;
        const char* reason;
    } cases[] = {
        {"/nonexistent/statedump.txt", "No such file or directory"},
        {"/tmp", "Is a directory"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        FILE* f = open_dump(c.path);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(err, std::string("borvex: cannot open dump ") + c.path + ": " + c.reason + "\n");
    }
}

TEST(OpenDump, ReadOnlyFileOpensAndOthersMayAppend) {
    DumpFile d(frame_text(1, 1));
    chmod(d.path.c_str(), 0444);
    FILE* f = open_dump(d.path.c_str());
    ASSERT_NE(f, nullptr);
    // Permissions are checked when a file is opened, so `f` keeps working after the change, while
    // append needs write permission again. `f` is a second stream with its own position,
    // independent of d.reader.
    chmod(d.path.c_str(), 0644);
    d.append(frame_text(2, 1));
    Shown s;
    EXPECT_EQ(press(f, &s), FRAME_TAKEN);
    EXPECT_EQ(press(f, &s), FRAME_TAKEN);
    expect_rows_of_frame(s, 2, 1);
    fclose(f);
}

// The HOME path through the viewer's own state: each reason to stop is told
// once, however often the user presses.
TEST(ReadFrame, TellsEachStopOnce) {
    DumpFile d(frame_text(1, MAX_CELLS + 1) + frame_text(2, MAX_CELLS + 1) + "3 1\n0 0 oops 0.1 1 1 1\n");
    viewer = initial_viewer_state();
    // The viewer only borrows the stream, which DumpFile's destructor closes; the pointer is
    // cleared at the end of the test so that the global does not keep a closed stream.
    viewer.dump_file = d.reader;
    viewer.dump_path = d.path.c_str();
    std::string said[4];
    for (std::string& line : said) {
        testing::internal::CaptureStderr();
        read_frame();
        line = testing::internal::GetCapturedStderr();
    }
    // The counts are spelled out here, so this text has to change along with MAX_CELLS. The second
    // frame has a surplus as well, but the notice has already been given.
    EXPECT_EQ(said[0], "borvex: " + d.path + ": frame at byte 0 has 105 cells; showing the first 104\n");
    EXPECT_EQ(said[1], "");
    // "3 1\n" and "0 0 " are 4 bytes each, so the bad token lies 8 bytes into the third frame. The
    // message counts records from one, unlike the report's `record`.
    long long bad = (long long)(frame_text(1, MAX_CELLS + 1).size() + frame_text(2, MAX_CELLS + 1).size() + 8);
    EXPECT_EQ(said[2], "borvex: " + d.path + ": byte " + std::to_string(bad) +
                           ": \"oops\" is not a finite number for the z of record 1; stopped at the frame starting at byte " +
                           std::to_string(bad - 8) + "\n");
    EXPECT_EQ(said[3], "");
    // The display still holds frame 2, the last one taken, whose x values are 2.25.
    EXPECT_EQ(viewer.cell_count, MAX_CELLS);
    EXPECT_EQ(viewer.cells.x[0], 2.25f);
    viewer.dump_file = nullptr;
}

}  // namespace
