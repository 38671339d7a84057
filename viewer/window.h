// Start-up: the one window, its callbacks, the light and the material, and
// keeping the projection in step with the window's size.
#pragma once

#include "pace.h"

const int WINDOW_X = 100;            // window position on the screen, pixels
const int WINDOW_Y = 100;
extern const char* const WINDOW_TITLE;
extern Pacing pacing;                // the redraws' pace, set up with the window

// Initialises GLUT with the command line, opens the window and registers the callbacks.
void init_window(int* argc, char** argv);

// Asks the GL for a swap interval of 1; false where it offers no swap control.
bool set_swap_interval();

// Sets up the pace from vblank_mode and the GL's swap control; needs the window's context.
void start_pacing();

// GLUT's idle callback: waits out the pace, then redraws (redraw.h).
void paced_redraw();

// Sets up light 0 and the material that the cells are drawn with.
void init_lighting();

// GLUT's reshape callback: viewport and perspective follow the window; the camera stays.
void reshape(int width, int height);
