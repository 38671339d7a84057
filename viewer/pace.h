// The redraws' pace: a swap interval of 1 where the GL offers one and it
// is seen to hold, otherwise at most one redraw every FRAME_SECONDS, the
// rest of the time slept; vblank_mode=0 in the environment turns both off.
// A process the system leaves waiting for a core looks like one whose swap
// waits, so the swap is trusted only after several measurements in a row
// find it waiting, and measured again whenever redraws come faster than it
// was seen to allow.
#pragma once

#include <borvex/process.h>  // cpu_seconds(): the CPU time the process has used, all its threads together

const double FRAME_SECONDS = 1.0 / 60.0;      // shortest time from one redraw's start to the next when the GL does not pace them
const int PACE_WARMUP_REDRAWS = 5;            // redraws left out before the swap's pace is measured
const int PACE_MEASURED_REDRAWS = 30;         // redraws over which the swap's pace is measured
const int PACE_CONFIRMATIONS = 3;             // measurements in a row that must find the swap waiting
const double PACE_TOO_FAST = 0.75;            // redraws this much quicker than the swap's period show that it no longer waits
const double SHORTEST_REFRESH = 1.0 / 250.0;  // seconds: no display refreshes faster
const double WAITING_SHARE = 0.5;             // a swap that waits for the display leaves the process busy less than this share

// How the redraws are paced.
enum PaceMode {
    PACE_OFF,        // as fast as the GL goes: vblank_mode=0
    PACE_MEASURING,  // a swap interval was set; the redraws tell whether the swap waits
    PACE_BY_SWAP,    // the swap waits for the display, as measured; watched in case it stops
    PACE_BY_SLEEP,   // the viewer sleeps out the rest of each FRAME_SECONDS, from then on
};

// The pace's state, kept between redraws.
struct Pacing {
    PaceMode mode;
    int redraws;          // redraws begun so far
    double last_start;    // wall clock at the latest redraw's start, seconds
    double measure_wall;  // wall clock where the latest measurement began, seconds
    double measure_cpu;   // the process's CPU time there, seconds
    int measured;         // redraws begun since then
    int confirmations;    // measurements in a row that found the swap waiting
    double swap_period;   // seconds per redraw in the latest of them, once the swap is trusted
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
// far (read only when pace_needs_cpu says so). After PACE_CONFIRMATIONS measurements
// that find the swap waiting, the swap paces; after one that does not, the
// sleep. Paced by the swap, redraws that come PACE_TOO_FAST of its period
// start the measuring again.
void pace_redraw_begins(Pacing* p, double now, double cpu);

// Whether pace_redraw_begins reads the CPU time at this redraw.
bool pace_needs_cpu(const Pacing* p);

// A wall clock that only goes forward, seconds.
double wall_seconds();

// Sleeps for `seconds` (a fraction of a redraw, not whole milliseconds).
void sleep_seconds(double seconds);
