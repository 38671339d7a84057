// The redraws' pace: a swap interval of 1 where the GL offers one and it
// holds, otherwise at most one redraw every FRAME_SECONDS, the rest of the
// time slept; vblank_mode=0 in the environment turns both off.
#pragma once

#include <borvex/process.h>  // cpu_seconds(): the CPU time the process has used, all its threads together

const double FRAME_SECONDS = 1.0 / 60.0;      // shortest time from one redraw's start to the next when the GL does not pace them
const int PACE_WARMUP_REDRAWS = 5;            // redraws left out before the swap's pace is measured
const int PACE_MEASURED_REDRAWS = 30;         // redraws over which the swap's pace is measured
const double SHORTEST_REFRESH = 1.0 / 250.0;  // seconds: no display refreshes faster
const double WAITING_SHARE = 0.5;             // a swap that waits for the display leaves the process busy less than this share

// How the redraws are paced.
enum PaceMode {
    PACE_OFF,        // as fast as the GL goes: vblank_mode=0
    PACE_MEASURING,  // a swap interval was set; the first redraws tell whether the swap waits
    PACE_BY_SWAP,    // the swap waits for the display
    PACE_BY_SLEEP,   // the viewer sleeps out the rest of each FRAME_SECONDS
};

// The pace's state, kept between redraws.
struct Pacing {
    PaceMode mode;
    int redraws;          // redraws begun so far
    double last_start;    // wall clock at the latest redraw's start, seconds
    double measure_wall;  // wall clock where the measurement began, seconds
    double measure_cpu;   // the process's CPU time there, seconds
};

// True when the value of vblank_mode (null when unset) asks for no pacing at all.
bool pacing_turned_off(const char* vblank_mode);

// True when `name` is a whole word of the space-separated extension list (null for none).
bool has_extension(const char* list, const char* name);

// The pace as the viewer starts: off, measuring the swap, or by sleep.
Pacing pacing_start(bool turned_off, bool swap_interval_set);

// True when `redraws` redraws in `wall` seconds, with `cpu` seconds of the
// process's CPU time among them, were held back by the display's refresh.
bool swap_waits_for_display(double wall, double cpu, int redraws);

// Seconds to wait, at wall clock `now`, before the next redraw may begin.
double pace_wait(const Pacing* p, double now);

// A redraw begins at wall clock `now`, with `cpu` seconds of CPU time used so
// far; at the measurement's end, chooses between the swap and the sleep.
void pace_redraw_begins(Pacing* p, double now, double cpu);

// A wall clock that only goes forward, seconds.
double wall_seconds();

// Sleeps for `seconds` (a fraction of a redraw, not whole milliseconds).
void sleep_seconds(double seconds);
