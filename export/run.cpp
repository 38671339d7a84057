#include "run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "dump.h"
#include "names.h"
#include "progress.h"
#include "walk.h"

volatile std::sig_atomic_t export_interrupted = 0;

namespace {

const long long MAX_NAMES_CHECKED = 1000000;  // a range's file names looked at one by one; past it, the folder is looked through
const int LINE_SIZE = 2 * NAME_MAX_BYTES + PROBLEM_TEXT + 64;  // room for one line on standard error
const int RENAME_ATTEMPTS = 10;   // renames over a file tried again before the export gives up
const int RENAME_PAUSE_MS = 20;   // between two of them

// One export's whole state, made by run_export and handed to every step.
struct Export {
    const ExportOptions* options;
    const char* path;            // the dump, as its problems name it
    Walk walk;                   // the dump, its frames and the problems' lines
    ByteBuffer bytes;            // what goes out next
    bool to_stdout;              // --out -
    bool follow;                 // --follow, on a dump that can be followed (not standard input)
    int run;                     // the series being written: 1, then 2 after a restart, ...
    char place[NAME_MAX_BYTES];  // this series' folder, or its file
    NewFile stream;              // a file format's temporary file, while open
    bool streaming;
    char temporary[NAME_MAX_BYTES];
    long long* positions;        // the frames of this series written, for frames.pvd
    long long position_count, position_capacity;
    bool pvd_placed;             // this series' frames.pvd is ours to replace
    long long written, skipped;  // frames, over every series; skipped: those the output refused (the walk counts its own)
    long long run_written;       // frames of this series
    long long first_written, last_written;
    bool failed;                 // the output cannot be written: stop
    bool discarded;              // interrupted: the file of every frame was not placed
    bool clean;                  // no problem met so far in writing (the walk keeps its own)
    FrameProgress progress;
    char name[NAME_MAX_BYTES];
};

// One line on standard error, the progress bar cleared first.
void tell(Export* e, const char* text) {
    walk_tell(&e->walk, text);
}

// Whether `path` names the dump itself, which is never written, --force or not.
bool names_dump(const Export* e, const char* path, char* why, int why_size) {
    return walk_names_dump(&e->walk, path, why, why_size);
}

// Whether anything is at `path` that --force alone may replace; false with the reason when it may not be written.
bool may_write(const Export* e, const char* path, char* why, int why_size) {
    if (names_dump(e, path, why, why_size))
        return false;
    FileStatus st;
    file_status(path, &st);
    if (st.exists && st.directory) {
        std::snprintf(why, why_size, "%.*s is a folder", why_size - 32, path);
        return false;
    }
    if (st.exists && !e->options->force) {
        std::snprintf(why, why_size, "%.*s exists (--force overwrites it)", why_size - 40, path);
        return false;
    }
    return true;
}

// A file name inside the series' folder.
bool folder_name(char* out, int out_size, const char* folder, const char* name) {
    int n = std::snprintf(out, out_size, "%s%c%s", folder, FOLDER_SEPARATOR, name);
    return n > 0 && n < out_size;
}

// The place of series `run`: --out itself for the first; PLACE/run-N for a
// folder's later ones, NAME-run-N.EXT for a file's.
void series_place(char* out, int out_size, const char* place, ExportFormat format, int run) {
    if (run == 1) {
        std::snprintf(out, out_size, "%s", place);
        return;
    }
    if (format_has_folder(format)) {
        std::snprintf(out, out_size, "%s%crun-%d", place, FOLDER_SEPARATOR, run);
        return;
    }
    const char* base = std::strrchr(place, '/');
    const char* back = std::strrchr(place, '\\');
    if (back && (!base || back > base))
        base = back;
    base = base ? base + 1 : place;
    const char* dot = std::strrchr(base, '.');
    if (!dot || dot == base)
        dot = place + std::strlen(place);
    std::snprintf(out, out_size, "%.*s-run-%d%s", (int)(dot - place), place, run, dot);
}

// What the folder's names may be: those this export writes.
struct FolderLook {
    const Export* e;
    char found[NAME_MAX_BYTES];  // the first such name, or empty
};

// The position in `text` between `start` and `end`, digits only; -1 when it is not such a name.
long long position_between(const char* text, const char* start, const char* end) {
    size_t a = std::strlen(start), b = std::strlen(end), n = std::strlen(text);
    if (n <= a + b || n - a - b > 18 || std::strncmp(text, start, a) != 0 || std::strcmp(text + n - b, end) != 0)
        return -1;
    long long position = 0;
    for (size_t i = a; i < n - b; i++) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        position = 10 * position + (text[i] - '0');
    }
    return position;
}

bool look_at_name(const char* name, void* data) {
    FolderLook* look = (FolderLook*)data;
    const ExportOptions* o = look->e->options;
    long long position = position_between(name, "frame-", o->format == FORMAT_VTP ? ".vtp" : ".vtk");
    // Followed, any position may come again in a later series, but those go to folders of their own.
    bool ours = (position >= 0 && frame_wanted(&o->frames, position)) ||
                (o->format == FORMAT_VTP && std::strcmp(name, "frames.pvd") == 0) ||
                (look->e->follow && position_between(name, "run-", "") >= 0);
    if (ours)
        std::snprintf(look->found, sizeof look->found, "%s", name);
    return !ours;
}

// The folder's names this export may write, looked at before anything is:
// each one of a bounded range, else any name in it that the export could
// write (a frame's at a position asked for). False with the reason.
bool check_folder(Export* e, const char* folder, char* why, int why_size) {
    const ExportOptions* o = e->options;
    FileStatus st;
    file_status(folder, &st);
    if (st.exists && !st.directory) {
        std::snprintf(why, why_size, "%.*s is not a folder (--to %s writes one)", why_size - 48, folder,
                      o->format == FORMAT_VTP ? "vtp" : "vtk");
        return false;
    }
    if (!st.exists || o->force)
        return true;
    const FrameSelection* s = &o->frames;
    long long expected = frames_wanted(s);
    if (expected > 0 && expected <= MAX_NAMES_CHECKED && !e->follow) {
        for (long long p = s->first; p <= s->last; p += s->every) {
            char name[NAME_MAX_BYTES];
            if (!format_name(name, sizeof name, frame_pattern(o->format), p) ||
                !folder_name(e->name, sizeof e->name, folder, name)) {
                std::snprintf(why, why_size, "a file name is too long");
                return false;
            }
            if (!may_write(e, e->name, why, why_size))
                return false;
            if (s->last - p < s->every)
                break;
        }
        return o->format != FORMAT_VTP || !folder_name(e->name, sizeof e->name, folder, "frames.pvd") ||
               may_write(e, e->name, why, why_size);
    }
    FolderLook look;
    look.e = e;
    look.found[0] = '\0';
    list_folder(folder, look_at_name, &look);
    if (!look.found[0])
        return true;
    folder_name(e->name, sizeof e->name, folder, look.found);
    std::snprintf(why, why_size, "%.*s exists (--force overwrites it)", why_size - 40, e->name);
    return false;
}

// The temporary name a file is made under before it is renamed into place.
bool temporary_name(char* out, int out_size, const char* final_name) {
    int n = std::snprintf(out, out_size, "%s.%llu.tmp", final_name, process_id());
    return n > 0 && n < out_size;
}

// Renames the whole temporary file into place: over what is there only with
// --force or when `ours`; false, the temporary deleted, with the reason told.
bool place(Export* e, const char* temporary, const char* final_name, bool ours) {
    char why[LINE_SIZE];
    if (names_dump(e, final_name, why, sizeof why)) {
        remove_file(temporary);
        tell(e, why);
        return false;
    }
    bool over = e->options->force || ours;
    bool placed = over ? replace_file(temporary, final_name) : rename_new(temporary, final_name);
    // Windows refuses to rename over a file while another program reads it,
    // as ParaView reads frames.pvd, for a moment only.
    for (int attempt = 0; attempt < RENAME_ATTEMPTS && over && !placed; attempt++) {
        pause_ms(RENAME_PAUSE_MS);
        placed = replace_file(temporary, final_name);
    }
    if (placed)
        return true;
    remove_file(temporary);
    FileStatus st;
    file_status(final_name, &st);
    if (st.exists && !e->options->force && !ours)
        std::snprintf(why, sizeof why, "%s exists (--force overwrites it)", final_name);
    else
        std::snprintf(why, sizeof why, "cannot write %s", final_name);
    tell(e, why);
    return false;
}

// Writes the buffer as the whole file `final_name`, through a temporary one.
bool write_whole(Export* e, const char* final_name, bool ours) {
    char temporary[NAME_MAX_BYTES + 32];
    NewFile f;
    if (e->bytes.failed) {
        tell(e, "no memory for the frame's file");
        return false;
    }
    if (!temporary_name(temporary, sizeof temporary, final_name) || !open_new_file(&f, temporary, false)) {
        char why[LINE_SIZE];
        std::snprintf(why, sizeof why, "cannot write %s: %s", final_name, error_text(errno));
        tell(e, why);
        return false;
    }
    add_to_new_file(&f, e->bytes.data, e->bytes.size);
    if (!close_new_file(&f, temporary)) {
        char why[LINE_SIZE];
        std::snprintf(why, sizeof why, "cannot write %s", final_name);
        tell(e, why);
        return false;
    }
    return place(e, temporary, final_name, ours);
}

// Rewrites this series' frames.pvd whole.
bool write_collection(Export* e) {
    char name[NAME_MAX_BYTES];
    if (!folder_name(name, sizeof name, e->place, "frames.pvd"))
        return false;
    buffer_clear(&e->bytes);
    write_pvd(&e->bytes, e->positions, e->position_count);
    if (!write_whole(e, name, e->pvd_placed))
        return false;
    e->pvd_placed = true;
    return true;
}

// Gets series `run` ready to be written: its folder made, or its file opened
// under a temporary name; false, told, when it cannot be.
bool start_series(Export* e, int run) {
    const ExportOptions* o = e->options;
    e->run = run;
    e->run_written = 0;
    e->position_count = 0;
    e->pvd_placed = false;
    if (e->to_stdout)
        return true;
    series_place(e->place, sizeof e->place, o->out, o->format, run);
    char why[LINE_SIZE];
    if (format_has_folder(o->format)) {
        if (run > 1 && !check_folder(e, e->place, why, sizeof why)) {
            tell(e, why);
            return false;
        }
        if (!make_folder(e->place)) {
            std::snprintf(why, sizeof why, "cannot make the folder %s: %s", e->place, error_text(errno));
            tell(e, why);
            return false;
        }
        return true;
    }
    if (run > 1 && !may_write(e, e->place, why, sizeof why)) {
        tell(e, why);
        return false;
    }
    if (!temporary_name(e->temporary, sizeof e->temporary, e->place) ||
        !open_new_file(&e->stream, e->temporary, false)) {
        std::snprintf(why, sizeof why, "cannot write %s: %s", e->place, error_text(errno));
        tell(e, why);
        return false;
    }
    e->streaming = true;
    if (o->format == FORMAT_CSV)
        add_to_new_file(&e->stream, CSV_HEADER, (long long)std::strlen(CSV_HEADER));
    return true;
}

// Ends the series: its file renamed into place whole when `keep`, else deleted.
bool end_series(Export* e, bool keep) {
    if (e->to_stdout || !e->streaming)
        return true;
    e->streaming = false;
    if (!close_new_file(&e->stream, e->temporary)) {
        char why[LINE_SIZE];
        std::snprintf(why, sizeof why, "cannot write %s", e->place);
        tell(e, why);
        return false;
    }
    if (!keep) {
        remove_file(e->temporary);
        return true;
    }
    return place(e, e->temporary, e->place, false);
}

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
    const CellColumns* columns = &e->walk.columns;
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
        if (!add_to_new_file(&e->stream, e->bytes.data, e->bytes.size)) {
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
    e->stream.fd = -1;
    buffer_init(&e->bytes);
    Walk* w = &e->walk;
    walk_init(w, "borvex-export", e->path);
    w->frames = o->frames;
    w->max_cells = o->max_cells;
    w->use_index = !o->no_index;
    w->follow = e->follow;
    w->interrupted = &export_interrupted;
    w->calls.data = e;
    w->calls.taken = frame_taken;
    w->calls.followed = followed;
    w->calls.before_line = before_line;

    int status = EXIT_UNUSABLE;
    if (walk_open(w) && (e->to_stdout || check_output(e)) && start_series(e, 1)) {
        start_frame_progress(&e->progress, stderr, "borvex-export", stderr_is_terminal(), frames_wanted(&o->frames),
                             w->dump.regular ? w->dump.size : -1, seconds_now());
        walk_frames(w);
        bool opened = w->opened;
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
        if (walk_tell_never_appeared(w))
            e->failed = true;
        else
            print_summary(e, seconds_now() - e->progress.started);
        status = e->failed ? EXIT_UNUSABLE : e->clean && w->clean ? EXIT_CLEAN : EXIT_PROBLEM;
    }
    if (e->streaming)
        end_series(e, false);
    walk_close(w);
    buffer_free(&e->bytes);
    std::free(e->positions);
    std::free(e);
    return status;
}
