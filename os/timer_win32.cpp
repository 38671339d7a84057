#include "timer.h"

#include <windows.h>

void pause_ms(int ms) {
    Sleep((DWORD)ms);
}

namespace {

HANDLE line_timer = nullptr;
const char* timer_line = nullptr;
int timer_length = 0;
volatile LONG timer_fired = 0;

// On a thread of the timer queue, while the main thread waits.
void CALLBACK write_timer_line(void*, BOOLEAN) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), timer_line, (DWORD)timer_length, &written, nullptr);
    InterlockedExchange(&timer_fired, 1);
}

}  // namespace

void start_stderr_timer(const char* line, int length, int seconds) {
    timer_line = line;
    timer_length = length;
    InterlockedExchange(&timer_fired, 0);
    if (!CreateTimerQueueTimer(&line_timer, nullptr, write_timer_line, nullptr, (DWORD)seconds * 1000, 0,
                               WT_EXECUTEONLYONCE))
        line_timer = nullptr;
}

void stop_stderr_timer() {
    // INVALID_HANDLE_VALUE waits for a callback under way to end.
    if (line_timer)
        DeleteTimerQueueTimer(nullptr, line_timer, INVALID_HANDLE_VALUE);
    line_timer = nullptr;
}

bool stderr_timer_fired() {
    return InterlockedCompareExchange(&timer_fired, 0, 0) != 0;
}
