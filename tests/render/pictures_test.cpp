// borvex-render's pictures for a paper, run as a user runs it: the label,
// the cut, the background and the tilt, each judged by its pixels, in PNGs,
// movies and several processes.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "label_pixels.h"
#include "render_run.h"
#include "render_support.h"

namespace {

// A PNG file as RGBA rows from the top, and whether the file itself has an alpha channel.
struct Rgba {
    int width = 0, height = 0;
    bool alpha = false;
    std::vector<unsigned char> pixels;
    const unsigned char* at(int x, int y) const { return &pixels[4 * ((size_t)y * width + x)]; }
};

Rgba read_rgba(const std::string& path) {
    Rgba image;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return image;
    image.alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr))
        return image;
    image.width = (int)png.width;
    image.height = (int)png.height;
    image.pixels = rgba;
    return image;
}

class Pictures : public RenderRun {
protected:
    Rgba picture(const std::string& name) { return read_rgba(dir + "/" + name); }
};

// Where the start view shows a point at height y (simulation units) when it
// lies 100 scene units in front of the camera: pixel rows from the top of
// an image `height` tall; 40 scene units to the simulation's unit, 45 degrees of view.
double start_row(double y, int height) {
    return height / 2.0 - 40.0 * y / 100.0 / std::tan(22.5 * M_PI / 180.0) * height / 2.0;
}

// The channel a lit pixel shows most of: 0, 1, 2, or 3 for grey (all within 20), -1 for black.
int dominant(const unsigned char* p) {
    int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
    if (high == 0)
        return -1;
    if (high - low <= 20)
        return 3;
    return p[0] == high ? 0 : p[1] == high ? 1 : 2;
}

// Two frames, numbers 10 and 20, of four cells and of two; the second
// frame's cells lie in the label's corner at 640x360 too.
const char* const TWO_FRAMES =
    "10 4\n"
    "0 0.6 0 0.15 1 0 0\n"
    "0 0.2 0 0.15 0 1 0\n"
    "0 -0.2 0 0.15 0 0 1\n"
    "0 -0.6 0 0.15 1 1 1\n"
    "20 2\n"
    "-1.6 0.85 0 0.15 1 1 0\n"
    "0 0 0 0.3 0 1 1\n";

TEST_F(Pictures, LabelIsTheFontsTextInItsCornerAndColour) {
    write_file(dir + "/dump", TWO_FRAMES);
    struct Case {
        std::vector<std::string> args;  // beside --label and --out
        std::string format;
        int width, height, scale;     // the image, and a font unit per 180 rows, rounded
        int position;
        std::string text;             // the label expected there
        unsigned char colour[3];
    } cases[] = {
        {{"--label-colour", "#ff8000"}, "frame {number}, {cells} cells", 640, 360, 2, 2, "frame 20, 2 cells", {255, 128, 0}},
        {{"--background", "white", "--label-colour", "black", "--jobs", "2"}, "{position}: {{{number}}}\nof {cells}", 300, 900, 5,
         1, "1: {10}\nof 4", {0, 0, 0}},
        {{"--all-cells", "--fit", "--tilt", "30"}, "#{position} t={number}", 1280, 720, 4, 2, "#2 t=20", {255, 255, 255}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::string size = std::to_string(c.width) + "x" + std::to_string(c.height), frames = std::to_string(c.position);
        std::string plain = "plain" + std::to_string(n) + "-%d.png", labelled = "label" + std::to_string(n++) + "-%d.png";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--size", size, "--frames", frames, "dump"});
        std::vector<std::string> with = args;
        with.insert(with.begin(), {"--label", c.format, "--out", labelled});
        args.insert(args.begin(), {"--out", plain});
        RunResult r = render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        r = render(with);
        ASSERT_EQ(r.status, 0) << r.err;
        Rgba without = picture(plain.replace(plain.find("%d"), 2, frames));
        Rgba label = picture(labelled.replace(labelled.find("%d"), 2, frames));
        ASSERT_EQ(label.width, c.width);
        ASSERT_EQ(label.height, c.height);
        EXPECT_FALSE(label.alpha);
        // The font's pixels in the colour asked for, over cells too; every other pixel as it was.
        std::vector<bool> on = label_pixels(c.text, c.width, c.height, c.scale);
        long long lit = 0, wrong = 0, over_cells = 0;
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++) {
                const unsigned char *p = label.at(x, y), *q = without.at(x, y);
                bool in = on[(size_t)y * c.width + x];
                lit += in;
                if (in)
                    over_cells += q[0] + q[1] + q[2] > 0 && q[0] + q[1] + q[2] < 3 * 255;
                bool right = in ? p[0] == c.colour[0] && p[1] == c.colour[1] && p[2] == c.colour[2]
                                : p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
                wrong += !right;
            }
        EXPECT_GT(lit, 5LL * c.scale * c.scale * (long long)c.text.size());
        EXPECT_EQ(wrong, 0);
        // The second frame's first cell lies under the label, which is drawn over it.
        if (c.width == 640) {
            EXPECT_GT(over_cells, 0);
        }
    }
}

// A grid of 7 by 7 white cells in the plane z = 0, 0.2 apart, for cuts to show on.
std::string grid_dump() {
    std::string text = "0 49\n";
    for (int i = 0; i < 7; i++)
        for (int j = 0; j < 7; j++) {
            char line[96];
            std::snprintf(line, sizeof line, "%g %g 0 0.05 1 1 1\n", (i - 3) * 0.2, (j - 3) * 0.2);
            text += line;
        }
    return text;
}

TEST_F(Pictures, ClipLeavesOutEveryCellBeyondItsPlanes) {
    write_file(dir + "/dump", grid_dump());
    struct Case {
        std::vector<std::string> planes;
        // beyond: the cell at (x, y) is left out
        bool (*beyond)(double x, double y);
    } cases[] = {
        {{"x>0"}, [](double x, double) { return x > 0; }},
        {{"y<-0.3"}, [](double, double y) { return y < -0.3; }},
        {{"x+y>0.1"}, [](double x, double y) { return x + y > 0.1; }},
        {{"0.5x-2y<-0.55"}, [](double x, double y) { return 0.5 * x - 2 * y < -0.55; }},
        {{"x>0.3", "y>0.3", "-x > 0.5"}, [](double x, double y) { return x > 0.3 || y > 0.3 || -x > 0.5; }},
        {{"z>0", "z<0"}, [](double, double) { return false; }},
        {{"z>-1"}, [](double, double) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planes[0]);
        std::vector<std::string> args;
        for (const std::string& p : c.planes)
            args.insert(args.end(), {"--clip", p});
        args.insert(args.end(), {"--spin", "0", "--force", "dump"});
        RunResult r = render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Rgba image = picture("frame-00001.png");
        ASSERT_EQ(image.width, 800);
        int kept = 0;
        for (int i = 0; i < 7; i++)
            for (int j = 0; j < 7; j++) {
                double x = (i - 3) * 0.2, y = (j - 3) * 0.2;
                // Each cell's disc, 19 pixels in radius about its centre on screen.
                int cx = (int)std::lround(800 - start_row(x, 800)), cy = (int)std::lround(start_row(y, 800));
                long long seen = 0;
                for (int dy = -12; dy <= 12; dy++)
                    for (int dx = -12; dx <= 12; dx++) {
                        const unsigned char* p = image.at(cx + dx, cy + dy);
                        seen += p[0] + p[1] + p[2] > 0;
                    }
                bool beyond = c.beyond(x, y);
                kept += !beyond;
                EXPECT_EQ(seen, beyond ? 0 : 25 * 25) << "cell at " << x << ", " << y;
            }
        // Nothing lit but the cells kept: each about 19 pixels in radius.
        long long lit_pixels = 0;
        for (size_t k = 0; k < image.pixels.size(); k += 4)
            lit_pixels += image.pixels[k] + image.pixels[k + 1] + image.pixels[k + 2] > 0;
        EXPECT_NEAR((double)lit_pixels, kept * M_PI * 19.3 * 19.3, kept * 60.0 + 1.0);
    }
}

TEST_F(Pictures, FitFitsWhatTheClipLeaves) {
    write_file(dir + "/dump", grid_dump());
    // Only the right-hand column is left, x = 0.6: fitted, it stands in the image's middle.
    struct Case {
        std::vector<std::string> args;
        double centre_x;  // where the lit pixels' middle is
    } cases[] = {
        {{"--clip", "x<0.5"}, 800 - start_row(0.6, 800)},
        {{"--clip", "x<0.5", "--fit"}, 400},
        {{"--clip", "x<0.5", "--fit", "--jobs", "2", "--all-cells"}, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--spin", "0", "--force", "dump"});
        RunResult r = render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Rgba image = picture("frame-00001.png");
        double sum_x = 0, sum_y = 0, count = 0;
        int low = 800, high = 0;
        for (int y = 0; y < 800; y++)
            for (int x = 0; x < 800; x++) {
                const unsigned char* p = image.at(x, y);
                if (p[0] + p[1] + p[2] > 0) {
                    sum_x += x, sum_y += y, count++;
                    low = std::min(low, y), high = std::max(high, y);
                }
            }
        ASSERT_GT(count, 0);
        EXPECT_NEAR(sum_x / count, c.centre_x, 2.0);
        EXPECT_NEAR(sum_y / count, 400, 2.0);
        // Fitted, the column of 1.3 units fills the narrower field of view, less the sphere's room.
        if (c.args.size() > 2) {
            EXPECT_GT(high - low, 700);
        }
    }
}

TEST_F(Pictures, BackgroundIsExactAndNoneIsItsAlphaOverAnyColour) {
    // Four cells drawn as the viewer draws them, and a frame past the viewer's table drawn as impostors.
    std::string text = FOUR_CELLS;
    text += "1 300\n";
    for (int i = 0; i < 300; i++) {
        char line[96];
        // No black cell: a lit cell's pixels are never black.
        int colour = 1 + i % 7;
        std::snprintf(line, sizeof line, "%g %g %g 0.04 %d %d %d\n", std::cos(i * 0.7) * (0.1 + i * 0.003),
                      std::sin(i * 0.7) * (0.1 + i * 0.003), 0.3 * std::sin(i * 1.3), colour & 1, colour >> 1 & 1,
                      colour >> 2 & 1);
        text += line;
    }
    write_file(dir + "/dump", text);
    const char* label[] = {"--label", "{cells} cells", "--label-colour", "#20c040", "--size", "320x240", "--all-cells",
                           "--tilt", "20"};
    std::vector<std::string> common(label, label + sizeof label / sizeof label[0]);
    auto run = [&](const std::string& background, const std::string& out, std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), {"--background", background, "--out", out, "dump"});
        RunResult r = render(args);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    run("none", "none-%d.png", {});
    run("none", "none-jobs-%d.png", {"--jobs", "2"});
    run("black", "black-%d.png", {});
    struct Colour {
        std::string name;
        unsigned char rgb[3];
    } colours[] = {{"white", {255, 255, 255}}, {"#336699", {0x33, 0x66, 0x99}}, {"#fe01c8", {0xfe, 0x01, 0xc8}}};
    for (int position = 1; position <= 2; position++) {
        SCOPED_TRACE(position);
        std::string p = std::to_string(position);
        Rgba none = picture("none-" + p + ".png"), black = picture("black-" + p + ".png");
        ASSERT_EQ(none.width, 320);
        EXPECT_TRUE(none.alpha);
        EXPECT_FALSE(black.alpha);
        EXPECT_EQ(none.pixels, picture("none-jobs-" + p + ".png").pixels) << "two processes draw the same";
        // Alpha 0 away from the cells, where black shows, and 255 on them and on the label.
        long long opaque = 0, between = 0, mismatched = 0;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) {
                const unsigned char *a = none.at(x, y), *b = black.at(x, y);
                bool empty = b[0] + b[1] + b[2] == 0;
                opaque += a[3] == 255;
                between += a[3] != 0 && a[3] != 255;
                mismatched += empty ? a[3] != 0 : a[3] != 255 || a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
            }
        EXPECT_EQ(between, 0);
        EXPECT_EQ(mismatched, 0);
        EXPECT_GT(opaque, 2000);
        EXPECT_EQ(none.at(319, 239)[3], 0);
        // Composited over a colour, pixel for pixel the picture drawn on it; that colour exact away from the cells.
        for (const Colour& c : colours) {
            SCOPED_TRACE(c.name);
            run(c.name, "on-%d.png", {"--force", "--frames", p});
            Rgba on = picture("on-" + p + ".png");
            ASSERT_EQ(on.width, 320);
            long long differ = 0, background = 0;
            for (int y = 0; y < 240; y++)
                for (int x = 0; x < 320; x++) {
                    const unsigned char *a = none.at(x, y), *o = on.at(x, y);
                    for (int k = 0; k < 3; k++)
                        differ += (a[3] ? a[k] : c.rgb[k]) != o[k];
                    background += a[3] == 0 && o[0] == c.rgb[0] && o[1] == c.rgb[1] && o[2] == c.rgb[2];
                }
            EXPECT_EQ(differ, 0);
            EXPECT_EQ(background, 320 * 240 - opaque);
            EXPECT_EQ(std::memcmp(on.at(0, 239), c.rgb, 3), 0);
        }
    }
}

TEST_F(Pictures, ResumeKeepsWholePicturesWithAnAlphaChannel) {
    write_file(dir + "/dump", TWO_FRAMES);
    RunResult r = render({"--background", "none", "--size", "64x48", "dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string first = read_text(dir + "/frame-00001.png");
    ASSERT_TRUE(picture("frame-00001.png").alpha);
    unlink((dir + "/frame-00002.png").c_str());
    r = render({"--background", "none", "--size", "64x48", "--resume", "dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 frame (position 2) to frame-%05d.png"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; 1 already there and whole"), std::string::npos) << r.out;
    EXPECT_EQ(read_text(dir + "/frame-00001.png"), first);
    EXPECT_TRUE(picture("frame-00002.png").alpha);
}

// Four cells stacked along z, red farthest back: from the start view one hides the rest.
const char* const ALONG_Z =
    "0 3\n"
    "0 0 -0.6 0.15 1 0 0\n"
    "0 0 0 0.15 0 1 0\n"
    "0 0 0.6 0.15 0 0 1\n";

TEST_F(Pictures, TiltOfNinetyLooksDownTheVerticalAxis) {
    // FOUR_CELLS: red, green, blue and white from the top, along y.
    write_file(dir + "/along_y", FOUR_CELLS);
    write_file(dir + "/along_z", ALONG_Z);
    // A long row along z, past the viewer's table: drawn as impostors.
    std::string row = "0 120\n";
    for (int i = 0; i < 120; i++) {
        char line[96];
        std::snprintf(line, sizeof line, "0 0 %g 0.006 %d %d %d\n", -0.9 + 0.015 * i, i % 3 == 0, i % 3 == 1, i % 3 == 2);
        row += line;
    }
    write_file(dir + "/row", row);
    struct Seen {
        double row;  // pixel row at the image's middle column: where the cell's centre shows
        int channel; // what it shows most of (dominant's channels)
    };
    struct Case {
        std::string dump;
        std::vector<std::string> args;
        std::vector<Seen> seen;
        std::vector<int> channels;  // every lit pixel shows one of these most
    } cases[] = {
        // From above, the top cell hides those under it; from below, the bottom one.
        {"along_y", {"--tilt", "90"}, {{400, 0}}, {0}},
        {"along_y", {"--tilt", "-90"}, {{400, 3}}, {3}},
        {"along_y", {"--tilt", "450", "--jobs", "2"}, {{400, 0}}, {0}},
        // Seen from above, z runs down the image: the back cell at the top.
        {"along_z", {"--tilt", "90"}, {{start_row(0.6, 800), 0}, {400, 1}, {start_row(-0.6, 800), 2}}, {0, 1, 2}},
        {"along_z", {"--tilt", "-90"}, {{start_row(-0.6, 800), 0}, {400, 1}, {start_row(0.6, 800), 2}}, {0, 1, 2}},
        // Level, the front cell hides the rest.
        {"along_z", {}, {{400, 2}}, {2}},
        {"along_z", {"--tilt", "0"}, {{400, 2}}, {2}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dump + " " + (c.args.empty() ? "" : c.args[1]));
        std::string out = "t" + std::to_string(n++) + "-%d.png";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--spin", "0", "--out", out, c.dump});
        RunResult r = render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Rgba image = picture(out.replace(out.find("%d"), 2, "1"));
        ASSERT_EQ(image.width, 800);
        for (const Seen& s : c.seen)
            EXPECT_EQ(dominant(image.at(400, (int)std::lround(s.row))), s.channel) << "row " << s.row;
        long long others = 0;
        for (int y = 0; y < 800; y++)
            for (int x = 0; x < 800; x++) {
                int d = dominant(image.at(x, y));
                // Outlines and highlights pass through grey.
                others += d >= 0 && d != 3 && std::find(c.channels.begin(), c.channels.end(), d) == c.channels.end();
            }
        EXPECT_LT(others, 40);
    }
    // The row's cells as impostors, each seen from above at its place down the image.
    RunResult r = render({"--tilt", "90", "--spin", "0", "--all-cells", "--out", "row-%d.png", "row"});
    ASSERT_EQ(r.status, 0) << r.err;
    Rgba image = picture("row-1.png");
    ASSERT_EQ(image.width, 800);
    int right = 0;
    for (int i = 0; i < 120; i++)
        right += dominant(image.at(400, (int)std::lround(start_row(-(-0.9 + 0.015 * i), 800)))) == i % 3;
    EXPECT_EQ(right, 120);
    // Tilt 0 is today's picture, byte for byte.
    r = render({"--out", "level-%d.png", "along_z"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = render({"--tilt", "0", "--out", "zero-%d.png", "along_z"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(dir + "/level-1.png"), read_text(dir + "/zero-1.png"));
}

TEST_F(Pictures, MovieFramesCarryTheLabelBackgroundCutAndTilt) {
    write_file(dir + "/dump", TWO_FRAMES);
    RunResult r = render({"--size", "640x480", "--background", "white", "--label", "frame {number}", "--label-colour",
                          "#c00000", "--clip", "y<-0.5", "--tilt", "30", "--movie", "m.mp4", "--out", "p-%d.png",
                          "--jobs", "2", "dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int frame = 1; frame <= 2; frame++) {
        SCOPED_TRACE(frame);
        std::string back = "back-" + std::to_string(frame) + ".png";
        RunResult decoded = run_program({"/usr/bin/ffmpeg", "-v", "error", "-i", "m.mp4", "-vf",
                                         "select=eq(n\\," + std::to_string(frame - 1) + ")", "-frames:v", "1", back},
                                        dir);
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        Rgba movie = picture(back), still = picture("p-" + std::to_string(frame) + ".png");
        ASSERT_EQ(movie.width, 640);
        ASSERT_EQ(still.width, 640);
        // Lossy, but close to the picture of the same frame.
        long long sum = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                for (int k = 0; k < 3; k++)
                    sum += std::abs(movie.at(x, y)[k] - still.at(x, y)[k]);
        EXPECT_LT((double)sum / (640 * 480 * 3), 3.0);
        // The label's strokes red in the movie too, the background white.
        std::vector<bool> on = label_pixels(frame == 1 ? "frame 10" : "frame 20", 640, 480, 3);
        long long strokes = 0, red = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                if (!on[(size_t)y * 640 + x])
                    continue;
                strokes++;
                const unsigned char* s = still.at(x, y);
                EXPECT_TRUE(s[0] == 0xc0 && s[1] == 0 && s[2] == 0);
                red += movie.at(x, y)[0] > movie.at(x, y)[1] + 40;
            }
        EXPECT_GT(strokes, 30);
        EXPECT_GT(red, strokes / 2);
        EXPECT_GT(movie.at(620, 460)[1], 235);
    }
}

TEST_F(Pictures, BadValuesAreRefusedNamingThemWithNothingWritten) {
    write_file(dir + "/dump", FOUR_CELLS);
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--clip", "w>0"}, "--clip wants a plane in the dump's coordinates, as z>0 or 0.5x-2z<1, not 'w>0'"},
        {{"--clip", "z>0", "--clip", "x>"}, "--clip wants a plane in the dump's coordinates, as z>0 or 0.5x-2z<1, not 'x>'"},
        {{"--background", "fuchsiax"}, "--background wants black, white, #rrggbb or none, not 'fuchsiax'"},
        {{"--label-colour", "#12345g"}, "--label-colour wants black, white or #rrggbb, not '#12345g'"},
        {{"--label", "{bogus}"},
         "--label '{bogus}': unknown field {bogus}: the fields are {position}, {number} and {cells}"},
        {{"--label", "frame {number} of {frames}"},
         "--label 'frame {number} of {frames}': unknown field {frames}: the fields are {position}, {number} and {cells}"},
        {{"--tilt", "nan"}, "--tilt wants an angle in degrees, not 'nan'"},
        {{"--tilt", "inf", "--movie", "m.mp4"}, "--tilt wants an angle in degrees, not 'inf'"},
        {{"--background", "none", "--movie", "m.mp4"},
         "--background none makes PNGs with an alpha channel, which a movie has not: not with --movie"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = c.args;
        args.push_back("dump");
        RunResult r = render(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "borvex-render: " + c.said + " (see borvex-render --help)\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(list_directory(dir), std::vector<std::string>{"dump"});
    }
}

}  // namespace
