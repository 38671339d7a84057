#include "process.h"

#ifdef __linux__
#include <sched.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

bool open_in_browser(const char* url) {
    // A child that starts xdg-open and ends at once, so that the browser is
    // no child of ours and leaves no zombie behind: the middle one is waited for.
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The browser hears signals as any program does, and says what it
        // says on standard error: standard output is the server's one line.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        dup2(2, 1);
        pid_t grandchild = fork();
        if (grandchild == 0) {
            char* const argv[] = {(char*)"xdg-open", (char*)url, nullptr};
            execvp("xdg-open", argv);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void large_blocks_from_system() {
#ifdef __GLIBC__
    // A fixed threshold: glibc raises its own after each large free, keeping such blocks after.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

namespace {

sigset_t stop_signals;  // SIGINT and SIGTERM, blocked in every thread

}  // namespace

void stop_requests_begin() {
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Blocked here, and so in every thread started after: sigwait alone takes them.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
}

void wait_for_stop() {
    int heard = 0;
    while (sigwait(&stop_signals, &heard) != 0) {
    }
}
