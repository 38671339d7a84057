// The frame index over real files: built by passing frames, kept in a cache
// folder of the test's own, reused, extended, rebuilt when the dump changed
// and never trusted when its file is damaged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <borvex/dump.h>
#include <borvex/index.h>
#include "fifo.h"
#include "owned_reader.h"

// Until the reader reads compressed dumps, every dump it opens is plain text;
// the reader's own definition, once it has one, is taken instead.
__attribute__((weak)) bool dump_compressed(const DumpReader*) {
    return false;
}

namespace {

namespace fs = std::filesystem;

// Where a frame of a dump written by the test starts, as the text was made.
struct Expected {
    // Bytes from the start of the file, counted from 0. A byte order mark counts too, so tests
    // that write one add 3 here.
    long long offset;
    // Counted from 1, like the reader's own places.
    long long line;
    // The first word of the frame's header, which is not its position: make_text gives position 1
    // the number 1000 by default.
    long long number;
};

// A dump whose frames' places are known: frame numbers that differ from
// positions, counts of 0 to 4 records, one record a line.
struct Text {
    std::string bytes;
    std::vector<Expected> frames;
    // The line on which the next added frame will start, so after the last add it is also the line
    // where an index of the whole text ends.
    long long lines = 1;

    void add(long long number, int count) {
        frames.push_back({(long long)bytes.size(), lines, number});
        std::string t = std::to_string(number) + " " + std::to_string(count) + "\n";
        for (int i = 0; i < count; i++) {
            char record[96];
            // The third value depends on number % 100, so two texts whose numbers differ by a
            // multiple of 100 have the same records.
            std::snprintf(record, sizeof record, "%d.5 -%d.25 %lld 0.125 1 0 %d\n", i, i, number % 100, i % 2);
            t += record;
        }
        // One line for the header and one for each record.
        lines += count + 1;
        bytes += t;
    }
};

// `frames` frames numbered from `first`, each `step` apart.
Text make_text(int frames, long long first = 1000, long long step = 7) {
    // The record counts run 0, 1, 2, 3, 4 and again from 0. The same first and step give the same
    // opening frames whatever the length, so a shorter text is a byte prefix of a longer one; the
    // truncation tests rely on that.
    Text t;
    for (int i = 0; i < frames; i++)
        t.add(first + i * step, i % 5);
    return t;
}

// The mode decides how the dump changes: "wb" empties it first, "ab" adds at its end, and "r+b"
// overwrites from the start without cutting it. On an existing path all three keep the same inode,
// which the index's file is named after.
void write_file(const std::string& path, const std::string& bytes, const char* mode = "wb") {
    FILE* w = std::fopen(path.c_str(), mode);
    ASSERT_NE(w, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), w);
    std::fclose(w);
}

// A file that cannot be opened reads as an empty string, so a comparison with expected bytes fails
// rather than crashes.
std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets the access and the modification time alike, to the nanosecond, so a test can put back
// exactly the time that an index was built under.
void set_mtime(const std::string& path, long long seconds, long nanoseconds) {
    timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = nanoseconds;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A folder of the test's own, holding the dumps and the cache
// (XDG_CACHE_HOME points into it), removed after.
struct Sandbox {
    fs::path root;
    std::string saved_xdg;
    // Tells an unset variable from an empty one, so the destructor can unset it again instead of
    // leaving it empty.
    bool had_xdg = false;

    // The folder must be unique among test processes running at once and among sandboxes of one
    // process: the random number and the process id serve the first, the counter the second.
    Sandbox() {
        static unsigned long long run = std::random_device{}();
        static int made = 0;
        root = fs::temp_directory_path() /
               ("borvex-index-" + std::to_string(run) + "-" + std::to_string(getpid()) + "-" + std::to_string(made++));
        fs::create_directories(root);
        // The value is copied into saved_xdg before setenv below, which may invalidate the pointer
        // getenv returned.
        const char* xdg = std::getenv("XDG_CACHE_HOME");
        had_xdg = xdg != nullptr;
        if (xdg)
            saved_xdg = xdg;
        setenv("XDG_CACHE_HOME", cache().c_str(), 1);
    }
    ~Sandbox() {
        if (had_xdg)
            setenv("XDG_CACHE_HOME", saved_xdg.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        // With an error code remove_all reports failure there instead of throwing, which would end
        // the program from inside a destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string cache() const { return (root / "cache").string(); }
    std::string dump(const char* name = "statedump.txt") const { return (root / name).string(); }
    // The index's file for the file at `path`, named as the cache names it.
    std::string index_file(const std::string& path) const {
        // The name comes from the device and inode, not the path. A dump appended to, truncated or
        // rewritten in place therefore keeps its index's file, while another file renamed over the
        // path gets a different one. Device 0x801 and inode 0x1a2b give
        // "00000801-0000000000001a2b.index". The dump must exist when this is called.
        struct stat st;
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        char name[64];
        std::snprintf(name, sizeof name, "%08llx-%016llx.index", (unsigned long long)st.st_dev,
                      (unsigned long long)st.st_ino);
        return cache() + "/borvex/" + name;
    }
};

// A reader open on a dump and its index loaded.
struct Indexed {
    // Declared before the index, so it outlives it: the destructor's body frees the index first,
    // then the members go.
    OwnedReader reader{dump_new()};
    FrameIndex index;
    bool loaded = false;

    // The order matters: the index is initialised before it is loaded, and the reader is open
    // before index_load is handed it. The cache folder comes from the environment at this point,
    // so a Sandbox must already exist. A constructor cannot return early, so failures are noted
    // with EXPECT and `loaded` is left for the test to check.
    explicit Indexed(const std::string& path) {
        index_init(&index);
        char why[256];
        EXPECT_TRUE(dump_open(reader.get(), path.c_str(), false, why, sizeof why)) << why;
        loaded = index_load(&index, path.c_str(), reader.get());
    }
    ~Indexed() { index_free(&index); }
};

// Reaches `position` and reads the frame there: it must be the expected one.
void lands_on(Indexed* d, long long position, const Expected& want) {
    FrameReport stop;
    // Positions count from 1, so the frame wanted is frames[position - 1]. Reaching leaves the
    // reader at the start of that frame, and the read below takes it from there.
    ASSERT_TRUE(index_reach(&d->index, d->reader.get(), position, &stop)) << "position " << position;
    CellTable table;
    int count = 0;
    FrameReport report;
    dump_read_frame(d->reader.get(), &table, &count, &report, NO_BUDGET);
    ASSERT_EQ(report.outcome, FRAME_TAKEN) << "position " << position;
    EXPECT_EQ(report.frame_number, want.number) << "position " << position;
    EXPECT_EQ(report.frame.offset, want.offset) << "position " << position;
    EXPECT_EQ(report.header.line, want.line) << "position " << position;
}

// The index holds exactly the expected frames, in order.
void holds(const FrameIndex& index, const std::vector<Expected>& frames, size_t how_many) {
    // This must stop the helper on a mismatch, since the loop below indexes the entries up to
    // how_many.
    ASSERT_EQ(index.count, (long long)how_many);
    for (size_t i = 0; i < how_many; i++) {
        EXPECT_EQ(index.entries[i].start.offset, frames[i].offset) << "entry " << i;
        EXPECT_EQ(index.entries[i].start.line, frames[i].line) << "entry " << i;
        EXPECT_EQ(index.entries[i].start.column, 1) << "entry " << i;
        EXPECT_EQ(index.entries[i].number, frames[i].number) << "entry " << i;
    }
}

// Builds the whole index of the dump at `path` and saves it.
void build_and_save(const std::string& path, const Text& text) {
    Indexed d(path);
    ASSERT_TRUE(d.loaded);
    // Reaching a position in a regular file passes the frame there as well and then goes back to
    // it. The last position is therefore enough to index the whole dump, as the next check shows;
    // on a pipe, which cannot go back, the index would stop one frame short.
    lands_on(&d, (long long)text.frames.size(), text.frames.back());
    holds(d.index, text.frames, text.frames.size());
    ASSERT_TRUE(index_save(&d.index));
}

// Passing goes as far as the highest position asked for so far, and positions already held are
// found through their entries. Nine reaches thus cost 40 passes: 5 takes the index to 5 frames, 40
// adds the other 35, and the rest add none.
TEST(FrameIndex, ReachesEveryFrameInAnyOrderPassingEachOnce) {
    Sandbox box;
    Text text = make_text(40);
    write_file(box.dump(), text.bytes);
    Indexed d(box.dump());
    ASSERT_TRUE(d.loaded);
    EXPECT_EQ(d.index.count, 0);
    const long long order[] = {5, 1, 40, 17, 17, 2, 39, 1, 40};
    for (long long p : order)
        lands_on(&d, p, text.frames[(size_t)p - 1]);
    EXPECT_EQ(d.index.passed, 40);
    holds(d.index, text.frames, 40);
}

TEST(FrameIndex, TheFirstFrameStartsAfterAByteOrderMark) {
    Sandbox box;
    Text text = make_text(6);
    for (Expected& e : text.frames)
        e.offset += 3;
    write_file(box.dump(), "\xEF\xBB\xBF" + text.bytes);
    build_and_save(box.dump(), text);
    Indexed d(box.dump());
    holds(d.index, text.frames, 6);
    lands_on(&d, 1, text.frames[0]);
    lands_on(&d, 6, text.frames[5]);
    lands_on(&d, 1, text.frames[0]);
    EXPECT_EQ(d.index.passed, 0);
}

// A frame still being written must not become an entry, and the index's end must stay at its
// start, so that the same frame can be indexed once its remaining bytes arrive.
TEST(FrameIndex, NoWholeFrameThereIsTheStopThatEndedThePassing) {
    Sandbox box;
    Text text = make_text(6);
    // The simulation is still writing a seventh frame.
    std::string whole = "2000 3\n1 2 3 0.5 1 1 1\n4 5 6 0.5 0 0 0\n7 8 9 0.5 1 0 1\n";
    // The first 26 bytes are the header (7), the first record (16) and "4 5", so the cut falls
    // inside the second record.
    std::string unfinished = whole.substr(0, 26);
    write_file(box.dump(), text.bytes + unfinished);
    Indexed d(box.dump());
    FrameReport stop;
    EXPECT_FALSE(index_reach(&d.index, d.reader.get(), 7, &stop));
    EXPECT_EQ(stop.outcome, FRAME_INCOMPLETE);
    EXPECT_EQ(stop.frame.offset, (long long)text.bytes.size());
    holds(d.index, text.frames, 6);
    // The end is where the unfinished frame starts, not where the bytes run out.
    EXPECT_EQ(d.index.end.offset, (long long)text.bytes.size());
    EXPECT_EQ(d.index.end.line, text.lines);
    // Positions start at 1, so 0 is refused.
    EXPECT_FALSE(index_reach(&d.index, d.reader.get(), 0, &stop));

    // Once it is written, the frame is indexed from where the index ends.
    write_file(box.dump(), whole.substr(26) + "2007 0\n", "ab");
    Text more = text;
    more.frames.push_back({(long long)text.bytes.size(), text.lines, 2000});
    // Frame 2000 takes four lines, its header and three records, so the one after it starts four
    // lines further on.
    more.frames.push_back({(long long)(text.bytes.size() + whole.size()), text.lines + 4, 2007});
    // Taken as a base because passing has already been done above; reaching 8 may add only the
    // frames 2000 and 2007.
    long long passed = d.index.passed;
    lands_on(&d, 8, more.frames[7]);
    EXPECT_EQ(d.index.passed, passed + 2);
    holds(d.index, more.frames, 8);
    EXPECT_FALSE(index_reach(&d.index, d.reader.get(), 9, &stop));
    EXPECT_EQ(stop.outcome, FRAME_AT_END);
}

// Entries loaded from the cache stand in for passing, so `passed` stays 0 wherever the reader
// goes. Reaching held positions also leaves `changed` unset, and that lets index_save succeed
// without writing.
TEST(FrameIndex, ASecondLoadFindsEveryFrameWithoutPassing) {
    Sandbox box;
    Text text = make_text(25);
    write_file(box.dump(), text.bytes);
    build_and_save(box.dump(), text);

    std::string file = box.index_file(box.dump());
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    ASSERT_EQ(stat((box.cache() + "/borvex").c_str(), &st), 0);
    // Only the owner may enter the cache folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Nothing is kept beside the dump.
    int beside = 0;
    for (auto& e : fs::directory_iterator(box.root))
        beside += e.path().filename() != "statedump.txt" && e.path().filename() != "cache";
    EXPECT_EQ(beside, 0);

    Indexed d(box.dump());
    ASSERT_TRUE(d.loaded);
    EXPECT_EQ(std::string(d.index.cache_path), file);
    holds(d.index, text.frames, 25);
    EXPECT_FALSE(d.index.changed);
    const long long order[] = {25, 1, 13, 25};
    for (long long p : order)
        lands_on(&d, p, text.frames[(size_t)p - 1]);
    EXPECT_EQ(d.index.passed, 0);
    EXPECT_FALSE(d.index.changed);
    // Unchanged, it is not written again.
    std::string before = read_whole(file);
    // An old time is put on the index's file because its bytes alone cannot show a rewrite with
    // the same contents. Had index_save written it, the time would have moved on from 1000000000.
    set_mtime(file, 1000000000, 0);
    EXPECT_TRUE(index_save(&d.index));
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ((long long)st.st_mtim.tv_sec, 1000000000LL);
    EXPECT_EQ(read_whole(file), before);
}

// Appending leaves the indexed bytes as they were, so the 18 entries saved first are kept and
// passing starts where they end. Reaching position 30 costs 12 passes rather than 30.
TEST(FrameIndex, ADumpThatGrewKeepsItsEntriesAndIsIndexedOnFromItsEnd) {
    Sandbox box;
    Text all = make_text(30);
    size_t first = 18;
    // Cut at the start of frames[18], so the head holds exactly the first 18 frames, whole.
    std::string head(all.bytes, 0, (size_t)all.frames[first].offset);
    write_file(box.dump(), head);
    {
        // Just the frame list is shortened, as build_and_save compares the frames and does not
        // look at the bytes.
        Text part = all;
        part.frames.resize(first);
        build_and_save(box.dump(), part);
    }
    write_file(box.dump(), all.bytes.substr(head.size()), "ab");
    {
        Indexed d(box.dump());
        holds(d.index, all.frames, first);
        lands_on(&d, 30, all.frames[29]);
        EXPECT_EQ(d.index.passed, (long long)(30 - first));
        holds(d.index, all.frames, 30);
        // An entry from before the growth still leads to its frame.
        lands_on(&d, 3, all.frames[2]);
        ASSERT_TRUE(index_save(&d.index));
    }
    Indexed again(box.dump());
    holds(again.index, all.frames, 30);
    lands_on(&again, 30, all.frames[29]);
    EXPECT_EQ(again.index.passed, 0);
}

// How the dump changes after its index was saved.
enum Change {
    TRUNCATED,             // cut to fewer frames
    TRUNCATED_THEN_GREW,   // cut, then written on past its old length
    REWRITTEN_SAME_LENGTH, // other frame numbers at the same places, a new time
    REWRITTEN_TIME_KEPT,   // other bytes before the index's end, the old time put back
    RENAMED_OVER,          // another file renamed over the path
    TAIL_TRUNCATED,        // a frame being written past the index's end cut shorter
};

// Each case builds and saves an index, changes the dump in one way, and expects the next load to
// start with no entries. A full passing must then find the new frames, and the index saved from it
// must load in its turn.
TEST(FrameIndex, ADumpTruncatedRewrittenOrReplacedIsIndexedAfresh) {
    struct Case {
        const char* name;
        Change change;
    };
    const Case cases[] = {
        {"truncated", TRUNCATED},
        {"truncated then grew", TRUNCATED_THEN_GREW},
        {"rewritten, same length", REWRITTEN_SAME_LENGTH},
        {"rewritten, time kept", REWRITTEN_TIME_KEPT},
        {"renamed over", RENAMED_OVER},
        {"truncated in its unfinished frame", TAIL_TRUNCATED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        Text old_text = make_text(20);
        // Added in one case only: a frame of two records that breaks off in its second, so it lies
        // past the index's end and is not among the entries.
        const std::string tail = "4000 2\n1 1 1 0.5 1 1 1\n2 2 2";
        write_file(box.dump(), old_text.bytes + (c.change == TAIL_TRUNCATED ? tail : ""));
        // A fixed time, set before the index is built, so that the case that keeps the time can
        // restore it exactly.
        set_mtime(box.dump(), 1600000000, 500);
        build_and_save(box.dump(), old_text);
        std::string old_index = box.index_file(box.dump());

        Text now;
        switch (c.change) {
        case TRUNCATED:
            now = make_text(11);
            // The first 11 frames are the same in both texts, so cutting the old dump at this
            // length leaves exactly the bytes of `now`.
            ASSERT_EQ(truncate(box.dump().c_str(), (off_t)now.bytes.size()), 0);
            break;
        case TRUNCATED_THEN_GREW:
            // The first 12 frames are those of the old dump, and the 20 added ones have four
            // records each, which makes the file longer than it was when indexed. Its length alone
            // cannot tell it from a dump that merely grew.
            now = make_text(12);
            for (int i = 0; i < 20; i++)
                now.add(5000 + i, 4);
            ASSERT_EQ(truncate(box.dump().c_str(), 0), 0);
            write_file(box.dump(), now.bytes, "ab");
            break;
        case REWRITTEN_SAME_LENGTH:
            // Numbers of as many digits: every frame where it was.
            now = make_text(20, 3000, 7);
            // The new numbers, 3000 to 3133, have four digits like the old 1000 to 1133, and
            // number % 100 is the same for each frame. The length and all the places agree with
            // the old index, but the frame numbers in its entries are wrong.
            write_file(box.dump(), now.bytes, "r+b");
            set_mtime(box.dump(), 1600000009, 0);
            break;
        case REWRITTEN_TIME_KEPT:
            now = make_text(20, 1000, 7);
            // The last byte is a newline, so this is the digit before it. Flipping the lowest bit
            // turns '0' into '1' and back; here the last record has i = 3, so its 1 becomes 0.
            now.bytes[now.bytes.size() - 2] ^= 1;  // the last record's blue, 0 for 1 or 1 for 0
            write_file(box.dump(), now.bytes, "r+b");
            // Now the inode, the length and the modification time are all as they were when the
            // index was saved, and one byte before its end differs.
            set_mtime(box.dump(), 1600000000, 500);
            break;
        case TAIL_TRUNCATED:
            now = old_text;
            // Ten bytes of the tail stay, the header and "1 1". The 20 indexed frames are
            // untouched, yet the dump is shorter than when it was indexed, and the index is
            // expected to be dropped for that.
            ASSERT_EQ(truncate(box.dump().c_str(), (off_t)(now.bytes.size() + 10)), 0);
            now.bytes += tail.substr(0, 10);
            break;
        case RENAMED_OVER:
            now = make_text(20, 3000, 7);
            // Written while the old dump still exists, so the two cannot share an inode and the
            // renamed file is sure to have another index name.
            write_file(box.dump("new.txt"), now.bytes);
            ASSERT_EQ(rename(box.dump("new.txt").c_str(), box.dump().c_str()), 0);
            break;
        }
        ASSERT_EQ(read_whole(box.dump()), now.bytes);
        Indexed d(box.dump());
        ASSERT_TRUE(d.loaded);
        EXPECT_EQ(d.index.count, 0);
        size_t n = now.frames.size();
        lands_on(&d, (long long)n, now.frames[n - 1]);
        // As many passes as there are frames: nothing of the old index was reused.
        EXPECT_EQ(d.index.passed, (long long)n);
        holds(d.index, now.frames, n);
        lands_on(&d, 1, now.frames[0]);
        ASSERT_TRUE(index_save(&d.index));

        Indexed again(box.dump());
        holds(again.index, now.frames, n);
        // Changes made in place write over the same index file; only the renamed dump has a file
        // of its own.
        EXPECT_EQ(box.index_file(box.dump()) == old_index, c.change != RENAMED_OVER);
    }
}

// Here the entries are already loaded when the dump shrinks, so the change has to be noticed by
// index_reach and not at load. The 20 old entries give way to the 8 frames still there, and the
// stop reports the end of the dump.
TEST(FrameIndex, ADumpTruncatedWhileInUseIsIndexedAgainFromItsStart) {
    Sandbox box;
    Text text = make_text(20);
    write_file(box.dump(), text.bytes);
    build_and_save(box.dump(), text);
    Indexed d(box.dump());
    holds(d.index, text.frames, 20);
    Text now = make_text(8);
    ASSERT_EQ(truncate(box.dump().c_str(), (off_t)now.bytes.size()), 0);
    FrameReport stop;
    EXPECT_FALSE(index_reach(&d.index, d.reader.get(), 20, &stop));
    EXPECT_EQ(stop.outcome, FRAME_AT_END);
    EXPECT_EQ(d.index.passed, 8);
    holds(d.index, now.frames, 8);
    lands_on(&d, 8, now.frames[7]);
}

// FNV-1a 64, as the index's file is summed, for files made whole but wrong.
unsigned long long fnv(const std::string& bytes) {
    unsigned long long h = 14695981039346656037ULL;
    // Taken as unsigned char, since a signed one would carry its sign into the upper bits of the
    // sum for bytes from 0x80 up.
    for (unsigned char b : bytes) {
        h ^= b;
        // The product wraps modulo 2^64, which is defined for unsigned arithmetic and is part of
        // the sum.
        h *= 1099511628211ULL;
    }
    return h;
}

// Appends the sum of `body` as eight bytes, lowest first: a sum of 0x0102030405060708 ends the
// file with 08 07 06 05 04 03 02 01. `body` must not include an old sum, so the cases below cut
// the last 8 bytes off first.
std::string summed(std::string body) {
    unsigned long long h = fnv(body);
    for (int i = 0; i < 8; i++)
        body += (char)(unsigned char)(h >> (8 * i));
    return body;
}

// Fields of the index's file, by their offsets in it.
const size_t VERSION_AT = 8, IDENTITY_AT = 12, COUNT_AT = 105, ENTRIES_AT = 113, ENTRY = 32;

TEST(FrameIndex, ADamagedIndexFileIsNeverTrusted) {
    struct Case {
        const char* name;
        // Makes the damaged file from the good one or from the other dump's. Cases marked "summed"
        // carry a correct sum over wrong contents, so the sum cannot give them away and the fields
        // themselves must be checked.
        std::string (*damage)(const std::string& file, const std::string& other);
    };
    const Case cases[] = {
        {"a byte of the header flipped",
         [](const std::string& f, const std::string&) { std::string b = f; b[20] ^= 0x10; return b; }},
        {"a byte of an entry flipped",
         [](const std::string& f, const std::string&) { std::string b = f; b[ENTRIES_AT + 3 * ENTRY] ^= 1; return b; }},
        {"the sum flipped",
         [](const std::string& f, const std::string&) { std::string b = f; b[b.size() - 1] ^= 0x80; return b; }},
        {"cut short", [](const std::string& f, const std::string&) { return f.substr(0, f.size() / 2); }},
        {"cut by one byte", [](const std::string& f, const std::string&) { return f.substr(0, f.size() - 1); }},
        {"empty", [](const std::string&, const std::string&) { return std::string(); }},
        {"garbage",
         [](const std::string& f, const std::string&) {
             std::string b(f.size(), '\0');
             for (size_t i = 0; i < b.size(); i++)
                 b[i] = (char)(i * 131 + 7);
             return b;
         }},
        {"another dump's index", [](const std::string&, const std::string& other) { return other; }},
        {"another version, summed",
         [](const std::string& f, const std::string&) {
             std::string b = f.substr(0, f.size() - 8);
             b[VERSION_AT] = 2;
             return summed(b);
         }},
        {"a count beyond the file, summed",
         [](const std::string& f, const std::string&) {
             std::string b = f.substr(0, f.size() - 8);
             // The lowest byte of the count, 16 here, becomes 17, one entry more than the file has
             // room for.
             b[COUNT_AT] = (char)(b[COUNT_AT] + 1);
             return summed(b);
         }},
        {"a count of 2^63, summed",
         [](const std::string& f, const std::string&) {
             std::string b = f.substr(0, f.size() - 8);
             // Sets the top bit of the count, making it 2^63 + 16. That is negative as a signed
             // number, and times 32 it wraps modulo 2^64 to 512, the true size of the 16 entries,
             // so a size worked out by plain multiplication would seem to fit the file.
             b[COUNT_AT + 7] = (char)0x80;
             return summed(b);
         }},
        {"another identity, summed",
         [](const std::string& f, const std::string&) {
             std::string b = f.substr(0, f.size() - 8);
             b[IDENTITY_AT + 8] ^= 4;
             return summed(b);
         }},
        {"an entry repeated, summed",
         [](const std::string& f, const std::string&) {
             std::string b = f.substr(0, f.size() - 8);
             // Entry 5, counted from 0, becomes a copy of entry 4, so the places no longer rise
             // from one entry to the next.
             b.replace(ENTRIES_AT + 5 * ENTRY, ENTRY, b.substr(ENTRIES_AT + 4 * ENTRY, ENTRY));
             return summed(b);
         }},
        {"two entries swapped, summed",
         [](const std::string& f, const std::string&) {
             std::string b = f.substr(0, f.size() - 8);
             std::string e4 = b.substr(ENTRIES_AT + 4 * ENTRY, ENTRY);
             // substr makes a copy, so entry 5 is read before entry 4 is overwritten; the old
             // entry 4 was saved in e4 for the second half of the swap.
             b.replace(ENTRIES_AT + 4 * ENTRY, ENTRY, b.substr(ENTRIES_AT + 5 * ENTRY, ENTRY));
             b.replace(ENTRIES_AT + 5 * ENTRY, ENTRY, e4);
             return summed(b);
         }},
        {"an entry past the end, summed",
         [](const std::string& f, const std::string&) {
             std::string b = f.substr(0, f.size() - 8);
             // Entry 15 is the last of the 16, so a place made larger here still follows the entry
             // before it; only the end of the dump shows it to be wrong.
             b[ENTRIES_AT + 15 * ENTRY + 6] = 0x7f;
             return summed(b);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        Text text = make_text(16);
        write_file(box.dump(), text.bytes);
        build_and_save(box.dump(), text);
        // Another dump of the same frames at other places.
        Text other_text = make_text(16, 10, 1);
        write_file(box.dump("other.txt"), other_text.bytes);
        build_and_save(box.dump("other.txt"), other_text);

        std::string file = box.index_file(box.dump());
        std::string good = read_whole(file);
        // 113 bytes before the entries, 16 entries of 32 and a sum of 8, 633 in all. If the layout
        // changes, this fails before the cases damage the wrong bytes.
        ASSERT_EQ(good.size(), ENTRIES_AT + 16 * ENTRY + 8);
        // Shows that fnv and summed work out the sum just as index_save does. Without this a
        // "summed" case might be refused for its sum and prove nothing about its field.
        ASSERT_EQ(summed(good.substr(0, good.size() - 8)), good);
        std::string damaged = c.damage(good, read_whole(box.index_file(box.dump("other.txt"))));
        write_file(file, damaged);
        {
            // Dropped, it is written over even before a frame is indexed again.
            Indexed d(box.dump());
            EXPECT_EQ(d.index.count, 0);
            ASSERT_TRUE(index_save(&d.index));
            // An index without entries is the header and the sum alone, 121 bytes.
            EXPECT_EQ(read_whole(file).size(), ENTRIES_AT + 8);
            // The damage is put back, as the save just above replaced it and the rest of the case
            // needs it again.
            write_file(file, damaged);
        }

        Indexed d(box.dump());
        ASSERT_TRUE(d.loaded);
        EXPECT_EQ(d.index.count, 0);
        lands_on(&d, 16, text.frames[15]);
        lands_on(&d, 9, text.frames[8]);
        // Reaching 16 passes every frame, and going back to 9 then uses the new entries.
        EXPECT_EQ(d.index.passed, 16);
        // Saving writes a good one over it, even unchanged since.
        ASSERT_TRUE(index_save(&d.index));
        // Byte for byte the first file again: what is saved depends on the dump and its frames,
        // not on when or how often it was saved.
        EXPECT_EQ(read_whole(file), good);
    }
}

// Three processes index the same dump and save to the same file at the same time. Whichever save
// lasts, the file must be one whole index and not a mixture, with nothing else left in the folder.
TEST(FrameIndex, ProcessesBuildingAtOnceLeaveOneWholeIndex) {
    Sandbox box;
    Text text = make_text(3000);
    write_file(box.dump(), text.bytes);
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE(round);
        std::error_code ignored;
        // Each round starts without the cache folder, so the children also compete to create it.
        fs::remove_all(box.cache(), ignored);
        pid_t children[3];
        for (pid_t& child : children) {
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                bool ok;
                {
                    Indexed d(box.dump());
                    FrameReport stop;
                    // Any of the three steps failing makes the exit status 1, which the parent
                    // checks. The block around this closes the reader and frees the index first,
                    // since _exit runs no destructors.
                    ok = d.loaded && index_reach(&d.index, d.reader.get(), 3000, &stop) && index_save(&d.index);
                }
                // An ordinary exit or return would let the child go on with the test program's own
                // ending, and returning would also run ~Sandbox and remove the folder that the
                // parent and the other children still use.
                _exit(ok ? 0 : 1);
            }
        }
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        Indexed d(box.dump());
        holds(d.index, text.frames, 3000);
        lands_on(&d, 3000, text.frames[2999]);
        EXPECT_EQ(d.index.passed, 0);
        // No temporary file is left behind.
        int files = 0;
        for (auto& e : fs::directory_iterator(box.cache() + "/borvex")) {
            EXPECT_EQ(e.path().extension(), ".index") << e.path();
            files++;
        }
        EXPECT_EQ(files, 1);
    }
}

// A program that reads frames itself can offer them to the index without passing them again. An
// offer is taken only if its position is one past the last entry and its frame starts where the
// index ends; the others are ignored without harm to the entries.
TEST(FrameIndex, FramesReadWholeAreNotedInTurnOnly) {
    Sandbox box;
    Text text = make_text(10);
    write_file(box.dump(), text.bytes);
    {
        Indexed d(box.dump());
        CellTable table;
        int count;
        FrameReport report, before = {};
        TextPlace next_before = {};
        for (long long p = 1; p <= 10; p++) {
            dump_read_frame(d.reader.get(), &table, &count, &report, NO_BUDGET);
            ASSERT_EQ(report.outcome, FRAME_TAKEN);
            // The place right after the frame just read, which becomes the index's end once the
            // frame is noted.
            TextPlace next = dump_place(d.reader.get());
            // The frame before, offered for this position: it is not where the index ends.
            if (p > 1)
                index_note(&d.index, p, &before, &next_before);
            // Kept for the next round, where it has the right position but the wrong place: at p =
            // 3 the report of frame 2 is offered as the third.
            before = report;
            next_before = next;
            // Out of turn: one ahead, and one already held.
            index_note(&d.index, p + 1, &report, &next);
            // The one offer of the round that is taken. At p = 3 the index holds 2 frames, so 4 is
            // too far ahead, 3 fits, and afterwards 2 is already held.
            index_note(&d.index, p, &report, &next);
            index_note(&d.index, p - 1, &report, &next);
        }
        holds(d.index, text.frames, 10);
        EXPECT_EQ(d.index.end.offset, (long long)text.bytes.size());
        dump_read_frame(d.reader.get(), &table, &count, &report, NO_BUDGET);
        TextPlace next = dump_place(d.reader.get());
        // The position fits, but the read found the end of the dump and no frame, so nothing is
        // added.
        index_note(&d.index, 11, &report, &next);
        EXPECT_EQ(d.index.count, 10);
        ASSERT_TRUE(index_save(&d.index));
    }
    Indexed d(box.dump());
    holds(d.index, text.frames, 10);
    lands_on(&d, 10, text.frames[9]);
    EXPECT_EQ(d.index.passed, 0);
}

TEST(FrameIndex, TheCachePlaceFollowsTheEnvironment) {
    struct Case {
        const char* name;
        const char* xdg;   // null: unset
        const char* home;  // null: unset
        const char* folder;  // under the sandbox, or null for none
    };
    const Case cases[] = {
        {"XDG_CACHE_HOME", "@/xdg", "@/home", "xdg/borvex"},
        {"XDG_CACHE_HOME relative", "relative/cache", "@/home", "home/.cache/borvex"},
        {"XDG_CACHE_HOME empty", "", "@/home", "home/.cache/borvex"},
        {"no XDG_CACHE_HOME", nullptr, "@/home", "home/.cache/borvex"},
        {"no home", nullptr, nullptr, nullptr},
    };
    const char* home = std::getenv("HOME");
    // A copy, because the setenv calls below may invalidate the pointer; afterwards `home` is only
    // compared with null.
    std::string saved_home = home ? home : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        // A leading '@' stands for the sandbox's folder, so "@/home" becomes its path with "/home"
        // added. An empty value has '\0' as its first character and stays empty.
        auto value = [&](const char* v) { return v[0] == '@' ? box.root.string() + (v + 1) : std::string(v); };
        if (c.xdg)
            setenv("XDG_CACHE_HOME", value(c.xdg).c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        if (c.home)
            setenv("HOME", value(c.home).c_str(), 1);
        else
            unsetenv("HOME");
        Text text = make_text(5);
        write_file(box.dump(), text.bytes);
        {
            Indexed d(box.dump());
            // Without a folder to keep it in the index is not loaded, but it still works in
            // memory, and saving it reports success while its cache_path stays empty.
            EXPECT_EQ(d.loaded, c.folder != nullptr);
            lands_on(&d, 5, text.frames[4]);
            EXPECT_TRUE(index_save(&d.index));
            if (!c.folder) {
                EXPECT_STREQ(d.index.cache_path, "");
            }
        }
        if (c.folder) {
            // Only the name is taken from index_file, which puts it under the sandbox's usual
            // cache folder; the folder expected here is the case's own.
            std::string name = fs::path(box.index_file(box.dump())).filename().string();
            EXPECT_TRUE(fs::exists(box.root / c.folder / name));
            // Must come before HOME is put back, as the load has to look in the same place as the
            // save.
            Indexed d(box.dump());
            holds(d.index, text.frames, 5);
        }
        // ~Sandbox restores XDG_CACHE_HOME alone, so HOME is restored here, at the end of each
        // case.
        if (home)
            setenv("HOME", saved_home.c_str(), 1);
        else
            unsetenv("HOME");
        // A relative XDG_CACHE_HOME must be passed over, not taken from the working directory.
        EXPECT_FALSE(fs::exists("relative/cache/borvex"));
    }
}

// A writer of `text` on a new FIFO in the sandbox, joined with it.
struct PipeWriter {
    std::string path;
    std::thread thread;
    PipeWriter(const Sandbox& box, const std::string& text) : path(box.dump("pipe")) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        // The thread uses `path` through `this`, so the writer must stay where it was made until
        // the join; the text is copied, as the argument may be a temporary. Writing needs a thread
        // of its own because a FIFO holds a limited amount and the test itself is the one reading.
        thread = std::thread([this, text] {
            int fd = open_fifo_writer(path, 5);
            if (fd >= 0) {
                write_text(fd, text.data(), text.size());
                // Closing the only writing end is what lets the reader see the end of the pipe.
                close(fd);
            }
        });
    }
    // A std::thread destroyed while still joinable ends the program. The test declares its reader
    // after the writer, so the reader is destroyed before this waits.
    ~PipeWriter() { thread.join(); }
};

TEST(FrameIndex, APipeWhoseFirstBytesWereLookedAtIsPassedFromThere) {
    Sandbox box;
    Text text = make_text(5);
    for (Expected& e : text.frames)
        e.offset += 3;
    PipeWriter writer(box, "\xEF\xBB\xBF" + text.bytes);
    OwnedReader reader{dump_new()};
    char why[256];
    ASSERT_TRUE(dump_open(reader.get(), writer.path.c_str(), true, why, sizeof why)) << why;
    // As a program does while it waits for the first bytes: no frame is taken.
    CellTable table;
    int count;
    FrameReport report;
    // A budget of 0 lets the reader look at the first bytes without taking a frame. They cannot be
    // read from the pipe a second time, so the index must go on from what the reader already
    // holds.
    dump_read_frame(reader.get(), &table, &count, &report, 0);
    FrameIndex index;
    index_init(&index);
    EXPECT_FALSE(index_load(&index, writer.path.c_str(), reader.get()));
    FrameReport stop;
    EXPECT_TRUE(index_reach(&index, reader.get(), 4, &stop));
    // Reaching 4 passes three frames and stops before the fourth, which the next read then takes.
    // The offsets still count the three bytes of the mark.
    holds(index, text.frames, 3);
    dump_read_frame(reader.get(), &table, &count, &report, NO_BUDGET);
    EXPECT_EQ(report.outcome, FRAME_TAKEN);
    EXPECT_EQ(report.frame_number, text.frames[3].number);
    index_free(&index);
}

// A pipe cannot be reread, so an index over one goes forward only and stays in memory. It agrees
// with the reader as long as each frame that is read, rather than passed, is noted before passing
// goes on.
TEST(FrameIndex, APipeIsIndexedInMemoryAndReadOnlyOnwards) {
    Sandbox box;
    std::string fifo = box.dump("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Text text = make_text(12);
    std::thread writer([&] {
        int fd = open_fifo_writer(fifo, 5);
        if (fd >= 0) {
            write_text(fd, text.bytes.data(), text.bytes.size());
            close(fd);
        }
    });
    // Joined however the test ends, so that a failure is reported, not a crash.
    struct Join {
        std::thread* t;
        ~Join() { t->join(); }
    } join{&writer};
    {
        // The reader lives in this inner block so that it is gone before ~Join waits for the
        // writer, also when an ASSERT leaves the test early.
        OwnedReader reader{dump_new()};
        char why[256];
        ASSERT_TRUE(dump_open(reader.get(), fifo.c_str(), true, why, sizeof why)) << why;
        FrameIndex index;
        index_init(&index);
        EXPECT_FALSE(index_load(&index, fifo.c_str(), reader.get()));
        EXPECT_STREQ(index.cache_path, "");
        FrameReport stop;
        ASSERT_TRUE(index_reach(&index, reader.get(), 7, &stop));
        // Six and not seven: passing the seventh frame would use up the bytes that the next read
        // needs.
        holds(index, text.frames, 6);
        CellTable table;
        int count;
        FrameReport report;
        dump_read_frame(reader.get(), &table, &count, &report, NO_BUDGET);
        ASSERT_EQ(report.outcome, FRAME_TAKEN);
        EXPECT_EQ(report.frame_number, text.frames[6].number);
        EXPECT_EQ(report.frame.offset, text.frames[6].offset);
        // Behind the reader: a pipe is not read again.
        EXPECT_FALSE(index_reach(&index, reader.get(), 3, &stop));
        EXPECT_EQ(stop.outcome, FRAME_READ_ERROR);
        // The error of a seek on a pipe. Entry 3 is held, but the reader cannot go back to it.
        EXPECT_EQ(stop.error_number, ESPIPE);
        // The frame read whole, noted, is where passing goes on from.
        TextPlace next = dump_place(reader.get());
        index_note(&index, 7, &report, &next);
        ASSERT_TRUE(index_reach(&index, reader.get(), 10, &stop));
        holds(index, text.frames, 9);
        // Six passed on the way to 7, then frames 8 and 9. Frame 7 was read and noted, which does
        // not count as passing.
        EXPECT_EQ(index.passed, 8);
        dump_read_frame(reader.get(), &table, &count, &report, NO_BUDGET);
        ASSERT_EQ(report.outcome, FRAME_TAKEN);
        EXPECT_EQ(report.frame_number, text.frames[9].number);
        // Frame 10 has been read but not noted, so the index ends at its start while the reader is
        // already behind it, and passing cannot go on.
        EXPECT_FALSE(index_reach(&index, reader.get(), 13, &stop));
        EXPECT_EQ(stop.outcome, FRAME_READ_ERROR);
        // `next` is still the place after frame 7, which lies before frame 10, so this offer must
        // be refused. Were it taken, the index's end would go backwards and the proper offer below
        // would come too late.
        index_note(&index, 10, &report, &next);
        next = dump_place(reader.get());
        index_note(&index, 10, &report, &next);
        // With frame 10 noted the index and the reader agree again; passing takes in 11 and 12 and
        // then meets the end of the pipe.
        EXPECT_FALSE(index_reach(&index, reader.get(), 14, &stop));
        EXPECT_EQ(stop.outcome, FRAME_AT_END);
        holds(index, text.frames, 12);
        EXPECT_TRUE(index_save(&index));
        index_free(&index);
    }
    // Loading and saving an index over a pipe must not even create the cache folder.
    EXPECT_FALSE(fs::exists(box.cache()));
}

}  // namespace
