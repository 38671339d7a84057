// The viewer's look and lens, as scene/ and viewer/ set them up for GL's
// fixed pipeline: the page draws with the same numbers so that a frame
// looks like the viewer's picture.

export const SCENE_SCALE = 40;              // scene units per simulation unit (scene/draw.h)
export const START_DISTANCE = 100;          // scene units from the eye to the cluster's centre at the start
export const FIRST_REDRAW_SPIN = 0.4;       // degrees: the cluster's turn on the viewer's first redraw (scene/spin.h)
export const FIELD_OF_VIEW = 45;            // vertical, degrees (scene/lens.h)
export const NEAR_PLANE = 1;                // scene units
export const FAR_PLANE = 4096;
export const BACKGROUND = [0, 0, 0, 1];     // the viewer never sets a clear colour: GL's black

// Light 0 (scene/draw.cpp): positional, far out on the negative x axis of
// the camera's starting pose, placed before the cluster turns, so it stays
// where the camera is while the cluster turns under it.
export const LIGHT_POSITION = [-1000, 0, 0];
export const LIGHT_AMBIENT = 0.1;
export const LIGHT_DIFFUSE = 0.7;
export const LIGHT_SPECULAR = 1.0;
export const MODEL_AMBIENT = 0.2;           // GL's light model ambient, left at its default
// The material: the colour tracks the ambient term only (glColorMaterial
// GL_AMBIENT); diffuse stays GL's default grey, specular white at shininess 128.
export const MATERIAL_DIFFUSE = 0.8;
export const MATERIAL_SPECULAR = 1.0;
export const SHININESS = 128;
// The spot cutoff stays at 180 degrees: no spotlight, so the spot direction
// and exponent show nothing; no attenuation; the viewer at infinity.

// The viewer's camera keys (viewer/controls.cpp).
export const SPEED_STEP = 0.2;              // scene units per redraw, per press of w/s/a/d
export const TURN_STEP = 1;                 // degrees per press of e/q
export const DRAG_RATE = 0.5;               // degrees per pixel of a left drag
export const REDRAWS_PER_SECOND = 60;       // the viewer's pace, which its velocities are counted in
