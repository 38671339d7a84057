// Output file names made from a pattern and a frame's position.
#include <gtest/gtest.h>

#include <string>

#include <borvex/names.h>

namespace {

// Checks the functions that turn a frame's position into a file name through a printf-like
// pattern, and read the position back out of a name. In the round trip a pattern goes through
// check_pattern, then format_name, then name_position, and has to come back to the position it
// started from. The other tests cover names that do not fit their pattern, which must leave the
// caller's position alone, and patterns refused with an exact message.
TEST(FileNames, PatternsNameFilesByPosition) {
    struct Case {
        const char* pattern;
        long long position;
        const char* name;
    } cases[] = {
        {"frame-%05d.png", 7, "frame-00007.png"},
        {"%d.png", 123456789012LL, "123456789012.png"},
        {"100%%-%03d.png", 42, "100%-042.png"},
        {"out/%01d|.png", 5, "out/5|.png"},
        {"%012d", 1, "000000000001"},
        {"%020d.png", 4611686018427387904LL, "04611686018427387904.png"},
    };
    // The width is a least number of digits: 2^62 has 19, so %020d adds a single zero, while %d
    // writes 123456789012 in full.
    for (const Case& c : cases) {
        char why[160];
        // ASSERT rather than EXPECT, so that format_name is given a pattern only once
        // check_pattern has accepted it.
        ASSERT_TRUE(check_pattern(c.pattern, "frame-%05d.png", why, sizeof why)) << c.pattern << ": " << why;
        char name[64];
        ASSERT_TRUE(format_name(name, sizeof name, c.pattern, c.position)) << c.pattern;
        EXPECT_STREQ(name, c.name);
        // And back: the name's position.
        long long position = -1;
        EXPECT_TRUE(name_position(c.pattern, c.name, &position)) << c.name;
        EXPECT_EQ(position, c.position) << c.name;
    }
    // frame-00001.png takes 15 characters and a terminator, so 8 bytes must give false.
    char small[8];
    EXPECT_FALSE(format_name(small, sizeof small, "frame-%05d.png", 1));
}

TEST(FileNames, NamesThatAreNoPositionsUnderAPattern) {
    struct Case {
        const char* pattern;
        const char* name;
    } cases[] = {
        {"frame-%05d.png", "frame-7.png"},        // not padded as the pattern pads
        {"frame-%05d.png", "frame-000007.png"},   // padded more
        {"frame-%05d.png", "frame-00000.png"},    // positions start at 1
        {"frame-%05d.png", "frame-00007.jpg"},
        {"frame-%05d.png", "frames-00007.png"},
        {"frame-%05d.png", "frame-0x007.png"},
        {"frame-%05d.png", "frame-.png"},
        {"frame-%05d.png", ".frame-00007.png"},
        {"%d.png", "07.png"},                     // %d pads nothing
        {"%d.png", "99999999999999999999.png"},   // past a 64-bit position
        {"100%%-%03d.png", "100%%-042.png"},      // %% is one % in a name
        {"out/%d.png", "5.png"},
    };
    for (const Case& c : cases) {
        // No position is negative, so a refused name that still wrote its result would show below.
        long long position = -1;
        EXPECT_FALSE(name_position(c.pattern, c.name, &position)) << c.pattern << " " << c.name;
        EXPECT_EQ(position, -1);
    }
}

TEST(FileNames, RefusedPatternsSayWhy) {
    const std::string only = "only %d, %0Nd with N from 1 to 20 (as in %05d), and %% may follow a %";
    // The example at the end is the one handed to check_pattern below; the %05d in the other
    // message stays the same whatever the caller passes.
    const std::string one = "wants exactly one %d for the frame's position, as in shot-%03d.jpg";
    struct Case {
        std::string pattern;
        std::string why;
    } cases[] = {
        {"frame.png", one},  {"%d-%d.png", one},  {"100%%.png", one}, {"", one},
        {"%s.png", only},    {"%n%d.png", only},  {"%123d.png", only}, {"%-5d.png", only}, {"%5d.png", only},
        {"% d.png", only},   {"%+d.png", only},   {"%'d.png", only},   {"%0d.png", only},  {"%005d.png", only},
        {"%021d.png", only}, {"%0100d.png", only}, {"%.3d.png", only}, {"%lld.png", only}, {"%d%", only},
        {std::string(4064, 'n') + "%d", "too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern.substr(0, 40));
        char why[160] = "";
        EXPECT_FALSE(check_pattern(c.pattern.c_str(), "shot-%03d.jpg", why, sizeof why));
        // The expected text is a std::string, so this compares characters and not the addresses of
        // two arrays.
        EXPECT_EQ(why, c.why);
    }
    // The longest name that leaves room for any position's digits.
    char why[160];
    // 4061 letters and the 19 digits of 2^62 make a name of 4080 characters.
    EXPECT_TRUE(check_pattern((std::string(4061, 'n') + "%d").c_str(), "x", why, sizeof why)) << why;
}

}  // namespace
