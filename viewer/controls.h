// The keyboard and the mouse: key tables that change the camera's velocity
// or turn it, and mouse buttons and drags that sink, rise, turn and tilt.
#pragma once

#include "viewer.h"

const float SPEED_STEP = 0.2f;   // velocity change of one press, scene units per redraw
const float TURN_STEP = 1.0f;    // keyboard turn, degrees
const float DRAG_RATE = 0.5f;    // mouse turn and tilt, degrees per pixel

// What a key does.
enum KeyAction {
    ADD_VELOCITY,  // velocity[axis] += amount
    SET_VELOCITY,  // velocity[axis] = amount
    TURN,          // turn the camera by amount degrees about its vertical axis
    NEXT_FRAME,    // read the next frame of the dump
};

// One row of a key table.
struct KeyBinding {
    int key;             // character, or GLUT_KEY_* for the special keys
    KeyAction action;
    int axis;            // velocity component: 0 x, 1 y, 2 z
    float amount;        // scene units per redraw, or degrees
};

extern const KeyBinding LETTER_KEYS[];    // the character keys, case-sensitive
extern const int LETTER_KEY_COUNT;
extern const KeyBinding SPECIAL_KEYS[];   // the arrow keys and HOME
extern const int SPECIAL_KEY_COUNT;

// The row of `table` for `key`, or null when the key does nothing.
const KeyBinding* find_key(const KeyBinding* table, int count, int key);

// Applies a velocity row to `velocity`; other rows leave it as it is.
void apply_velocity(const KeyBinding* binding, float velocity[3]);

// A mouse button went down or up at (x, y): remembers it and sets the vertical velocity.
void press_button(ViewerState* s, int button, int state, int x, int y);

// The mouse moved to (x, y) with a button held: tilts the pitch on a left drag and
// remembers the position. Returns the turn, in degrees, that a left drag asks for.
float drag(ViewerState* s, int x, int y);

// GLUT's keyboard callback.
void keyboard(unsigned char key, int x, int y);

// GLUT's special-key callback.
void special_keys(int key, int x, int y);

// GLUT's mouse-button callback.
void mouse_button(int button, int state, int x, int y);

// GLUT's motion callback, called while a button is held.
void mouse_motion(int x, int y);
