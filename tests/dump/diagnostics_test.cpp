// The words of problems, from the reports of real reads of dumps in memory:
// the renderer's lines as its program test expects them, and the two ways a
// refused token is shown.
#include <gtest/gtest.h>

#include <string>

#include <borvex/diagnostics.h>
#include "owned_reader.h"

namespace {

const std::string FOUR =
    "0 4\n"
    "0 0.6 0 0.15 1 0 0\n"
    "0 0.2 0 0.15 0 1 0\n"
    "0 -0.2 0 0.15 0 0 1\n"
    "0 -0.6 0 0.15 1 1 1\n";

// The report of the `press`th read of `text`, from 1.
FrameReport report_of(const std::string& text, int press) {
    OwnedReader r(dump_new());
    dump_open_memory(r.get(), text.data(), (long long)text.size());
    CellTable table;
    int count = 0;
    FrameReport report = {};
    for (int i = 0; i < press; i++)
        dump_read_frame(r.get(), &table, &count, &report, NO_BUDGET);
    return report;
}

std::string line_of(const Problem& p) {
    char line[PROBLEM_TEXT + 64];
    format_problem(line, sizeof line, "dump", &p);
    return line;
}

// The renderer's problem lines, byte for byte, from the report, its
// consequence and, for an unfinished frame, its own words.
TEST(Diagnostics, RenderersLines) {
    std::string oversize = "0 105\n";
    for (int i = 0; i < 105; i++)
        oversize += "0 0 0 " + std::string(i == 104 ? "0.4" : "0.01") + " 1 0 0\n";
    struct Case {
        const char* name;
        std::string text;
        int press;
        long long position;       // the frame's position, as the renderer counts it
        const char* consequence;  // or null: the renderer's own words replace the message
        const char* line;
    } cases[] = {
        {"bad token in a record", FOUR + "1 2\n0 0 0 0.2 1 0 0\n0 x 0 0.2 0 1 0\n", 2, 2, "frame skipped",
         "dump:8:3: frame 2 (number 1): \"x\" where the y of cell 2 belongs is not a finite number; frame skipped"},
        {"bad token in a header", FOUR + "1 four\n" + FOUR, 2, 2, "nothing after it can be read",
         "dump:6:3: frame 2 (number 1): \"four\" where the cell count belongs is not an integer; nothing after it "
         "can be read"},
        {"endless token", std::string(200, '\0'), 1, 1, "nothing after it can be read",
         "dump:1:1: frame 1: a token of more than 64 bytes where the frame number belongs is too long; nothing "
         "after it can be read"},
        {"oversize frame", oversize, 1, 1, "drawn as the viewer shows them: the first 104",
         "dump:1:1: frame 1 (number 0): 105 cells; drawn as the viewer shows them: the first 104"},
        {"negative count", oversize + "1 -2\n", 2, 2, "drawn as the viewer shows it: no cells",
         "dump:107:3: frame 2 (number 1): negative cell count -2; drawn as the viewer shows it: no cells"},
        {"frame cut short", FOUR + FOUR + "2 2\n0 0 0 0.2 1 0 0\n0 0.5 0", 3, 3, nullptr,
         "dump:11:1: frame 3 (number 2): cut short at the end of the dump (still being written?); left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReport r = report_of(c.text, c.press);
        Problem p;
        ASSERT_TRUE(report_problem(&r, c.position, TOKEN_SHORT, &p));
        if (c.consequence)
            add_consequence(&p, c.consequence);
        else
            std::snprintf(p.message, sizeof p.message, "cut short at the end of the dump (still being written?); left out");
        EXPECT_EQ(line_of(p), c.line);
    }
}

// A refused token shown whole and escaped, as the inspector shows it, or cut
// short for a terminal, as the viewer and the renderer show it.
TEST(Diagnostics, RefusedTokenInBothStyles) {
    std::string forty(40, 'q');
    struct Case {
        std::string token;
        const char* full;   // the problem's message, TOKEN_FULL
        const char* brief;  // TOKEN_SHORT
    } cases[] = {
        {"1.5x", "\"1.5x\" where the x of cell 1 belongs is not a finite number",
         "\"1.5x\" where the x of cell 1 belongs is not a finite number"},
        {"\"a\\b\"", "\"\\x22a\\x5cb\\x22\" where the x of cell 1 belongs is not a finite number",
         "\"\"a\\b\"\" where the x of cell 1 belongs is not a finite number"},
        {"z\xC3\xBC", "\"z\\xc3\\xbc\" where the x of cell 1 belongs is not a finite number",
         "\"z??\" where the x of cell 1 belongs is not a finite number"},
        {forty, "\"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq\" where the x of cell 1 belongs is not a finite number",
         "\"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq...\" where the x of cell 1 belongs is not a finite number"},
        {std::string(100, 'q'), "a token of more than 64 bytes where the x of cell 1 belongs is too long for a number",
         "a token of more than 64 bytes where the x of cell 1 belongs is too long"},
        {"1e39", "\"1e39\" where the x of cell 1 belongs is out of range",
         "\"1e39\" where the x of cell 1 belongs is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        FrameReport r = report_of("3 1\n" + c.token + " 0 0 1 1 1 1\n", 1);
        ASSERT_EQ(r.outcome, FRAME_BAD_TOKEN);
        Problem full, brief;
        ASSERT_TRUE(report_problem(&r, 1, TOKEN_FULL, &full));
        ASSERT_TRUE(report_problem(&r, 1, TOKEN_SHORT, &brief));
        EXPECT_STREQ(full.message, c.full);
        EXPECT_STREQ(brief.message, c.brief);
        EXPECT_EQ(full.kind, PROBLEM_BAD_TOKEN);
        EXPECT_EQ(full.place.line, 2);
        EXPECT_EQ(full.place.column, 1);
        EXPECT_TRUE(full.numbered);
        EXPECT_EQ(full.frame_number, 3);
    }
}

// Only a read that tells of something wrong makes a problem.
TEST(Diagnostics, OnlyReadsTellingOfSomethingWrongMakeAProblem) {
    struct Case {
        std::string text;
        int press;
        bool problem;
    } cases[] = {
        {FOUR, 1, false},               // taken cleanly
        {"1 0\n", 1, false},            // taken, with no cells
        {"", 1, false},                 // at the end
        {FOUR, 2, false},               // at the end after a frame
        {FOUR + "1 2\n0 0", 2, true},   // cut short
        {"1 -1\n", 1, true},            // a negative count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FrameReport r = report_of(c.text, c.press);
        Problem p;
        EXPECT_EQ(report_problem(&r, 1, TOKEN_FULL, &p), c.problem);
    }
}

}  // namespace
