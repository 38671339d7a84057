// The scene as GL draws it, with no window system: the light and the
// material, the camera moves and the draw of one frame. The viewer calls it
// from its GLUT callbacks and the offscreen renderer from its own loop; the
// program that links it supplies the GL library and the sphere.
#pragma once

#include <borvex/dump.h>

const float SCENE_SCALE = 40.0f;     // scene units per simulation unit
const float CLUSTER_STEP = -50.0f;   // the cluster's centre sits two of these down the view
const int SPHERE_SLICES = 40;        // sphere tessellation, both ways
// Light 0 as a run starts, placed again on every redraw: a positional
// light far out on the negative x axis, and its spot direction.
const float START_LIGHT_POSITION[4] = {-1000.0f, 0.0f, 0.0f, 1.0f};
const float START_SPOT_DIRECTION[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// Draws a lit solid sphere of `radius` about the origin in the current
// colour, `slices` around and `stacks` from pole to pole (glutSolidSphere's signature).
typedef void (*SphereFunction)(double radius, int slices, int stacks);

// Sets up light 0 at `light_position` and the material that the cells are drawn with.
void setup_lighting(const float light_position[4], const float spot_direction[4]);

// A frame's cells to draw, as columns of any length: a view of the table
// or of columns, owned by whoever filled them.
struct CellRows {
    const float* x;       // centre, simulation units
    const float* y;
    const float* z;
    const float* radius;  // simulation units
    const int* red;       // colour components, 1 is full intensity
    const int* green;
    const int* blue;
    long long count;      // rows to draw; 0 or less draws none
};

// A field's column of the rows, by CellField, as table_reals and table_ints give the table's.
const float*& rows_reals(CellRows* rows, int field);
const int*& rows_ints(CellRows* rows, int field);

// The rows of the table the viewer shows: the count, at most TABLE_ROWS.
CellRows table_rows(const CellTable* cells, int cell_count);

// Every row of a frame read into columns.
CellRows column_rows(const CellColumns* columns);

// Draws one frame's cells under the current modelview, the camera pose,
// which it leaves as it found it: places the light, tilts by `pitch`, moves
// to the cluster's centre, turns it by `spin` degrees and draws one sphere
// per row.
void draw_rows(const CellRows* rows, float pitch, float spin, const float light_position[4],
               const float spot_direction[4], SphereFunction sphere);

// draw_rows of the table's rows (none for a count of 0 or less).
void draw_frame(const CellTable* cells, int cell_count, float pitch, float spin, const float light_position[4],
                const float spot_direction[4], SphereFunction sphere);

// Moves the camera: modelview <- T(x, y, z) * modelview.
void eye_translate(float x, float y, float z);

// Turns the camera by `angle` degrees about (ax, ay, az): modelview <- R * modelview.
void eye_rotate(float angle, float ax, float ay, float az);
