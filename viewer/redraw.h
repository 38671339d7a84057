// The viewer's redraw: the scene's draw of a frame (draw.h) under the camera
// that the keys and the mouse move. The camera pose is the GL modelview
// matrix itself: it starts as the identity, is never reset, and changes only
// through eye_translate and eye_rotate, in eye coordinates.
#pragma once

// Draws one frame (GLUT's display and idle callback): moves the camera by its
// velocity, advances the spin and draws the current frame's cells.
void display();
