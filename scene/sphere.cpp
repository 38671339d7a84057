#include "sphere.h"

#include <GL/gl.h>

#include <cmath>

namespace {

// The mesh of the latest call and its vertices, kept so that the many
// spheres of a frame build the mesh once.
struct SphereState {
    SphereMesh mesh;
    bool built;
    float vertices[SPHERE_MAX_VERTICES][3];
};
SphereState sphere_state;

// Cosines and sines of `divisions` equal steps of `whole` radians. The
// step is a float division of the float angle and each angle a float
// multiple of it, the cosine and sine taken in double: the toolkit's angles,
// to the last bit.
void angle_table(int divisions, float whole, float* cosines, float* sines) {
    float step = whole / (float)divisions;
    for (int i = 0; i <= divisions; i++) {
        float angle = step * (float)i;
        cosines[i] = (float)std::cos((double)angle);
        sines[i] = (float)std::sin((double)angle);
    }
}

}  // namespace

bool build_sphere_mesh(SphereMesh* mesh, int slices, int stacks) {
    if (slices < 2 || slices > SPHERE_MAX_DIVISIONS || stacks < 2 || stacks > SPHERE_MAX_DIVISIONS)
        return false;
    float slice_cos[SPHERE_MAX_DIVISIONS + 1], slice_sin[SPHERE_MAX_DIVISIONS + 1];
    float stack_cos[SPHERE_MAX_DIVISIONS + 1], stack_sin[SPHERE_MAX_DIVISIONS + 1];
    angle_table(slices, (float)(2.0 * M_PI), slice_cos, slice_sin);
    angle_table(stacks, (float)M_PI, stack_cos, stack_sin);
    mesh->slices = slices;
    mesh->stacks = stacks;

    // From the top pole down; around each ring clockwise seen from above.
    int n = 0;
    float* v = mesh->normal[n++];
    v[0] = 0.0f, v[1] = 0.0f, v[2] = 1.0f;
    for (int j = 1; j < stacks; j++)
        for (int i = 0; i < slices; i++) {
            v = mesh->normal[n++];
            v[0] = slice_cos[i] * stack_sin[j];
            v[1] = -slice_sin[i] * stack_sin[j];
            v[2] = stack_cos[j];
        }
    v = mesh->normal[n++];
    v[0] = 0.0f, v[1] = 0.0f, v[2] = -1.0f;
    mesh->vertex_count = n;

    // Stack j joins ring j (below) to ring j - 1 (above), vertex by vertex
    // around and back to the first; a pole stands in for the ring beyond it.
    int bottom = n - 1;
    mesh->strip_length = 2 * (slices + 1);
    for (int j = 0; j < stacks; j++) {
        unsigned short* s = mesh->strip[j];
        for (int k = 0; k <= slices; k++) {
            int i = k % slices;
            s[2 * k] = (unsigned short)(j == stacks - 1 ? bottom : 1 + j * slices + i);
            s[2 * k + 1] = (unsigned short)(j == 0 ? 0 : 1 + (j - 1) * slices + i);
        }
    }
    return true;
}

void sphere_vertices(const SphereMesh* mesh, double radius, float* out) {
    float r = (float)radius;
    for (int i = 0; i < mesh->vertex_count; i++)
        for (int c = 0; c < 3; c++)
            out[3 * i + c] = r * mesh->normal[i][c];
}

void draw_sphere(double radius, int slices, int stacks) {
    SphereState& s = sphere_state;
    if (!s.built || s.mesh.slices != slices || s.mesh.stacks != stacks) {
        s.built = build_sphere_mesh(&s.mesh, slices, stacks);
        if (!s.built)
            return;
    }
    sphere_vertices(&s.mesh, radius, &s.vertices[0][0]);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, s.vertices);
    glNormalPointer(GL_FLOAT, 0, s.mesh.normal);
    for (int j = 0; j < s.mesh.stacks; j++)
        glDrawElements(GL_TRIANGLE_STRIP, s.mesh.strip_length, GL_UNSIGNED_SHORT, s.mesh.strip[j]);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}
