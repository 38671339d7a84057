#include "check.h"

#include <cstdio>
#include <cstring>

namespace {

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
    int rows = declared_count < MAX_CELLS ? (int)declared_count : MAX_CELLS;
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
    bool skipping = dump_passing_over(c->reader);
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
