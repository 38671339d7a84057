// Builds a moved box through the installed headers and library and checks a
// few values that only come out right if both are the real thing.
#include <borvex/box.h>
#include <borvex/matrix.h>

#include <cstdio>

int main()
{
    borvex::Placement p;
    borvex::mat_init(&p.transform);
    borvex::placement_translate(&p, 5, 0, 0);

    borvex::Vec3 vertices[8];
    borvex::Face faces[6];
    int vertex_cursor = 0, face_cursor = 0;
    borvex::box_build_outward(vertices, &vertex_cursor, faces, &face_cursor, 2, 4, &p.transform);

    borvex::build_trig_tables();

    const borvex::Vec3 &v = vertices[0];
    const borvex::Vec3 &n = faces[0].normal;
    const bool ok = v.x == 4 && v.y == 1 && v.z == 2 && n.x == 0 && n.y == 1 && n.z == 0 &&
                    vertex_cursor == 8 && face_cursor == 6 && borvex::sin_table[256] == 1.0f;
    std::printf("vertex 0 (%g, %g, %g), normal 0 (%g, %g, %g): %s\n", v.x, v.y, v.z, n.x, n.y,
                n.z, ok ? "ok" : "wrong");
    return ok ? 0 : 1;
}
