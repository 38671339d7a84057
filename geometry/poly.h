// Quadrilateral faces over a vertex array that the caller owns, with unit
// normals. Arguments follow matrix.h: the object written comes first, except
// in the transform functions, which take the matrix first.
//
// A face whose first three corners coincide or lie on a line has no normal;
// computing one prints the failed check "dist!=0" and aborts the program, in
// every build type.
#pragma once

#include "matrix.h"

namespace borvex {

// Four corners in winding order, shared with other faces through the array.
struct Face {
    Vec3* vertex[4];  // the corners, pointing into the caller's vertex array
    int index[4];     // the same corners as indices into that array
    Vec3 normal;      // unit normal of the first three corners, right-handed
};

// Points f at vertices a, b, c, d of the array and computes its normal.
void face_init(Face* f, Vec3* vertices, int a, int b, int c, int d);

// Sets f->normal to the unit (p1 - p0) x (p2 - p0); the fourth corner is
// taken to lie in that plane.
void face_normal(Face* f);

// Moves the four corners of f by m and turns its normal to match. A corner
// shared with another face moves each time either face is transformed: use
// transform_mesh for a whole mesh.
void transform_face(const Matrix4* m, Face* f);

// Moves vertices [0, vertex_count) by m and turns the normals of faces
// [0, face_count) to match.
void transform_mesh(const Matrix4* m, Vec3* vertices, int vertex_count, Face* faces, int face_count);

}  // namespace borvex
