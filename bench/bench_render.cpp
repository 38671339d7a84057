// The offscreen renderer's frames per second, beside the viewer's redraws
// per second on the same frames in the same run: the program run as a user
// runs it (reading the dump, drawing with OSMesa, writing PNG files), with
// one process in one thread (one context), with one process in as many band
// threads as it may use cores (the default), and with a process a core.
//
// Run on an X display (for the viewer's window) with LIBGL_ALWAYS_SOFTWARE=1
// and vblank_mode=0 (see run.sh).
#include <benchmark/benchmark.h>

#include <GL/glut.h>
#include <GL/freeglut_ext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "frames.h"
#include "viewer/redraw.h"
#include "viewer/viewer.h"
#include "viewer/window.h"

namespace {

const int SIZES[] = {1, 50, 104};
const int FRAMES = 240;            // frames in each dump, all of them rendered
const int SIZE_COUNT = 3;

// One dump per size, written once, and the frame the viewer redraws.
struct SizeCase {
    std::string dump;
    CellTable cells;
    int count;
    double viewer_fps;
    double render_fps[3];          // one process in one thread; one process in bands; a process a core
};
SizeCase cases[SIZE_COUNT];
std::string work_dir;
int cores = 1;

int size_index(int cells) {
    for (int i = 0; i < SIZE_COUNT; i++)
        if (SIZES[i] == cells)
            return i;
    return 0;
}

void make_dumps() {
    char name[] = "/tmp/borvex-bench-render-XXXXXX";
    work_dir = mkdtemp(name);
    Random r(11);
    for (int i = 0; i < SIZE_COUNT; i++) {
        SizeCase& c = cases[i];
        c.dump = work_dir + "/dump-" + std::to_string(SIZES[i]);
        FILE* f = std::fopen(c.dump.c_str(), "w");
        for (int k = 0; k < FRAMES; k++) {
            Frame frame = random_frame(&r, k, SIZES[i]);
            std::fputs(frame.text.c_str(), f);
            if (k == 0) {
                c.count = frame.count;
                for (int j = 0; j < frame.count; j++) {
                    c.cells.x[j] = frame.x[j], c.cells.y[j] = frame.y[j], c.cells.z[j] = frame.z[j];
                    c.cells.radius[j] = frame.radius[j];
                    c.cells.red[j] = frame.red[j], c.cells.green[j] = frame.green[j], c.cells.blue[j] = frame.blue[j];
                }
            }
        }
        std::fclose(f);
    }
}

void clear_pictures(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.')
            unlink((dir + "/" + e->d_name).c_str());
    if (d)
        closedir(d);
}

// One run of the program over a whole dump; false when it failed.
// `threads` 0 leaves the band threads to the program.
bool run_renderer(const std::string& dump, int jobs, int threads, const std::string& out_dir) {
    std::string pattern = out_dir + "/f-%05d.png", jobs_text = std::to_string(jobs);
    std::string threads_text = threads > 0 ? std::to_string(threads) : "0";
    pid_t pid = fork();
    if (pid == 0) {
        // Its progress and summary would only clutter the table.
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(126);
        if (threads > 0)
            execl(BORVEX_RENDER, BORVEX_RENDER, "--force", "--spin-step", "0.2", "--jobs", jobs_text.c_str(),
                  "--threads", threads_text.c_str(), "--out", pattern.c_str(), dump.c_str(), (char*)nullptr);
        else
            execl(BORVEX_RENDER, BORVEX_RENDER, "--force", "--spin-step", "0.2", "--jobs", jobs_text.c_str(), "--out",
                  pattern.c_str(), dump.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void render_program(benchmark::State& state) {
    SizeCase& c = cases[size_index((int)state.range(0))];
    // 0: one process, one thread; 1: one process, its bands; 2: a process a core.
    int mode = (int)state.range(1), jobs = mode == 2 ? cores : 1, threads = mode == 0 ? 1 : 0;
    std::string out_dir = work_dir + "/out";
    mkdir(out_dir.c_str(), 0777);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        bool ok = run_renderer(c.dump, jobs, threads, out_dir);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!ok) {
            state.SkipWithError("borvex-render failed");
            break;
        }
        state.SetIterationTime(seconds);
        clear_pictures(out_dir);
    }
    state.SetItemsProcessed(state.iterations() * FRAMES);
    state.counters["jobs"] = jobs;
    state.counters["mode"] = mode;
    state.counters["cells"] = SIZES[size_index((int)state.range(0))];
}

// The viewer's redraw of the same frames' first, in its window.
void viewer_redraw(benchmark::State& state) {
    SizeCase& c = cases[size_index((int)state.range(0))];
    viewer.cells = c.cells;
    viewer.cell_count = c.count;
    for (auto _ : state)
        display();
    glFinish();
    state.SetItemsProcessed(state.iterations());
    state.counters["cells"] = c.count;
}

// Keeps each benchmark's rate for the table printed at the end.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration)
                continue;
            auto cells = r.counters.find("cells");
            auto rate = r.counters.find("items_per_second");
            if (cells == r.counters.end() || rate == r.counters.end())
                continue;
            SizeCase& c = cases[size_index((int)cells->second.value)];
            std::string name = r.benchmark_name();
            if (name.rfind("viewer_redraw", 0) == 0)
                c.viewer_fps = rate->second.value;
            else if (name.rfind("render_program", 0) == 0)
                c.render_fps[(int)r.counters.at("mode").value] = rate->second.value;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The cores this run may use, as the program counts them (taskset's among them).
    cpu_set_t usable;
    cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : (int)sysconf(_SC_NPROCESSORS_ONLN);
    make_dumps();

    static char name[] = "bench_render";
    static char* window_argv[] = {name, nullptr};
    int window_argc = 1;
    init_window(&window_argc, window_argv);
    init_lighting();
    for (int i = 0; i < 50; i++) {
        glutMainLoopEvent();
        usleep(2000);
    }
    reshape(viewer.window_width, viewer.window_height);
    std::printf("viewer's renderer: %s; %d cores; %d frames of 800x800 per program run\n",
                (const char*)glGetString(GL_RENDERER), cores, FRAMES);

    for (int cells : SIZES) {
        benchmark::RegisterBenchmark("viewer_redraw", viewer_redraw)->Arg(cells)->Unit(benchmark::kMillisecond);
        for (int mode : {0, 1, 2})
            benchmark::RegisterBenchmark("render_program", render_program)
                ->Args({cells, mode})->ArgNames({"cells", "mode"})->UseManualTime()->Iterations(2)
                ->Unit(benchmark::kMillisecond);
    }
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\ncells  viewer redraws/s  1 job, 1 thread  1 job, %2d bands  bands/viewer  %2d jobs\n", cores, cores);
    for (int i = 0; i < SIZE_COUNT; i++)
        std::printf("%5d  %16.0f  %15.1f  %15.1f  %12.2f  %7.1f\n", SIZES[i], cases[i].viewer_fps,
                    cases[i].render_fps[0], cases[i].render_fps[1],
                    cases[i].viewer_fps > 0 ? cases[i].render_fps[1] / cases[i].viewer_fps : 0.0, cases[i].render_fps[2]);
    for (const SizeCase& c : cases)
        unlink(c.dump.c_str());
    rmdir((work_dir + "/out").c_str());
    rmdir(work_dir.c_str());
    return 0;
}
