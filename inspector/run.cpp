#include "run.h"

#include <cstdio>

#include "check.h"
#include "command.h"
#include "progress.h"
#include "report.h"
#include "waiting.h"

volatile std::sig_atomic_t check_interrupted = 0;

namespace {

const int PROGRESS_WIDTH = 40;    // characters in the progress bar
const int PROGRESS_EVERY = 256;   // reads between two looks at the progress
const int FOLLOW_PAUSE_MS = 200;  // between two looks at a followed dump

void print_problems(const CheckStep* step, const char* path, bool json, FILE* out, long long* printed) {
    for (int i = 0; i < step->problem_count; i++, (*printed)++) {
        if (json) {
            print_json_problem(out, &step->problems[i], *printed == 0);
        } else {
            char line[PROBLEM_TEXT + DUMP_PATH_MAX + 64];
            format_problem(line, sizeof line, path, &step->problems[i]);
            std::fprintf(out, "%s\n", line);
        }
    }
    std::fflush(out);
}

// What a followed check that has read nothing waits for: the dump to appear,
// or a writer on the pipe it is; false for a plain file, which may just be empty.
bool follow_waits_for(DumpReader* reader, bool opened, WaitingFor* what) {
    FileStatus st;
    dump_status(reader, &st);
    *what = opened ? WAITING_FOR_WRITER : WAITING_FOR_DUMP;
    return !opened || (st.exists && !st.regular);
}

}  // namespace

int check_dump(DumpReader* reader, const char* path, bool json, FILE* out, FILE* progress, long long total_bytes,
               bool follow, bool strict) {
    Checker c;
    CheckStep step;
    start_check(&c, reader, follow, strict);
    bool opened = dump_is_open(reader);
    // A followed dump that never appears has no report, as one that cannot be opened.
    bool started = opened;
    if (json && started)
        print_json_start(out, path);
    long long printed = 0, reads = 0;
    ProgressBar bar;
    start_bar(&bar, progress, "borvex-check", PROGRESS_WIDTH, PROGRESS_WIDTH + 22);
    double began = seconds_now();
    bool wait_told = false;
    while (true) {
        while (!check_interrupted && check_step(&c, &step)) {
            print_problems(&step, path, json, out, &printed);
            if (progress && ++reads % PROGRESS_EVERY == 0)
                draw_percent(&bar, dump_position(reader), total_bytes);
        }
        if (!follow || check_interrupted)
            break;
        pause_ms(FOLLOW_PAUSE_MS);
        FollowEvent event = dump_follow(reader);
        if (event != FOLLOW_SAME) {
            char line[DUMP_PATH_MAX + 128];
            describe_follow_event(line, sizeof line, path, event);
            std::fprintf(stderr, "borvex-check: %s\n", line);
            // A dump that appears for the first time starts the check; any other is a new run.
            if (event != FOLLOW_GONE && (event != FOLLOW_APPEARED || opened))
                c.summary.restarts++;
            if (event != FOLLOW_GONE)
                restart_check(&c);
            opened = true;
        }
        if (json && opened && !started)
            print_json_start(out, path);
        started = opened;
        // Said once, when a second has passed and nothing was read.
        WaitingFor what;
        if (!wait_told && dump_position(reader) == 0 && seconds_now() - began >= WAITING_SECONDS &&
            follow_waits_for(reader, opened, &what)) {
            char line[WAITING_LINE_SIZE];
            waiting_line(line, sizeof line, "borvex-check", path, what);
            std::fputs(line, stderr);
            wait_told = true;
        }
        if (dump_position(reader) > 0)
            wait_told = true;
    }
    if (follow && !opened) {
        char line[WAITING_LINE_SIZE];
        never_appeared_line(line, sizeof line, "borvex-check", path);
        std::fputs(line, stderr);
        end_check(&c);
        return EXIT_UNUSABLE;
    }
    end_check(&c);
    if (follow)
        finish_check(&c);
    if (bar.drawn) {
        draw_percent(&bar, total_bytes, total_bytes);
        clear_bar(&bar);
    }
    if (json)
        print_json_end(out, &c.summary);
    else
        print_summary(out, path, &c.summary);
    return c.summary.problems > 0 ? EXIT_PROBLEM : EXIT_CLEAN;
}
