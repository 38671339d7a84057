// The real borvex binary on a private X server, driven with xdotool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "x_session.h"

namespace {

class EndToEnd : public testing::Test {
protected:
    XSession x;
    std::string dump;

    void SetUp() override {
        char name[] = "/tmp/borvex-e2e-dump-XXXXXX";
        close(mkstemp(name));
        dump = name;
        ASSERT_TRUE(start_x(&x)) << "cannot start Xvfb: " << x.x_log;
    }
    void TearDown() override {
        stop_x(&x);
        unlink(dump.c_str());
    }
    void write_dump(const std::string& text) {
        FILE* f = fopen(dump.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
    }
};

// One cell at the centre of the cluster, where the spin does not move it:
// small and red, then larger and blue.
const char* TWO_FRAMES =
    "0 1\n"
    "0 0 0 0.2 1 0 0\n"
    "1 1\n"
    "0 0 0 0.4 0 0 1\n";

// Width in pixels of a sphere of `radius` simulation units at the cluster's
// centre, 100 scene units in front of the camera, seen at 45 degrees in 800 pixels.
double sphere_width(double radius) {
    return 2.0 * 40.0 * radius / 100.0 / std::tan(22.5 * M_PI / 180.0) * 400.0;
}

// The channel that the cell's own colour lights stands out at its centre.
void expect_dominant(const Image& shot, int channel) {
    ASSERT_EQ(shot.width, 800) << "no screenshot";
    ASSERT_EQ(shot.height, 800);
    const unsigned char* p = &shot.rgb[3 * (400 * shot.width + 400)];
    for (int c = 0; c < 3; c++) {
        if (c == channel)
            continue;
        EXPECT_GT(p[channel], p[c] + 30) << "channel " << channel << " against " << c;
    }
}

TEST_F(EndToEnd, HomeShowsTheCellsFrameByFrame) {
    write_dump(TWO_FRAMES);
    ASSERT_TRUE(start_viewer(&x, BORVEX_BINARY, dump));
    Image before = screenshot(x);
    ASSERT_EQ(before.width, 800);
    ASSERT_EQ(before.height, 800);
    EXPECT_EQ(lit_pixels(before), 0) << "nothing is drawn before the first HOME";

    ASSERT_TRUE(xdotool(x, "key Home"));
    Image first = screenshot_until(x, [](const Image& i) { return lit_pixels(i) > 0; });
    Blob small = lit_blob(first);
    ASSERT_GT(small.count, 0) << describe_session(x);
    EXPECT_NEAR(small.cx, 400, 3);
    EXPECT_NEAR(small.cy, 400, 3);
    EXPECT_NEAR(small.width, sphere_width(0.2), 0.1 * sphere_width(0.2));
    expect_dominant(first, 0);

    ASSERT_TRUE(xdotool(x, "key Home"));
    Image second = screenshot_until(x, [&](const Image& i) { return lit_blob(i).width > 1.5 * small.width; });
    Blob large = lit_blob(second);
    EXPECT_NEAR(large.width, sphere_width(0.4), 0.1 * sphere_width(0.4));
    expect_dominant(second, 2);

    // The dump is at its end: further presses keep the frame.
    ASSERT_TRUE(xdotool(x, "key Home"));
    EXPECT_NEAR(lit_blob(screenshot(x)).width, large.width, 2);
    EXPECT_EQ(viewer_stderr(x), "");
}

TEST_F(EndToEnd, KeysAndMouseFlyTheCamera) {
    write_dump("0 1\n0 0 0 0.2 1 0 0\n");
    ASSERT_TRUE(start_viewer(&x, BORVEX_BINARY, dump));
    ASSERT_TRUE(xdotool(x, "key Home"));
    Blob start = lit_blob(screenshot_until(x, [](const Image& i) { return lit_pixels(i) > 0; }));
    ASSERT_GT(start.count, 0) << describe_session(x);

    // Forward, faster with each press, until the cell looks clearly larger;
    // then as many presses back, which stops the camera.
    ASSERT_TRUE(xdotool(x, "key w w w"));
    screenshot_until(x, [&](const Image& i) { return lit_blob(i).width >= 1.2 * start.width; });
    ASSERT_TRUE(xdotool(x, "key s s s"));
    // Once the presses are handled the camera stands still: two shots in a row agree.
    int previous = -1;
    Blob near = lit_blob(screenshot_until(x, [&](const Image& i) {
        int width = lit_blob(i).width;
        bool still = width == previous;
        previous = width;
        return still;
    }));
    EXPECT_GT(near.width, 1.15 * start.width);
    EXPECT_NEAR(near.cx, 400, 3);
    EXPECT_NEAR(near.cy, 400, 3);
    EXPECT_NEAR(lit_blob(screenshot(x)).width, near.width, 2) << "the camera should have stopped";

    // Dragging right with the left button turns the camera right: the cell
    // moves left, and stays at the same height.
    ASSERT_TRUE(xdotool(x, "mousemove --window " + x.window + " 400 400 mousedown 1"));
    ASSERT_TRUE(xdotool(x, "mousemove --window " + x.window + " 410 400 mouseup 1"));
    Blob turned = lit_blob(screenshot_until(x, [&](const Image& i) { return lit_blob(i).cx < near.cx - 30; }));
    EXPECT_LT(turned.cx, near.cx - 30);
    EXPECT_NEAR(turned.cy, near.cy, 3);
    EXPECT_EQ(viewer_stderr(x), "");
}

TEST_F(EndToEnd, WithoutADumpTheWindowStillOpens) {
    unlink(dump.c_str());
    ASSERT_TRUE(start_viewer(&x, BORVEX_BINARY, dump)) << "no window";
    ASSERT_TRUE(xdotool(x, "key Home"));
    Image shot = screenshot(x);
    EXPECT_EQ(shot.width, 800);
    EXPECT_EQ(lit_pixels(shot), 0);
    EXPECT_EQ(viewer_stderr(x), "borvex: cannot open dump " + dump + ": No such file or directory\n");
}

// The simulation restarts: the dump is emptied and a new run written, longer
// than the old one. The next HOME shows the new run's first frame, not the
// old run's next one, and says so once.
TEST_F(EndToEnd, RestartShowsTheNewRunsFirstFrame) {
    write_dump(TWO_FRAMES);
    ASSERT_TRUE(start_viewer(&x, BORVEX_BINARY, dump));
    ASSERT_TRUE(xdotool(x, "key Home"));
    Image old_run = screenshot_until(x, [](const Image& i) { return lit_pixels(i) > 0; });
    ASSERT_GT(lit_pixels(old_run), 0) << describe_session(x);
    expect_dominant(old_run, 0);

    // A new run: its first frame green and mid-sized, then more frames.
    write_dump("0 1\n0 0 0 0.3 0 1 0\n1 1\n0 0 0 0.1 1 0 1\n2 1\n0 0 0 0.1 1 0 1\n");
    ASSERT_TRUE(xdotool(x, "key Home"));
    Image new_run = screenshot_until(x, [](const Image& i) {
        const unsigned char* p = &i.rgb[3 * (400 * i.width + 400)];
        return i.width == 800 && p[1] > p[0] + 30;
    });
    expect_dominant(new_run, 1);
    EXPECT_NEAR(lit_blob(new_run).width, sphere_width(0.3), 0.1 * sphere_width(0.3));
    EXPECT_EQ(viewer_stderr(x), "borvex: " + dump + ": the dump was rewritten; reading the new run from its first frame\n");
}

// Without a display the viewer says in one line what it needs, not only freeglut's words.
TEST(NoDisplay, SaysWhatTheViewerNeeds) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        setenv("DISPLAY", ":999", 1);
        setenv("BORVEX_DUMP", "/dev/null", 1);
        execl(BORVEX_BINARY, BORVEX_BINARY, (char*)nullptr);
        _exit(127);
    }
    close(err[1]);
    std::string said;
    char buf[512];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0)
        said.append(buf, (size_t)n);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(said, "borvex: failed to open display ':999': the viewer needs a display: run it in an X session, or "
                    "for a trial without one as xvfb-run -a borvex, which needs xvfb and xauth installed "
                    "(Debian: apt-get install xvfb xauth)\n");
}

}  // namespace
