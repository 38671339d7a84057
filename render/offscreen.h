// Drawing frames without a window: one OSMesa context over an image in
// memory, set up as the viewer's window is at the start of a run.
#pragma once

#include "draw.h"

struct osmesa_context;

// The context and its image; all zero when none is open.
struct Offscreen {
    osmesa_context* context;
    unsigned char* pixels;  // RGBA bytes, rows from the top
    int width, height;
};

// Creates the context and its image of `width` by `height`, with the
// viewer's lens, light and material. False with the reason in `why`.
bool open_offscreen(Offscreen* o, int width, int height, char* why, int why_size);

// Draws `rows` with the cluster turned by `spin` degrees, the camera at
// its start, in the context opened last, and waits until the image is done.
void render_cells(const CellRows* rows, float spin);

// The image: RGBA bytes, rows from the top.
const unsigned char* offscreen_pixels(const Offscreen* o);

// Frees the context and the image; one that was never opened too.
void close_offscreen(Offscreen* o);
