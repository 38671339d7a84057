#include <borvex/matrix.h>

#include <gtest/gtest.h>

#include "naive.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

using namespace borvex;

namespace {

const double PI = std::acos(-1.0);

void expect_matrix_eq(const Matrix4 &actual, const Matrix4 &expected)
{
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(actual.e[i], expected.e[i]) << "element (" << i / 4 << ", " << i % 4 << ")";
}

// Float results of double arithmetic: allow a few roundings relative to the
// size of the numbers involved.
void expect_vec_near(const Vec3 &actual, const double expected[3], double magnitude)
{
    const double tol = 4 * FLT_EPSILON * std::fmax(1.0, magnitude);
    EXPECT_NEAR(actual.x, expected[0], tol);
    EXPECT_NEAR(actual.y, expected[1], tol);
    EXPECT_NEAR(actual.z, expected[2], tol);
}

const Matrix4 IDENTITY = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
// A quarter turn about z, written out: (1, 0, 0) goes to (0, 1, 0).
const Matrix4 QUARTER_TURN_Z = {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
const Matrix4 MOVE_X_10 = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1}};

struct PointCase {
    const char *name;
    void (*build)(Matrix4 *m);  // applied to an identity matrix
    Vec3 point;
    Vec3 expected;
};

// Small integers and halves throughout, so every result is exact.
const PointCase POINT_CASES[] = {
    {"identity", [](Matrix4 *) {}, {1.5f, -2, 3}, {1.5f, -2, 3}},
    {"scale", [](Matrix4 *m) { mat_scale(m, 2, 3, 4); }, {1, 1, 1}, {2, 3, 4}},
    {"scale with halves and a flip", [](Matrix4 *m) { mat_scale(m, 0.5, -2, 8); },
     {3, 5, -0.25f}, {1.5f, -10, -2}},
    {"shear moves x into z", [](Matrix4 *m) { mat_shear_z(m, 1, 0); }, {1, 0, 0}, {1, 0, 1}},
    {"shear leaves y alone when b is 0", [](Matrix4 *m) { mat_shear_z(m, 1, 0); }, {0, 1, 0},
     {0, 1, 0}},
    {"shear adds a*x + b*y to z", [](Matrix4 *m) { mat_shear_z(m, 2, -3); }, {1, 1, 4},
     {1, 1, 3}},
    {"turn then move", [](Matrix4 *m) {
         mat_post_multiply(m, &QUARTER_TURN_Z);
         mat_post_multiply(m, &MOVE_X_10);
     },
     {1, 0, 0}, {10, 1, 0}},
    {"move then turn", [](Matrix4 *m) {
         mat_post_multiply(m, &MOVE_X_10);
         mat_post_multiply(m, &QUARTER_TURN_Z);
     },
     {1, 0, 0}, {0, 11, 0}},
    {"move pre-multiplied before a turn", [](Matrix4 *m) {
         mat_post_multiply(m, &QUARTER_TURN_Z);
         mat_pre_multiply(m, &MOVE_X_10);
     },
     {1, 0, 0}, {0, 11, 0}},
};

TEST(Matrix, TransformPoint)
{
    for (const PointCase &c : POINT_CASES) {
        SCOPED_TRACE(c.name);
        Matrix4 m;
        mat_identity(&m);
        c.build(&m);
        Vec3 p = c.point;
        transform_point(&m, &p);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.z, c.expected.z);
    }
}

// Matrices a caller might hand mat_init before anything was written to them.
struct GarbageCase {
    const char *name;
    void (*fill)(Matrix4 *m);
};

const GarbageCase GARBAGE_CASES[] = {
    {"every element NaN", [](Matrix4 *m) {
         for (double &e : m->e)
             e = std::numeric_limits<double>::quiet_NaN();
     }},
    {"infinities and huge numbers", [](Matrix4 *m) {
         const double values[4] = {std::numeric_limits<double>::infinity(), -1e300, 1e-310,
                                   -std::numeric_limits<double>::infinity()};
         for (int i = 0; i < 16; i++)
             m->e[i] = values[i % 4];
     }},
    {"every byte 0xA5", [](Matrix4 *m) { std::memset(m->e, 0xA5, sizeof m->e); }},
    // Equal to the identity element by element, but not bit for bit.
    {"the identity with negative zeros", [](Matrix4 *m) {
         for (int i = 0; i < 16; i++)
             m->e[i] = (i % 5 == 0) ? 1.0 : -0.0;
     }},
};

TEST(Matrix, InitGivesTheIdentity)
{
    for (const GarbageCase &c : GARBAGE_CASES) {
        SCOPED_TRACE(c.name);
        Matrix4 m;
        c.fill(&m);
        mat_init(&m);
        expect_matrix_eq(m, IDENTITY);
        EXPECT_EQ(std::memcmp(m.e, IDENTITY.e, sizeof m.e), 0) << "not the identity bit for bit";
    }
}

TEST(Matrix, Products)
{
    const Matrix4 a = {{1, 2, 0, -1, 3, 0, 1, 2, 0, -2, 4, 1, 5, 1, -3, 1}};
    const Matrix4 b = {{2, 0, 1, 0, -1, 3, 0, 2, 4, 1, -2, 0, 0, 5, 1, 1}};

    Matrix4 m = a;
    mat_post_multiply(&m, &b);
    expect_matrix_eq(m, naive_product(a, b));

    m = a;
    mat_pre_multiply(&m, &b);
    expect_matrix_eq(m, naive_product(b, a));

    // The output may be the input: both forms then square it.
    m = a;
    mat_post_multiply(&m, &m);
    expect_matrix_eq(m, naive_product(a, a));

    m = a;
    mat_pre_multiply(&m, &m);
    expect_matrix_eq(m, naive_product(a, a));
}

TEST(Matrix, TrigTables)
{
    build_trig_tables();
    const double step = 2 * 3.141592654 / 1024;
    for (int i : {0, 100, 256, 512, 700, 1023}) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(cos_table[i], (float)std::cos(i * step));
        EXPECT_FLOAT_EQ(sin_table[i], (float)std::sin(i * step));
    }
    EXPECT_EQ(cos_table[0], 1.0f);
    EXPECT_EQ(sin_table[0], 0.0f);
    EXPECT_EQ(sin_table[256], 1.0f);
    EXPECT_EQ(cos_table[512], -1.0f);
    // The step is a little over 2*pi/1024, so a quarter and a half turn overshoot.
    EXPECT_NEAR(cos_table[256], -2.05e-10, 0.01e-10);
    EXPECT_NEAR(sin_table[512], -4.10e-10, 0.01e-10);
}

// Right-handed turns of a point about one axis, in degrees.
void turn_x(double p[3], double degrees)
{
    const double c = std::cos(degrees * PI / 180), s = std::sin(degrees * PI / 180);
    const double y = p[1], z = p[2];
    p[1] = y * c - z * s;
    p[2] = y * s + z * c;
}

void turn_y(double p[3], double degrees)
{
    const double c = std::cos(degrees * PI / 180), s = std::sin(degrees * PI / 180);
    const double x = p[0], z = p[2];
    p[0] = x * c + z * s;
    p[2] = -x * s + z * c;
}

void turn_z(double p[3], double degrees)
{
    const double c = std::cos(degrees * PI / 180), s = std::sin(degrees * PI / 180);
    const double x = p[0], y = p[1];
    p[0] = x * c - y * s;
    p[1] = x * s + y * c;
}

struct Step {
    bool rotate;  // rotate by (a, b, c) degrees, or translate by (a, b, c)
    float a, b, c;
};

struct PlacementCase {
    const char *name;
    Step steps[2];
    int step_count;
    double point[3];
};

const PlacementCase PLACEMENT_CASES[] = {
    {"half turn about z", {{true, 0, 0, 180}}, 1, {1, 0, 0}},
    {"quarter turn about z", {{true, 0, 0, 90}}, 1, {1, 0, 0}},
    {"quarter turn about x", {{true, 90, 0, 0}}, 1, {0, 1, 0}},
    {"quarter turn about y", {{true, 0, 90, 0}}, 1, {0, 0, 1}},
    {"about y, then x, then z", {{true, 90, 90, 90}}, 1, {1, 0, 0}},
    {"uneven angles", {{true, 30, 45, 60}}, 1, {1, 2, 3}},
    {"rotate then translate", {{true, 0, 0, 90}, {false, 10, 0, 0}}, 2, {1, 0, 0}},
    {"translate then rotate", {{false, 10, 0, 0}, {true, 0, 0, 90}}, 2, {1, 0, 0}},
};

// Takes p through c's steps, and c's point through the same turns and moves
// worked by hand into expected.
void apply_steps(Placement *p, const PlacementCase &c, double expected[3])
{
    for (int k = 0; k < 3; k++)
        expected[k] = c.point[k];
    for (int i = 0; i < c.step_count; i++) {
        const Step &s = c.steps[i];
        if (s.rotate) {
            placement_rotate(p, s.a, s.b, s.c);
            turn_y(expected, s.b);
            turn_x(expected, s.a);
            turn_z(expected, s.c);
        } else {
            placement_translate(p, s.a, s.b, s.c);
            expected[0] += s.a;
            expected[1] += s.b;
            expected[2] += s.c;
        }
    }
}

TEST(Placement, RotateAndTranslate)
{
    for (const PlacementCase &c : PLACEMENT_CASES) {
        SCOPED_TRACE(c.name);
        Placement p;
        mat_identity(&p.transform);
        double expected[3];
        apply_steps(&p, c, expected);
        Vec3 q = {(float)c.point[0], (float)c.point[1], (float)c.point[2]};
        transform_point(&p.transform, &q);
        expect_vec_near(q, expected, 11);
    }
}

// A transform started with mat_init, over whatever the record held, goes
// where one started with mat_identity goes, step for step.
TEST(Placement, StartedWithMatInit)
{
    for (const PlacementCase &c : PLACEMENT_CASES) {
        for (const GarbageCase &g : GARBAGE_CASES) {
            SCOPED_TRACE(testing::Message() << c.name << ", over " << g.name);
            Placement by_init, by_identity;
            g.fill(&by_init.transform);
            mat_init(&by_init.transform);
            mat_identity(&by_identity.transform);
            double expected[3], unused[3];
            apply_steps(&by_init, c, expected);
            apply_steps(&by_identity, c, unused);
            expect_matrix_eq(by_init.transform, by_identity.transform);
            Vec3 q = {(float)c.point[0], (float)c.point[1], (float)c.point[2]};
            transform_point(&by_init.transform, &q);
            expect_vec_near(q, expected, 11);
        }
    }

    // A quarter turn about z, then a move along x, written out: (1, 0, 0)
    // turns to (0, 1, 0) and moves to (10, 1, 0).
    Placement p;
    GARBAGE_CASES[0].fill(&p.transform);
    mat_init(&p.transform);
    placement_rotate(&p, 0, 0, 90);
    placement_translate(&p, 10, 0, 0);
    Vec3 q = {1, 0, 0};
    transform_point(&p.transform, &q);
    const double moved[3] = {10, 1, 0};
    expect_vec_near(q, moved, 11);
}

TEST(Placement, ZeroRotationKeepsTransform)
{
    Placement p;
    mat_identity(&p.transform);
    placement_translate(&p, 1, 2, 3);
    mat_scale(&p.transform, 2, 3, 4);
    const Matrix4 before = p.transform;
    placement_rotate(&p, 0, 0, 0);
    expect_matrix_eq(p.transform, before);
    expect_matrix_eq(p.rotation, IDENTITY);
}

TEST(Placement, RemembersLatestOffset)
{
    Placement p;
    mat_identity(&p.transform);
    placement_translate(&p, 4, 5, 6);
    placement_translate(&p, 1.5, -2, 3);
    EXPECT_EQ(p.position[0], 1.5);
    EXPECT_EQ(p.position[1], -2);
    EXPECT_EQ(p.position[2], 3);
}

struct AngleCase {
    float ax, ay, az;
    int slot_x, slot_z, slot_y;  // the angles less whole turns, in radians, truncated
};

// 57.29 degrees is just under one radian and 57.3 just over. Past a full turn
// the whole turns go first (400 is 40 degrees, not 6.98 radians), which keeps
// the slots defined for angles whose radians no int holds: 1e12 as a float is
// 999999995904, 144 degrees past a whole turn; 3e38 is 152 past one, -1e20
// 272 short of one; and -FLT_MAX is a whole number of turns.
const AngleCase ANGLE_CASES[] = {
    {180, 90, -200, 3, -3, 1},
    {57.29f, 57.3f, -57.3f, 0, -1, 1},
    {400, -725, 719, 0, 6, 0},
    {1e12f, -1e12f, 1.5e11f, 2, 4, -2},
    {3e38f, -FLT_MAX, -1e20f, 2, -4, 0},
};

TEST(Placement, AngleSlots)
{
    for (const AngleCase &c : ANGLE_CASES) {
        SCOPED_TRACE(testing::Message() << c.ax << ", " << c.ay << ", " << c.az);
        Placement p;
        mat_identity(&p.transform);
        placement_rotate(&p, c.ax, c.ay, c.az);
        EXPECT_EQ(p.angle[0], c.slot_x);
        EXPECT_EQ(p.angle[1], c.slot_z);
        EXPECT_EQ(p.angle[2], c.slot_y);
    }
}

// An angle that is not a number of degrees at all: caught in a debug build,
// slot 0 in the others, whichever of the three it is.
TEST(PlacementDeathTest, NonFiniteAngleSlots)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const AngleCase cases[] = {
        {inf, 0, 0, 0, 0, 0},
        {0, -inf, 0, 0, 0, 0},
        {0, 0, nan, 0, 0, 0},
        {nan, inf, -nan, 0, 0, 0},
    };
    for (const AngleCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ax << ", " << c.ay << ", " << c.az);
        Placement p;
        mat_identity(&p.transform);
        p.angle[0] = p.angle[1] = p.angle[2] = 7;
        EXPECT_DEBUG_DEATH(placement_rotate(&p, c.ax, c.ay, c.az), "isfinite");
#ifdef NDEBUG
        EXPECT_EQ(p.angle[0], c.slot_x);
        EXPECT_EQ(p.angle[1], c.slot_z);
        EXPECT_EQ(p.angle[2], c.slot_y);
#endif
    }
}

}  // namespace
