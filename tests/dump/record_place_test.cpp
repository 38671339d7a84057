// Where a frame's record begins (dump_record_place): for each record of
// each frame of dumps laid out in many ways, the line and column of its
// first number, against a plain scan of the text written here, and after
// it the reader reads on from a frame's place as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <borvex/dump.h>
#include "owned_reader.h"
#include "scratch_stream.h"

namespace {

// A token's place as a plain scan finds it: lines from 1 at each '\n', columns as bytes from the line's start, from 1.
struct Place {
    long long offset, line, column;
};

bool white(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Every token of `text` and its place.
std::vector<Place> token_places(const std::string& text) {
    std::vector<Place> out;
    // A byte order mark is no token, and the first line's columns count from after it.
    bool mark = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    long long line = 1, line_start = mark ? 3 : 0;
    for (size_t i = mark ? 3 : 0; i < text.size(); i++) {
        if (text[i] == '\n') {
            line++;
            line_start = (long long)i + 1;
        } else if (!white(text[i]) && (i == (mark ? 3u : 0u) || white(text[i - 1]))) {
            out.push_back({(long long)i, line, (long long)i - line_start + 1});
        }
    }
    return out;
}

// Each frame's first byte, as the reader reports it, and its record count.
struct FrameStart {
    TextPlace start;
    long long count;
};

std::vector<FrameStart> frame_starts(DumpReader* r) {
    std::vector<FrameStart> out;
    while (true) {
        FrameReport rep;
        dump_pass_frame(r, &rep, NO_BUDGET);
        if (rep.outcome != FRAME_PASSED)
            return out;
        out.push_back({rep.frame, rep.declared_count});
    }
}

// Checks every record of every frame of `text`, read from memory or from a file.
void expect_places(const std::string& text, bool from_file) {
    std::vector<Place> tokens = token_places(text);
    OwnedReader r{dump_new()};
    ScratchStream file;
    if (from_file) {
        ASSERT_TRUE(file.file);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file.file), text.size());
        ASSERT_EQ(std::fflush(file.file), 0);
        char why[256];
        ASSERT_TRUE(dump_open(r.get(), file.path.c_str(), false, why, sizeof why)) << why;
    } else {
        dump_open_memory(r.get(), text.data(), (long long)text.size());
    }
    std::vector<FrameStart> frames = frame_starts(r.get());
    ASSERT_FALSE(frames.empty());
    // Each frame's header is two tokens, each record seven.
    size_t token = 0;
    for (size_t k = 0; k < frames.size(); k++) {
        long long count = frames[k].count;
        // The last record, the first, and a few between: every one for a small frame.
        std::vector<long long> records;
        for (long long i = 0; i < count; i += count > 50 ? count / 7 + 1 : 1)
            records.push_back(i);
        if (count > 0)
            records.push_back(count - 1);
        for (long long record : records) {
            ASSERT_TRUE(dump_seek(r.get(), &frames[k].start));
            TextPlace place;
            FrameReport rep;
            ASSERT_TRUE(dump_record_place(r.get(), record, &place, &rep)) << "frame " << k + 1 << " record " << record;
            const Place& want = tokens[token + 2 + 7 * (size_t)record];
            EXPECT_EQ(place.offset, want.offset) << "frame " << k + 1 << " record " << record;
            EXPECT_EQ(place.line, want.line) << "frame " << k + 1 << " record " << record;
            EXPECT_EQ(place.column, want.column) << "frame " << k + 1 << " record " << record;
        }
        // No record past the frame's last.
        ASSERT_TRUE(dump_seek(r.get(), &frames[k].start));
        TextPlace place;
        FrameReport rep;
        EXPECT_FALSE(dump_record_place(r.get(), count, &place, &rep));
        token += 2 + 7 * (size_t)(count > 0 ? count : 0);
    }
    // Reading on from a frame's place after it takes that frame whole.
    ASSERT_TRUE(dump_seek(r.get(), &frames.back().start));
    CellTable table;
    int shown = 0;
    FrameReport rep;
    dump_read_frame(r.get(), &table, &shown, &rep, NO_BUDGET);
    EXPECT_EQ(rep.outcome, FRAME_TAKEN);
    EXPECT_EQ(rep.declared_count, frames.back().count);
}

struct Layout {
    const char* name;
    std::string text;
};

// A layout is listed by its name, not its bytes.
void PrintTo(const Layout& l, std::ostream* os) {
    *os << l.name;
}

// Many records, each on its line, so that the file's blocks end inside them.
std::string long_frame(int records) {
    std::string text = "7 " + std::to_string(records) + "\n";
    char line[96];
    for (int i = 0; i < records; i++) {
        std::snprintf(line, sizeof line, "%d.%03d -%d.5 %de-3 0.%d %d %d %d\n", i, i % 1000, i % 97, i % 13, i % 9 + 1,
                      i % 2, i % 3, i % 5);
        text += line;
    }
    return text + "8 1\n1 2 3 4 5 6 7\n";
}

const Layout LAYOUTS[] = {
    {"one_a_line", "0 2\n1 2 3 0.5 1 0 0\n4 5 6 0.25 0 1 0\n1 1\n7 8 9 1 1 1 1\n"},
    {"crlf_and_tabs", "0 2\r\n\t1 2 3 0.5 1 0 0\r\n  4\t5 6 0.25 0 1 0\r\n\r\n1 1\r\n   7 8 9 1 1 1 1\r\n"},
    {"all_on_one_line", "0 3 1 2 3 0.5 1 0 0 4 5 6 0.25 0 1 0 7 8 9 1 1 1 1 1 1 10 11 12 2 0 0 1"},
    {"records_across_lines", "0 2\n1 2 3\n0.5 1 0 0 4\n5 6 0.25 0 1\n0\n\n5 0\n6 1\n\n\n  1 1 1 1 1 1 1\n"},
    {"after_a_byte_order_mark", "\xEF\xBB\xBF" "0 1 1 2 3 4 5 6 7\n1 1\n 8 9 10 11 12 13 14\n"},
    {"blank_lines_and_an_empty_frame", "\n\n0 0\n\n1 2\n\n1 2 3 4 5 6 7\n\n\n8 9 10 11 12 13 14\n"},
};

class RecordPlace : public ::testing::TestWithParam<Layout> {};

TEST_P(RecordPlace, EachRecordIsWhereItsFirstNumberIs) {
    expect_places(GetParam().text, false);
}

TEST_P(RecordPlace, TheSameFromAFile) {
    expect_places(GetParam().text, true);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RecordPlace, ::testing::ValuesIn(LAYOUTS),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST(RecordPlaceLong, RecordsPastTheReadersBlocksInAFile) {
    // About 3 MiB: the reader's 1 MiB blocks end inside records and between them.
    expect_places(long_frame(100000), true);
}

TEST(RecordPlaceLong, AFrameCutShortHasNoRecordPastWhatIsWritten) {
    std::string text = "0 3\n1 2 3 4 5 6 7\n8 9 10 11 12 13";
    OwnedReader r{dump_new()};
    dump_open_memory(r.get(), text.data(), (long long)text.size());
    TextPlace place;
    FrameReport rep;
    ASSERT_TRUE(dump_record_place(r.get(), 1, &place, &rep));
    EXPECT_EQ(place.line, 3);
    EXPECT_EQ(place.column, 1);
    TextPlace start = {0, 1, 1};
    ASSERT_TRUE(dump_seek(r.get(), &start));
    EXPECT_FALSE(dump_record_place(r.get(), 2, &place, &rep));
}

}  // namespace
