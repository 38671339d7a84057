// The renderer's picture against a screenshot of the real viewer showing the
// same frame on a private X server. The viewer turns without pause, so the
// screenshot's spin is found first: the renderer draws the frame at every
// 2 degrees, then at every 0.2 degrees near the closest; the best of those
// must match the screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "render_support.h"
#include "x_session.h"

namespace {

// The sum of all channel differences: small only near the right spin.
long long distance(const Image& a, const Image& b) {
    if (a.rgb.size() != b.rgb.size())
        return -1;
    long long sum = 0;
    for (size_t i = 0; i < a.rgb.size(); i++)
        sum += std::abs(a.rgb[i] - b.rgb[i]);
    return sum;
}

struct Candidate {
    double spin;
    long long distance;
};

class ViewerMatch : public testing::Test {
protected:
    XSession x;
    std::string dir;

    void SetUp() override {
        dir = make_directory();
        ASSERT_TRUE(start_x(&x)) << "cannot start Xvfb: " << x.x_log;
    }
    void TearDown() override {
        stop_x(&x);
        remove_directory(dir);
    }

    // Draws the frame at `count` angles from `start`, `step` apart, and
    // measures each against `shot`.
    std::vector<Candidate> try_spins(const Image& shot, double start, double step, int count) {
        std::string text;
        for (int i = 0; i < count; i++)
            text += FOUR_CELLS;
        write_file(dir + "/spins", text);
        char first[32], each[32];
        std::snprintf(first, sizeof first, "%.6f", start);
        std::snprintf(each, sizeof each, "%.6f", step);
        RunResult r = run_program({BORVEX_RENDER, "--force", "--jobs", "4", "--spin", first, "--spin-step", each, "--out",
                                   "try-%d.png", "spins"},
                                  dir);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<Candidate> found;
        for (int i = 1; i <= count; i++) {
            Image picture = read_png(dir + "/try-" + std::to_string(i) + ".png");
            found.push_back({start + step * (i - 1), distance(picture, shot)});
            unlink((dir + "/try-" + std::to_string(i) + ".png").c_str());
        }
        std::sort(found.begin(), found.end(),
                  [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
        return found;
    }
};

TEST_F(ViewerMatch, PictureIsTheViewersScreenshotAtItsSpin) {
    write_file(dir + "/dump", FOUR_CELLS);
    ASSERT_TRUE(start_viewer(&x, BORVEX_BINARY, dir + "/dump"));
    ASSERT_TRUE(xdotool(x, "key Home"));
    Image shot = screenshot_until(x, [](const Image& i) { return lit_pixels(i) > 40000; });
    ASSERT_EQ(shot.width, 800) << describe_session(x);
    ASSERT_EQ(shot.height, 800);
    ASSERT_GT(lit_pixels(shot), 40000) << describe_session(x);

    // The viewer's angles are 0.2 degrees apart from 0.4 on: every 2 degrees
    // first, then every 0.2 around the three closest.
    std::vector<Candidate> coarse = try_spins(shot, 0.4, 2.0, 180);
    ASSERT_EQ(coarse.size(), 180u);
    Candidate best = {0, -1};
    for (int k = 0; k < 3; k++) {
        std::vector<Candidate> fine = try_spins(shot, coarse[k].spin - 2.0, 0.2, 21);
        if (best.distance < 0 || fine[0].distance < best.distance)
            best = fine[0];
    }
    char spin[32];
    std::snprintf(spin, sizeof spin, "%.6f", best.spin < 0 ? best.spin + 360.0 : best.spin);
    RunResult r = run_program({BORVEX_RENDER, "--force", "--spin", spin, "dump"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    Image picture = read_png(dir + "/frame-00001.png");
    ImageDifference d = compare_images(picture, shot, 1);
    std::cout << "screenshot at spin " << spin << ": largest difference " << d.largest << "/255, " << d.pixels_over
              << " pixels differ by more than 1/255\n";
    RecordProperty("spin", spin);
    RecordProperty("largest_difference", d.largest);
    RecordProperty("pixels_over_one", d.pixels_over);
    // The viewer's spin is a sum of float steps, a hair off the exact angle:
    // a few edge pixels may fall the other way.
    EXPECT_LE(d.pixels_over, 40);
    EXPECT_EQ(viewer_stderr(x), "");
}

}  // namespace
