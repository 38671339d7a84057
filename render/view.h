// Where the camera stands for a frame, and which cells are drawn as the
// viewer's mesh and which as impostors: plain arithmetic, no GL, so that
// tests call it without a context.
#pragma once

#include "draw.h"

const float START_DISTANCE = -2.0f * CLUSTER_STEP;  // scene units from the eye to the cluster's centre at the start
const float MESH_FROM_PIXELS = 12.0f;  // a cell at least this many pixels in radius on screen is drawn as the mesh

// The camera for one frame: the simulation's point at the image's centre,
// its distance down the view, and the scene's scale.
struct FrameView {
    float scale;      // scene units per simulation unit
    float centre[3];  // simulation units; the cluster turns about the vertical through it
    float distance;   // scene units from the eye
    bool start;       // the viewer's own start view, drawn with its own transforms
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

// The eye-space position (scene units) of the simulation point `p` seen
// through `view` with the cluster turned by `spin` degrees.
void eye_position(const FrameView* view, float spin, const float p[3], double out[3]);

// Whether cell `i` of `rows` is drawn as the mesh rather than as an
// impostor: at least `impostor_below` pixels in radius in an image `height`
// pixels tall, or reaching the near plane.
bool drawn_as_mesh(const FrameView* view, float spin, int height, double impostor_below, const CellRows* rows, long long i);
