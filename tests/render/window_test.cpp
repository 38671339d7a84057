// The renderer's picture of a frame against the viewer's own window drawing
// the same frame at the same spin: the viewer's display(), in its freeglut
// window on the test's X server, read back; the renderer run as a program
// with no display.
#include <cstdio>
#include <iostream>

#include "gl_context.h"
#include "render_support.h"
#include "viewer/redraw.h"
#include "viewer/viewer.h"

namespace {

using WindowMatch = GlTest;

// The same frame in the viewer's table.
void load_four_cells() {
    float y[] = {0.6f, 0.2f, -0.2f, -0.6f};
    int colour[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    viewer.cell_count = 4;
    for (int i = 0; i < 4; i++) {
        viewer.cells.x[i] = viewer.cells.z[i] = 0.0f;
        viewer.cells.y[i] = y[i];
        viewer.cells.radius[i] = 0.15f;
        viewer.cells.red[i] = colour[i][0];
        viewer.cells.green[i] = colour[i][1];
        viewer.cells.blue[i] = colour[i][2];
    }
}

// What the window shows after one redraw, as RGB rows from the top.
Image window_image() {
    std::vector<unsigned char> drawn = read_drawn();
    Image image;
    image.width = viewer.window_width;
    image.height = viewer.window_height;
    image.rgb.resize(drawn.size());
    size_t row = 3 * (size_t)image.width;
    for (int y = 0; y < image.height; y++)
        std::copy(&drawn[(size_t)y * row], &drawn[(size_t)(y + 1) * row], &image.rgb[(size_t)(image.height - 1 - y) * row]);
    return image;
}

TEST_F(WindowMatch, PictureIsTheWindowsAtTheSameSpin) {
    std::string dir = make_directory();
    write_file(dir + "/dump", FOUR_CELLS);
    load_four_cells();
    // The first redraw's angle, and two more taken at random (the angle
    // before the redraw's step).
    for (float before : {0.2f, 57.3f, 301.9f}) {
        viewer.scene_spin = before;
        display();
        char spin[32];
        std::snprintf(spin, sizeof spin, "%.9g", viewer.scene_spin);
        SCOPED_TRACE(std::string("spin ") + spin);
        Image window = window_image();
        // The viewer's first redraw is the renderer's default angle.
        std::vector<std::string> args = {BORVEX_RENDER, "--force", "dump"};
        if (before != 0.2f)
            args.insert(args.begin() + 2, {"--spin", spin});
        RunResult r = run_program(args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        Image picture = read_png(dir + "/frame-00001.png");
        ASSERT_EQ(picture.width, window.width);
        ASSERT_EQ(picture.height, window.height);
        ImageDifference d = compare_images(picture, window, 1);
        std::cout << "spin " << spin << ": largest difference " << d.largest << "/255, " << d.pixels_over
                  << " pixels differ by more than 1/255\n";
        RecordProperty(std::string("largest_difference_at_") + spin, d.largest);
        EXPECT_LE(d.pixels_over, 20);
        EXPECT_GT(lit_pixels(picture), 40000) << "the cells should show";
    }
    remove_directory(dir);
}

}  // namespace
