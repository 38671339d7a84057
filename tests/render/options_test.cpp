// The renderer's command line and the cluster's angle by position, without
// drawing anything. File names and the choice of frames are the
// command-line layer's, tested in tests/cli.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/options.h"

namespace {

// Builds an argv as main would get it and returns what parse_render_options made of it. A refusal
// is read from o.error, where an empty string means the line was accepted. The strings in the
// result live in static storage shared by all calls, so a second parse overwrites the text an
// earlier result points at: check one result before making the next.
RenderOptions parse(std::vector<std::string> args) {
    // The program's name goes in before any pointer is taken: inserting at the front moves the
    // strings, and a pointer to a short string's characters would be left behind.
    args.insert(args.begin(), "borvex-render");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    // argv ends in a null pointer, as it does for main, but args.size() leaves it out of the
    // count: three options and the name make argc 4, and argv[4] is null.
    argv.push_back(nullptr);
    RenderOptions o;
    parse_render_options((int)args.size(), argv.data(), &o);
    // The pointers into `args` die here; keep only what the tests look at.
    static std::string dump, pattern, movie, label;
    // Text is copied before its address is taken, since assigning to a std::string may move its
    // characters. A dump, label or movie not given stays null rather than becoming empty, which
    // the tests of the defaults rely on.
    dump = o.dump ? o.dump : "";
    label = o.label ? o.label : "";
    o.label = o.label ? label.c_str() : nullptr;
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
    EXPECT_EQ(o.frames.first, 1);
    // LAST_FRAME stands for an open end: the same value comes back from "5-" in the next test,
    // where no last frame is named.
    EXPECT_EQ(o.frames.last, LAST_FRAME);
    EXPECT_EQ(o.frames.every, 1);
    EXPECT_EQ(o.width, 800);
    EXPECT_EQ(o.height, 800);
    EXPECT_DOUBLE_EQ(o.spin, 0.4);
    EXPECT_DOUBLE_EQ(o.spin_step, 0.0);
    EXPECT_STREQ(o.pattern, "frame-%05d.png");
    // The default name is filled in while pattern_given stays false, so the two together tell a
    // default from the same text given with --out.
    EXPECT_FALSE(o.pattern_given);
    EXPECT_EQ(o.movie, nullptr);
    EXPECT_EQ(o.fps, 25);
    EXPECT_FALSE(o.force);
    EXPECT_FALSE(o.resume);
    EXPECT_EQ(o.jobs, 1);
    EXPECT_FALSE(o.all_cells);
    EXPECT_EQ(o.cell_limit, 100000000);
    EXPECT_FALSE(o.no_index);
    EXPECT_FALSE(o.help);
}

TEST(RenderOptions, EachOptionLandsInItsField) {
    // -12.5 begins with a dash yet is taken as the value of --spin, and "the dump" is one argument
    // in spite of its space. 640 and 360 are both even, as --movie requires.
    RenderOptions o = parse({"--frames", "3-9", "--every", "2", "--size", "640x360", "--spin", "-12.5", "--spin-step",
                             "0.2", "--out", "shot_%03d.png", "--movie", "run.mp4", "--fps", "30", "--force",
                             "--jobs", "4", "the dump"});
    EXPECT_STREQ(o.error, "");
    EXPECT_EQ(o.frames.first, 3);
    EXPECT_EQ(o.frames.last, 9);
    EXPECT_EQ(o.frames.every, 2);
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
    // The C library's own forms: --name=value, a dump before the options, -h.
    o = parse({"dump", "--frames=5-", "--size=2x4", "-h"});
    EXPECT_STREQ(o.error, "");
    EXPECT_EQ(o.frames.first, 5);
    EXPECT_EQ(o.frames.last, LAST_FRAME);
    EXPECT_EQ(o.width, 2);
    EXPECT_EQ(o.height, 4);
    EXPECT_TRUE(o.help);
    EXPECT_STREQ(o.dump, "dump");
    o = parse({"--frames", "7"});
    // A number alone is a range of one frame, so first and last are both 7; with a dash after it
    // the range would be open.
    EXPECT_EQ(o.frames.first, 7);
    EXPECT_EQ(o.frames.last, 7);
    o = parse({"--all-cells", "--max-cells", "9223372036854775807", "--no-index"});
    EXPECT_STREQ(o.error, "");
    EXPECT_TRUE(o.all_cells);
    // The largest signed 64-bit value is still taken whole. The next one up, 9223372036854775808,
    // is among the refusals below, so an overflowing number must be noticed, not wrapped or
    // capped.
    EXPECT_EQ(o.cell_limit, 9223372036854775807LL);
    EXPECT_TRUE(o.no_index);
    o = parse({"--max-cells=1"});
    EXPECT_EQ(o.cell_limit, 1);
    o = parse({"--resume", "--out", "f-%d.png"});
    EXPECT_STREQ(o.error, "");
    EXPECT_TRUE(o.resume);
    EXPECT_FALSE(o.force);
    EXPECT_FALSE(o.fit);
    o = parse({"--fit", "--all-cells"});
    EXPECT_STREQ(o.error, "");
    EXPECT_TRUE(o.fit);
    EXPECT_TRUE(o.all_cells);
}

// Looking for a fragment leaves most rows free of the full wording; rows with a whole sentence
// also pin the offending value quoted in it. An empty error contains none of the fragments, so a
// line wrongly accepted fails too.
TEST(RenderOptions, RefusalsSayWhatIsWrong) {
    // Several rows sit just past a limit: 65 threads where 64 are taken, %021d where N ends at 20,
    // a ninth plane where eight are taken. Others begin with a good number and go wrong after it:
    // 10x10x, 2.5 and 1e6 must be refused whole, not read up to the first odd character.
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
        {{"--threads", "0"}, "--threads wants a whole number from 1 to 64, not '0'"},
        {{"--threads", "65"}, "--threads wants"},
        {{"--threads", "2.5"}, "--threads wants"},
        {{"--max-cells", "0"}, "--max-cells wants a whole number of cells from 1, not '0'"},
        {{"--max-cells", "-5"}, "--max-cells wants a whole number of cells from 1"},
        {{"--max-cells", "1e6"}, "--max-cells wants a whole number of cells from 1"},
        {{"--max-cells", "9223372036854775808"}, "--max-cells wants a whole number of cells from 1"},
        {{"--max-cells"}, "--max-cells wants a value"},
        // A movie is drawn whole; kept files and overwritten ones are opposites.
        {{"--resume", "--movie", "run.mp4"}, "--resume keeps PNG files, not a movie: not with --movie"},
        {{"--movie", "run.mp4", "--out", "f-%d.png", "--resume"}, "not with --movie"},
        {{"--resume", "--force"}, "--resume keeps whole files and --force overwrites them: one or the other"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--tilt", "nan"}, "--tilt wants an angle in degrees, not 'nan'"},
        {{"--tilt", "1e9"}, "--tilt wants an angle in degrees, not '1e9'"},
        {{"--clip", "w>0"}, "--clip wants a plane in the dump's coordinates, as z>0 or 0.5x-2z<1, not 'w>0'"},
        {{"--clip", "x>0", "--clip", "x>1", "--clip", "x>2", "--clip", "x>3", "--clip", "x>4", "--clip", "x>5",
          "--clip", "x>6", "--clip", "x>7", "--clip", "x>8"},
         "--clip 'x>8': at most 8 planes"},
        {{"--background", "fuchsiax"}, "--background wants black, white, #rrggbb or none, not 'fuchsiax'"},
        {{"--label-colour", "none"}, "--label-colour wants black, white or #rrggbb, not 'none'"},
        {{"--label", "{bogus}"}, "--label '{bogus}': unknown field {bogus}"},
        {{"--background", "none", "--movie", "run.mp4"}, "--background none makes PNGs with an alpha channel"},
        {{"--movie", "run.mp4", "--out", "f-%d.png", "--background", "none"}, "not with --movie"},
        {{"--frames"}, "--frames wants a value"},
        {{"a", "b"}, "one dump at a time: b"},
    };
    for (const Case& c : cases) {
        RenderOptions o = parse(c.args);
        EXPECT_NE(std::string(o.error).find(c.said), std::string::npos)
            << c.args[0] << ": said \"" << o.error << "\", wanted \"" << c.said << "\"";
    }
}

// Unless asked for, the label's colour stands out from the background:
// black on a light one, white on a dark one or none, whatever the order.
TEST(RenderOptions, LabelColourStandsOutFromTheBackground) {
    // The default depends on the background, so it can be settled only once all options are read.
    // The row with --label-colour ahead of --background white must keep 0xff0080 and not turn
    // black.
    struct Case {
        std::vector<std::string> args;
        int rgb;  // the label's colour, 0xrrggbb
    } cases[] = {
        {{}, 0xffffff},
        {{"--background", "white"}, 0x000000},
        {{"--background", "#c0c0c0"}, 0x000000},
        {{"--background", "#ffff00"}, 0x000000},  // yellow: light by its luma
        {{"--background", "#0000ff"}, 0xffffff},  // blue: dark by its luma, though one channel is full
        {{"--background", "#102030"}, 0xffffff},
        {{"--background", "none"}, 0xffffff},
        {{"--background", "white", "--label-colour", "white"}, 0xffffff},
        {{"--label-colour", "#ff0080", "--background", "white"}, 0xff0080},
        {{"--label-colour", "black"}, 0x000000},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("dump");
        RenderOptions o = parse(args);
        ASSERT_STREQ(o.error, "");
        EXPECT_FALSE(o.label_colour.none);
        // Packs the channels the way the table writes them: 0xff, 0x00 and 0x80 become 0xff0000 |
        // 0x0000 | 0x80 = 0xff0080. A channel above 255 would spill into its neighbour.
        int rgb = o.label_colour.rgb[0] << 16 | o.label_colour.rgb[1] << 8 | o.label_colour.rgb[2];
        EXPECT_EQ(rgb, c.rgb) << (c.args.empty() ? "no options" : c.args[0] + " " + c.args[1]);
    }
}

TEST(RenderOptions, PictureOptionsLandInTheirFields) {
    RenderOptions o = parse({});
    EXPECT_EQ(o.tilt, 0.0);
    EXPECT_EQ(o.clip_count, 0);
    EXPECT_FALSE(o.background.none);
    // With channels from 0 to 255, a sum of 0 needs all three at 0 and a sum of 3 * 255 = 765 all
    // three at 255, so one comparison does for three.
    EXPECT_EQ(o.background.rgb[0] + o.background.rgb[1] + o.background.rgb[2], 0) << "black";
    EXPECT_EQ(o.label, nullptr);
    EXPECT_EQ(o.label_colour.rgb[0] + o.label_colour.rgb[1] + o.label_colour.rgb[2], 3 * 255) << "white";
    o = parse({"--tilt", "-37.5", "--clip", "z>0", "--clip", "x+y<2", "--background", "#102030", "--label",
               "t {number}", "--label-colour", "#ff0080", "dump"});
    EXPECT_STREQ(o.error, "");
    EXPECT_DOUBLE_EQ(o.tilt, -37.5);
    ASSERT_EQ(o.clip_count, 2);
    // z>0, then x+y<2 as -x-y>-2.
    EXPECT_EQ(o.clips[0].normal[2], 1.0);
    EXPECT_EQ(o.clips[0].limit, 0.0);
    EXPECT_EQ(o.clips[1].normal[0], -1.0);
    EXPECT_EQ(o.clips[1].normal[1], -1.0);
    EXPECT_EQ(o.clips[1].limit, -2.0);
    EXPECT_EQ(o.background.rgb[0], 0x10);
    EXPECT_EQ(o.background.rgb[2], 0x30);
    EXPECT_STREQ(o.label, "t {number}");
    EXPECT_EQ(o.label_colour.rgb[0], 0xff);
    EXPECT_EQ(o.label_colour.rgb[1], 0x00);
    EXPECT_EQ(o.label_colour.rgb[2], 0x80);
    o = parse({"--background", "none", "--tilt=90", "--out", "f-%d.png"});
    EXPECT_STREQ(o.error, "");
    EXPECT_TRUE(o.background.none);
    EXPECT_DOUBLE_EQ(o.tilt, 90.0);
    // Eight planes are taken.
    std::vector<std::string> eight;
    // Builds y>0 up to y>7 for a MAX_CLIPS of 8. The limits differ so that the last check can tell
    // that the eighth plane landed in the last place, in the order given.
    for (int k = 0; k < MAX_CLIPS; k++)
        eight.insert(eight.end(), {"--clip", "y>" + std::to_string(k)});
    o = parse(eight);
    EXPECT_STREQ(o.error, "");
    EXPECT_EQ(o.clip_count, MAX_CLIPS);
    EXPECT_EQ(o.clips[MAX_CLIPS - 1].limit, MAX_CLIPS - 1.0);
}

// 0 marks the option as not given; it can't be asked for outright, since --threads 0 is refused. A
// given 7 stays 7 beside --jobs 2: the parser doesn't divide it among the jobs.
TEST(RenderOptions, ThreadsAreTheProcesssShareUnlessGiven) {
    struct Case {
        std::vector<std::string> args;
        int threads;
    } cases[] = {{{}, 0}, {{"--threads", "1"}, 1}, {{"--threads", "7", "--jobs", "2"}, 7}, {{"--threads=64"}, 64}};
    for (const Case& c : cases) {
        RenderOptions o = parse(c.args);
        EXPECT_STREQ(o.error, "");
        EXPECT_EQ(o.threads, c.threads) << (c.args.empty() ? "none" : c.args[0].c_str());
    }
}

// spin_at goes by position among the chosen frames, not by frame number: --frames 4-12 --every 3
// picks frames 4, 7 and 10 at positions 1, 2 and 3. The angle is spin + step * (position - 1),
// brought within one turn.
TEST(RenderOptions, SpinByPosition) {
    RenderOptions o = parse({"--frames", "4-12", "--every", "3", "--spin", "350", "--spin-step", "4"});
    // Position 1 at the given angle, 4 degrees more each, wrapped to a turn.
    EXPECT_NEAR(spin_at(&o, 1), 350.0, 1e-9);
    EXPECT_NEAR(spin_at(&o, 3), 358.0, 1e-9);
    // 350 + 4 * 3 = 362 passes the full turn and comes back as 2. Position 4 is already beyond the
    // three frames chosen, so the angle isn't bounded by that choice.
    EXPECT_NEAR(spin_at(&o, 4), 2.0, 1e-9);
    // A million steps make 350 + 4000000 = 4000350, which is 11112 turns and 30 degrees. The wider
    // tolerance leaves room for rounding at that size.
    EXPECT_NEAR(spin_at(&o, 1000001), std::fmod(350.0 + 4e6, 360.0), 1e-6);
    // A negative angle has to be lifted into the turn: std::fmod alone would keep -90. With no
    // step given, position 9 has the same angle as position 1.
    o = parse({"--spin", "-90"});
    EXPECT_NEAR(spin_at(&o, 9), 270.0, 1e-9);
}

}  // namespace
