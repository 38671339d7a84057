#include "waiting.h"

#include <cstdio>
#include <cstring>

#include <borvex/dump.h>
#include <borvex/timer.h>

namespace {

// The line armed, kept for the timer to write whole.
char armed_line[WAITING_LINE_SIZE];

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

void read_first_bytes(DumpReader* reader) {
    // A budget of nothing stops the read as soon as bytes are held; a frame
    // needs more than one token, so none is ever taken into this table.
    CellTable table;
    int count = 0;
    FrameReport report;
    dump_read_frame(reader, &table, &count, &report, 0);
}

void arm_waiting_line(const char* line) {
    std::snprintf(armed_line, sizeof armed_line, "%s", line);
    // What stdio holds goes out before the line, in its order.
    std::fflush(stderr);
    start_stderr_timer(armed_line, (int)std::strlen(armed_line), WAITING_SECONDS);
}

void cancel_waiting_line() {
    stop_stderr_timer();
}

bool waiting_line_said() {
    return stderr_timer_fired();
}
