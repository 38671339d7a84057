// Boxes of 8 vertices and 6 faces, appended to arrays that the caller owns.
// Arguments follow matrix.h: the objects written come first.
//
// A box is centred on the origin. size_a sets the x and y extent, size_b the
// z extent; an odd size gives a half. Vertices 0-3 are the +y corners and 4-7
// the -y corners, each set running (-x,+z), (+x,+z), (+x,-z), (-x,-z). Faces
// are +y, -x, -z, +x, +z, -y in that order. A size of 0 gives faces without
// a normal, which stops the program (see poly.h).
#pragma once

#include "matrix.h"
#include "poly.h"

namespace borvex {

// Vertices one box takes: 8.
int box_vertex_count();

// Faces one box takes: 6.
int box_face_count();

// Writes a box at the cursors and advances them by 8 and 6; a null cursor
// means "start at 0" and is left alone. Room in the arrays is not checked.
// If m is not null the box is then moved by it. inward == 0 winds the faces
// so their normals point out of the box; any other value, into it.
void box_build(Vec3* vertices, int* vertex_cursor, Face* faces, int* face_cursor, int size_a, int size_b,
               const Matrix4* m, int inward);

// box_build with normals pointing out of the box.
void box_build_outward(Vec3* vertices, int* vertex_cursor, Face* faces, int* face_cursor, int size_a, int size_b,
                       const Matrix4* m);

// box_build with normals pointing into the box.
void box_build_inward(Vec3* vertices, int* vertex_cursor, Face* faces, int* face_cursor, int size_a, int size_b,
                      const Matrix4* m);

}  // namespace borvex
