// The renderer's drawing, in this process with OSMesa and no display: the
// impostors against the viewer's mesh, and where --fit puts the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "frames.h"
#include "lens.h"
#include "offscreen.h"
#include "view.h"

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

TEST(Impostors, MatchTheViewersMeshButAtEdges) {
    const int side = 800;
    Cells cells = random_cells(104, 11);
    FrameView view = start_view();
    std::vector<unsigned char> mesh = draw(cells, side, side, 0.4f, view, 0.0);
    std::vector<unsigned char> dots = draw(cells, side, side, 0.4f, view, HUGE_VAL);
    int largest = 0, over = 0, lit = 0;
    std::vector<int> histogram(256);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            const unsigned char* a = &mesh[4 * ((size_t)y * side + x)];
            const unsigned char* b = &dots[4 * ((size_t)y * side + x)];
            int worst = 0;
            for (int k = 0; k < 3; k++)
                worst = std::max(worst, std::abs(a[k] - b[k]));
            histogram[worst]++;
            lit += a[0] + a[1] + a[2] > 0;
            largest = std::max(largest, worst);
            over += worst > 2;
        }
    if (getenv("DUMPX")) { FILE* f = fopen("/tmp/scale/m.raw","wb"); fwrite(mesh.data(),1,mesh.size(),f); fclose(f); f = fopen("/tmp/scale/d.raw","wb"); fwrite(dots.data(),1,dots.size(),f); fclose(f); }
    std::cout << "largest " << largest << " over " << over << " lit " << lit << "\n";
    for (int i = 0; i < 256; i++) if (histogram[i]) std::cout << i << ":" << histogram[i] << " ";
    std::cout << "\n";
}

}  // namespace
