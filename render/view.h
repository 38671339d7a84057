// Where the camera stands for a frame, and which cells are drawn as the
// viewer's mesh and which as impostors: plain arithmetic, no GL, so that
// tests call it without a context.
#pragma once

#include <borvex/draw.h>

const float START_DISTANCE = -2.0f * CLUSTER_STEP;  // scene units from the eye to the cluster's centre at the start
const float MESH_FROM_PIXELS = 40.0f;  // a cell at least this many pixels in radius on screen is drawn as the mesh
const float FLAT_BELOW = 2.0f;         // pixels: an impostor this small has one depth, its nearest point's
const int TILE = 8;                    // pixels a side of the coverage's tiles
const int DEPTH_BUCKETS = 4096;        // steps of distance the impostors are sorted by, nearest first

// The camera for one frame: the simulation's point at the image's centre,
// its distance down the view, and the scene's scale.
struct FrameView {
    float scale;      // scene units per simulation unit
    float centre[3];  // simulation units; the cluster turns about the vertical through it
    float distance;   // scene units from the eye
    bool start;       // the viewer's own start view, drawn with its own transforms
    float tilt;       // degrees the camera turns about the horizontal through `centre`, after the spin; 0 for none
};

// The viewer's view as a run starts: the cluster's origin 100 scene units away.
FrameView start_view();

// The smallest sphere about the box of `rows` that holds every cell whole,
// in simulation units: centre and radius; a radius of 0 for no rows.
void bounding_sphere(const CellRows* rows, float centre[3], float* radius);

// The view that puts the whole frame in an image of `width` by `height`
// under the viewer's lens: its bounding sphere just inside the narrower of
// the two fields of view, scaled to sit where the viewer's cluster sits.
FrameView fit_view(const CellRows* rows, int width, int height);

// Pixels per scene unit at unit distance, for an image `height` pixels tall.
double pixels_per_unit(int height);

// How a frame's cells are drawn: indices into its rows, filled by plan_frame.
struct FramePlan {
    long long* mesh;      // drawn as the mesh, in the rows' order
    long long meshes;
    long long* impostor;  // drawn as impostors: the flat ones nearest first, then the rest nearest first
    long long impostors;
    long long flat;       // the first of them, under FLAT_BELOW pixels in radius: each at the depth of its nearest point
    long long hidden;     // left out: off the image, or behind nearer impostors for certain
};

// A cell that may be drawn as an impostor, as plan_frame sees it.
struct PlanCell {
    float sx, sy;       // its centre on screen, pixels from the top left
    float depth;        // its centre's distance down the view, scene units
    float radius;       // scene units
    float slant;        // how much perspective stretches its outline there
    long long row;      // in the frame
};

// Scratch that plan_frame grows with the frame, and its coverage of one image.
struct PlanRoom {
    long long* cells;   // room for both lists
    PlanCell* found;    // the impostors' records in the rows' order
    PlanCell* sorted;   // and nearest first
    long long rows;     // rows there is room for
    float* coverage;    // per pixel, the farthest depth at which a drawn impostor surely covers it
    float* tile_far;    // per TILE by TILE pixels, the farthest of their coverage
    double* ray_across; // per pixel column, the slope across of the ray through its centres
    double* ray_down;   // per pixel row, the slope up of the ray through its centres
    int width, height;
    long long bucket[DEPTH_BUCKETS + 1];  // where each step of distance starts in the sorted list
};

// Sorts the rows of a frame into `plan`, seen through `view` turned by
// `spin` (and its tilt) in an image of `width` by `height`: cells less than
// `impostor_below` pixels in radius whose centre is in the image are
// impostors, unless nearer impostors hide them whole; the rest are meshes,
// but for those wholly off the image. False when there is no memory.
bool plan_frame(const FrameView* view, float spin, int width, int height, double impostor_below, const CellRows* rows,
                PlanRoom* room, FramePlan* plan);

// Frees the scratch.
void free_plan_room(PlanRoom* room);

// The rows of an image `height` pixels tall that each of the `count` cells
// at `cells` (indices into `rows`) may reach through `view` turned by
// `spin`: its sphere's outline, from `top[k]` to `bottom[k]` pixels from the
// image's top, with a margin for rounding; -HUGE_VALF to HUGE_VALF for a
// cell that reaches the near plane, which may cover any row.
void cell_rows_reached(const FrameView* view, float spin, int height, const CellRows* rows, const long long* cells,
                       long long count, float* top, float* bottom);
