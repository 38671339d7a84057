// The cluster's turn about its vertical axis, the same for both front-ends:
// the viewer starts at START_SPIN and adds a step before each redraw draws,
// and the renderer's first picture is the viewer's first redraw. The angles
// are kept as written, in doubles, for the renderer's double spin; the
// viewer's spin is a float, and so is its step.
#pragma once

const double START_SPIN = 0.2;         // degrees: the cluster's angle as the viewer starts, before any redraw
const double SPIN_STEP_DEGREES = 0.2;  // degrees the cluster turns per redraw
const double FIRST_REDRAW_SPIN = START_SPIN + SPIN_STEP_DEGREES;  // degrees: its angle on the viewer's first redraw
const float SPIN_STEP = (float)SPIN_STEP_DEGREES;                 // the step as the viewer adds it

// The spin after one more redraw's step, kept in [0, 360).
float next_spin(float spin);
