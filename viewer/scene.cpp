#include "scene.h"

#include <GL/glut.h>

#include "viewer.h"

float next_spin(float spin) {
    // Wrapping keeps the step even: a float far from zero cannot add 0.2 exactly.
    float next = spin + SPIN_STEP;
    if (next >= 360.0f)
        next -= 360.0f;
    return next;
}

// Both eye moves multiply on the left of the current pose, so they act in
// the viewer's own frame whatever the pose already holds.
void eye_translate(float x, float y, float z) {
    GLfloat pose[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, pose);
    glLoadIdentity();
    glTranslatef(x, y, z);
    glMultMatrixf(pose);
}

void eye_rotate(float angle, float ax, float ay, float az) {
    GLfloat pose[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, pose);
    glLoadIdentity();
    glRotatef(angle, ax, ay, az);
    glMultMatrixf(pose);
}

void display() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    eye_translate(viewer.camera_velocity[0], viewer.camera_velocity[1], viewer.camera_velocity[2]);

    // Everything below changes a copy of the pose: only the velocity sticks.
    glPushMatrix();
    // The light is placed before the pitch so that it stays fixed in the world.
    glLightfv(GL_LIGHT0, GL_POSITION, viewer.light_position);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, viewer.spot_direction);
    eye_rotate(viewer.camera_pitch, 1.0f, 0.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, CLUSTER_STEP);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, CLUSTER_STEP);
    viewer.scene_spin = next_spin(viewer.scene_spin);
    glRotatef(viewer.scene_spin, 0.0f, 1.0f, 0.0f);

    const CellTable& c = viewer.cells;
    for (int i = 0; i < viewer.cell_count; i++) {
        float x = SCENE_SCALE * c.x[i], y = SCENE_SCALE * c.y[i], z = SCENE_SCALE * c.z[i];
        glTranslatef(x, y, z);
        glColor3f((float)c.red[i], (float)c.green[i], (float)c.blue[i]);
        glutSolidSphere(SCENE_SCALE * c.radius[i], SPHERE_SLICES, SPHERE_SLICES);
        glTranslatef(-x, -y, -z);
    }
    glPopMatrix();
    glPopMatrix();
    glutSwapBuffers();
}
