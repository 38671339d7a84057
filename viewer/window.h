// Start-up: the one window, its callbacks, the light and the material, and
// keeping the projection in step with the window's size.
#pragma once

const int WINDOW_X = 100;            // window position on the screen, pixels
const int WINDOW_Y = 100;
extern const char* const WINDOW_TITLE;

// Initialises GLUT with the command line, opens the window and registers the callbacks.
void init_window(int* argc, char** argv);

// Sets up light 0 and the material that the cells are drawn with.
void init_lighting();

// GLUT's reshape callback: viewport and perspective follow the window; the camera stays.
void reshape(int width, int height);
