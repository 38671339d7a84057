#include "poly.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Stays on in release builds: a face without a normal would otherwise spread
// NaNs through every later transform without a trace.
#define POLY_CHECK(expr) ((expr) ? (void)0 : check_failed(#expr, __FILE__, __LINE__))

namespace borvex {

namespace {

[[noreturn]] void check_failed(const char* expr, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, expr);
    std::fflush(stderr);
    std::abort();
}

// Stores (nx, ny, nz) scaled to unit length, which it must be able to be.
void set_unit_normal(Vec3* normal, double nx, double ny, double nz) {
    const double dist = std::sqrt(nx * nx + ny * ny + nz * nz);
    POLY_CHECK(dist!=0);  // without spaces: the check prints its text, which poly.h quotes
    normal->x = (float)(nx / dist);
    normal->y = (float)(ny / dist);
    normal->z = (float)(nz / dist);
}

// Turns a normal by the linear part of m. Normals are directions tied to a
// surface, so they ignore the translation and go through the cofactor of the
// upper-left 3x3 (its determinant times its inverse transpose): that keeps
// them perpendicular under scale and shear, and on the side the winding
// implies under a mirror.
void transform_normal(Vec3* n, const Matrix4* m) {
    const double* e = m->e;
    const double a = e[0], b = e[1], c = e[2];
    const double d = e[4], g = e[5], h = e[6];
    const double p = e[8], q = e[9], r = e[10];
    const double x = n->x, y = n->y, z = n->z;
    set_unit_normal(n,
                    x * (g * r - h * q) + y * (c * q - b * r) + z * (b * h - c * g),
                    x * (h * p - d * r) + y * (a * r - c * p) + z * (c * d - a * h),
                    x * (d * q - g * p) + y * (b * p - a * q) + z * (a * g - b * d));
}

}  // namespace

void face_init(Face* f, Vec3* vertices, int a, int b, int c, int d) {
    const int corners[4] = {a, b, c, d};
    for (int k = 0; k < 4; k++) {
        f->vertex[k] = &vertices[corners[k]];
        f->index[k] = corners[k];
    }
    face_normal(f);
}

void face_normal(Face* f) {
    const double x0 = f->vertex[0]->x, y0 = f->vertex[0]->y, z0 = f->vertex[0]->z;
    const double x1 = f->vertex[1]->x, y1 = f->vertex[1]->y, z1 = f->vertex[1]->z;
    const double x2 = f->vertex[2]->x, y2 = f->vertex[2]->y, z2 = f->vertex[2]->z;
    const float nx = (float)(y0 * (z1 - z2) + y1 * (z2 - z0) + y2 * (z0 - z1));
    const float ny = (float)(z0 * (x1 - x2) + z1 * (x2 - x0) + z2 * (x0 - x1));
    const float nz = (float)(x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1));
    set_unit_normal(&f->normal, nx, ny, nz);
}

void transform_face(const Matrix4* m, Face* f) {
    for (int k = 0; k < 4; k++)
        transform_point(m, f->vertex[k]);
    transform_normal(&f->normal, m);
}

void transform_mesh(const Matrix4* m, Vec3* vertices, int vertex_count, Face* faces, int face_count) {
    for (int i = 0; i < vertex_count; i++)
        transform_point(m, &vertices[i]);
    for (int i = 0; i < face_count; i++)
        transform_normal(&faces[i].normal, m);
}

}  // namespace borvex
