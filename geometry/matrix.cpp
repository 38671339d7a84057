/*
 * Multiplies 4x4 matrices and applies them to points. Scale and shear each alter a local identity
 * and post-multiply it, so their target must already hold a matrix, such as the identity from
 * mat_init. The trig tables are separate shared state that no matrix function here reads.
 */
#include "matrix.h"

#include <cmath>

namespace borvex {

float cos_table[TRIG_TABLE_SIZE];
float sin_table[TRIG_TABLE_SIZE];

void vec3_set(Vec3* v, float x, float y, float z) {
    v->x = x;
    v->y = y;
    v->z = z;
}

void mat_identity(Matrix4* m) {
    // Diagonal element (r, r) sits at 4 * r + r, so entries 0, 5, 10 and 15 get 1.
    for (int i = 0; i < 16; i++)
        m->e[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

void mat_init(Matrix4* m) {
    mat_identity(m);
}

namespace {

// out = left x right, summed over k in increasing order. Goes through a
// temporary so that out may be left or right.
void multiply(Matrix4* out, const Matrix4* left, const Matrix4* right) {
    Matrix4 t;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            double sum = 0.0;
            for (int k = 0; k < 4; k++)
                sum += left->e[4 * i + k] * right->e[4 * k + j];
            t.e[4 * i + j] = sum;
        }
    }
    *out = t;
}

}  // namespace

void mat_post_multiply(Matrix4* a, const Matrix4* b) {
    multiply(a, a, b);
}

void mat_pre_multiply(Matrix4* a, const Matrix4* b) {
    multiply(a, b, a);
}

void mat_scale(Matrix4* m, double sx, double sy, double sz) {
    Matrix4 s;
    mat_identity(&s);
    s.e[0] = sx;
    s.e[5] = sy;
    s.e[10] = sz;
    // This scales the translation row too: with sx = 2, an x offset of 3 becomes 6.
    mat_post_multiply(m, &s);
}

void mat_shear_z(Matrix4* m, double a, double b) {
    Matrix4 h;
    mat_identity(&h);
    h.e[2] = a;
    h.e[6] = b;
    mat_post_multiply(m, &h);
}

void transform_point(const Matrix4* m, Vec3* p) {
    // Copied first, since p->x is overwritten before the y and z sums use it.
    const double x = p->x, y = p->y, z = p->z;
    const double* e = m->e;
    p->x = (float)(x * e[0] + y * e[4] + z * e[8] + e[12]);
    p->y = (float)(x * e[1] + y * e[5] + z * e[9] + e[13]);
    p->z = (float)(x * e[2] + y * e[6] + z * e[10] + e[14]);
}

void build_trig_tables() {
    for (int i = 0; i < TRIG_TABLE_SIZE; i++) {
        // Multiplying by i instead of adding up steps keeps rounding errors from accumulating.
        const double angle = i * TRIG_STEP;
        cos_table[i] = (float)std::cos(angle);
        sin_table[i] = (float)std::sin(angle);
    }
}

}  // namespace borvex
