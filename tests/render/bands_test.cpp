// Frames drawn in bands of rows, a thread and a context each, against the
// same frames drawn by one context: in this process through the library,
// and as the program writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <borvex/lens.h>
#include "frames.h"
#include "render/bands.h"
#include "render/offscreen.h"
#include "render/view.h"
#include "render_support.h"

// OSMesa keeps a few blocks of a context's framebuffer after the context is
// destroyed, as borvex-render's own main says: its own, so they are left out.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libOSMesa.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

namespace {

// A frame's columns, owned here.
struct Cells {
    std::vector<float> x, y, z, radius;
    std::vector<int> red, green, blue;
    CellRows rows() const {
        return {x.data(), y.data(), z.data(), radius.data(), red.data(), green.data(), blue.data(), (long long)x.size()};
    }
    void add(float px, float py, float pz, float r, int cr, int cg, int cb) {
        x.push_back(px), y.push_back(py), z.push_back(pz), radius.push_back(r);
        red.push_back(cr), green.push_back(cg), blue.push_back(cb);
    }
};

// The viewer's kind of frame: `count` cells within about 1 of the centre.
Cells viewer_frame(int count) {
    Random r(29);
    Frame f = random_frame(&r, 0, count);
    Cells c;
    for (int i = 0; i < count; i++)
        c.add(f.x[i], f.y[i], f.z[i], f.radius[i], f.red[i], f.green[i], f.blue[i]);
    return c;
}

// A frame past the viewer's table, drawn whole under --fit: a ball of
// cells drawn as impostors, a row of specks above it (flat impostors) and
// a large cell below it (a mesh).
Cells large_frame() {
    Random r(31);
    Cells c;
    for (int i = 0; i < 3000; i++)
        c.add((float)r.between(-1, 1), (float)r.between(-1, 1), (float)r.between(-1, 1), (float)r.between(0.05, 0.1),
              r.below(2), r.below(2), 1);
    for (int i = 0; i < 40; i++)
        c.add(-1.0f + i * 0.05f, 1.5f, 0.5f, 0.004f, 1, 1, 0);
    c.add(0.2f, -1.6f, 0.0f, 0.6f, 1, 0, 1);
    return c;
}

// One frame drawn in a fresh context with `threads` bands, RGBA rows from
// the top; `banded` tells whether it is to be drawn in them.
std::vector<unsigned char> draw(const Cells& cells, bool fit, int width, int height, int threads, bool banded) {
    Offscreen o = {};
    char why[256] = "";
    EXPECT_TRUE(open_offscreen(&o, width, height, why, sizeof why)) << why;
    EXPECT_TRUE(open_bands(&o, threads, true, why, sizeof why)) << why;
    EXPECT_EQ(o.bands != nullptr, threads > 1 && height > 1) << "bands open for more than one thread";
    CellRows rows = cells.rows();
    FrameView view = fit ? fit_view(&rows, width, height) : start_view();
    EXPECT_TRUE(render_cells(&o, &rows, 0.4f, &view, impostors_below(rows.count)));
    EXPECT_EQ(bands_drawn(&o), banded ? std::min(threads, height) : 1) << threads << " threads, " << height << " rows";
    std::vector<unsigned char> image(o.pixels, o.pixels + (size_t)width * height * 4);
    close_offscreen(&o);
    return image;
}

// The first row where two images differ, or -1.
int first_row_apart(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int width) {
    size_t row = (size_t)width * 4;
    for (size_t k = 0; k < a.size() && k < b.size(); k++)
        if (a[k] != b[k])
            return (int)(k / row);
    return a.size() == b.size() ? -1 : 0;
}

TEST(Bands, DrawTheOneContextsPictureByteForByte) {
    struct Size {
        int width, height;
    } sizes[] = {{800, 800}, {801, 603}, {37, 5}};
    // Fewer meshes than BAND_FROM_MESHES are drawn by one context.
    struct Kind {
        const char* name;
        Cells cells;
        bool fit, banded;
    } kinds[] = {{"the viewer's 104 cells", viewer_frame(104), false, true},
                 {"3041 cells with impostors", large_frame(), true, true},
                 {"the viewer's frame of 31 cells", viewer_frame(31), false, false}};
    const int threads[] = {1, 2, 7, 16};
    for (const Kind& kind : kinds)
        for (const Size& size : sizes) {
            std::vector<unsigned char> one = draw(kind.cells, kind.fit, size.width, size.height, 1, false);
            // A picture with something in it.
            size_t lit = 0;
            for (size_t k = 0; k < one.size(); k += 4)
                lit += one[k] || one[k + 1] || one[k + 2];
            EXPECT_GT(lit, 0u) << kind.name << " at " << size.width << "x" << size.height;
            for (int n : threads) {
                std::vector<unsigned char> banded = draw(kind.cells, kind.fit, size.width, size.height, n, kind.banded);
                EXPECT_EQ(first_row_apart(one, banded, size.width), -1)
                    << kind.name << " at " << size.width << "x" << size.height << " in " << n << " bands";
            }
        }
}

TEST(Bands, LargeFrameHasEveryKindOfCell) {
    // What the case above draws at 801x603: meshes, impostors and flat ones.
    Cells cells = large_frame();
    CellRows rows = cells.rows();
    FrameView view = fit_view(&rows, 801, 603);
    PlanRoom room = {};
    FramePlan plan;
    ASSERT_TRUE(plan_frame(&view, 0.4f, 801, 603, impostors_below(rows.count), &rows, &room, &plan));
    EXPECT_GE(plan.meshes, 1);
    EXPECT_GE(plan.flat, 20);
    EXPECT_GE(plan.impostors - plan.flat, 500);
    free_plan_room(&room);
}

TEST(Bands, RowsSplitEvenlyAndWhole) {
    struct Case {
        int height, bands;
    } cases[] = {{800, 1}, {800, 7}, {603, 16}, {5, 7}, {1, 64}, {8192, 64}};
    for (const Case& c : cases) {
        int next = 0, smallest = c.height, largest = 0;
        for (int k = 0; k < c.bands; k++) {
            int top, bottom;
            band_rows(c.height, c.bands, k, &top, &bottom);
            EXPECT_EQ(top, next) << c.height << " rows in " << c.bands << ", band " << k;
            next = bottom;
            smallest = std::min(smallest, bottom - top);
            largest = std::max(largest, bottom - top);
        }
        EXPECT_EQ(next, c.height) << c.height << " rows in " << c.bands;
        EXPECT_EQ(smallest, c.height / c.bands) << c.height << " rows in " << c.bands;
        EXPECT_LE(largest - smallest, 1) << c.height << " rows in " << c.bands;
    }
}

// The smallest most cells in any band over every way of placing the edges,
// by trying them all: for small images only.
long long best_most(const std::vector<float>& top, const std::vector<float>& bottom, int height, int bands) {
    std::vector<int> edge(bands + 1);
    long long best = (long long)top.size() + 1;
    // Edges 1 to bands - 1 run over increasing rows; edge[0] = 0, edge[bands] = height.
    std::function<void(int)> place = [&](int k) {
        if (k == bands) {
            long long most = 0;
            for (int b = 0; b < bands; b++) {
                long long n = 0;
                for (size_t c = 0; c < top.size(); c++)
                    n += bottom[c] >= edge[b] && top[c] < edge[b + 1];
                most = std::max(most, n);
            }
            best = std::min(best, most);
            return;
        }
        for (int e = edge[k - 1] + 1; e <= height - (bands - k); e++) {
            edge[k] = e;
            place(k + 1);
        }
    };
    edge[0] = 0;
    edge[bands] = height;
    place(1);
    return best;
}

TEST(Bands, BalancedEdgesShareTheCellsOutAsWellAsAnySplit) {
    Random r(17);
    struct Case {
        int height, bands, cells;
    } cases[] = {{12, 3, 10}, {20, 4, 16}, {9, 9, 6}, {30, 2, 25}, {16, 5, 0}, {24, 3, 12}};
    for (const Case& c : cases) {
        std::vector<float> top, bottom;
        for (int i = 0; i < c.cells; i++) {
            // Mostly near the middle, as a cluster is, some across the whole image.
            double centre = c.height / 2.0 + r.between(-c.height / 4.0, c.height / 4.0), reach = r.between(0.2, 4.0);
            if (i % 5 == 0)
                centre = r.between(0, c.height);
            top.push_back((float)(centre - reach));
            bottom.push_back((float)(centre + reach));
        }
        std::vector<int> edge(c.bands + 1);
        balance_bands(top.data(), bottom.data(), c.cells, c.height, c.bands, edge.data());
        EXPECT_EQ(edge[0], 0);
        EXPECT_EQ(edge[c.bands], c.height);
        long long most = 0;
        for (int b = 0; b < c.bands; b++) {
            EXPECT_LT(edge[b], edge[b + 1]) << c.height << " rows in " << c.bands << ", band " << b;
            long long n = 0;
            for (int i = 0; i < c.cells; i++)
                n += touches_band(top[i], bottom[i], edge[b], edge[b + 1]);
            most = std::max(most, n);
        }
        EXPECT_EQ(most, best_most(top, bottom, c.height, c.bands)) << c.height << " rows in " << c.bands;
    }
}

TEST(Bands, TouchingIsOverlapOfRows) {
    struct Case {
        float cell_top, cell_bottom;
        int top, bottom;
        bool touches;
    } cases[] = {
        {10, 20, 0, 10, false}, {9.99f, 20, 0, 10, true}, {10, 20, 20, 30, true}, {10, 20, 21, 30, false}, {10, 20, 0, 9, false},
        {-HUGE_VALF, HUGE_VALF, 100, 101, true}, {9.5f, 9.9f, 9, 10, true}, {-5, -1, 0, 10, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(touches_band(c.cell_top, c.cell_bottom, c.top, c.bottom), c.touches)
            << c.cell_top << ".." << c.cell_bottom << " against rows " << c.top << " to " << c.bottom;
}

// The rows a cell's sphere reaches, from points on its surface projected as
// GL projects them: the reach given holds every one, and is no more than a
// few pixels wider.
TEST(Bands, RowsReachedHoldTheSphereOnScreen) {
    struct Case {
        float x, y, z, radius, spin;
        bool fit;
        float tilt;
    } cases[] = {
        {0, 0, 0, 0.2f, 0, false, 0},          {0.8f, 0.9f, -0.5f, 0.15f, 30, false, 0}, {-1, -1, 1, 0.2f, 200, true, 0},
        {0, 1.2f, 1.5f, 0.5f, 0, false, 0},    {0.3f, -0.4f, 0.2f, 0.1f, 90, true, 0},
        {0.8f, 0.9f, -0.5f, 0.15f, 30, false, 60}, {-1, 0.5f, 1, 0.2f, 200, true, -90},
    };
    const int width = 640, height = 480;
    for (const Case& k : cases) {
        Cells c;
        c.add(k.x, k.y, k.z, k.radius, 1, 1, 1);
        c.add(-k.x, -k.y, -k.z, 0.1f, 1, 1, 1);
        CellRows rows = c.rows();
        FrameView view = k.fit ? fit_view(&rows, width, height) : start_view();
        view.tilt = k.tilt;
        long long first = 0;
        float top, bottom;
        cell_rows_reached(&view, k.spin, height, &rows, &first, 1, &top, &bottom);
        // The camera as draw_frame sets it: turned about the vertical, then
        // tilted about the horizontal through the view's centre, at its distance.
        double a = k.spin * M_PI / 180.0, s = view.scale, t = k.tilt * M_PI / 180.0;
        double focal = height / 2.0 / std::tan(FIELD_OF_VIEW / 2.0 * M_PI / 180.0);
        double lowest = HUGE_VAL, highest = -HUGE_VAL;
        for (int i = 0; i <= 400; i++)
            for (int j = 0; j < 400; j++) {
                double theta = M_PI * i / 400, phi = 2 * M_PI * j / 400;
                double px = s * (k.x + k.radius * std::sin(theta) * std::cos(phi) - view.centre[0]);
                double py = s * (k.y + k.radius * std::cos(theta) - view.centre[1]);
                double pz = s * (k.z + k.radius * std::sin(theta) * std::sin(phi) - view.centre[2]);
                double turned = -std::sin(a) * px + std::cos(a) * pz;
                double ey = std::cos(t) * py - std::sin(t) * turned;
                double ez = std::sin(t) * py + std::cos(t) * turned - view.distance;
                double row = height / 2.0 - focal * ey / -ez;
                lowest = std::min(lowest, row), highest = std::max(highest, row);
            }
        EXPECT_LE(top, lowest) << k.x << " " << k.y << " " << k.z;
        EXPECT_GE(bottom, highest) << k.x << " " << k.y << " " << k.z;
        EXPECT_GT(top, lowest - 4) << k.x << " " << k.y << " " << k.z;
        EXPECT_LT(bottom, highest + 4) << k.x << " " << k.y << " " << k.z;
    }
    // A cell across the near plane may cover any row.
    Cells near;
    near.add(0, 0, START_DISTANCE / SCENE_SCALE - 0.05f, 0.1f, 1, 1, 1);
    CellRows rows = near.rows();
    FrameView view = start_view();
    long long first = 0;
    float top, bottom;
    cell_rows_reached(&view, 0.0f, height, &rows, &first, 1, &top, &bottom);
    EXPECT_EQ(top, -HUGE_VALF);
    EXPECT_EQ(bottom, HUGE_VALF);
}

// The program's files from one thread and from seven, byte for byte.
TEST(Bands, ProgramWritesTheSameFilesInOneThreadAndInSeven) {
    std::string dir = make_directory();
    Random r(5);
    std::string text;
    for (int i = 0; i < 3; i++)
        text += random_frame(&r, i, 104).text;
    write_file(dir + "/dump", text);
    // As the viewer shows them, and tilted on a background with a label and a cut.
    const std::vector<std::string> looks[] = {
        {}, {"--tilt", "35", "--background", "#204060", "--label", "frame {position}", "--clip", "x>0.5"}};
    for (size_t look = 0; look < 2; look++) {
        for (const char* threads : {"1", "7"}) {
            std::vector<std::string> args = {BORVEX_RENDER, "--spin-step", "5", "--size", "321x203", "--threads",
                                             threads, "--out", "t" + std::to_string(look) + threads + "-%d.png"};
            args.insert(args.end(), looks[look].begin(), looks[look].end());
            args.push_back("dump");
            ASSERT_EQ(run_program(args, dir).status, 0) << threads << " threads, look " << look;
        }
        for (int p = 1; p <= 3; p++) {
            std::string name = dir + "/t" + std::to_string(look);
            std::string one = read_text(name + "1-" + std::to_string(p) + ".png");
            EXPECT_GT(one.size(), 1000u) << "position " << p << ", look " << look;
            EXPECT_TRUE(one == read_text(name + "7-" + std::to_string(p) + ".png")) << "position " << p << ", look " << look;
        }
    }
    remove_directory(dir);
}

}  // namespace
