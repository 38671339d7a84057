// The viewer's state, alive for the whole run, and its entry points, with
// the reading of frames into its table through the dump reader (dump.h):
// a frame per HOME press, read on in a redraw's share at a time. Start-up
// lives in window.h, the redraw and the camera in redraw.h, the keyboard
// and mouse in controls.h.
#pragma once

#include <borvex/dump.h>

// Everything the viewer keeps between callbacks; one instance, `viewer`.
struct ViewerState {
    int window_width;          // pixels; set by reshape
    int window_height;         // pixels; set by reshape
    float light_position[4];   // light 0, placed again on every redraw
    float spot_direction[4];   // light 0's spot direction
    DumpReader* dump_file;     // the dump's reader, or null when there is none
    const char* dump_path;     // the path the dump was opened from, for messages
    int frames_wanted;         // HOME presses whose frame is still being read
    int cell_count;            // rows of `cells` in the current frame; 0 or less draws nothing
    CellTable cells;           // the current frame
    float camera_velocity[3];  // eye-space translation per redraw, scene units
    float camera_pitch;        // tilt about the eye's x axis, degrees
    float scene_spin;          // the cluster's angle about its vertical axis, degrees in [0, 360)
    int drag_button;           // GLUT button of the latest press
    int last_mouse_x;          // mouse x at the latest press or drag, pixels
    int last_mouse_y;          // mouse y at the latest press or drag, pixels, growing downwards
    long long stop_reported;   // byte offset of the latest stop already told on stderr, or -1
    bool oversize_reported;    // a frame with cells left out has been told once
    bool negative_reported;    // a frame with a negative count has been told once
};

extern ViewerState viewer;

// The state as the program starts.
ViewerState initial_viewer_state();

// Opens the dump at `path` into `r`; a failure is told on stderr in one line naming the path.
bool open_dump(DumpReader* r, const char* path);

// Asks for the next frame of the dump (the HOME key) and starts reading it;
// a frame too large for one redraw's share goes on in read_more.
void read_frame();

// Reads on for the frames asked for, at most one redraw's share of bytes,
// telling stderr once about each new reason the viewer cannot go on.
void read_more();
