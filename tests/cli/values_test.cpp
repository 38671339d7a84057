// Numbers, ranges and sizes as command lines give them.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <borvex/values.h>

namespace {

// Checks how command-line text is read as whole numbers, real numbers, ranges and sizes. The
// outputs are first filled with a value that no case in the table reads, then both the returned
// flag and the outputs are compared, so a refusal has to return false and also leave the caller's
// variables as they were. Limits come from the caller and are themselves allowed.
const long long UNTOUCHED = -777;

TEST(Numbers, WholeNumbersInTheirForm) {
    struct Case {
        const char* text;
        // Both ends are allowed: within 1 to 99, the texts 1 and 99 are read while 0 and 100 are
        // refused.
        long long min, max;
        long long bare, as_strtoll;  // what each form reads, or UNTOUCHED when it refuses
    } cases[] = {
        {"42", 1, 99, 42, 42},
        {"1", 1, 99, 1, 1},
        {"99", 1, 99, 99, 99},
        {"0", 1, 99, UNTOUCHED, UNTOUCHED},
        {"100", 1, 99, UNTOUCHED, UNTOUCHED},
        {"-5", -10, 10, -5, -5},
        {"007", 0, 10, 7, 7},
        // White space and a plus sign only as strtoll reads them.
        {" 5", 0, 10, UNTOUCHED, 5},
        {"\t5", 0, 10, UNTOUCHED, 5},
        {"+5", 0, 10, UNTOUCHED, 5},
        // Nothing after the number, and a number there at all.
        {"5 ", 0, 10, UNTOUCHED, UNTOUCHED},
        {"5x", 0, 10, UNTOUCHED, UNTOUCHED},
        {"2.5", 0, 10, UNTOUCHED, UNTOUCHED},
        {"", 0, 10, UNTOUCHED, UNTOUCHED},
        {" ", 0, 10, UNTOUCHED, UNTOUCHED},
        {"-", 0, 10, UNTOUCHED, UNTOUCHED},
        {"x", 0, 10, UNTOUCHED, UNTOUCHED},
        {"9223372036854775807", 0, LLONG_MAX, LLONG_MAX, LLONG_MAX},
        {"9223372036854775808", 0, LLONG_MAX, UNTOUCHED, UNTOUCHED},
        {"-9223372036854775809", LLONG_MIN, 0, UNTOUCHED, UNTOUCHED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        long long bare = UNTOUCHED, loose = UNTOUCHED;
        // The expected value also tells the expected flag: for a 5 after a space the bare form
        // must return false and keep -777, the other return true and give 5.
        EXPECT_EQ(parse_whole(c.text, NUMBER_BARE, c.min, c.max, &bare), c.bare != UNTOUCHED);
        EXPECT_EQ(parse_whole(c.text, NUMBER_AS_STRTOLL, c.min, c.max, &loose), c.as_strtoll != UNTOUCHED);
        EXPECT_EQ(bare, c.bare);
        EXPECT_EQ(loose, c.as_strtoll);
    }
}

TEST(Numbers, RealNumbersWithinTheirBound) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"0.4", true, 0.4},     {"-12.5", true, -12.5}, {"+3", true, 3.0},    {"1e3", true, 1000.0},
        {"360e6", true, 360e6}, {"-360e6", true, -360e6},
        {"3.6e8000", false, 0}, {"360000001", false, 0}, {"nan", false, 0}, {"inf", false, 0},
        {" 1", false, 0},       {"1 ", false, 0},       {"", false, 0},     {"fast", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double v = -1.0;
        // The bound holds for both signs: 360e6 and -360e6 pass, 360000001 does not. nan is
        // refused as well, though it compares as neither above nor below a bound.
        EXPECT_EQ(parse_number(c.text, 360e6, &v), c.ok);
        EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -1.0);
    }
}

TEST(Numbers, RangesAndSizes) {
    struct Range {
        const char* text;
        bool ok;
        long long first, last;
    } ranges[] = {
        {"3-9", true, 3, 9},   {"5-", true, 5, OPEN_END}, {"7", true, 7, 7},    {"4-4", true, 4, 4},
        {"1-100", true, 1, 100}, {"0-4", false, 0, 0},    {"5-4", false, 0, 0}, {"-4", false, 0, 0},
        {"2-x", false, 0, 0},  {"2-101", false, 0, 0},    {"101-", false, 0, 0}, {"", false, 0, 0},
        {"+2-3", false, 0, 0}, {"2- 3", false, 0, 0},     {"2--3", false, 0, 0},
        {"000000000000000000000000000000001-2", false, 0, 0},  // a head longer than any number
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.text);
        long long first = UNTOUCHED, last = UNTOUCHED;
        // The limits 1 and 100 apply to each end that is given: 101- fails by its first number,
        // 2-101 by its last. An end left out gives OPEN_END, not 100.
        EXPECT_EQ(parse_range(r.text, 1, 100, &first, &last), r.ok);
        // In 2-x the first number is good by itself, yet it must not be stored, since the range as
        // a whole is refused.
        EXPECT_EQ(first, r.ok ? r.first : UNTOUCHED);
        EXPECT_EQ(last, r.ok ? r.last : UNTOUCHED);
    }
    struct Size {
        const char* text;
        bool ok;
        int width, height;
    } sizes[] = {
        {"640x360", true, 640, 360}, {"1x1", true, 1, 1},  {"8192x8192", true, 8192, 8192},
        {"800", false, 0, 0},        {"0x10", false, 0, 0}, {"8193x10", false, 0, 0}, {"10x10x", false, 0, 0},
        {"x10", false, 0, 0},        {"10x", false, 0, 0},  {" 10x10", false, 0, 0},  {"10X10", false, 0, 0},
        {"0000000000000010x10", false, 0, 0},
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.text);
        int width = -1, height = -1;
        // Each side runs from 1 to 8192 and the separator is a small x. 0000000000000010x10 is
        // refused for its long run of digits, although the number they spell is within the limit.
        EXPECT_EQ(parse_size(s.text, 8192, &width, &height), s.ok);
        // As with ranges, nothing is stored by halves: 10x has a good width, but the width stays
        // -1.
        EXPECT_EQ(width, s.ok ? s.width : -1);
        EXPECT_EQ(height, s.ok ? s.height : -1);
    }
}

}  // namespace
