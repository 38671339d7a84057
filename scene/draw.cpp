#include "draw.h"

#include <GL/gl.h>

void setup_lighting(const float light_position[4], const float spot_direction[4]) {
    static const GLfloat ambient[] = {0.1f, 0.1f, 0.1f, 0.0f};
    static const GLfloat diffuse[] = {0.7f, 0.7f, 0.7f, 1.0f};
    static const GLfloat white[] = {1.0f, 1.0f, 1.0f, 1.0f};
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    // With the cutoff left at 180 degrees the light is no spotlight and the
    // exponent shows nothing; 0 is GL's own value and within its range.
    glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 0.0f);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, spot_direction);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
    glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, 128);
}

namespace {

// The rows' columns, in CellField's order.
const float* CellRows::*const ROWS_REALS[CELL_REALS] = {&CellRows::x, &CellRows::y, &CellRows::z, &CellRows::radius};
const int* CellRows::*const ROWS_INTS[CELL_FIELDS - CELL_REALS] = {&CellRows::red, &CellRows::green, &CellRows::blue};

}  // namespace

const float*& rows_reals(CellRows* rows, int field) {
    return rows->*ROWS_REALS[field];
}

const int*& rows_ints(CellRows* rows, int field) {
    return rows->*ROWS_INTS[field - CELL_REALS];
}

CellRows table_rows(const CellTable* cells, int cell_count) {
    CellRows rows;
    for (int k = 0; k < CELL_REALS; k++)
        rows_reals(&rows, k) = table_reals(cells, k);
    for (int k = CELL_REALS; k < CELL_FIELDS; k++)
        rows_ints(&rows, k) = table_ints(cells, k);
    // The table has TABLE_ROWS rows, whatever a caller's count says.
    rows.count = cell_count < TABLE_ROWS ? cell_count : TABLE_ROWS;
    return rows;
}

CellRows column_rows(const CellColumns* c) {
    CellRows rows;
    for (int k = 0; k < CELL_REALS; k++)
        rows_reals(&rows, k) = columns_reals(c, k);
    for (int k = CELL_REALS; k < CELL_FIELDS; k++)
        rows_ints(&rows, k) = columns_ints(c, k);
    rows.count = c->count;
    return rows;
}

void draw_rows(const CellRows* rows, float pitch, float spin, const float light_position[4],
               const float spot_direction[4], SphereFunction sphere) {
    // Everything below changes a copy of the pose.
    glPushMatrix();
    // The light is placed before the pitch so that it stays fixed in the world.
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, spot_direction);
    eye_rotate(pitch, 1.0f, 0.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, CLUSTER_STEP);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, CLUSTER_STEP);
    glRotatef(spin, 0.0f, 1.0f, 0.0f);

    const CellRows& c = *rows;
    for (long long i = 0; i < c.count; i++) {
        float x = SCENE_SCALE * c.x[i], y = SCENE_SCALE * c.y[i], z = SCENE_SCALE * c.z[i];
        glTranslatef(x, y, z);
        glColor3f((float)c.red[i], (float)c.green[i], (float)c.blue[i]);
        sphere(SCENE_SCALE * c.radius[i], SPHERE_SLICES, SPHERE_SLICES);
        glTranslatef(-x, -y, -z);
    }
    glPopMatrix();
    glPopMatrix();
}

void draw_frame(const CellTable* cells, int cell_count, float pitch, float spin, const float light_position[4],
                const float spot_direction[4], SphereFunction sphere) {
    CellRows rows = table_rows(cells, cell_count);
    draw_rows(&rows, pitch, spin, light_position, spot_direction, sphere);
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
