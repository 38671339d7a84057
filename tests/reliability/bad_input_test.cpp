// The dump under bad input, through the viewer's HOME path: one row of the
// table per kind of damage, each stating what the viewer shows (count and
// rows) and what it says on stderr.
//
// Most files start with a good frame, LEAD, that the first HOME takes; the
// damage follows it, and three more presses show what the viewer does with
// it, and that it says so at most once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "shows_frame.h"
#include "viewer/viewer.h"

namespace {

// One reader for the whole program, as the viewer keeps one for its run.
DumpReader* const reader = dump_new();

// What the test does to the place where the dump should be.
enum Place {
    FILE_WITH,    // a file holding `bytes`
    NOTHING,      // no file at all
    DIRECTORY,    // a directory
    UNREADABLE,   // a file holding `bytes` that its owner may not read
};

struct Case {
    const char* name;
    Place place;
    std::string bytes;
    const Frame* shows;    // the frame whose rows the table shows after the presses, or null for none
    int count;             // cell_count after the presses
    std::string says;      // a part of the one line on stderr; empty when it says nothing
};

Random seed_random(7);
const Frame LEAD_FRAME = random_frame(&seed_random, 0, 3);
const long long AFTER_LEAD = (long long)LEAD_FRAME.text.size();

// The frame after the lead in the cases that have one, built with `count`
// cells and the given line end.
Frame next_frame(int count, const char* line_end = "\n") {
    Random r(11);
    return random_frame(&r, 1, count, line_end);
}

std::string garbage() {
    // The start of an executable, then every byte value once.
    std::string g("\x7f" "ELF\x02\x01\x01", 7);
    for (int i = 0; i < 256; i++)
        g += (char)i;
    return g;
}

const Frame COUNT_ZERO = next_frame(0), COUNT_NEGATIVE = next_frame(-1);
const Frame COUNT_105 = next_frame(105), CR_LF = next_frame(4, "\r\n");

std::string record(const char* x, const char* y, const char* z, const char* radius, const char* colours = "1 0 0") {
    return std::string(x) + " " + y + " " + z + " " + radius + " " + colours + "\n";
}

std::vector<Case> cases() {
    const std::string digits(100000, '7');
    const std::string& lead = LEAD_FRAME.text;
    const std::string size = std::to_string(AFTER_LEAD);
    const std::string stopped = "stopped at the frame starting at byte " + size;
    return {
        {"missing_file", NOTHING, "", nullptr, 0, "No such file or directory"},
        {"directory", DIRECTORY, "", nullptr, 0, "Is a directory"},
        {"no_read_permission", UNREADABLE, lead, nullptr, 0, "Permission denied"},
        {"empty_file", FILE_WITH, "", nullptr, 0, ""},
        {"binary_garbage", FILE_WITH, lead + garbage(), &LEAD_FRAME, 3, "byte " + size + ": \"?ELF???"},
        {"header_only", FILE_WITH, lead + "1 3\n", &LEAD_FRAME, 3, ""},
        {"count_zero", FILE_WITH, lead + COUNT_ZERO.text, &COUNT_ZERO, 0, ""},
        {"count_minus_one", FILE_WITH, lead + COUNT_NEGATIVE.text, &COUNT_NEGATIVE, -1,
         "negative cell count (-1); showing no cells"},
        {"count_105", FILE_WITH, lead + COUNT_105.text, &COUNT_105, TABLE_ROWS, "has 105 cells; showing the first 104"},
        // A count the header may hold: the reader waits for the records, silently, as for any frame
        // that is still being written.
        {"count_int_max", FILE_WITH, lead + "1 2147483647\n" + record("0", "0", "0", "0.1"), &LEAD_FRAME, 3, ""},
        {"count_past_int_max", FILE_WITH, lead + "1 2147483648\n" + record("0", "0", "0", "0.1"), &LEAD_FRAME, 3,
         "byte " + std::to_string(AFTER_LEAD + 2) + ": \"2147483648\" is out of range for the cell count"},
        {"count_below_int_min", FILE_WITH, lead + "1 -2147483649\n", &LEAD_FRAME, 3,
         "\"-2147483649\" is out of range for the cell count"},
        {"count_of_100000_digits", FILE_WITH, lead + "1 " + digits + "\n", &LEAD_FRAME, 3,
         "a token of more than 64 bytes is too long for the cell count"},
        {"fraction_for_a_count", FILE_WITH, lead + "1 2.5\n", &LEAD_FRAME, 3,
         "\"2.5\" is not an integer for the cell count in the header"},
        {"colour_past_int_max", FILE_WITH, lead + "1 1\n" + record("0", "0", "0", "0.1", "1 99999999999 0"),
         &LEAD_FRAME, 3, "\"99999999999\" is out of range for the green of cell 1"},
        {"fraction_for_a_colour", FILE_WITH, lead + "1 1\n" + record("0", "0", "0", "0.1", "1 0.5 0"), &LEAD_FRAME, 3,
         "\"0.5\" is not an integer for the green of cell 1"},
        {"digits_then_a_letter_for_a_frame_number", FILE_WITH, lead + std::string(80, '1') + "x 1\n", &LEAD_FRAME, 3,
         "\"11111111111111111111111111111111...\" is not an integer for the frame number in the header"},
        {"byte_order_mark_inside", FILE_WITH, lead + "\xEF\xBB\xBF" "1 0\n", &LEAD_FRAME, 3,
         "\"???1\" is not an integer for the frame number"},
        {"token_of_100000_digits", FILE_WITH, lead + "1 1\n" + record(digits.c_str(), "0", "0", "0.1"), &LEAD_FRAME, 3,
         "a token of more than 64 bytes is too long for the x of cell 1; " + stopped},
        {"non_numeric_mid_record", FILE_WITH,
         lead + "1 2\n" + record("0", "0", "0", "0.1") + record("0.5", "0.5", "zz", "0.1"), &LEAD_FRAME, 3,
         "\"zz\" is not a finite number for the z of cell 2"},
        // The last number has no white space after it: it may still be growing, so the frame waits.
        {"last_number_without_line_end", FILE_WITH, lead + "1 1\n0 0 0 0.1 1 0 0", &LEAD_FRAME, 3, ""},
        {"windows_line_ends", FILE_WITH, lead + CR_LF.text, &CR_LF, 4, ""},
    };
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

int lines(const std::string& s) {
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

class BadInput : public testing::TestWithParam<Case> {
protected:
    std::string path;

    void SetUp() override {
        char dir[] = "/tmp/borvex-bad-input-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path = dir_ + "/statedump.txt";
    }
    void TearDown() override {
        dump_close(reader);
        viewer = initial_viewer_state();
        chmod(path.c_str(), 0600);
        unlink(path.c_str());
        rmdir(path.c_str());
        rmdir(dir_.c_str());
    }
    void make_place(const Case& c) {
        if (c.place == NOTHING)
            return;
        if (c.place == DIRECTORY) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            return;
        }
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
        if (c.place == UNREADABLE) {
            ASSERT_EQ(chmod(path.c_str(), 0200), 0);
        }
    }

private:
    std::string dir_;
};

TEST_P(BadInput, ShowsAndSaysOnce) {
    const Case& c = GetParam();
    if (c.place == UNREADABLE && geteuid() == 0) {
        GTEST_SKIP() << "running as root, where file permissions do not stop reading; "
                        "run the suite as another user to check an unreadable dump";
    }
    make_place(c);

    viewer = initial_viewer_state();
    viewer.dump_path = path.c_str();
    testing::internal::CaptureStderr();
    bool opened = open_dump(reader, path.c_str());
    viewer.dump_file = reader;
    bool has_lead = c.place == FILE_WITH && c.bytes.compare(0, LEAD_FRAME.text.size(), LEAD_FRAME.text) == 0;
    if (has_lead) {
        read_frame();  // quietly takes the lead frame
        EXPECT_TRUE(shows_frame(LEAD_FRAME, viewer.cells, viewer.cell_count)) << "the lead frame is taken";
    }
    for (int press = 0; press < 3; press++)
        read_frame();
    std::string said = testing::internal::GetCapturedStderr();

    std::cout << "[" << c.name << "] shows " << viewer.cell_count << " rows ("
              << (!c.shows ? "none" : c.shows == &LEAD_FRAME ? "the lead frame" : "the frame after the lead")
              << "), stderr: "
              << (said.empty() ? "nothing\n" : said.substr(0, 300) + (said.size() > 300 ? "...\n" : ""));

    EXPECT_EQ(viewer.cell_count, c.count);
    if (c.shows) {
        EXPECT_TRUE(shows_frame(*c.shows, viewer.cells, viewer.cell_count));
    }
    EXPECT_EQ(opened, c.place == FILE_WITH);

    if (c.says.empty()) {
        EXPECT_EQ(said, "");
    } else {
        EXPECT_EQ(lines(said), 1) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << "stderr: " << said << "expected: " << c.says;
        EXPECT_EQ(said.rfind("borvex: ", 0), 0u) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Dump, BadInput, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

std::string temp_dump(const std::string& text) {
    char name[] = "/tmp/borvex-home-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    return name;
}

// Presses HOME `presses` times, then lets redraws read on until the viewer
// has nothing more to read; returns stderr and counts the redraws.
std::string press_and_redraw(int presses, int* redraws) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < presses; i++)
        read_frame();
    *redraws = 0;
    while (viewer.frames_wanted > 0 && *redraws < 100000) {
        read_more();
        ++*redraws;
    }
    return testing::internal::GetCapturedStderr();
}

struct ViewerOn {
    std::string path;
    explicit ViewerOn(const std::string& text) : path(temp_dump(text)) {
        viewer = initial_viewer_state();
        viewer.dump_path = path.c_str();
        EXPECT_TRUE(open_dump(reader, path.c_str()));
        viewer.dump_file = reader;
    }
    ~ViewerOn() {
        dump_close(reader);
        viewer = initial_viewer_state();
        unlink(path.c_str());
    }
};

// Each reason to stop is told once, however often the user presses.
TEST(ReadFrame, TellsEachStopOnce) {
    Random r(3);
    Frame big1 = random_frame(&r, 1, TABLE_ROWS + 1), big2 = random_frame(&r, 2, TABLE_ROWS + 1);
    ViewerOn v(big1.text + big2.text + "3 1\n0 0 oops 0.1 1 1 1\n");
    std::string said[4];
    for (std::string& line : said) {
        int redraws;
        line = press_and_redraw(1, &redraws);
    }
    EXPECT_EQ(said[0], "borvex: " + v.path + ": frame at byte 0 has 105 cells; showing the first 104\n");
    EXPECT_EQ(said[1], "");
    long long bad = (long long)(big1.text.size() + big2.text.size() + 8);
    EXPECT_EQ(said[2], "borvex: " + v.path + ": byte " + std::to_string(bad) +
                           ": \"oops\" is not a finite number for the z of cell 1; stopped at the frame starting at byte " +
                           std::to_string(bad - 8) + "\n");
    EXPECT_EQ(said[3], "");
    EXPECT_TRUE(shows_frame(big2, viewer.cells, viewer.cell_count));
}

// A frame of two thousand million cells: reading goes on a share per redraw,
// the earlier frame stays on screen, and the end of the data inside the
// frame is no reason to say anything.
TEST(ReadFrame, HugeCountReadsOnOverRedrawsAndKeepsTheFrame) {
    const std::string surplus = surplus_records(150000);
    ViewerOn v(LEAD_FRAME.text + "2 2000000000\n" + surplus);
    int redraws;
    EXPECT_EQ(press_and_redraw(1, &redraws), "");
    EXPECT_TRUE(shows_frame(LEAD_FRAME, viewer.cells, viewer.cell_count));
    EXPECT_EQ(press_and_redraw(1, &redraws), "");
    EXPECT_GE(redraws, (int)((long long)surplus.size() / READ_BUDGET));
    EXPECT_TRUE(shows_frame(LEAD_FRAME, viewer.cells, viewer.cell_count));
    EXPECT_EQ(press_and_redraw(3, &redraws), "");
    EXPECT_EQ(redraws, 0);
}

// HOMEs pressed while a large frame is still being read each take one frame
// in turn, as they would on a small file.
TEST(ReadFrame, PressesDuringALargeFrameEachTakeOneFrame) {
    Random r(9);
    Frame large = random_frame(&r, 1, 200000), second = random_frame(&r, 2, 5), third = random_frame(&r, 3, 7);
    ViewerOn v(large.text + second.text + third.text + LEAD_FRAME.text);
    testing::internal::CaptureStderr();
    read_frame();
    EXPECT_EQ(viewer.cell_count, 0) << "a frame of several shares is not shown after one";
    read_frame();
    read_frame();
    EXPECT_EQ(viewer.frames_wanted, 3);
    std::vector<int> shown;
    while (viewer.frames_wanted > 0) {
        int before = viewer.frames_wanted;
        read_more();
        if (viewer.frames_wanted < before)
            shown.push_back(viewer.cell_count);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, (std::vector<int>{TABLE_ROWS, 5, 7}));
    EXPECT_TRUE(shows_frame(third, viewer.cells, viewer.cell_count));
}

// Endless bytes that are not white space: one line, at once, and no more.
TEST(ReadFrame, EndlessBytesAreToldOnceAtOnce) {
    viewer = initial_viewer_state();
    viewer.dump_path = "/dev/zero";
    ASSERT_TRUE(open_dump(reader, "/dev/zero"));
    viewer.dump_file = reader;
    int redraws;
    std::string said = press_and_redraw(1, &redraws);
    EXPECT_EQ(redraws, 0);
    EXPECT_EQ(said, "borvex: /dev/zero: byte 0: a token of more than 64 bytes is too long for the frame number in the "
                    "header; stopped at the frame starting at byte 0\n");
    EXPECT_EQ(press_and_redraw(2, &redraws), "");
    EXPECT_LE(dump_position(reader), MAX_TOKEN + 1);
    dump_close(reader);
    viewer = initial_viewer_state();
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
        DumpReader* r = dump_new();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(open_dump(r, c.path));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string("borvex: cannot open dump ") + c.path + ": " + c.reason + "\n");
        dump_free(r);
    }
}

}  // namespace
