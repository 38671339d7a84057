// Uses every function and table of the toolkit's published interface through
// the installed headers and library, as an outside program would: a function
// dropped from the library, or a header that no longer declares it, fails
// this build. The values checked only come out right if both are the real thing.
#include <borvex/box.h>
#include <borvex/matrix.h>
#include <borvex/poly.h>

#include <cstdio>

namespace {

int failures = 0;

void check(bool ok, const char *what)
{
    std::printf("%s: %s\n", what, ok ? "ok" : "wrong");
    if (!ok)
        failures++;
}

}  // namespace

int main()
{
    using namespace borvex;

    Placement p;
    mat_init(&p.transform);
    placement_translate(&p, 5, 0, 0);
    Vec3 vertices[16];
    Face faces[12];
    int vertex_cursor = 0, face_cursor = 0;
    box_build_outward(vertices, &vertex_cursor, faces, &face_cursor, 2, 4, &p.transform);
    box_build_inward(vertices, &vertex_cursor, faces, &face_cursor, 2, 4, nullptr);
    check(vertices[0].x == 4 && vertices[0].y == 1 && vertices[0].z == 2, "outward box moved by the placement");
    check(faces[0].normal.y == 1 && faces[6].normal.y == -1, "outward and inward normals");
    check(vertex_cursor == 2 * box_vertex_count() && face_cursor == 2 * box_face_count() &&
              box_vertex_count() == 8 && box_face_count() == 6,
          "box counts and cursors");

    Vec3 mesh[8];
    Face mesh_faces[6];
    Matrix4 grow;
    mat_identity(&grow);
    mat_scale(&grow, 2, 2, 2);
    box_build(mesh, nullptr, mesh_faces, nullptr, 2, 2, nullptr, 0);
    transform_mesh(&grow, mesh, 8, mesh_faces, 6);
    transform_face(&grow, &mesh_faces[0]);
    check(mesh[0].x == -4 && mesh[4].y == -2 && mesh_faces[0].normal.y == 1, "mesh and face transforms");

    Vec3 corners[4];
    vec3_set(&corners[0], 0, 0, 0);
    vec3_set(&corners[1], 1, 0, 0);
    vec3_set(&corners[2], 0, 1, 0);
    vec3_set(&corners[3], 1, 1, 0);
    Face f;
    face_init(&f, corners, 0, 1, 2, 3);
    corners[2].z = 1;
    corners[2].y = 0;
    face_normal(&f);
    check(f.normal.y == -1 && f.index[3] == 3 && f.vertex[1] == &corners[1], "faces and normals");

    Matrix4 shear, turn;
    mat_identity(&shear);
    mat_shear_z(&shear, 1, 0);
    mat_identity(&turn);
    mat_pre_multiply(&turn, &shear);
    mat_post_multiply(&turn, &grow);
    Vec3 q = {1, 0, 0};
    transform_point(&turn, &q);
    check(q.x == 2 && q.z == 2, "matrix products and transform_point");

    Placement r;
    mat_identity(&r.transform);
    placement_rotate(&r, 90, 0, 180);
    check(r.angle[0] == 1 && r.angle[1] == 3 && r.angle[2] == 0, "angle slots");

    build_trig_tables();
    check(sin_table[256] == 1.0f && cos_table[0] == 1.0f && TRIG_TABLE_SIZE == 1024, "trig tables");
    return failures == 0 ? 0 : 1;
}
