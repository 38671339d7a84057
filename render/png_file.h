// Writing one image as a PNG file.
#pragma once

// Writes the RGBA image of `width` by `height`, rows from the top, to
// `path` as 8-bit RGB. Refuses a file that exists unless `force`. False
// with the reason in `why`; `*exists` tells whether it was a refusal.
bool write_png(const char* path, const unsigned char* rgba, int width, int height, bool force, bool* exists, char* why,
               int why_size);
