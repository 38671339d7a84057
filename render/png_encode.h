// A PNG's bytes made from an image in memory, deterministically: the same
// pixels give the same bytes. Each row is filtered by the one above it and
// compressed with codes fitted to each band of rows; repeats of the pixel
// before are the only matches sought, which keeps a frame of mostly
// background quick to encode.
#pragma once

#include <cstddef>

// A PNG file's bytes, in memory from malloc: the caller frees `data`.
struct PngBytes {
    unsigned char* data;
    size_t size, room;
};

// Encodes the RGBA image of `width` by `height`, rows from the top, as an
// 8-bit PNG of `channels` a pixel: 3 for RGB (the alpha left out), 4 for
// RGBA. False when there is no memory.
bool encode_png(const unsigned char* rgba, int width, int height, int channels, PngBytes* out);
