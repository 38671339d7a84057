#include "timer.h"

#include <sys/time.h>
#include <unistd.h>

#include <csignal>

void pause_ms(int ms) {
    usleep((useconds_t)ms * 1000);
}

namespace {

struct sigaction alarm_before;  // SIGALRM's handling before the timer started
bool timer_running = false;
const char* timer_line = nullptr;
int timer_length = 0;
volatile sig_atomic_t timer_fired = 0;

// Only write(2) is safe here; the line was made before the timer started.
void write_timer_line(int) {
    ssize_t written = write(STDERR_FILENO, timer_line, (size_t)timer_length);
    (void)written;
    timer_fired = 1;
}

void set_alarm(int seconds) {
    itimerval t = {};
    t.it_value.tv_sec = seconds;
    setitimer(ITIMER_REAL, &t, nullptr);
}

}  // namespace

void start_stderr_timer(const char* line, int length, int seconds) {
    timer_line = line;
    timer_length = length;
    timer_fired = 0;
    struct sigaction a = {};
    a.sa_handler = write_timer_line;
    sigemptyset(&a.sa_mask);
    // An open or a read waiting for a pipe goes on waiting after the line.
    a.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &a, &alarm_before);
    timer_running = true;
    set_alarm(seconds);
}

void stop_stderr_timer() {
    if (!timer_running)
        return;
    set_alarm(0);
    sigaction(SIGALRM, &alarm_before, nullptr);
    timer_running = false;
}

bool stderr_timer_fired() {
    return timer_fired != 0;
}
