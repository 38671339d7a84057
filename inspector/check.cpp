#include "check.h"

#include <cstdio>
#include <cstring>

namespace {

// Adds the problem the step's report tells of, in the frame at `position`.
Problem* add_problem(Checker* c, long long position) {
    CheckStep* step = &c->step;
    Problem* p = &step->problems[step->problem_count];
    if (!report_problem(&step->report, position, TOKEN_FULL, p))
        return nullptr;
    step->problem_count++;
    c->summary.problems++;
    return p;
}

// Adds the hint the step's report holds, a problem too when strict.
void add_hint(Checker* c, long long position) {
    CheckStep* step = &c->step;
    if (!report_hint(&step->report, position, &step->problems[step->problem_count]))
        return;
    step->problem_count++;
    c->summary.hints++;
    if (c->strict)
        c->summary.problems++;
}

// Starts the step of a read the walk hands over; true when the read was
// the rest of a refused frame being skipped.
bool begin_step(Checker* c, const FrameReport* report) {
    c->step.report = *report;
    c->step.shown = false;
    c->step.problem_count = 0;
    bool skipping = c->skipping;
    c->skipping = false;
    return skipping;
}

// Ends the step of the frame at `position`: its hint, unless the read was
// the rest of a refused frame, whose hint was told with the refused token;
// then the program hears of it.
void end_step(Checker* c, long long position, bool skipping) {
    if (!skipping)
        add_hint(c, position);
    if (c->calls.stepped)
        c->calls.stepped(c->calls.data, c, &c->step);
}

// Keeps the rows the viewer's table would hold of the frame just taken.
void show_frame(Checker* c, const CellColumns* k, long long declared_count) {
    int rows = declared_count < TABLE_ROWS ? (int)declared_count : TABLE_ROWS;
    for (int field = 0; rows > 0 && field < CELL_REALS; field++)
        std::memcpy(table_reals(&c->table, field), columns_reals(k, field), sizeof(float) * (size_t)rows);
    for (int field = CELL_REALS; rows > 0 && field < CELL_FIELDS; field++)
        std::memcpy(table_ints(&c->table, field), columns_ints(k, field), sizeof(int) * (size_t)rows);
    c->cell_count = declared_count < 0 ? (int)declared_count : rows;
}

bool on_taken(void* data, const WalkFrame* f) {
    Checker* c = (Checker*)data;
    bool skipping = begin_step(c, f->report);
    const FrameReport* r = f->report;
    Summary* s = &c->summary;
    s->frames++;
    c->step.shown = !s->viewer_stopped;
    if (c->step.shown) {
        s->viewer_frames++;
        c->shown++;
    }
    add_frame(s, f->columns);
    show_frame(c, f->columns, r->declared_count);
    Problem* p = add_problem(c, f->position);
    char consequence[96];
    if (p && p->kind == PROBLEM_TOO_MANY_CELLS) {
        std::snprintf(consequence, sizeof consequence, "the viewer shows the first %d and leaves out %lld", TABLE_ROWS,
                      r->left_out);
        add_consequence(p, consequence);
    } else if (p) {
        add_consequence(p, "the viewer shows no cells for this frame");
    }
    end_step(c, f->position, skipping);
    return true;
}

void on_unfinished(void* data, long long position, const FrameReport* report) {
    Checker* c = (Checker*)data;
    bool skipping = begin_step(c, report);
    c->summary.incomplete_end = true;
    add_problem(c, position);
    end_step(c, position, skipping);
}

void on_unreadable(void* data, const FrameReport* report) {
    Checker* c = (Checker*)data;
    bool skipping = begin_step(c, report);
    long long position = c->walk->position + 1;
    c->summary.viewer_stopped = true;
    Problem* p = add_problem(c, position);
    add_consequence(p, "the viewer stops here");
    end_step(c, position, skipping);
}

// The rest of a refused frame skipped: that frame still, read by the
// viewer when it was refused for its size only.
void on_skipped(Checker* c) {
    c->summary.frames++;
    // The check could not hold that frame's cells, but the viewer reads it.
    if (c->skipping_large && !c->summary.viewer_stopped) {
        c->step.shown = true;
        c->summary.viewer_frames++;
        c->shown++;
    }
    c->skipping_large = false;
    if (c->calls.stepped)
        c->calls.stepped(c->calls.data, c, &c->step);
}

// A frame above the limit on cells, or one the columns cannot grow for: the
// viewer, which keeps only the first rows, still reads it; the check skips
// it and goes on.
void on_too_large(Checker* c, long long position, WalkRefusal what) {
    Problem* p = add_problem(c, position);
    if (what == WALK_SKIPPING) {
        c->skipping_large = true;
        add_consequence(p, "frame skipped: its cells are left out of the summary");
    } else {
        add_consequence(p, "the next frame cannot be found, so the check ends here");
    }
}

// A token that is not a number of its field: the walk has skipped the
// frame's rest when its header told how many numbers it has left.
void on_refused(void* data, long long position, const FrameReport* report, WalkRefusal what) {
    Checker* c = (Checker*)data;
    bool skipping = begin_step(c, report);
    if (what == WALK_SKIPPED) {
        on_skipped(c);
        return;
    }
    c->skipping = what == WALK_SKIPPING;
    const FrameReport* r = &c->step.report;
    if (r->fault == FAULT_TOO_MANY_CELLS || r->fault == FAULT_NO_MEMORY) {
        on_too_large(c, position, what);
        end_step(c, position, skipping);
        return;
    }
    Summary* s = &c->summary;
    bool first_stop = !s->viewer_stopped;
    s->viewer_stopped = true;
    Problem* p = add_problem(c, position);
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
    end_step(c, position, skipping);
}

// A restart of the followed dump: frames are counted again from the new run's first.
void restart_check(Checker* c) {
    c->shown = 0;
    c->skipping = false;
    c->waiting = false;
    c->skipping_large = false;
    c->summary.viewer_stopped = false;
    c->summary.incomplete_end = false;
}

bool on_followed(void* data, FollowEvent event, bool restart) {
    Checker* c = (Checker*)data;
    // A dump that appears for the first time starts the check; any other is a new run.
    if (restart)
        c->summary.restarts++;
    if (event != FOLLOW_GONE)
        restart_check(c);
    if (c->calls.followed)
        c->calls.followed(c->calls.data, event);
    return true;
}

void on_waiting(void* data, const FrameReport* report) {
    Checker* c = (Checker*)data;
    c->waiting = report && report->outcome == FRAME_INCOMPLETE;
    if (c->calls.waiting)
        c->calls.waiting(c->calls.data);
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

void start_check(Checker* c, Walk* walk, bool strict, const CheckCalls* calls) {
    std::memset(c, 0, sizeof *c);
    c->walk = walk;
    c->strict = strict;
    c->calls = *calls;
    walk->read = WALK_COLUMNS;
    walk->own_problems = true;
    walk->wait_next_run = true;
    WalkCalls* w = &walk->calls;
    std::memset(w, 0, sizeof *w);
    w->data = c;
    w->taken = on_taken;
    w->refused = on_refused;
    w->unfinished = on_unfinished;
    w->unreadable = on_unreadable;
    w->followed = on_followed;
    w->waiting = on_waiting;
}

void finish_check(Checker* c) {
    // Followed, a frame still being written when the check ends is the
    // simulation at work, not a fault of the dump: said, not counted.
    if (c->waiting)
        c->summary.incomplete_end = true;
    c->waiting = false;
}

void add_frame(Summary* s, const CellColumns* k) {
    long long cells = k->count;
    if (s->frames_read == 0 || cells < s->fewest_cells)
        s->fewest_cells = cells;
    if (s->frames_read == 0 || cells > s->most_cells)
        s->most_cells = cells;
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
