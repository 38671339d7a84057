// The viewer following its dump through the simulation's restarts: a dump
// that appears late, is truncated, rewritten, deleted and made again, or has
// a new file renamed over it. Each case is a script of what the simulation
// does and what each HOME then shows and says.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "shows_frame.h"
#include "viewer/viewer.h"

namespace {

// One reader for the whole program, as the viewer keeps one for its run.
DumpReader* const reader = dump_new();

// Frames told apart by their ids and sizes.
Frame make_frame(int id) {
    Random r(100 + id);
    return random_frame(&r, id, 2 + id);
}
const Frame A = make_frame(1), B = make_frame(2), C = make_frame(3), D = make_frame(4), E = make_frame(5);

enum Op {
    WRITE,       // the file emptied and written with `text` (the same file)
    APPEND,      // `text` added at the end
    REMOVE,      // the file deleted
    CREATE,      // a new file made under the path with `text`
    RENAME_OVER, // a new file with `text` renamed over the path
    PRESS,       // HOME: shows frame `shows` (0: nothing yet) and says `says` (a part of the one line, or nothing)
};

struct Step {
    Op op;
    std::string text;
    int shows;
    std::string says;
};

struct Case {
    const char* name;
    bool exists_at_start;
    std::vector<Step> steps;
};

const std::string TRUNCATED = "the dump was truncated; reading the new run from its first frame";
const std::string REWRITTEN = "the dump was rewritten; reading the new run from its first frame";
const std::string REPLACED = "the dump was replaced by a new file; reading the new run from its first frame";
const std::string GONE = "the dump was deleted; keeping the last frame until a new one appears";
const std::string APPEARED = "the dump has appeared; reading it from its first frame";

std::vector<Case> cases() {
    return {
        {"appears_after_start", false,
         {{PRESS, "", 0, ""}, {PRESS, "", 0, ""}, {CREATE, A.text + B.text, 0, ""}, {PRESS, "", 1, APPEARED},
          {PRESS, "", 2, ""}}},
        {"truncated_then_written_after_a_home", true,
         {{WRITE, A.text + B.text, 0, ""}, {PRESS, "", 1, ""}, {PRESS, "", 2, ""}, {WRITE, "", 0, ""},
          {PRESS, "", 2, TRUNCATED}, {PRESS, "", 2, ""}, {APPEND, C.text, 0, ""}, {PRESS, "", 3, ""}}},
        {"emptied_and_written_longer_before_the_next_home", true,
         {{WRITE, A.text, 0, ""}, {PRESS, "", 1, ""}, {WRITE, C.text + D.text + E.text, 0, ""},
          {PRESS, "", 3, REWRITTEN}, {PRESS, "", 4, ""}, {PRESS, "", 5, ""}}},
        {"deleted_and_made_again", true,
         {{WRITE, A.text + B.text, 0, ""}, {PRESS, "", 1, ""}, {REMOVE, "", 0, ""}, {CREATE, C.text, 0, ""},
          {PRESS, "", 3, REPLACED}, {PRESS, "", 3, ""}}},
        {"new_file_renamed_over", true,
         {{WRITE, A.text, 0, ""}, {PRESS, "", 1, ""}, {RENAME_OVER, C.text + D.text, 0, ""},
          {PRESS, "", 3, REPLACED}, {PRESS, "", 4, ""}}},
        {"deleted_with_no_new_file", true,
         {{WRITE, A.text + B.text, 0, ""}, {PRESS, "", 1, ""}, {REMOVE, "", 0, ""}, {PRESS, "", 1, GONE},
          {PRESS, "", 1, ""}, {CREATE, C.text, 0, ""}, {PRESS, "", 3, APPEARED}}},
        // The half of B read before the restart is not mixed into the new run's first frame.
        {"half_read_frame_is_dropped", true,
         {{WRITE, A.text + B.text.substr(0, B.text.size() / 2), 0, ""}, {PRESS, "", 1, ""}, {PRESS, "", 1, ""},
          {WRITE, C.text + D.text, 0, ""}, {PRESS, "", 3, REWRITTEN}, {PRESS, "", 4, ""}}},
        // A stop in the old run does not stop the new one.
        {"bad_token_then_restart", true,
         {{WRITE, A.text + "9 1\n0 0 oops 0.1 1 1 1\n", 0, ""}, {PRESS, "", 1, ""}, {PRESS, "", 1, "\"oops\""},
          {WRITE, C.text, 0, ""}, {PRESS, "", 3, REWRITTEN}}},
    };
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Frame* frame_by_id(int id) {
    const Frame* all[] = {&A, &B, &C, &D, &E};
    return all[id - 1];
}

void write_file(const std::string& path, const std::string& text, const char* mode) {
    FILE* f = std::fopen(path.c_str(), mode);
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

class Restart : public testing::TestWithParam<Case> {
protected:
    std::string dir, path;
    void SetUp() override {
        char name[] = "/tmp/borvex-restart-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        path = dir + "/statedump.txt";
    }
    void TearDown() override {
        dump_close(reader);
        viewer = initial_viewer_state();
        unlink(path.c_str());
        unlink((path + ".new").c_str());
        rmdir(dir.c_str());
    }
};

TEST_P(Restart, ShowsTheNewRunAndSaysSoOnce) {
    const Case& c = GetParam();
    if (c.exists_at_start)
        write_file(path, "", "wb");
    viewer = initial_viewer_state();
    viewer.dump_path = path.c_str();
    testing::internal::CaptureStderr();
    bool opened = open_dump(reader, path.c_str());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, c.exists_at_start);
    EXPECT_EQ(said.empty(), c.exists_at_start) << said;
    viewer.dump_file = reader;

    int step_number = 0;
    for (const Step& s : c.steps) {
        SCOPED_TRACE("step " + std::to_string(++step_number));
        switch (s.op) {
        case WRITE: write_file(path, s.text, "wb"); break;
        case APPEND: write_file(path, s.text, "ab"); break;
        case REMOVE: ASSERT_EQ(unlink(path.c_str()), 0); break;
        case CREATE: write_file(path, s.text, "wb"); break;
        case RENAME_OVER:
            write_file(path + ".new", s.text, "wb");
            ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
            break;
        case PRESS: {
            testing::internal::CaptureStderr();
            read_frame();
            said = testing::internal::GetCapturedStderr();
            if (s.shows == 0)
                EXPECT_EQ(viewer.cell_count, 0);
            else
                EXPECT_TRUE(shows_frame(*frame_by_id(s.shows), viewer.cells, viewer.cell_count));
            if (s.says.empty()) {
                EXPECT_EQ(said, "");
            } else {
                EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
                EXPECT_EQ(said.rfind("borvex: " + path + ": ", 0), 0u) << said;
                EXPECT_NE(said.find(s.says), std::string::npos) << said;
            }
            break;
        }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dump, Restart, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
