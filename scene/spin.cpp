#include "spin.h"

float next_spin(float spin) {
    // Wrapping keeps the step even: a float far from zero cannot add 0.2 exactly.
    float next = spin + SPIN_STEP;
    if (next >= 360.0f)
        next -= 360.0f;
    return next;
}
