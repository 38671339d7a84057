// Progress bars and lines, drawn to a file in place of a terminal, at
// times the tests choose.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <borvex/progress.h>

#include "scratch_stream.h"

namespace {

// A stream whose text can be read back.
struct Capture {
    ScratchStream scratch;
    FILE* file = scratch.file;
    // What was written since the last look.
    std::string take() {
        std::string out;
        if (!file)
            return out;
        std::fflush(file);
        long end = std::ftell(file);
        std::fseek(file, read_at, SEEK_SET);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0)
            out.append(buf, n);
        read_at = end;
        std::fseek(file, end, SEEK_SET);
        return out;
    }
    long read_at = 0;
};

std::string bar_text(int filled, int width) {
    return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

TEST(Progress, APercentBarIsDrawnOncePerWholePerCent) {
    Capture out;
    ASSERT_NE(out.file, nullptr);
    ProgressBar bar;
    start_bar(&bar, out.file, "prog", 40, 62);
    struct Step {
        long long done, total;
        std::string drawn;  // empty: nothing drawn
    } steps[] = {
        {0, 200, "\rprog: " + bar_text(0, 40) + "   0%"},
        {1, 200, ""},  // still 0%
        // 35% shows 14 of 40, as the figure beside it says.
        {70, 200, "\rprog: " + bar_text(14, 40) + "  35%"},
        {71, 200, ""},
        {199, 200, "\rprog: " + bar_text(39, 40) + "  99%"},
        // Past the total (a growing file), and a total of 0, are a full bar.
        {250, 200, "\rprog: " + bar_text(40, 40) + " 100%"},
        {0, 0, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.done) + " of " + std::to_string(s.total));
        draw_percent(&bar, s.done, s.total);
        EXPECT_EQ(out.take(), s.drawn);
    }
    EXPECT_TRUE(bar.drawn);
    clear_bar(&bar);
    EXPECT_EQ(out.take(), "\r" + std::string(62, ' ') + "\r");
    clear_bar(&bar);
    EXPECT_EQ(out.take(), "") << "a bar is wiped once";
}

TEST(Progress, AFractionBarIsFilledRoundedDown) {
    Capture out;
    ASSERT_NE(out.file, nullptr);
    ProgressBar bar;
    start_bar(&bar, out.file, "p", 10, 20);
    EXPECT_FALSE(bar.drawn);
    clear_bar(&bar);
    EXPECT_EQ(out.take(), "") << "no bar, nothing to wipe";
    for (double f : {0.0, 0.09, 0.1, 0.55, 0.999, 1.0}) {
        draw_bar(&bar, f, "text ");
        EXPECT_EQ(out.take(), "\rp: " + bar_text((int)(f * 10), 10) + " text ") << f;
    }
}

TEST(Progress, FramesOnATerminalAreABarRedrawnAFewTimesASecond) {
    Capture out;
    ASSERT_NE(out.file, nullptr);
    FrameProgress p;
    start_frame_progress(&p, out.file, "prog", true, 10, 5000, 100.0);
    // Too soon after the start.
    show_frame_progress(&p, 1, 0, 100.05);
    EXPECT_EQ(out.take(), "");
    // 5 of 10 in 2 s: 2.5 a second, 2 s left.
    show_frame_progress(&p, 5, 0, 102.0);
    EXPECT_EQ(out.take(), "\rprog: " + bar_text(15, 30) + " 5/10 frames, 2.5 fps, 0:02 left ");
    show_frame_progress(&p, 6, 0, 102.05);
    EXPECT_EQ(out.take(), "");
    // 9 of 10 in 150 s: 16.7 s left, rounded to 17.
    show_frame_progress(&p, 9, 0, 250.0);
    EXPECT_EQ(out.take(), "\rprog: " + bar_text(27, 30) + " 9/10 frames, 0.1 fps, 0:17 left ");
    clear_bar(&p.bar);
    EXPECT_EQ(out.take(), "\r" + std::string(90, ' ') + "\r");
}

TEST(Progress, FramesElsewhereAreALineEveryTwoSeconds) {
    Capture out;
    ASSERT_NE(out.file, nullptr);
    FrameProgress p;
    // No end to the range: the bytes read tell how far it is.
    start_frame_progress(&p, out.file, "prog", false, -1, 1000, 0.0);
    show_frame_progress(&p, 3, 100, 1.0);
    EXPECT_EQ(out.take(), "");
    show_frame_progress(&p, 7, 250, 2.0);
    // A quarter in 2 s: 6 s left.
    EXPECT_EQ(out.take(), "prog: 7 frames, 3.5 fps, 0:06 left\n");
    show_frame_progress(&p, 8, 260, 3.5);
    EXPECT_EQ(out.take(), "");
    // More bytes than the size that was known: all but done.
    show_frame_progress(&p, 600, 4000, 125.0);
    EXPECT_EQ(out.take(), "prog: 600 frames, 4.8 fps, 0:00 left\n");
    // Neither a range's end nor a size: no time left is told.
    start_frame_progress(&p, out.file, "prog", false, -1, -1, 10.0);
    show_frame_progress(&p, 3, 100, 12.0);
    EXPECT_EQ(out.take(), "prog: 3 frames, 1.5 fps\n");
    // A range of 2^62 frames: the estimate passes what an integer holds, and none is told.
    start_frame_progress(&p, out.file, "prog", false, 1LL << 62, -1, 0.0);
    show_frame_progress(&p, 1, 100, 1000.0);
    EXPECT_EQ(out.take(), "prog: 1/4611686018427387904 frames, 0.0 fps\n");
    EXPECT_FALSE(p.bar.drawn);
}

}  // namespace
