#include "run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "dump.h"
#include "index.h"
#include "names.h"
#include "os/timer.h"
#include "output.h"
#include "progress.h"
#include "state.h"
#include "waiting.h"

volatile std::sig_atomic_t export_interrupted = 0;

namespace {

const int FOLLOW_PAUSE_MS = 200;              // between two looks at a followed dump

}  // namespace

void tell(Export* e, const char* text) {
    clear_bar(&e->progress.bar);
    std::fprintf(stderr, "borvex-export: %s\n", text);
}

namespace {

// The problem a read's report tells of, in the frame at `position`, in the
// inspector's form, then what is done about it; `words`, when given, stand in for the reader's own.
void tell_problem(Export* e, const FrameReport* r, long long position, const char* consequence, const char* words) {
    char line[LINE_SIZE];
    if (format_report_problem(line, sizeof line, e->path, r, position, TOKEN_SHORT, consequence, words))
        tell(e, line);
}

}  // namespace

bool names_dump(const Export* e, const char* path, char* why, int why_size) {
    // The file open now: a followed dump's earlier file, let go, may have left its identity to a new one.
    FileStatus dump, st;
    if (dump_is_open(e->reader))
        dump_status(e->reader, &dump);
    else
        dump = e->dump;
    file_status(path, &st);
    if (!dump.exists || !st.exists || !same_file(&st.identity, &dump.identity))
        return false;
    std::snprintf(why, why_size, "%.*s is the dump itself: never written", why_size - 40, path);
    return true;
}

namespace {

bool note_position(Export* e, long long position) {
    if (e->position_count == e->position_capacity) {
        long long want = e->position_capacity ? 2 * e->position_capacity : 256;
        long long* grown = (long long*)std::realloc(e->positions, (size_t)want * sizeof(long long));
        if (!grown)
            return false;
        e->positions = grown;
        e->position_capacity = want;
    }
    e->positions[e->position_count++] = position;
    return true;
}

// Writes the frame just read, at `position`, with the header's `number`.
void export_frame(Export* e, long long position, long long number) {
    const ExportOptions* o = e->options;
    if (o->format == FORMAT_VTK && e->columns.count > LEGACY_MAX_POINTS) {
        char line[LINE_SIZE];
        std::snprintf(line, sizeof line, "%s: position %lld: %lld cells are more than legacy VTK can hold (%lld); "
                      "frame skipped (--to vtp holds them)", e->path, position, e->columns.count, LEGACY_MAX_POINTS);
        tell(e, line);
        e->skipped++;
        e->clean = false;
        return;
    }
    ExportFrame frame = {&e->columns, position, number};
    buffer_clear(&e->bytes);
    if (e->to_stdout && o->format == FORMAT_CSV && e->written == 0)
        buffer_add(&e->bytes, CSV_HEADER, (long long)std::strlen(CSV_HEADER));
    write_frame(&e->bytes, o->format, &frame);
    if (e->bytes.failed) {
        tell(e, "no memory for the frame's output");
        e->failed = true;
        return;
    }
    if (e->to_stdout) {
        // One frame at a time, so that a reader at the other end sees whole frames.
        if (std::fwrite(e->bytes.data, 1, (size_t)e->bytes.size, stdout) != (size_t)e->bytes.size ||
            std::fflush(stdout) != 0) {
            tell(e, "cannot write to standard output");
            e->failed = true;
            return;
        }
    } else if (e->streaming) {
        if (!add_to_whole_file(&e->stream, e->bytes.data, e->bytes.size)) {
            char why[LINE_SIZE];
            std::snprintf(why, sizeof why, "cannot write %s", e->place);
            tell(e, why);
            e->failed = true;
            return;
        }
    } else {
        char name[NAME_MAX_BYTES], path[NAME_MAX_BYTES];
        if (!format_name(name, sizeof name, frame_pattern(o->format), position) ||
            !folder_name(path, sizeof path, e->place, name)) {
            tell(e, "a file name is too long");
            e->failed = true;
            return;
        }
        if (!write_whole(e, path, false)) {
            e->failed = true;
            return;
        }
        if (o->format == FORMAT_VTP) {
            if (!note_position(e, position)) {
                tell(e, "no memory for the collection's frames");
                e->failed = true;
                return;
            }
            // Followed, ParaView may reload at any moment: the collection is whole after each frame.
            if (e->follow && !write_collection(e)) {
                e->failed = true;
                return;
            }
        }
    }
    if (e->written++ == 0)
        e->first_written = position;
    e->last_written = position;
    e->run_written++;
    show_frame_progress(&e->progress, e->written, dump_position(e->reader), seconds_now());
}

// Tells the positions a bounded range asks for past the dump's end, which ends at `end`.
void tell_past_end(Export* e, long long end) {
    char line[LINE_SIZE];
    if (!describe_past_end(line, sizeof line, e->path, &e->options->frames, end))
        return;
    tell(e, line);
    e->clean = false;
}

// What reading came to.
enum Step {
    STEP_ON,       // a frame was read or passed: go on
    STEP_WAIT,     // the dump has no more now: the end, or, followed, a wait
    STEP_STOP,     // nothing more can be read
};

// Reads on to the next frame asked for and writes it; `position` is the frames read so far.
Step read_step(Export* e, long long* position) {
    const ExportOptions* o = e->options;
    const FrameSelection* s = &o->frames;
    long long want = next_wanted(s, *position + 1);
    FrameReport report;
    // Frames before the one asked for: reached through the index, or passed by counting their tokens.
    if (want > *position + 1 && e->use_index) {
        if (index_reach(&e->index, e->reader, want, &report)) {
            *position = want - 1;
            dump_read_columns(e->reader, &e->columns, &report, NO_BUDGET);
        } else {
            *position = e->index.count;
        }
    } else if (want > *position + 1) {
        dump_pass_frame(e->reader, &report, NO_BUDGET);
        if (report.outcome == FRAME_PASSED) {
            (*position)++;
            return STEP_ON;
        }
    } else {
        dump_read_columns(e->reader, &e->columns, &report, NO_BUDGET);
    }
    switch (report.outcome) {
    case FRAME_TAKEN: {
        (*position)++;
        if (e->use_index) {
            TextPlace next = dump_place(e->reader);
            index_note(&e->index, *position, &report, &next);
        }
        export_frame(e, *position, report.frame_number);
        return e->failed ? STEP_STOP : STEP_ON;
    }
    case FRAME_SKIPPED:
        (*position)++;
        e->skipped++;
        // Kept in the index too, so that the next frame is reached from it.
        if (e->use_index) {
            TextPlace next = dump_place(e->reader);
            index_note(&e->index, *position, &report, &next);
        }
        return STEP_ON;
    case FRAME_BAD_TOKEN: {
        e->clean = false;
        bool skipped = dump_skip_frame(e->reader);
        tell_problem(e, &report, *position + 1, skipped ? "frame skipped" : "nothing after it can be read", nullptr);
        return skipped ? STEP_ON : STEP_STOP;
    }
    case FRAME_AT_END:
        return STEP_WAIT;
    case FRAME_INCOMPLETE:
        if (e->follow)
            return STEP_WAIT;
        tell_problem(e, &report, *position + 1, nullptr,
                     "cut short at the end of the dump (still being written?); left out");
        e->clean = false;
        return STEP_STOP;
    default: {
        char text[LINE_SIZE];
        describe_frame_report(text, sizeof text, e->path, &report);
        tell(e, text[0] ? text : "the dump cannot be read on");
        e->clean = false;
        return STEP_STOP;
    }
    }
}

// Reads and writes until the frames asked for are done, the dump ends or,
// followed, the export is interrupted; `opened` says whether the dump was
// open before, and after whether it ever was.
void export_frames(Export* e, bool* was_opened) {
    bool& opened = *was_opened;
    const ExportOptions* o = e->options;
    long long position = 0;
    while (!e->failed && !export_interrupted && !past_last(&o->frames, position + 1)) {
        Step step = opened ? read_step(e, &position) : STEP_WAIT;
        if (step == STEP_ON)
            continue;
        if (step == STEP_STOP)
            return;
        if (!e->follow) {
            tell_past_end(e, position);
            return;
        }
        pause_ms(FOLLOW_PAUSE_MS);
        FollowEvent event = dump_follow(e->reader);
        if (event == FOLLOW_SAME)
            continue;
        char line[LINE_SIZE];
        describe_follow_event(line, sizeof line, e->path, event);
        tell(e, line);
        bool restart = event != FOLLOW_GONE && (event != FOLLOW_APPEARED || opened);
        opened = opened || event == FOLLOW_APPEARED;
        if (!restart)
            continue;
        position = 0;
        // A series that holds no frame yet goes on in the same place.
        if (e->run_written == 0)
            continue;
        if (!end_series(e, true) || !start_series(e, e->run + 1)) {
            e->failed = true;
            return;
        }
    }
}

// Says what was written where: on standard output, or standard error when the frames went there.
void print_summary(const Export* e, double elapsed) {
    FILE* out = e->to_stdout ? stderr : stdout;
    char frames[96] = "";
    if (e->written == 1)
        std::snprintf(frames, sizeof frames, "1 frame (position %lld)", e->first_written);
    else if (e->written > 1)
        std::snprintf(frames, sizeof frames, "%lld frames", e->written);
    char skipped[48] = "";
    if (e->skipped > 0)
        std::snprintf(skipped, sizeof skipped, "; %lld skipped", e->skipped);
    const char* where = e->to_stdout ? "standard output" : e->options->out;
    if (e->discarded)
        std::fprintf(out, "borvex-export: interrupted after %s; nothing written\n", e->written ? frames : "no frames");
    else if (e->failed && e->written > 0)
        std::fprintf(out, "borvex-export: stopped by the problem above, after %s\n", frames);
    else if (e->failed)
        std::fprintf(out, "borvex-export: stopped by the problem above; no frames written\n");
    else if (e->written > 0)
        std::fprintf(out, "borvex-export: %s to %s in %.1f s%s\n", frames, where, elapsed, skipped);
    else
        std::fprintf(out, "borvex-export: no frames written%s\n", skipped);
}

// Opens the dump as borvex-check does; false, told, when it cannot be used.
bool open_dump(Export* e, bool* opened) {
    bool follow = e->follow;
    WaitingFor what;
    bool may_wait = !follow && read_may_wait(e->path, &what);
    char line[WAITING_LINE_SIZE];
    if (may_wait) {
        waiting_line(line, sizeof line, "borvex-export", e->path, what);
        arm_waiting_line(line);
    }
    char why[PROBLEM_TEXT];
    *opened = dump_open(e->reader, e->path, !follow, why, sizeof why);
    if (may_wait)
        cancel_waiting_line();
    if (!*opened && !follow) {
        std::fprintf(stderr, "borvex-export: cannot open %s: %s\n", e->path, why);
        return false;
    }
    if (!*opened)
        std::fprintf(stderr, "borvex-export: cannot open %s: %s; waiting for it\n", e->path, why);
    file_status(e->path, &e->dump);
    return true;
}

// Looks at the output before anything is written; false, told, when it cannot be used.
bool check_output(Export* e) {
    const ExportOptions* o = e->options;
    char why[LINE_SIZE];
    bool ok = format_has_folder(o->format) ? check_folder(e, o->out, why, sizeof why)
                                           : may_write(e, o->out, why, sizeof why);
    if (!ok)
        std::fprintf(stderr, "borvex-export: %s\n", why);
    return ok;
}

}  // namespace

int run_export(const ExportOptions* o) {
    Export* e = (Export*)std::calloc(1, sizeof(Export));
    if (!e) {
        std::fprintf(stderr, "borvex-export: no memory to start\n");
        return EXIT_UNUSABLE;
    }
    e->options = o;
    e->path = o->dump ? o->dump : dump_path();
    e->to_stdout = std::strcmp(o->out, "-") == 0;
    // Standard input cannot be opened again: it is read to its end, followed or not.
    e->follow = o->follow && std::strcmp(e->path, "-") != 0;
    e->clean = true;
    columns_init(&e->columns);
    buffer_init(&e->bytes);
    index_init(&e->index);
    e->reader = dump_new();
    // Gzip'd and zstd'd runs are read as the text they hold.
    dump_allow_compressed(e->reader, true);
    dump_set_max_cells(e->reader, o->max_cells);

    bool opened = false;
    int status = EXIT_UNUSABLE;
    if (open_dump(e, &opened) && (e->to_stdout || check_output(e)) && start_series(e, 1)) {
        // Frames before the first asked for, or between those asked for, are
        // reached through the index, as borvex-render reaches them; a
        // followed dump is read straight on, through its restarts.
        bool passes = o->frames.first > 1 || o->frames.every > 1;
        e->use_index = passes && !o->no_index && !e->follow && opened;
        if (e->use_index)
            index_load(&e->index, e->path, e->reader);
        start_frame_progress(&e->progress, stderr, "borvex-export", stderr_is_terminal(), frames_wanted(&o->frames),
                             e->dump.regular ? e->dump.size : -1, seconds_now());
        export_frames(e, &opened);
        if (e->use_index)
            index_save(&e->index);
        // Interrupted, an export that is not followed keeps the frames' files
        // it wrote, and their collection, but no file of every frame cut short.
        bool interrupted = export_interrupted && !e->follow;
        if (!e->failed && opened && o->format == FORMAT_VTP && !e->follow && !write_collection(e))
            e->failed = true;
        if (!end_series(e, !e->failed && opened && !interrupted))
            e->failed = true;
        if (interrupted) {
            char line[LINE_SIZE];
            if (format_has_folder(o->format) || e->to_stdout)
                std::snprintf(line, sizeof line, "interrupted; the frames written are kept");
            else
                std::snprintf(line, sizeof line, "interrupted; %s is not written", o->out);
            e->discarded = !format_has_folder(o->format) && !e->to_stdout;
            tell(e, line);
            e->clean = false;
        }
        clear_bar(&e->progress.bar);
        if (!opened) {
            char line[WAITING_LINE_SIZE];
            never_appeared_line(line, sizeof line, "borvex-export", e->path);
            std::fputs(line, stderr);
            e->failed = true;
        } else {
            print_summary(e, seconds_now() - e->progress.started);
        }
        status = e->failed ? EXIT_UNUSABLE : e->clean ? EXIT_CLEAN : EXIT_PROBLEM;
    }
    if (e->streaming)
        end_series(e, false);
    dump_free(e->reader);
    index_free(&e->index);
    columns_free(&e->columns);
    buffer_free(&e->bytes);
    std::free(e->positions);
    std::free(e);
    return status;
}
