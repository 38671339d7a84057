#include "pace.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

bool pacing_turned_off(const char* vblank_mode) {
    // Mesa reads the variable as a number: 0 is "never wait for the display".
    if (!vblank_mode || !vblank_mode[0])
        return false;
    char* end = nullptr;
    long value = std::strtol(vblank_mode, &end, 10);
    return *end == '\0' && value == 0;
}

bool has_extension(const char* list, const char* name) {
    if (!list || !name[0])
        return false;
    size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
        bool starts = at == list || at[-1] == ' ';
        bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends)
            return true;
    }
    return false;
}

Pacing pacing_start(bool turned_off, bool swap_interval_set) {
    Pacing p = {};
    p.mode = turned_off ? PACE_OFF : swap_interval_set ? PACE_MEASURING : PACE_BY_SLEEP;
    return p;
}

bool swap_waits_for_display(double wall, double cpu, int redraws) {
    // A swap that waits for the display is no quicker than any refresh, and
    // waits asleep; a software renderer that ignores the interval keeps the
    // process busy the whole time, and a quick GPU redraws far faster.
    if (redraws <= 0 || wall <= 0)
        return false;
    return wall / redraws >= SHORTEST_REFRESH && cpu < WAITING_SHARE * wall;
}

double pace_wait(const Pacing* p, double now) {
    if (p->mode != PACE_BY_SLEEP || p->redraws == 0)
        return 0;
    double wait = p->last_start + FRAME_SECONDS - now;
    if (wait <= 0)
        return 0;
    // Only the rest of one redraw's share, whatever the clock did.
    return wait < FRAME_SECONDS ? wait : FRAME_SECONDS;
}

namespace {

// A measurement begins at this redraw.
void begin_measurement(Pacing* p, double now, double cpu) {
    p->measure_wall = now;
    p->measure_cpu = cpu;
    p->measured = 0;
}

}  // namespace

bool pace_needs_cpu(const Pacing* p) {
    // Paced by the swap, a measurement may begin again at any redraw.
    return p->mode == PACE_MEASURING || p->mode == PACE_BY_SWAP;
}

void pace_redraw_begins(Pacing* p, double now, double cpu) {
    if (p->mode == PACE_MEASURING && p->redraws == PACE_WARMUP_REDRAWS) {
        begin_measurement(p, now, cpu);
    } else if (p->mode == PACE_MEASURING && p->redraws > PACE_WARMUP_REDRAWS && p->measured == PACE_MEASURED_REDRAWS) {
        double wall = now - p->measure_wall;
        if (!swap_waits_for_display(wall, cpu - p->measure_cpu, PACE_MEASURED_REDRAWS)) {
            p->mode = PACE_BY_SLEEP;
        } else if (++p->confirmations == PACE_CONFIRMATIONS) {
            p->mode = PACE_BY_SWAP;
            p->swap_period = wall / PACE_MEASURED_REDRAWS;
        }
        begin_measurement(p, now, cpu);
    } else if (p->mode == PACE_BY_SWAP && p->measured == PACE_MEASURED_REDRAWS) {
        // A swap that waits allows no quicker pace than it was measured at.
        if ((now - p->measure_wall) / PACE_MEASURED_REDRAWS < PACE_TOO_FAST * p->swap_period) {
            p->mode = PACE_MEASURING;
            p->confirmations = 0;
        }
        begin_measurement(p, now, cpu);
    }
    p->measured++;
    p->redraws++;
    p->last_start = now;
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleep_seconds(double seconds) {
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}
