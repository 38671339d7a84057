// A real freeglut window on the test's X display, set up as the viewer sets
// up its own, for tests that read GL state and pixels back.
#pragma once

#include <GL/glut.h>
#include <gtest/gtest.h>

#include <vector>

// Fails the test with `where` when GL has an error pending.
void check_gl_error(const char* where);

// Puts the viewer and its GL state back as the program starts them.
void reset_viewer();

// The modelview matrix, column-major as GL gives it.
std::vector<float> modelview();

// Loads a column-major matrix into the modelview.
void load_modelview(const std::vector<float>& m);

// c = a * b for column-major 4x4 matrices, computed with a plain loop.
std::vector<float> mat_mul(const std::vector<float>& a, const std::vector<float>& b);

// The column-major translation and rotation matrices, built from their formulas.
std::vector<float> translation(float x, float y, float z);
std::vector<float> rotation_y(float degrees);
std::vector<float> rotation_x(float degrees);

// Element-wise comparison within `tolerance`.
void expect_matrix_near(const std::vector<float>& a, const std::vector<float>& b, float tolerance);

// The image the latest redraw drew, and the RGB of its pixel (x, y), y counted from the bottom.
struct Pixel {
    int r, g, b;
};
std::vector<unsigned char> read_drawn();
Pixel pixel_at(const std::vector<unsigned char>& image, int x, int y);

// Opens the window once per process and resets the viewer before each test.
class GlTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
};
