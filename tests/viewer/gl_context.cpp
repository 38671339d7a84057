#include "gl_context.h"

#include <GL/freeglut_ext.h>

#include <cmath>
#include <unistd.h>

#include "viewer/viewer.h"
#include "viewer/window.h"

// In a sanitizer build, LeakSanitizer would report the allocations that
// Mesa's driver keeps until the process ends and that it cannot name once the
// driver is unloaded; leaks are checked in the tests that need no GL context.
// (LSAN_OPTIONS in the environment still overrides this.)
extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}

void check_gl_error(const char* where) {
    GLenum e = glGetError();
    EXPECT_EQ(e, (GLenum)GL_NO_ERROR) << "GL error 0x" << std::hex << e << " at " << where;
}

void reset_viewer() {
    viewer = initial_viewer_state();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    reshape(viewer.window_width, viewer.window_height);
    while (glGetError() != GL_NO_ERROR) {
    }
}

std::vector<float> modelview() {
    std::vector<float> m(16);
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    return m;
}

void load_modelview(const std::vector<float>& m) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m.data());
}

std::vector<float> mat_mul(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> c(16, 0.0f);
    for (int col = 0; col < 4; col++)
        for (int row = 0; row < 4; row++) {
            double sum = 0;
            for (int k = 0; k < 4; k++)
                sum += (double)a[k * 4 + row] * b[col * 4 + k];
            c[col * 4 + row] = (float)sum;
        }
    return c;
}

std::vector<float> translation(float x, float y, float z) {
    std::vector<float> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    return m;
}

std::vector<float> rotation_y(float degrees) {
    double a = degrees * M_PI / 180.0;
    float c = (float)std::cos(a), s = (float)std::sin(a);
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

std::vector<float> rotation_x(float degrees) {
    double a = degrees * M_PI / 180.0;
    float c = (float)std::cos(a), s = (float)std::sin(a);
    return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}

void expect_matrix_near(const std::vector<float>& a, const std::vector<float>& b, float tolerance) {
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

std::vector<unsigned char> read_drawn() {
    std::vector<unsigned char> image(3 * viewer.window_width * viewer.window_height);
    glFinish();
    // Mesa's software renderer copies the back buffer to the window on a swap
    // and keeps it, while its front buffer reads back as black on Xvfb.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, viewer.window_width, viewer.window_height, GL_RGB, GL_UNSIGNED_BYTE, image.data());
    return image;
}

Pixel pixel_at(const std::vector<unsigned char>& image, int x, int y) {
    const unsigned char* p = &image[3 * (y * viewer.window_width + x)];
    return {p[0], p[1], p[2]};
}

void GlTest::SetUpTestSuite() {
    static bool open = false;
    if (open)
        return;
    open = true;
    static char name[] = "borvex-test";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    init_window(&argc, argv);
    init_lighting();
    // Let the window be mapped, so that its pixels belong to the context.
    for (int i = 0; i < 50; i++) {
        glutMainLoopEvent();
        usleep(2000);
    }
}

void GlTest::SetUp() {
    reset_viewer();
}
