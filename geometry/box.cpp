#include "box.h"

namespace borvex {

namespace {

// Signs of (x, y, z) for each corner, scaled by the half sizes (h, h, d).
const int CORNER_SIGNS[8][3] = {
    {-1, +1, +1}, {+1, +1, +1}, {+1, +1, -1}, {-1, +1, -1},
    {-1, -1, +1}, {+1, -1, +1}, {+1, -1, -1}, {-1, -1, -1},
};

// Corners of each face, counter-clockwise seen from outside the box.
const int OUTWARD_FACES[6][4] = {
    {0, 1, 2, 3}, {0, 3, 7, 4}, {3, 2, 6, 7},
    {2, 1, 5, 6}, {0, 4, 5, 1}, {4, 7, 6, 5},
};

// The same corners with the last three reversed, so the normals turn inward.
const int INWARD_FACES[6][4] = {
    {0, 3, 2, 1}, {0, 4, 7, 3}, {3, 7, 6, 2},
    {2, 6, 5, 1}, {0, 1, 5, 4}, {4, 5, 6, 7},
};

}  // namespace

int box_vertex_count() {
    return 8;
}

int box_face_count() {
    return 6;
}

void box_build(Vec3* vertices, int* vertex_cursor, Face* faces, int* face_cursor, int size_a, int size_b,
               const Matrix4* m, int inward) {
    int first_vertex = 0;
    if (vertex_cursor) {
        first_vertex = *vertex_cursor;
        *vertex_cursor += box_vertex_count();
    }
    int first_face = 0;
    if (face_cursor) {
        first_face = *face_cursor;
        *face_cursor += box_face_count();
    }

    const float h = size_a / 2.0f;
    const float d = size_b / 2.0f;
    for (int i = 0; i < 8; i++) {
        vec3_set(&vertices[first_vertex + i], CORNER_SIGNS[i][0] * h, CORNER_SIGNS[i][1] * h, CORNER_SIGNS[i][2] * d);
    }

    const int(*table)[4] = inward ? INWARD_FACES : OUTWARD_FACES;
    for (int i = 0; i < 6; i++) {
        face_init(&faces[first_face + i], vertices, first_vertex + table[i][0], first_vertex + table[i][1],
                  first_vertex + table[i][2], first_vertex + table[i][3]);
    }

    if (m)
        transform_mesh(m, &vertices[first_vertex], 8, &faces[first_face], 6);
}

void box_build_outward(Vec3* vertices, int* vertex_cursor, Face* faces, int* face_cursor, int size_a, int size_b,
                       const Matrix4* m) {
    box_build(vertices, vertex_cursor, faces, face_cursor, size_a, size_b, m, 0);
}

void box_build_inward(Vec3* vertices, int* vertex_cursor, Face* faces, int* face_cursor, int size_a, int size_b,
                      const Matrix4* m) {
    box_build(vertices, vertex_cursor, faces, face_cursor, size_a, size_b, m, 1);
}

}  // namespace borvex
