#include "check.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "progress.h"
#include "values.h"
#include "waiting.h"
#include "os/timer.h"
#include "words.h"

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

// Keeps the rows the viewer's table would hold of the frame just taken.
void show_frame(Checker* c, long long declared_count) {
    int rows = declared_count < TABLE_ROWS ? (int)declared_count : TABLE_ROWS;
    const CellColumns* k = &c->columns;
    for (int i = 0; i < rows; i++) {
        c->table.x[i] = k->x[i];
        c->table.y[i] = k->y[i];
        c->table.z[i] = k->z[i];
        c->table.radius[i] = k->radius[i];
        c->table.red[i] = k->red[i];
        c->table.green[i] = k->green[i];
        c->table.blue[i] = k->blue[i];
    }
    c->cell_count = declared_count < 0 ? (int)declared_count : rows;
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
    add_frame(s, &c->columns);
    show_frame(c, r->declared_count);
    Problem* p = add_problem(c, step);
    char consequence[96];
    if (p && p->kind == PROBLEM_TOO_MANY_CELLS) {
        std::snprintf(consequence, sizeof consequence, "the viewer shows the first %d and leaves out %lld", TABLE_ROWS,
                      r->left_out);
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

// A frame above the limit on cells, or one the columns cannot grow for: the
// viewer, which keeps only the first rows, still reads it; the check passes
// it over and goes on.
void on_too_large(Checker* c, CheckStep* step) {
    Problem* p = add_problem(c, step);
    if (dump_skip_frame(c->reader)) {
        c->passing_large = true;
        add_consequence(p, "frame skipped: its cells are left out of the summary");
    } else {
        c->done = true;
        add_consequence(p, "the next frame cannot be found, so the check ends here");
    }
}

void on_bad_token(Checker* c, CheckStep* step) {
    const FrameReport* r = &step->report;
    if (r->fault == FAULT_TOO_MANY_CELLS || r->fault == FAULT_NO_MEMORY) {
        on_too_large(c, step);
        return;
    }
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

void widen(ValueRange* range, const float* values, long long n) {
    float lo = range->min, hi = range->max;
    for (long long i = 0; i < n; i++) {
        if (values[i] < lo)
            lo = values[i];
        if (values[i] > hi)
            hi = values[i];
    }
    range->min = lo;
    range->max = hi;
}

// Counts one cell of a colour; returns the colour's entry, or -1 when it is counted among the others.
int count_colour(Summary* s, int red, int green, int blue) {
    for (int i = 0; i < s->colour_count; i++) {
        ColourUse* u = &s->colours[i];
        if (u->red == red && u->green == green && u->blue == blue) {
            u->cells++;
            return i;
        }
    }
    if (s->colour_count == MAX_COLOURS) {
        s->other_colour_cells++;
        return -1;
    }
    s->colours[s->colour_count] = {red, green, blue, 1};
    return s->colour_count++;
}

}  // namespace

void start_check(Checker* c, DumpReader* reader, bool follow, bool strict) {
    std::memset(c, 0, sizeof *c);
    columns_init(&c->columns);
    c->reader = reader;
    c->follow = follow;
    c->strict = strict;
}

void end_check(Checker* c) {
    columns_free(&c->columns);
}

bool check_step(Checker* c, CheckStep* step) {
    step->shown = false;
    step->problem_count = 0;
    if (c->done)
        return false;
    bool skipping = dump_skipping_frame(c->reader);
    dump_read_columns(c->reader, &c->columns, &step->report, NO_BUDGET);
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
        // The check could not hold that frame's cells, but the viewer reads it.
        if (c->passing_large && !c->summary.viewer_stopped) {
            step->shown = true;
            c->summary.viewer_frames++;
            c->shown++;
        }
        c->passing_large = false;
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
    c->passing_large = false;
    c->summary.viewer_stopped = false;
    c->summary.incomplete_end = false;
}

void add_frame(Summary* s, const CellColumns* k) {
    long long cells = k->count;
    if (s->frames_read == 0 || cells < s->min_cells)
        s->min_cells = cells;
    if (s->frames_read == 0 || cells > s->max_cells)
        s->max_cells = cells;
    s->frames_read++;
    if (cells <= 0)
        return;
    if (s->cells == 0) {
        s->x = {k->x[0], k->x[0]};
        s->y = {k->y[0], k->y[0]};
        s->z = {k->z[0], k->z[0]};
        s->radius = {k->radius[0], k->radius[0]};
    }
    s->cells += cells;
    widen(&s->x, k->x, cells);
    widen(&s->y, k->y, cells);
    widen(&s->z, k->z, cells);
    widen(&s->radius, k->radius, cells);
    // Neighbouring cells mostly share a colour: the last one found is tried first.
    int last = -1;
    for (long long i = 0; i < cells; i++) {
        int red = k->red[i], green = k->green[i], blue = k->blue[i];
        ColourUse* u = last >= 0 ? &s->colours[last] : nullptr;
        if (u && u->red == red && u->green == green && u->blue == blue)
            u->cells++;
        else
            last = count_colour(s, red, green, blue);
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

namespace {

enum CheckOption { OPTION_JSON, OPTION_FOLLOW, OPTION_STRICT, OPTION_MAX_CELLS, OPTION_HELP };

const OptionEntry CHECK_OPTIONS[] = {
    {"json", 0, false, OPTION_JSON},
    {"follow", 'f', false, OPTION_FOLLOW},
    {"strict", 0, false, OPTION_STRICT},
    {"max-cells", 0, true, OPTION_MAX_CELLS},
    {"help", 'h', false, OPTION_HELP},
};

bool take_option(Command* command, int code, const char* value, void* data) {
    Options* o = (Options*)data;
    switch (code) {
    case OPTION_JSON: o->json = true; break;
    case OPTION_FOLLOW: o->follow = true; break;
    case OPTION_STRICT: o->strict = true; break;
    case OPTION_MAX_CELLS:
        if (!parse_whole(value, NUMBER_BARE, 1, LLONG_MAX, &o->max_cells)) {
            refuse_value(command, "a whole number of cells from 1");
            return false;
        }
        break;
    case OPTION_HELP: o->help = true; break;
    }
    return true;
}

}  // namespace

const CommandWording CHECK_WORDING = {
    "borvex-check", true, "unknown option %.100s", "unknown option %.100s", "%.100s wants a value",
    "%s wants %s, not '%.60s'", nullptr, "one dump at a time: %.100s is one too many",
};

void parse_options(int argc, char** argv, Options* o) {
    std::memset(o, 0, sizeof *o);
    o->max_cells = DEFAULT_CELL_LIMIT;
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
                 "Without FILE it checks the dump the viewer would open: %s, or else\n"
                 "%s. FILE - reads standard input.\n"
                 "\n"
                 "  --json     print the problems and the summary as one JSON object\n"
                 "  --follow   keep checking as the simulation writes on, and say when it restarts\n"
                 "  --strict   count hints as problems\n"
                 "  --max-cells N  skip, as a problem, a frame of more than N cells (default %lld)\n"
                 "  --help     print this text\n"
                 "\n"
                 "Exit status: 0 when the viewer reads the dump whole (an empty dump too), 1 when\n"
                 "there is a problem, 2 when the command line is wrong or the dump cannot be opened.\n",
                 PLATFORM_WORDS.dump_variable, fixed_dump_path(), DEFAULT_CELL_LIMIT);
}
