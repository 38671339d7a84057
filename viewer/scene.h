// Drawing the scene and moving the camera. The camera pose is the GL
// modelview matrix itself: it starts as the identity, is never reset, and
// changes only through eye_translate and eye_rotate, in eye coordinates.
#pragma once

const float SCENE_SCALE = 40.0f;     // scene units per simulation unit
const float SPIN_STEP = 0.2f;        // degrees the cluster turns per redraw
const float CLUSTER_STEP = -50.0f;   // the cluster's centre sits two of these down the view
const int SPHERE_SLICES = 40;        // sphere tessellation, both ways

// The spin after one more redraw's step, kept in [0, 360).
float next_spin(float spin);

// Draws one frame (GLUT's display and idle callback): moves the camera by its
// velocity, places the light, tilts by the pitch and draws the spinning cells.
void display();

// Moves the camera: modelview <- T(x, y, z) * modelview.
void eye_translate(float x, float y, float z);

// Turns the camera by `angle` degrees about (ax, ay, az): modelview <- R * modelview.
void eye_rotate(float angle, float ax, float ay, float az);
