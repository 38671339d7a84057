#include "arrays.h"

#include <cstdlib>

void arrays_init(FrameArrays* a) {
    a->xyz = nullptr;
    a->radius = nullptr;
    a->rgb = nullptr;
    a->count = 0;
}

void arrays_free(FrameArrays* a) {
    std::free(a->xyz);
    std::free(a->radius);
    std::free(a->rgb);
    arrays_init(a);
}

bool take_arrays(CellColumns* columns, FrameArrays* a) {
    arrays_init(a);
    long long n = columns->count;
    if (n <= 0)
        return true;
    size_t rows = (size_t)n;
    a->xyz = (float*)std::malloc(rows * 3 * sizeof(float));
    a->rgb = (int*)std::malloc(rows * 3 * sizeof(int));
    // The columns keep room for the largest frame so far: they get a fresh
    // radius column of that room, and this frame's is cut to its rows.
    float* fresh = (float*)std::malloc((size_t)columns->capacity * sizeof(float));
    if (!a->xyz || !a->rgb || !fresh) {
        std::free(fresh);
        arrays_free(a);
        return false;
    }
    const float *x = columns->x, *y = columns->y, *z = columns->z;
    const int *red = columns->red, *green = columns->green, *blue = columns->blue;
    for (size_t i = 0; i < rows; i++) {
        a->xyz[3 * i] = x[i];
        a->xyz[3 * i + 1] = y[i];
        a->xyz[3 * i + 2] = z[i];
        a->rgb[3 * i] = red[i];
        a->rgb[3 * i + 1] = green[i];
        a->rgb[3 * i + 2] = blue[i];
    }
    a->radius = columns->radius;
    columns->radius = fresh;
    if (columns->capacity > 2 * n) {
        void* cut = std::realloc(a->radius, rows * sizeof(float));
        if (cut)
            a->radius = (float*)cut;
    }
    a->count = n;
    return true;
}
