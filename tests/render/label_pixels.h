// The pixels a label should cover, reckoned from stb_easy_font's own quads of
// its text rather than from the renderer's drawing of them.
#pragma once

#include <string>
#include <vector>

#include <stb_easy_font.h>

// The pixels of a `width` by `height` image that the quads of `text` cover,
// each font unit `scale` pixels, the text three units in from the top-left
// corner; rows from the top.
inline std::vector<bool> label_pixels(const std::string& text, int width, int height, int scale) {
    std::vector<bool> on((size_t)width * height, false);
    std::vector<char> quads(1 << 20);
    std::string copy = text;
    int count = stb_easy_font_print(0, 0, &copy[0], nullptr, quads.data(), (int)quads.size());
    for (int q = 0; q < count; q++) {
        const float* v = (const float*)(quads.data() + 64 * q);
        // Corners 0 and 2 of the quad, 16 bytes a corner.
        int x0 = (int)v[0], y0 = (int)v[1], x1 = (int)v[8], y1 = (int)v[9];
        for (int y = (3 + y0) * scale; y < (3 + y1) * scale; y++)
            for (int x = (3 + x0) * scale; x < (3 + x1) * scale; x++)
                if (x < width && y < height)
                    on[(size_t)y * width + x] = true;
    }
    return on;
}
