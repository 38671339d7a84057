// A solid sphere made of the same vertices, normals and triangle strips as
// the windowing toolkit's own, so that a frame drawn without a window
// matches the viewer's window pixel for pixel.
#pragma once

const int SPHERE_MAX_DIVISIONS = 64;  // most slices, and most stacks, a sphere may have
const int SPHERE_MAX_VERTICES = 2 + (SPHERE_MAX_DIVISIONS - 1) * SPHERE_MAX_DIVISIONS;

// One tessellation: unit normals, and the strips that join them. A vertex
// is the sphere's radius times its normal.
struct SphereMesh {
    int slices;        // divisions around the axis
    int stacks;        // divisions from pole to pole
    int vertex_count;  // the top pole, stacks - 1 rings of slices vertices from the top, the bottom pole
    float normal[SPHERE_MAX_VERTICES][3];
    unsigned short strip[SPHERE_MAX_DIVISIONS][2 * (SPHERE_MAX_DIVISIONS + 1)];  // one triangle strip per stack, top first
    int strip_length;  // indices in each strip
};

// Builds the mesh of `slices` by `stacks`; false, building nothing, unless
// both lie in 2..SPHERE_MAX_DIVISIONS.
bool build_sphere_mesh(SphereMesh* mesh, int slices, int stacks);

// The vertices of `mesh` for a sphere of `radius`, three floats each, into `out`.
void sphere_vertices(const SphereMesh* mesh, double radius, float* out);

// Draws a lit solid sphere of `radius` about the origin in the current
// colour (a SphereFunction); nothing when the divisions are out of range.
void draw_sphere(double radius, int slices, int stacks);
