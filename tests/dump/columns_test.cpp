// Frames of any size read into columns, frames passed by counting their
// tokens, and reading on from a frame's place: each compared with what the
// table reads, or with values the test wrote itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <borvex/dump.h>
#include "frames.h"
#include "owned_reader.h"

namespace {

// Frees the columns with the test.
struct OwnedColumns {
    // Owned by this struct and released in its destructor, so an ASSERT that returns early from a
    // test still frees the columns.
    CellColumns c;
    OwnedColumns() { columns_init(&c); }
    ~OwnedColumns() { columns_free(&c); }
};

// Reads every frame of `text` into columns, the bytes given `piece` at a time
// and each read held to `budget`; the reports of the reads that ended a frame.
std::vector<FrameReport> read_columns(const std::string& text, long long piece, long long budget,
                                      std::vector<Frame>* frames = nullptr) {
    OwnedReader r{dump_new()};
    OwnedColumns cols;
    // The first piece is clipped to the text, because a piece may be longer than a short dump.
    long long given = piece < (long long)text.size() ? piece : (long long)text.size();
    dump_open_memory(r.get(), text.data(), given);
    std::vector<FrameReport> out;
    // The guard bounds the loop: a reader that stayed busy or kept asking for bytes would run out
    // of turns and return without its closing report, failing the callers' size checks instead of
    // hanging.
    for (int guard = 0; guard < 1000000; guard++) {
        FrameReport rep;
        dump_read_columns(r.get(), &cols.c, &rep, budget);
        if (rep.outcome == FRAME_TAKEN) {
            out.push_back(rep);
            if (frames) {
                // The same columns take the next frame, so the values are copied out now. Only the
                // count and the cells are filled in, which is all expect_same_cells looks at.
                Frame f;
                f.count = (int)cols.c.count;
                for (long long i = 0; i < cols.c.count; i++) {
                    f.x.push_back(cols.c.x[i]);
                    f.y.push_back(cols.c.y[i]);
                    f.z.push_back(cols.c.z[i]);
                    f.radius.push_back(cols.c.radius[i]);
                    f.red.push_back(cols.c.red[i]);
                    f.green.push_back(cols.c.green[i]);
                    f.blue.push_back(cols.c.blue[i]);
                }
                frames->push_back(f);
            }
        } else if (rep.outcome == FRAME_BUSY) {
            // The budget ran out inside a frame: the next call goes on with the same bytes, and
            // nothing is recorded.
            continue;
        } else if (given < (long long)text.size()) {
            // Any outcome but taken or busy is answered with more bytes while some are left. The
            // start of the text stays the same and only its length grows, so the offsets already
            // reported still hold.
            given = given + piece < (long long)text.size() ? given + piece : (long long)text.size();
            dump_grow_memory(r.get(), text.data(), given);
        } else {
            // With the whole text given, this report is final. The result is thus one report for
            // each frame taken plus the one that ended the reading, which callers allow for with
            // size() + 1.
            out.push_back(rep);
            break;
        }
    }
    return out;
}

void expect_same_cells(const Frame& want, const Frame& got) {
    // The counts are asserted first because the loop indexes both frames by want's count. Values
    // are compared exactly, with no tolerance.
    ASSERT_EQ(want.count, got.count);
    for (int i = 0; i < want.count; i++) {
        ASSERT_EQ(want.x[i], got.x[i]) << "cell " << i;
        ASSERT_EQ(want.y[i], got.y[i]);
        ASSERT_EQ(want.z[i], got.z[i]);
        ASSERT_EQ(want.radius[i], got.radius[i]);
        ASSERT_EQ(want.red[i], got.red[i]);
        ASSERT_EQ(want.green[i], got.green[i]);
        ASSERT_EQ(want.blue[i], got.blue[i]);
    }
}

// The parts of a report that tell where a frame is and what its header says.
void expect_same_frame(const FrameReport& a, const FrameReport& b) {
    // The outcome is left out, since a frame read says FRAME_TAKEN where the same frame passed
    // says FRAME_PASSED. Callers compare it themselves, along with the record, field and token
    // where those matter.
    EXPECT_EQ(a.frame.offset, b.frame.offset);
    EXPECT_EQ(a.frame.line, b.frame.line);
    EXPECT_EQ(a.frame.column, b.frame.column);
    EXPECT_EQ(a.header.offset, b.header.offset);
    EXPECT_EQ(a.frame_end, b.frame_end);
    EXPECT_EQ(a.frame_number, b.frame_number);
    EXPECT_EQ(a.declared_count, b.declared_count);
    EXPECT_EQ(a.left_out, b.left_out);
}

// The sizes sit around the table's 104 rows and far beyond them, and a small frame follows a big
// one, so cells left in the columns from the 5000 before would show up in the 3.
TEST(Columns, EveryCellOfFramesOfAnySizeWholeOrInPieces) {
    Random rnd(7);
    std::vector<Frame> want;
    std::string text = "\xEF\xBB\xBF";
    for (int count : {0, 1, 104, 105, 5000, 3, 9000}) {
        // The size is taken before the push, so ids run from 1 and the line ends alternate: frame
        // 1 has LF, frame 2 CR LF, frame 3 LF.
        want.push_back(random_frame(&rnd, (int)want.size() + 1, count, want.size() % 2 ? "\r\n" : "\n"));
        text += want.back().text;
    }
    // Whole, in small pieces, and in shares of a small budget.
    for (long long piece : {(long long)text.size(), 4093LL, 77LL}) {
        for (long long budget : {NO_BUDGET, 3000LL}) {
            std::vector<Frame> got;
            std::vector<FrameReport> reps = read_columns(text, piece, budget, &got);
            ASSERT_EQ(reps.size(), want.size() + 1) << piece << " " << budget;
            EXPECT_EQ(reps.back().outcome, FRAME_AT_END);
            for (size_t k = 0; k < want.size(); k++) {
                expect_same_cells(want[k], got[k]);
                // Columns hold every cell, yet left_out still counts what a table would drop: 0
                // for 104 cells, 1 for 105, 4896 for 5000.
                EXPECT_EQ(reps[k].left_out, want[k].count > TABLE_ROWS ? want[k].count - TABLE_ROWS : 0);
            }
        }
    }
}

TEST(Columns, ReportsMatchTheTable) {
    Random rnd(3);
    std::string text;
    for (int k = 0; k < 6; k++)
        text += random_frame(&rnd, k, k * 60).text;
    // read_columns stops at the first report that is neither taken nor busy, so the cut frame is
    // reached only if the frame declaring -4 is taken.
    text += "9 -4\n7 2\n1 2 3 4 5 6 7\n";  // a negative count, then a frame cut short
    std::vector<FrameReport> cols = read_columns(text, (long long)text.size(), NO_BUDGET);
    OwnedReader r{dump_new()};
    dump_open_memory(r.get(), text.data(), (long long)text.size());
    CellTable table;
    int count;
    for (const FrameReport& c : cols) {
        FrameReport t;
        // One table read for each column report keeps the two readers in step. With no budget, no
        // read comes back busy and breaks the pairing.
        dump_read_frame(r.get(), &table, &count, &t, NO_BUDGET);
        ASSERT_EQ(t.outcome, c.outcome);
        expect_same_frame(t, c);
        EXPECT_EQ(t.record, c.record);
        EXPECT_EQ(t.field, c.field);
    }
    EXPECT_EQ(cols.back().outcome, FRAME_INCOMPLETE);
}

TEST(Columns, AHugeCountCostsOnlyWhatArrived) {
    std::string text = "1 2000000000\n" + surplus_records(10);
    OwnedReader r{dump_new()};
    // The limit is raised above the declared count so that the count is accepted and the use of
    // memory is what gets tested.
    dump_set_cell_limit(r.get(), 3000000000LL);
    OwnedColumns cols;
    dump_open_memory(r.get(), text.data(), (long long)text.size());
    FrameReport rep;
    dump_read_columns(r.get(), &cols.c, &rep, NO_BUDGET);
    EXPECT_EQ(rep.outcome, FRAME_INCOMPLETE);
    EXPECT_EQ(rep.record, 10);
    // Storage has to follow the records that arrived, not the header: seven columns of
    // 2,000,000,000 four-byte values would take 56 GB.
    EXPECT_LE(cols.c.capacity, 4096);
}

TEST(Columns, ACountAboveTheLimitIsOneProblemAndThenPassed) {
    std::string text = "1 3\n" + surplus_records(3) + "2 5\n" + surplus_records(5) + "3 1\n" + surplus_records(1);
    OwnedReader r{dump_new()};
    dump_set_cell_limit(r.get(), 4);
    OwnedColumns cols;
    dump_open_memory(r.get(), text.data(), (long long)text.size());
    FrameReport rep;
    dump_read_columns(r.get(), &cols.c, &rep, NO_BUDGET);
    EXPECT_EQ(rep.outcome, FRAME_TAKEN);
    dump_read_columns(r.get(), &cols.c, &rep, NO_BUDGET);
    ASSERT_EQ(rep.outcome, FRAME_BAD_TOKEN);
    EXPECT_EQ(rep.fault, FAULT_TOO_MANY_CELLS);
    EXPECT_EQ(rep.field, FIELD_COUNT);
    EXPECT_EQ(rep.cell_limit, 4);
    EXPECT_EQ(rep.token.line, 5);
    EXPECT_EQ(rep.token.column, 3);
    // The count was read although it was refused, so the reader knows how many records to step
    // over. The next read reports the skip itself, and only the one after it takes frame 3.
    ASSERT_TRUE(dump_skip_frame(r.get()));
    dump_read_columns(r.get(), &cols.c, &rep, NO_BUDGET);
    EXPECT_EQ(rep.outcome, FRAME_SKIPPED);
    dump_read_columns(r.get(), &cols.c, &rep, NO_BUDGET);
    EXPECT_EQ(rep.outcome, FRAME_TAKEN);
    EXPECT_EQ(rep.frame_number, 3);
    EXPECT_EQ(cols.c.count, 1);
    // The table is not held by the limit: it keeps 104 rows whatever the count.
    CellTable table;
    int count;
    // The limit of 4 is still in force, as opening a dump does not reset it: it was set before the
    // first opening too. Two reads are needed to reach the frame of 5.
    dump_open_memory(r.get(), text.data(), (long long)text.size());
    dump_read_frame(r.get(), &table, &count, &rep, NO_BUDGET);
    dump_read_frame(r.get(), &table, &count, &rep, NO_BUDGET);
    EXPECT_EQ(rep.outcome, FRAME_TAKEN);
    EXPECT_EQ(count, 5);
}

// Dumps whose frames end where reading them whole ends them.
std::string mixed_dump(Random* rnd) {
    std::string text = "\xEF\xBB\xBF";
    for (int k = 0; k < 40; k++) {
        int count = rnd->below(300);
        std::string f = random_frame(rnd, k, count, k % 3 ? "\n" : "\r\n").text;
        // Some frames laid out on one line, or with runs of white space.
        if (k % 5 == 1)
            for (char& c : f)
                if (c == '\n' || c == '\r')
                    c = ' ';
        // This tail has no line end after its last white space, so the next header starts partway
        // along a line, except at k = 16, where the step below adds one.
        if (k % 7 == 2)
            f += "\n\n\t  \v";
        // Laying the frame out on one line also replaced its closing line end, which is put back
        // here.
        if (k % 5 == 1)
            f += "\n";
        text += f;
    }
    return text;
}

TEST(Pass, FramesPassedEndWhereReadingThemWholeEndsThem) {
    Random rnd(11);
    for (int trial = 0; trial < 4; trial++) {
        std::string text = mixed_dump(&rnd);
        std::vector<FrameReport> whole = read_columns(text, (long long)text.size(), NO_BUDGET);
        for (long long piece : {(long long)text.size(), 1000LL, 63LL}) {
            for (long long budget : {NO_BUDGET, 500LL}) {
                OwnedReader r{dump_new()};
                // This first piece is not clipped as in read_columns, so the dump has to be at
                // least as long as each piece tried.
                long long given = piece;
                dump_open_memory(r.get(), text.data(), given);
                size_t k = 0;
                for (int guard = 0; guard < 1000000 && k < whole.size(); guard++) {
                    FrameReport rep;
                    dump_pass_frame(r.get(), &rep, budget);
                    if (rep.outcome == FRAME_BUSY)
                        continue;
                    // While text is left, these outcomes say only that the bytes given ran out.
                    // The frame is tried again with more, and k stays where it is.
                    if ((rep.outcome == FRAME_INCOMPLETE || rep.outcome == FRAME_AT_END) &&
                        given < (long long)text.size()) {
                        given = std::min<long long>(given + piece, (long long)text.size());
                        dump_grow_memory(r.get(), text.data(), given);
                        continue;
                    }
                    FrameOutcome expect = whole[k].outcome == FRAME_TAKEN ? FRAME_PASSED : whole[k].outcome;
                    ASSERT_EQ(rep.outcome, expect) << "frame " << k << " piece " << piece;
                    expect_same_frame(whole[k], rep);
                    EXPECT_EQ(rep.hint, HINT_NONE);
                    k++;
                }
                // This tells a finished run from one that used up its guard.
                EXPECT_EQ(k, whole.size());
            }
        }
    }
}

TEST(Pass, PassingThenReadingFindsTheNextFrameAtItsLineAndColumn) {
    Random rnd(5);
    std::string text = mixed_dump(&rnd) + "77 1\n 1 2 3 4 5 x 7\n";
    std::vector<FrameReport> whole = read_columns(text, (long long)text.size(), NO_BUDGET);
    // Forty frames taken and the refusal that ended the reading, which is the entry at index 40
    // used below.
    ASSERT_EQ(whole.size(), 41u);
    OwnedReader r{dump_new()};
    dump_open_memory(r.get(), text.data(), (long long)text.size());
    FrameReport rep;
    for (int k = 0; k < 40; k++)
        dump_pass_frame(r.get(), &rep, NO_BUDGET);
    OwnedColumns cols;
    dump_read_columns(r.get(), &cols.c, &rep, NO_BUDGET);
    // The refused x is the sixth value of its record, at column 12 because of the leading space.
    // Its line and column come out right only if passing kept count of both through forty frames.
    ASSERT_EQ(rep.outcome, FRAME_BAD_TOKEN);
    EXPECT_EQ(rep.token.line, whole[40].token.line);
    EXPECT_EQ(rep.token.column, whole[40].token.column);
    EXPECT_EQ(rep.frame.line, whole[40].frame.line);
}

TEST(Pass, RefusedRecordsGoUnseenARefusedHeaderStops) {
    // Passing reads the header and then counts tokens: two records are 14 tokens, so the x among
    // them goes by unnoticed. In the last header y stands where the count should be, and without a
    // count there is nothing to pass by.
    std::string text = "1 2\n1 2 3 4 5 6 7\n1 2 x 4 5 6 7\n2 1\n1 2 3 4 5 6 7\n3 y\n";
    OwnedReader r{dump_new()};
    dump_open_memory(r.get(), text.data(), (long long)text.size());
    FrameReport rep;
    dump_pass_frame(r.get(), &rep, NO_BUDGET);
    EXPECT_EQ(rep.outcome, FRAME_PASSED);
    dump_pass_frame(r.get(), &rep, NO_BUDGET);
    EXPECT_EQ(rep.outcome, FRAME_PASSED);
    EXPECT_EQ(rep.frame_number, 2);
    dump_pass_frame(r.get(), &rep, NO_BUDGET);
    EXPECT_EQ(rep.outcome, FRAME_BAD_TOKEN);
    EXPECT_EQ(rep.field, FIELD_COUNT);
    // Unlike a count above the limit, an unreadable count does not tell where the frame ends, so
    // skipping is refused.
    EXPECT_FALSE(dump_skip_frame(r.get()));
}

TEST(Pass, AFrameCutShortSaysHowFarItGot) {
    std::string text = "1 3\n1 2 3 4 5 6 7\n1 2 3";
    OwnedReader r{dump_new()};
    dump_open_memory(r.get(), text.data(), (long long)text.size());
    FrameReport rep;
    dump_pass_frame(r.get(), &rep, NO_BUDGET);
    EXPECT_EQ(rep.outcome, FRAME_INCOMPLETE);
    EXPECT_EQ(rep.record, 1);
    // Records are numbered from 0, so record 1 is the second. Its 3 touches the end of the text
    // and could be the start of a longer number, so z is still awaited.
    EXPECT_EQ(rep.field, FIELD_Z);
}

std::string temp_path() {
    // The counter keeps names apart within one process, and the random number, drawn once, keeps
    // processes running side by side apart.
    static int made = 0;
    static unsigned long long run = std::random_device{}();
    return (std::filesystem::temp_directory_path() /
            ("borvex-columns-" + std::to_string(run) + "-" + std::to_string(made++) + ".txt"))
        .string();
}

TEST(Seek, ReadingOnFromAFramesPlaceGivesWhatReadingFromTheStartGives) {
    Random rnd(9);
    std::string text = mixed_dump(&rnd);
    std::vector<Frame> frames;
    std::vector<FrameReport> whole = read_columns(text, (long long)text.size(), NO_BUDGET, &frames);
    std::string path = temp_path();
    // Binary mode matters: on Windows, text mode would write each LF as CR LF and shift the
    // offsets taken from the text in memory.
    FILE* w = std::fopen(path.c_str(), "wb");
    ASSERT_NE(w, nullptr);
    std::fwrite(text.data(), 1, text.size(), w);
    std::fclose(w);
    OwnedReader r{dump_new()};
    char why[128];
    ASSERT_TRUE(dump_open(r.get(), path.c_str(), false, why, sizeof why));
    OwnedColumns cols;
    // Forward and back, in no order.
    for (int k : {30, 2, 0, 39, 17, 18}) {
        // The place comes from the report of the in-memory read. Seeking relies on its line and
        // column as well as its offset, since later reports count on from them.
        ASSERT_TRUE(dump_seek(r.get(), &whole[k].frame));
        FrameReport rep;
        dump_read_columns(r.get(), &cols.c, &rep, NO_BUDGET);
        ASSERT_EQ(rep.outcome, FRAME_TAKEN) << k;
        expect_same_frame(whole[k], rep);
        EXPECT_EQ(rep.token.line, whole[k].token.line);
        EXPECT_EQ(rep.token.column, whole[k].token.column);
        Frame got;
        got.count = (int)cols.c.count;
        got.x.assign(cols.c.x, cols.c.x + cols.c.count);
        got.y.assign(cols.c.y, cols.c.y + cols.c.count);
        got.z.assign(cols.c.z, cols.c.z + cols.c.count);
        got.radius.assign(cols.c.radius, cols.c.radius + cols.c.count);
        got.red.assign(cols.c.red, cols.c.red + cols.c.count);
        got.green.assign(cols.c.green, cols.c.green + cols.c.count);
        got.blue.assign(cols.c.blue, cols.c.blue + cols.c.count);
        expect_same_cells(frames[k], got);
        // The place after it is the next frame's.
        if (k + 1 < (int)whole.size()) {
            // For k = 39 this is the report that ended the first reading, so the place after the
            // last frame is checked too.
            EXPECT_EQ(dump_place(r.get()).offset, whole[k + 1].frame.offset);
        }
    }
    TextPlace past{(long long)text.size() + 10, 1, 1};
    // A refused seek leaves the reader at the start of the dump, not where it stood before.
    EXPECT_FALSE(dump_seek(r.get(), &past));
    EXPECT_EQ(dump_position(r.get()), 0);
    // The file is closed before it is removed, because Windows does not delete a file the C
    // library holds open.
    dump_close(r.get());
    std::remove(path.c_str());
}

TEST(Seek, AMemoryDumpSeeksWithinWhatItHolds) {
    std::string text = "1 1\n1 2 3 4 5 6 7\n2 0\n3 1\n7 6 5 4 3 2 1\n";
    OwnedReader r{dump_new()};
    dump_open_memory(r.get(), text.data(), (long long)text.size());
    TextPlace third{22, 4, 1};
    ASSERT_TRUE(dump_seek(r.get(), &third));
    FrameReport rep;
    OwnedColumns cols;
    dump_read_columns(r.get(), &cols.c, &rep, NO_BUDGET);
    ASSERT_EQ(rep.outcome, FRAME_TAKEN);
    EXPECT_EQ(rep.frame_number, 3);
    EXPECT_EQ(cols.c.x[0], 7.0f);
    EXPECT_EQ(rep.token.line, 5);
}

}  // namespace

namespace {

// A cell field as the structs spell it, written out here apart from the descriptor.
struct SpelledField {
    CellField field;
    const char* name;
    bool integer;
    float* table_real;        // the table's column of a real field, else null
    int* table_int;           // of an integer field
    float** columns_real;     // the columns' pointer of a real field, else null
    int** columns_int;
};

}  // namespace

// Each field of the descriptor names the column of that name in the table
// and in columns, so that a copy field by field moves each number to its own.
TEST(CellFields, EachFieldIsTheColumnOfItsName) {
    static CellTable t;
    CellColumns c;
    columns_init(&c);
    const SpelledField spelled[] = {
        {CELL_X, "x", false, t.x, nullptr, &c.x, nullptr},
        {CELL_Y, "y", false, t.y, nullptr, &c.y, nullptr},
        {CELL_Z, "z", false, t.z, nullptr, &c.z, nullptr},
        {CELL_RADIUS, "radius", false, t.radius, nullptr, &c.radius, nullptr},
        {CELL_RED, "red", true, nullptr, t.red, nullptr, &c.red},
        {CELL_GREEN, "green", true, nullptr, t.green, nullptr, &c.green},
        {CELL_BLUE, "blue", true, nullptr, t.blue, nullptr, &c.blue},
    };
    // A field added to the enumeration but not to this list fails here instead of going unchecked.
    ASSERT_EQ(sizeof spelled / sizeof spelled[0], (size_t)CELL_FIELDS);
    for (const SpelledField& s : spelled) {
        SCOPED_TRACE(s.name);
        EXPECT_STREQ(CELL_FIELD_INFO[s.field].name, s.name);
        EXPECT_EQ(CELL_FIELD_INFO[s.field].integer, s.integer);
        // The enumeration puts the real fields first, so CELL_REALS is also where the integer ones
        // begin.
        EXPECT_EQ(s.field >= CELL_REALS, s.integer);
        if (s.integer) {
            EXPECT_EQ(table_ints(&t, s.field), s.table_int);
            // The address of the pointer member is compared, not what it points to: members have
            // distinct addresses even while the columns hold no cells.
            EXPECT_EQ(&columns_ints(&c, s.field), s.columns_int);
        } else {
            EXPECT_EQ(table_reals(&t, s.field), s.table_real);
            EXPECT_EQ(&columns_reals(&c, s.field), s.columns_real);
        }
    }
    columns_free(&c);
}
