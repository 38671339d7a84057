// borvex-render on frames far past the viewer's table: --all-cells at 104
// cells against the viewer's picture, 10^5 cells each where it projects,
// and --fit around a cube of 10^6 cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "fifo.h"
#include "frames.h"
#include "render_run.h"
#include "render_support.h"

namespace {

class Scale : public RenderRun {};

// The result points into the image's own storage, so it is good only while the image lives.
// Nothing checks the range: callers keep x and y inside the picture. The cast widens y before the
// multiplication, so the offset is worked out in size_t.
const unsigned char* pixel(const Image& image, int x, int y) {
    return &image.rgb[3 * ((size_t)y * image.width + x)];
}

// One channel above zero is enough, so this tells cells from the background only where the
// background is pure black.
bool lit(const Image& image, int x, int y) {
    const unsigned char* p = pixel(image, x, y);
    return p[0] + p[1] + p[2] > 0;
}

// Pixels per scene unit at unit distance in an image `height` pixels tall: 45 degrees of view.
double focal(int height) {
    // At unit distance half the height spans tan(22.5 degrees), about 0.4142 scene units. For 1600
    // pixels that gives 800 / 0.4142, about 1931 pixels to a unit; for 300 pixels, about 362.
    return height / 2.0 / std::tan(22.5 * M_PI / 180.0);
}

TEST_F(Scale, AllCellsAt104CellsIsTheViewersPictureButAtEdges) {
    Random r(23);
    // The seed is fixed, so each run of the test compares the same frame. Both renders read this
    // one dump and differ only in --all-cells and the output name.
    write_file(dir + "/dump", random_frame(&r, 0, 104).text);
    RunResult shown = render({"--out", "v-%d.png", "dump"});
    RunResult all = render({"--all-cells", "--out", "a-%d.png", "dump"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    ASSERT_EQ(all.status, 0) << all.err;
    Image v = read_png(dir + "/v-1.png"), a = read_png(dir + "/a-1.png");
    ASSERT_EQ(v.width, 800);
    ASSERT_EQ(a.width, 800);
    // An edge pixel has a neighbour in the viewer's picture that differs from it by a jump no shading makes.
    int largest = 0, over = 0, edges = 0;
    // The outermost pixels are left out so that the neighbours at x or y plus and minus one exist
    // in a picture 800 pixels a side.
    for (int y = 1; y < 799; y++)
        for (int x = 1; x < 799; x++) {
            const unsigned char* p = pixel(v, x, y);
            bool edge = false;
            for (int d = 0; d < 4 && !edge; d++) {
                // The comparisons act as 0 or 1 and pick one neighbour for each d: right, left,
                // below, above.
                const unsigned char* q = pixel(v, x + (d == 0) - (d == 1), y + (d == 2) - (d == 3));
                for (int k = 0; k < 3; k++)
                    edge = edge || std::abs(p[k] - q[k]) > 24;
            }
            // A small shift of a cell's outline can change an edge pixel by nearly the full range,
            // so edges are only counted. The printed count shows how much of the picture the
            // comparison passed over.
            if (edge) {
                edges++;
                continue;
            }
            for (int k = 0; k < 3; k++) {
                int d = std::abs(p[k] - pixel(a, x, y)[k]);
                largest = std::max(largest, d);
                // This counts channels, not pixels: a pixel off in red, green and blue adds three.
                over += d > 2;
            }
        }
    std::cout << "104 cells, --all-cells against the default: largest difference " << largest << "/255 off "
              << edges << " edge pixels\n";
    RecordProperty("largest_difference", largest);
    EXPECT_LE(largest, 2);
    EXPECT_EQ(over, 0);
}

// A square grid of cells facing the camera, small enough to stand apart:
// `side` by `side` of them over two simulation units.
std::string grid_frame(int side, std::vector<int>* colours) {
    std::string text = "0 " + std::to_string(side * side) + "\n";
    Random r(31);
    char line[96];
    for (int i = 0; i < side; i++)
        for (int j = 0; j < side; j++) {
            // Blue is 1 for every cell, so no cell is black and each can be seen by lit().
            int red = r.below(2), green = r.below(2);
            // The colour is kept as three bits, red highest: red 1 and green 0 give 5, binary 101.
            // The order of pushing makes cell (i, j) entry i * side + j.
            colours->push_back(4 * red + 2 * green + 1);
            // With side 316 the centres are 2/316, about 0.0063, apart and the radius is 0.6/316,
            // about 0.0019. That leaves a gap of about 0.0025 between neighbours, roughly two
            // pixels in the 1600-pixel picture.
            std::snprintf(line, sizeof line, "%.5f %.5f 0 %.5f %d %d 1\n", -1 + 2 * (i + 0.5) / side,
                          -1 + 2 * (j + 0.5) / side, 0.6 / side, red, green);
            text += line;
        }
    return text;
}

// Lit pixels that touch, four ways, counted as one.
int count_blobs(const Image& image) {
    std::vector<char> seen((size_t)image.width * image.height);
    std::vector<int> stack;
    int blobs = 0;
    for (int start = 0; start < image.width * image.height; start++) {
        if (seen[start] || !lit(image, start % image.width, start / image.width))
            continue;
        blobs++;
        stack.push_back(start);
        seen[start] = 1;
        // An explicit stack holds the flood fill, so a large lit area does not deepen the call
        // stack.
        while (!stack.empty()) {
            int at = stack.back(), x = at % image.width, y = at / image.width;
            stack.pop_back();
            int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
            for (auto& n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= image.width || n[1] >= image.height)
                    continue;
                int k = n[1] * image.width + n[0];
                if (!seen[k] && lit(image, n[0], n[1])) {
                    // Pixels are marked when pushed rather than when popped, so none is stacked
                    // twice.
                    seen[k] = 1;
                    stack.push_back(k);
                }
            }
        }
    }
    return blobs;
}

TEST_F(Scale, HundredThousandCellsEachShowInItsColour) {
    // 316 squared is 99856, the nearest square to the hundred thousand of the name.
    const int side = 316, size = 1600;
    std::vector<int> colours;
    write_file(dir + "/dump", grid_frame(side, &colours));
    // Spin 0 keeps the grid square to the camera, so the projection below needs no rotation.
    RunResult r = render({"--all-cells", "--spin", "0", "--size", "1600x1600", "--out", "g-%d.png", "dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    Image g = read_png(dir + "/g-1.png");
    ASSERT_EQ(g.width, size);
    // The viewer's camera: 40 scene units to a simulation unit, the cluster 100 in front.
    double f = focal(size);
    // Cells of the middle half, where the light's highlight is off their centres.
    Random pick(3);
    for (int n = 0; n < 12; n++) {
        int i = side / 4 + pick.below(side / 2), j = side / 4 + pick.below(side / 2);
        double x = -1 + 2 * (i + 0.5) / side, y = -1 + 2 * (j + 0.5) / side;
        // Image rows run downwards while y runs upwards, hence the minus for py. Cell (79, 79) has
        // x = y = -0.4968, which lands about 383.8 pixels from the middle, at pixel 416,1183.
        int px = (int)std::floor(size / 2.0 + 40.0 * x / 100.0 * f), py = (int)std::floor(size / 2.0 - 40.0 * y / 100.0 * f);
        int c = colours[(size_t)i * side + j];
        const unsigned char* p = pixel(g, px, py);
        SCOPED_TRACE("cell " + std::to_string(i) + "," + std::to_string(j) + " at " + std::to_string(px) + "," +
                     std::to_string(py));
        // White cells have no channel off, so highest_off stays 0 and the weakest channel need
        // only pass 30. Blue is on in every cell, so lowest_on is always taken from the picture.
        int lowest_on = 255, highest_off = 0;
        for (int k = 0; k < 3; k++) {
            if (c & (4 >> k))
                lowest_on = std::min(lowest_on, (int)p[k]);
            else
                highest_off = std::max(highest_off, (int)p[k]);
        }
        EXPECT_GT(lowest_on, highest_off + 30) << (int)p[0] << " " << (int)p[1] << " " << (int)p[2] << " colour " << c;
    }
    int blobs = count_blobs(g);
    std::cout << "cells drawn apart: " << blobs << " of " << side * side << "\n";
    // Cells that merge or vanish lower the count and cells that break up raise it; one percent,
    // 998 cells, is allowed either way.
    EXPECT_NEAR(blobs, side * side, side * side / 100);
}

TEST_F(Scale, FitFramesAMillionCellCube) {
    // 100 cells a side, touching, far from where the viewer looks.
    const int side = 100, width = 400, height = 300;
    FILE* f = std::fopen((dir + "/dump").c_str(), "w");
    ASSERT_TRUE(f);
    std::fprintf(f, "0 %d\n", side * side * side);
    // The index splits into column, row and layer: i = 12345 gives x 345.5, y -177.5 and z 51.5.
    // Centres are one unit apart and the radius is 0.5, so neighbours touch.
    for (int i = 0; i < side * side * side; i++)
        std::fprintf(f, "%d.5 %d.5 %d.5 0.5 %d 1 %d\n", 300 + i % side, -200 + (i / side) % side, 50 + i / (side * side),
                     i % 2, (i / side) % 2);
    // Closing flushes the last buffered lines, which must be in the file before the renderer reads
    // it.
    std::fclose(f);
    RunResult shown = render({"--all-cells", "--size", "400x300", "--out", "v-%d.png", "dump"});
    RunResult fit = render({"--all-cells", "--fit", "--size", "400x300", "--out", "f-%d.png", "dump"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    ASSERT_EQ(fit.status, 0) << fit.err;
    // An empty picture without --fit shows that the cube in the other picture is there because of
    // --fit.
    EXPECT_EQ(lit_pixels(read_png(dir + "/v-1.png"), 0), 0) << "the viewer's view misses it";
    Image g = read_png(dir + "/f-1.png");
    ASSERT_EQ(g.width, width);
    // The limits start inside out so that the first lit pixel sets all four. If nothing is lit the
    // height comes to -300 and the size check fails.
    int top = height, bottom = -1, left = width, right = -1;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (lit(g, x, y)) {
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
    // The bounding sphere just inside the narrower (vertical) field; the
    // cube's near face, half a side nearer than its centre, sets its height.
    double radius = side * std::sqrt(3.0) / 2.0, distance = radius / std::sin(22.5 * M_PI / 180.0);
    // Here the radius is 86.6 and the distance 226.3, so the near face is 176.3 away and 100 /
    // 176.3 * 362.1 gives about 205 pixels.
    double expected = 2.0 * (side / 2.0) / (distance - side / 2.0) * focal(height);
    std::cout << "cube seen " << right - left + 1 << "x" << bottom - top + 1 << " pixels, near face " << expected
              << " high\n";
    EXPECT_GT(top, 0);
    EXPECT_LT(bottom, height - 1);
    EXPECT_GT(left, 0);
    EXPECT_LT(right, width - 1);
    EXPECT_NEAR(bottom - top + 1, expected, 8.0);
    EXPECT_NEAR((top + bottom) / 2.0, height / 2.0, 8.0);
    EXPECT_NEAR((left + right) / 2.0, width / 2.0, 8.0);
}

// The llvmpipe rasteriser threads of each running process whose command
// line holds `mark`, for those that have any.
std::vector<int> rasteriser_threads(const std::string& mark) {
    std::vector<int> counts;
    DIR* proc = opendir("/proc");
    // If /proc cannot be opened the condition is null at once and the result is an empty list.
    while (struct dirent* e = proc ? readdir(proc) : nullptr) {
        std::string pid = e->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string command = read_text("/proc/" + pid + "/cmdline");
        if (command.find(mark) == std::string::npos)
            continue;
        int threads = 0;
        // Searching backwards from position 0 can match only at the start of the thread's name, so
        // this adds 1 for each name with that prefix.
        for (const std::string& task : list_directory("/proc/" + pid + "/task"))
            threads += read_text("/proc/" + pid + "/task/" + task + "/comm").rfind("llvmpipe-", 0) == 0;
        if (threads > 0)
            counts.push_back(threads);
    }
    if (proc)
        closedir(proc);
    return counts;
}

TEST_F(Scale, EachProcessTakesAShareOfTheCores) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    // The cores are those this process may run on, not all the machine has. Eight cores among
    // three jobs give 2 each, and two cores still give 1.
    int cores = CPU_COUNT(&set), jobs = 3, share = std::max(1, cores / jobs);
    // The process id keeps apart test runs going on at the same time. The pattern is passed as an
    // argument with its %d unfilled, so it can be found in the command line as it stands.
    std::string mark = "threads-" + std::to_string(getpid()) + "-%d.png";
    for (std::string user : {"", "2"}) {
        SCOPED_TRACE("LP_NUM_THREADS '" + user + "'");
        std::string fifo = dir + "/pipe";
        // The second pass uses the same names. A pipe left over would make mkfifo fail, and an old
        // third picture would end the wait below before the new processes had drawn.
        unlink(fifo.c_str());
        for (int p = 1; p <= 3; p++)
            unlink((dir + "/threads-" + std::to_string(getpid()) + "-" + std::to_string(p) + ".png").c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        RunResult r;
        std::vector<std::string> env = {"XDG_CACHE_HOME=" + cache};
        if (!user.empty())
            env.push_back("LP_NUM_THREADS=" + user);
        // The run goes on in its own thread because this one must feed the pipe and count threads
        // meanwhile. The thread writes r, so r is read only after the join.
        std::thread program([&] {
            r = run_program({BORVEX_RENDER, "--force", "--jobs", "3", "--size", "32x32", "--out", mark, "pipe"}, dir, env);
        });
        int fd = open_fifo_writer(fifo, 10.0);
        ASSERT_GE(fd, 0);
        // Every process has drawn a frame, so every context is made, while the pipe stays open.
        std::string frames = std::string(FOUR_CELLS) + FOUR_CELLS + FOUR_CELLS;
        EXPECT_TRUE(write_text(fd, frames.data(), frames.size()));
        std::string last = "threads-" + std::to_string(getpid()) + "-3.png";
        struct stat st;
        for (int i = 0; i < 1000 && stat((dir + "/" + last).c_str(), &st) != 0; i++)
            usleep(10000);
        // The count comes before the close, since the end of the input lets the program finish and
        // its threads go.
        std::vector<int> counts = rasteriser_threads(mark);
        close(fd);
        program.join();
        ASSERT_EQ(r.status, 0) << r.err;
        int expected = user.empty() ? share : 2;
        // The entries should all be equal, so the order in which /proc lists the processes does
        // not matter. A missing or extra process changes the length and fails too.
        EXPECT_EQ(counts, std::vector<int>(jobs, expected)) << cores << " cores";
    }
}

}  // namespace
