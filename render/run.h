// One run of the renderer: reads the dump front to back, hands the frames
// asked for to the rendering processes, writes the files or the movie in
// the dump's order, and tells progress and problems on stderr.
#pragma once

#include "options.h"

// Renders as `options` ask; returns the exit status.
int run_render(const RenderOptions* options);
