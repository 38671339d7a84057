// The scene's parts that need no GL context: the sphere's mesh, the lens's
// matrix, the spin both front-ends start from, and the rows a frame's draw
// takes from the table or from columns.
#include <gtest/gtest.h>

#include <cmath>

#include <borvex/draw.h>
#include <borvex/lens.h>
#include <borvex/sphere.h>
#include <borvex/spin.h>
#include "render/options.h"
#include "viewer/viewer.h"

namespace {

TEST(SphereMesh, HasItsPolesRingsAndClosedStrips) {
    SphereMesh mesh;
    ASSERT_TRUE(build_sphere_mesh(&mesh, 6, 4));
    EXPECT_EQ(mesh.vertex_count, 2 + 3 * 6);
    EXPECT_EQ(mesh.strip_length, 14);
    for (int i = 0; i < mesh.vertex_count; i++) {
        const float* n = mesh.normal[i];
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-6) << "normal " << i;
    }
    // Each strip closes on the vertices it opened with.
    for (int j = 0; j < mesh.stacks; j++) {
        EXPECT_EQ(mesh.strip[j][12], mesh.strip[j][0]) << "strip " << j;
        EXPECT_EQ(mesh.strip[j][13], mesh.strip[j][1]) << "strip " << j;
    }
    EXPECT_EQ(mesh.strip[0][1], 0);                      // the top pole
    EXPECT_EQ(mesh.strip[3][0], mesh.vertex_count - 1);  // the bottom pole
    float v[SPHERE_MAX_VERTICES * 3];
    sphere_vertices(&mesh, 2.5, v);
    EXPECT_FLOAT_EQ(v[2], 2.5f);
    EXPECT_FLOAT_EQ(v[3 * (mesh.vertex_count - 1) + 2], -2.5f);
    for (int bad : {0, 1, SPHERE_MAX_DIVISIONS + 1}) {
        EXPECT_FALSE(build_sphere_mesh(&mesh, bad, 4)) << bad << " slices";
        EXPECT_FALSE(build_sphere_mesh(&mesh, 6, bad)) << bad << " stacks";
    }
}

TEST(Lens, PerspectiveIsGluPerspectivesMatrix) {
    struct Case {
        double fov, aspect, near_plane, far_plane;
    } cases[] = {{FIELD_OF_VIEW, 1.0, NEAR_PLANE, FAR_PLANE}, {FIELD_OF_VIEW, 16.0 / 9.0, NEAR_PLANE, FAR_PLANE},
                 {90.0, 0.5, 0.1, 100.0}, {30.0, 2.0, 2.0, 10.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fov) + " degrees, aspect " + std::to_string(c.aspect));
        // gluPerspective's manual page: f is the cotangent of half the field of view.
        long double f = 1.0L / std::tan((long double)c.fov * 3.14159265358979323846L / 360.0L);
        long double n = c.near_plane, r = c.far_plane;
        long double expected[16] = {f / c.aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (r + n) / (n - r), -1, 0, 0,
                                    2 * r * n / (n - r), 0};
        double got[16];
        perspective_matrix(c.fov, c.aspect, c.near_plane, c.far_plane, got);
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(got[i], (double)expected[i], 1e-13 * std::fabs((double)expected[i])) << "element " << i;
    }
}

// What each front-end first hands to glRotatef: the viewer its spin after one
// redraw's step from its start, the renderer its angle at position 1 by
// default, as the float it draws with.
TEST(Spin, RendererStartsAtTheViewersFirstRedraw) {
    char name[] = "borvex-render";
    char* argv[] = {name, nullptr};
    RenderOptions o;
    parse_render_options(1, argv, &o);
    ASSERT_STREQ(o.error, "");
    float viewer_first = next_spin(initial_viewer_state().scene_spin);
    EXPECT_EQ((float)spin_at(&o, 1), viewer_first);
    EXPECT_EQ((float)START_SPIN, initial_viewer_state().scene_spin);
}

TEST(CellRows, TheTableGivesTheRowsTheViewerShowsAndColumnsEveryRow) {
    static CellTable table;
    struct Case {
        int count;
        long long rows;
    } cases[] = {{0, 0}, {1, 1}, {TABLE_ROWS - 1, TABLE_ROWS - 1}, {TABLE_ROWS, TABLE_ROWS}, {TABLE_ROWS + 1, TABLE_ROWS},
                 {2000000000, TABLE_ROWS}, {-3, -3}};
    for (const Case& c : cases) {
        CellRows rows = table_rows(&table, c.count);
        EXPECT_EQ(rows.count, c.rows) << c.count;
        EXPECT_EQ(rows.x, table.x);
        EXPECT_EQ(rows.y, table.y);
        EXPECT_EQ(rows.z, table.z);
        EXPECT_EQ(rows.radius, table.radius);
        EXPECT_EQ(rows.red, table.red);
        EXPECT_EQ(rows.green, table.green);
        EXPECT_EQ(rows.blue, table.blue);
    }
    float reals[4][3];
    int integers[3][3];
    CellColumns columns = {reals[0], reals[1], reals[2], reals[3], integers[0], integers[1], integers[2], 3, 3};
    CellRows rows = column_rows(&columns);
    EXPECT_EQ(rows.count, 3);
    EXPECT_EQ(rows.x, reals[0]);
    EXPECT_EQ(rows.y, reals[1]);
    EXPECT_EQ(rows.z, reals[2]);
    EXPECT_EQ(rows.radius, reals[3]);
    EXPECT_EQ(rows.red, integers[0]);
    EXPECT_EQ(rows.green, integers[1]);
    EXPECT_EQ(rows.blue, integers[2]);
}

}  // namespace
