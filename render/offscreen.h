// Drawing frames without a window: one OSMesa context over an image in
// memory, set up as the viewer's window is at the start of a run. The
// viewer's 40x40 sphere lives in GL buffers, built once; cells small on
// screen in a frame of more than the viewer's table are drawn as impostors:
// a point each, ray-cast into a lit sphere by a fragment shader.
#pragma once

#include <borvex/draw.h>
#include "view.h"

struct osmesa_context;
struct OffscreenBands;

const int MESH_BATCH = 64;  // cells whose mesh vertices go to GL in one upload
// Fewest meshes of a frame drawn in bands: one context draws fewer faster
// than the bands repay their own cost, a copy of the whole image and a
// turn at llvmpipe's rasterizer each (about 3 ms a frame in 7 bands at 800x800).
const int BAND_FROM_MESHES = 32;

// The context, its image and the GL objects drawn with; all zero when none is open.
struct Offscreen {
    osmesa_context* context;
    unsigned char* pixels;  // RGBA bytes, rows from the top
    int width, height;
    unsigned int normals, strips;  // buffers of the sphere's unit normals and its strips, joined by restarts
    int strip_indices;             // indices in the joined strips
    unsigned int positions;        // buffer of one batch of cells' mesh vertices
    unsigned int points;           // buffer of a frame's impostors
    unsigned int program;          // the impostor shader, or 0 when GL refused it: every cell is then a mesh
    unsigned int flat_program;     // the same with each impostor's depth its nearest point's
    float* staging;                // CPU side of either buffer, grown with the frame
    long long staging_floats;
    PlanRoom plan;                 // which cells are drawn how, grown with the frame
    float background[3];           // the colour the image is cleared to, with an alpha of 0
    OffscreenBands* bands;         // the band threads, or null: this context draws the whole image
};

// Creates the context and its image of `width` by `height`, with the
// viewer's lens, light and material. False with the reason in `why`.
bool open_offscreen(Offscreen* o, int width, int height, char* why, int why_size);

// Readies an open `o` to draw each later frame of BAND_FROM_MESHES meshes
// or more and no impostors (the viewer's kind), and with `impostors_too`
// each frame with impostors too, in `threads` bands of rows (at most one a
// row, MAX_THREADS in all), each by a thread with a context, image and
// depth buffer of its own, the first by the caller with `o`'s own context:
// each with the whole image's matrices and only its rows, then copied into
// `o`'s image, pixel for pixel as one context draws it. The threads start
// at the first such frame; when they cannot, `o` draws alone. Nothing for
// 1. False, with the reason in `why`, when there is no memory.
bool open_bands(Offscreen* o, int threads, bool impostors_too, char* why, int why_size);

// The radius on screen, pixels, below which a frame of `count` rows draws a
// cell as an impostor: MESH_FROM_PIXELS, or 0 (none) for a frame the viewer
// could show whole, drawn as the viewer draws it.
double impostors_below(long long count);

// Clears the image to `rgb` from the next frame on, alpha 0, in place of
// black: glClearColor on the context, kept in `background` for any other
// context that draws the same image, to take as it opens.
void set_background(Offscreen* o, const unsigned char rgb[3]);

// Draws `rows` through `view` with the cluster turned by `spin` degrees,
// then tilted by the view's tilt about its centre, in `o`, and waits until
// the image is done; cells less than `impostor_below` pixels in radius on
// screen are drawn as impostors, the rest as the mesh.
// False when there was no memory for the frame.
bool render_cells(Offscreen* o, const CellRows* rows, float spin, const FrameView* view, double impostor_below);

// The bands the last frame was drawn in: 1 when `o`'s context drew it alone.
int bands_drawn(const Offscreen* o);

// The image: RGBA bytes, rows from the top.
const unsigned char* offscreen_pixels(const Offscreen* o);

// Frees the context and the image, and the band threads with theirs; one
// that was never opened too.
void close_offscreen(Offscreen* o);
