#include "run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "movie.h"
#include "offscreen.h"
#include "png_file.h"
#include "diagnostics.h"
#include "dump.h"

namespace {

const int WHY_SIZE = 512;               // room for one problem's message
const int IN_FLIGHT_PER_JOB = 2;        // frames handed to a process ahead of its results
const double BAR_SECONDS = 0.1;         // between two redraws of the progress bar on a terminal
const double LINE_SECONDS = 2.0;        // between two progress lines elsewhere
const int BAR_WIDTH = 30;               // characters in the progress bar
const long long MAX_NAMES_CHECKED = 1000000;  // a range's file names looked at before drawing; a longer one is checked as it goes

// One frame to draw, as the reading side hands it to a rendering process.
struct Task {
    long long position;          // in the dump, from 1
    float spin;                  // degrees
    int cell_count;
    bool write_file;             // write `name` as a PNG
    char name[NAME_MAX_BYTES];
    CellTable cells;
};

// What became of a task; for a movie the image follows it on the pipe.
struct Result {
    long long position;
    bool ok;
    char why[WHY_SIZE];
};

// One rendering process and its two pipes.
struct Worker {
    pid_t pid;
    int tasks;    // the parent writes tasks here
    int results;  // and reads results here
};

// The run's whole state, one instance: the processes, what has been
// written, and the progress shown.
struct Run {
    const RenderOptions* options;
    const char* path;
    Worker workers[MAX_JOBS];
    int worker_count;            // 0: frames are drawn in this process
    long long handed, collected; // tasks given out and results taken back
    unsigned char* image;        // a result's image, for the movie
    size_t image_bytes;
    bool movie;
    bool failed;                 // the output cannot be written: stop
    bool movie_failed;           // ffmpeg stopped or failed: the movie holds nothing usable
    long long written;           // frames drawn and written
    long long skipped;           // frames that could not be read
    long long first_written, last_written;
    // Progress.
    bool terminal;
    double started, last_shown;
    long long expected;          // frames the range asks for, or -1 when it runs to the end
    long long dump_bytes;        // the dump's size, for an estimate without a range's end
    bool dump_known;             // the dump's identity below was read
    dev_t dump_device;
    ino_t dump_inode;
    long long dump_done;         // bytes read so far
    bool bar_drawn;
};
Run run;

double now_seconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}

// Reads all of `size` bytes; false at the end of the pipe or on failure.
bool read_all(int fd, void* data, size_t size) {
    char* p = (char*)data;
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

// Whether `path` names the dump itself, which is never written, --force or not.
bool names_dump(const char* path, char* why, int why_size) {
    struct stat st;
    if (!run.dump_known || stat(path, &st) != 0 || st.st_dev != run.dump_device || st.st_ino != run.dump_inode)
        return false;
    std::snprintf(why, why_size, "%s is the dump itself: never written", path);
    return true;
}

// Draws one task and writes its file; the image stays in the context.
void draw_task(const Task* t, Result* r, bool force) {
    r->position = t->position;
    r->ok = true;
    r->why[0] = '\0';
    render_cells(&t->cells, t->cell_count, t->spin);
    bool exists;
    if (t->write_file && names_dump(t->name, r->why, sizeof r->why))
        r->ok = false;
    else if (t->write_file)
        r->ok = write_png(t->name, offscreen_pixels(), run.options->width, run.options->height, force, &exists, r->why,
                          sizeof r->why);
}

void clear_bar() {
    if (run.bar_drawn) {
        std::fprintf(stderr, "\r%*s\r", BAR_WIDTH + 60, "");
        run.bar_drawn = false;
    }
}

// One problem, on a line of its own.
void tell(const char* text) {
    clear_bar();
    std::fprintf(stderr, "borvex-render: %s\n", text);
}

// The fraction done, from the range when it has an end, else from the bytes read.
double fraction_done() {
    if (run.expected > 0)
        return (double)run.written / run.expected;
    if (run.dump_bytes > 0)
        return (double)run.dump_done / run.dump_bytes;
    return 0.0;
}

void show_progress(bool force) {
    double now = now_seconds();
    if (!force && now - run.last_shown < (run.terminal ? BAR_SECONDS : LINE_SECONDS))
        return;
    run.last_shown = now;
    double elapsed = now - run.started;
    double fps = elapsed > 0 ? run.written / elapsed : 0.0;
    double done = fraction_done();
    if (done > 1.0)
        done = 1.0;
    long long left = done > 0 ? (long long)(elapsed * (1.0 - done) / done + 0.5) : -1;
    char total[32] = "";
    if (run.expected > 0)
        std::snprintf(total, sizeof total, "/%lld", run.expected);
    char eta[32] = "";
    if (left >= 0)
        std::snprintf(eta, sizeof eta, ", %lld:%02lld left", left / 60, left % 60);
    if (run.terminal) {
        char bar[BAR_WIDTH + 1];
        int filled = (int)(done * BAR_WIDTH);
        for (int i = 0; i < BAR_WIDTH; i++)
            bar[i] = i < filled ? '#' : '.';
        bar[BAR_WIDTH] = '\0';
        std::fprintf(stderr, "\rborvex-render: [%s] %lld%s frames, %.1f fps%s ", bar, run.written, total, fps, eta);
        std::fflush(stderr);
        run.bar_drawn = true;
    } else {
        std::fprintf(stderr, "borvex-render: %lld%s frames, %.1f fps%s\n", run.written, total, fps, eta);
    }
}

// Takes in a drawn frame, in the dump's order.
void on_result(const Result* r, const unsigned char* image) {
    if (run.failed)
        return;
    if (!r->ok) {
        tell(r->why);
        run.failed = true;
        return;
    }
    // ffmpeg's reason is told once it has been waited for, in one line.
    if (run.movie && !movie_frame(image)) {
        run.movie_failed = true;
        run.failed = true;
        if (!run.options->pattern_given)
            return;
    }
    if (run.written++ == 0)
        run.first_written = r->position;
    run.last_written = r->position;
    show_progress(false);
}

// Waits for the oldest frame still out.
void collect_one() {
    Worker& w = run.workers[run.collected % run.worker_count];
    static Result r;
    bool ok = read_all(w.results, &r, sizeof r);
    if (ok && r.ok && run.movie)
        ok = read_all(w.results, run.image, run.image_bytes);
    run.collected++;
    if (!ok) {
        if (!run.failed)
            tell("a rendering process ended before its frame was done");
        run.failed = true;
        return;
    }
    on_result(&r, run.image);
}

void hand_out(const Task* t) {
    if (run.worker_count == 0) {
        static Result r;
        draw_task(t, &r, run.options->force);
        on_result(&r, offscreen_pixels());
        return;
    }
    if (run.handed - run.collected >= (long long)IN_FLIGHT_PER_JOB * run.worker_count)
        collect_one();
    // Nothing more is handed out once a frame has failed.
    if (run.failed)
        return;
    Worker& w = run.workers[run.handed % run.worker_count];
    if (!write_all(w.tasks, t, sizeof *t)) {
        tell("a rendering process ended before it took its frame");
        run.failed = true;
        return;
    }
    run.handed++;
}

// A rendering process: draws what it is handed until its pipe closes.
[[noreturn]] void worker_main(int tasks, int results) {
    char why[WHY_SIZE];
    bool ready = open_offscreen(run.options->width, run.options->height, why, sizeof why);
    static Task t;
    static Result r;
    while (read_all(tasks, &t, sizeof t)) {
        if (ready) {
            draw_task(&t, &r, run.options->force);
        } else {
            r.position = t.position;
            r.ok = false;
            std::snprintf(r.why, sizeof r.why, "%s", why);
        }
        if (!write_all(results, &r, sizeof r))
            break;
        if (r.ok && run.movie && !write_all(results, offscreen_pixels(), run.image_bytes))
            break;
    }
    close_offscreen();
    _exit(0);
}

bool start_workers(int count) {
    for (int i = 0; i < count; i++) {
        int to[2], from[2];
        if (pipe2(to, O_CLOEXEC) != 0)
            return false;
        if (pipe2(from, O_CLOEXEC) != 0) {
            close(to[0]);
            close(to[1]);
            return false;
        }
        pid_t pid = fork();
        if (pid < 0) {
            close(to[0]), close(to[1]), close(from[0]), close(from[1]);
            return false;
        }
        if (pid == 0) {
            // Only the parent may hold the other processes' pipes, or
            // they would never see theirs close.
            for (int k = 0; k < run.worker_count; k++) {
                close(run.workers[k].tasks);
                close(run.workers[k].results);
            }
            close(to[1]);
            close(from[0]);
            worker_main(to[0], from[1]);
        }
        close(to[0]);
        close(from[1]);
        run.workers[run.worker_count++] = {pid, to[1], from[0]};
    }
    return true;
}

// Lets the processes finish what they hold and end.
void stop_workers() {
    while (run.collected < run.handed)
        collect_one();
    for (int i = 0; i < run.worker_count; i++)
        close(run.workers[i].tasks);
    for (int i = 0; i < run.worker_count; i++) {
        int status;
        while (waitpid(run.workers[i].pid, &status, 0) < 0 && errno == EINTR) {
        }
        close(run.workers[i].results);
    }
    run.worker_count = 0;
}

// Tells "PATH:LINE:COLUMN: frame N (number M): MESSAGE", the inspector's
// form for a problem at `at`; the header's number once the reader has passed it.
void tell_problem(const FrameReport* r, const TextPlace& at, long long position, const char* message) {
    bool numbered = frame_number_known(r);
    char number[48] = "";
    if (numbered)
        std::snprintf(number, sizeof number, " (number %lld)", r->frame_number);
    clear_bar();
    std::fprintf(stderr, "borvex-render: %s:%lld:%lld: frame %lld%s: %s\n", run.path, at.line, at.column, position,
                 number, message);
}

// Tells a refused token as the inspector does: "PLACE: "TOKEN" where the
// cell count belongs is not an integer; WHAT".
void tell_refusal(const FrameReport* r, long long position, const char* what) {
    char shown[48];
    if (r->fault == FAULT_TOO_LONG) {
        std::snprintf(shown, sizeof shown, "a token of more than %d bytes", MAX_TOKEN);
    } else {
        int n = r->token_length < 32 ? (int)r->token_length : 32;
        shown[0] = '"';
        for (int i = 0; i < n; i++) {
            unsigned char c = (unsigned char)r->token_text[i];
            shown[i + 1] = (c > ' ' && c < 127) ? (char)c : '?';
        }
        std::snprintf(shown + n + 1, sizeof shown - n - 1, "%s\"", r->token_length > n ? "..." : "");
    }
    char where[64];
    if (r->field <= FIELD_COUNT)
        std::snprintf(where, sizeof where, "the %s", FIELD_RULES[r->field].name);
    else
        std::snprintf(where, sizeof where, "the %s of cell %lld", FIELD_RULES[r->field].name, r->record + 1);
    char message[WHY_SIZE];
    std::snprintf(message, sizeof message, "%s where %s belongs %s; %s", shown, where, describe_fault(r), what);
    tell_problem(r, r->token, position, message);
}

// Every file name a bounded range will write, looked at before anything is
// drawn, so that a refusal leaves no part of a set behind. False with the
// reason for the first name that cannot be written.
bool check_names(const RenderOptions* o, char* why, int why_size) {
    static char name[NAME_MAX_BYTES];
    for (long long p = o->first; p <= o->last; p += o->every) {
        if (!format_name(name, sizeof name, o->pattern, p)) {
            std::snprintf(why, why_size, "a file name is too long");
            return false;
        }
        if (names_dump(name, why, why_size))
            return false;
        // Anything at the name, a dangling link too, makes the exclusive create fail.
        struct stat st;
        if (!o->force && lstat(name, &st) == 0) {
            // Room for the words after the name, however long the name.
            std::snprintf(why, why_size, "%.*s exists (--force overwrites it)", why_size - 32, name);
            return false;
        }
        if (o->last - p < o->every)
            break;
    }
    return true;
}

// Tells the positions a bounded range asks for past the dump's end, which
// ends at `end`; false when there were any.
bool tell_past_end(const RenderOptions* o, long long end) {
    long long from = next_wanted(o, end + 1), to = last_wanted(o);
    if (o->last == LAST_FRAME || from < 0)
        return true;
    char held[64], missing[160], line[WHY_SIZE];
    if (end == 0)
        std::snprintf(held, sizeof held, "the dump holds no frames");
    else
        std::snprintf(held, sizeof held, "the dump ends at position %lld", end);
    if (from == to)
        std::snprintf(missing, sizeof missing, "position %lld was not written", from);
    else if (o->every == 1)
        std::snprintf(missing, sizeof missing, "positions %lld to %lld were not written", from, to);
    else
        std::snprintf(missing, sizeof missing, "positions %lld to %lld in steps of %lld were not written", from, to,
                      o->every);
    std::snprintf(line, sizeof line, "%s: %s; %s", run.path, held, missing);
    tell(line);
    return false;
}

// The frames the range asks for, when it has an end.
long long expected_frames(const RenderOptions* o) {
    if (o->last == LAST_FRAME)
        return -1;
    return (o->last - o->first) / o->every + 1;
}

// Reads the dump and hands out the frames asked for. False when the dump
// stopped early or frames were skipped.
bool read_frames(DumpReader* reader) {
    static CellTable table;
    static Task task;
    const RenderOptions* o = run.options;
    int count = 0;
    long long position = 0;
    bool clean = true, told_oversize = false, told_negative = false;
    char text[WHY_SIZE], line[WHY_SIZE];
    while (!run.failed && !past_last(o, position + 1)) {
        FrameReport report;
        dump_read_frame(reader, &table, &count, &report, NO_BUDGET);
        run.dump_done = dump_position(reader);
        FrameOutcome outcome = report.outcome;
        if (outcome == FRAME_AT_END) {
            clean = tell_past_end(o, position) && clean;
            break;
        }
        if (outcome == FRAME_SKIPPED) {
            position++;
            run.skipped++;
            continue;
        }
        if (outcome == FRAME_BAD_TOKEN) {
            clean = false;
            bool skipped = dump_skip_frame(reader);
            tell_refusal(&report, position + 1, skipped ? "frame skipped" : "nothing after it can be read");
            if (!skipped)
                break;
            continue;
        }
        if (outcome == FRAME_INCOMPLETE) {
            tell_problem(&report, report.header, position + 1,
                         "cut short at the end of the dump (still being written?); left out");
            clean = false;
            break;
        }
        if (outcome != FRAME_TAKEN) {
            describe_frame_report(text, sizeof text, run.path, &report);
            tell(text[0] ? text : "the dump cannot be read on");
            clean = false;
            break;
        }
        position++;
        // Drawn as the viewer shows it; said once for each kind, as the viewer does.
        bool oversize = report.skipped > 0, negative = report.declared_count < 0;
        if (oversize && !told_oversize) {
            told_oversize = true;
            std::snprintf(line, sizeof line, "%lld cells; drawn as the viewer shows them: the first %d",
                          report.declared_count, MAX_CELLS);
            tell_problem(&report, report.header, position, line);
        }
        if (negative && !told_negative) {
            told_negative = true;
            // No record follows a negative count, so the count is the last token read.
            std::snprintf(line, sizeof line, "negative cell count %lld; drawn as the viewer shows it: no cells",
                          report.declared_count);
            tell_problem(&report, report.token, position, line);
        }
        if (!frame_wanted(o, position))
            continue;
        task.position = position;
        task.spin = (float)spin_at(o, position);
        task.cell_count = count;
        task.cells = table;
        task.write_file = !run.movie || o->pattern_given;
        if (task.write_file && !format_name(task.name, sizeof task.name, o->pattern, position)) {
            tell("a file name is too long");
            run.failed = true;
            break;
        }
        hand_out(&task);
    }
    return clean;
}

}  // namespace

int run_render(const RenderOptions* o) {
    run = Run{};
    run.options = o;
    run.path = o->dump ? o->dump : dump_path();
    run.movie = o->movie != nullptr;
    run.terminal = is_terminal(2);
    run.expected = expected_frames(o);
    run.image_bytes = (size_t)o->width * o->height * 4;
    char why[WHY_SIZE];
    // A rendering process or the encoder that ends early shows as a failed
    // write on its pipe, told in one line, not as a signal that kills the run.
    std::signal(SIGPIPE, SIG_IGN);

    DumpReader* reader = dump_new();
    // A pipe is read to its end, waiting for its writer as it goes.
    if (!dump_open(reader, run.path, true, why, sizeof why)) {
        std::fprintf(stderr, "borvex-render: cannot open %s: %s\n", run.path, why);
        dump_free(reader);
        return EXIT_UNUSABLE;
    }
    struct stat st;
    run.dump_known = stat(run.path, &st) == 0;
    run.dump_bytes = run.dump_known && S_ISREG(st.st_mode) ? (long long)st.st_size : -1;
    run.dump_device = st.st_dev;
    run.dump_inode = st.st_ino;

    // The processes are started before the encoder, so that none of them
    // holds the encoder's pipe open.
    // A range's names are checked before any process starts or frame is drawn.
    bool writes_files = !run.movie || o->pattern_given;
    bool names_known = writes_files && run.expected > 0 && run.expected <= MAX_NAMES_CHECKED;
    bool ready = !names_known || check_names(o, why, sizeof why);
    if (ready && o->jobs > 1) {
        ready = start_workers(o->jobs);
        if (!ready)
            std::snprintf(why, sizeof why, "cannot start %d rendering processes: %s", o->jobs, std::strerror(errno));
    } else if (ready) {
        ready = open_offscreen(o->width, o->height, why, sizeof why);
    }
    if (ready && run.movie) {
        run.image = (unsigned char*)std::malloc(run.image_bytes);
        ready = run.image && !names_dump(o->movie, why, sizeof why) && open_movie(o->movie, o->width, o->height, o->fps, o->force, why, sizeof why);
    }
    if (!ready) {
        std::fprintf(stderr, "borvex-render: %s\n", why);
        stop_workers();
        close_offscreen();
        dump_free(reader);
        std::free(run.image);
        return EXIT_UNUSABLE;
    }

    run.started = run.last_shown = now_seconds();
    bool clean = read_frames(reader);
    stop_workers();
    close_offscreen();
    dump_free(reader);
    if (run.movie && !close_movie(why, sizeof why)) {
        tell(why);
        run.failed = run.movie_failed = true;
    }
    std::free(run.image);
    clear_bar();

    // Frames piped to an encoder that failed are not in any movie.
    if (run.movie_failed && !o->pattern_given)
        run.written = 0;
    double elapsed = now_seconds() - run.started;
    char where[2 * NAME_MAX_BYTES + 8];
    if (run.movie && o->pattern_given && !run.movie_failed)
        std::snprintf(where, sizeof where, "%s and %s", o->movie, o->pattern);
    else
        std::snprintf(where, sizeof where, "%s", run.movie && !o->pattern_given ? o->movie : o->pattern);
    char frames[96] = "";
    if (run.written == 1)
        std::snprintf(frames, sizeof frames, "1 frame (position %lld)", run.first_written);
    else if (run.written > 1)
        std::snprintf(frames, sizeof frames, "%lld frames (positions %lld to %lld)", run.written, run.first_written,
                      run.last_written);
    char skipped[48] = "";
    if (run.skipped > 0)
        std::snprintf(skipped, sizeof skipped, "; %lld skipped", run.skipped);
    if (run.failed && run.written > 0)
        std::printf("borvex-render: stopped by the problem above, after %s to %s\n", frames, where);
    else if (run.failed)
        std::printf("borvex-render: stopped by the problem above; no frames written\n");
    else if (run.written > 0)
        std::printf("borvex-render: %s to %s in %.1f s, %.1f frames per second%s\n", frames, where, elapsed,
                    elapsed > 0 ? run.written / elapsed : 0.0, skipped);
    else
        std::printf("borvex-render: no frames written%s\n", skipped);
    if (run.failed)
        return EXIT_UNUSABLE;
    return clean ? EXIT_CLEAN : EXIT_PROBLEM;
}
