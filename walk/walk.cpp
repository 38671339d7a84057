#include "walk.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <borvex/diagnostics.h>
#include <borvex/timer.h>
#include <borvex/values.h>

namespace {

// What one read came to.
enum Step {
    STEP_ON,    // a frame was read or passed: go on
    STEP_WAIT,  // the data has no more now: the end, or, followed, a wait
    STEP_STOP,  // nothing more is read
};

// Keeps in the index where the frame at `position`, just read, passed or skipped, starts.
void note_frame(Walk* w, const FrameReport* report) {
    if (!w->indexed)
        return;
    TextPlace next = dump_place(w->reader);
    index_note(&w->index, w->position, report, &next);
}

// Reads the frame the reader is at as `how` says.
void read_frame(Walk* w, WalkRead how, FrameReport* report) {
    if (how == WALK_PASS)
        dump_pass_frame(w->reader, report, NO_BUDGET);
    else if (how == WALK_TABLE)
        dump_read_frame(w->reader, &w->table, &w->table_count, report, NO_BUDGET);
    else
        dump_read_columns(w->reader, &w->columns, report, NO_BUDGET);
}

WalkFrame frame_of(const Walk* w, WalkRead how, const FrameReport* report) {
    WalkFrame f = {w->position, report->frame_number, report, nullptr, nullptr, 0};
    if (how == WALK_COLUMNS)
        f.columns = &w->columns;
    if (how == WALK_TABLE) {
        f.table = &w->table;
        f.table_count = w->table_count;
    }
    return f;
}

// Reads on to the next frame asked for, `want`, and hands it over.
Step read_step(Walk* w, long long want, WalkEnd* end) {
    const WalkCalls* c = &w->calls;
    FrameReport report;
    WalkRead how = WALK_PASS;
    // Frames before the one asked for: reached through the index, or passed one by one.
    if (want > w->position + 1 && w->indexed) {
        if (index_reach(&w->index, w->reader, want, &report)) {
            w->position = want - 1;
            how = c->choose ? c->choose(c->data, want) : w->read;
            read_frame(w, how, &report);
        } else {
            w->position = w->index.count;
        }
    } else if (want > w->position + 1) {
        dump_pass_frame(w->reader, &report, NO_BUDGET);
        if (report.outcome == FRAME_PASSED) {
            w->position++;
            return STEP_ON;
        }
    } else {
        how = c->choose ? c->choose(c->data, want) : w->read;
        read_frame(w, how, &report);
    }
    switch (report.outcome) {
    case FRAME_TAKEN: {
        w->position++;
        w->taken++;
        note_frame(w, &report);
        WalkFrame f = frame_of(w, how, &report);
        *end = WALK_STOPPED;
        return !c->taken || c->taken(c->data, &f) ? STEP_ON : STEP_STOP;
    }
    case FRAME_PASSED: {
        w->position++;
        w->passed++;
        note_frame(w, &report);
        WalkFrame f = frame_of(w, WALK_PASS, &report);
        if (c->passed)
            c->passed(c->data, &f);
        return STEP_ON;
    }
    case FRAME_SKIPPED:
        w->position++;
        w->skipped++;
        // Kept in the index too, so that the next frame is reached from it.
        note_frame(w, &report);
        if (c->refused)
            c->refused(c->data, w->position, &report, WALK_SKIPPED);
        return STEP_ON;
    case FRAME_BAD_TOKEN: {
        w->clean = false;
        bool skipped = dump_skip_frame(w->reader);
        if (!w->own_problems)
            walk_tell_problem(w, &report, w->position + 1, skipped ? "frame skipped" : "nothing after it can be read",
                              nullptr);
        if (c->refused)
            c->refused(c->data, w->position + 1, &report, skipped ? WALK_SKIPPING : WALK_UNREADABLE);
        *end = WALK_CANNOT_READ;
        return skipped ? STEP_ON : STEP_STOP;
    }
    case FRAME_AT_END:
        w->last_wait = report;
        return STEP_WAIT;
    case FRAME_INCOMPLETE:
        if (w->follow) {
            w->last_wait = report;
            return STEP_WAIT;
        }
        if (!w->own_problems)
            walk_tell_problem(w, &report, w->position + 1, nullptr,
                              "cut short at the end of the dump (still being written?); left out");
        w->clean = false;
        if (c->unfinished)
            c->unfinished(c->data, w->position + 1, &report);
        *end = WALK_CUT_SHORT;
        return STEP_STOP;
    default: {
        // A followed dump that is gone for now is waited for by a program that waits for the next run.
        if (report.outcome == FRAME_NO_DUMP && w->follow && w->wait_next_run) {
            w->last_wait = report;
            return STEP_WAIT;
        }
        char text[WALK_LINE_SIZE];
        describe_frame_report(text, sizeof text, w->path, &report);
        if (!w->own_problems)
            walk_tell(w, text[0] ? text : "the dump cannot be read on");
        w->clean = false;
        if (c->unreadable)
            c->unreadable(c->data, &report);
        *end = WALK_CANNOT_READ;
        return STEP_STOP;
    }
    }
}

bool interrupted(const Walk* w) {
    return w->interrupted && *w->interrupted;
}

// The shared options' codes.
enum SharedOption { OPTION_FRAMES, OPTION_EVERY, OPTION_MAX_CELLS, OPTION_NO_INDEX, OPTION_FORCE };

// In the order of the SHARED_* bits.
const OptionEntry SHARED_OPTIONS[] = {
    {"frames", 0, true, OPTION_FRAMES},
    {"every", 0, true, OPTION_EVERY},
    {"max-cells", 0, true, OPTION_MAX_CELLS},
    {"no-index", 0, false, OPTION_NO_INDEX},
    {"force", 0, false, OPTION_FORCE},
};

bool take_shared(Command* c, int code, const char* value, void* data) {
    SharedOptions* o = (SharedOptions*)data;
    switch (code) {
    case OPTION_FRAMES:
        if (parse_frames(value, o->frames))
            return true;
        refuse_value(c, FRAMES_WANTED);
        return false;
    case OPTION_EVERY:
        if (parse_every(value, o->frames))
            return true;
        refuse_value(c, EVERY_WANTED);
        return false;
    case OPTION_MAX_CELLS:
        if (parse_whole(value, NUMBER_BARE, 1, LLONG_MAX, o->cell_limit))
            return true;
        refuse_value(c, "a whole number of cells from 1");
        return false;
    case OPTION_NO_INDEX: *o->no_index = true; return true;
    case OPTION_FORCE: *o->force = true; return true;
    }
    return false;
}

}  // namespace

void walk_init(Walk* w, const char* program, const char* path) {
    std::memset(w, 0, sizeof *w);
    w->program = program;
    w->path = path;
    w->frames = all_frames();
    w->cell_limit = DEFAULT_CELL_LIMIT;
    w->use_index = true;
    w->read = WALK_COLUMNS;
    w->run = 1;
    w->clean = true;
    w->follow_pause_ms = WALK_FOLLOW_PAUSE_MS;
    columns_init(&w->columns);
    index_init(&w->index);
}

bool walk_open(Walk* w) {
    w->reader = dump_new();
    // Gzip'd and zstd'd runs are read as the text they hold.
    dump_allow_compressed(w->reader, true);
    dump_set_cell_limit(w->reader, w->cell_limit);
    // A pipe is read to its end, waiting for its writer as it goes; a wait
    // with nothing read is told after a second. A followed dump is never waited on.
    WaitingFor what;
    w->may_wait = !w->follow && !w->never_blocks && read_may_wait(w->path, &what);
    if (w->may_wait) {
        waiting_line(w->waiting, sizeof w->waiting, w->program, w->path, what);
        arm_waiting_line(w->waiting);
    }
    char why[PROBLEM_TEXT];
    errno = 0;
    w->opened = dump_open(w->reader, w->path, !w->follow && !w->never_blocks, why, sizeof why);
    w->open_error = w->opened ? 0 : errno;
    if (w->may_wait)
        cancel_waiting_line();
    char line[WALK_LINE_SIZE];
    if (!w->opened) {
        std::snprintf(line, sizeof line, "cannot open %s: %s%s", w->path, why, w->follow ? "; waiting for it" : "");
        walk_tell(w, line);
        if (!w->follow)
            return false;
    }
    file_status(w->path, &w->dump);
    // Frames before the first asked for, or between those asked for, are
    // passed: through the index, which lives in memory only where the cache
    // cannot hold it. A followed dump is read straight on, through its restarts.
    bool passes = w->frames.first > 1 || w->frames.every > 1;
    w->indexed = (passes || w->always_index) && w->use_index && !w->follow && w->opened;
    if (w->indexed)
        index_load(&w->index, w->path, w->reader);
    return true;
}

void walk_wait_first_bytes(Walk* w) {
    if (!w->may_wait || !w->opened)
        return;
    if (!waiting_line_said())
        arm_waiting_line(w->waiting);
    read_first_bytes(w->reader);
    cancel_waiting_line();
}

WalkEnd walk_frames(Walk* w) {
    const WalkCalls* c = &w->calls;
    while (!interrupted(w)) {
        long long want = next_wanted(&w->frames, w->position + 1);
        if (want < 0)
            return WALK_DONE;
        WalkEnd end = WALK_STOPPED;
        bool reads = w->opened && !w->stuck;
        Step step = reads ? read_step(w, want, &end) : STEP_WAIT;
        if (step == STEP_ON)
            continue;
        // Followed, a program that waits for the next run waits where reading cannot go on.
        if (step == STEP_STOP && w->follow && w->wait_next_run && end == WALK_CANNOT_READ) {
            w->stuck = true;
            reads = false;
            step = STEP_WAIT;
        }
        if (step == STEP_STOP)
            return end;
        if (!w->follow) {
            char line[WALK_LINE_SIZE];
            bool told = describe_past_end(line, sizeof line, w->path, &w->frames, w->position);
            if (told) {
                walk_tell(w, line);
                w->clean = false;
            }
            if (c->past_end)
                c->past_end(c->data, w->position, told);
            return WALK_AT_END;
        }
        if (c->waiting)
            c->waiting(c->data, reads ? &w->last_wait : nullptr);
        if (w->follow_pause_ms > 0)
            pause_ms(w->follow_pause_ms);
        FollowEvent event = dump_follow(w->reader);
        if (event == FOLLOW_SAME)
            continue;
        char line[WALK_LINE_SIZE];
        describe_follow_event(line, sizeof line, w->path, event);
        walk_tell(w, line);
        bool restart = event != FOLLOW_GONE && (event != FOLLOW_APPEARED || w->opened);
        w->opened = w->opened || event == FOLLOW_APPEARED;
        // A new run's frames start elsewhere: what was known of the old one's goes.
        if (restart) {
            w->position = 0;
            w->run++;
            index_free(&w->index);
            index_init(&w->index);
        }
        if (event != FOLLOW_GONE)
            w->stuck = false;
        if (c->followed && !c->followed(c->data, event, restart))
            return WALK_STOPPED;
    }
    return w->opened ? WALK_STOPPED : WALK_NEVER_OPEN;
}

bool walk_read_at(Walk* w, long long position, WalkRead how, FrameReport* report) {
    return walk_reach(w, position, report) && walk_read_here(w, position, how, report);
}

bool walk_reach(Walk* w, long long position, FrameReport* report) {
    // A compressed dump is read only onwards: to a place behind the reader, dump_seek reads it again from its start.
    const FrameIndex* index = &w->index;
    if (position >= 1 && dump_compressed(w->reader)) {
        const TextPlace start = {0, 1, 1};
        const TextPlace* from = position <= index->count ? &index->entries[position - 1].start
                                : index->count > 0        ? &index->end
                                                          : &start;
        if (from->offset < dump_position(w->reader))
            dump_seek(w->reader, from);
    }
    // Only this passing is cut short by the walk's flag: a walk's own read_step ends after the frame in hand.
    w->index.interrupted = w->interrupted;
    bool reached = index_reach(&w->index, w->reader, position, report);
    w->index.interrupted = nullptr;
    w->position = reached ? position - 1 : w->index.count;
    return reached;
}

bool walk_read_here(Walk* w, long long position, WalkRead how, FrameReport* report) {
    w->position = position - 1;
    read_frame(w, how, report);
    if (report->outcome != FRAME_TAKEN && report->outcome != FRAME_PASSED)
        return false;
    // The reader is past the frame now: a walk goes on after it.
    w->position = position;
    TextPlace next = dump_place(w->reader);
    index_note(&w->index, position, report, &next);
    return true;
}

bool walk_read_from(Walk* w, const TextPlace* start, long long position, WalkRead how, FrameReport* report) {
    // Neighbouring frames are read on without a seek.
    if (dump_place(w->reader).offset != start->offset && !dump_seek(w->reader, start)) {
        std::memset(report, 0, sizeof *report);
        report->outcome = FRAME_READ_ERROR;
        report->error_number = errno ? errno : EIO;
        return false;
    }
    return walk_read_here(w, position, how, report);
}

void walk_save_index(Walk* w) {
    if (w->indexed)
        index_save(&w->index);
}

void walk_close(Walk* w) {
    walk_save_index(w);
    index_free(&w->index);
    columns_free(&w->columns);
    dump_free(w->reader);
    w->reader = nullptr;
}

bool walk_names_dump(const Walk* w, const char* name, char* why, int why_size) {
    // The file open now: a followed dump's earlier file, let go, may have left its identity to a new one.
    FileStatus dump;
    if (w->reader && dump_is_open(w->reader))
        dump_status(w->reader, &dump);
    else
        dump = w->dump;
    if (!dump.exists || !names_file(name, &dump.identity))
        return false;
    std::snprintf(why, why_size, "%.*s is the dump itself: never written", why_size - 40, name);
    return true;
}

void walk_tell(const Walk* w, const char* text) {
    if (w->calls.line) {
        w->calls.line(w->calls.data, text);
        return;
    }
    if (w->calls.before_line)
        w->calls.before_line(w->calls.data);
    std::fprintf(stderr, "%s: %s\n", w->program, text);
}

void walk_tell_problem(const Walk* w, const FrameReport* r, long long position, const char* consequence,
                       const char* words) {
    char line[WALK_LINE_SIZE];
    if (format_report_problem(line, sizeof line, w->path, r, position, TOKEN_SHORT, consequence, words))
        walk_tell(w, line);
}

bool walk_tell_never_appeared(const Walk* w) {
    if (w->opened)
        return false;
    // The waiting layer's words, told as the walk tells any line.
    char line[WAITING_LINE_SIZE];
    never_appeared_line(line, sizeof line, w->program, w->path);
    size_t name = std::strlen(w->program) + 2, n = std::strlen(line);
    if (n > name && line[n - 1] == '\n')
        line[n - 1] = '\0';
    walk_tell(w, n > name ? line + name : line);
    return true;
}

void describe_written(char* out, int out_size, long long written, long long first, long long last, bool positions) {
    if (written == 1)
        std::snprintf(out, out_size, "1 frame (position %lld)", first);
    else if (written > 1 && positions)
        std::snprintf(out, out_size, "%lld frames (positions %lld to %lld)", written, first, last);
    else if (written > 1)
        std::snprintf(out, out_size, "%lld frames", written);
    else if (out_size > 0)
        out[0] = '\0';
}

OptionTable shared_option_table(SharedOptions* places, unsigned chosen) {
    return {SHARED_OPTIONS, (int)(sizeof SHARED_OPTIONS / sizeof SHARED_OPTIONS[0]), chosen, take_shared, places};
}
