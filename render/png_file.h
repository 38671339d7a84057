// Writing one image as a PNG file, whole or not at all, and telling a whole one.
#pragma once

#include <borvex/whole_file.h>

const char* const PNG_TEMPORARY_END = TEMPORARY_END;  // a picture being written is ".NAME.HOST.PID-N.tmp" beside NAME

// Writes the RGBA image of `width` by `height`, rows from the top, to
// `path` as 8-bit RGB, or RGBA with `alpha`: under a temporary name in the
// same folder, renamed to `path` once whole. Refuses a file that exists unless `force`. False
// with the reason in `why`; `*exists` tells whether it was a refusal.
bool write_png(const char* path, const unsigned char* rgba, int width, int height, bool force, bool* exists, char* why,
               int why_size, bool alpha = false);

// Whether `path` holds a whole PNG of `width` by `height`: its signature,
// its header, and chunks whose lengths lead to an IEND chunk at the file's end.
bool png_whole(const char* path, int width, int height);

// The temporary name write_png uses for `path` in this process, attempt
// `attempt`; false when it does not fit in `out`.
bool png_temporary_name(char* out, int out_size, const char* path, unsigned long long attempt);

// Deletes the temporaries left beside the names `pattern` makes by processes
// of this machine that have ended; those of other machines, which may still
// write, stay. How many went.
int remove_stale_temporaries(const char* pattern);
