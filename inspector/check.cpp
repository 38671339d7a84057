#include "check.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "progress.h"
#include "waiting.h"

namespace {

const int PROGRESS_WIDTH = 40;    // characters in the progress bar
const int PROGRESS_EVERY = 256;   // reads between two looks at the progress

// Adds the problem the step's report tells of, in the frame being read.
Problem* add_problem(Checker* c, CheckStep* step) {
    Problem* p = &step->problems[step->problem_count];
    if (!report_problem(&step->report, c->frame, TOKEN_FULL, p))
        return nullptr;
    step->problem_count++;
    c->summary.problems++;
    return p;
}

// Adds the hint the step's report holds, a problem too when strict.
void add_hint(Checker* c, CheckStep* step) {
    if (!report_hint(&step->report, c->frame, &step->problems[step->problem_count]))
        return;
    step->problem_count++;
    c->summary.hints++;
    if (c->strict)
        c->summary.problems++;
}

void on_taken(Checker* c, CheckStep* step) {
    const FrameReport* r = &step->report;
    Summary* s = &c->summary;
    s->frames++;
    step->shown = !s->viewer_stopped;
    if (step->shown) {
        s->viewer_frames++;
        c->shown++;
    }
    add_frame(s, r->declared_count, &c->table, c->cell_count);
    Problem* p = add_problem(c, step);
    char consequence[96];
    if (p && p->kind == PROBLEM_TOO_MANY_CELLS) {
        std::snprintf(consequence, sizeof consequence, "the viewer shows the first %d and leaves out %lld", MAX_CELLS,
                      r->skipped);
        add_consequence(p, consequence);
    } else if (p) {
        add_consequence(p, "the viewer shows no cells for this frame");
    }
}

void on_incomplete(Checker* c, CheckStep* step) {
    c->summary.incomplete_end = true;
    c->done = true;
    add_problem(c, step);
}

void on_read_error(Checker* c, CheckStep* step) {
    c->summary.viewer_stopped = true;
    c->done = true;
    Problem* p = add_problem(c, step);
    add_consequence(p, "the viewer stops here");
}

void on_bad_token(Checker* c, CheckStep* step) {
    const FrameReport* r = &step->report;
    Summary* s = &c->summary;
    bool first_stop = !s->viewer_stopped;
    s->viewer_stopped = true;
    Problem* p = add_problem(c, step);
    char viewer[128];
    if (!first_stop)
        std::snprintf(viewer, sizeof viewer, "the viewer has stopped before this frame");
    else if (c->shown == 0)
        std::snprintf(viewer, sizeof viewer, "the viewer stops here and shows no cells");
    else
        std::snprintf(viewer, sizeof viewer, "the viewer stops here and keeps showing frame %lld", c->shown);
    if (r->field <= FIELD_COUNT)
        std::strncat(viewer, "; the next frame cannot be found, so the check ends here",
                     sizeof viewer - std::strlen(viewer) - 1);
    add_consequence(p, viewer);

    // Go on after the frame, whose header told how many numbers it has left:
    // the next read passes them.
    if (!dump_skip_frame(c->reader))
        c->done = true;
}

void widen(ValueRange* range, float value, bool first) {
    if (first || value < range->min)
        range->min = value;
    if (first || value > range->max)
        range->max = value;
}

void count_colour(Summary* s, int red, int green, int blue) {
    for (int i = 0; i < s->colour_count; i++) {
        ColourUse* u = &s->colours[i];
        if (u->red == red && u->green == green && u->blue == blue) {
            u->cells++;
            return;
        }
    }
    if (s->colour_count == MAX_COLOURS) {
        s->other_colour_cells++;
        return;
    }
    s->colours[s->colour_count++] = {red, green, blue, 1};
}

}  // namespace

void start_check(Checker* c, DumpReader* reader, bool follow, bool strict) {
    std::memset(c, 0, sizeof *c);
    c->reader = reader;
    c->follow = follow;
    c->strict = strict;
}

bool check_step(Checker* c, CheckStep* step) {
    step->shown = false;
    step->problem_count = 0;
    if (c->done)
        return false;
    bool skipping = dump_passing_over(c->reader);
    dump_read_frame(c->reader, &c->table, &c->cell_count, &step->report, NO_BUDGET);
    FrameOutcome o = step->report.outcome;
    c->waiting = false;
    if (o == FRAME_AT_END || o == FRAME_NO_DUMP || (o == FRAME_INCOMPLETE && c->follow)) {
        c->done = !c->follow;
        c->waiting = o == FRAME_INCOMPLETE;
        c->waiting_report = step->report;
        return false;
    }
    if (o == FRAME_SKIPPED) {
        c->summary.frames++;
        return true;
    }
    // Passing over a refused frame is still that frame.
    if (!skipping)
        c->frame++;
    switch (o) {
    case FRAME_TAKEN: on_taken(c, step); break;
    case FRAME_BAD_TOKEN: on_bad_token(c, step); break;
    case FRAME_INCOMPLETE: on_incomplete(c, step); break;
    default: on_read_error(c, step); break;
    }
    // Passing over a refused frame, its hint was told with the refused token.
    if (!skipping)
        add_hint(c, step);
    return true;
}

void finish_check(Checker* c) {
    // Followed, a frame still being written when the check ends is the
    // simulation at work, not a fault of the dump: said, not counted.
    if (c->waiting)
        c->summary.incomplete_end = true;
    c->waiting = false;
}

void restart_check(Checker* c) {
    c->frame = 0;
    c->shown = 0;
    c->done = false;
    c->waiting = false;
    c->summary.viewer_stopped = false;
    c->summary.incomplete_end = false;
}

void add_frame(Summary* s, long long declared_count, const CellTable* t, int rows) {
    long long cells = declared_count > 0 ? declared_count : 0;
    if (s->frames_read == 0 || cells < s->min_cells)
        s->min_cells = cells;
    if (s->frames_read == 0 || cells > s->max_cells)
        s->max_cells = cells;
    s->frames_read++;
    s->cells += cells;
    for (int i = 0; i < rows; i++) {
        bool first = s->cells_seen == 0;
        widen(&s->x, t->x[i], first);
        widen(&s->y, t->y[i], first);
        widen(&s->z, t->z[i], first);
        widen(&s->radius, t->radius[i], first);
        count_colour(s, t->red[i], t->green[i], t->blue[i]);
        s->cells_seen++;
    }
}

volatile std::sig_atomic_t check_interrupted = 0;

namespace {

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
        return EXIT_UNUSABLE;
    }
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

namespace {

enum CheckOption { OPTION_JSON, OPTION_FOLLOW, OPTION_STRICT, OPTION_HELP };

const OptionEntry CHECK_OPTIONS[] = {
    {"json", 0, false, OPTION_JSON},
    {"follow", 'f', false, OPTION_FOLLOW},
    {"strict", 0, false, OPTION_STRICT},
    {"help", 'h', false, OPTION_HELP},
};

bool take_option(Command*, int code, const char*, void* data) {
    Options* o = (Options*)data;
    switch (code) {
    case OPTION_JSON: o->json = true; break;
    case OPTION_FOLLOW: o->follow = true; break;
    case OPTION_STRICT: o->strict = true; break;
    case OPTION_HELP: o->help = true; break;
    }
    return true;
}

}  // namespace

// It takes no option with a value.
const CommandWording CHECK_WORDING = {
    "borvex-check", true, "unknown option %.100s", "unknown option %.100s", nullptr, nullptr, nullptr,
    "one dump at a time: %.100s is one too many",
};

void parse_options(int argc, char** argv, Options* o) {
    std::memset(o, 0, sizeof *o);
    Command command;
    read_options(&command, &CHECK_WORDING, CHECK_OPTIONS, sizeof CHECK_OPTIONS / sizeof CHECK_OPTIONS[0], argc, argv,
                 take_option, o);
    o->path = one_operand(&command);
    if (command.refusal != REFUSED_NOTHING)
        refusal_text(&command, o->error, sizeof o->error);
}

void print_usage(FILE* out) {
    std::fprintf(out,
                 "usage: borvex-check [--json] [--follow] [--strict] [FILE]\n"
                 "Reads a state dump frame by frame exactly as the viewer's HOME key does and prints\n"
                 "each problem as FILE:LINE:COLUMN: frame N (number M): message, then a summary of the dump.\n"
                 "A frame whose lines are not one header or one record each gets a line \"hint: ...\"\n"
                 "naming the first such line, where a number is likely missing; it is not a problem.\n"
                 "Without FILE it checks the dump the viewer would open: $BORVEX_DUMP, or else\n"
                 "%s. FILE - reads standard input.\n"
                 "\n"
                 "  --json     print the problems and the summary as one JSON object\n"
                 "  --follow   keep checking as the simulation writes on, and say when it restarts\n"
                 "  --strict   count hints as problems\n"
                 "  --help     print this text\n"
                 "\n"
                 "Exit status: 0 when the viewer reads the dump whole (an empty dump too), 1 when\n"
                 "there is a problem, 2 when the command line is wrong or the dump cannot be opened.\n",
                 fixed_dump_path());
}
