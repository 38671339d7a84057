#include "run.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <borvex/diagnostics.h>
#include <borvex/dump.h>
#include <borvex/files.h>
#include <borvex/process.h>
#include <borvex/progress.h>
#include <borvex/walk.h>
#include "movie.h"
#include "offscreen.h"
#include "png_file.h"
#include "pool.h"

namespace {

const long long MAX_NAMES_CHECKED = 1000000;  // a range's file names looked at before drawing; a longer one is checked as it goes

// One run's whole state, made by run_render and handed to every step: the
// processes or this process's own context, the encoder, what has been
// written, the progress shown, and the frame being handed out. It lives in
// the heap for its buffers' sake; a rendering process has its own copy.
struct Run {
    const RenderOptions* options;
    const char* path;            // the dump, as its problems name it
    Pool pool;                   // no processes: frames are drawn in this process
    Offscreen offscreen;         // the context this process draws in
    Movie encoder;               // ffmpeg, for a movie
    bool movie;                  // the frames go to a movie
    bool failed;                 // the output cannot be written: stop
    bool movie_failed;           // ffmpeg stopped or failed: the movie holds nothing usable
    long long written;           // frames drawn and written
    long long first_written, last_written;
    FrameProgress progress;
    long long dump_bytes;        // the dump's size, for an estimate without a range's end; -1 unknown
    long long dump_done;         // bytes of the dump read so far
    size_t image_bytes;          // one frame's RGBA image
    unsigned char* image;        // a result's image, for the movie
    Walk walk;                   // the dump and its frames: skipped ones and those --resume kept counted there
    Task task;                   // the frame handed out
    OwnColumns clipped;         // the cells of the frame in hand that --clip leaves
    Result result;               // what became of a frame
    char name[NAME_MAX_BYTES];   // a file name being looked at
    bool told_oversize;          // a frame drawn as the viewer shows it, its first rows only, was told
    bool told_negative;          // a frame of a negative count, drawn with no cells, was told
};

// Draws one task and writes its file; the image stays in the context.
const unsigned char* draw_task(Run* run, const Task* t, Result* r) {
    r->position = t->position;
    r->ok = true;
    r->why[0] = '\0';
    const RenderOptions* o = run->options;
    FrameView view = o->fit ? fit_view(&t->cells, o->width, o->height) : start_view();
    // The fit's sphere is the same however the camera turns about its centre.
    view.tilt = (float)std::fmod(o->tilt, 360.0);
    if (!render_cells(&run->offscreen, &t->cells, t->spin, &view, impostors_below(t->cells.count))) {
        r->ok = false;
        std::snprintf(r->why, sizeof r->why, "no memory to draw the frame at position %lld", t->position);
        return offscreen_pixels(&run->offscreen);
    }
    // The label goes on the image as read back, the same whatever drew it.
    if (t->label[0])
        draw_label(run->offscreen.pixels, o->width, o->height, t->label, o->label_colour.rgb);
    const unsigned char* image = offscreen_pixels(&run->offscreen);
    bool exists;
    if (t->write_file && walk_names_dump(&run->walk, t->name, r->why, sizeof r->why))
        r->ok = false;
    else if (t->write_file)
        // A broken picture that --resume found is drawn again over it.
        r->ok = write_png(t->name, image, run->options->width, run->options->height,
                          run->options->force || run->options->resume, &exists, r->why, sizeof r->why, o->background.none);
    return image;
}

// The band threads of each rendering process: as asked, or its even share
// of the cores, which frames with impostors leave to llvmpipe's own threads
// on one context unless --threads asks for bands (see open_bands).
int band_threads(const RenderOptions* o) {
    int share = usable_cores() / o->jobs;
    return o->threads > 0 ? o->threads : share > 1 ? share : 1;
}

// This process's context, and its bands when it has more than one thread.
// The band contexts share llvmpipe's one set of rasterizing threads, which
// draws one context's work at a time: the bands set their vertices up side
// by side, and the rasterizer keeps the process's share of the cores as
// with one context (the one process's too, which llvmpipe would otherwise
// take to be every core of the machine), unless the user has chosen already.
bool open_drawing(Run* run, char* why, int why_size) {
    int threads = band_threads(run->options);
    if (threads > 1 && !std::getenv("LP_NUM_THREADS")) {
        int share = usable_cores() / run->options->jobs;
        char rasterizers[16];
        std::snprintf(rasterizers, sizeof rasterizers, "%d", share > 1 ? share : 1);
        setenv("LP_NUM_THREADS", rasterizers, 1);
    }
    if (!open_offscreen(&run->offscreen, run->options->width, run->options->height, why, why_size))
        return false;
    // Cleared to the background asked for; the band contexts take it from this one.
    set_background(&run->offscreen, run->options->background.rgb);
    return open_bands(&run->offscreen, threads, run->options->threads > 0, why, why_size);
}

// What a rendering process does, on its own copy of the run.
bool open_worker(void* context, char* why, int why_size) {
    Run* run = (Run*)context;
    // Each process's llvmpipe takes an even share of the cores, unless the
    // user has chosen its threads already; it reads them as the context is made.
    if (!std::getenv("LP_NUM_THREADS")) {
        int share = usable_cores() / run->options->jobs;
        char threads[16];
        std::snprintf(threads, sizeof threads, "%d", share > 1 ? share : 1);
        setenv("LP_NUM_THREADS", threads, 1);
    }
    return open_drawing(run, why, why_size);
}

const unsigned char* draw_worker(void* context, const Task* task, Result* result) {
    return draw_task((Run*)context, task, result);
}

void close_worker(void* context) {
    close_offscreen(&((Run*)context)->offscreen);
}

// One problem, on a line of its own.
void tell(Run* run, const char* text) {
    walk_tell(&run->walk, text);
}

// Takes in a drawn frame, in the dump's order.
void on_result(Run* run, const Result* r, const unsigned char* image) {
    if (run->failed)
        return;
    if (!r->ok) {
        tell(run, r->why);
        run->failed = true;
        return;
    }
    // ffmpeg's reason is told once it has been waited for, in one line.
    if (run->movie && !movie_frame(&run->encoder, image)) {
        run->movie_failed = true;
        run->failed = true;
        if (!run->options->pattern_given)
            return;
    }
    if (run->written++ == 0)
        run->first_written = r->position;
    run->last_written = r->position;
    show_frame_progress(&run->progress, run->written, run->dump_done, seconds_now());
}

// Waits for the oldest frame still out.
void collect_one(Run* run) {
    if (!take_result(&run->pool, &run->result, run->image)) {
        if (!run->failed)
            tell(run, "a rendering process ended before its frame was done");
        run->failed = true;
        return;
    }
    on_result(run, &run->result, run->image);
}

void hand_out(Run* run, const Task* t) {
    if (run->pool.count == 0) {
        const unsigned char* image = draw_task(run, t, &run->result);
        on_result(run, &run->result, image);
        return;
    }
    if (pool_full(&run->pool))
        collect_one(run);
    while (!run->failed && hand_waits(&run->pool, t))
        collect_one(run);
    // Nothing more is handed out once a frame has failed.
    if (run->failed)
        return;
    if (!hand_task(&run->pool, t)) {
        tell(run, "a rendering process ended before it took its frame");
        run->failed = true;
    }
}

// Lets the processes finish what they hold and end.
void stop_workers(Run* run) {
    while (pool_busy(&run->pool))
        collect_one(run);
    stop_pool(&run->pool);
}

// Every file name a bounded range will write, looked at before anything is
// drawn, so that a refusal leaves no part of a set behind. False with the
// reason for the first name that cannot be written.
bool check_names(Run* run, char* why, int why_size) {
    const RenderOptions* o = run->options;
    const FrameSelection* s = &o->frames;
    for (long long p = s->first; p <= s->last; p += s->every) {
        if (!format_name(run->name, sizeof run->name, o->pattern, p)) {
            std::snprintf(why, why_size, "a file name is too long");
            return false;
        }
        if (walk_names_dump(&run->walk, run->name, why, why_size))
            return false;
        // Anything at the name, a dangling link too, makes the exclusive create fail.
        if (!o->force && !o->resume && name_taken(run->name)) {
            // Room for the words after the name, however long the name.
            std::snprintf(why, why_size, "%.*s exists (--force overwrites it)", why_size - 32, run->name);
            return false;
        }
        if (s->last - p < s->every)
            break;
    }
    return true;
}

// Whether --resume keeps the picture of the frame at `position`: it is there and whole.
bool kept_before(Run* run, long long position) {
    const RenderOptions* o = run->options;
    return o->resume && (!run->movie || o->pattern_given) &&
           format_name(run->name, sizeof run->name, o->pattern, position) &&
           png_whole(run->name, o->width, o->height);
}

// The walk's answers. The frames not asked for, and those whose picture
// --resume keeps, are passed, not read, so a problem inside one goes
// untold: a piece resumed near its end costs little however large its frames.
WalkRead choose_read(void* data, long long position) {
    Run* run = (Run*)data;
    if (kept_before(run, position))
        return WALK_PASS;
    return run->options->all_cells ? WALK_COLUMNS : WALK_TABLE;
}

void frame_passed(void* data, const WalkFrame*) {
    Run* run = (Run*)data;
    run->dump_done = dump_position(run->walk.reader);
}

void before_line(void* data) {
    clear_bar(&((Run*)data)->progress.bar);
}

// Hands out a frame read whole; false when the run cannot go on.
bool frame_taken(void* data, const WalkFrame* frame) {
    Run* run = (Run*)data;
    const RenderOptions* o = run->options;
    const FrameReport* report = frame->report;
    long long position = frame->position;
    Task* task = &run->task;
    run->dump_done = dump_position(run->walk.reader);
    // Drawn as the viewer shows it; said once for each kind, as the
    // viewer does. Every cell drawn leaves none out.
    bool oversize = report->left_out > 0 && !o->all_cells, negative = report->declared_count < 0;
    if (oversize && !run->told_oversize) {
        run->told_oversize = true;
        char line[WHY_SIZE];
        std::snprintf(line, sizeof line, "drawn as the viewer shows them: the first %d", TABLE_ROWS);
        walk_tell_problem(&run->walk, report, position, line, nullptr);
    }
    if (negative && !run->told_negative) {
        run->told_negative = true;
        walk_tell_problem(&run->walk, report, position, "drawn as the viewer shows it: no cells", nullptr);
    }
    task->position = position;
    task->spin = (float)spin_at(o, position);
    task->cells = frame->columns ? column_rows(frame->columns) : table_rows(frame->table, frame->table_count);
    // Cut before --fit sees the rows, into columns of the run's own: the walk's stay as they were read.
    if (o->clip_count > 0 && !clip_rows(&task->cells, o->clips, o->clip_count, &run->clipped, &task->cells)) {
        char line[WHY_SIZE];
        std::snprintf(line, sizeof line, "no memory to cut the frame at position %lld", position);
        tell(run, line);
        run->failed = true;
        return false;
    }
    task->label[0] = '\0';
    if (o->label)
        format_label(o->label, position, frame->number, report->declared_count > 0 ? report->declared_count : 0,
                     task->label, sizeof task->label);
    task->write_file = !run->movie || o->pattern_given;
    if (task->write_file && !format_name(task->name, sizeof task->name, o->pattern, position)) {
        tell(run, "a file name is too long");
        run->failed = true;
        return false;
    }
    hand_out(run, task);
    return !run->failed;
}

// Gets the dump's identity, the processes or this process's context and
// the encoder ready; false with the reason in `why`.
bool get_ready(Run* run, char* why, int why_size) {
    const RenderOptions* o = run->options;
    const FileStatus* dump = &run->walk.dump;
    run->dump_bytes = dump->exists && dump->regular ? dump->size : -1;

    // A range's names are checked before any process starts or frame is
    // drawn. The processes are started before the encoder, so that none of
    // them holds the encoder's pipe open.
    bool writes_files = !run->movie || o->pattern_given;
    long long expected = frames_wanted(&o->frames);
    if (writes_files && expected > 0 && expected <= MAX_NAMES_CHECKED && !check_names(run, why, why_size))
        return false;
    // What killed runs of this machine left beside the pictures goes; nothing reads it.
    if (writes_files)
        remove_stale_temporaries(o->pattern);
    if (o->jobs > 1) {
        PoolWork work = {open_worker, draw_worker, close_worker, run, run->movie ? run->image_bytes : 0};
        if (!start_pool(&run->pool, o->jobs, &work)) {
            std::snprintf(why, why_size, "cannot start %d rendering processes: %s", o->jobs, std::strerror(errno));
            return false;
        }
    } else if (!open_drawing(run, why, why_size)) {
        return false;
    }
    if (!run->movie)
        return true;
    run->image = (unsigned char*)std::malloc(run->image_bytes);
    if (!run->image) {
        std::snprintf(why, why_size, "no memory for an image of %dx%d", o->width, o->height);
        return false;
    }
    return !walk_names_dump(&run->walk, o->movie, why, why_size) &&
           open_movie(&run->encoder, o->movie, o->width, o->height, o->fps, o->force, why, why_size);
}

// Says what was written where, on standard output.
void print_summary(const Run* run, double elapsed) {
    const RenderOptions* o = run->options;
    long long written = run->written;
    char where[2 * NAME_MAX_BYTES + 8];
    if (run->movie && o->pattern_given && !run->movie_failed)
        std::snprintf(where, sizeof where, "%s and %s", o->movie, o->pattern);
    else
        std::snprintf(where, sizeof where, "%s", run->movie && !o->pattern_given ? o->movie : o->pattern);
    char frames[96];
    describe_written(frames, sizeof frames, written, run->first_written, run->last_written, true);
    char skipped[96] = "";
    if (run->walk.skipped > 0)
        std::snprintf(skipped, sizeof skipped, "; %lld skipped", run->walk.skipped);
    if (run->walk.passed > 0)
        std::snprintf(skipped + std::strlen(skipped), sizeof skipped - std::strlen(skipped), "; %lld already there and whole",
                      run->walk.passed);
    if (run->failed && written > 0)
        std::printf("borvex-render: stopped by the problem above, after %s to %s\n", frames, where);
    else if (run->failed)
        std::printf("borvex-render: stopped by the problem above; no frames written\n");
    else if (written > 0)
        std::printf("borvex-render: %s to %s in %.1f s, %.1f frames per second%s\n", frames, where, elapsed,
                    elapsed > 0 ? written / elapsed : 0.0, skipped);
    else
        std::printf("borvex-render: no frames written%s\n", skipped);
}

// Ends what get_ready started, the encoder aside, and keeps what the index learnt.
void finish(Run* run) {
    stop_workers(run);
    close_offscreen(&run->offscreen);
    free_own_columns(&run->clipped);
    walk_close(&run->walk);
}

}  // namespace

int run_render(const RenderOptions* o) {
    Run* run = (Run*)std::calloc(1, sizeof(Run));
    if (!run) {
        std::fprintf(stderr, "borvex-render: no memory to start\n");
        return EXIT_UNUSABLE;
    }
    run->options = o;
    run->path = o->dump ? o->dump : dump_path();
    run->pool = no_pool();
    run->encoder = no_movie();
    run->movie = o->movie != nullptr;
    run->image_bytes = (size_t)o->width * o->height * 4;
    Walk* w = &run->walk;
    walk_init(w, "borvex-render", run->path);
    w->frames = o->frames;
    w->cell_limit = o->cell_limit;
    w->use_index = !o->no_index;
    w->calls.data = run;
    w->calls.choose = choose_read;
    w->calls.taken = frame_taken;
    w->calls.passed = frame_passed;
    w->calls.before_line = before_line;
    char why[WHY_SIZE];
    // A rendering process or the encoder that ends early shows as a failed
    // write on its pipe, told in one line, not as a signal that kills the run.
    std::signal(SIGPIPE, SIG_IGN);

    // A pipe is read to its end, waiting for its writer as it goes.
    if (!walk_open(w)) {
        walk_close(w);
        std::free(run);
        return EXIT_UNUSABLE;
    }
    // The output is looked at before the first bytes are waited for, so
    // that a refusal comes as soon as the dump is open. Getting ready may
    // take a while (a GL context, the processes): that is no wait for the
    // writer, so the waiting line waits meanwhile.
    bool ready = get_ready(run, why, sizeof why);
    if (ready)
        walk_wait_first_bytes(w);
    if (!ready) {
        std::fprintf(stderr, "borvex-render: %s\n", why);
        finish(run);
        std::free(run->image);
        std::free(run);
        return EXIT_UNUSABLE;
    }

    start_frame_progress(&run->progress, stderr, "borvex-render", stderr_is_terminal(), frames_wanted(&o->frames),
                         run->dump_bytes, seconds_now());
    walk_frames(w);
    bool clean = w->clean;
    finish(run);
    if (run->movie && !close_movie(&run->encoder, why, sizeof why)) {
        tell(run, why);
        run->failed = run->movie_failed = true;
    }
    clear_bar(&run->progress.bar);

    // Frames piped to an encoder that failed are not in any movie.
    if (run->movie_failed && !o->pattern_given)
        run->written = 0;
    print_summary(run, seconds_now() - run->progress.started);
    int status = run->failed ? EXIT_UNUSABLE : clean ? EXIT_CLEAN : EXIT_PROBLEM;
    std::free(run->image);
    std::free(run);
    return status;
}
