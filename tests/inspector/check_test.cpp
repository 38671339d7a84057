// borvex-check on small dumps: its problem lines, summary, JSON and exit
// status, and its agreement with the viewer's reader press by press.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "fifo.h"
#endif

#include "file_bytes.h"
#include "inspector/check.h"
#include "missing_text.h"
#include "owned_reader.h"
#include "run_check.h"

namespace {

using nlohmann::json;

std::string repeat(const std::string& s, int n) {
    // A count of 0 gives the empty string.
    std::string t;
    for (int i = 0; i < n; i++)
        t += s;
    return t;
}

// Replaces every "F" that starts a line or follows a line end with the dump's path.
std::string with_path(const std::string& expected, const std::string& path) {
    // The result is built apart from the pattern, so a path that itself contains an "F" isn't
    // expanded a second time.
    std::string out;
    for (size_t i = 0; i < expected.size(); i++) {
        // An "F" inside a message stays as it is, because neither the start of the text nor a line
        // end comes before it.
        if (expected[i] == 'F' && (i == 0 || expected[i - 1] == '\n'))
            out += path;
        else
            out += expected[i];
    }
    return out;
}

// The byte offset of a 1-based line and column of `text`.
long long offset_of(const std::string& text, long long line, long long column) {
    long long offset = 0;
    for (long long l = 1; l < line; l++)
        offset = (long long)text.find('\n', (size_t)offset) + 1;
    return offset + column - 1;
}

// One dump and all that is expected of it. The same row is checked against the text output, the
// JSON and a run with --strict, so its fields have to agree with one another.
struct Expected {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  // problem lines, "F" for the path
    // Runs parallel to lines: kinds[i] belongs to lines[i], and a "hint" here is what keeps that
    // line out of the problem count.
    std::vector<std::string> kinds;  // their kinds in the JSON
    // The status without --strict. Hints alone leave it at 0.
    int status;
    // The check reads on after the viewer has stopped, so frames can be larger than viewer_frames.
    // A damaged frame whose end is found counts in frames; an unfinished one doesn't.
    long long frames, viewer_frames;
    bool stops, incomplete;
    // These three cover the frames whose cells were read. A damaged frame is left out of them, and
    // one with a negative count enters as 0 cells.
    int fewest_cells;  // -1: no frame was read
    double mean_cells;
    int most_cells;
};

// Sixteen bytes with the line end: x, y, z, the radius and three colour numbers, all of them
// valid, so that a case has just the faults it adds itself.
const std::string RECORD = "0 0 0 0.1 1 1 1\n";

// Numbers are read across line ends, so layout alone never damages a frame here: a record of six
// numbers takes its seventh from the next line and earns a hint. It becomes a problem when the
// shift puts a fraction such as 0.5 where a whole colour number belongs.
std::vector<Expected> cases() {
    return {
        {"good", "1 2\n0.5 -0.25 1 0.125 1 0 0\n-1.5 2 0 0.25 0 1 1\n2 1\n0 0 -3 0.2 1 0 0\n", {}, {},
         0, 2, 2, false, false, 1, 1.5, 2},
        {"count zero", "1 1\n" + RECORD + "2 0\n", {}, {}, 0, 2, 2, false, false, 0, 0.5, 1},
        {"negative count", "1 -2\n2 1\n" + RECORD,
         {"F:1:3: frame 1 (number 1): negative cell count -2; the viewer shows no cells for this frame"}, {"negative_count"},
         1, 2, 2, false, false, 0, 0.5, 1},
        {"negative count after CR LF", "1 1\r\n0 0 0 0.1 1 1 1\r\n2 -3\r\n",
         {"F:3:3: frame 2 (number 2): negative cell count -3; the viewer shows no cells for this frame"}, {"negative_count"},
         1, 2, 2, false, false, 0, 0.5, 1},
        {"105 and 110 cells", "7 105\n" + repeat(RECORD, 105) + "8 110\n" + repeat(RECORD, 110),
         {"F:1:1: frame 1 (number 7): 105 cells; the viewer shows the first 104 and leaves out 1",
          "F:107:1: frame 2 (number 8): 110 cells; the viewer shows the first 104 and leaves out 6"},
         {"too_many_cells", "too_many_cells"}, 1, 2, 2, false, false, 105, 107.5, 110},
        {"not a number mid-record",
         "1 1\n" + RECORD + "2 2\n" + RECORD + "0 0 zero 0.1 1 1 1\n3 1\n0 0 0 0.1 1.0 0 1\n4 1\n0 0 0 0.1 1 0 1\n",
         {"F:5:5: frame 2 (number 2): \"zero\" where the z of cell 2 belongs is not a finite number; "
          "the viewer stops here and keeps showing frame 1",
          "F:7:11: frame 3 (number 3): \"1.0\" where the red of cell 1 belongs is not an integer; "
          "the viewer has stopped before this frame"},
         {"bad_token", "bad_token"}, 1, 4, 1, true, false, 1, 1.0, 1},
        {"not a number on one line", "1 1 0 0 0 0.1 1 1 1 2 1 0 0 x 0.1 1 1 1\n",
         {"F:1:5: frame 1 (number 1): hint: line 1: cell 1 starts mid-line; a record has a line of its own",
          "F:1:29: frame 2 (number 2): \"x\" where the z of cell 1 belongs is not a finite number; "
          "the viewer stops here and keeps showing frame 1"},
         {"hint", "bad_token"}, 1, 2, 1, true, false, 1, 1.0, 1},
        {"a record short of a number", "1 2\n0 0 0 0.1 1 1\n" + RECORD + "1\n2 0\n",
         {"F:2:1: frame 1 (number 1): hint: line 2 holds 6 numbers; a record has 7"},
         {"hint"}, 0, 2, 2, false, false, 0, 1.0, 2},
        {"a short record shifts a fraction into a colour", "1 2\n0 0 0 0.1 1 1\n0.5 0 0 0.2 1 0 1\n1\n3 0\n",
         {"F:3:1: frame 1 (number 1): \"0.5\" where the blue of cell 1 belongs is not an integer; "
          "the viewer stops here and shows no cells",
          "F:2:1: frame 1 (number 1): hint: line 2 holds 6 numbers; a record has 7"},
         {"bad_token", "hint"}, 1, 2, 0, true, false, 0, 0, 0},
        {"a header on two lines", "1\n1\n" + RECORD,
         {"F:1:1: frame 1 (number 1): hint: line 1 holds 1 number; a header has 2"},
         {"hint"}, 0, 1, 1, false, false, 1, 1.0, 1},
        {"a record on two lines, then a frame", "1 1\n0 0 0\n0.1 1 1 1\n2 1\n" + RECORD,
         {"F:2:1: frame 1 (number 1): hint: line 2 holds 3 numbers; a record has 7"},
         {"hint"}, 0, 2, 2, false, false, 1, 1.0, 1},
        {"two frames of no cells on one line", "1 0 2 0\n3 0\n",
         {"F:1:5: frame 2 (number 2): hint: line 1: the frame's header starts mid-line; a header has a line of its own"},
         {"hint"}, 0, 3, 3, false, false, 0, 0, 0},
        {"blank lines, CR LF, tabs and a byte order mark", "\xEF\xBB\xBF" "1 1\r\n\r\n\t0 0 0 0.1 1 1 1 \r\n\n2 0\r\n",
         {}, {}, 0, 2, 2, false, false, 0, 0.5, 1},
        {"quotes in a token", "1 1\n0 0 0 0.1 1 1 \"on\"\n",
         {"F:2:15: frame 1 (number 1): \"\\x22on\\x22\" where the blue of cell 1 belongs is not an integer; "
          "the viewer stops here and shows no cells"},
         {"bad_token"}, 1, 1, 0, true, false, -1, 0, 0},
        {"not a number in a header", "1 1\n" + RECORD + "x 1\n" + RECORD,
         {"F:3:1: frame 2: \"x\" where the frame number belongs is not an integer; the viewer stops here and "
          "keeps showing frame 1; the next frame cannot be found, so the check ends here"},
         {"bad_token"}, 1, 1, 1, true, false, 1, 1.0, 1},
        {"incomplete last frame", "1 1\n" + RECORD + "2 3\n" + RECORD + "0 0",
         {"F:3:1: frame 2 (number 2): the file ends after 1 of this frame's 3 cells; normal while the simulation is still "
          "writing: the viewer shows the frame once it is whole"},
         {"incomplete_frame"}, 1, 1, 1, false, true, 1, 1.0, 1},
        {"incomplete header", "1 1\n" + RECORD + "2",
         {"F:3:1: frame 2: the file ends inside this frame's header; normal while the simulation is still "
          "writing: the viewer shows the frame once it is whole"},
         {"incomplete_frame"}, 1, 1, 1, false, true, 1, 1.0, 1},
        {"no line end after the last number", "1 1\n0 0 0 0.1 1 1 1",
         {"F:1:1: frame 1 (number 1): the file ends right after the frame's last number; the viewer shows this frame once "
          "white space, a line end for example, follows it"},
         {"incomplete_frame"}, 1, 0, 0, false, true, -1, 0, 0},
        {"empty", "", {}, {}, 0, 0, 0, false, false, -1, 0, 0},
        {"white space only", " \r\n\t\n", {}, {}, 0, 0, 0, false, false, -1, 0, 0},
        {"timestamp as frame number", "5000000000 1\n0 0 x 0.1 1 1 1\n",
         {"F:2:5: frame 1 (number 5000000000): \"x\" where the z of cell 1 belongs is not a finite number; "
          "the viewer stops here and shows no cells"},
         {"bad_token"}, 1, 1, 0, true, false, -1, 0, 0},
        {"one cell, cut", "1 1\n0 0",
         {"F:1:1: frame 1 (number 1): the file ends after 0 of this frame's 1 cell; normal while the simulation is "
          "still writing: the viewer shows the frame once it is whole"},
         {"incomplete_frame"}, 1, 0, 0, false, true, -1, 0, 0},
        {"not a number, then the end", "1 2\n0 0 x 0.1 1 1 1\n0 0",
         {"F:2:5: frame 1 (number 1): \"x\" where the z of cell 1 belongs is not a finite number; "
          "the viewer stops here and shows no cells",
          "F:1:1: frame 1 (number 1): the file ends inside this frame"},
         {"bad_token", "incomplete_frame"}, 1, 0, 0, true, true, -1, 0, 0},
    };
}

// Splits the expected line "F:LINE:COLUMN: frame N: message" into its parts.
void parse_expected(const std::string& line, long long* l, long long* c, long long* frame, std::string* message) {
    // The expected line still has "F" in place of the path, so its first three colons are the ones
    // around the line and the column. An expanded path could bring colons of its own.
    size_t colon = line.find(':');
    size_t colon2 = line.find(':', colon + 1);
    size_t colon3 = line.find(':', colon2 + 1);
    *l = std::stoll(line.substr(colon + 1));
    *c = std::stoll(line.substr(colon2 + 1));
    // ": frame " is eight characters long, so this is the first digit of the frame's place in the
    // file. stoll stops at the first character that isn't part of the number, and the next ": "
    // after it, past any "(number N)", begins the message.
    size_t after_frame = colon3 + 8;
    *frame = std::stoll(line.substr(after_frame));
    *message = line.substr(line.find(": ", after_frame) + 2);
}

// Each dump goes through the program as text, as JSON, and with --strict in both forms, and the
// runs have to tell the same story.
TEST(Inspector, ProblemLinesSummaryNumbersAndStatus) {
    for (const Expected& e : cases()) {
        SCOPED_TRACE(e.name);
        TempFile dump(e.text);

        CheckRun text = run_check({dump.path});
        EXPECT_EQ(text.status, e.status);
        EXPECT_EQ(text.err, "");
        // Joined into one string and compared whole with all that comes before the summary, so an
        // extra line or a wrong order fails as surely as a missing one.
        std::string problems;
        for (const std::string& l : e.lines)
            problems += with_path(l, dump.path) + "\n";
        EXPECT_EQ(text.out.substr(0, text.out.find(dump.path + ": summary\n")), problems);

        CheckRun js = run_check({"--json", dump.path});
        EXPECT_EQ(js.status, e.status);
        json j = json::parse(js.out);
        EXPECT_EQ(j["file"], dump.path);
        // A fatal check, because the loop below uses one index for the JSON array and the expected
        // lines.
        ASSERT_EQ(j["problems"].size(), e.lines.size());
        for (size_t i = 0; i < e.lines.size(); i++) {
            const json& p = j["problems"][i];
            long long line, column, frame;
            std::string message;
            parse_expected(e.lines[i], &line, &column, &frame, &message);
            EXPECT_EQ(p["line"], line);
            EXPECT_EQ(p["column"], column);
            EXPECT_EQ(p["frame"], frame);
            // The byte offset is worked out here from the line and the column, so the program's
            // three ways of giving a place are checked against each other.
            EXPECT_EQ(p["byte"], offset_of(e.text, line, column));
            EXPECT_EQ(p["kind"], e.kinds[i]);
            // The JSON tells a hint by its kind, without the line's "hint: ".
            EXPECT_EQ(p["message"], e.kinds[i] == "hint" ? message.substr(6) : message);
        }
        long long hints = std::count(e.kinds.begin(), e.kinds.end(), "hint");
        // Hints are listed among the problems but counted apart: a dump with one hint and nothing
        // else has a problem_count of 0.
        EXPECT_EQ(j["problem_count"], (long long)e.lines.size() - hints);
        EXPECT_EQ(j["hint_count"], hints);
        EXPECT_NE(text.out.find("\nproblems: " + std::to_string(e.lines.size() - hints) + "\n"), std::string::npos);

        // --strict makes each hint a problem, and nothing else.
        CheckRun strict = run_check({"--strict", "--json", dump.path});
        // Hints raise a status of 0 to 1; a dump that already had a problem keeps the status it
        // had.
        EXPECT_EQ(strict.status, e.status == 0 && hints > 0 ? 1 : e.status);
        json sj = json::parse(strict.out);
        EXPECT_EQ(sj["problems"], j["problems"]);
        // Under --strict the hints count as problems too, while hint_count goes on telling how
        // many of them there were.
        EXPECT_EQ(sj["problem_count"], e.lines.size());
        EXPECT_EQ(sj["hint_count"], hints);
        // Cut at the place where the plain run's summary starts: if --strict prints the same
        // lines, that is also where its own summary starts.
        EXPECT_EQ(run_check({"--strict", dump.path}).out.substr(0, text.out.find(dump.path + ": summary\n")),
                  problems);
        // A dump that holds only the beginning of a frame isn't said to have no frames. That is
        // kept for empty files and ones with nothing but white space.
        EXPECT_EQ(j["no_frames"], e.frames == 0 && !e.incomplete);
        EXPECT_EQ(text.out.find("\nno frames\n") != std::string::npos, e.frames == 0 && !e.incomplete) << text.out;
        EXPECT_EQ(j["frames"], e.frames);
        EXPECT_EQ(j["viewer_frames"], e.viewer_frames);
        EXPECT_EQ(j["viewer_stops"], e.stops);
        EXPECT_EQ(j["incomplete_last_frame"], e.incomplete);
        // With no frame read there is nothing to take a minimum of, so the JSON gives null for the
        // ranges instead of a made-up 0.
        if (e.fewest_cells < 0) {
            EXPECT_TRUE(j["cells_per_frame"].is_null());
            EXPECT_TRUE(j["x"].is_null());
        } else {
            EXPECT_EQ(j["cells_per_frame"]["min"], e.fewest_cells);
            EXPECT_DOUBLE_EQ(j["cells_per_frame"]["mean"].get<double>(), e.mean_cells);
            EXPECT_EQ(j["cells_per_frame"]["max"], e.most_cells);
        }
    }
}

// The same frames in any layout give the same summary.
TEST(Inspector, SummaryIsTheSameInEveryLayout) {
    // One expected text serves all the layouts. They hold the same numbers in the same order and
    // differ only in the white space between them.
    const char* expected =
        "F: summary\n"
        "frames: 2; the viewer shows 2\n"
        "cells per frame: min 1, mean 1.5, max 2\n"
        "x: -1.5 to 0.5\n"
        "y: -0.25 to 2\n"
        "z: -3 to 1\n"
        "radius: 0.125 to 0.25\n"
        "colours (red green blue): 1 0 0 in 2 cells, 0 1 1 in 1 cell\n"
        "problems: 0\n";
    // A layout other than a line per header and per record gets a hint before the summary.
    struct Layout {
        const char* text;
        // One hint is expected for the whole dump, although every record of the single-line layout
        // starts mid-line. Column 5 is where cell 1 begins, right after "1 2 ".
        const char* hint;
    } layouts[] = {
        {"1 2\n0.5 -0.25 1 0.125 1 0 0\n-1.5 2 0 0.25 0 1 1\n2 1\n0 0 -3 0.2 1 0 0\n", ""},
        {"1 2 0.5 -0.25 1 0.125 1 0 0 -1.5 2 0 0.25 0 1 1 2 1 0 0 -3 0.2 1 0 0\n",
         "F:1:5: frame 1 (number 1): hint: line 1: cell 1 starts mid-line; a record has a line of its own\n"},
        {"1 2\r\n0.5 -0.25 1 0.125 1 0 0\r\n-1.5 2 0 0.25 0 1 1\r\n2 1\r\n0 0 -3 0.2 1 0 0\r\n", ""},
        {"1\t2\n\n0.5\t-0.25\t1\t0.125\t1\t0\t0\n-1.5 2 0 0.25 0 1 1\n  2 1\n0 0 -3 0.2 1 0 0\n\n", ""},
    };
    for (const Layout& layout : layouts) {
        const char* text = layout.text;
        // PrintToString escapes tabs and line ends, so a failure shows which layout it was.
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        TempFile dump(text);
        CheckRun run = run_check({dump.path});
        // The single-line layout returns 0 as well, because a hint is no problem without --strict.
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, with_path(std::string(layout.hint) + expected, dump.path));

        json j = json::parse(run_check({"--json", dump.path}).out);
        EXPECT_EQ(j["x"], json::parse(R"({"min": -1.5, "max": 0.5})"));
        EXPECT_EQ(j["y"], json::parse(R"({"min": -0.25, "max": 2})"));
        EXPECT_EQ(j["z"], json::parse(R"({"min": -3, "max": 1})"));
        EXPECT_EQ(j["radius"], json::parse(R"({"min": 0.125, "max": 0.25})"));
        // The order matters in this comparison: 1 0 0 is met first in the dump and has to be
        // listed first.
        EXPECT_EQ(j["colours"], json::parse(R"([{"red": 1, "green": 0, "blue": 0, "cells": 2},
                                                 {"red": 0, "green": 1, "blue": 1, "cells": 1}])"));
        EXPECT_EQ(j["other_colour_cells"], 0);
    }
}

TEST(Inspector, WholeOutputOfAStoppedAndUnfinishedDump) {
    TempFile dump("1 1\n" + RECORD + "2 1\n0 0 1e 0.1 1 1 1\n3 1\n0.5 0 0 0.2 1 0 1\n4 2\n" + RECORD);
    CheckRun run = run_check({dump.path});
    EXPECT_EQ(run.status, 1);
    // Three frames count: 1, the damaged 2 and 3. The ranges come from frames 1 and 3, so x
    // reaches 0.5 and the radius 0.2 even though the viewer stopped before frame 3. The unfinished
    // frame 4 adds none of its cells.
    EXPECT_EQ(run.out, with_path("F:4:5: frame 2 (number 2): \"1e\" where the z of cell 1 belongs is not a finite number; "
                                 "the viewer stops here and keeps showing frame 1\n"
                                 "F:7:1: frame 4 (number 4): the file ends after 1 of this frame's 2 cells; normal while the "
                                 "simulation is still writing: the viewer shows the frame once it is whole\n"
                                 "F: summary\n"
                                 "frames: 3; the viewer shows 1, then stops\n"
                                 "last frame: not finished yet\n"
                                 "cells per frame: min 1, mean 1.0, max 1\n"
                                 "x: 0 to 0.5\n"
                                 "y: 0 to 0\n"
                                 "z: 0 to 0\n"
                                 "radius: 0.1 to 0.2\n"
                                 "colours (red green blue): 1 1 1 in 1 cell, 1 0 1 in 1 cell\n"
                                 "problems: 2\n",
                                 dump.path));
}

// Where the simulation writes the dump, as the system names it.
#ifdef _WIN32
const char* const FIXED_PLACE = "c:\\BorvexClient\\Debug\\statedump.txt";
#else
// Used when neither the command line nor the environment names a dump. The case that relies on it
// expects an error, so the machine running the test must have no dump there.
const char* const FIXED_PLACE = "/mnt/c/BorvexClient/Debug/statedump.txt";
#endif

// The cases also settle who wins: an argument names the dump, without one the environment does,
// and failing both it is the fixed place. Options may follow the file name, short ones may be
// joined as in "-fx", and after "--" even "--json" is a file name.
TEST(Inspector, CommandLineAndUnopenableDumps) {
    TempFile good("1 1\n" + RECORD);
    struct Case {
        std::vector<std::string> args;
        // Handed to run_check as the environment's dump path; nullptr stands for none.
        const char* env;
        int status;
        // out_start is compared as a beginning only, and an empty one demands that nothing is
        // printed. err is compared whole.
        std::string out_start, err;
    } cases[] = {
        {{"--bogus"}, nullptr, 2, "", "borvex-check: unknown option --bogus (see borvex-check --help)\n"},
        {{"-fx", good.path}, nullptr, 2, "", "borvex-check: unknown option -x (see borvex-check --help)\n"},
        {{good.path, "--json"}, nullptr, 0, "{\"file\": ", ""},
        {{"a.txt", "b.txt"}, nullptr, 2, "",
         "borvex-check: one dump at a time: b.txt is one too many (see borvex-check --help)\n"},
        {{"/nonexistent/statedump.txt"}, nullptr, 2, "",
         "borvex-check: cannot open /nonexistent/statedump.txt: " + missing_text("/nonexistent/statedump.txt") + "\n"},
        {{"--json", "/tmp"}, nullptr, 2, "", "borvex-check: cannot open /tmp: Is a directory\n"},
        {{}, "/nonexistent/env.txt", 2, "",
         "borvex-check: cannot open /nonexistent/env.txt: " + missing_text("/nonexistent/env.txt") + "\n"},
        {{}, nullptr, 2, "", std::string("borvex-check: cannot open ") + FIXED_PLACE + ": " + missing_text(FIXED_PLACE) + "\n"},
        {{}, good.path.c_str(), 0, good.path + ": summary\n", ""},
        {{"--help"}, nullptr, 0, "usage: borvex-check [--json] [--follow] [--strict] [FILE]\n", ""},
        {{"--", "--json"}, nullptr, 2, "", "borvex-check: cannot open --json: " + missing_text("--json") + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        CheckRun run = run_check(c.args, c.env);
        EXPECT_EQ(run.status, c.status);
        // An empty beginning would match any output, so it needs a check of its own to mean that
        // there was none.
        if (c.out_start.empty()) {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_EQ(run.out.substr(0, c.out_start.size()), c.out_start);
        }
        EXPECT_EQ(run.err, c.err);
    }
}

// More distinct colours than the summary lists are counted together.
TEST(CheckSummary, ColoursPastTheListAreCountedTogether) {
    Summary s = {};
    CellTable t = {};
    // Two more colours than the list holds, one to a row. The loop writes this many rows into the
    // table, so the number has to stay within TABLE_ROWS.
    int rows = MAX_COLOURS + 2;
    for (int i = 0; i < rows; i++) {
        t.x[i] = (float)-i;
        t.radius[i] = 0.5f;
        // Green and blue stay 0 from the initialiser, so red alone makes each colour distinct, and
        // the place in the list equals the red value.
        t.red[i] = i;
    }
    CellColumns all = {t.x, t.y, t.z, t.radius, t.red, t.green, t.blue, rows, TABLE_ROWS};
    // A second frame over the same columns, cut down to row 0, whose colour is already in the
    // list. It has to raise that colour's count and not take a new place.
    CellColumns first = all;
    first.count = 1;
    add_frame(&s, &all);
    add_frame(&s, &first);
    EXPECT_EQ(s.colour_count, MAX_COLOURS);
    // Row 0 counted once from each of the two frames.
    EXPECT_EQ(s.colours[0].cells, 2);
    EXPECT_EQ(s.colours[MAX_COLOURS - 1].red, MAX_COLOURS - 1);
    // Rows MAX_COLOURS and MAX_COLOURS + 1 found the list full, and they are counted here.
    EXPECT_EQ(s.other_colour_cells, 2);
    // The smallest x is in the last row, whose colour didn't fit the list, so the ranges still
    // cover cells that are counted only under the other colours.
    EXPECT_EQ(s.x.min, (float)-(rows - 1));
    EXPECT_EQ(s.x.max, 0.0f);
}

// A frame with values of its own, so that frames can be told apart.
std::string frame(int n, int count) {
    // x carries the frame's number and y the cell's, so both a frame mistaken for another and
    // cells out of order show up. Cell 1 of frame 3 is "3.5 1 -1 0.25 1 0 1".
    std::string t = std::to_string(n) + " " + std::to_string(count) + "\n";
    for (int i = 0; i < count; i++)
        t += std::to_string(n) + ".5 " + std::to_string(i) + " -1 0.25 " + std::to_string(i % 2) + " 0 1\n";
    return t;
}

// The inspector says which frames the viewer shows; the viewer's reader,
// pressed again and again on the same dump, shows exactly those.
TEST(Inspector, AgreesWithTheViewerPressByPress) {
    // The viewer should show frames 1 to 5, among them an empty one, one of 105 cells and one with
    // a negative count. Frame 6 stops it with a nan, frame 7 is whole but comes too late, and
    // frame 8 is cut six bytes into its second record.
    std::string text = frame(1, 3) + frame(2, 0) + frame(3, 105) + "4 -2\n" + frame(5, 2) +
                       "6 2\n6.5 0 -1 0.25 0 0 1\n6.5 nan -1 0.25 1 0 1\n" + frame(7, 1) + frame(8, 2).substr(0, 30);
    TempFile dump(text);

    // A copy of the count and the table as they were at that step, because the checker goes on to
    // other frames before the comparison is made.
    struct Shown {
        int count;
        CellTable table;
    };
    // Both lists sit in one struct because the callback gets a single data pointer.
    struct Heard {
        std::vector<Shown> claimed;
        std::vector<ProblemKind> kinds;
    } heard;
    std::vector<Shown>& claimed = heard.claimed;
    std::vector<ProblemKind>& kinds = heard.kinds;
    Walk walk;
    // The order matters: the walk is set up and opened, the checker is attached to it, and only
    // then do the frames run, so that the callback hears the first one too.
    walk_init(&walk, "borvex-check", dump.path.c_str());
    ASSERT_TRUE(walk_open(&walk));
    Checker c;
    // The first member is the pointer handed back to the callbacks. The other calls stay null, and
    // stepped is the one this test sets.
    CheckCalls calls = {&heard, nullptr, nullptr, nullptr};
    // The lambda captures nothing, so it converts to a plain function pointer; what it gathers
    // goes out through data.
    calls.stepped = [](void* data, const Checker* c, const CheckStep* step) {
        Heard* h = (Heard*)data;
        if (step->shown)
            h->claimed.push_back({c->cell_count, c->table});
        for (int i = 0; i < step->problem_count; i++)
            h->kinds.push_back(step->problems[i].kind);
    };
    start_check(&c, &walk, false, &calls);
    walk_frames(&walk);
    walk_close(&walk);
    ASSERT_EQ(claimed.size(), 5u);
    // In file order: frame 3 has too many cells, frame 4 a negative count, frame 6 a bad token,
    // and frame 8 is incomplete. The check went on past the frame where the viewer stops.
    EXPECT_EQ(kinds, (std::vector<ProblemKind>{PROBLEM_TOO_MANY_CELLS, PROBLEM_NEGATIVE_COUNT, PROBLEM_BAD_TOKEN,
                                               PROBLEM_INCOMPLETE}));
    // Frames 1 to 7, including the damaged sixth and the seventh that the viewer doesn't reach.
    // The cut eighth isn't counted.
    EXPECT_EQ(c.summary.frames, 7);

    OwnedReader viewer(dump_new());
    char why[128];
    ASSERT_TRUE(dump_open(viewer.get(), dump.path.c_str(), false, why, sizeof why)) << why;
    // Declared outside the loop on purpose: a press that takes no frame has to leave the table and
    // the count of the press before as they were.
    CellTable table = {};
    int count = 0;
    FrameReport report;
    // Three presses more than there are frames to show, to see that the viewer stays stopped at
    // the damaged frame and doesn't step over it to frame 7.
    for (size_t press = 0; press < claimed.size() + 3; press++) {
        SCOPED_TRACE("press " + std::to_string(press + 1));
        dump_read_frame(viewer.get(), &table, &count, &report, READ_BUDGET);
        // Past the last claimed frame the expectation stays on that frame, just as the viewer
        // keeps showing it.
        const Shown& want = claimed[std::min(press, claimed.size() - 1)];
        EXPECT_EQ(report.outcome == FRAME_TAKEN, press < claimed.size());
        // Fatal, because the loop below indexes both tables up to this count.
        ASSERT_EQ(count, want.count);
        for (int i = 0; i < count; i++) {
            EXPECT_EQ(table.x[i], want.table.x[i]);
            EXPECT_EQ(table.y[i], want.table.y[i]);
            EXPECT_EQ(table.z[i], want.table.z[i]);
            EXPECT_EQ(table.radius[i], want.table.radius[i]);
            EXPECT_EQ(table.red[i], want.table.red[i]);
            EXPECT_EQ(table.green[i], want.table.green[i]);
            EXPECT_EQ(table.blue[i], want.table.blue[i]);
        }
    }
    dump_close(viewer.get());
    // Makes sure the list really ended at frame 5, whose x is 5.5. Without this, two readers wrong
    // in the same way could still agree.
    EXPECT_EQ(claimed.back().table.x[0], 5.5f);

    json j = json::parse(run_check({"--json", dump.path}).out);
    EXPECT_EQ(j["viewer_frames"], claimed.size());
}

// Standard input as the dump, and numbers in the JSON as short as reads back.
TEST(Inspector, StandardInputAndShortestNumbers) {
    // 33.94 and 0.3 have no exact binary form, so printing too many digits would show as a tail of
    // noise. 1e-3 has to come back as 0.001.
    TempFile dump("1 2\n33.94 0.1 -7 0.3 1 0 0\n1e-3 2 3 0.25 0 1 0\n");
    CheckRun piped = run_check({"--json", "-"}, nullptr, -1, dump.path.c_str());
    EXPECT_EQ(piped.status, 0) << piped.err;
    // Looked for in the raw text, because a parsed number no longer tells how many digits it was
    // written with.
    EXPECT_NE(piped.out.find("\"x\": {\"min\": 0.001, \"max\": 33.94}"), std::string::npos) << piped.out;
    EXPECT_NE(piped.out.find("\"radius\": {\"min\": 0.25, \"max\": 0.3}"), std::string::npos) << piped.out;
    EXPECT_NE(piped.out.find("\"file\": \"-\""), std::string::npos);
    EXPECT_EQ(json::parse(piped.out)["frames"], 1);
}

#ifndef _WIN32
// A path that is not UTF-8 (POSIX names are bytes; Windows names are not) still gives JSON that parses.
TEST(Inspector, JsonStaysJsonWhateverThePath) {
    // The bytes 0xFF and 0xFE occur in no valid UTF-8 text, so copying the path into the JSON
    // unchanged would make the parser below throw.
    std::string path = "/tmp/borvex-check-\xff\xfe-" + std::to_string(std::rand()) + ".txt";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("1 1\n0 0 0 0.1 1 1 1\n", f);
    std::fclose(f);
    CheckRun run = run_check({"--json", path});
    std::remove(path.c_str());
    EXPECT_EQ(run.status, 0) << run.err;
    json j = json::parse(run.out);
    // Each bad byte turns into one U+FFFD, the three bytes EF BF BD. The random part after the
    // last "-" is plain ASCII and comes through untouched.
    EXPECT_EQ(j["file"], "/tmp/borvex-check-\xef\xbf\xbd\xef\xbf\xbd-" + path.substr(path.rfind('-') + 1));
}
#endif

#ifndef _WIN32
// Waits up to 20 s for `path` to hold `part`.
bool wait_for(const std::string& path, const std::string& part) {
    // 400 tries, 50 ms apart. The file is read again from the start each time, so text written
    // before the call counts too: a file left by an earlier run has to be removed first.
    for (int i = 0; i < 400; i++) {
        if (file_bytes(path).find(part) != std::string::npos)
            return true;
        usleep(50000);
    }
    return false;
}

// --follow goes on as the dump grows, says once when it restarts and checks
// the new run from its first frame, and ends on Ctrl-C with the summary and
// the status of what it saw.
TEST(Inspector, FollowTellsRestartsAndEndsOnInterrupt) {
    TempFile dump("1 1\n" + RECORD);
    std::string out = dump.path + ".out", err = dump.path + ".err";
    pid_t pid = fork();
    // The child turns its output into files and becomes the checker. If exec fails it leaves
    // through _exit, so it neither runs the rest of the tests nor flushes output buffers copied
    // from the parent.
    if (pid == 0) {
        freopen(out.c_str(), "w", stdout);
        freopen(err.c_str(), "w", stderr);
        execl(BORVEX_CHECK, BORVEX_CHECK, "--follow", dump.path.c_str(), (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    FILE* f = std::fopen(dump.path.c_str(), "ab");
    // Frame 2 announces two cells and gets one for now; the other follows half a second later, so
    // the follower can come upon the frame half written.
    std::fputs(("2 2\n" + RECORD).c_str(), f);
    std::fclose(f);
    usleep(500000);
    f = std::fopen(dump.path.c_str(), "ab");
    std::fputs(RECORD.c_str(), f);
    std::fclose(f);
    // Good frames print nothing that could be waited for, so this pause gives the follower time to
    // read frame 2 before the file is replaced. Without it the frame would be missing from the
    // total below.
    usleep(500000);
    // The simulation starts again, shorter: its second frame is damaged.
    f = std::fopen(dump.path.c_str(), "wb");
    // The new run is 40 bytes long where the old one was 56, so the file is shorter than what has
    // already been read, and that shows as a truncation.
    std::fputs(("7 1\n" + RECORD + "8 1\n0 0 x 0.1 1 1 1\n").c_str(), f);
    std::fclose(f);
    EXPECT_TRUE(wait_for(out, "\"x\" where the z")) << file_bytes(out) << file_bytes(err);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    // The damaged frame makes the status 1: an interrupt ends the check in the ordinary way and
    // doesn't hide what was found.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(file_bytes(err), "borvex-check: " + dump.path + ": the dump was truncated; reading the new run from its first frame\n");
    std::string text = file_bytes(out);
    EXPECT_EQ(text.rfind(dump.path + ":4:5: frame 2 (number 8): \"x\" where the z of cell 1 belongs is not a finite "
                         "number; the viewer stops here and keeps showing frame 1\n", 0), 0u) << text;
    // The summary covers both runs.
    EXPECT_NE(text.find("frames: 4; the viewer shows 3, then stops\n"), std::string::npos) << text;
    EXPECT_NE(text.find("restarts: 1; the counts cover every run\n"), std::string::npos) << text;
    std::remove(out.c_str());
    std::remove(err.c_str());
}

// --follow on a dump the simulation has not made yet waits for it; a frame
// still being written when the check is stopped is said, and is no problem.
TEST(Inspector, FollowWaitsForTheDumpAndForgivesAFrameBeingWritten) {
    // The process id keeps test programs running side by side from using the same file.
    std::string path = "/tmp/borvex-check-late-" + std::to_string(getpid()) + ".txt";
    std::string out = path + ".out", err = path + ".err";
    pid_t pid = fork();
    if (pid == 0) {
        freopen(out.c_str(), "w", stdout);
        freopen(err.c_str(), "w", stderr);
        execl(BORVEX_CHECK, BORVEX_CHECK, "--follow", "--json", path.c_str(), (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The dump may be made only after this message; made earlier, it could be there at the first
    // try and the wait would not be tested.
    EXPECT_TRUE(wait_for(err, "waiting for it\n")) << file_bytes(err);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(("1 1\n" + RECORD + "2 2\n" + RECORD).c_str(), f);
    std::fclose(f);
    EXPECT_TRUE(wait_for(err, "has appeared")) << file_bytes(err);
    // A good frame and an unfinished one print nothing while the check follows, so there is only
    // time to wait on before the interrupt.
    usleep(300000);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    // Without --follow an unfinished last frame gives status 1; stopped while following, the same
    // state gives 0 and a problem_count of 0.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(file_bytes(err), "borvex-check: cannot open " + path + ": No such file or directory; waiting for it\n"
                          "borvex-check: " + path + ": the dump has appeared; reading it from its first frame\n");
    json j = json::parse(file_bytes(out));
    EXPECT_EQ(j["frames"], 1);
    EXPECT_EQ(j["incomplete_last_frame"], true);
    EXPECT_EQ(j["problem_count"], 0);
    EXPECT_EQ(j["restarts"], 0);
    std::remove(path.c_str());
    std::remove(out.c_str());
    std::remove(err.c_str());
}

// Feeds the pipe as feed_fifo does, failing the test when no reader took it all.
void feed(const std::string& path, const std::string& text, int open_ms, int write_ms) {
    // A plain function, so that std::thread can run it. The thread keeps its own copies of the
    // path and the text.
    EXPECT_TRUE(feed_fifo(path, text, open_ms, write_ms)) << "no reader took the pipe's bytes";
}

// A pipe that gives nothing for a second is said to be waited on, once, and
// then read as ever; one whose bytes come at once is read without a word.
TEST(Inspector, APipeWaitedOnForASecondIsSaidOnce) {
    struct Case {
        // Both delays of 1500 ms are well past the one second after which the program speaks up.
        int open_ms, write_ms;  // when the writer opens the pipe, and then writes
        bool told;
    } cases[] = {
        {0, 0, false},
        {1500, 0, true},  // no writer for a second and a half
        {0, 1500, true},  // a writer that writes nothing for as long
    };
    std::string fifo = "/tmp/borvex-check-pipe-" + std::to_string(getpid());
    std::string text = "1 1\n" + RECORD + "2 1\n" + RECORD;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.open_ms) + " " + std::to_string(k.write_ms));
        // A pipe for each case: mkfifo fails on a name that exists, which is why the loop removes
        // it at the end. This check comes before the thread starts, since leaving with a thread
        // not yet joined would end the whole program.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The writer needs a thread of its own because run_check returns only when the program has
        // finished, and the program is waiting for these bytes.
        std::thread writer(feed, fifo, text, k.open_ms, k.write_ms);
        CheckRun run = run_check({fifo});
        writer.join();
        std::remove(fifo.c_str());
        EXPECT_EQ(run.status, 0);
        // The whole error text is compared, so a second message fails the test, as does any
        // message at all in the prompt case.
        EXPECT_EQ(run.err, k.told ? "borvex-check: waiting for a writer on " + fifo + "\n" : "");
        EXPECT_NE(run.out.find("\nframes: 2; the viewer shows 2\n"), std::string::npos) << run.out;
    }
}

// Starts borvex-check with `args`, its output and errors in `out` and `err`.
pid_t start_check_program(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    pid_t pid = fork();
    if (pid == 0) {
        freopen(out.c_str(), "w", stdout);
        freopen(err.c_str(), "w", stderr);
        std::vector<char*> argv;
        std::string program = BORVEX_CHECK;
        argv.push_back(&program[0]);
        // execv wants pointers to writable characters, so the arguments are copied into strings
        // that stay alive until the program is replaced. The list has to end with a null pointer.
        std::vector<std::string> copy = args;
        for (std::string& a : copy)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // This can be -1 when the fork failed, so a caller has to check it before passing it on to
    // interrupt.
    return pid;
}

// Interrupts the program and returns its exit status, or -1.
int interrupt(pid_t pid) {
    // The pid must be above 0: given -1, kill would signal every process the test is allowed to
    // signal.
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 means the signal killed the program, which keeps that apart from an exit with a status of
    // its own.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --follow on a name that stays missing for a second says so once; the dump
// appearing later is checked as ever, and one that never appears ends the
// check with status 2 and no report, JSON or text.
TEST(Inspector, FollowSaysItWaitsForTheDumpAndWhenItNeverAppeared) {
    std::string path = "/tmp/borvex-check-awaited-" + std::to_string(getpid()) + ".txt";
    std::string out = path + ".out", err = path + ".err";
    std::string opening = "borvex-check: cannot open " + path + ": No such file or directory; waiting for it\n";
    std::string waiting = "borvex-check: waiting for " + path + " to appear\n";

    pid_t pid = start_check_program({"--follow", path}, out, err);
    ASSERT_GT(pid, 0);
    // This message comes after a second of waiting, so making the dump only now gives all three
    // messages their turn.
    EXPECT_TRUE(wait_for(err, "to appear\n")) << file_bytes(err);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(("1 1\n" + RECORD).c_str(), f);
    std::fclose(f);
    EXPECT_TRUE(wait_for(err, "has appeared")) << file_bytes(err);
    usleep(300000);
    EXPECT_EQ(interrupt(pid), 0);
    // Compared whole, so each message has to come exactly once and in this order.
    EXPECT_EQ(file_bytes(err), opening + waiting + "borvex-check: " + path +
                              ": the dump has appeared; reading it from its first frame\n");
    EXPECT_NE(file_bytes(out).find("\nframes: 1; the viewer shows 1\n"), std::string::npos) << file_bytes(out);
    // The dump has to go, or the runs below would find it at once.
    std::remove(path.c_str());

    // Inside this loop the name json is the flag and hides the JSON type.
    for (bool json : {false, true}) {
        SCOPED_TRACE(json);
        // The last run's lines are not what is waited for.
        std::remove(out.c_str());
        // wait_for would otherwise find "to appear" in the old file before the new program has
        // emptied it, and the interrupt would come too early.
        std::remove(err.c_str());
        pid = start_check_program(json ? std::vector<std::string>{"--follow", "--json", path}
                                       : std::vector<std::string>{"--follow", path},
                                  out, err);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(wait_for(err, "to appear\n")) << file_bytes(err);
        // Nothing was ever checked, so this is status 2, as for a dump that can't be opened, and
        // not the 0 of a check that found no problems.
        EXPECT_EQ(interrupt(pid), 2);
        EXPECT_EQ(file_bytes(err), opening + waiting + "borvex-check: " + path + " never appeared\n");
        EXPECT_EQ(file_bytes(out), "");
    }
    std::remove(out.c_str());
    std::remove(err.c_str());
}

// Followed, a pipe that gives nothing for a second is said to be waited on,
// then read as ever.
TEST(Inspector, FollowSaysItWaitsForAWriter) {
    std::string fifo = "/tmp/borvex-check-followed-pipe-" + std::to_string(getpid());
    std::string out = fifo + ".out", err = fifo + ".err";
    // The pipe has to exist before the program starts; otherwise this would test the wait for a
    // missing name.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = start_check_program({"--follow", fifo}, out, err);
    ASSERT_GT(pid, 0);
    // No writer opens the pipe until this message has come, so the wait is certain to be long
    // enough.
    EXPECT_TRUE(wait_for(err, "writer")) << file_bytes(err);
    // A frame with a problem, told as soon as it is read.
    std::thread writer(feed, fifo, "1 1\n" + RECORD + "2 -1\n", 0, 0);
    writer.join();
    // The negative count is there to give a line to wait for; two good frames would print nothing
    // before the summary, and the test would have to guess at a pause.
    EXPECT_TRUE(wait_for(out, ": frame 2 (number 2): ")) << file_bytes(out);
    EXPECT_EQ(interrupt(pid), 1);
    EXPECT_EQ(file_bytes(err), "borvex-check: waiting for a writer on " + fifo + "\n");
    // Both frames count as shown: a negative count gives the viewer a frame without cells but
    // doesn't stop it.
    EXPECT_NE(file_bytes(out).find("\nframes: 2; the viewer shows 2\n"), std::string::npos) << file_bytes(out);
    std::remove(fifo.c_str());
    std::remove(out.c_str());
    std::remove(err.c_str());
}

#endif

}  // namespace
