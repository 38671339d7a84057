/*
 * Computes the perspective matrix in plain arithmetic, then loads it into the current GL context
 * with a matching viewport and an identity pose.
 */
#include "lens.h"

#include <GL/gl.h>

#include <cmath>

void perspective_matrix(double fov, double aspect, double near_plane, double far_plane, double out[16]) {
    double half = fov / 2.0 * M_PI / 180.0;
    // Cotangent of the half-angle: 45 degrees gives about 2.414.
    double f = std::cos(half) / std::sin(half);
    double depth = far_plane - near_plane;
    for (int i = 0; i < 16; i++)
        out[i] = 0.0;
    out[0] = f / aspect;
    out[5] = f;
    out[10] = -(far_plane + near_plane) / depth;
    out[11] = -1.0;
    out[14] = -2.0 * near_plane * far_plane / depth;
}

void set_start_view(int width, int height) {
    double projection[16];
    perspective_matrix(FIELD_OF_VIEW, (double)width / height, NEAR_PLANE, FAR_PLANE, projection);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(projection);
    // Modelview must stay current: eye_translate and eye_rotate load and multiply whichever matrix
    // is selected.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
