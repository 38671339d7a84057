#include "waiting.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "dump.h"

namespace {

// The line armed, ready for a signal handler or a timer thread to write whole.
char armed_line[WAITING_LINE_SIZE];
int armed_length = 0;
// Set where the line is written, from a signal handler or a timer thread.
volatile std::sig_atomic_t line_said = 0;

}  // namespace

void waiting_line(char* out, int out_size, const char* program, const char* path, WaitingFor what) {
    switch (what) {
    case WAITING_FOR_WRITER: std::snprintf(out, out_size, "%s: waiting for a writer on %s\n", program, path); break;
    case WAITING_FOR_INPUT: std::snprintf(out, out_size, "%s: waiting for standard input\n", program); break;
    case WAITING_FOR_DUMP: std::snprintf(out, out_size, "%s: waiting for %s to appear\n", program, path); break;
    }
}

void never_appeared_line(char* out, int out_size, const char* program, const char* path) {
    std::snprintf(out, out_size, "%s: %s never appeared\n", program, path);
}

bool read_may_wait(const char* path, WaitingFor* what) {
    if (std::strcmp(path, "-") == 0) {
        *what = WAITING_FOR_INPUT;
        return true;
    }
    FileStatus st;
    file_status(path, &st);
    *what = WAITING_FOR_WRITER;
    return st.exists && !st.regular && !st.directory;
}

bool waiting_line_said() {
    return line_said != 0;
}

void read_first_bytes(DumpReader* reader) {
    // A budget of nothing stops the read as soon as bytes are held; a frame
    // needs more than one token, so none is ever taken into this table.
    CellTable table;
    int count = 0;
    FrameReport report;
    dump_read_frame(reader, &table, &count, &report, 0);
}

#ifdef _WIN32

#include <windows.h>

namespace {

HANDLE timer = nullptr;

void CALLBACK say_waiting(void*, BOOLEAN) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), armed_line, (DWORD)armed_length, &written, nullptr);
    line_said = 1;
}

}  // namespace

void arm_waiting_line(const char* line) {
    std::snprintf(armed_line, sizeof armed_line, "%s", line);
    armed_length = (int)std::strlen(armed_line);
    line_said = 0;
    std::fflush(stderr);
    if (!CreateTimerQueueTimer(&timer, nullptr, say_waiting, nullptr, WAITING_SECONDS * 1000, 0,
                               WT_EXECUTEONLYONCE))
        timer = nullptr;
}

void cancel_waiting_line() {
    // Waits for a line being written to be whole.
    if (timer)
        DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
    timer = nullptr;
}

#else

#include <csignal>
#include <sys/time.h>
#include <unistd.h>

namespace {

struct sigaction before;  // SIGALRM's handling before the line was armed
bool armed = false;

// Only write(2) is safe here; the line was made before the timer started.
void say_waiting(int) {
    ssize_t written = write(STDERR_FILENO, armed_line, (size_t)armed_length);
    (void)written;
    line_said = 1;
}

void set_timer(int seconds) {
    itimerval t = {};
    t.it_value.tv_sec = seconds;
    setitimer(ITIMER_REAL, &t, nullptr);
}

}  // namespace

void arm_waiting_line(const char* line) {
    std::snprintf(armed_line, sizeof armed_line, "%s", line);
    armed_length = (int)std::strlen(armed_line);
    line_said = 0;
    // What stdio holds goes out before the line, in its order.
    std::fflush(stderr);
    struct sigaction a = {};
    a.sa_handler = say_waiting;
    sigemptyset(&a.sa_mask);
    // An open or a read waiting for a pipe goes on waiting after the line.
    a.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &a, &before);
    armed = true;
    set_timer(WAITING_SECONDS);
}

void cancel_waiting_line() {
    if (!armed)
        return;
    set_timer(0);
    sigaction(SIGALRM, &before, nullptr);
    armed = false;
}

#endif
