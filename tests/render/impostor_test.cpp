// The renderer's drawing, in this process with OSMesa and no display: the
// impostors against the viewer's mesh, and where --fit puts the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

#include <borvex/lens.h>
#include "frames.h"
#include "render/offscreen.h"
#include "render/view.h"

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

Cells random_cells(int count, uint64_t seed) {
    Random r(seed);
    Frame f = random_frame(&r, 0, count);
    Cells c;
    for (int i = 0; i < count; i++)
        c.add(f.x[i], f.y[i], f.z[i], f.radius[i], f.red[i], f.green[i], f.blue[i]);
    return c;
}

// One picture drawn in a fresh context, RGBA rows from the top.
std::vector<unsigned char> draw(const Cells& cells, int width, int height, float spin, const FrameView& view,
                                double impostor_below) {
    Offscreen o = {};
    char why[256];
    EXPECT_TRUE(open_offscreen(&o, width, height, why, sizeof why)) << why;
    CellRows rows = cells.rows();
    EXPECT_TRUE(render_cells(&o, &rows, spin, &view, impostor_below));
    std::vector<unsigned char> image(o.pixels, o.pixels + (size_t)width * height * 4);
    close_offscreen(&o);
    return image;
}

TEST(Impostors, LitAsTheViewersMeshOnMostPixels) {
    const int side = 800;
    Cells cells = random_cells(104, 11);
    FrameView view = start_view();
    std::vector<unsigned char> mesh = draw(cells, side, side, 0.4f, view, 0.0);
    std::vector<unsigned char> dots = draw(cells, side, side, 0.4f, view, HUGE_VAL);
    int largest = 0, close = 0, lit = 0;
    for (size_t k = 0; k < (size_t)side * side; k++) {
        int worst = 0;
        for (int c = 0; c < 3; c++)
            worst = std::max(worst, std::abs(mesh[4 * k + c] - dots[4 * k + c]));
        lit += mesh[4 * k] + mesh[4 * k + 1] + mesh[4 * k + 2] > 0;
        close += worst <= 2;
        largest = std::max(largest, worst);
    }
    // The mesh is lit at its vertices and shaded between them; an impostor
    // at each pixel: the two part in the sharp highlights of large cells and at outlines.
    std::cout << "every cell an impostor: " << side * side - close << " pixels differ by more than 2/255 of " << lit
              << " lit, largest " << largest << "\n";
    EXPECT_GT(close, side * side - lit / 10);
}

TEST(Plan, HiddenAndOffImageCellsAreLeftOutAndTheRestSorted) {
    Cells c;
    c.add(0, 0, 0, 0.1f, 1, 0, 0);        // in front
    c.add(0, 0, -0.5f, 0.02f, 0, 1, 0);   // small, behind it: hidden
    c.add(0.3f, 0, 0.5f, 0.05f, 0, 0, 1); // nearest of all
    c.add(20, 0, 0, 0.1f, 1, 1, 1);       // far off the image
    c.add(0, 0, 10, 0.1f, 1, 1, 1);       // behind the eye
    c.add(1.05f, 0, 0, 0.1f, 1, 1, 0);    // centre just off the image's side, reaching in: a mesh
    CellRows rows = c.rows();
    FrameView view = start_view();
    PlanRoom room = {};
    FramePlan plan;
    ASSERT_TRUE(plan_frame(&view, 0.0f, 200, 200, 1000.0, &rows, &room, &plan));
    ASSERT_EQ(plan.meshes, 1);
    EXPECT_EQ(plan.mesh[0], 5);
    ASSERT_EQ(plan.impostors, 2);
    EXPECT_EQ(plan.impostor[0], 2) << "nearest first";
    EXPECT_EQ(plan.impostor[1], 0);
    EXPECT_EQ(plan.hidden, 3);
    // No impostors: every row a mesh, in order.
    ASSERT_TRUE(plan_frame(&view, 0.0f, 200, 200, 0.0, &rows, &room, &plan));
    ASSERT_EQ(plan.meshes, 6);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(plan.mesh[i], i);
    free_plan_room(&room);
}

TEST(Plan, TiltTurnsTheCellsAboutTheClustersCentre) {
    // Five cells in a row along z, one behind the other from the start view,
    // the two at its ends larger; one below, off the image there.
    Cells c;
    for (int i = 0; i < 5; i++)
        c.add(0, 0, 0.4f - 0.2f * i, i == 0 || i == 4 ? 0.05f : 0.03f, 1, 0, 0);
    c.add(0.2f, -1.5f, 0, 0.05f, 0, 1, 0);
    CellRows rows = c.rows();
    PlanRoom room = {};
    FramePlan plan;
    struct Case {
        float tilt;
        bool fit;
        long long drawn, hidden;
        long long nearest;  // the impostor drawn first
    } cases[] = {
        // Only the front of the row is seen, the cell below is off the image.
        {0.0f, false, 1, 5, 0},
        // From above, the row runs down the image and the cell below is behind it all, beside it.
        {90.0f, false, 6, 0, 0},
        // From below, the cell below is the nearest.
        {-90.0f, false, 6, 0, 5},
        // Turned half a turn, the row is seen from its other end.
        {180.0f, false, 1, 5, 4},
        // The fitted view turns about the frame's own centre.
        {90.0f, true, 6, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tilt);
        FrameView view = k.fit ? fit_view(&rows, 400, 400) : start_view();
        view.tilt = k.tilt;
        ASSERT_TRUE(plan_frame(&view, 0.0f, 400, 400, 1000.0, &rows, &room, &plan));
        EXPECT_EQ(plan.meshes, 0);
        EXPECT_EQ(plan.impostors, k.drawn);
        EXPECT_EQ(plan.hidden, k.hidden);
        ASSERT_GT(plan.impostors, 0);
        EXPECT_EQ(plan.impostor[0], k.nearest);
    }
    free_plan_room(&room);
}

TEST(Impostors, TiltedAsTheMeshIs) {
    // The plan's turn and GL's agree: impostors where the mesh is, under a tilt.
    const int side = 400;
    Cells cells = random_cells(104, 5);
    CellRows rows = cells.rows();
    FrameView views[] = {start_view(), fit_view(&rows, side, side)};
    for (FrameView view : views) {
        view.tilt = 60.0f;
        std::vector<unsigned char> mesh = draw(cells, side, side, 30.0f, view, 0.0);
        std::vector<unsigned char> dots = draw(cells, side, side, 30.0f, view, HUGE_VAL);
        view.tilt = 0.0f;
        std::vector<unsigned char> level = draw(cells, side, side, 30.0f, view, 0.0);
        int close = 0, lit = 0, moved = 0;
        for (size_t k = 0; k < (size_t)side * side; k++) {
            int worst = 0;
            for (int c = 0; c < 3; c++)
                worst = std::max(worst, std::abs(mesh[4 * k + c] - dots[4 * k + c]));
            lit += mesh[4 * k] + mesh[4 * k + 1] + mesh[4 * k + 2] > 0;
            close += worst <= 2;
            moved += (mesh[4 * k] + mesh[4 * k + 1] + mesh[4 * k + 2] > 0) !=
                     (level[4 * k] + level[4 * k + 1] + level[4 * k + 2] > 0);
        }
        EXPECT_GT(lit, 1000);
        EXPECT_GT(close, side * side - lit / 10);
        // The tilt shows: the cells' outlines are elsewhere.
        EXPECT_GT(moved, lit / 4);
    }
}

TEST(Fit, BoundingSphereOfCellsAndTheirRadii) {
    struct Case {
        std::vector<std::array<float, 4>> cells;
        float centre[3], radius;
    } cases[] = {
        {{{1, 2, 3, 0.5f}}, {1, 2, 3}, 0.5f},
        {{{-1, 0, 0, 1}, {3, 0, 0, 1}}, {1, 0, 0}, 3.0f},
        {{{0, 0, 0, 0.1f}, {0, 4, 0, 0.1f}, {0, 0, 4, 0.1f}}, {0, 2, 2}, (float)(std::sqrt(8.0) + 0.1)},
    };
    for (const Case& k : cases) {
        Cells c;
        for (auto& p : k.cells)
            c.add(p[0], p[1], p[2], p[3], 1, 1, 1);
        CellRows rows = c.rows();
        float centre[3], radius;
        bounding_sphere(&rows, centre, &radius);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(centre[i], k.centre[i], 1e-5);
        EXPECT_NEAR(radius, k.radius, 1e-5);
    }
}

}  // namespace
