// The redraw on a real GL context, against the floor that its design sets:
// a bare loop that issues the same glutSolidSphere calls under the same
// matrices and lighting and does nothing else. Also the resident size of the
// process after start-up and after many redraws of a full frame, and the
// longest gap between two redraws after a HOME on a dump that gives the
// reader much to do. And the idle callback's pace: redraws and CPU time per
// second of a window with nothing to show and with 1 and 104 cells.
//
// Run on an X display with LIBGL_ALWAYS_SOFTWARE=1 and vblank_mode=0, the
// pace with and without it (see run.sh). Extra option: --redraws=N for the
// memory run (default 100000).
#include <benchmark/benchmark.h>

#include <GL/glut.h>
#include <GL/freeglut_ext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <borvex/draw.h>
#include <borvex/spin.h>
#include "frames.h"
#include "memory.h"
#include "viewer/redraw.h"
#include "viewer/viewer.h"
#include "viewer/window.h"

namespace {

const int SIZE_COUNT = 3;
const int SIZES[SIZE_COUNT] = {1, 50, 104};
// The spin every timed redraw starts from, so that both loops draw the same picture.
const float SPIN_START = 30.0f;
const int SAMPLE_FRAMES = 400;  // enough for the sample to reach its full 100 cells

// One test frame per size, and what the bare loop needs to draw it.
struct TestFrame {
    CellTable cells;
    int count;
    GLfloat matrix[TABLE_ROWS][16];  // modelview under which display draws each cell
    GLfloat colour[TABLE_ROWS][3];
    GLdouble radius[TABLE_ROWS];
};

TestFrame frames[SIZE_COUNT];
GLfloat camera_pose[16];

// What the paired run measured, for the summary printed at the end.
struct PairResult {
    bool done;
    double viewer_ms, bare_ms, ratio, median_ratio;
};
PairResult pair_results[SIZE_COUNT];

long redraw_count = 100000;
long rss_startup_kb = 0;

int size_index(int cells) {
    for (int i = 0; i < SIZE_COUNT; i++)
        if (SIZES[i] == cells)
            return i;
    return 0;
}

// Cells of realistic sizes: frames of the sample simulation, read with the
// viewer's own reader. The sample stops at 100 cells, so the 104-cell frame
// adds four cells mirrored through the centre from its first four.
bool load_sample_frames() {
    char path[] = "/tmp/borvex-bench-redraw-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return false;
    close(fd);
    char command[512];
    std::snprintf(command, sizeof command, "'%s' --frames %d --seed 1 '%s'", BORVEX_SAMPLE, SAMPLE_FRAMES, path);
    bool ok = std::system(command) == 0;
    DumpReader* dump = dump_new();
    char why[128];
    ok = ok && dump_open(dump, path, false, why, sizeof why);
    CellTable table;
    int count = 0;
    FrameReport report;
    bool have_one = false, have_fifty = false;
    while (ok) {
        dump_read_frame(dump, &table, &count, &report, NO_BUDGET);
        if (report.outcome != FRAME_TAKEN)
            break;
        if (!have_one && count == 1) {
            frames[0].cells = table;
            frames[0].count = 1;
            have_one = true;
        }
        if (!have_fifty && count >= 50) {
            frames[1].cells = table;
            frames[1].count = 50;
            have_fifty = true;
        }
        frames[2].cells = table;
        frames[2].count = count;
    }
    dump_free(dump);
    std::remove(path);
    if (!ok || !have_one || !have_fifty || frames[2].count < 100)
        return false;
    CellTable& c = frames[2].cells;
    for (int i = frames[2].count, j = 0; i < TABLE_ROWS; i++, j++) {
        c.x[i] = -c.x[j];
        c.y[i] = -c.y[j];
        c.z[i] = -c.z[j];
        c.radius[i] = c.radius[j];
        c.red[i] = c.red[j];
        c.green[i] = c.green[j];
        c.blue[i] = c.blue[j];
    }
    frames[2].count = TABLE_ROWS;
    return true;
}

// The modelview under which display draws each cell when it starts from
// SPIN_START, worked out once by GL itself from the camera pose.
void prepare_bare_loop(TestFrame* f) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    eye_rotate(viewer.camera_pitch, 1.0f, 0.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, CLUSTER_STEP);
    glTranslatef(0.0f, 0.0f, CLUSTER_STEP);
    glRotatef(next_spin(SPIN_START), 0.0f, 1.0f, 0.0f);
    for (int i = 0; i < f->count; i++) {
        glPushMatrix();
        glTranslatef(SCENE_SCALE * f->cells.x[i], SCENE_SCALE * f->cells.y[i], SCENE_SCALE * f->cells.z[i]);
        glGetFloatv(GL_MODELVIEW_MATRIX, f->matrix[i]);
        glPopMatrix();
        f->colour[i][0] = (float)f->cells.red[i];
        f->colour[i][1] = (float)f->cells.green[i];
        f->colour[i][2] = (float)f->cells.blue[i];
        f->radius[i] = SCENE_SCALE * f->cells.radius[i];
    }
    glPopMatrix();
}

void show(const TestFrame* f) {
    viewer.cells = f->cells;
    viewer.cell_count = f->count;
}

// The viewer's redraw, from the same spin every time.
inline void viewer_redraw() {
    viewer.scene_spin = SPIN_START;
    display();
}

// The floor: the same spheres, matrices and colours with nothing else. The
// light stays where display last placed it, which is the same place: the
// camera does not move.
inline void bare_redraw(const TestFrame* f) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int i = 0; i < f->count; i++) {
        glLoadMatrixf(f->matrix[i]);
        glColor3fv(f->colour[i]);
        glutSolidSphere(f->radius[i], SPHERE_SLICES, SPHERE_SLICES);
    }
    glLoadMatrixf(camera_pose);
    glutSwapBuffers();
}

void redraw_viewer(benchmark::State& state) {
    const TestFrame* f = &frames[size_index((int)state.range(0))];
    show(f);
    for (auto _ : state)
        viewer_redraw();
    state.SetItemsProcessed(state.iterations());
    state.counters["cells"] = f->count;
}

void redraw_bare(benchmark::State& state) {
    const TestFrame* f = &frames[size_index((int)state.range(0))];
    show(f);
    viewer_redraw();  // places the light, as the viewer's own redraws do
    for (auto _ : state)
        bare_redraw(f);
    state.SetItemsProcessed(state.iterations());
    state.counters["cells"] = f->count;
}

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The two loops interleaved redraw by redraw, so that whatever else the
// machine does falls on both alike; the ratio is the figure to read.
void redraw_pair(benchmark::State& state) {
    int index = size_index((int)state.range(0));
    const TestFrame* f = &frames[index];
    show(f);
    viewer_redraw();
    std::vector<double> ratios;
    double viewer_total = 0, bare_total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        viewer_redraw();
        double v = ms_since(t0);
        auto t1 = std::chrono::steady_clock::now();
        bare_redraw(f);
        double b = ms_since(t1);
        viewer_total += v;
        bare_total += b;
        ratios.push_back(v / b);
        state.SetIterationTime((v + b) / 1000.0);
    }
    std::sort(ratios.begin(), ratios.end());
    double n = (double)state.iterations();
    PairResult& r = pair_results[index];
    r.done = n > 0;
    r.viewer_ms = viewer_total / n;
    r.bare_ms = bare_total / n;
    r.ratio = viewer_total / bare_total;
    r.median_ratio = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["cells"] = f->count;
    state.counters["viewer_ms"] = r.viewer_ms;
    state.counters["bare_ms"] = r.bare_ms;
    state.counters["ratio"] = r.ratio;
    state.counters["median_ratio"] = r.median_ratio;
}

// The idle callback as the program runs it: arg 0 is the window before the
// first HOME, with nothing to draw. Redraws a second, and the CPU time of the
// process (the renderer's threads included) per second.
void redraw_paced(benchmark::State& state) {
    int cells = (int)state.range(0);
    show(&frames[size_index(cells)]);
    if (cells == 0)
        viewer.cell_count = 0;
    double wall = wall_seconds(), cpu = cpu_seconds();
    for (auto _ : state)
        paced_redraw();
    glFinish();
    wall = wall_seconds() - wall;
    cpu = cpu_seconds() - cpu;
    state.SetItemsProcessed(state.iterations());
    state.counters["cells"] = cells;
    state.counters["redraws_per_s"] = (double)state.iterations() / wall;
    state.counters["cpu_s_per_s"] = cpu / wall;
    state.counters["paced"] = pacing.mode != PACE_OFF;
}

// Resident size before and after many redraws of a full frame; nothing in a
// redraw allocates for good, so the two must match.
char huge_path[] = "/tmp/borvex-bench-gap-XXXXXX";

// The header of a frame of 2,000,000,000 cells and 150 MB of its records.
bool write_huge_dump() {
    int fd = mkstemp(huge_path);
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "w");
    if (!f)
        return false;
    std::fprintf(f, "1 2000000000\n");
    bool ok = write_surplus_records(f, 150);
    return std::fclose(f) == 0 && ok;
}

// With the full frame on screen, HOME on endless bytes (arg 0: /dev/zero) or
// on the huge frame (arg 1), then redraws until the reader has nothing more
// to do: the longest time from one redraw's end to the next's, the HOME's
// reading included, against a redraw with nothing to read.
void redraw_gap(benchmark::State& state) {
    const char* path = state.range(0) == 0 ? "/dev/zero" : huge_path;
    DumpReader* reader = dump_new();
    double longest = 0, plain = 0;
    long long redraws = 0;
    // The one line the viewer says about the dump is not part of the figure.
    int saved = dup(2), quiet = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        show(&frames[size_index(TABLE_ROWS)]);
        viewer.frames_wanted = 0;
        viewer.stop_reported = -1;
        dup2(quiet, 2);
        open_dump(reader, path);
        viewer.dump_file = reader;
        viewer.dump_path = path;
        // As many redraws with nothing to read as the reading takes, for the same chances of a slow one.
        auto t = std::chrono::steady_clock::now();
        for (int i = 0; i < (state.range(0) == 0 ? 5 : 75); i++) {
            t = std::chrono::steady_clock::now();
            viewer_redraw();
            plain = std::max(plain, ms_since(t));
        }
        t = std::chrono::steady_clock::now();
        read_frame();
        viewer_redraw();
        double gap = ms_since(t);
        while (viewer.frames_wanted > 0) {
            t = std::chrono::steady_clock::now();
            viewer_redraw();
            gap = std::max(gap, ms_since(t));
            redraws++;
        }
        longest = std::max(longest, gap);
        state.SetIterationTime(gap / 1e3);
        dump_close(reader);
        viewer.dump_file = nullptr;
        dup2(saved, 2);
    }
    dump_free(reader);
    close(saved);
    close(quiet);
    state.counters["longest_gap_ms"] = longest;
    state.counters["plain_redraw_ms"] = plain;
    state.counters["redraws_reading"] = (double)redraws / (double)state.iterations();
}

void redraw_memory(benchmark::State& state) {
    const TestFrame* f = &frames[size_index(TABLE_ROWS)];
    show(f);
    display();
    // A leak shows as a steady climb, so the size is also taken on the way.
    long before = resident_kb(), at_1pc = 0, at_10pc = 0, at_50pc = 0;
    long done = 0;
    for (auto _ : state) {
        display();
        done++;
        if (done == redraw_count / 100)
            at_1pc = resident_kb();
        else if (done == redraw_count / 10)
            at_10pc = resident_kb();
        else if (done == redraw_count / 2)
            at_50pc = resident_kb();
    }
    glFinish();
    long after = resident_kb();
    state.counters["redraws"] = (double)done;
    state.counters["rss_startup_kb"] = (double)rss_startup_kb;
    state.counters["rss_before_kb"] = (double)before;
    state.counters["rss_1pc_kb"] = (double)at_1pc;
    state.counters["rss_10pc_kb"] = (double)at_10pc;
    state.counters["rss_50pc_kb"] = (double)at_50pc;
    state.counters["rss_after_kb"] = (double)after;
    state.counters["growth_kb"] = (double)(after - before);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; i++)
        if (std::strncmp(argv[i], "--redraws=", 10) == 0)
            redraw_count = std::strtol(argv[i] + 10, nullptr, 10);
    if (!load_sample_frames() || !write_huge_dump()) {
        std::fprintf(stderr, "bench_redraw: cannot make the sample frames with %s\n", BORVEX_SAMPLE);
        return 1;
    }

    static char name[] = "bench_redraw";
    static char* window_argv[] = {name, nullptr};
    int window_argc = 1;
    init_window(&window_argc, window_argv);
    init_lighting();
    // Let the window be mapped and sized before anything is timed.
    for (int i = 0; i < 50; i++) {
        glutMainLoopEvent();
        usleep(2000);
    }
    reshape(viewer.window_width, viewer.window_height);
    glGetFloatv(GL_MODELVIEW_MATRIX, camera_pose);
    for (TestFrame& f : frames)
        prepare_bare_loop(&f);
    show(&frames[size_index(TABLE_ROWS)]);
    viewer_redraw();
    rss_startup_kb = resident_kb();
    std::printf("renderer: %s, %s\n", (const char*)glGetString(GL_RENDERER), (const char*)glGetString(GL_VERSION));

    for (int cells : SIZES) {
        benchmark::RegisterBenchmark("redraw_viewer", redraw_viewer)->Arg(cells)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("redraw_bare", redraw_bare)->Arg(cells)->Unit(benchmark::kMillisecond);
    }
    for (int cells : SIZES)
        benchmark::RegisterBenchmark("redraw_pair", redraw_pair)
            ->Arg(cells)->UseManualTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("redraw_gap", redraw_gap)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("redraw_paced", redraw_paced)->Arg(0)->Arg(1)->Arg(104)->MinTime(3.0)->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("redraw_memory", redraw_memory)
        ->Iterations(redraw_count)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(huge_path);

    for (int i = 0; i < SIZE_COUNT; i++) {
        const PairResult& r = pair_results[i];
        if (r.done)
            std::printf("redraw %3d cells: viewer %.3f ms, bare loop %.3f ms, ratio %.4f (median of pairs %.4f)\n",
                        SIZES[i], r.viewer_ms, r.bare_ms, r.ratio, r.median_ratio);
    }
    return 0;
}
