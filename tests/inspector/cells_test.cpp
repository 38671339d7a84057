// borvex-check on frames of any size: the summary covers every cell of every
// frame, what the viewer shows is told as before, and a frame above
// --max-cells is one problem, skipped, and the check goes on.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "run_check.h"

namespace {

using nlohmann::json;

const char* const RADII[] = {"0.25", "0.5", "0.75", "1"};
// The cycle of three is out of step with the cycle of four radii, so colour and radius together
// repeat only after twelve cells.
const int COLOURS[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Cell i of a large frame: x = i, y = -(i % 1000), z = i % 7 - 3, the radius
// and the colour cycling through the tables above.
std::string large_record(long long i) {
    // Cell 5, for example, becomes "5 -5 2 0.5 0 0 1": z is 5 % 7 - 3, the radius is entry 5 % 4
    // and the colour is entry 5 % 3.
    const int* c = COLOURS[i % 3];
    return std::to_string(i) + " " + std::to_string(-(i % 1000)) + " " + std::to_string(i % 7 - 3) + " " +
           RADII[i % 4] + " " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
}

std::string large_frame(long long number, long long cells) {
    std::string t = std::to_string(number) + " " + std::to_string(cells) + "\n";
    // The longest record of a million cells, such as "999999 -999 -3 0.75 0 0 1" with its line
    // end, is about 26 bytes. 32 a cell therefore spares the string from growing again and again.
    t.reserve((size_t)cells * 32);
    for (long long i = 0; i < cells; i++)
        t += large_record(i);
    return t;
}

// A frame of `cells` cells all at (0.5, 0.5, 0.5), radius 0.5, colour 1 1 1.
std::string small_frame(long long number, int cells) {
    // With no cells this gives the header line alone, which is a whole frame of its own.
    std::string t = std::to_string(number) + " " + std::to_string(cells) + "\n";
    for (int i = 0; i < cells; i++)
        t += "0.5 0.5 0.5 0.5 1 1 1\n";
    return t;
}

// Cells of colour `colour` (an index of COLOURS) among the first `cells` of a large frame.
long long cells_of_colour(long long cells, int colour) {
    // Counted by going through the same i % 3 cycle as large_record. Of 1000000 cells colour 0
    // gets one more than the others, because 1000000 is 3 * 333333 + 1.
    long long n = 0;
    for (long long i = 0; i < cells; i++)
        n += i % 3 == colour;
    return n;
}

std::string lines_before_summary(const CheckRun& run, const std::string& path) {
    // If the summary is missing, find gives npos and the whole output comes back, so the
    // comparison fails and prints everything the program said.
    return run.out.substr(0, run.out.find(path + ": summary\n"));
}

std::string summary(const CheckRun& run, const std::string& path) {
    // The result runs to the end of the output, so comparing it also proves that nothing follows
    // the summary. A missing summary gives the empty string.
    size_t at = run.out.find(path + ": summary\n");
    return at == std::string::npos ? "" : run.out.substr(at);
}

// A million cells in one frame: the counts, the ranges and the colours
// cover all of them; the viewer's share is told as ever.
TEST(InspectorCells, AMillionCellsAreAllInTheSummary) {
    // Large enough that y and z run through their full cycles, and small enough that the largest
    // x, 999999, is still exact in a float (below 2^24).
    const long long N = 1000000;
    TempFile dump(large_frame(1, N));
    std::string colours = "colours (red green blue): 1 0 0 in " + std::to_string(cells_of_colour(N, 0)) +
                          " cells, 0 1 0 in " + std::to_string(cells_of_colour(N, 1)) + " cells, 0 0 1 in " +
                          std::to_string(cells_of_colour(N, 2)) + " cells\n";
    // Pins the helper's counts to written-out numbers, so a slip in cells_of_colour can't pass by
    // agreeing with itself.
    EXPECT_EQ(colours, "colours (red green blue): 1 0 0 in 333334 cells, 0 1 0 in 333333 cells, 0 0 1 in 333333 cells\n");

    CheckRun run = run_check({dump.path});
    // The cells past the viewer's 104 are a problem, hence status 1, although the check itself
    // read the frame whole.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(lines_before_summary(run, dump.path),
              dump.path + ":1:1: frame 1 (number 1): 1000000 cells; the viewer shows the first 104 and leaves out 999896\n");
    EXPECT_EQ(summary(run, dump.path), dump.path + ": summary\n"
                                                   "frames: 1; the viewer shows 1\n"
                                                   "cells per frame: min 1000000, mean 1000000.0, max 1000000\n"
                                                   "x: 0 to 999999\n"
                                                   "y: -999 to 0\n"
                                                   "z: -3 to 3\n"
                                                   "radius: 0.25 to 1\n" +
                                                   colours + "problems: 1\n");

    json j = json::parse(run_check({"--json", dump.path}).out);
    // The JSON library compares numbers by value, so a mean written as 1000000.0 still equals the
    // integer here.
    EXPECT_EQ(j["cells_per_frame"], json::parse(R"({"min": 1000000, "mean": 1000000, "max": 1000000})"));
    EXPECT_EQ(j["x"], json::parse(R"({"min": 0, "max": 999999})"));
    EXPECT_EQ(j["y"], json::parse(R"({"min": -999, "max": 0})"));
    EXPECT_EQ(j["z"], json::parse(R"({"min": -3, "max": 3})"));
    EXPECT_EQ(j["radius"], json::parse(R"({"min": 0.25, "max": 1})"));
    // Arrays compare in order. Cells 0, 1 and 2 bring in the colours in the order of COLOURS, so
    // the list is built in that order too.
    json want = json::array();
    for (int c = 0; c < 3; c++)
        want.push_back({{"red", COLOURS[c][0]}, {"green", COLOURS[c][1]}, {"blue", COLOURS[c][2]},
                        {"cells", cells_of_colour(N, c)}});
    EXPECT_EQ(j["colours"], want);
    EXPECT_EQ(j["other_colour_cells"], 0);
    EXPECT_EQ(j["viewer_frames"], 1);
    EXPECT_EQ(j["problems"].size(), 1u);
    EXPECT_EQ(j["problems"][0]["kind"], "too_many_cells");
}

// A 2,000-cell frame among small ones: its cells past the viewer's 104
// widen the ranges and bring a colour of their own.
TEST(InspectorCells, ALargeFrameAmongSmallOnes) {
    // The radius of 2 is in cell index 500, y = -30 in 1000, the colour 0 1 1 in 1500 and x = 40
    // in 1999. A scan that stops early misses at least the last of them.
    std::string big = "2 2000\n";
    for (int i = 0; i < 2000; i++) {
        // The extremes and the odd colour lie past the rows the viewer shows.
        bool odd = i == 1500;
        big += std::to_string(i == 1999 ? 40 : 1) + " " + std::to_string(i == 1000 ? -30 : 0) + " 0 " +
               (i == 500 ? "2" : "0.5") + (odd ? " 0 1 1\n" : " 1 1 1\n");
    }
    std::string text = small_frame(1, 3) + big + small_frame(3, 2) + small_frame(4, 0);
    TempFile dump(text);
    CheckRun run = run_check({dump.path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines_before_summary(run, dump.path),
              dump.path + ":5:1: frame 2 (number 2): 2000 cells; the viewer shows the first 104 and leaves out 1896\n");
    // The mean is 2005 / 4 = 501.25, an exact tie that prints as 501.2. The white cells are 3 +
    // 1999 + 2 = 2004, and the empty fourth frame gives the minimum of 0.
    EXPECT_EQ(summary(run, dump.path), dump.path + ": summary\n"
                                                   "frames: 4; the viewer shows 4\n"
                                                   "cells per frame: min 0, mean 501.2, max 2000\n"
                                                   "x: 0.5 to 40\n"
                                                   "y: -30 to 0.5\n"
                                                   "z: 0 to 0.5\n"
                                                   "radius: 0.5 to 2\n"
                                                   "colours (red green blue): 1 1 1 in 2004 cells, 0 1 1 in 1 cell\n"
                                                   "problems: 1\n");
}

// Above --max-cells a frame is one problem and skipped; the next frame
// is read, and the frame's cells stay out of the summary.
TEST(InspectorCells, AFrameAboveTheLimitIsSkipped) {
    std::string text = small_frame(1, 1) + large_frame(2, 2000) + small_frame(3, 2);
    TempFile dump(text);
    // The test holds the beginning and the end of the problem line to fixed text and leaves the
    // wording between them free.
    const std::string tail = "; frame skipped: its cells are left out of the summary\n";
    for (bool json_output : {false, true}) {
        SCOPED_TRACE(json_output);
        std::vector<std::string> args = {"--max-cells", "1000", dump.path};
        if (json_output)
            args.insert(args.begin(), "--json");
        CheckRun run = run_check(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "");
        if (!json_output) {
            // The count's place: line 3, after "2 ".
            std::string lines = lines_before_summary(run, dump.path);
            std::string head = dump.path + ":3:3: frame 2 (number 2): ";
            EXPECT_EQ(lines.compare(0, head.size(), head), 0) << lines;
            // The sizes are unsigned: with a shorter line the subtraction below would wrap round
            // and substr would throw, so the test stops here instead.
            ASSERT_GE(lines.size(), tail.size());
            EXPECT_EQ(lines.substr(lines.size() - tail.size()), tail) << lines;
            // One line end means one problem line: the 2000 skipped records add no complaints of
            // their own.
            EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
            // The skipped frame still counts among the three frames, but the mean is taken over
            // the two that were read: (1 + 2) / 2 = 1.5. Had its cells got in, x would reach 1999.
            EXPECT_EQ(summary(run, dump.path), dump.path + ": summary\n"
                                                           "frames: 3; the viewer shows 3\n"
                                                           "cells per frame: min 1, mean 1.5, max 2\n"
                                                           "x: 0.5 to 0.5\n"
                                                           "y: 0.5 to 0.5\n"
                                                           "z: 0.5 to 0.5\n"
                                                           "radius: 0.5 to 0.5\n"
                                                           "colours (red green blue): 1 1 1 in 3 cells\n"
                                                           "problems: 1\n");
        } else {
            json j = json::parse(run.out);
            ASSERT_EQ(j["problems"].size(), 1u);
            EXPECT_EQ(j["problems"][0]["line"], 3);
            EXPECT_EQ(j["problems"][0]["column"], 3);
            EXPECT_EQ(j["problems"][0]["frame"], 2);
            EXPECT_EQ(j["problems"][0]["frame_number"], 2);
            EXPECT_EQ(j["problems"][0]["kind"], "frame_too_large");
            EXPECT_EQ(j["problem_count"], 1);
            EXPECT_EQ(j["frames"], 3);
            EXPECT_EQ(j["viewer_frames"], 3);
            // The limit belongs to the check and not to the viewer, so a skipped frame doesn't
            // count as the viewer stopping.
            EXPECT_EQ(j["viewer_stops"], false);
        }
    }
    // At the limit the frame is read whole.
    CheckRun at = run_check({"--max-cells", "2000", dump.path});
    // The limit is inclusive: 2000 cells pass a limit of 2000. The status stays 1 because the
    // viewer still leaves out 1896 of them.
    EXPECT_EQ(at.status, 1);
    EXPECT_NE(at.out.find(": 2000 cells; the viewer shows the first 104 and leaves out 1896\n"), std::string::npos)
        << at.out;
    // Now that the large frame is read, the mean is (1 + 2000 + 2) / 3, printed as 667.7, and its
    // x values widen the range to 0 and 1999.
    EXPECT_NE(at.out.find("\ncells per frame: min 1, mean 667.7, max 2000\nx: 0 to 1999\n"), std::string::npos) << at.out;
}

// A header that announces two thousand million cells and then ends costs
// only what arrived: the check ends quickly with an unfinished frame. Under
// the default limit the header is refused first and the frame skipped.
TEST(InspectorCells, AHugeCountThatEndsSoonIsAnUnfinishedFrame) {
    // Two thousand million still fits a 32-bit int, so this is a valid count and not an overflow.
    // Three records follow it.
    std::string text = small_frame(1, 1) + "2 2000000000\n" + large_record(0) + large_record(1) + large_record(2);
    TempFile dump(text);
    // This limit is above what a 32-bit int holds, so the option has to be kept in a wider type
    // for the frame to get through.
    CheckRun run = run_check({"--max-cells", "3000000000", dump.path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines_before_summary(run, dump.path),
              dump.path + ":3:1: frame 2 (number 2): the file ends after 3 of this frame's 2000000000 cells; normal "
                          "while the simulation is still writing: the viewer shows the frame once it is whole\n");
    // An unfinished frame isn't counted among the frames; it is told on a line of its own.
    EXPECT_NE(run.out.find("\nframes: 1; the viewer shows 1\nlast frame: not finished yet\n"), std::string::npos)
        << run.out;

    // The default limit of 100000000 is below the announced count, so two lines are due: the
    // refusal at the count, column 3, and then the end of the file inside the frame, at its
    // header.
    CheckRun limited = run_check({dump.path});
    EXPECT_EQ(limited.status, 1);
    std::string lines = lines_before_summary(limited, dump.path);
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the text.
    EXPECT_EQ(lines.rfind(dump.path + ":3:3: frame 2 (number 2): ", 0), 0u) << lines;
    EXPECT_NE(lines.find("; frame skipped: its cells are left out of the summary\n" + dump.path +
                         ":3:1: frame 2 (number 2): the file ends inside this frame\n"),
              std::string::npos)
        << lines;
}

TEST(InspectorCells, MaxCellsOnTheCommandLine) {
    // One cell exactly, so that a limit of 1, the smallest allowed, still accepts the whole dump.
    TempFile good("1 1\n0 0 0 0.1 1 1 1\n");
    // The accepted and refused values meet at the edges: 1 passes and 0 doesn't, and the largest
    // signed 64-bit number passes while the next one is refused and not wrapped or clamped. An
    // exponent, an empty value and an option with nothing after it are refused as well.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"--max-cells", "1", good.path}, 0, ""},
        {{"--max-cells=9223372036854775807", good.path}, 0, ""},
        {{"--max-cells", "0", good.path}, 2,
         "borvex-check: --max-cells wants a whole number of cells from 1, not '0' (see borvex-check --help)\n"},
        {{"--max-cells", "1e6", good.path}, 2,
         "borvex-check: --max-cells wants a whole number of cells from 1, not '1e6' (see borvex-check --help)\n"},
        {{"--max-cells=", good.path}, 2,
         "borvex-check: --max-cells wants a whole number of cells from 1, not '' (see borvex-check --help)\n"},
        {{"--max-cells=9223372036854775808", good.path}, 2,
         "borvex-check: --max-cells wants a whole number of cells from 1, not '9223372036854775808' "
         "(see borvex-check --help)\n"},
        {{good.path, "--max-cells"}, 2, "borvex-check: --max-cells wants a value (see borvex-check --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        CheckRun run = run_check(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        // A usage error prints nothing on standard output, while an accepted limit has to print a
        // report.
        EXPECT_EQ(run.out.empty(), c.status == 2);
    }
    std::string help = run_check({"--help"}).out;
    EXPECT_NE(help.find("\n  --max-cells N  skip, as a problem, a frame of more than N cells (default 100000000)\n"),
              std::string::npos)
        << help;
}

}  // namespace
