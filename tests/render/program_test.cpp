// borvex-render run as a user runs it, with no display: the files and the
// movie it writes, and what it says and returns for bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fifo.h"
#include "frames.h"
#include "render_run.h"
#include "render_support.h"

namespace {

class Program : public RenderRun {
protected:
    // A dump of `frames` random frames of a few cells each.
    void write_random_dump(const std::string& name, int frames) {
        Random r(7);
        std::string text;
        for (int i = 0; i < frames; i++)
            text += random_frame(&r, i, 1 + r.below(6)).text;
        write_file(dir + "/" + name, text);
    }
};

// Where the viewer's window shows a point of the cluster at height y
// (simulation units): pixel rows from the top of an 800-pixel image, the
// centre 100 scene units in front of the camera, 45 degrees of view.
double screen_row(double y) {
    return 400.0 - 40.0 * y / 100.0 / std::tan(22.5 * M_PI / 180.0) * 400.0;
}

// The width in pixels of a sphere of `radius` seen there.
double sphere_width(double radius) {
    return 2.0 * 40.0 * radius / 100.0 / std::tan(22.5 * M_PI / 180.0) * 400.0;
}

const unsigned char* pixel(const Image& image, int x, int y) {
    return &image.rgb[3 * ((size_t)y * image.width + x)];
}

TEST_F(Program, PictureShowsEachCellInItsColourAndSizeOnBlack) {
    write_file(dir + "/dump", FOUR_CELLS);
    RunResult r = render({"dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    Image image = read_png(dir + "/frame-00001.png");
    ASSERT_EQ(image.width, 800);
    ASSERT_EQ(image.height, 800);
    struct Cell {
        double y;
        int r, g, b;
    } cells[] = {{0.6, 1, 0, 0}, {0.2, 0, 1, 0}, {-0.2, 0, 0, 1}, {-0.6, 1, 1, 1}};
    for (const Cell& c : cells) {
        SCOPED_TRACE("cell at y = " + std::to_string(c.y));
        int row = (int)std::lround(screen_row(c.y));
        const unsigned char* p = pixel(image, 400, row);
        // The cell's colour lights the ambient term; the grey diffuse light
        // adds the same to all three channels.
        int own[3] = {c.r, c.g, c.b};
        int lowest_own = 255, highest_other = 0;
        for (int k = 0; k < 3; k++) {
            if (own[k])
                lowest_own = std::min(lowest_own, (int)p[k]);
            else
                highest_other = std::max(highest_other, (int)p[k]);
        }
        EXPECT_GT(lowest_own, highest_other + 30) << "pixel " << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
        if (c.r && c.g && c.b) {
            EXPECT_LE(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}), 2) << "white is grey";
        }
        // The sphere's width across its centre.
        int left = 400, right = 400;
        while (left > 0 && pixel(image, left - 1, row)[0] + pixel(image, left - 1, row)[1] + pixel(image, left - 1, row)[2] > 0)
            left--;
        while (right < 799 && pixel(image, right + 1, row)[0] + pixel(image, right + 1, row)[1] + pixel(image, right + 1, row)[2] > 0)
            right++;
        EXPECT_NEAR(right - left + 1, sphere_width(0.15), 0.05 * sphere_width(0.15));
        EXPECT_NEAR((left + right) / 2.0, 400.0, 2.0);
    }
    // Between the cells, beside them and in the corners: black.
    int empty[][2] = {{400, (int)screen_row(0.4)}, {400, (int)screen_row(0.0)}, {200, 400}, {600, 400},
                      {3, 3}, {796, 3}, {3, 796}, {796, 796}};
    for (auto& at : empty) {
        const unsigned char* p = pixel(image, at[0], at[1]);
        EXPECT_EQ(p[0] + p[1] + p[2], 0) << "at " << at[0] << ", " << at[1];
    }
}

TEST_F(Program, FramesAndEveryPickTheDumpsPositions) {
    write_random_dump("dump", 7);
    // A range that asks for positions past the dump's end says which, and is a problem.
    struct Case {
        std::vector<std::string> args;
        std::vector<int> positions;
        std::string summary;  // the start of the closing line
        int status;
        std::string err;
    } cases[] = {
        {{}, {1, 2, 3, 4, 5, 6, 7}, "7 frames (positions 1 to 7) to f-%03d.png in ", 0, ""},
        {{"--frames", "2-4"}, {2, 3, 4}, "3 frames (positions 2 to 4) to f-%03d.png in ", 0, ""},
        {{"--frames", "3-"}, {3, 4, 5, 6, 7}, "5 frames (positions 3 to 7)", 0, ""},
        {{"--frames", "5"}, {5}, "1 frame (position 5) to f-%03d.png in ", 0, ""},
        {{"--every", "3"}, {1, 4, 7}, "3 frames (positions 1 to 7)", 0, ""},
        {{"--frames", "2-7", "--every", "2"}, {2, 4, 6}, "3 frames (positions 2 to 6)", 0, ""},
        {{"--frames", "1-10", "--every", "6"}, {1, 7}, "2 frames (positions 1 to 7)", 0, ""},
        {{"--frames", "6-20"}, {6, 7}, "2 frames (positions 6 to 7)", 1,
         "borvex-render: dump: the dump ends at position 7; positions 8 to 20 were not written\n"},
        {{"--frames", "9-12"}, {}, "no frames written\n", 1,
         "borvex-render: dump: the dump ends at position 7; positions 9 to 12 were not written\n"},
        {{"--frames", "2-9", "--every", "3"}, {2, 5}, "2 frames (positions 2 to 5)", 1,
         "borvex-render: dump: the dump ends at position 7; position 8 was not written\n"},
        {{"--frames", "4-19", "--every", "5"}, {4}, "1 frame (position 4)", 1,
         "borvex-render: dump: the dump ends at position 7; positions 9 to 19 in steps of 5 were not written\n"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--size", "64x48", "--out", "f-%03d.png", "dump"});
        RunResult r = render(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.rfind("borvex-render: " + c.summary, 0), 0u) << r.out;
        std::vector<std::string> expected = {"dump"};
        for (int p : c.positions) {
            char name[32];
            std::snprintf(name, sizeof name, "f-%03d.png", p);
            expected.push_back(name);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(list_directory(dir), expected);
        for (const std::string& name : list_directory(dir))
            if (name != "dump") {
                EXPECT_EQ(read_png(dir + "/" + name).width, 64) << name;
                unlink((dir + "/" + name).c_str());
            }
    }
    write_file(dir + "/empty", "");
    RunResult r = render({"--frames", "1-3", "empty"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "borvex-render: empty: the dump holds no frames; positions 1 to 3 were not written\n");
    EXPECT_EQ(render({"empty"}).status, 0) << "no range: nothing asked for is missing";
}

TEST_F(Program, SeveralJobsWriteWhatOneWrites) {
    write_random_dump("dump", 9);
    RunResult one = render({"--spin-step", "7.5", "--size", "200x150", "--out", "one-%d.png", "dump"});
    RunResult three = render({"--spin-step", "7.5", "--size", "200x150", "--out", "three-%d.png", "--jobs", "3", "dump"});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(three.status, 0) << three.err;
    for (int p = 1; p <= 9; p++) {
        Image a = read_png(dir + "/one-" + std::to_string(p) + ".png");
        Image b = read_png(dir + "/three-" + std::to_string(p) + ".png");
        ASSERT_EQ(a.width, 200) << "position " << p;
        EXPECT_EQ(a.rgb, b.rgb) << "position " << p;
    }
    // The spin turns from one position to the next.
    EXPECT_NE(read_png(dir + "/one-1.png").rgb, read_png(dir + "/one-2.png").rgb);
}

// The number of video frames ffprobe counts in a movie, and its size.
std::string probe(const std::string& dir, const std::string& movie) {
    RunResult r = run_program({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                               "-show_entries", "stream=codec_name,pix_fmt,width,height,nb_read_frames", "-of",
                               "csv=p=0", movie},
                              dir);
    return r.out;
}

TEST_F(Program, MovieHasOneVideoFramePerPositionAskedFor) {
    write_random_dump("dump", 8);
    struct Case {
        std::vector<std::string> args;
        int frames;
    } cases[] = {{{}, 8}, {{"--frames", "2-6"}, 5}, {{"--every", "3"}, 3}};
    int n = 0;
    for (const Case& c : cases) {
        std::string movie = "m" + std::to_string(n++) + ".mp4";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--size", "96x64", "--fps", "10", "--movie", movie, "dump"});
        RunResult r = render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(probe(dir, movie), "h264,96,64,yuv420p," + std::to_string(c.frames) + "\n") << movie;
    }
    // A movie alone writes no pictures.
    EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"dump", "m0.mp4", "m1.mp4", "m2.mp4"}));
    // With --out as well, both, and the closing line names both.
    RunResult r = render({"--size", "96x64", "--frames", "3", "--movie", "both.mp4", "--out", "p-%d.png", "dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("borvex-render: 1 frame (position 3) to both.mp4 and p-%d.png in ", 0), 0u) << r.out;
    EXPECT_EQ(probe(dir, "both.mp4"), "h264,96,64,yuv420p,1\n");
    EXPECT_EQ(read_png(dir + "/p-3.png").width, 96);
}

TEST_F(Program, MovieShowsThePictureTheRightWayUp) {
    write_file(dir + "/dump", FOUR_CELLS);
    RunResult r = render({"--movie", "m.mp4", "--jobs", "2", "dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The movie's one frame, decoded back to a picture.
    RunResult decoded = run_program({"/usr/bin/ffmpeg", "-v", "error", "-i", "m.mp4", "-frames:v", "1", "back.png"}, dir);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    Image back = read_png(dir + "/back.png");
    ASSERT_EQ(back.width, 800);
    ASSERT_EQ(back.height, 800);
    // Red, green, blue and white from the top, each in its own colour.
    double ys[] = {0.6, 0.2, -0.2, -0.6};
    int colours[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (int i = 0; i < 4; i++) {
        const unsigned char* p = pixel(back, 400, (int)std::lround(screen_row(ys[i])));
        for (int c = 0; c < 3; c++) {
            for (int o = 0; o < 3; o++) {
                if (colours[i][c] && !colours[i][o]) {
                    EXPECT_GT(p[c], p[o] + 30) << "cell " << i << ", channel " << c << " against " << o;
                }
            }
        }
    }
    // Lossy, but close to the picture itself.
    RunResult still = render({"dump"});
    ASSERT_EQ(still.status, 0) << still.err;
    Image picture = read_png(dir + "/frame-00001.png");
    long long sum = 0;
    for (size_t i = 0; i < picture.rgb.size(); i++)
        sum += std::abs(picture.rgb[i] - back.rgb[i]);
    EXPECT_LT((double)sum / picture.rgb.size(), 2.0) << "mean difference per channel";
}

TEST_F(Program, RefusesToOverwriteUnlessForced) {
    std::string nine;
    for (int i = 0; i < 9; i++)
        nine += FOUR_CELLS;
    write_file(dir + "/dump", nine);
    write_file(dir + "/m.mp4", "keep");
    RunResult first = render({"--size", "32x32", "--frames", "3-9", "--every", "3", "dump"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::vector<std::string> before = {"dump", "frame-00003.png", "frame-00006.png", "frame-00009.png", "m.mp4"};
    ASSERT_EQ(list_directory(dir), before);
    struct Case {
        std::vector<std::string> args;
        std::string exists;                // the name refused
        std::vector<std::string> written;  // files the run wrote before it
        std::string out;                   // the closing line
    } cases[] = {
        // A range's names are all looked at before anything is drawn.
        {{"--frames", "1-9"}, "frame-00003.png", {}, ""},
        {{"--frames", "4-8", "--every", "2"}, "frame-00006.png", {}, ""},
        {{"--frames", "1-9", "--jobs", "3"}, "frame-00003.png", {}, ""},
        {{"--movie", "m.mp4"}, "m.mp4", {}, ""},
        // To the end of the dump, each name in its turn: the run says it stopped.
        {{"--frames", "1-"}, "frame-00003.png", {"frame-00001.png", "frame-00002.png"},
         "borvex-render: stopped by the problem above, after 2 frames (positions 1 to 2) to frame-%05d.png\n"},
        {{"--frames", "3-"}, "frame-00003.png", {}, "borvex-render: stopped by the problem above; no frames written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--size", "32x32", "dump"});
        RunResult r = render(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "borvex-render: " + c.exists + " exists (--force overwrites it)\n");
        EXPECT_EQ(r.out, c.out);
        std::vector<std::string> now = before;
        now.insert(now.end(), c.written.begin(), c.written.end());
        std::sort(now.begin(), now.end());
        EXPECT_EQ(list_directory(dir), now);
        for (const std::string& name : c.written)
            unlink((dir + "/" + name).c_str());
    }
    EXPECT_EQ(read_png(dir + "/frame-00003.png").width, 32);
    EXPECT_EQ(read_text(dir + "/m.mp4"), "keep");
    RunResult r = render({"--force", "--frames", "1-3", "dump"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_png(dir + "/frame-00003.png").width, 800);
    r = render({"--force", "--size", "64x64", "--movie", "m.mp4", "dump"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe(dir, "m.mp4"), "h264,64,64,yuv420p,9\n");
}

TEST_F(Program, CutOffLastFrameIsLeftOutAndSaid) {
    // The third frame's second record stops halfway: the writer is not done.
    write_file(dir + "/dump", std::string(FOUR_CELLS) + FOUR_CELLS + "2 2\n0 0 0 0.2 1 0 0\n0 0.5 0");
    RunResult r = render({"--size", "64x64", "dump"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"dump", "frame-00001.png", "frame-00002.png"}));
    EXPECT_EQ(r.err, "borvex-render: dump:11:1: frame 3 (number 2): cut short at the end of the dump (still being "
                     "written?); left out\n");
}

TEST_F(Program, BadTokenInARecordSkipsThatFrameOnly) {
    write_file(dir + "/dump", std::string(FOUR_CELLS) + "1 2\n0 0 0 0.2 1 0 0\n0 x 0 0.2 0 1 0\n" + FOUR_CELLS);
    RunResult r = render({"--size", "64x64", "dump"});
    EXPECT_EQ(r.status, 1);
    // The file numbers stay the dump's positions.
    EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"dump", "frame-00001.png", "frame-00003.png"}));
    EXPECT_EQ(r.err, "borvex-render: dump:8:3: frame 2 (number 1): \"x\" where the y of cell 2 belongs is not a finite "
                     "number; frame skipped\n");
    EXPECT_NE(r.out.find("2 frames (positions 1 to 3)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; 1 skipped\n"), std::string::npos) << r.out;
}

TEST_F(Program, BadTokenInAHeaderEndsTheRun) {
    write_file(dir + "/dump", std::string(FOUR_CELLS) + "1 four\n" + FOUR_CELLS);
    RunResult r = render({"--size", "64x64", "dump"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"dump", "frame-00001.png"}));
    EXPECT_EQ(r.err, "borvex-render: dump:6:3: frame 2 (number 1): \"four\" where the cell count belongs is not an "
                     "integer; nothing after it can be read\n");
    // A token with no end: its frame's number is not known.
    r = render({"--size", "64x64", "/dev/zero"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "borvex-render: /dev/zero:1:1: frame 1: a token of more than 64 bytes where the frame number "
                     "belongs is too long; nothing after it can be read\n");
    EXPECT_EQ(r.out, "borvex-render: no frames written\n");
}

TEST_F(Program, OversizeAndNegativeFramesAreDrawnAsTheViewerShowsThem) {
    // 105 cells, the last one beyond the table; then a negative count, twice.
    std::string text = "0 105\n";
    for (int i = 0; i < 105; i++)
        text += "0 0 0 " + std::string(i == 104 ? "0.4" : "0.01") + " 1 0 0\n";
    text += "1 -2\n2 -2\n";
    write_file(dir + "/dump", text);
    RunResult r = render({"--size", "64x64", "dump"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(list_directory(dir),
              (std::vector<std::string>{"dump", "frame-00001.png", "frame-00002.png", "frame-00003.png"}));
    // The negative count is the 107th line's second token.
    EXPECT_EQ(r.err, "borvex-render: dump:1:1: frame 1 (number 0): 105 cells; drawn as the viewer shows them: the "
                     "first 104\n"
                     "borvex-render: dump:107:3: frame 2 (number 1): negative cell count -2; drawn as the viewer "
                     "shows it: no cells\n");
    // The large 105th cell is left out: only the tiny ones show.
    EXPECT_LT(lit_pixels(read_png(dir + "/frame-00001.png")), 16);
    EXPECT_EQ(lit_pixels(read_png(dir + "/frame-00002.png")), 0);
}

TEST_F(Program, ProgressIsABarOnATerminalOnly) {
    std::string text;
    for (int i = 0; i < 200; i++)
        text += FOUR_CELLS;
    write_file(dir + "/dump", text);
    RunResult shown = run_on_terminal({BORVEX_RENDER, "--frames", "1-200", "dump"}, dir);
    EXPECT_EQ(shown.status, 0) << shown.out;
    // Redrawn in place: frames done, frames per second, time left.
    EXPECT_NE(shown.out.find("\rborvex-render: ["), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("/200 frames, "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(" fps, "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(" left"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("borvex-render: 200 frames (positions 1 to 200)"), std::string::npos) << shown.out;
    // Elsewhere a short run says only what it wrote.
    RunResult plain = render({"--force", "--frames", "1-3", "dump"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out.find('\r'), std::string::npos);
}

TEST_F(Program, APipeIsReadToItsEnd) {
    std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A writer that pauses inside a record, as a simulation may.
    std::string text = std::string(FOUR_CELLS) + FOUR_CELLS;
    std::thread writer([&] {
        int fd = open_fifo_writer(fifo, 10.0);
        ASSERT_GE(fd, 0) << "no reader opened the pipe";
        size_t half = text.size() * 3 / 4;
        EXPECT_TRUE(write_text(fd, text.data(), half));
        usleep(300000);
        EXPECT_TRUE(write_text(fd, text.data() + half, text.size() - half));
        close(fd);
    });
    RunResult r = render({"--size", "64x64", "pipe"});
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"frame-00001.png", "frame-00002.png", "pipe"}));
}

// A pipe that gives nothing for a second is said to be waited on, once,
// before the frames are drawn as ever; one whose bytes come at once is read
// without a word.
TEST_F(Program, APipeWaitedOnForASecondIsSaidOnce) {
    struct Case {
        int open_ms, write_ms;  // when the writer opens the pipe, and then writes
        bool told;
    } cases[] = {
        {0, 0, false},
        {1500, 0, true},  // no writer for a second and a half
        {0, 1500, true},  // a writer that writes nothing for as long
    };
    std::string fifo = dir + "/pipe";
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.open_ms) + " " + std::to_string(k.write_ms));
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer(
            [&] { EXPECT_TRUE(feed_fifo(fifo, FOUR_CELLS, k.open_ms, k.write_ms)) << "no reader took the pipe's bytes"; });
        RunResult r = render({"--size", "64x64", "--force", "pipe"});
        writer.join();
        std::remove(fifo.c_str());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, k.told ? "borvex-render: waiting for a writer on pipe\n" : "");
        EXPECT_EQ(r.out.rfind("borvex-render: 1 frame (position 1) to frame-%05d.png in ", 0), 0u) << r.out;
        EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"frame-00001.png"}));
    }
}

TEST_F(Program, UnusableInputIsOneLineAndStatusTwo) {
    write_file(dir + "/dump", FOUR_CELLS);
    // An encoder that refuses its work, as ffmpeg does without libx264.
    mkdir((dir + "/bin").c_str(), 0700);
    write_file(dir + "/bin/ffmpeg", "#!/bin/sh\necho \"Unknown encoder 'libx264'\" >&2\nexit 1\n");
    chmod((dir + "/bin/ffmpeg").c_str(), 0700);
    mkdir((dir + "/folder.mp4").c_str(), 0700);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string said;
    } cases[] = {
        {{"missing"}, {}, "cannot open missing"},
        {{}, {"BORVEX_DUMP=" + dir + "/elsewhere"}, "cannot open " + dir + "/elsewhere"},
        {{"--movie", "m.mp4", "dump"}, {"PATH=/nonexistent"}, "ffmpeg is not installed"},
        {{"--movie", "no/such/m.mp4", "dump"}, {}, "borvex-render: cannot write no/such/m.mp4: No such file or directory\n"},
        {{"--movie", "dump/m.mp4", "dump"}, {}, "borvex-render: cannot write dump/m.mp4: Not a directory\n"},
        {{"--force", "--movie", "folder.mp4", "dump"}, {}, "borvex-render: cannot write folder.mp4: Is a directory\n"},
        {{"--movie", "m.mp4", "dump"}, {"PATH=" + dir + "/bin"},
         "borvex-render: ffmpeg failed (exit status 1): Unknown encoder 'libx264'\n"},
        {{"--frames", "0-3", "dump"}, {}, "--frames wants"},
        {{"--out", "%s.png", "dump"}, {}, "--out '%s.png'"},
        {{"--bogus", "dump"}, {}, "unknown option --bogus"},
        {{"dump", "dump"}, {}, "one dump at a time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        RunResult r = render(c.args, c.env);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("borvex-render: ", 0), 0u) << r.err;
        // Nothing claims a frame was written.
        EXPECT_EQ(r.out.find("(position"), std::string::npos) << r.out;
    }
    EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"bin", "dump", "folder.mp4"}));
    // Not even --force writes over the dump.
    write_file(dir + "/1", FOUR_CELLS);
    write_file(dir + "/d.mp4", FOUR_CELLS);
    for (std::vector<std::string> args : {std::vector<std::string>{"--force", "--out", "%d", "1"},
                                          {"--force", "--movie", "d.mp4", "d.mp4"}}) {
        RunResult r = render(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("is the dump itself: never written"), std::string::npos) << r.err;
    }
    EXPECT_EQ(read_text(dir + "/1"), FOUR_CELLS);
    EXPECT_EQ(read_text(dir + "/d.mp4"), FOUR_CELLS);
}

TEST_F(Program, WithoutADumpItReadsTheViewersAndLeavesItAlone) {
    write_file(dir + "/dump", FOUR_CELLS);
    RunResult r = render({"--size", "64x64"}, {"BORVEX_DUMP=" + dir + "/dump"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"dump", "frame-00001.png"}));
    EXPECT_EQ(read_text(dir + "/dump"), FOUR_CELLS);
    RunResult help = render({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: borvex-render"), std::string::npos);
}

// A frame of `count` cells as text: every cell tiny and green at the
// centre but the one at `lone`, a red cell of radius 0.15 high on the spin
// axis, where it stays whatever the spin.
std::string frame_with_lone_cell(int id, int count, int lone) {
    std::string text = std::to_string(id) + " " + std::to_string(count) + "\n";
    for (int i = 0; i < count; i++)
        text += i == lone ? "0 0.6 0 0.15 1 0 0\n" : "0 0 0 0.01 0 1 0\n";
    return text;
}

TEST_F(Program, AllCellsOfAFrameTheViewerShowsWholeIsItsPicture) {
    Random r(11);
    std::string text = FOUR_CELLS;
    for (int count : {104, 37, 1})
        text += random_frame(&r, count, count).text;
    text += "7 -2\n8 0\n";
    write_file(dir + "/dump", text);
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        RunResult shown = render({"--size", "160x120", "--spin-step", "31", "--jobs", jobs, "--out", "v-%d.png", "dump"});
        RunResult all = render(
            {"--all-cells", "--size", "160x120", "--spin-step", "31", "--jobs", jobs, "--out", "a-%d.png", "dump"});
        ASSERT_EQ(shown.status, 0) << shown.err;
        ASSERT_EQ(all.status, 0) << all.err;
        // The negative count is told either way: it draws nothing either way.
        EXPECT_EQ(all.err, shown.err);
        EXPECT_NE(all.err.find("negative cell count -2"), std::string::npos) << all.err;
        for (int p = 1; p <= 6; p++) {
            Image a = read_png(dir + "/v-" + std::to_string(p) + ".png"), b = read_png(dir + "/a-" + std::to_string(p) + ".png");
            ASSERT_EQ(a.width, 160) << "position " << p;
            EXPECT_EQ(a.rgb, b.rgb) << "position " << p;
            unlink((dir + "/v-" + std::to_string(p) + ".png").c_str());
            unlink((dir + "/a-" + std::to_string(p) + ".png").c_str());
        }
    }
}

TEST_F(Program, AllCellsDrawsTheCellsPastTheViewersTable) {
    write_file(dir + "/dump", frame_with_lone_cell(0, 300, 199));
    write_file(dir + "/alone", frame_with_lone_cell(0, 1, 0));
    RunResult shown = render({"--out", "shown-%d.png", "dump"});
    RunResult all = render({"--all-cells", "--out", "all-%d.png", "dump"});
    RunResult alone = render({"--out", "alone-%d.png", "alone"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    ASSERT_EQ(all.status, 0) << all.err;
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(shown.err, "borvex-render: dump:1:1: frame 1 (number 0): 300 cells; drawn as the viewer shows them: the "
                         "first 104\n");
    EXPECT_EQ(all.err, "") << "every cell drawn leaves none out";
    Image a = read_png(dir + "/all-1.png"), v = read_png(dir + "/shown-1.png"), one = read_png(dir + "/alone-1.png");
    ASSERT_EQ(a.width, 800);
    ASSERT_EQ(v.width, 800);
    ASSERT_EQ(one.width, 800);
    int row = (int)std::lround(screen_row(0.6));
    const unsigned char* p = pixel(a, 400, row);
    EXPECT_GT(p[0], p[1] + 30) << "red where the 200th cell projects";
    EXPECT_GT(p[0], p[2] + 30);
    p = pixel(v, 400, row);
    EXPECT_EQ(p[0] + p[1] + p[2], 0) << "left out of the viewer's table";
    // Above the tiny cells at the centre, the picture is the lone cell's own, pixel for pixel.
    int above = (int)screen_row(0.3);
    ASSERT_LT(row, above);
    std::vector<unsigned char> top_all(a.rgb.begin(), a.rgb.begin() + 3 * 800 * above);
    std::vector<unsigned char> top_one(one.rgb.begin(), one.rgb.begin() + 3 * 800 * above);
    EXPECT_EQ(top_all, top_one);
    // The tiny green cells show at the centre in both.
    EXPECT_GT(pixel(a, 400, 400)[1], 30);
    EXPECT_GT(pixel(v, 400, 400)[1], 30);
}

TEST_F(Program, AllCellsInSeveralJobsWritesWhatOneWrites) {
    // Frames far larger than a pipe holds, and small ones between them.
    Random r(5);
    std::string text;
    for (int i = 0; i < 6; i++)
        text += random_frame(&r, i, i % 2 ? 2600 : 1 + 150 * i).text;
    write_file(dir + "/dump", text);
    RunResult one = render({"--all-cells", "--spin-step", "9", "--size", "96x72", "--out", "one-%d.png", "dump"});
    RunResult two =
        render({"--all-cells", "--spin-step", "9", "--size", "96x72", "--out", "two-%d.png", "--jobs", "2", "dump"});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    for (int p = 1; p <= 6; p++) {
        Image a = read_png(dir + "/one-" + std::to_string(p) + ".png");
        Image b = read_png(dir + "/two-" + std::to_string(p) + ".png");
        ASSERT_EQ(a.width, 96) << "position " << p;
        EXPECT_EQ(a.rgb, b.rgb) << "position " << p;
    }
    // A movie's images are larger than a pipe holds too: the processes wait
    // on the reading side as it waits on them, and every frame gets through.
    RunResult movie = render({"--all-cells", "--size", "256x256", "--jobs", "2", "--movie", "m.mp4", "dump"});
    ASSERT_EQ(movie.status, 0) << movie.err;
    EXPECT_EQ(probe(dir, "m.mp4"), "h264,256,256,yuv420p,6\n");
}

TEST_F(Program, FramesNearTheEndOfALongDumpAreThoseOfAWholeRun) {
    write_random_dump("dump", 2000);
    RunResult whole = render({"--size", "24x24", "--spin-step", "0.7", "--out", "w-%d.png", "dump"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string quiet = dir + "/untouched";
    mkdir(quiet.c_str(), 0700);
    struct Case {
        std::vector<std::string> args;
        std::vector<int> positions;
        bool indexed;  // an index is in the cache after it
    } cases[] = {
        {{"--frames", "1996-"}, {1996, 1997, 1998, 1999, 2000}, true},
        {{"--frames", "1996-"}, {1996, 1997, 1998, 1999, 2000}, true},  // the index now warm
        {{"--frames", "1990-2000", "--every", "4"}, {1990, 1994, 1998}, true},
        {{"--frames", "3", "--all-cells"}, {3}, true},
        {{"--every", "667"}, {1, 668, 1335}, true},
        {{"--frames", "1999-", "--no-index"}, {1999, 2000}, false},
        {{"--frames", "1000-1002", "--no-index", "--jobs", "2"}, {1000, 1001, 1002}, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--size", "24x24", "--spin-step", "0.7", "--out", "f-%d.png", "dump"});
        // Without the index the cache is one of its own, left empty.
        RunResult r = render(args, c.indexed ? std::vector<std::string>{} : std::vector<std::string>{"XDG_CACHE_HOME=" + quiet});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        for (int p : c.positions) {
            std::string name = "f-" + std::to_string(p) + ".png";
            Image a = read_png(dir + "/" + name);
            ASSERT_EQ(a.width, 24) << name;
            EXPECT_EQ(a.rgb, read_png(dir + "/w-" + std::to_string(p) + ".png").rgb) << name;
            EXPECT_EQ(read_text(dir + "/" + name), read_text(dir + "/w-" + std::to_string(p) + ".png")) << name;
            unlink((dir + "/" + name).c_str());
        }
        // Mesa keeps a cache of its own beside it.
        EXPECT_EQ(list_directory(cache + "/borvex").size(), 1u) << "one index, for the one dump";
        std::vector<std::string> untouched = list_directory(quiet);
        EXPECT_EQ(std::find(untouched.begin(), untouched.end(), "borvex"), untouched.end());
    }
    // Past the end, through the index or passing, as before.
    for (bool index : {true, false}) {
        std::vector<std::string> args = {"--force", "--frames", "1999-2003", "--size", "24x24", "--out", "g-%d.png", "dump"};
        if (!index)
            args.insert(args.begin(), "--no-index");
        RunResult r = render(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "borvex-render: dump: the dump ends at position 2000; positions 2001 to 2003 were not written\n");
        EXPECT_EQ(r.out.rfind("borvex-render: 2 frames (positions 1999 to 2000)", 0), 0u) << r.out;
    }
    // The dump grows: its index is taken on from its end, and the new frames
    // are those a run passing every frame finds.
    Random r(99);
    std::string more;
    for (int i = 0; i < 4; i++)
        more += random_frame(&r, 2000 + i, 1 + i).text;
    write_file(dir + "/dump", read_text(dir + "/dump") + more);
    RunResult indexed = render({"--frames", "2001-2004", "--every", "3", "--size", "24x24", "--out", "i-%d.png", "dump"});
    RunResult passing =
        render({"--no-index", "--frames", "2001-2004", "--every", "3", "--size", "24x24", "--out", "p-%d.png", "dump"});
    ASSERT_EQ(indexed.status, 0) << indexed.err;
    ASSERT_EQ(passing.status, 0) << passing.err;
    for (int p : {2001, 2004}) {
        std::string name = std::to_string(p) + ".png";
        EXPECT_EQ(read_png(dir + "/i-" + name).width, 24) << name;
        EXPECT_EQ(read_text(dir + "/i-" + name), read_text(dir + "/p-" + name)) << name;
    }
}

TEST_F(Program, FramesPassedOverAreNotReadButARefusedHeaderStops) {
    // A bad record in the second frame, which is not asked for.
    std::string bad_record = "1 2\n0 0 0 0.2 1 0 0\n0 x 0 0.2 0 1 0\n";
    write_file(dir + "/dump", std::string(FOUR_CELLS) + bad_record + FOUR_CELLS + FOUR_CELLS);
    for (const char* index : {"--jobs=1", "--no-index"}) {
        SCOPED_TRACE(index);
        RunResult r = render({index, "--force", "--size", "32x32", "--frames", "3-4", "dump"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"dump", "frame-00003.png", "frame-00004.png"}));
        // Asked for, it is told and skipped as ever.
        r = render({index, "--force", "--size", "32x32", "--frames", "2-3", "dump"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "borvex-render: dump:8:3: frame 2 (number 1): \"x\" where the y of cell 2 belongs is not a "
                         "finite number; frame skipped\n");
    }
    // A header that cannot be read leaves no way to the frames after it.
    write_file(dir + "/header", std::string(FOUR_CELLS) + "1 four\n" + FOUR_CELLS);
    for (const char* index : {"--jobs=1", "--no-index"}) {
        SCOPED_TRACE(index);
        RunResult r = render({index, "--size", "32x32", "--frames", "3", "--out", "h-%d.png", "header"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "borvex-render: header:6:3: frame 2 (number 1): \"four\" where the cell count belongs is not "
                         "an integer; nothing after it can be read\n");
        EXPECT_EQ(r.out, "borvex-render: no frames written\n");
    }
}

TEST_F(Program, MaxCellsSkipsAFrameTooLargeAsAProblem) {
    Random r(3);
    std::string text = random_frame(&r, 0, 3).text + random_frame(&r, 1, 10).text + random_frame(&r, 2, 5).text;
    write_file(dir + "/dump", text);
    RunResult refused = render({"--all-cells", "--max-cells", "5", "--size", "32x32", "dump"});
    EXPECT_EQ(refused.status, 1);
    // The second frame's count is the fifth line's second token.
    EXPECT_EQ(refused.err, "borvex-render: dump:5:3: frame 2 (number 1): the frame has 10 cells, more than the limit "
                           "of 5 per frame; frame skipped\n");
    EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"dump", "frame-00001.png", "frame-00003.png"}));
    EXPECT_NE(refused.out.find("2 frames (positions 1 to 3)"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("; 1 skipped\n"), std::string::npos) << refused.out;
    // At the limit, or without a limit, every frame is drawn.
    for (std::vector<std::string> args : {std::vector<std::string>{"--all-cells", "--max-cells", "10"},
                                          {"--all-cells"}}) {
        args.insert(args.end(), {"--force", "--size", "32x32", "dump"});
        RunResult r = render(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(list_directory(dir).size(), 4u);
    }
    RunResult bad = render({"--max-cells", "0", "dump"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "borvex-render: --max-cells wants a whole number of cells from 1, not '0' (see borvex-render "
                       "--help)\n");
}

}  // namespace
