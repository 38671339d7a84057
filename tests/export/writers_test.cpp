// The exporter's writers without the program: float text, the drawn colour,
// the collection and a .vtp file's appended blocks; and the platform's
// files written in pieces and placed without overwriting, on Linux and on
// Windows alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <borvex/folders.h>
#include <borvex/process.h>
#include <borvex/whole_file.h>
#include "export/formats.h"
#include "frames.h"

namespace {

namespace fs = std::filesystem;

// The length is float_text's return value, so the string is right whether or not the buffer ends
// in a zero byte.
std::string text_of(float v) {
    char out[FLOAT_TEXT];
    return std::string(out, (size_t)float_text(out, v));
}

// Copies the bits as they are, so any pattern can come out, infinities and NaNs included; the
// caller drops those with isfinite.
float float_of_bits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The fewest significant digits with which %.*e reads back to `v`: the shortest text's digit count.
int fewest_digits(float v) {
    // The precision of %.*e counts digits after the point, hence digits - 1. 0.1f stops at one
    // digit, since 1e-01 reads back to it; 16777216 needs eight, because seven give 16777220,
    // another float.
    for (int digits = 1; digits <= 9; digits++) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*e", digits - 1, (double)v);
        if (std::strtof(text, nullptr) == v)
            return digits;
    }
    // Nine digits bring back any finite float, so the loop returns before this for all of them; a
    // NaN, which equals nothing, would get here.
    return 9;
}

// Drops the exponent, sign and point, then counts from the first nonzero digit to the last.
// "0.00120" keeps 000120 and gives 2, "100" gives 1. A zero has no nonzero digit and counts as 1,
// which is what fewest_digits gives for it.
int significant_digits(const std::string& text) {
    std::string mantissa = text.substr(0, text.find('e'));
    std::string digits;
    for (char c : mantissa)
        if (c >= '0' && c <= '9')
            digits += c;
    size_t a = digits.find_first_not_of('0'), b = digits.find_last_not_of('0');
    return a == std::string::npos ? 1 : (int)(b - a + 1);
}

TEST(FloatText, ReadsBackExactlyInTheFewestDigits) {
    Random r(31);
    // The edges a random draw may miss: both zeros, the smallest subnormal, the smallest normal,
    // the largest finite value, and 2^24, above which not every whole number is a float.
    std::vector<float> values = {0.0f, -0.0f, 1.0f, 0.1f, 1e-45f, 1.17549435e-38f, 3.40282347e38f, 16777216.0f,
                                 123456.789f, -2.5e-7f, 100.0f};
    for (int i = 0; i < 20000; i++) {
        float v = float_of_bits((uint32_t)r.next());
        if (std::isfinite(v))
            values.push_back(v);
    }
    for (float v : values) {
        std::string text = text_of(v);
        float back = std::strtof(text.c_str(), nullptr);
        // Compared as bytes, since == would let "0" pass for -0.0f.
        ASSERT_EQ(std::memcmp(&back, &v, 4), 0) << text;
        // A whole number may be written out in full where that is no longer than its exponent form.
        bool whole = text.find_first_of(".e") == std::string::npos;
        char exponent_form[64];
        std::snprintf(exponent_form, sizeof exponent_form, "%.*e", fewest_digits(v) - 1, (double)v);
        // 1073741824 reads back from eight digits, 1.0737418e+09, which is 13 characters. Written
        // in full it has ten digits but only 10 characters, so it is let through here; any other
        // text must have exactly the fewest digits.
        if (whole && significant_digits(text) > fewest_digits(v))
            ASSERT_LE(text.size(), std::strlen(exponent_form)) << text;
        else
            ASSERT_EQ(significant_digits(text), fewest_digits(v)) << text;
    }
}

TEST(DrawnColour, ClampsEachComponentToTheUnit) {
    // Components are not scaled by 255: everything from 1 up draws as 1.0, so 1 and 255 look the
    // same. The two extremes of int catch a clamp that overflows.
    const struct { int component; float drawn; } cases[] = {
        {-2147483647 - 1, 0.0f}, {-1, 0.0f}, {0, 0.0f}, {1, 1.0f}, {2, 1.0f}, {255, 1.0f}, {2147483647, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drawn_component(c.component), c.drawn) << c.component;
}

TEST(Collection, NamesEachFrameAtItsPosition) {
    ByteBuffer b;
    buffer_init(&b);
    // Gaps between the positions show that names and timesteps follow the position and not the
    // index in the array. Numbers are padded to five digits, and a sixth widens the name instead
    // of being cut.
    const long long positions[] = {1, 7, 123456};
    write_pvd(&b, positions, 3);
    std::string text(b.data, (size_t)b.size);
    EXPECT_NE(text.find("<DataSet timestep=\"1\" file=\"frame-00001.vtp\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<DataSet timestep=\"7\" file=\"frame-00007.vtp\"/>"), std::string::npos);
    EXPECT_NE(text.find("<DataSet timestep=\"123456\" file=\"frame-123456.vtp\"/>"), std::string::npos);
    // The closing tag and its newline are 11 characters, so finding them last at size - 11 means
    // nothing follows them.
    EXPECT_EQ(text.rfind("</VTKFile>\n"), text.size() - 11);
    buffer_free(&b);
}

// A frame's columns held by the test.
struct Columns {
    std::vector<float> x, y, z, radius;
    std::vector<int> red, green, blue;
    // Points into the vectors above, so it holds only while this object lives and they are not
    // resized. A copy of a Columns would still point into the original's vectors.
    CellColumns c;
    explicit Columns(const Frame& f)
        : x(f.x), y(f.y), z(f.z), radius(f.radius), red(f.red), green(f.green), blue(f.blue) {
        // Filled by position: two columns of the same type swapped here would still compile.
        c = {x.data(), y.data(), z.data(), radius.data(), red.data(), green.data(), blue.data(), f.count, f.count};
    }
};

// Each array's offset attribute, in the order they appear.
std::vector<long long> offsets_in(const std::string& text) {
    std::vector<long long> out;
    // The search text offset=" is 8 characters, so the number starts at at + 8, and atoll stops at
    // its closing quote.
    for (size_t at = text.find("offset=\""); at != std::string::npos; at = text.find("offset=\"", at + 1))
        out.push_back(std::atoll(text.c_str() + at + 8));
    return out;
}

TEST(Vtp, EachArrayStartsWhereItsOffsetSaysWithItsSizeBeforeIt) {
    Random r(5);
    // With no cells the arrays are empty but each still has its 8-byte size, so the offsets keep
    // advancing.
    for (int count : {0, 1, 37}) {
        Frame f = random_frame(&r, 9, count);
        Columns k(f);
        // A frame number above 32 bits, so that one cut to an int on its way to the file is
        // noticed.
        ExportFrame frame = {&k.c, 3, 5000000000LL};
        ByteBuffer b;
        buffer_init(&b);
        write_vtp(&b, &frame);
        std::string text(b.data, (size_t)b.size);
        // The marker is 20 characters and ends in the underscore, so start is the first appended
        // byte, from which the offsets count. Only the text before it is searched for offsets, as
        // raw bytes might happen to spell the attribute.
        size_t start = text.find("encoding=\"raw\">\n   _") + 20;
        std::vector<long long> offsets = offsets_in(text.substr(0, start));
        // frame_number, radius, color, red, green, blue, points, connectivity, offsets
        const long long sizes[] = {8, 4LL * count, 12LL * count, 4LL * count, 4LL * count, 4LL * count,
                                   12LL * count, 8LL * count, 8LL * count};
        ASSERT_EQ(offsets.size(), 9u);
        long long expected = 0;
        for (int i = 0; i < 9; i++) {
            EXPECT_EQ(offsets[i], expected) << i;
            uint64_t size;
            std::memcpy(&size, text.data() + start + offsets[i], 8);
            EXPECT_EQ(size, (uint64_t)sizes[i]) << i;
            // The size field does not count its own 8 bytes. For one cell the offsets run 0, 16,
            // 28, 48, 60, 72, 84, 104, 120, and the data ends at 136.
            expected += 8 + sizes[i];
        }
        int64_t number;
        // frame_number is the first block, so its value lies just past the 8-byte size at start.
        std::memcpy(&number, text.data() + start + 8, 8);
        EXPECT_EQ(number, 5000000000LL);
        // The points, the dump's floats bit for bit, x y z in turn.
        for (int i = 0; i < count; i++) {
            float xyz[3];
            // Entry 6 is the points: skip the block's size, then 12 bytes for each earlier point.
            // memcpy is used because the bytes need not be aligned for a float.
            std::memcpy(xyz, text.data() + start + offsets[6] + 8 + 12 * i, 12);
            EXPECT_EQ(std::memcmp(&xyz[0], &f.x[i], 4), 0);
            EXPECT_EQ(std::memcmp(&xyz[2], &f.z[i], 4), 0);
        }
        // expected is now the length of all nine blocks, so the closing tags must follow with no
        // padding or stray byte between.
        EXPECT_EQ(text.substr(start + expected), "\n  </AppendedData>\n</VTKFile>\n");
        buffer_free(&b);
    }
}

// Gives each test an empty folder of its own. The process id and test name in its path keep tests
// run at the same time apart, and the folder is removed before as well as after, in case an
// earlier run left one.
class Files : public testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("borvex-export-test-" + std::to_string(process_id()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const std::string& name) { return (dir / name).string(); }
    static std::string contents(const std::string& path) {
        // Binary, so that Windows does not turn line endings into others before the comparison. A
        // file that cannot be opened reads as empty.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(Files, AFileWrittenInPiecesHoldsThemAll) {
    // One WholeFile goes through begin, any number of adds, then either place or discard; after
    // being placed it is begun again below for another name.
    WholeFile f;
    ASSERT_TRUE(begin_whole_file(&f, at("a.txt").c_str(), READ_BY_ALL, TEMPORARY_SHOWN));
    std::string expected;
    for (int i = 0; i < 1000; i++) {
        std::string piece = "piece " + std::to_string(i) + "\n";
        ASSERT_TRUE(add_to_whole_file(&f, piece.data(), (long long)piece.size()));
        expected += piece;
    }
    // Not there under its name until placed.
    EXPECT_FALSE(fs::exists(at("a.txt")));
    ASSERT_EQ(place_whole_file(&f, REFUSE_TAKEN), WHOLE_PLACED);
    EXPECT_EQ(contents(at("a.txt")), expected);
    // A name that exists is refused, and left as it was.
    EXPECT_EQ(write_whole_file(at("a.txt").c_str(), "other", 5, READ_BY_ALL, TEMPORARY_SHOWN, REFUSE_TAKEN),
              WHOLE_REFUSED);
    EXPECT_EQ(contents(at("a.txt")), expected);
    // A file discarded leaves nothing, and no temporary stays behind.
    ASSERT_TRUE(begin_whole_file(&f, at("b.txt").c_str(), READ_BY_ALL, TEMPORARY_SHOWN));
    ASSERT_TRUE(add_to_whole_file(&f, "part", 4));
    EXPECT_TRUE(discard_whole_file(&f));
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    // The exact set of names, so a leftover temporary fails the test whatever it is called.
    EXPECT_EQ(names, (std::set<std::string>{"a.txt"}));
}

TEST_F(Files, PlacingNeverReplacesWhatIsThereUnlessTold) {
    ASSERT_EQ(write_whole_file(at("old").c_str(), "old", 3, READ_BY_USER, TEMPORARY_SHOWN, REFUSE_TAKEN),
              WHOLE_PLACED);
    EXPECT_EQ(write_whole_file(at("old").c_str(), "new", 3, READ_BY_USER, TEMPORARY_HIDDEN, REFUSE_TAKEN),
              WHOLE_REFUSED);
    EXPECT_EQ(contents(at("old")), "old");
    EXPECT_EQ(write_whole_file(at("free").c_str(), "new", 3, READ_BY_USER, TEMPORARY_SHOWN, REFUSE_TAKEN),
              WHOLE_PLACED);
    EXPECT_EQ(contents(at("free")), "new");
    EXPECT_EQ(write_whole_file(at("old").c_str(), "newer", 5, READ_BY_USER, TEMPORARY_SHOWN, REPLACE_TAKEN),
              WHOLE_PLACED);
    EXPECT_EQ(contents(at("old")), "newer");
    // A folder that is not there: no temporary can be made.
    EXPECT_EQ(write_whole_file(at("no/such/x").c_str(), "x", 1, READ_BY_USER, TEMPORARY_SHOWN, REPLACE_TAKEN),
              WHOLE_NOT_MADE);
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    // Covers the refused, replaced and failed writes together: none of them may leave a temporary,
    // hidden or shown.
    EXPECT_EQ(names, (std::set<std::string>{"free", "old"}));
}

// A temporary name is read back as the file it was to become and the
// process that made it, on this machine only.
TEST(TemporaryNames, AreReadBackOnThisMachineOnly) {
    char name[64], read[64];
    unsigned long long pid = 0;
    ASSERT_TRUE(temporary_name(name, sizeof name, "cells.xyz", TEMPORARY_SHOWN, 7));
    // The parts are the file's name, the host, the process id, a dash and the attempt, then .tmp.
    // The file's name may itself contain dots, as here.
    EXPECT_EQ(std::string(name),
              std::string("cells.xyz.") + host_name() + "." + std::to_string(process_id()) + "-7.tmp");
    const std::string here = host_name();
    // file and pid are compared only for entries expected to be ours; in the refused rows they are
    // just filler.
    struct Case {
        std::string entry;
        TemporaryLook look;
        bool ours;
        std::string file;
        unsigned long long pid;
    } cases[] = {
        {"cells.xyz." + here + ".42-0.tmp", TEMPORARY_SHOWN, true, "cells.xyz", 42},
        {".f-01.png." + here + ".42-3.tmp", TEMPORARY_HIDDEN, true, "f-01.png", 42},
        {"f-01.png." + here + ".42-3.tmp", TEMPORARY_HIDDEN, false, "", 0},       // not hidden
        {"cells.xyz.elsewhere.42-0.tmp", TEMPORARY_SHOWN, false, "", 0},          // another machine's
        {"cells.xyz." + here + ".42.tmp", TEMPORARY_SHOWN, false, "", 0},         // no attempt
        {"cells.xyz." + here + ".-42-0.tmp", TEMPORARY_SHOWN, false, "", 0},
        {"cells.xyz." + here + ".0-0.tmp", TEMPORARY_SHOWN, false, "", 0},        // no process 0
        {"cells.xyz." + here + ".42-0.tmp.keep", TEMPORARY_SHOWN, false, "", 0},
        {here + ".42-0.tmp", TEMPORARY_SHOWN, false, "", 0},                      // no file's name
    };
    for (const Case& c : cases) {
        bool ours = read_temporary_name(c.entry.c_str(), c.look, read, sizeof read, &pid);
        EXPECT_EQ(ours, c.ours) << c.entry;
        // After a refusal read and pid are not looked at, as they may still hold an earlier case's
        // values.
        if (ours && c.ours) {
            EXPECT_EQ(std::string(read), c.file) << c.entry;
            EXPECT_EQ(pid, c.pid) << c.entry;
        }
    }
}

// The callback for list_folder: data must be the std::set<std::string> passed along with it. The
// name is copied into the set, so it need not outlive the call.
bool collect(const char* name, void* data) {
    ((std::set<std::string>*)data)->insert(name);
    return true;
}

TEST_F(Files, AFolderIsMadeAndItsNamesListed) {
    ASSERT_TRUE(make_one_folder(at("sub").c_str()));
    // Making a folder that is already there succeeds; a file of that name, tried at the end, is a
    // failure.
    EXPECT_TRUE(make_one_folder(at("sub").c_str()));
    ASSERT_EQ(write_whole_file(at("sub/frame-00001.vtp").c_str(), "x", 1, READ_BY_USER, TEMPORARY_SHOWN, REFUSE_TAKEN),
              WHOLE_PLACED);
    ASSERT_EQ(write_whole_file(at("sub/frames.pvd").c_str(), "y", 1, READ_BY_USER, TEMPORARY_SHOWN, REFUSE_TAKEN),
              WHOLE_PLACED);
    std::set<std::string> names;
    ASSERT_TRUE(list_folder(at("sub").c_str(), collect, &names));
    // An exact match, so "." and ".." must not be among the names handed to the callback.
    EXPECT_EQ(names, (std::set<std::string>{"frame-00001.vtp", "frames.pvd"}));
    EXPECT_FALSE(list_folder(at("missing").c_str(), collect, &names));
    EXPECT_FALSE(make_one_folder(at("sub/frames.pvd").c_str()));
}

}  // namespace
