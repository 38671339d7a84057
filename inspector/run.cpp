#include "run.h"

#include <cstdio>
#include <cstring>

#include <borvex/command.h>
#include <borvex/progress.h>
#include <borvex/waiting.h>
#include "check.h"
#include "report.h"

volatile std::sig_atomic_t check_interrupted = 0;

namespace {

const int PROGRESS_WIDTH = 40;    // characters in the progress bar
const int PROGRESS_EVERY = 256;   // reads between two looks at the progress

// A check being run: where its lines go.
struct CheckRun {
    Walk* walk;
    bool json;
    FILE* out;
    FILE* progress;          // the progress bar's, or null
    long long total_bytes;
    ProgressBar bar;
    long long printed;       // problems printed so far
    long long reads;         // reads of the check so far
    bool started;            // the report has begun: the dump was open once
    double began;            // when the check began, seconds
    bool wait_told;          // the line that says what a followed check waits for was said, or need not be
};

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

void on_step(void* data, const Checker*, const CheckStep* step) {
    CheckRun* run = (CheckRun*)data;
    print_problems(step, run->walk->path, run->json, run->out, &run->printed);
    if (run->progress && ++run->reads % PROGRESS_EVERY == 0)
        draw_percent(&run->bar, dump_position(run->walk->reader), run->total_bytes);
}

// A followed dump that never appears has no report, as one that cannot be
// opened: the report begins when it does.
void on_followed(void* data, FollowEvent) {
    CheckRun* run = (CheckRun*)data;
    if (run->json && run->walk->opened && !run->started)
        print_json_start(run->out, run->walk->path);
    run->started = run->walk->opened;
}

// Said once, when a second has passed and nothing was read.
void on_waiting(void* data) {
    CheckRun* run = (CheckRun*)data;
    const Walk* w = run->walk;
    WaitingFor what;
    if (!run->wait_told && dump_position(w->reader) == 0 && seconds_now() - run->began >= WAITING_SECONDS &&
        follow_waits_for(w->reader, w->opened, &what)) {
        char line[WAITING_LINE_SIZE];
        waiting_line(line, sizeof line, w->program, w->path, what);
        std::fputs(line, stderr);
        run->wait_told = true;
    }
    if (dump_position(w->reader) > 0)
        run->wait_told = true;
}

}  // namespace

int check_dump(Walk* walk, bool json, FILE* out, FILE* progress, long long total_bytes, bool strict) {
    CheckRun run;
    std::memset(&run, 0, sizeof run);
    run.walk = walk;
    run.json = json;
    run.out = out;
    run.progress = progress;
    run.total_bytes = total_bytes;
    run.started = walk->opened;
    if (json && run.started)
        print_json_start(out, walk->path);
    start_bar(&run.bar, progress, "borvex-check", PROGRESS_WIDTH, PROGRESS_WIDTH + 22);
    run.began = seconds_now();
    Checker c;
    CheckCalls calls = {&run, on_step, on_followed, on_waiting};
    start_check(&c, walk, strict, &calls);
    walk->interrupted = &check_interrupted;
    walk_frames(walk);
    if (walk->follow && walk_tell_never_appeared(walk))
        return EXIT_UNUSABLE;
    if (walk->follow)
        finish_check(&c);
    if (run.bar.drawn) {
        draw_percent(&run.bar, total_bytes, total_bytes);
        clear_bar(&run.bar);
    }
    if (json)
        print_json_end(out, &c.summary);
    else
        print_summary(out, walk->path, &c.summary);
    return c.summary.problems > 0 ? EXIT_PROBLEM : EXIT_CLEAN;
}
