// What a picture adds, without GL: colours, planes and the cells they cut
// away, labels made from a frame and drawn as stb_easy_font's quads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "label_pixels.h"
#include "render/picture.h"

namespace {

// A colour is a known name, a # with exactly six hex digits in either case, or none where the
// caller allows it. Names match exactly, so "White" and " black" are refused.
TEST(PictureColour, NamesAndHexAndNone) {
    struct Case {
        const char* text;
        bool none_allowed;
        bool ok;
        int r, g, b;
        bool none;
    } cases[] = {
        {"black", true, true, 0, 0, 0, false},
        {"white", false, true, 255, 255, 255, false},
        {"#000000", false, true, 0, 0, 0, false},
        {"#336699", false, true, 0x33, 0x66, 0x99, false},
        {"#FfA0c1", false, true, 0xff, 0xa0, 0xc1, false},
        {"none", true, true, 0, 0, 0, true},
        {"none", false, false, 0, 0, 0, false},
        {"fuchsiax", true, false, 0, 0, 0, false},
        {"#12345", true, false, 0, 0, 0, false},
        {"#1234567", true, false, 0, 0, 0, false},
        {"#12g456", true, false, 0, 0, 0, false},
        {"White", true, false, 0, 0, 0, false},
        {"", true, false, 0, 0, 0, false},
        {" black", true, false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No accepted row expects 7, 8 or 9, so a parser that reports success without writing the
        // colour is caught, as is one that writes before it refuses.
        PictureColour colour = {{7, 8, 9}, false};
        EXPECT_EQ(parse_colour(c.text, c.none_allowed, &colour), c.ok);
        if (!c.ok) {
            // A refusal leaves the colour as it was.
            EXPECT_EQ(colour.rgb[0], 7);
            EXPECT_EQ(colour.rgb[2], 9);
            continue;
        }
        EXPECT_EQ(colour.rgb[0], c.r);
        EXPECT_EQ(colour.rgb[1], c.g);
        EXPECT_EQ(colour.rgb[2], c.b);
        EXPECT_EQ(colour.none, c.none);
    }
}

// Points a plane is tried on, and which of them lie beyond it.
const double POINTS[][3] = {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
                            {0.5, 0.5, 0}, {2, 0, 0.25}, {0.3, -2, 3}, {0, 0, -2.5}, {0, 0, -3}};

// Planes are compared by the points beyond them, not by their stored numbers. For 0.5x-2z<1 the
// row holds -0.5x + 2z > -1; at (2, 0, 0.25) that is -1 + 0.5 = -0.5, which is more than -1, so
// the point is beyond.
TEST(ClipPlane, FormsAreTheirInequalities) {
    struct Case {
        const char* text;
        double a, b, c, limit;  // beyond: a x + b y + c z > limit
    } cases[] = {
        {"z>0", 0, 0, 1, 0},
        {"x>0", 1, 0, 0, 0},
        {"y<0", 0, -1, 0, 0},
        {"z<-2.5", 0, 0, -1, 2.5},
        {"x+y>0", 1, 1, 0, 0},
        {"0.5x-2z<1", -0.5, 0, 2, -1},
        {" 0.5 * x - 2*z < 1 ", -0.5, 0, 2, -1},
        {"-x>-1", -1, 0, 0, -1},
        {"+y>+0.5", 0, 1, 0, 0.5},
        {"X+Y+Z>1e0", 1, 1, 1, 1},
        {"x+x>1", 2, 0, 0, 1},
        {".5y>.25", 0, 0.5, 0, 0.25},
        {"3e-1z<2E1", 0, 0, -0.3, -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ClipPlane plane;
        ASSERT_TRUE(parse_plane(c.text, &plane));
        for (const auto& p : POINTS) {
            // The inequality is strict, so a point on the plane isn't beyond it: under z<-2.5, (0,
            // 0, -2.5) gives 2.5 > 2.5, which is false, while (0, 0, -3) gives 3 > 2.5.
            bool beyond = c.a * p[0] + c.b * p[1] + c.c * p[2] > c.limit;
            EXPECT_EQ(beyond_planes(&plane, 1, p[0], p[1], p[2]), beyond) << p[0] << " " << p[1] << " " << p[2];
        }
    }
}

TEST(ClipPlane, RefusesWhatIsNoPlane) {
    // inf, nan and 0x1 are numbers to the C library's strtod but must be refused here. x-x>0
    // cancels to a zero normal, which has no direction, and 1e999 overflows a double.
    const char* refused[] = {"w>0", "z", "z=0", "z>=0", "z>", ">0", "z>0x", "z>x", "2>1", "0x>1", "x-x>0",
                             "x y>0", "x>0>1", "xz>0", "inf*x>0", "x>inf", "x>nan", "1e999x>0", "x>1e999",
                             "x>0 1", "", "x>--1", "x>1e", "x*>0", "*x>0", "x>0x1"};
    for (const char* text : refused) {
        // The limit has to be 7 still after a refusal, so it mustn't be written before the whole
        // text is accepted.
        ClipPlane plane = {{7, 7, 7}, 7};
        EXPECT_FALSE(parse_plane(text, &plane)) << text;
        EXPECT_EQ(plane.limit, 7) << text;
    }
}

TEST(ClipPlane, RowsBeyondAnyPlaneAreLeftOutAndTheRestKeptInOrder) {
    // A line of cells along x and z, each field distinct so that a row's columns are seen to stay together.
    std::vector<float> x, y, z, radius;
    std::vector<int> red, green, blue;
    for (int i = 0; i < 41; i++) {
        // x>1 cuts rows 31 to 40 and z>0.5 cuts rows 0 to 9, so none, one and both planes leave
        // 41, 31 and 21 rows. Rows 30 and 10 lie on the planes themselves and stay.
        x.push_back(-2.0f + 0.1f * i), y.push_back(0.01f * i), z.push_back(1.0f - 0.05f * i);
        radius.push_back(0.001f * i), red.push_back(i), green.push_back(100 + i), blue.push_back(200 + i);
    }
    CellRows rows = {x.data(), y.data(), z.data(), radius.data(), red.data(), green.data(), blue.data(), 41};
    ClipPlane planes[2];
    ASSERT_TRUE(parse_plane("x>1", &planes[0]));
    ASSERT_TRUE(parse_plane("z>0.5", &planes[1]));
    // One room serves all the clip_rows calls and is freed once at the end; a result is read
    // before the next call uses the room again.
    OwnColumns room = {};
    struct Case {
        int planes;
    } cases[] = {{0}, {1}, {2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planes);
        CellRows kept;
        ASSERT_TRUE(clip_rows(&rows, planes, c.planes, &room, &kept));
        std::vector<int> expected;
        for (int i = 0; i < 41; i++) {
            bool beyond = (c.planes >= 1 && x[i] > 1.0) || (c.planes >= 2 && z[i] > 0.5);
            if (!beyond)
                expected.push_back(i);
        }
        // Stops the test on a wrong count, since kept.count bounds the loop that indexes expected.
        ASSERT_EQ(kept.count, (long long)expected.size());
        for (long long k = 0; k < kept.count; k++) {
            int i = expected[k];
            EXPECT_EQ(kept.x[k], x[i]);
            EXPECT_EQ(kept.y[k], y[i]);
            EXPECT_EQ(kept.z[k], z[i]);
            EXPECT_EQ(kept.radius[k], radius[i]);
            EXPECT_EQ(kept.red[k], red[i]);
            EXPECT_EQ(kept.green[k], green[i]);
            EXPECT_EQ(kept.blue[k], blue[i]);
        }
    }
    // The rows cut are the caller's, untouched; a frame of none keeps none.
    EXPECT_EQ(x[40], -2.0f + 0.1f * 40);
    // A negative count is treated as an empty frame: the call succeeds and the result's count is
    // 0, not -3.
    rows.count = -3;
    CellRows kept;
    ASSERT_TRUE(clip_rows(&rows, planes, 2, &room, &kept));
    EXPECT_EQ(kept.count, 0);
    // The result may go where the rows came from.
    rows.count = 41;
    // rows is both source and result, so the source's pointers and count must be used before they
    // are replaced. The call comes last because rows may no longer describe the vectors after it.
    ASSERT_TRUE(clip_rows(&rows, planes, 1, &room, &rows));
    EXPECT_EQ(rows.count, 31);
    EXPECT_EQ(rows.red[30], 30);
    free_own_columns(&room);
    EXPECT_EQ(room.reals, nullptr);
}

TEST(Label, FormatsAndRefusals) {
    struct Case {
        const char* format;
        const char* text;  // for position 12, number 3400, 56 cells; null: refused
        const char* why;   // the start of the refusal
    } cases[] = {
        {"frame {number}, {cells} cells", "frame 3400, 56 cells", ""},
        {"{position}", "12", ""},
        {"{position}/{number}/{cells}{cells}", "12/3400/5656", ""},
        {"{{position}} is {position}", "{position} is 12", ""},
        {"{{{cells}}}", "{56}", ""},
        {"two\nlines {cells}", "two\nlines 56", ""},
        {"", "", ""},
        {"t = {number} s", "t = 3400 s", ""},
        {"{bogus}", nullptr, "unknown field {bogus}"},
        {"a {Cells}", nullptr, "unknown field {Cells}"},
        {"{}", nullptr, "unknown field {}"},
        {"a { b", nullptr, "a { with no field"},
        {"a } b", nullptr, "a } with no field"},
        {"{cells}}", nullptr, "a } with no field"},
        {"tab\there", nullptr, "the label's font has printable ASCII characters only"},
        {"5 \xc2\xb5m", nullptr, "the label's font has printable ASCII characters only"},
    };
    // format_label runs only on formats check_label has passed. A doubled brace stands for one:
    // {{{cells}}} is {, then 56, then }, while {cells}} leaves a single } over and is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        char why[200] = "";
        bool ok = check_label(c.format, why, sizeof why);
        EXPECT_EQ(ok, c.text != nullptr) << why;
        if (!c.text) {
            // rfind from position 0 can match only at the start, so the refusal must begin with
            // the expected words but may go on after them.
            EXPECT_EQ(std::string(why).rfind(c.why, 0), 0u) << why;
            continue;
        }
        char text[LABEL_MAX_BYTES];
        format_label(c.format, 12, 3400, 56, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    // Too long a format is refused; a long result is cut to its room.
    std::string format(LABEL_FORMAT_MAX + 1, 'a');
    char why[200];
    EXPECT_FALSE(check_label(format.c_str(), why, sizeof why));
    format.pop_back();
    EXPECT_TRUE(check_label(format.c_str(), why, sizeof why));
    char small[8];
    // small has room for 7 characters and the terminating zero, so ab123456789cd is cut inside the
    // number.
    format_label("ab{number}cd", 1, 123456789, 1, small, sizeof small);
    EXPECT_STREQ(small, "ab12345");
    // The smallest long long is written as a subtraction because 9223372036854775808 doesn't fit
    // the type before the minus applies. One byte of room holds the terminator alone.
    format_label("{number}", 1, -9223372036854775807LL - 1, 1, small, 1);
    EXPECT_STREQ(small, "");
}

TEST(Label, DrawnAsTheFontsQuadsScaledWithTheHeight) {
    struct Case {
        int width, height;
        int scale;  // a unit per 180 rows, rounded, at least 1
        const char* text;
    } cases[] = {
        {640, 360, 2, "frame 3400, 56 cells"},
        {200, 80, 1, "t = 12 {x}"},
        {300, 1080, 6, "Ag|~_\n2 lines"},
        {90, 500, 3, "cut at the right-hand edge of the image"},
        {1920, 1080, 6, "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^`abcdefghijklmnopqrstuvwxyz"},
    };
    const unsigned char colour[3] = {250, 120, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 500 / 180 = 2.78 rounds to 3, while 80 / 180 = 0.44 would round to 0 and is raised to 1.
        EXPECT_EQ(label_scale(c.height), c.scale);
        std::vector<unsigned char> image((size_t)c.width * c.height * 4);
        // The remainder is at most 250, so no byte starts at 255. A drawn pixel has alpha 255, so
        // none can pass as both untouched and coloured.
        for (size_t k = 0; k < image.size(); k++)
            image[k] = (unsigned char)(k * 7 % 251);
        std::vector<unsigned char> before = image;
        draw_label(image.data(), c.width, c.height, c.text, colour);
        std::vector<bool> on = label_pixels(c.text, c.width, c.height, c.scale);
        long long lit = 0, wrong = 0;
        for (size_t p = 0; p < on.size(); p++) {
            const unsigned char* now = &image[4 * p];
            const unsigned char* was = &before[4 * p];
            bool same = now[0] == was[0] && now[1] == was[1] && now[2] == was[2] && now[3] == was[3];
            bool coloured = now[0] == colour[0] && now[1] == colour[1] && now[2] == colour[2] && now[3] == 255;
            lit += on[p];
            // Counts errors both ways: a covered pixel without the exact colour and full alpha,
            // and an uncovered pixel with any of its four bytes changed.
            wrong += on[p] ? !coloured : !same;
        }
        // If the expected pixels were none, a label that draws nothing would pass, so a least area
        // is asked for: 20 square font units, at scale 6 that is 20 * 36 = 720 pixels.
        EXPECT_GT(lit, 20LL * c.scale * c.scale);
        EXPECT_EQ(wrong, 0);
    }
    // Bytes the font has no glyph for are drawn as '?'.
    std::vector<unsigned char> a(100 * 40 * 4, 0), b(100 * 40 * 4, 0);
    // check_label refuses a tab, but draw_label takes any text it is handed, so it needs its own
    // answer for such bytes.
    draw_label(a.data(), 100, 40, "a\tb\x7f", colour);
    draw_label(b.data(), 100, 40, "a?b?", colour);
    EXPECT_EQ(a, b);
}

}  // namespace
