// Gzip'd and zstd'd dumps through the reader: the same frames, reports,
// lines and columns as the plain text they hold, told by their first bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <borvex/diagnostics.h>
#include <borvex/dump.h>
#include "compress.h"
#include "frames.h"
#include "owned_reader.h"
#include "same_report.h"

namespace {

std::string temp_name(const char* ending) {
    static int made = 0;
    static unsigned long long run = std::random_device{}();
    auto dir = std::filesystem::temp_directory_path();
    return (dir / ("borvex-compressed-" + std::to_string(run) + "-" + std::to_string(made++) + ending)).string();
}

void write_file(const std::string& path, const std::string& bytes, const char* mode = "wb") {
    FILE* w = std::fopen(path.c_str(), mode);
    ASSERT_NE(w, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), w);
    std::fclose(w);
}

// A file removed at the end of the scope.
struct TempPath {
    std::string path;
    explicit TempPath(const char* ending = ".txt") : path(temp_name(ending)) {}
    ~TempPath() { std::remove(path.c_str()); }
};

// What one press gave: its report, and the rows it left in the table.
struct Press {
    FrameReport report;
    int count;
    std::string rows;  // every value of the rows shown, bit for bit
};

std::string rows_of(const CellTable& t, int count) {
    std::string out;
    for (int i = 0; i < count; i++) {
        float f[4] = {t.x[i], t.y[i], t.z[i], t.radius[i]};
        int c[3] = {t.red[i], t.green[i], t.blue[i]};
        out.append((const char*)f, sizeof f);
        out.append((const char*)c, sizeof c);
    }
    return out;
}

// Presses once on `r`, in shares of `budget` until the read is no longer busy.
Press press(DumpReader* r, CellTable* table, int* count, long long budget) {
    Press p;
    do
        dump_read_frame(r, table, count, &p.report, budget);
    while (p.report.outcome == FRAME_BUSY);
    p.count = *count;
    p.rows = rows_of(*table, *count > 0 ? *count : 0);
    return p;
}

// Every press of the open dump in `r` up to the first that takes nothing,
// refused frames skipped as the inspector skips them.
std::vector<Press> read_on(DumpReader* r, CellTable* table, int* count, long long budget) {
    std::vector<Press> got;
    for (int n = 0; n < 100000; n++) {
        got.push_back(press(r, table, count, budget));
        FrameOutcome o = got.back().report.outcome;
        if (o == FRAME_BAD_TOKEN && dump_skip_frame(r))
            continue;
        if (o != FRAME_TAKEN && o != FRAME_SKIPPED)
            break;
    }
    return got;
}

// Opens `path` with compressed dumps allowed or not, and reads it as read_on does.
std::vector<Press> read_file(const std::string& path, bool allow, long long budget = NO_BUDGET,
                             bool* compressed = nullptr) {
    OwnedReader r(dump_new());
    dump_allow_compressed(r.get(), allow);
    char why[128];
    EXPECT_TRUE(dump_open(r.get(), path.c_str(), false, why, sizeof why)) << why;
    CellTable table = {};
    int count = 0;
    std::vector<Press> got = read_on(r.get(), &table, &count, budget);
    if (compressed)
        *compressed = dump_compressed(r.get());
    return got;
}

// The reader's problem line for a press, as borvex-check words it.
std::string problem_line(const Press& p, long long position) {
    Problem problem;
    if (!report_problem(&p.report, position, TOKEN_FULL, &problem))
        return "";
    char line[1024];
    format_problem(line, sizeof line, "F", &problem);
    return line;
}

void expect_same_presses(const std::vector<Press>& got, const std::vector<Press>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE("press " + std::to_string(i + 1));
        const FrameReport& a = got[i].report;
        const FrameReport& b = want[i].report;
        expect_same_report(a, b);
        EXPECT_EQ(got[i].count, want[i].count);
        EXPECT_TRUE(got[i].rows == want[i].rows);
        EXPECT_EQ(problem_line(got[i], (long long)i + 1), problem_line(want[i], (long long)i + 1));
    }
}

// `frames` frames of the sample simulation's kind, of 1 to `most_cells` cells each.
std::string random_frames(uint64_t seed, int frames, int most_cells, const char* line_end = "\n") {
    Random r(seed);
    std::string text;
    for (int i = 0; i < frames; i++)
        text += random_frame(&r, i + 1, 1 + r.below(most_cells), line_end).text;
    return text;
}

struct TextCase {
    const char* name;
    std::string text;
};

// Dumps of every kind a reader meets: each read compressed must give what its text gives.
std::vector<TextCase> text_cases() {
    std::string some = random_frames(3, 6, 20);
    return {
        {"clean", some},
        // More text than one block of the reader's.
        {"longer than a block", random_frames(5, 60, 1500)},
        {"refused token", some + "7 2\n0 0 0 0.1 1 1 1\n0 0 zz 0.1 1 1 1\n" + some},
        {"cut short", some + "7 3\n0 0 0 0.1 1 1 1\n0 0 0.5"},
        {"byte order mark and CR LF", "\xEF\xBB\xBF" + random_frames(9, 5, 12, "\r\n")},
        {"record mid-line", "1 2\n0 0 0 0.1 1 1 1 0 0 0 0.1 1 1 1\n" + some},
        {"empty", ""},
    };
}

// Where a compressed dump's members or frames are cut: none; one inside the
// byte order mark or the first token; several, one inside a number.
std::vector<std::vector<size_t>> cut_sets(const std::string& text) {
    std::vector<std::vector<size_t>> sets = {{}};
    if (text.size() > 10) {
        sets.push_back({1});
        sets.push_back({2, text.size() / 3 + 1, text.size() / 2, text.size() - 1});
    }
    return sets;
}

TEST(Compressed, GzipAndZstdReadAsTheirText) {
    for (const TextCase& c : text_cases()) {
        SCOPED_TRACE(c.name);
        TempPath plain;
        write_file(plain.path, c.text);
        for (long long budget : {NO_BUDGET, 700LL}) {
            SCOPED_TRACE("budget " + std::to_string(budget));
            bool compressed = true;
            const std::vector<Press> want = read_file(plain.path, false, budget);
            expect_same_presses(read_file(plain.path, true, budget, &compressed), want);
            EXPECT_FALSE(compressed);
            for (const std::vector<size_t>& cuts : cut_sets(c.text)) {
                SCOPED_TRACE(std::to_string(cuts.size() + 1) + " members");
                struct {
                    const char* kind;
                    std::string bytes;
                } forms[] = {{"gzip", gzip_text(c.text, cuts)}, {"zstd", zstd_text(c.text, cuts)}};
                for (const auto& form : forms) {
                    if (form.bytes.empty() && !HAVE_ZSTD)
                        continue;
                    SCOPED_TRACE(form.kind);
                    // A .txt name: the bytes tell, not the name.
                    TempPath packed;
                    write_file(packed.path, form.bytes);
                    compressed = false;
                    expect_same_presses(read_file(packed.path, true, budget, &compressed), want);
                    EXPECT_TRUE(compressed);
                }
            }
        }
    }
}

// A UTF-16 dump, little- or big-endian, reads as its UTF-8 twin (with the
// byte order mark UTF-16's becomes) does, lines, columns and problems
// included, whether compressed dumps are allowed or not: the viewer reads it too.
TEST(Utf16, ReadAsItsUtf8Twin) {
    std::vector<TextCase> cases = text_cases();
    cases.push_back({"characters past ASCII", "1 1\n0 0 0 0.1 1 1 1\n2 1\n0 \xC3\xA9t\xC3\xA9 0 0.1 1 1 1\n"});
    cases.push_back({"a surrogate pair", "1 1\n0 0 0 0.1 1 1 1\n2 1\n0 \xF0\x9F\x8C\x8D 0 0.1 1 1 1\n"});
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string twin = c.text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? c.text : "\xEF\xBB\xBF" + c.text;
        TempPath plain;
        write_file(plain.path, twin);
        for (long long budget : {NO_BUDGET, 700LL}) {
            SCOPED_TRACE("budget " + std::to_string(budget));
            const std::vector<Press> want = read_file(plain.path, false, budget);
            for (bool big : {false, true}) {
                SCOPED_TRACE(big ? "big-endian" : "little-endian");
                TempPath wide;
                write_file(wide.path, utf16_text(twin, big));
                for (bool allow : {false, true}) {
                    bool decoded = false;
                    expect_same_presses(read_file(wide.path, allow, budget, &decoded), want);
                    EXPECT_TRUE(decoded);
                }
            }
        }
    }
}

// Written a few bytes at a time, code units and surrogate pairs cut in two,
// a UTF-16 dump gives the frames of its UTF-8 twin.
TEST(Utf16, WrittenInPiecesGivesTheSameFrames) {
    std::string twin = "\xEF\xBB\xBF" + random_frames(17, 8, 30) + "9 1\n0 \xF0\x9F\x8C\x8D 0 0.1 1 1 1\n";
    TempPath plain, wide;
    write_file(plain.path, twin);
    std::vector<Press> want = read_file(plain.path, false);
    std::string bytes = utf16_text(twin, false);
    write_file(wide.path, "");
    OwnedReader r(dump_new());
    char why[128];
    ASSERT_TRUE(dump_open(r.get(), wide.path.c_str(), false, why, sizeof why)) << why;
    CellTable table = {};
    int count = 0;
    std::vector<Press> got;
    for (size_t at = 0; at < bytes.size(); at += 7) {
        write_file(wide.path, bytes.substr(at, 7), "ab");
        Press p = press(r.get(), &table, &count, NO_BUDGET);
        if (p.report.outcome == FRAME_TAKEN)
            got.push_back(p);
    }
    std::vector<Press> rest = read_on(r.get(), &table, &count, NO_BUDGET);
    got.insert(got.end(), rest.begin(), rest.end());
    expect_same_presses(got, want);
}

// UTF-16 without its byte order mark, and so a NUL in the text, is one clear line.
TEST(Utf16, WithoutAByteOrderMarkIsOneClearLine) {
    TempPath wide;
    write_file(wide.path, utf16_text("1 1\n0 0 0 0.1 1 1 1\n", false));
    std::vector<Press> got = read_file(wide.path, true);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].report.outcome, FRAME_BAD_TOKEN);
    EXPECT_EQ(problem_line(got[0], 1),
              "F:1:1: frame 1: the dump looks like UTF-16 without a byte order mark; save it as UTF-8");
    char line[512];
    describe_frame_report(line, sizeof line, "F", &got[0].report);
    EXPECT_STREQ(line, "F: byte 0: the dump looks like UTF-16 without a byte order mark; save it as UTF-8");
}

// Plain text under a compressed file's name is plain text; compressed bytes
// are text to a reader that does not allow them, as the viewer reads them.
TEST(Compressed, ToldByTheFirstBytesNotTheName) {
    std::string text = random_frames(11, 4, 10);
    TempPath plain, named_gz(".gz"), named_zst(".zst");
    write_file(plain.path, text);
    write_file(named_gz.path, text);
    write_file(named_zst.path, text);
    const std::vector<Press> want = read_file(plain.path, false);
    ASSERT_EQ(want.size(), 5u);
    for (const TempPath* p : {&named_gz, &named_zst}) {
        bool compressed = true;
        expect_same_presses(read_file(p->path, true, NO_BUDGET, &compressed), want);
        EXPECT_FALSE(compressed);
    }
    TempPath packed(".gz");
    write_file(packed.path, gzip_text(text));
    bool compressed = true;
    std::vector<Press> raw = read_file(packed.path, false, NO_BUDGET, &compressed);
    EXPECT_FALSE(compressed);
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(raw[0].report.outcome, FRAME_BAD_TOKEN);
    EXPECT_EQ(raw[0].report.token.offset, 0);
}

// A file holding only the first bytes of a magic, or a magic cut short, is
// held back rather than parsed as text; once the rest is written it is read whole.
TEST(Compressed, FirstBytesHeldBackUntilTheyTell) {
    std::string text = random_frames(13, 5, 8);
    TempPath plain;
    write_file(plain.path, text);
    const std::vector<Press> want = read_file(plain.path, false);
    struct {
        std::string bytes;
        bool stray;  // a byte like gzip's first before plain text
    } forms[] = {{gzip_text(text), false}, {zstd_text(text), false}, {"\x1f" + text, true}};
    for (const auto& form : forms) {
        const std::string& bytes = form.bytes;
        if (bytes.empty())
            continue;
        std::vector<size_t> cuts = {1};
        if (!form.stray)
            cuts = {1, 3, bytes.size() / 2};
        for (size_t cut : cuts) {
            SCOPED_TRACE("first " + std::to_string(cut) + " bytes of " + testing::PrintToString(bytes.substr(0, 4)));
            TempPath path;
            write_file(path.path, bytes.substr(0, cut));
            OwnedReader r(dump_new());
            dump_allow_compressed(r.get(), true);
            char why[128];
            ASSERT_TRUE(dump_open(r.get(), path.path.c_str(), false, why, sizeof why)) << why;
            CellTable table = {};
            int count = 0;
            std::vector<Press> before = read_on(r.get(), &table, &count, NO_BUDGET);
            ASSERT_FALSE(before.empty());
            FrameOutcome last = before.back().report.outcome;
            EXPECT_TRUE(last == FRAME_AT_END || last == FRAME_INCOMPLETE) << last;
            write_file(path.path, bytes.substr(cut), "ab");
            std::vector<Press> after = read_on(r.get(), &table, &count, NO_BUDGET);
            // The presses that took nothing are dropped: what was taken, in order, is the text's.
            std::vector<Press> got;
            for (const std::vector<Press>* part : {&before, &after})
                for (const Press& p : *part)
                    if (p.report.outcome == FRAME_TAKEN)
                        got.push_back(p);
            got.push_back(after.back());
            if (form.stray) {
                // The stray byte joins the first token, refused as in plain text.
                TempPath same;
                write_file(same.path, bytes);
                std::vector<Press> refused = read_file(same.path, false);
                ASSERT_EQ(refused[0].report.outcome, FRAME_BAD_TOKEN);
                expect_same_presses(got, refused);
            } else {
                expect_same_presses(got, want);
            }
        }
    }
}

// First bytes held back count as read: a file emptied after them is
// truncated, and what it holds next is read from its own first byte.
TEST(Compressed, FirstBytesHeldBackAreDroppedWithATruncatedFile) {
    std::string text = random_frames(43, 3, 4);
    TempPath path, plain;
    write_file(plain.path, text);
    write_file(path.path, "\x28\xb5");
    OwnedReader r(dump_new());
    dump_allow_compressed(r.get(), true);
    char why[128];
    ASSERT_TRUE(dump_open(r.get(), path.path.c_str(), false, why, sizeof why)) << why;
    CellTable table = {};
    int count = 0;
    EXPECT_EQ(press(r.get(), &table, &count, NO_BUDGET).report.outcome, FRAME_AT_END);
    write_file(path.path, "");
    EXPECT_EQ(dump_follow(r.get()), FOLLOW_TRUNCATED);
    write_file(path.path, text);
    expect_same_presses(read_on(r.get(), &table, &count, NO_BUDGET), read_file(plain.path, false));
}

TEST(Compressed, CorruptDataIsAReadErrorWithItsReason) {
    std::string text = random_frames(17, 5, 10);
    std::string gz = gzip_text(text);
    std::string bad_method = gz;
    bad_method[2] = 7;  // the compression method: 8 is deflate
    std::string bad_check = gz;
    bad_check[gz.size() - 8] ^= 0x55;  // the CRC-32 of the text, in the trailer
    struct {
        const char* name;
        std::string bytes;
        size_t frames_first;  // frames taken before the error
        const char* reason;
    } cases[] = {
        {"method", bad_method, 0, "the gzip data is corrupt (unknown compression method)"},
        {"data check", bad_check, 5, "the gzip data is corrupt (incorrect data check)"},
        {"garbage after a member", gz + "garbage", 5, "the gzip data is corrupt (incorrect header check)"},
#ifdef BORVEX_ZSTD
        {"garbage after a frame", zstd_text(text) + "garbage", 5, ""},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempPath path;
        write_file(path.path, c.bytes);
        std::vector<Press> got = read_file(path.path, true);
        ASSERT_EQ(got.size(), c.frames_first + 1);
        const Press& last = got.back();
        ASSERT_EQ(last.report.outcome, FRAME_READ_ERROR);
        std::string reason = c.reason;
#ifdef BORVEX_ZSTD
        if (reason.empty())
            reason = std::string("the zstd data is corrupt: ") + ZSTD_getErrorString(ZSTD_error_prefix_unknown);
#endif
        // The frame the error stops is the one after the last taken: at the text's end here.
        long long line = c.frames_first == 0 ? 1 : (long long)std::count(text.begin(), text.end(), '\n') + 1;
        std::string frame = std::to_string(c.frames_first + 1);
        EXPECT_EQ(problem_line(last, (long long)c.frames_first + 1),
                  "F:" + std::to_string(line) + ":1: frame " + frame + ": cannot read the file: " + reason);
        char viewer_line[512];
        describe_frame_report(viewer_line, sizeof viewer_line, "F", &last.report);
        EXPECT_EQ(std::string(viewer_line), "F: cannot read at byte " +
                                                std::to_string(c.frames_first == 0 ? 0 : text.size()) + ": " + reason);
        // Frames the data gave before its fault are read as the text's.
        TempPath plain;
        write_file(plain.path, text);
        std::vector<Press> want = read_file(plain.path, false);
        got.pop_back();
        want.resize(c.frames_first);
        expect_same_presses(got, want);
    }
}

// Zero bytes after a member, as a tape's block or an archiver pads the file,
// are passed as gzip passes them: the text is read whole and nothing is
// refused. A member after them is read on; anything else there is corrupt.
TEST(Compressed, ZeroPaddingAfterAMemberIsPassed) {
    std::string text = random_frames(23, 6, 30);
    TempPath plain;
    write_file(plain.path, text);
    const std::vector<Press> want = read_file(plain.path, false);
    const std::string zeros(512, '\0');
    // More zeros than the decoder's input holds at once, so that they span several reads.
    const std::string long_zeros(2 * (256 << 10) + 17, '\0');
    size_t half = text.size() / 2;
    struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a tape block's padding", gzip_text(text) + zeros},
        {"a single zero byte", gzip_text(text) + std::string(1, '\0')},
        {"padding longer than a read", gzip_text(text) + long_zeros},
        {"two members, the file padded", gzip_text(text, {half}) + zeros},
        {"padding between two members", gzip_text(text.substr(0, half)) + zeros + gzip_text(text.substr(half))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempPath path;
        write_file(path.path, c.bytes);
        expect_same_presses(read_file(path.path, true), want);
    }
    TempPath bad;
    write_file(bad.path, gzip_text(text) + zeros + "garbage");
    std::vector<Press> got = read_file(bad.path, true);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().report.outcome, FRAME_READ_ERROR);
    EXPECT_NE(problem_line(got.back(), (long long)got.size()).find("incorrect header check"), std::string::npos);
}

// A compressed dump that ends mid-stream is a dump that ends: what its text
// holds so far is read, and the rest, once written, is read on from there.
TEST(Compressed, DataWrittenInPiecesIsReadAsItArrives) {
    std::string text = random_frames(19, 40, 200);
    TempPath plain;
    write_file(plain.path, text);
    const std::vector<Press> want = read_file(plain.path, false);
    std::string forms[] = {gzip_text(text, {text.size() / 2}), zstd_text(text, {text.size() / 2})};
    for (const std::string& bytes : forms) {
        if (bytes.empty())
            continue;
        TempPath path;
        write_file(path.path, "");
        OwnedReader r(dump_new());
        dump_allow_compressed(r.get(), true);
        char why[128];
        ASSERT_TRUE(dump_open(r.get(), path.path.c_str(), false, why, sizeof why)) << why;
        CellTable table = {};
        int count = 0;
        std::vector<Press> got;
        size_t piece = bytes.size() / 7 + 1;
        for (size_t at = 0; at <= bytes.size(); at += piece) {
            write_file(path.path, bytes.substr(at, piece), "ab");
            for (const Press& p : read_on(r.get(), &table, &count, 900)) {
                EXPECT_NE(p.report.outcome, FRAME_READ_ERROR);
                if (p.report.outcome == FRAME_TAKEN)
                    got.push_back(p);
            }
            EXPECT_EQ(dump_follow(r.get()), FOLLOW_SAME);
        }
        got.push_back(press(r.get(), &table, &count, NO_BUDGET));
        expect_same_presses(got, want);
    }
}

// Following a compressed dump: a shorter file, one rewritten in place, or
// another file under its name is read again from its first frame, the
// decoder started afresh and the new file's kind told from its own first
// bytes; a member appended is read on.
TEST(Compressed, TruncatedRewrittenOrReplacedDumpIsReadAfresh) {
    std::string first = random_frames(23, 30, 50), second = random_frames(29, 3, 5), twice = second + second;
    TempPath path, other;
    write_file(path.path, gzip_text(first));
    OwnedReader r(dump_new());
    dump_allow_compressed(r.get(), true);
    char why[128];
    ASSERT_TRUE(dump_open(r.get(), path.path.c_str(), false, why, sizeof why)) << why;
    CellTable table = {};
    int count = 0;
    std::vector<Press> got = read_on(r.get(), &table, &count, NO_BUDGET);
    ASSERT_EQ(got.size(), 31u);

    enum How { WRITE, REPLACE, APPEND };
    struct {
        const char* name;
        std::string bytes;
        How how;
        FollowEvent event;
        const std::string& text;  // what the reader reads on in: its presses from the `from`th on
        size_t from;
        bool compressed;
    } steps[] = {
        {"truncated, zstd now", zstd_text(second), WRITE, FOLLOW_TRUNCATED, second, 0, true},
        {"replaced by plain text", first, REPLACE, FOLLOW_REPLACED, first, 0, false},
        {"replaced by gzip", gzip_text(second), REPLACE, FOLLOW_REPLACED, second, 0, true},
        {"a member appended", gzip_text(second), APPEND, FOLLOW_SAME, twice, 3, true},
        {"rewritten in place, longer", gzip_text(first), WRITE, FOLLOW_REWRITTEN, first, 0, true},
    };
    for (const auto& step : steps) {
        if (step.bytes.empty())
            continue;
        SCOPED_TRACE(step.name);
        if (step.how == REPLACE) {
            write_file(other.path, step.bytes);
#ifdef _WIN32
            // Windows renames over no file: the old one goes first.
            std::remove(path.path.c_str());
#endif
            std::filesystem::rename(other.path, path.path);
        } else {
            write_file(path.path, step.bytes, step.how == APPEND ? "ab" : "wb");
        }
        ASSERT_EQ(dump_follow(r.get()), step.event);
        EXPECT_EQ(dump_compressed(r.get()), step.compressed);
        TempPath plain;
        write_file(plain.path, step.text);
        std::vector<Press> want = read_file(plain.path, false);
        want.erase(want.begin(), want.begin() + (long)step.from);
        expect_same_presses(read_on(r.get(), &table, &count, NO_BUDGET), want);
        EXPECT_EQ(dump_follow(r.get()), FOLLOW_SAME);
    }
}

// A compressed dump is sought by reading its text through, forward or back
// from its start, and its frames are passed by counting their tokens as a
// plain dump's are: the same frames, places, lines and columns.
TEST(Compressed, SeekingAndPassingFramesAsInTheText) {
    std::string text = random_frames(37, 50, 1200);
    TempPath plain;
    write_file(plain.path, text);
    const std::vector<Press> want = read_file(plain.path, false);
    ASSERT_EQ(want.size(), 51u);
    std::string forms[] = {gzip_text(text, {text.size() / 2}), zstd_text(text)};
    for (const std::string& bytes : forms) {
        if (bytes.empty())
            continue;
        TempPath path;
        write_file(path.path, bytes);
        OwnedReader r(dump_new());
        dump_allow_compressed(r.get(), true);
        char why[128];
        ASSERT_TRUE(dump_open(r.get(), path.path.c_str(), false, why, sizeof why)) << why;
        ASSERT_TRUE(dump_compressed(r.get()));
        CellTable table = {};
        int count = 0;
        for (int k : {30, 2, 0, 49, 17, 18}) {
            SCOPED_TRACE("frame " + std::to_string(k + 1));
            ASSERT_TRUE(dump_seek(r.get(), &want[k].report.frame));
            expect_same_presses({press(r.get(), &table, &count, NO_BUDGET)}, {want[k]});
        }
        TextPlace past{(long long)text.size() + 10, 1, 1};
        EXPECT_FALSE(dump_seek(r.get(), &past));
        EXPECT_EQ(dump_position(r.get()), 0);
        for (size_t k = 0; k + 1 < want.size(); k++) {
            FrameReport passed;
            dump_pass_frame(r.get(), &passed, NO_BUDGET);
            ASSERT_EQ(passed.outcome, FRAME_PASSED);
            const FrameReport& taken = want[k].report;
            expect_same_place(passed.frame, taken.frame, "frame");
            expect_same_place(passed.header, taken.header, "header");
            EXPECT_EQ(passed.frame_end, taken.frame_end);
            EXPECT_EQ(passed.frame_number, taken.frame_number);
            EXPECT_EQ(passed.declared_count, taken.declared_count);
        }
        FrameReport end;
        dump_pass_frame(r.get(), &end, NO_BUDGET);
        EXPECT_EQ(end.outcome, FRAME_AT_END);
    }
}

#ifndef _WIN32
// A compressed dump on a pipe: its magic arriving a byte at a time is held
// back, and the text is read as its bytes come.
TEST(Compressed, NamedPipeIsReadThrough) {
    std::string text = random_frames(31, 8, 30);
    TempPath plain;
    write_file(plain.path, text);
    const std::vector<Press> want = read_file(plain.path, false);
    std::string forms[] = {gzip_text(text, {text.size() / 3}), zstd_text(text)};
    for (const std::string& bytes : forms) {
        if (bytes.empty())
            continue;
        std::string path = temp_name(".fifo");
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        OwnedReader r(dump_new());
        dump_allow_compressed(r.get(), true);
        char why[128];
        ASSERT_TRUE(dump_open(r.get(), path.c_str(), false, why, sizeof why)) << why;
        int w = open(path.c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        CellTable table = {};
        int count = 0;
        std::vector<Press> got;
        size_t sizes[] = {1, 1, 1, 5, bytes.size() / 2, bytes.size()};
        size_t at = 0;
        for (size_t size : sizes) {
            size_t n = std::min(size, bytes.size() - at);
            ASSERT_EQ(write(w, bytes.data() + at, n), (ssize_t)n);
            at += n;
            for (const Press& p : read_on(r.get(), &table, &count, NO_BUDGET)) {
                ASSERT_TRUE(p.report.outcome == FRAME_TAKEN || p.report.outcome == FRAME_AT_END ||
                            p.report.outcome == FRAME_INCOMPLETE)
                    << p.report.outcome;
                if (p.report.outcome == FRAME_TAKEN)
                    got.push_back(p);
            }
        }
        EXPECT_TRUE(dump_compressed(r.get()));
        close(w);
        got.push_back(press(r.get(), &table, &count, NO_BUDGET));
        expect_same_presses(got, want);
        dump_close(r.get());
        unlink(path.c_str());
    }
}
#endif

}  // namespace
