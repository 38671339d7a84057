// The camera's lens, the same in the viewer's window and in the offscreen
// image, and the view a run starts with, set up without a window.
#pragma once

const double FIELD_OF_VIEW = 45.0;   // vertical, degrees
const double NEAR_PLANE = 1.0;       // scene units
const double FAR_PLANE = 4096.0;

// The projection gluPerspective makes of a vertical field of view
// (degrees), an aspect ratio and the near and far planes, column-major.
void perspective_matrix(double fov, double aspect, double near_plane, double far_plane, double out[16]);

// Sets GL's viewport and projection for an image of `width` by `height`,
// as the viewer's window of that size has them, and a modelview at the
// camera's starting pose (the identity).
void set_start_view(int width, int height);
