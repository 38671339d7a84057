// The viewer's camera at the start of a run, set up without a window: the
// same lens as its window's, looking from the same place.
#pragma once

// The projection gluPerspective makes of a vertical field of view
// (degrees), an aspect ratio and the near and far planes, column-major.
void perspective_matrix(double fov, double aspect, double near_plane, double far_plane, double out[16]);

// Sets GL's viewport and projection for an image of `width` by `height`,
// as the viewer's window of that size has them, and a modelview at the
// camera's starting pose (the identity).
void set_start_view(int width, int height);
