#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <borvex/console.h>
#include <borvex/folders.h>

namespace {

const long long MAX_NAMES_CHECKED = 1000000;  // a range's file names looked at one by one; past it, the folder is looked through

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

// Places the whole file `f`: over what is there only with --force or when
// `ours`; false, the temporary deleted, with the reason told.
bool place(Export* e, WholeFile* f, bool ours) {
    char why[LINE_SIZE];
    if (f->failed) {
        discard_whole_file(f);
        std::snprintf(why, sizeof why, "cannot write %s", f->path);
        tell(e, why);
        return false;
    }
    if (names_dump(e, f->path, why, sizeof why)) {
        discard_whole_file(f);
        tell(e, why);
        return false;
    }
    bool over = e->options->force || ours;
    // Replacing tries again while Windows refuses to rename over a file that
    // another program reads, as ParaView reads frames.pvd, for a moment only.
    WholeFileResult placed = place_whole_file(f, over ? REPLACE_TAKEN : REFUSE_TAKEN);
    if (placed == WHOLE_PLACED)
        return true;
    FileStatus st;
    file_status(f->path, &st);
    if (placed != WHOLE_NOT_WRITTEN && st.exists && !over)
        std::snprintf(why, sizeof why, "%s exists (--force overwrites it)", f->path);
    else
        std::snprintf(why, sizeof why, "cannot write %s", f->path);
    tell(e, why);
    return false;
}

}  // namespace

bool write_whole(Export* e, const char* final_name, bool ours) {
    if (e->bytes.failed) {
        tell(e, "no memory for the frame's file");
        return false;
    }
    WholeFile f;
    if (!begin_whole_file(&f, final_name, READ_BY_ALL, TEMPORARY_SHOWN)) {
        char why[LINE_SIZE];
        std::snprintf(why, sizeof why, "cannot write %s: %s", final_name, error_text(errno));
        tell(e, why);
        return false;
    }
    add_to_whole_file(&f, e->bytes.data, e->bytes.size);
    return place(e, &f, ours);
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
        if (!make_one_folder(e->place)) {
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
    if (!begin_whole_file(&e->stream, e->place, READ_BY_ALL, TEMPORARY_SHOWN)) {
        std::snprintf(why, sizeof why, "cannot write %s: %s", e->place, error_text(errno));
        tell(e, why);
        return false;
    }
    e->streaming = true;
    if (o->format == FORMAT_CSV)
        add_to_whole_file(&e->stream, CSV_HEADER, (long long)std::strlen(CSV_HEADER));
    return true;
}

// Ends the series: its file renamed into place whole when `keep`, else deleted.
bool end_series(Export* e, bool keep) {
    if (e->to_stdout || !e->streaming)
        return true;
    e->streaming = false;
    if (!keep) {
        // A write that failed is told again here, as the file goes.
        if (discard_whole_file(&e->stream))
            return true;
        char why[LINE_SIZE];
        std::snprintf(why, sizeof why, "cannot write %s", e->place);
        tell(e, why);
        return false;
    }
    return place(e, &e->stream, false);
}

