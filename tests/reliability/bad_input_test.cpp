// The dump under bad input, through the viewer's HOME path: one row of the
// table per kind of damage, each stating what the viewer shows (count and
// rows), where the read position stands and what it says on stderr.
//
// Most files start with a good frame, LEAD, that the first HOME takes; the
// damage follows it, and three more presses show what the viewer does with
// it, and that it says so at most once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "shows_frame.h"
#include "viewer.h"

namespace {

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
    long long position;    // the read position after them, -1 when no dump is open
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
        {"missing_file", NOTHING, "", nullptr, 0, -1, "No such file or directory"},
        {"directory", DIRECTORY, "", nullptr, 0, -1, "Is a directory"},
        {"no_read_permission", UNREADABLE, lead, nullptr, 0, -1, "Permission denied"},
        {"empty_file", FILE_WITH, "", nullptr, 0, 0, ""},
        {"binary_garbage", FILE_WITH, lead + garbage(), &LEAD_FRAME, 3, AFTER_LEAD,
         "byte " + size + ": \"?ELF???"},
        {"header_only", FILE_WITH, lead + "1 3\n", &LEAD_FRAME, 3, AFTER_LEAD, ""},
        {"count_zero", FILE_WITH, lead + COUNT_ZERO.text, &COUNT_ZERO, 0, AFTER_LEAD + 4, ""},
        {"count_minus_one", FILE_WITH, lead + COUNT_NEGATIVE.text, &COUNT_NEGATIVE, -1, AFTER_LEAD + 5,
         "negative cell count (-1); showing no cells"},
        {"count_105", FILE_WITH, lead + COUNT_105.text, &COUNT_105, MAX_CELLS,
         AFTER_LEAD + (long long)COUNT_105.text.size(), "has 105 cells; showing the first 104"},
        // A count the header may hold: the reader waits for the records, silently, as for any frame
        // that is still being written.
        {"count_int_max", FILE_WITH, lead + "1 2147483647\n" + record("0", "0", "0", "0.1"), &LEAD_FRAME, 3, AFTER_LEAD,
         ""},
        {"count_past_int_max", FILE_WITH, lead + "1 2147483648\n" + record("0", "0", "0", "0.1"), &LEAD_FRAME, 3,
         AFTER_LEAD, "\"2147483648\" is not an integer for the cell count"},
        {"nan_field", FILE_WITH, lead + "1 1\n" + record("nan", "0", "0", "0.1"), &LEAD_FRAME, 3, AFTER_LEAD,
         "\"nan\" is not a finite number for the x of record 1; " + stopped},
        {"inf_field", FILE_WITH, lead + "1 1\n" + record("0", "0", "0", "inf"), &LEAD_FRAME, 3, AFTER_LEAD,
         "\"inf\" is not a finite number for the radius of record 1"},
        {"minus_infinity_field", FILE_WITH, lead + "1 1\n" + record("0", "-infinity", "0", "0.1"), &LEAD_FRAME, 3,
         AFTER_LEAD, "\"-infinity\" is not a finite number for the y of record 1"},
        {"overflow_to_inf", FILE_WITH, lead + "1 1\n" + record("0", "0", "1e39", "0.1"), &LEAD_FRAME, 3, AFTER_LEAD,
         "\"1e39\" is not a finite number for the z of record 1"},
        {"token_of_100000_digits", FILE_WITH, lead + "1 1\n" + record(digits.c_str(), "0", "0", "0.1"), &LEAD_FRAME, 3,
         AFTER_LEAD, "a token of 100000 bytes is too long for the x of record 1"},
        {"count_of_100000_digits", FILE_WITH, lead + "1 " + digits + "\n", &LEAD_FRAME, 3, AFTER_LEAD,
         "a token of 100000 bytes is too long for the cell count"},
        {"non_numeric_mid_record", FILE_WITH,
         lead + "1 2\n" + record("0", "0", "0", "0.1") + record("0.5", "0.5", "zz", "0.1"), &LEAD_FRAME, 3, AFTER_LEAD,
         "\"zz\" is not a finite number for the z of record 2"},
        {"fraction_for_a_colour", FILE_WITH, lead + "1 1\n" + record("0", "0", "0", "0.1", "1 0.5 0"), &LEAD_FRAME, 3,
         AFTER_LEAD, "\"0.5\" is not an integer for the green of record 1"},
        // The last number has no white space after it: it may still be growing, so the frame waits.
        {"last_number_without_line_end", FILE_WITH, lead + "1 1\n0 0 0 0.1 1 0 0", &LEAD_FRAME, 3, AFTER_LEAD, ""},
        // The read ends on the white space right after the last number, the CR: the LF begins the next frame.
        {"windows_line_ends", FILE_WITH, lead + CR_LF.text, &CR_LF, 4, AFTER_LEAD + (long long)CR_LF.text.size() - 1,
         ""},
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
        if (viewer.dump_file)
            std::fclose(viewer.dump_file);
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

TEST_P(BadInput, ShowsKeepsPositionAndSaysOnce) {
    const Case& c = GetParam();
    if (c.place == UNREADABLE && geteuid() == 0) {
        GTEST_SKIP() << "running as root, where file permissions do not stop reading; "
                        "run the suite as another user to check an unreadable dump";
    }
    make_place(c);

    viewer = initial_viewer_state();
    viewer.dump_path = path.c_str();
    testing::internal::CaptureStderr();
    viewer.dump_file = open_dump(path.c_str());
    bool has_lead = c.place == FILE_WITH && c.bytes.compare(0, LEAD_FRAME.text.size(), LEAD_FRAME.text) == 0;
    if (has_lead) {
        read_frame();  // quietly takes the lead frame
        EXPECT_TRUE(shows_frame(LEAD_FRAME, viewer.cells, viewer.cell_count)) << "the lead frame is taken";
    }
    for (int press = 0; press < 3; press++)
        read_frame();
    std::string said = testing::internal::GetCapturedStderr();

    long long position = viewer.dump_file ? (long long)ftello(viewer.dump_file) : -1;
    std::cout << "[" << c.name << "] shows " << viewer.cell_count << " rows ("
              << (!c.shows ? "none" : c.shows == &LEAD_FRAME ? "the lead frame" : "the frame after the lead")
              << "), read position " << position << ", stderr: "
              << (said.empty() ? "nothing\n" : said.substr(0, 300) + (said.size() > 300 ? "...\n" : ""));

    EXPECT_EQ(viewer.cell_count, c.count);
    if (c.shows) {
        EXPECT_TRUE(shows_frame(*c.shows, viewer.cells, viewer.cell_count));
    }
    EXPECT_EQ(position, c.position);
    if (c.place != FILE_WITH) {
        EXPECT_EQ(viewer.dump_file, nullptr);
    }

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

}  // namespace
