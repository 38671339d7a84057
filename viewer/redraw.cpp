#include "redraw.h"

#include <GL/glut.h>

#include <borvex/draw.h>
#include <borvex/spin.h>
#include "viewer.h"

void display() {
    // A frame too large for one redraw goes on here, a share at a time.
    read_more();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    eye_translate(viewer.camera_velocity[0], viewer.camera_velocity[1], viewer.camera_velocity[2]);
    viewer.scene_spin = next_spin(viewer.scene_spin);
    draw_frame(&viewer.cells, viewer.cell_count, viewer.camera_pitch, viewer.scene_spin, viewer.light_position,
               viewer.spot_direction, glutSolidSphere);
    glutSwapBuffers();
}
