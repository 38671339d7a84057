/*
 * Turns GLUT input into camera changes. Keys are looked up in a table and run by one shared
 * routine, while presses and drags update the state they are handed. The callbacks at the end tie
 * this to the global viewer. A drag measures from the position stored by the press or drag before
 * it.
 */
#include "controls.h"

#include <GL/glut.h>

#include <borvex/draw.h>

// Space stops only the vertical component; motion along x and z goes on.
const KeyBinding LETTER_KEYS[] = {
    {'w', ADD_VELOCITY, 2, +SPEED_STEP},
    {'s', ADD_VELOCITY, 2, -SPEED_STEP},
    {'a', ADD_VELOCITY, 0, +SPEED_STEP},
    {'d', ADD_VELOCITY, 0, -SPEED_STEP},
    {' ', SET_VELOCITY, 1, 0.0f},
    {'e', TURN, 1, +TURN_STEP},
    {'q', TURN, 1, -TURN_STEP},
};
const int LETTER_KEY_COUNT = sizeof LETTER_KEYS / sizeof LETTER_KEYS[0];

// Arrows set the speed where letters add to it: UP twice leaves 0.2, but w twice from rest gives
// 0.4.
const KeyBinding SPECIAL_KEYS[] = {
    {GLUT_KEY_UP, SET_VELOCITY, 2, +SPEED_STEP},
    {GLUT_KEY_DOWN, SET_VELOCITY, 2, -SPEED_STEP},
    {GLUT_KEY_LEFT, SET_VELOCITY, 0, +SPEED_STEP},
    {GLUT_KEY_RIGHT, SET_VELOCITY, 0, -SPEED_STEP},
    {GLUT_KEY_HOME, NEXT_FRAME, 0, 0.0f},
};
const int SPECIAL_KEY_COUNT = sizeof SPECIAL_KEYS / sizeof SPECIAL_KEYS[0];

// Letters and special keys need separate tables because their codes overlap: GLUT_KEY_LEFT and 'd'
// are both 100.
const KeyBinding* find_key(const KeyBinding* table, int count, int key) {
    for (int i = 0; i < count; i++)
        if (table[i].key == key)
            return &table[i];
    return nullptr;
}

void apply_velocity(const KeyBinding* binding, float velocity[3]) {
    if (binding->action == ADD_VELOCITY)
        velocity[binding->axis] += binding->amount;
    else if (binding->action == SET_VELOCITY)
        velocity[binding->axis] = binding->amount;
}

void press_button(ViewerState* s, int button, int state, int x, int y) {
    // A release changes nothing: a sink or rise goes on until space stops it.
    if (state != GLUT_DOWN)
        return;
    s->drag_button = button;
    s->last_mouse_x = x;
    s->last_mouse_y = y;
    if (button == GLUT_RIGHT_BUTTON)
        s->camera_velocity[1] = SPEED_STEP;
    else if (button == GLUT_MIDDLE_BUTTON)
        s->camera_velocity[1] = -SPEED_STEP;
}

float drag(ViewerState* s, int x, int y) {
    float turn = 0.0f;
    // Moving 10 pixels right and 4 down returns a turn of 5 degrees and adds 2 to the pitch.
    if (s->drag_button == GLUT_LEFT_BUTTON) {
        s->camera_pitch += (float)(y - s->last_mouse_y) * DRAG_RATE;
        turn = (float)(x - s->last_mouse_x) * DRAG_RATE;
    }
    // Stored after the differences are taken, and for every button, so the next call measures only
    // new movement.
    s->last_mouse_x = x;
    s->last_mouse_y = y;
    return turn;
}

static void run_key(const KeyBinding* binding) {
    if (!binding)
        return;
    if (binding->action == TURN)
        eye_rotate(binding->amount, 0.0f, 1.0f, 0.0f);
    else if (binding->action == NEXT_FRAME)
        read_frame();
    else
        apply_velocity(binding, viewer.camera_velocity);
}

void keyboard(unsigned char key, int, int) {
    run_key(find_key(LETTER_KEYS, LETTER_KEY_COUNT, key));
}

void special_keys(int key, int, int) {
    run_key(find_key(SPECIAL_KEYS, SPECIAL_KEY_COUNT, key));
}

void mouse_button(int button, int state, int x, int y) {
    press_button(&viewer, button, state, x, y);
}

void mouse_motion(int x, int y) {
    bool turning = viewer.drag_button == GLUT_LEFT_BUTTON;
    // The tilt is already in the state by now; only the turn is left to apply.
    float turn = drag(&viewer, x, y);
    if (turning)
        eye_rotate(turn, 0.0f, 1.0f, 0.0f);
}
