/*
 * Builds boxes and faces and compares their corners, indices, pointers and normals with expected
 * values. Tables of cases feed box_build, its outward and inward forms, face_init and
 * transform_face. Comparison is exact where the inputs have exact float values and within a
 * tolerance after a general matrix. For transformed boxes the expected values are worked out here
 * in double, so they do not lean on the arithmetic being tested. A point is a row vector on the
 * left of the matrix, which puts a translation in elements 12 to 14.
 */
#include <borvex/box.h>
#include <borvex/poly.h>

#include <gtest/gtest.h>

#include "naive.h"

#include <cfloat>
#include <cmath>
#include <cstring>

using namespace borvex;

namespace {

// Must stay above TRANSFORM_CASES, whose initialiser reads PI through oblique_turn. Constants at
// this level that need run-time initialisation get it from top to bottom, and a PI read too early
// could be 0, which would make the turn an identity.
const double PI = std::acos(-1.0);

// Exact, except that 0 and -0 compare equal. The inward cases need that, since a sign of -1 times
// a zero component gives -0.
void expect_vec_eq(const Vec3 &actual, const Vec3 &expected)
{
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

void expect_vec_near(const Vec3 &actual, const double expected[3], double tol)
{
    EXPECT_NEAR(actual.x, expected[0], tol);
    EXPECT_NEAR(actual.y, expected[1], tol);
    EXPECT_NEAR(actual.z, expected[2], tol);
}

// Unit (p1 - p0) x (p2 - p0) from the face's first three corners.
void corner_normal(double out[3], const Face &f)
{
    // Each coordinate is widened to double before the subtraction, so the edges are not rounded to
    // float first. Corners (0,0,0), (1,0,0), (0,1,0) give u = (1,0,0), v = (0,1,0) and the normal
    // (0,0,1).
    const Vec3 &p0 = *f.vertex[0], &p1 = *f.vertex[1], &p2 = *f.vertex[2];
    const double u[3] = {(double)p1.x - p0.x, (double)p1.y - p0.y, (double)p1.z - p0.z};
    const double v[3] = {(double)p2.x - p0.x, (double)p2.y - p0.y, (double)p2.z - p0.z};
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
    // The three corners must not lie on one line, or len is 0 and the division yields no number.
    const double len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    for (int i = 0; i < 3; i++)
        out[i] /= len;
}

// Outward normals of a box in face order: +y, -x, -z, +x, +z, -y.
const Vec3 OUTWARD_NORMALS[6] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, -1},
                                 {1, 0, 0}, {0, 0, 1},  {0, -1, 0}};

// size_a spans x and y, size_b spans z. The corners go round the +y side first, starting at -x +z,
// then round the -y side in the same order, so corner i + 4 lies below corner i.
struct BoxCase {
    int size_a, size_b, inward;
    Vec3 vertices[8];
};

// The second case repeats the corners of the first, because inward changes the normals and not the
// corners. The odd sizes 3 and 1 need halves of 1.5 and 0.5, which an integer division would turn
// into 1 and 0.
const BoxCase BOX_CASES[] = {
    {2, 4, 0,
     {{-1, 1, 2}, {1, 1, 2}, {1, 1, -2}, {-1, 1, -2},
      {-1, -1, 2}, {1, -1, 2}, {1, -1, -2}, {-1, -1, -2}}},
    {2, 4, 1,
     {{-1, 1, 2}, {1, 1, 2}, {1, 1, -2}, {-1, 1, -2},
      {-1, -1, 2}, {1, -1, 2}, {1, -1, -2}, {-1, -1, -2}}},
    {3, 1, 0,
     {{-1.5f, 1.5f, 0.5f}, {1.5f, 1.5f, 0.5f}, {1.5f, 1.5f, -0.5f}, {-1.5f, 1.5f, -0.5f},
      {-1.5f, -1.5f, 0.5f}, {1.5f, -1.5f, 0.5f}, {1.5f, -1.5f, -0.5f}, {-1.5f, -1.5f, -0.5f}}},
};

TEST(Box, VerticesAndNormals)
{
    for (const BoxCase &c : BOX_CASES) {
        SCOPED_TRACE(testing::Message() << c.size_a << " by " << c.size_b
                                        << (c.inward ? " inward" : " outward"));
        Vec3 vertices[8];
        Face faces[6];
        // Null cursors make the box start at vertices[0] and faces[0], and the null matrix leaves
        // the corners centred on the origin.
        box_build(vertices, nullptr, faces, nullptr, c.size_a, c.size_b, nullptr, c.inward);
        for (int i = 0; i < 8; i++)
            expect_vec_eq(vertices[i], c.vertices[i]);

        const float sign = c.inward ? -1.0f : 1.0f;
        for (int i = 0; i < 6; i++) {
            SCOPED_TRACE(testing::Message() << "face " << i);
            // Inward boxes use the outward normal here too: it tells which side the face is on,
            // and sign alone turns it for the comparison below.
            const Vec3 &out = OUTWARD_NORMALS[i];
            expect_vec_eq(faces[i].normal, {sign * out.x, sign * out.y, sign * out.z});
            // Four different corners, all on the side the outward normal names.
            const float extent = out.z != 0 ? c.size_b / 2.0f : c.size_a / 2.0f;
            for (int k = 0; k < 4; k++) {
                EXPECT_EQ(faces[i].vertex[k], &vertices[faces[i].index[k]]);
                const Vec3 &p = *faces[i].vertex[k];
                // The dot product picks out the one coordinate that matters. For face 2 of the 2
                // by 4 box, out is (0,0,-1) and the corners have z = -2, so the product is 2,
                // which is 4 / 2.
                EXPECT_EQ(p.x * out.x + p.y * out.y + p.z * out.z, extent);
                for (int j = 0; j < k; j++)
                    EXPECT_NE(faces[i].index[j], faces[i].index[k]);
            }
        }
    }
}

TEST(Box, TwoBoxesWithCursors)
{
    Vec3 vertices[16];
    Face faces[12];
    int vertex_cursor = 0, face_cursor = 0;
    // Both calls share the arrays and the cursors. The first moves them from 0 to 8 and 6, and the
    // second carries on from there.
    box_build_outward(vertices, &vertex_cursor, faces, &face_cursor, 2, 4, nullptr);
    box_build_inward(vertices, &vertex_cursor, faces, &face_cursor, 6, 2, nullptr);
    EXPECT_EQ(vertex_cursor, 16);
    EXPECT_EQ(face_cursor, 12);

    // The second box lands after the first and leaves it alone.
    expect_vec_eq(vertices[0], {-1, 1, 2});
    expect_vec_eq(vertices[8], {-3, 3, 1});
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(testing::Message() << "face " << i);
        // Indices count from the start of the shared array and not from the box's own first
        // corner, so faces 6 to 11 must name corners 8 to 15.
        const int first = i < 6 ? 0 : 8;
        for (int k = 0; k < 4; k++) {
            EXPECT_GE(faces[i].index[k], first);
            EXPECT_LT(faces[i].index[k], first + 8);
            EXPECT_EQ(faces[i].vertex[k], &vertices[faces[i].index[k]]);
        }
        const Vec3 &out = OUTWARD_NORMALS[i % 6];
        const float sign = i < 6 ? 1.0f : -1.0f;
        expect_vec_eq(faces[i].normal, {sign * out.x, sign * out.y, sign * out.z});
    }
}

// A turn of 30 degrees about z followed by 50 degrees about x, so that no
// face stays lined up with an axis.
Matrix4 oblique_turn()
{
    const double cz = std::cos(PI / 6), sz = std::sin(PI / 6);
    const double cx = std::cos(50 * PI / 180), sx = std::sin(50 * PI / 180);
    // The rows are the images of the axes: (1,0,0) goes to (cz, sz, 0), about (0.866, 0.5, 0).
    const Matrix4 z = {{cz, sz, 0, 0, -sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    const Matrix4 x = {{1, 0, 0, 0, 0, cx, sx, 0, 0, -sx, cx, 0, 0, 0, 0, 1}};
    // With row vectors the left factor acts first, so z times x turns about z and then about x.
    return naive_product(z, x);
}

struct TransformCase {
    const char *name;
    Matrix4 m;
};

// Uneven scale and shear do not keep right angles, so a normal merely multiplied by the matrix
// would be wrong there. The mirror reverses the sense in which the corners run, and the normal
// expected from them then points into the box.
const TransformCase TRANSFORM_CASES[] = {
    {"translation", {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1}}},
    {"rotation", oblique_turn()},
    {"rotation then uneven scale",
     naive_product(oblique_turn(), {{2, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1}})},
    {"shear", {{1, 0, 1, 0, 0, 1, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 1}}},
    {"mirror and move", {{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1}}},
};

TEST(Box, Transformed)
{
    Vec3 plain[8];
    Face plain_faces[6];
    box_build_outward(plain, nullptr, plain_faces, nullptr, 2, 4, nullptr);

    for (const TransformCase &c : TRANSFORM_CASES) {
        SCOPED_TRACE(c.name);
        Vec3 vertices[8];
        Face faces[6];
        box_build_outward(vertices, nullptr, faces, nullptr, 2, 4, &c.m);

        // Coordinates stay below 8 and edges above 1 in every case.
        for (int i = 0; i < 8; i++) {
            // The fourth component 1 brings in the translation row. Corner (-1,1,2) under the
            // first case gets x = -1 * 1 + 1 * 5 = 4.
            const double p[4] = {plain[i].x, plain[i].y, plain[i].z, 1};
            double expected[3] = {0, 0, 0};
            for (int col = 0; col < 3; col++)
                for (int row = 0; row < 4; row++)
                    expected[col] += p[row] * c.m.e[4 * row + col];
            expect_vec_near(vertices[i], expected, 8 * 4 * FLT_EPSILON);
        }
        for (int i = 0; i < 6; i++) {
            SCOPED_TRACE(testing::Message() << "face " << i);
            double expected[3];
            // The expected normal comes from the face's own moved corners, which were checked
            // above, so their rounding does not count against the normal.
            corner_normal(expected, faces[i]);
            expect_vec_near(faces[i].normal, expected, 8 * 16 * FLT_EPSILON);
        }
    }
}

TEST(Face, TransformFaceMovesSharedCornersTwice)
{
    Vec3 vertices[8];
    Face faces[6];
    box_build_outward(vertices, nullptr, faces, nullptr, 2, 4, nullptr);
    const Matrix4 move = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}};
    // The +y face and the +x face share corners 1 and 2.
    transform_face(&move, &faces[0]);
    // The second move takes corners 1 and 2 from x = 2 to 3, while corner 5 goes from 1 to 2 and
    // corner 4, on neither face, stays at -1.
    transform_face(&move, &faces[3]);
    expect_vec_eq(vertices[0], {0, 1, 2});
    expect_vec_eq(vertices[1], {3, 1, 2});
    expect_vec_eq(vertices[2], {3, 1, -2});
    expect_vec_eq(vertices[5], {2, -1, 2});
    expect_vec_eq(vertices[4], {-1, -1, 2});
    expect_vec_eq(faces[0].normal, {0, 1, 0});
    // The +x face now has corners at x = 3 and x = 2, so a normal worked out again from them would
    // tilt. The expected value is the one from the build, which a pure translation leaves alone.
    expect_vec_eq(faces[3].normal, {1, 0, 0});
}

struct NormalCase {
    Vec3 corner[3];
    Vec3 normal;  // (p1 - p0) x (p2 - p0) rounded to float, scaled to unit length
};

// The normals were computed once in long double from these corners, each
// component of the cross product rounded to float and the quotients by its
// length rounded to float, and are written exactly. The build type must not
// change a bit of them: an optimiser that keeps the cross product in doubles
// where floats are asked for, or fuses its products, changes the last bits.
const NormalCase NORMAL_CASES[] = {
    {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0x0p+0f, 0x0p+0f, 0x1p+0f}},
    {{{-1, 1, 2}, {1, 1, 2}, {1, 1, -2}}, {0x0p+0f, 0x1p+0f, 0x0p+0f}},
    {{{0.1f, 0.2f, 0.3f}, {1.7f, -0.4f, 2.2f}, {-0.9f, 1.3f, 0.05f}},
     {-0x1.6e25d4p-1f, -0x1.1b1a9cp-1f, 0x1.b5de1p-2f}},
    {{{0.31416f, -0.27183f, 0.14142f}, {-0.17321f, 0.22361f, 0.26458f}, {0.05f, 0.33333f, -0.28284f}},
     {-0x1.669c8ap-1f, -0x1.2d6754p-1f, -0x1.9d44bp-2f}},
    {{{1000.5f, 2000.25f, -3000.125f}, {-1234.567f, 987.654f, 321.0f}, {42.42f, -4242.0f, 0.001f}},
     {0x1.9795fap-1f, 0x1.44ad7cp-3f, 0x1.2b0c1ep-1f}},
    {{{1e-3f, 2e-3f, -1.5e-3f}, {-3.1e-3f, 7e-4f, 2.2e-3f}, {9e-4f, -1.1e-3f, -2.7e-3f}},
     {0x1.61921cp-1f, -0x1.1f16f6p-2f, 0x1.555c24p-1f}},
    {{{0, 0, 0}, {1, 0, 0}, {0.5f, 1e-4f, 3e-5f}}, {0x0p+0f, -0x1.263e86p-2f, 0x1.ea6834p-1f}},
    {{{3.3f, -7.1f, 2.9f}, {3.30001f, -7.1f, 2.9f}, {3.3f, -7.09999f, 2.90002f}},
     {0x0p+0f, -0x1.c8d732p-1f, 0x1.ce584p-2f}},
    {{{-0.61803f, 0.57735f, -0.70711f}, {0.86603f, -0.5f, 0.38268f}, {-0.92388f, -0.19509f, 0.98079f}},
     {-0x1.2b0062p-2f, -0x1.b2760cp-1f, -0x1.c3d3e2p-2f}},
    {{{12.5f, -0.0625f, 7.75f}, {-3.875f, 9.125f, -1.5f}, {0.03125f, -6.25f, 11.0f}},
     {-0x1.975deap-4f, 0x1.39884ap-1f, 0x1.918ecp-1f}},
    {{{0.12345f, 0.6789f, -0.54321f}, {0.98765f, -0.4321f, 0.13579f}, {-0.2468f, 0.97531f, 0.8642f}},
     {-0x1.88c4b6p-1f, -0x1.46a02p-1f, -0x1.144b5cp-4f}},
    {{{100.1f, -200.2f, 300.3f}, {-400.4f, 500.5f, -600.6f}, {700.7f, -800.8f, 900.9f}},
     {-0x1.a20bccp-2f, -0x1.a20bd8p-1f, -0x1.a20bdep-2f}},
};

TEST(Face, NormalsBitForBit)
{
    for (const NormalCase &c : NORMAL_CASES) {
        // The expected normal depends on the first three corners, so the fourth just repeats the
        // first.
        Vec3 v[4] = {c.corner[0], c.corner[1], c.corner[2], c.corner[0]};
        Face f;
        face_init(&f, v, 0, 1, 2, 3);
        SCOPED_TRACE(testing::Message() << "corners (" << v[0].x << ", " << v[0].y << ", " << v[0].z << ") ...");
        // Comparing bytes also tells 0 from -0, which == does not. A failure prints the value in
        // the hexadecimal form the table uses.
        EXPECT_EQ(std::memcmp(&f.normal.x, &c.normal.x, sizeof(float)), 0) << std::hexfloat << f.normal.x;
        EXPECT_EQ(std::memcmp(&f.normal.y, &c.normal.y, sizeof(float)), 0) << std::hexfloat << f.normal.y;
        EXPECT_EQ(std::memcmp(&f.normal.z, &c.normal.z, sizeof(float)), 0) << std::hexfloat << f.normal.z;
    }
}

struct DegenerateCase {
    const char *name;
    void (*run)();
};

// The lambdas capture nothing, so they convert to the plain function pointer in the struct.
const DegenerateCase DEGENERATE_CASES[] = {
    {"corners that coincide", [] {
         Vec3 v[4] = {{1, 2, 3}, {1, 2, 3}, {4, 5, 6}, {0, 0, 0}};
         Face f;
         face_init(&f, v, 0, 1, 2, 3);
     }},
    {"corners on a line", [] {
         // The edges (1,2,3) and (2,4,6) are parallel, and their cross product is exactly 0: 2 * 6
         // - 3 * 4 and so on.
         Vec3 v[4] = {{0, 0, 0}, {1, 2, 3}, {2, 4, 6}, {0, 1, 0}};
         Face f;
         face_init(&f, v, 0, 1, 2, 3);
     }},
    {"box of size 0", [] {
         Vec3 v[8];
         Face f[6];
         box_build_outward(v, nullptr, f, nullptr, 0, 4, nullptr);
     }},
    {"matrix that flattens the box", [] {
         // The zero second row drops y. The +y face keeps its area, but the four sides collapse to
         // lines.
         const Matrix4 flatten = {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
         Vec3 v[8];
         Face f[6];
         box_build_outward(v, nullptr, f, nullptr, 2, 4, &flatten);
     }},
};

// EXPECT_DEATH runs the case in a child process and looks for the text in what it writes to
// standard error, so a run that returns, or stops with other words, fails. GoogleTest runs suites
// whose names end in DeathTest before the others.
TEST(FaceDeathTest, NoNormalStops)
{
    for (const DegenerateCase &c : DEGENERATE_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.run(), "dist!=0");
    }
}

}  // namespace
