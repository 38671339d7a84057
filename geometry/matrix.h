// Vectors, 4x4 matrices, sine and cosine tables, and placements.
//
// Every function writes through its first argument and only reads the rest,
// except the transform_* family, which takes the matrix first and writes the
// geometry after it: transform_point(m, p).
// Products are formed in a temporary and copied out at the end, so the output
// may be the same object as an input: mat_post_multiply(&a, &a) squares a.
//
// Matrices follow the row-vector convention: a point is the row [x y z 1]
// times the matrix, the translation sits in row 3, and "apply A, then B" is
// the product A x B. Vectors are stored as floats; matrices and every
// intermediate sum are doubles. Angles given by callers are in degrees.
#pragma once

namespace borvex {

// A point or a direction in three floats.
struct Vec3 {
    float x, y, z;
};

// Sixteen doubles, row-major: element (r, c) is e[4 * r + c].
struct Matrix4 {
    double e[16];
};

constexpr int TRIG_TABLE_SIZE = 1024;                // entries in each trig table; together they cover one full turn
constexpr double DEG_TO_RAD = 0.017453292519943295;  // degrees to radians: pi / 180
// Radians between table entries: 2 * 3.141592654 / 1024, a hair above 2*pi/1024.
constexpr double TRIG_STEP = 0.00613592315234375;

extern float cos_table[TRIG_TABLE_SIZE];  // cos of i * TRIG_STEP in entry i; all zeros until build_trig_tables runs
extern float sin_table[TRIG_TABLE_SIZE];  // sin of i * TRIG_STEP in entry i; all zeros until build_trig_tables runs

// v = (x, y, z).
void vec3_set(Vec3* v, float x, float y, float z);

// m = the identity.
void mat_identity(Matrix4* m);

// m = the identity, by calling mat_identity: the usual first call on a new matrix.
void mat_init(Matrix4* m);

// a = a x b: b is applied after what a already does.
void mat_post_multiply(Matrix4* a, const Matrix4* b);

// a = b x a: b is applied before what a already does.
void mat_pre_multiply(Matrix4* a, const Matrix4* b);

// m = m x diag(sx, sy, sz, 1).
void mat_scale(Matrix4* m, double sx, double sy, double sz);

// m = m x H, where H leaves x and y alone and sets z' = z + a*x + b*y.
void mat_shear_z(Matrix4* m, double a, double b);

// p = [p 1] x m; column 3 of m is ignored, there is no divide by w.
void transform_point(const Matrix4* m, Vec3* p);

// Fills cos_table and sin_table.
void build_trig_tables();

// A transform built up from Euler rotations and translations, remembering the
// latest rotation and offset it was given. The caller sets transform first,
// for example with mat_init.
struct Placement {
    Matrix4 transform;   // everything applied so far
    Matrix4 rotation;    // the latest rotation alone: about y, then x, then z
    int angle[3];        // latest angles less whole turns, in radians, truncated: x, z, y; never read
    double position[3];  // the latest offset given to placement_translate
};

// Turns p by ax, ay, az degrees (right-handed, about y first, then x, then z)
// after what its transform already does. An angle that is infinite or NaN
// fails an assertion in debug builds and gets angle slot 0 in others.
void placement_rotate(Placement* p, float ax, float ay, float az);

// Moves p by (x, y, z) after what its transform already does.
void placement_translate(Placement* p, double x, double y, double z);

}  // namespace borvex
