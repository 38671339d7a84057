// The scene's own sphere and start view, which the renderer draws with,
// against the toolkit's sphere and the lens of the viewer's window, drawn in
// that window: the same triangles, the same lit colours at their corners,
// the same pixels.
#include <GL/glu.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include <borvex/draw.h>
#include <borvex/lens.h>
#include <borvex/sphere.h>
#include "gl_context.h"
#include "viewer/viewer.h"
#include "viewer/window.h"

namespace {

using SphereGl = GlTest;

void toolkit_sphere(double radius, int slices, int stacks) {
    glutSolidSphere(radius, slices, stacks);
}

// What GL's feedback mode makes of one sphere under the viewer's lens and
// light, placed in front of the camera: every triangle's window position and
// lit colour at each corner, as floats.
std::vector<float> feedback_of(SphereFunction sphere, double radius, int slices, int stacks) {
    std::vector<float> buffer(1 << 21);
    glFeedbackBuffer((GLsizei)buffer.size(), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glPushMatrix();
    glTranslatef(3.0f, -2.0f, -60.0f);
    glRotatef(37.0f, 0.3f, 1.0f, 0.2f);
    glColor3f(0.0f, 1.0f, 1.0f);
    sphere(radius, slices, stacks);
    glPopMatrix();
    GLint values = glRenderMode(GL_RENDER);
    EXPECT_GT(values, 0) << "the feedback buffer overflowed";
    buffer.resize(values > 0 ? values : 0);
    return buffer;
}

TEST_F(SphereGl, TrianglesAndLitCornersMatchTheToolkitsSphere) {
    struct Case {
        double radius;
        int slices, stacks;
    } cases[] = {{8.0, SPHERE_SLICES, SPHERE_SLICES}, {0.37 * SCENE_SCALE, SPHERE_SLICES, SPHERE_SLICES},
                 {5.3, 7, 5}, {11.0, 3, 2}, {2.5, 64, 64}, {6.0, 16, 9}, {2.0, 13, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE("radius " + std::to_string(c.radius) + ", " + std::to_string(c.slices) + " by " +
                     std::to_string(c.stacks));
        std::vector<float> theirs = feedback_of(toolkit_sphere, c.radius, c.slices, c.stacks);
        std::vector<float> ours = feedback_of(draw_sphere, c.radius, c.slices, c.stacks);
        // A triangle is its token, its corner count and three corners of seven floats.
        EXPECT_EQ(theirs.size(), (size_t)(2 + 3 * 7) * 2 * c.slices * c.stacks);
        ASSERT_EQ(ours.size(), theirs.size());
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < ours.size(); i++)
            if (ours[i] != theirs[i] && differ++ == 0)
                first = i;
        EXPECT_EQ(differ, 0u) << "first at value " << first << ": " << ours[first] << " against " << theirs[first];
    }
    check_gl_error("feedback");
}

TEST_F(SphereGl, LensIsTheWindowsLens) {
    int sizes[][2] = {{800, 800}, {640, 360}, {333, 1001}};
    for (auto& s : sizes) {
        reshape(s[0], s[1]);
        std::vector<float> theirs(16), ours(16);
        glGetFloatv(GL_PROJECTION_MATRIX, theirs.data());
        set_start_view(s[0], s[1]);
        glGetFloatv(GL_PROJECTION_MATRIX, ours.data());
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(ours[i], theirs[i]) << s[0] << "x" << s[1] << " element " << i;
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], s[0]);
        EXPECT_EQ(viewport[3], s[1]);
        expect_matrix_near(modelview(), translation(0, 0, 0), 0.0f);
    }
    check_gl_error("lens");
}

// A frame of cells of several sizes and colours, as the viewer draws it.
void fill_cells(CellTable* c, int* count) {
    *count = 0;
    for (int i = 0; i < 9; i++, (*count)++) {
        c->x[i] = 0.55f * (i % 3 - 1) + 0.03f * i;
        c->y[i] = 0.5f * (i / 3 - 1);
        c->z[i] = 0.2f * (i % 2) - 0.1f;
        c->radius[i] = 0.05f + 0.03f * i;
        c->red[i] = i % 2;
        c->green[i] = (i / 2) % 2;
        c->blue[i] = (i / 4) % 2;
    }
}

TEST_F(SphereGl, FrameDrawsTheSamePixelsAsTheToolkit) {
    int count;
    fill_cells(&viewer.cells, &count);
    struct Case {
        float spin, pitch;
    } cases[] = {{0.4f, 0.0f}, {123.7f, 0.0f}, {271.3f, 18.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("spin " + std::to_string(c.spin) + ", pitch " + std::to_string(c.pitch));
        std::vector<unsigned char> image[2];
        SphereFunction spheres[2] = {toolkit_sphere, draw_sphere};
        for (int k = 0; k < 2; k++) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            draw_frame(&viewer.cells, count, c.pitch, c.spin, viewer.light_position, viewer.spot_direction, spheres[k]);
            image[k] = read_drawn();
        }
        size_t differ = 0, lit = 0;
        for (size_t i = 0; i < image[0].size(); i++) {
            differ += image[0][i] != image[1][i];
            lit += image[0][i] != 0;
        }
        EXPECT_GT(lit, 10000u) << "the cells should cover part of the window";
        EXPECT_EQ(differ, 0u) << "channel values that differ";
    }
    check_gl_error("frame");
}

}  // namespace
