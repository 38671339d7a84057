#include "process.h"

#ifdef __linux__
#include <sched.h>
#endif
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

unsigned long long process_id() {
    return (unsigned long long)getpid();
}

const char* host_name() {
    static char host[256];
    if (!host[0]) {
        if (gethostname(host, sizeof host - 1) != 0 || !host[0])
            std::snprintf(host, sizeof host, "host");
        for (char* c = host; *c; c++)
            if (*c == '/')
                *c = '_';
    }
    return host;
}

bool process_ended(unsigned long long pid) {
    // An id no process can have is no process's: a name not made here.
    if (pid > 0x7fffffffULL)
        return false;
    return kill((pid_t)pid, 0) != 0 && errno == ESRCH;
}

int usable_cores() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (int)n : 1;
}

double cpu_seconds() {
    timespec t;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0)
        return 0;
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void fine_timer_begin() {}

void forget_x_display() {}
