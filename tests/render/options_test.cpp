// The renderer's command line, file names and choice of frames, without
// drawing anything.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "options.h"

namespace {

RenderOptions parse(std::vector<std::string> args) {
    args.insert(args.begin(), "borvex-render");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    RenderOptions o;
    parse_render_options((int)args.size(), argv.data(), &o);
    // The pointers into `args` die here; keep only what the tests look at.
    static std::string dump, pattern, movie;
    dump = o.dump ? o.dump : "";
    pattern = o.pattern ? o.pattern : "";
    movie = o.movie ? o.movie : "";
    o.dump = o.dump ? dump.c_str() : nullptr;
    o.pattern = pattern.c_str();
    o.movie = o.movie ? movie.c_str() : nullptr;
    return o;
}

TEST(RenderOptions, DefaultsAreTheViewersWindowAndEveryFrame) {
    RenderOptions o = parse({});
    EXPECT_STREQ(o.error, "");
    EXPECT_EQ(o.dump, nullptr);
    EXPECT_EQ(o.first, 1);
    EXPECT_EQ(o.last, LAST_FRAME);
    EXPECT_EQ(o.every, 1);
    EXPECT_EQ(o.width, 800);
    EXPECT_EQ(o.height, 800);
    EXPECT_DOUBLE_EQ(o.spin, 0.4);
    EXPECT_DOUBLE_EQ(o.spin_step, 0.0);
    EXPECT_STREQ(o.pattern, "frame-%05d.png");
    EXPECT_FALSE(o.pattern_given);
    EXPECT_EQ(o.movie, nullptr);
    EXPECT_EQ(o.fps, 25);
    EXPECT_FALSE(o.force);
    EXPECT_EQ(o.jobs, 1);
    EXPECT_FALSE(o.help);
}

TEST(RenderOptions, EachOptionLandsInItsField) {
    RenderOptions o = parse({"--frames", "3-9", "--every", "2", "--size", "640x360", "--spin", "-12.5", "--spin-step",
                             "0.2", "--out", "shot_%03d.png", "--movie", "run.mp4", "--fps", "30", "--force",
                             "--jobs", "4", "the dump"});
    EXPECT_STREQ(o.error, "");
    EXPECT_EQ(o.first, 3);
    EXPECT_EQ(o.last, 9);
    EXPECT_EQ(o.every, 2);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 360);
    EXPECT_DOUBLE_EQ(o.spin, -12.5);
    EXPECT_DOUBLE_EQ(o.spin_step, 0.2);
    EXPECT_STREQ(o.pattern, "shot_%03d.png");
    EXPECT_TRUE(o.pattern_given);
    EXPECT_STREQ(o.movie, "run.mp4");
    EXPECT_EQ(o.fps, 30);
    EXPECT_TRUE(o.force);
    EXPECT_EQ(o.jobs, 4);
    EXPECT_STREQ(o.dump, "the dump");
    // getopt_long's own forms: --name=value, a dump before the options, -h.
    o = parse({"dump", "--frames=5-", "--size=2x4", "-h"});
    EXPECT_STREQ(o.error, "");
    EXPECT_EQ(o.first, 5);
    EXPECT_EQ(o.last, LAST_FRAME);
    EXPECT_EQ(o.width, 2);
    EXPECT_EQ(o.height, 4);
    EXPECT_TRUE(o.help);
    EXPECT_STREQ(o.dump, "dump");
    o = parse({"--frames", "7"});
    EXPECT_EQ(o.first, 7);
    EXPECT_EQ(o.last, 7);
}

TEST(RenderOptions, RefusalsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--frames", "0-4"}, "--frames wants"},
        {{"--frames", "5-4"}, "--frames wants"},
        {{"--frames", "-4"}, "--frames wants"},
        {{"--frames", "2-x"}, "--frames wants"},
        {{"--every", "0"}, "--every wants"},
        {{"--every", "2.5"}, "--every wants"},
        {{"--size", "800"}, "--size wants"},
        {{"--size", "0x10"}, "--size wants"},
        {{"--size", "9000x10"}, "--size wants"},
        {{"--size", "10x10x"}, "--size wants"},
        {{"--spin", "nan"}, "--spin wants"},
        {{"--spin-step", "fast"}, "--spin-step wants"},
        {{"--out", "frame.png"}, "exactly one %d"},
        {{"--out", "%d-%d.png"}, "exactly one %d"},
        {{"--out", "%s.png"}, "only %d"},
        {{"--out", "%n%d.png"}, "only %d"},
        {{"--out", "%123d.png"}, "only %d"},
        // Flags and widths that would put spaces or signs in a name, or pad past any position's digits.
        {{"--out", "%-5d.png"}, "only %d, %0Nd with N from 1 to 20"},
        {{"--out", "%5d.png"}, "only %d"},
        {{"--out", "% d.png"}, "only %d"},
        {{"--out", "%+d.png"}, "only %d"},
        {{"--out", "%'d.png"}, "only %d"},
        {{"--out", "%0d.png"}, "only %d"},
        {{"--out", "%005d.png"}, "only %d"},
        {{"--out", "%021d.png"}, "only %d"},
        {{"--out", "%0100d.png"}, "only %d"},
        {{"--out", "%.3d.png"}, "only %d"},
        {{"--movie", "run.avi"}, "--movie wants"},
        {{"--movie", "run.mp4", "--size", "801x600"}, "even width and height"},
        {{"--fps", "0"}, "--fps wants"},
        {{"--jobs", "0"}, "--jobs wants"},
        {{"--jobs", "65"}, "--jobs wants"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--frames"}, "--frames wants a value"},
        {{"a", "b"}, "one dump at a time: b"},
    };
    for (const Case& c : cases) {
        RenderOptions o = parse(c.args);
        EXPECT_NE(std::string(o.error).find(c.said), std::string::npos)
            << c.args[0] << ": said \"" << o.error << "\", wanted \"" << c.said << "\"";
    }
}

TEST(RenderOptions, PatternsNameFilesByPosition) {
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
    for (const Case& c : cases) {
        char why[160];
        ASSERT_TRUE(check_pattern(c.pattern, why, sizeof why)) << c.pattern << ": " << why;
        char name[64];
        ASSERT_TRUE(format_name(name, sizeof name, c.pattern, c.position)) << c.pattern;
        EXPECT_STREQ(name, c.name);
    }
    char small[8];
    EXPECT_FALSE(format_name(small, sizeof small, "frame-%05d.png", 1));
}

TEST(RenderOptions, RangeEveryAndSpinByPosition) {
    RenderOptions o = parse({"--frames", "4-12", "--every", "3", "--spin", "350", "--spin-step", "4"});
    std::vector<long long> wanted;
    for (long long p = 1; p <= 20; p++)
        if (frame_wanted(&o, p))
            wanted.push_back(p);
    EXPECT_EQ(wanted, (std::vector<long long>{4, 7, 10}));
    // The first asked for from a position on, and the range's last.
    EXPECT_EQ(next_wanted(&o, 1), 4);
    EXPECT_EQ(next_wanted(&o, 5), 7);
    EXPECT_EQ(next_wanted(&o, 10), 10);
    EXPECT_EQ(next_wanted(&o, 11), -1);
    EXPECT_EQ(last_wanted(&o), 10);
    EXPECT_FALSE(past_last(&o, 12));
    EXPECT_TRUE(past_last(&o, 13));
    // Position 1 at the given angle, 4 degrees more each, wrapped to a turn.
    EXPECT_NEAR(spin_at(&o, 1), 350.0, 1e-9);
    EXPECT_NEAR(spin_at(&o, 3), 358.0, 1e-9);
    EXPECT_NEAR(spin_at(&o, 4), 2.0, 1e-9);
    EXPECT_NEAR(spin_at(&o, 1000001), std::fmod(350.0 + 4e6, 360.0), 1e-6);
    o = parse({"--spin", "-90"});
    EXPECT_NEAR(spin_at(&o, 9), 270.0, 1e-9);
    o = parse({});
    EXPECT_EQ(last_wanted(&o), LAST_FRAME);
    EXPECT_EQ(next_wanted(&o, 1LL << 60), 1LL << 60);
    EXPECT_FALSE(past_last(&o, 1LL << 60));
    for (long long p : {1LL, 2LL, 1000LL})
        EXPECT_TRUE(frame_wanted(&o, p));
    EXPECT_FALSE(frame_wanted(&o, 0));
}

}  // namespace
