#include "offscreen.h"

#include <GL/osmesa.h>

#include <cstdio>
#include <cstdlib>

#include "lens.h"
#include "sphere.h"

bool open_offscreen(Offscreen* o, int width, int height, char* why, int why_size) {
    // RGBA with a 24-bit depth buffer, as the viewer's window has.
    o->context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!o->context) {
        std::snprintf(why, why_size, "OSMesa cannot create a GL context");
        return false;
    }
    o->pixels = (unsigned char*)std::malloc((size_t)width * height * 4);
    if (!o->pixels) {
        std::snprintf(why, why_size, "no memory for an image of %dx%d", width, height);
        close_offscreen(o);
        return false;
    }
    if (!OSMesaMakeCurrent(o->context, o->pixels, GL_UNSIGNED_BYTE, width, height)) {
        std::snprintf(why, why_size, "OSMesa cannot draw an image of %dx%d", width, height);
        close_offscreen(o);
        return false;
    }
    o->width = width;
    o->height = height;
    // Rows from the top, as PNG and the movie encoder take them.
    OSMesaPixelStore(OSMESA_Y_UP, 0);
    glEnable(GL_DEPTH_TEST);
    setup_lighting(START_LIGHT_POSITION, START_SPOT_DIRECTION);
    set_start_view(width, height);
    return true;
}

void render_cells(const CellRows* rows, float spin) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    draw_rows(rows, 0.0f, spin, START_LIGHT_POSITION, START_SPOT_DIRECTION, draw_sphere);
    glFinish();
}

const unsigned char* offscreen_pixels(const Offscreen* o) {
    return o->pixels;
}

void close_offscreen(Offscreen* o) {
    if (o->context)
        OSMesaDestroyContext(o->context);
    std::free(o->pixels);
    *o = Offscreen{};
}
