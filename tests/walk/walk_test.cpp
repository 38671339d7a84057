// The frame walk over small dumps in files: the order of its calls for a
// refused frame, an unfinished end, a range past the end and a followed
// restart; frames reached through the index as by passing, in any order, in
// a compressed dump and from another walk's index; and the shared
// options' table, its refusals and a program's choice of its entries.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <borvex/walk.h>
#include "compress.h"

namespace {

namespace fs = std::filesystem;

const char* const PROGRAM = "borvex-walk-test";

// A frame of `count` records, each record's x its index, on lines of their own.
std::string frame_text(long long number, int count) {
    std::string t = std::to_string(number) + " " + std::to_string(count) + "\n";
    for (int i = 0; i < count; i++)
        t += std::to_string(i) + " 0 0 1 1 0 0\n";
    return t;
}

// Each call of the walk, as one line, in the order made.
struct Calls {
    std::vector<std::string> seen;
    // Set by WalkTest::walk to a Walk that lives on its stack, so it is there for the callbacks to
    // read while the walk runs and must not be used once walk has returned.
    Walk* walk = nullptr;
    // 0 stops at no run; the walk is ended by setting `interrupted` from within the taken
    // callback.
    long long stop_at_run = 0;   // interrupt the walk at the first frame of this run
    int followed_restarts = 0;
    std::string replace_path;    // at position 2 of run 1, put this dump in place of the one followed
    std::string replacement;
    // The walk is handed the address of this flag and ends when it becomes nonzero. The type is
    // the one a signal handler may write, though here a callback or the test itself sets it.
    volatile std::sig_atomic_t interrupted = 0;
};

// `data` must be a Calls: the walk passes back the pointer put in calls.data, and the cast checks
// nothing. A test that puts something else there needs callbacks of its own.
void add(void* data, const std::string& line) {
    ((Calls*)data)->seen.push_back(line);
}

bool taken(void* data, const WalkFrame* f) {
    Calls* c = (Calls*)data;
    // The cells are counted from the columns when the frame has them, and from table_count
    // otherwise, so one wording serves both ways of reading a frame.
    add(data, "taken " + std::to_string(f->position) + " number " + std::to_string(f->number) + " cells " +
                  std::to_string(f->columns ? f->columns->count : f->table_count));
    // The check on the run keeps the replacement to once: a second frame in the new dump is at
    // position 2 as well, but of a later run.
    if (!c->replace_path.empty() && c->walk->run == 1 && f->position == 2) {
        std::string other = c->replace_path + ".new";
        // The stream is a temporary, closed at the end of this statement, so the new dump is whole
        // on disk before it is renamed over the old one. The walk following the path therefore
        // meets either the old file or the complete new one, never a half-written one.
        std::ofstream(other, std::ios::binary) << c->replacement;
        fs::rename(other, c->replace_path);
    }
    // Without this a followed walk would go on waiting for more frames after the last one, and the
    // test would not end.
    if (c->stop_at_run && c->walk->run == c->stop_at_run)
        c->interrupted = 1;
    return true;
}

void passed(void* data, const WalkFrame* f) {
    add(data, "passed " + std::to_string(f->position));
}

void refused(void* data, long long position, const FrameReport*, WalkRefusal what) {
    // Indexed by the value of the WalkRefusal, so the words must stay in the order of its
    // enumerators.
    const char* words[] = {"skipping", "skipped", "unreadable"};
    add(data, "refused " + std::to_string(position) + " " + words[what]);
}

void unfinished(void* data, long long position, const FrameReport*) {
    add(data, "unfinished " + std::to_string(position));
}

void unreadable(void* data, const FrameReport*) {
    add(data, "unreadable");
}

void past_end(void* data, long long end, bool told) {
    add(data, "past end " + std::to_string(end) + (told ? " told" : ""));
}

bool followed(void* data, FollowEvent event, bool restart) {
    add(data, std::string("followed ") + (event == FOLLOW_REPLACED ? "replaced" : "other") +
                  (restart ? " restart" : ""));
    return true;
}

// Leaves a "line" among the calls, which shows where a told line falls between them: for a refused
// frame it comes before the refused callback, not after.
void before_line(void* data) {
    add(data, "line");
}

class WalkTest : public ::testing::Test {
protected:
    fs::path folder;

    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/walk_test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        // The index is kept in the test's own cache.
        setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    }

    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail a test that passed.
        fs::remove_all(folder, ignored);
    }

    std::string write_dump(const std::string& name, const std::string& text) {
        std::string path = (folder / name).string();
        // Binary, so that compressed bytes and line ends reach the file unchanged. The temporary
        // stream is closed at the end of the statement, so the dump is complete when its path is
        // returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Walks `path` as `frames` asks, recording the calls into `calls`; the lines told in `*told`.
    WalkEnd walk(const std::string& path, FrameSelection frames, bool use_index, bool follow, Calls* calls,
                 std::string* told, bool* clean = nullptr, WalkRead (*choose)(void*, long long) = nullptr) {
        Walk w;
        walk_init(&w, PROGRAM, path.c_str());
        w.frames = frames;
        w.use_index = use_index;
        w.follow = follow;
        w.interrupted = &calls->interrupted;
        w.calls.data = calls;
        w.calls.choose = choose;
        w.calls.taken = taken;
        w.calls.passed = passed;
        w.calls.refused = refused;
        w.calls.unfinished = unfinished;
        w.calls.unreadable = unreadable;
        w.calls.past_end = past_end;
        w.calls.followed = followed;
        w.calls.before_line = before_line;
        calls->walk = &w;
        // Capturing starts before walk_open, since opening the dump can tell a line of its own.
        testing::internal::CaptureStderr();
        WalkEnd end = walk_open(&w) ? walk_frames(&w) : WALK_NEVER_OPEN;
        *told = testing::internal::GetCapturedStderr();
        // Read before walk_close, while the walk still holds its results.
        if (clean)
            *clean = w.clean;
        walk_close(&w);
        return end;
    }
};

TEST_F(WalkTest, ARefusedFrameIsToldThenSkippedAndTheWalkGoesOn) {
    std::string text = frame_text(10, 2) + "11 2\n0 0 0 1 1 0 0\n0 zz 0 1 1 0 0\n" + frame_text(12, 1);
    std::string path = write_dump("refused.txt", text);
    Calls calls;
    std::string told;
    bool clean = true;
    EXPECT_EQ(walk(path, all_frames(), true, false, &calls, &told, &clean), WALK_AT_END);
    std::vector<std::string> expected = {"taken 1 number 10 cells 2", "line", "refused 2 skipping",
                                         "refused 2 skipped", "taken 3 number 12 cells 1", "past end 3"};
    EXPECT_EQ(calls.seen, expected);
    EXPECT_FALSE(clean);
    // One line, in the one voice: the program, the place, the frame, what is done.
    std::string start = std::string(PROGRAM) + ": " + path + ":6:3: frame 2 (number 11): ";
    // rfind from position 0 can match only at the very start, so this asks whether `told` begins
    // with `start`.
    EXPECT_EQ(told.rfind(start, 0), 0u) << told;
    EXPECT_NE(told.find("\"zz\""), std::string::npos) << told;
    // 16 is the length of "; frame skipped" with its newline. If `told` were shorter, the
    // subtraction would wrap round and substr would throw, which fails the test too.
    EXPECT_EQ(told.substr(told.size() - 16), "; frame skipped\n") << told;
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1);
}

TEST_F(WalkTest, ARefusedHeaderIsToldAndNothingAfterItIsRead) {
    std::string path = write_dump("header.txt", frame_text(1, 1) + "x 1\n0 0 0 1 1 0 0\n" + frame_text(3, 1));
    Calls calls;
    std::string told;
    EXPECT_EQ(walk(path, all_frames(), true, false, &calls, &told), WALK_CANNOT_READ);
    std::vector<std::string> expected = {"taken 1 number 1 cells 1", "line", "refused 2 unreadable"};
    EXPECT_EQ(calls.seen, expected);
    std::string start = std::string(PROGRAM) + ": " + path + ":3:1: frame 2: ";
    EXPECT_EQ(told.rfind(start, 0), 0u) << told;
    // 31 is the length of the expected ending, its newline included.
    EXPECT_EQ(told.substr(told.size() - 31), "; nothing after it can be read\n") << told;
}

TEST_F(WalkTest, AnUnfinishedEndIsToldAndEndsTheWalk) {
    // The header promises three records, but the text stops inside the second, after four of its
    // seven fields and with no newline.
    std::string path = write_dump("cut.txt", frame_text(1, 1) + "2 3\n0 0 0 1 1 0 0\n0 0 0 1");
    Calls calls;
    std::string told;
    bool clean = true;
    EXPECT_EQ(walk(path, all_frames(), true, false, &calls, &told, &clean), WALK_CUT_SHORT);
    std::vector<std::string> expected = {"taken 1 number 1 cells 1", "line", "unfinished 2"};
    EXPECT_EQ(calls.seen, expected);
    EXPECT_FALSE(clean);
    std::string start = std::string(PROGRAM) + ": " + path + ":";
    EXPECT_EQ(told.rfind(start, 0), 0u) << told;
    EXPECT_NE(told.find("cut short at the end of the dump (still being written?); left out\n"), std::string::npos)
        << told;
}

TEST_F(WalkTest, ARangePastTheEndIsToldOnceWithThePositionsMissing) {
    std::string path = write_dump("three.txt", frame_text(1, 1) + frame_text(2, 2) + frame_text(3, 3));
    struct Case {
        FrameSelection frames;
        std::vector<std::string> seen;
        std::string told;  // after the program's name
    } cases[] = {
        {{2, 5, 1},
         {"taken 2 number 2 cells 2", "taken 3 number 3 cells 3", "line", "past end 3 told"},
         ": the dump ends at position 3; positions 4 to 5 were not written\n"},
        {{3, LAST_FRAME, 1}, {"taken 3 number 3 cells 3", "past end 3"}, ""},
        {{1, 9, 4}, {"taken 1 number 1 cells 1", "line", "past end 3 told"},
         ": the dump ends at position 3; positions 5 to 9 in steps of 4 were not written\n"},
    };
    // A closed range names the first selected position that is missing, not merely the one after
    // the end: 1 to 9 in steps of 4 selects 1, 5 and 9, the dump ends at 3, so 5 is the first one
    // told. An open range asks for no particular end, so nothing is told. Both must hold with and
    // without the index.
    for (Case& c : cases) {
        for (bool index : {true, false}) {
            Calls calls;
            std::string told;
            EXPECT_EQ(walk(path, c.frames, index, false, &calls, &told), WALK_AT_END);
            EXPECT_EQ(calls.seen, c.seen) << c.frames.first << "-" << c.frames.last << " index " << index;
            EXPECT_EQ(told, c.told.empty() ? "" : std::string(PROGRAM) + ": " + path + c.told);
        }
    }
}

TEST_F(WalkTest, AFollowedRestartIsToldAndCountedAsANewRun) {
    std::string path = write_dump("followed.txt", frame_text(1, 1) + frame_text(2, 2));
    Calls calls;
    calls.replace_path = path;
    calls.replacement = frame_text(70, 3) + frame_text(71, 1);
    // Run 2 is interrupted at its first frame, so number 70 is taken and number 71 never is.
    calls.stop_at_run = 2;
    std::string told;
    EXPECT_EQ(walk(path, all_frames(), true, true, &calls, &told), WALK_STOPPED);
    std::vector<std::string> expected = {"taken 1 number 1 cells 1", "taken 2 number 2 cells 2", "line",
                                         "followed replaced restart", "taken 1 number 70 cells 3"};
    EXPECT_EQ(calls.seen, expected);
    char line[WALK_LINE_SIZE];
    // The expected words come from the same function that describes the event to users, so this
    // test pins the prefix, the newline and the choice of event, not the wording.
    describe_follow_event(line, sizeof line, path.c_str(), FOLLOW_REPLACED);
    EXPECT_EQ(told, std::string(PROGRAM) + ": " + line + "\n");
}

TEST_F(WalkTest, FramesReachedThroughTheIndexAreThoseReachedByPassing) {
    std::string text;
    for (int i = 0; i < 12; i++)
        text += frame_text(100 + i, i % 4);
    std::string path = write_dump("twelve.txt", text);
    // Starts and steps that fall differently against the twelve frames. The first selects 2, 5, 8
    // and 11, with numbers 101, 104, 107 and 110 and cells 1, 0, 3 and 2; frames with no records
    // are thus reached as well. The second has its last position, 8, between two steps. The fourth
    // ends exactly on the last frame.
    FrameSelection selections[] = {{2, 11, 3}, {1, 8, 3}, {5, LAST_FRAME, 2}, {12, 12, 1}, {4, LAST_FRAME, 1}};
    for (const FrameSelection& s : selections) {
        std::vector<std::string> expected;
        // Position p was written with i = p - 1, so its number is 99 + p and its count (p - 1) %
        // 4. The last position is compared only for a closed range.
        for (long long p = s.first; p <= 12 && (s.last == LAST_FRAME || p <= s.last); p += s.every)
            expected.push_back("taken " + std::to_string(p) + " number " + std::to_string(99 + p) + " cells " +
                               std::to_string((p - 1) % 4));
        expected.push_back("past end 12");
        // A closed range inside the dump is done at its last position and never looks for the end,
        // so no "past end" is called.
        if (s.last != LAST_FRAME)
            expected.pop_back();
        // Passing; the index built; the index loaded from the cache.
        for (bool index : {false, true, true}) {
            Calls calls;
            std::string told;
            WalkEnd end = walk(path, s, index, false, &calls, &told);
            EXPECT_EQ(end, s.last == LAST_FRAME ? WALK_AT_END : WALK_DONE);
            EXPECT_EQ(calls.seen, expected) << s.first << "-" << s.last << "/" << s.every << " index " << index;
            EXPECT_EQ(told, "");
        }
    }
    // The index was kept in the cache, and loaded from it.
    EXPECT_FALSE(fs::is_empty(folder / "cache" / "borvex"));
}

TEST_F(WalkTest, AnyFrameIsReachedAloneInAnyOrder) {
    std::string text;
    for (int i = 0; i < 9; i++)
        text += frame_text(500 + i, 1 + i % 3);
    std::string path = write_dump("nine.txt", text);
    Walk w;
    walk_init(&w, PROGRAM, path.c_str());
    ASSERT_TRUE(walk_open(&w));
    // Forwards, backwards and the same frame again after another. Position 9, for instance, holds
    // number 508 and 1 + 8 % 3 = 3 records.
    for (long long p : {5, 2, 9, 1, 9, 3}) {
        FrameReport report;
        ASSERT_TRUE(walk_read_at(&w, p, WALK_COLUMNS, &report)) << p;
        EXPECT_EQ(report.frame_number, 499 + p);
        EXPECT_EQ(w.columns.count, 1 + (p - 1) % 3);
        EXPECT_EQ(w.position, p);
    }
    FrameReport report;
    // One past the last frame fails as the end of the dump, which a caller can tell from a read
    // error by the outcome.
    EXPECT_FALSE(walk_read_at(&w, 10, WALK_COLUMNS, &report));
    EXPECT_EQ(report.outcome, FRAME_AT_END);
    walk_close(&w);
}

// A program that reads frames in any order (the Python module): a pipe
// with no writer opens at once, a missing dump leaves its errno, and the
// index is loaded with every frame asked for.
TEST_F(WalkTest, ADumpReadInAnyOrderOpensWithoutWaitingAndIsIndexed) {
    std::string plain = write_dump("three.txt", frame_text(1, 1) + frame_text(2, 2) + frame_text(3, 3));
    std::string fifo = (folder / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string missing = (folder / "nowhere.txt").string();
    const struct {
        std::string path;
        bool always_index, opens;
        int error;
        bool indexed;
    } cases[] = {
        {plain, true, true, 0, true},
        {plain, false, true, 0, false},
        {fifo, true, true, 0, false},  // nothing to index a pipe by: it is never waited on
        {missing, true, false, ENOENT, false},
        {folder.string(), true, false, EISDIR, false},
    };
    for (const auto& c : cases) {
        Walk w;
        walk_init(&w, PROGRAM, c.path.c_str());
        // Opening a pipe for reading ordinarily waits until something opens it for writing;
        // nothing ever does here, so without this the test would hang on the pipe's case.
        w.never_blocks = true;
        w.always_index = c.always_index;
        std::vector<std::string> lines;
        w.calls.data = &lines;
        // Here `data` is the vector of lines and not a Calls, which is why this walk sets none of
        // the shared callbacks. The lambda captures nothing, so it converts to the plain function
        // pointer needed.
        w.calls.line = [](void* data, const char* text) { ((std::vector<std::string>*)data)->push_back(text); };
        EXPECT_EQ(walk_open(&w), c.opens) << c.path;
        EXPECT_EQ(w.open_error, c.error) << c.path;
        // Being indexed counts here only together with a path in the cache.
        EXPECT_EQ(w.indexed && w.index.cache_path[0] != '\0', c.indexed) << c.path;
        EXPECT_EQ(lines.size(), c.opens ? 0u : 1u) << c.path;
        walk_close(&w);
    }
}

// A frame behind the reader of a compressed dump, which is read only
// onwards, is reached by reading the dump again from its start.
TEST_F(WalkTest, AFrameBehindTheReaderOfACompressedDumpIsReachedAgain) {
    std::string text;
    for (int i = 0; i < 9; i++)
        text += frame_text(700 + i, 2 + i % 4);
    std::vector<std::pair<std::string, std::string>> forms = {{"nine.txt.gz", gzip_text(text)}};
    if (HAVE_ZSTD)
        forms.push_back({"nine.txt.zst", zstd_text(text)});
    for (const auto& form : forms) {
        std::string path = write_dump(form.first, form.second);
        Walk w;
        walk_init(&w, PROGRAM, path.c_str());
        w.never_blocks = true;
        w.always_index = true;
        ASSERT_TRUE(walk_open(&w));
        ASSERT_TRUE(dump_compressed(w.reader));
        // Each step back makes the reader start over. The second 1 does so too: reading it left
        // the position at 1, and reaching it again must bring the position back to 0.
        for (long long p : {6, 2, 9, 1, 1, 4, 3}) {
            FrameReport report;
            ASSERT_TRUE(walk_reach(&w, p, &report)) << form.first << " " << p;
            // walk_reach stops just before the frame asked for, and walk_read_here then reads it
            // and moves the position onto it. The two are called in that order with the same
            // position.
            EXPECT_EQ(w.position, p - 1);
            ASSERT_TRUE(walk_read_here(&w, p, WALK_COLUMNS, &report)) << form.first << " " << p;
            EXPECT_EQ(report.frame_number, 699 + p);
            EXPECT_EQ(w.columns.count, 2 + (p - 1) % 4);
            EXPECT_EQ(w.position, p);
        }
        // Read only onwards, the dump is not read past the frame before the
        // one asked for: reading that one finds the end.
        FrameReport report;
        // Reaching 10 succeeds although there are only nine frames, since it passes just the nine
        // before it. A caller must be ready for the read that follows to find the end.
        EXPECT_TRUE(walk_reach(&w, 10, &report));
        EXPECT_EQ(w.index.count, 9);
        EXPECT_FALSE(walk_read_here(&w, 10, WALK_COLUMNS, &report));
        EXPECT_EQ(report.outcome, FRAME_AT_END);
        // And back again from the end.
        ASSERT_TRUE(walk_reach(&w, 5, &report));
        ASSERT_TRUE(walk_read_here(&w, 5, WALK_COLUMNS, &report));
        EXPECT_EQ(report.frame_number, 704);
        walk_close(&w);
    }
}

// Walks of their own, keeping no index, read frames where one walk's index
// says they start, in any order and on from one another.
TEST_F(WalkTest, AWalkReadsFramesWhereAnothersIndexSaysTheyStart) {
    std::string text;
    for (int i = 0; i < 9; i++)
        text += frame_text(300 + i, 1 + i % 5);
    std::string path = write_dump("nine.txt", text);
    Walk indexing;
    walk_init(&indexing, PROGRAM, path.c_str());
    indexing.always_index = true;
    ASSERT_TRUE(walk_open(&indexing));
    FrameReport report;
    // Asking for a frame past the end is a way to have the whole dump indexed: the call fails, but
    // all nine starts are then known. In this plain dump the reach itself finds the end, unlike in
    // a compressed one.
    EXPECT_FALSE(walk_reach(&indexing, 10, &report));
    ASSERT_EQ(indexing.index.count, 9);
    Walk w;
    walk_init(&w, PROGRAM, path.c_str());
    w.use_index = false;
    ASSERT_TRUE(walk_open(&w));
    EXPECT_FALSE(w.indexed);
    for (long long p : {4, 5, 6, 2, 9, 1}) {
        // Positions count from 1 and the entries from 0, so frame p starts at entries[p - 1].
        ASSERT_TRUE(walk_read_from(&w, &indexing.index.entries[p - 1].start, p, WALK_COLUMNS, &report)) << p;
        EXPECT_EQ(report.frame_number, 299 + p);
        EXPECT_EQ(w.columns.count, 1 + (p - 1) % 5);
        EXPECT_EQ(w.position, p);
    }
    // A start past the dump's end.
    TextPlace beyond = indexing.index.end;
    // An offset beyond the file is reported as a read error with an error number, not as the end
    // of the dump: such a start does not belong to this file as it stands.
    beyond.offset += 100;
    EXPECT_FALSE(walk_read_from(&w, &beyond, 10, WALK_COLUMNS, &report));
    EXPECT_EQ(report.outcome, FRAME_READ_ERROR);
    EXPECT_NE(report.error_number, 0);
    walk_close(&w);
    // Closed last, because the other walk reads the starts held in this one's index.
    walk_close(&indexing);
}

// Every other frame passed unread at the program's word, as --resume passes
// a picture kept already; the others read as the viewer shows them.
WalkRead pass_even(void*, long long position) {
    return position % 2 == 0 ? WALK_PASS : WALK_TABLE;
}

TEST_F(WalkTest, AFrameTheProgramPassesIsPassedUnreadAndCounted) {
    std::string path = write_dump("five.txt", frame_text(1, 1) + frame_text(2, 120) + frame_text(3, 3) +
                                                  frame_text(4, 4) + frame_text(5, 200));
    // The passed frames keep their positions, so 3 and 5 are still told as 3 and 5. Frame 5 has
    // 200 records but counts 104 cells: the count of a table need not be that of the records.
    std::vector<std::string> expected = {"taken 1 number 1 cells 1", "passed 2", "taken 3 number 3 cells 3",
                                         "passed 4", "taken 5 number 5 cells 104"};
    for (bool index : {false, true}) {
        Calls calls;
        std::string told;
        EXPECT_EQ(walk(path, {1, 5, 1}, index, false, &calls, &told, nullptr, pass_even), WALK_DONE);
        EXPECT_EQ(calls.seen, expected);
        EXPECT_EQ(told, "");
    }
}

TEST_F(WalkTest, TheNameOfTheDumpItselfIsKnownWhateverItIsCalled) {
    std::string path = write_dump("dump.txt", frame_text(1, 1));
    // The same contents as the dump under another name: it must be told apart, so the file's
    // identity counts and not what it holds. The link is the reverse, another name for the same
    // file.
    std::string other = write_dump("other.txt", frame_text(1, 1));
    std::string link = (folder / "link.txt").string();
    fs::create_symlink(path, link);
    Walk w;
    walk_init(&w, PROGRAM, path.c_str());
    ASSERT_TRUE(walk_open(&w));
    char why[256];
    EXPECT_TRUE(walk_names_dump(&w, link.c_str(), why, sizeof why));
    EXPECT_EQ(std::string(why), link + " is the dump itself: never written");
    EXPECT_FALSE(walk_names_dump(&w, other.c_str(), why, sizeof why));
    EXPECT_FALSE(walk_names_dump(&w, (folder / "none").c_str(), why, sizeof why));
    walk_close(&w);
}

void take_line(void* data, const char* text) {
    add(data, std::string("said ") + text);
}

TEST_F(WalkTest, AProgramThatTakesTheLinesGetsEachOneAndStandardErrorNone) {
    std::string missing = (folder / "missing.txt").string();
    std::string why = std::strerror(ENOENT);
    for (bool follow : {false, true}) {
        Calls calls;
        // The flag is already set when the walk starts, so the followed case ends at once.
        calls.interrupted = 1;  // followed: nothing appears before the walk is ended
        Walk w;
        walk_init(&w, PROGRAM, missing.c_str());
        w.follow = follow;
        w.interrupted = &calls.interrupted;
        w.calls.data = &calls;
        w.calls.before_line = before_line;
        w.calls.line = take_line;
        testing::internal::CaptureStderr();
        bool opened = walk_open(&w);
        // When the dump did not open, this value only fills the variable; `end` is checked in the
        // followed case alone.
        WalkEnd end = opened ? walk_frames(&w) : WALK_STOPPED;
        bool never = opened && walk_tell_never_appeared(&w);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        walk_close(&w);
        // With follow set, walk_open succeeds on a missing dump, and it is walk_frames that
        // reports it was never open.
        EXPECT_EQ(opened, follow);
        // Lines handed to the program carry no program name and no newline, and before_line is not
        // called for them, or a "line" would be among the calls.
        std::vector<std::string> expected = {"said cannot open " + missing + ": " + why};
        if (follow) {
            expected[0] += "; waiting for it";
            expected.push_back("said " + missing + " never appeared");
            EXPECT_EQ(end, WALK_NEVER_OPEN);
            EXPECT_TRUE(never);
        }
        EXPECT_EQ(calls.seen, expected);
    }
}

// A program's own options, read beside the shared ones.
struct Program {
    FrameSelection frames = all_frames();
    long long cell_limit = DEFAULT_CELL_LIMIT;
    bool no_index = false, force = false, json = false;
};

// The program has a single option, so the entry's number is not looked at; a second option would
// have to be told apart by it.
bool take_own(Command*, int, const char*, void* data) {
    ((Program*)data)->json = true;
    return true;
}

// Patterns in the manner of printf: "--every 0" fills the one with "wants" and "not" as "--every
// wants a whole number from 1, not '0'". The precisions cut a long argument to 100 or 60
// characters.
const CommandWording WORDING = {
    PROGRAM, true, nullptr, "unknown option %.100s", "%.100s wants a value", "%s wants %s, not '%.60s'",
    "%s '%.60s': %s", "one dump at a time: %.100s is one too many",
};

TEST(SharedOptions, TakenRefusedAndChosenAsTheProgramsSayThem) {
    const unsigned ALL = SHARED_FRAMES | SHARED_EVERY | SHARED_MAX_CELLS | SHARED_NO_INDEX | SHARED_FORCE;
    struct Case {
        std::vector<std::string> args;
        unsigned chosen;
        std::string refusal;
    } cases[] = {
        {{"--frames", "3-7", "--every=2", "--json", "--max-cells", "5", "--no-index", "--force", "d"}, ALL, ""},
        {{"--frames", "0"}, ALL, "--frames wants A-B, A- or A, positions from 1 with B >= A, not '0'"},
        {{"--frames=7-3"}, ALL, "--frames wants A-B, A- or A, positions from 1 with B >= A, not '7-3'"},
        {{"--every", "0"}, ALL, "--every wants a whole number from 1, not '0'"},
        {{"--max-cells", "1e6"}, ALL, "--max-cells wants a whole number of cells from 1, not '1e6'"},
        {{"--max-cells"}, ALL, "--max-cells wants a value"},
        {{"--force=yes"}, ALL, "unknown option --force=yes"},
        // A program that takes --max-cells alone knows no other shared option.
        {{"--max-cells", "5", "--json"}, SHARED_MAX_CELLS, ""},
        {{"--frames", "1-2"}, SHARED_MAX_CELLS, "unknown option --frames"},
        {{"--json", "--no-index"}, SHARED_MAX_CELLS, "unknown option --no-index"},
        {{"--every", "2"}, SHARED_FRAMES, "unknown option --every"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"program"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // These point into the strings of `words`, which must not grow or change from here until
        // the last use of argv.
        for (std::string& w : words)
            argv.push_back(&w[0]);
        // Ends the array as main's argv is ended; the count passed on is that of `words`, which
        // leaves the null out.
        argv.push_back(nullptr);
        Program p;
        SharedOptions places = {&p.frames, &p.cell_limit, &p.no_index, &p.force};
        const OptionEntry own[] = {{"json", 'j', false, 0}};
        // The program's own table stands beside the shared one, which holds just the chosen
        // entries; an option not chosen is refused as unknown, as if it did not exist.
        const OptionTable tables[] = {{own, 1, OPTIONS_ALL, take_own, &p}, shared_option_table(&places, c.chosen)};
        Command command;
        bool ok = read_option_tables(&command, &WORDING, tables, 2, (int)words.size(), argv.data());
        char text[256];
        refusal_text(&command, text, sizeof text);
        EXPECT_EQ(ok, c.refusal.empty()) << c.args[0];
        // refusal_text leaves an empty text when nothing was refused, so this one comparison
        // covers the accepted cases too.
        EXPECT_EQ(std::string(text), c.refusal) << c.args[0];
        // Only the first case passes this test. Its values come both as a word of their own (3-7,
        // 5) and after an equals sign (--every=2), and what is left, "d" at argv[9], is the
        // operand.
        if (c.args[0] == "--frames" && c.refusal.empty()) {
            EXPECT_EQ(p.frames.first, 3);
            EXPECT_EQ(p.frames.last, 7);
            EXPECT_EQ(p.frames.every, 2);
            EXPECT_EQ(p.cell_limit, 5);
            EXPECT_TRUE(p.no_index && p.force && p.json);
            EXPECT_STREQ(argv[command.operand], "d");
        }
        if (c.chosen == SHARED_MAX_CELLS && c.refusal.empty()) {
            EXPECT_EQ(p.cell_limit, 5);
            EXPECT_TRUE(p.json);
        }
    }
}

}  // namespace
