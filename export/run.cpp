/*
 * Runs one export from opening the dump to the exit status. run_export fills one Export, registers
 * callbacks on its walk and lets walk_frames drive: frame_taken passes each frame to export_frame,
 * which formats it in memory and then sends it to standard output, the series' open stream or a
 * file of its own, while followed moves to a new series after a restart. Steps report through
 * flags in Export: failed ends the export with EXIT_UNUSABLE, a cleared clean gives EXIT_PROBLEM.
 * The collection and the stream are finished before the summary is printed.
 */
#include "run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <borvex/console.h>
#include <borvex/diagnostics.h>
#include <borvex/dump.h>
#include <borvex/names.h>
#include <borvex/progress.h>
#include <borvex/walk.h>
#include "output.h"
#include "state.h"

volatile std::sig_atomic_t export_interrupted = 0;

void tell(Export* e, const char* text) {
    walk_tell(&e->walk, text);
}

bool names_dump(const Export* e, const char* path, char* why, int why_size) {
    return walk_names_dump(&e->walk, path, why, why_size);
}

namespace {

// Appends to the list that becomes frames.pvd, growing it from 256 to 512, 1024 and so on.
// start_series resets the count but not the capacity, so a later series reuses the block.
bool note_position(Export* e, long long position) {
    if (e->position_count == e->position_capacity) {
        long long want = e->position_capacity ? 2 * e->position_capacity : 256;
        // Kept apart from e->positions, since a failed realloc leaves the old block valid and
        // still to be freed by run_export.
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
    const CellColumns* columns = &e->walk.columns;
    // Not a failure of the output: the frame is counted as skipped and the export goes on, ending
    // in EXIT_PROBLEM at best.
    if (o->format == FORMAT_VTK && columns->count > LEGACY_MAX_POINTS) {
        char line[LINE_SIZE];
        std::snprintf(line, sizeof line, "%s: position %lld: %lld cells are more than legacy VTK can hold (%lld); "
                      "frame skipped (--to vtp holds them)", e->path, position, columns->count, LEGACY_MAX_POINTS);
        tell(e, line);
        e->skipped++;
        e->clean = false;
        return;
    }
    ExportFrame frame = {columns, position, number};
    buffer_clear(&e->bytes);
    // A file gets its header from start_series, which writes none to standard output. The test is
    // on written, not run_written, so a restart does not put a second header in the middle of the
    // output.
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
        // Named by position, not by the header's number, so two frames with the same number get
        // files of their own; position 1 gives frame-00001.vtp.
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
            // Noted after write_whole succeeded, so frames.pvd lists just frames whose files were
            // put in place.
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
    show_frame_progress(&e->progress, e->written, dump_position(e->walk.reader), seconds_now());
}

// The walk's answers.
bool frame_taken(void* data, const WalkFrame* frame) {
    Export* e = (Export*)data;
    export_frame(e, frame->position, frame->number);
    return !e->failed;
}

void before_line(void* data) {
    clear_bar(&((Export*)data)->progress.bar);
}

// Followed: a restart starts the next series, unless this one holds no frame
// yet, which goes on in the same place.
bool followed(void* data, FollowEvent, bool restart) {
    Export* e = (Export*)data;
    if (!restart || e->run_written == 0)
        return true;
    // The old series ends first because both use e->stream: its file has to be renamed into place
    // before another is begun there. For a folder or standard output, end_series has nothing to
    // do.
    if (!end_series(e, true) || !start_series(e, e->run + 1)) {
        e->failed = true;
        return false;
    }
    return true;
}

// Says what was written where: on standard output, or standard error when the frames went there.
void print_summary(const Export* e, double elapsed) {
    FILE* out = e->to_stdout ? stderr : stdout;
    char frames[96];
    describe_written(frames, sizeof frames, e->written, e->first_written, e->last_written, false);
    char skipped[48] = "";
    long long skipped_frames = e->skipped + e->walk.skipped;
    if (skipped_frames > 0)
        std::snprintf(skipped, sizeof skipped, "; %lld skipped", skipped_frames);
    const char* where = e->to_stdout ? "standard output" : e->options->out;
    // The discarded case is tested first, because written can be above zero although no file was
    // placed.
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
    // Zeroed memory matters: positions starts null for realloc and free, and streaming, failed and
    // the counters start unset.
    Export* e = (Export*)std::calloc(1, sizeof(Export));
    if (!e) {
        std::fprintf(stderr, "borvex-export: no memory to start\n");
        return EXIT_UNUSABLE;
    }
    e->options = o;
    e->path = o->dump ? o->dump : dump_path();
    e->to_stdout = std::strcmp(o->out, "-") == 0;
    // CSV and XYZ go to standard output byte for byte, as to a file.
    if (e->to_stdout)
        binary_stdout();
    // Standard input cannot be opened again: it is read to its end, followed or not.
    e->follow = o->follow && std::strcmp(e->path, "-") != 0;
    e->clean = true;
    buffer_init(&e->bytes);
    Walk* w = &e->walk;
    walk_init(w, "borvex-export", e->path);
    w->frames = o->frames;
    w->cell_limit = o->cell_limit;
    w->use_index = !o->no_index;
    w->follow = e->follow;
    w->interrupted = &export_interrupted;
    w->calls.data = e;
    w->calls.taken = frame_taken;
    w->calls.followed = followed;
    w->calls.before_line = before_line;

    int status = EXIT_UNUSABLE;
    // The order keeps side effects last: the folder or temporary file is made only once walk_open
    // has succeeded and the output has passed its check. If one of them fails, the status stays
    // EXIT_UNUSABLE.
    if (walk_open(w) && (e->to_stdout || check_output(e)) && start_series(e, 1)) {
        start_frame_progress(&e->progress, stderr, "borvex-export", stderr_is_terminal(), frames_wanted(&o->frames),
                             w->dump.regular ? w->dump.size : -1, seconds_now());
        walk_frames(w);
        bool opened = w->opened;
        // Interrupted, an export that is not followed keeps the frames' files
        // it wrote, and their collection, but no file of every frame cut short.
        bool interrupted = export_interrupted && !e->follow;
        // A followed export rewrote the collection after each frame; otherwise it is written once
        // here, also after an interrupt, so that the kept frames are listed.
        if (!e->failed && opened && o->format == FORMAT_VTP && !e->follow && !write_collection(e))
            e->failed = true;
        // Interrupted after 12 frames, an unfollowed CSV file is deleted; a followed one is kept,
        // since Ctrl-C is its normal end and interrupted is false there.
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
        if (walk_tell_never_appeared(w))
            e->failed = true;
        else
            print_summary(e, seconds_now() - e->progress.started);
        // A failure outranks skipped frames, and EXIT_CLEAN needs both the output's and the walk's
        // clean flag.
        status = e->failed ? EXIT_UNUSABLE : e->clean && w->clean ? EXIT_CLEAN : EXIT_PROBLEM;
    }
    if (e->streaming)
        end_series(e, false);
    // The walk and the buffer are members of the Export, so it is freed after them.
    walk_close(w);
    buffer_free(&e->bytes);
    std::free(e->positions);
    std::free(e);
    return status;
}
