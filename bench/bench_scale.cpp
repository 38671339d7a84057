// borvex-render --all-cells --fit at 1920x1080 on 10^5 and 10^6 cells, PNGs
// written, on one core (LP_NUM_THREADS=1 and pinned with taskset): one
// frame's whole process, with Mesa's shader cache empty and filled, and a
// run of many copies of the frame in one process, frames a second; against
// ParaView's pvbatch drawing the same frame from a .vtp with its "Point
// Gaussian" sphere shader, in the same run; and the renderer's resident
// size. Where pvbatch is absent it is skipped, and said so.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "frames.h"

namespace {

const int CELL_COUNTS[] = {100000, 1000000};

const int FRAMES = 3;     // frames pvbatch draws in its one script; its fastest counts
const int STARTS = 3;     // one-frame processes timed each way; the fastest and the median are told
int core = 2;             // the core both programs are pinned to; BORVEX_BENCH_CORE moves it

// One frame: a ball of touching cells, as a grown cluster is.
struct Cluster {
    std::vector<float> x, y, z, radius;
    std::vector<unsigned char> red, green, blue;
    double reach;  // the farthest any cell reaches from the origin
};

Cluster make_cluster(int count) {
    Cluster c;
    c.reach = 0;
    Random r(17);
    // Cells of radius 0.5 fill a ball holding them all about as densely as they pack.
    double ball = 0.5 * std::cbrt((double)count / 0.6);
    while ((int)c.x.size() < count) {
        double p[3] = {r.between(-1, 1), r.between(-1, 1), r.between(-1, 1)};
        if (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] > 1)
            continue;
        c.x.push_back((float)(ball * p[0])), c.y.push_back((float)(ball * p[1])), c.z.push_back((float)(ball * p[2]));
        c.radius.push_back(0.5f);
        c.reach = std::max(c.reach, ball * std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) + 0.5);
        c.red.push_back((unsigned char)r.below(2)), c.green.push_back((unsigned char)r.below(2));
        c.blue.push_back((unsigned char)r.below(2));
    }
    return c;
}

// The run's frames: a many-frame dump for 10^5 cells, fewer of the larger frame.
int run_frames(int count) {
    return count <= 100000 ? 24 : 4;
}

void write_dump(const Cluster& c, const std::string& path, int copies) {
    FILE* f = std::fopen(path.c_str(), "w");
    for (int k = 0; k < copies; k++) {
        std::fprintf(f, "%d %zu\n", k, c.x.size());
        for (size_t i = 0; i < c.x.size(); i++)
            std::fprintf(f, "%.4f %.4f %.4f %.2f %d %d %d\n", c.x[i], c.y[i], c.z[i], c.radius[i], c.red[i], c.green[i],
                         c.blue[i]);
    }
    std::fclose(f);
}

// The same cells as VTK's XML poly data: points, a vertex each, their radius and colour, raw and appended.
void write_vtp(const Cluster& c, const std::string& path) {
    size_t n = c.x.size();
    std::vector<float> points(3 * n);
    std::vector<unsigned char> colour(3 * n);
    std::vector<long long> connectivity(n), offsets(n);
    for (size_t i = 0; i < n; i++) {
        points[3 * i] = c.x[i], points[3 * i + 1] = c.y[i], points[3 * i + 2] = c.z[i];
        colour[3 * i] = (unsigned char)(255 * c.red[i]), colour[3 * i + 1] = (unsigned char)(255 * c.green[i]);
        colour[3 * i + 2] = (unsigned char)(255 * c.blue[i]);
        connectivity[i] = (long long)i, offsets[i] = (long long)i + 1;
    }
    struct Block {
        const void* data;
        unsigned long long bytes;
    } blocks[] = {{points.data(), points.size() * 4}, {c.radius.data(), n * 4}, {colour.data(), colour.size()},
                  {connectivity.data(), n * 8}, {offsets.data(), n * 8}};
    unsigned long long at[5], sum = 0;
    for (int b = 0; b < 5; b++)
        at[b] = sum, sum += 8 + blocks[b].bytes;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f,
                 "<?xml version=\"1.0\"?>\n<VTKFile type=\"PolyData\" version=\"1.0\" byte_order=\"LittleEndian\" "
                 "header_type=\"UInt64\">\n<PolyData>\n<Piece NumberOfPoints=\"%zu\" NumberOfVerts=\"%zu\">\n"
                 "<PointData Scalars=\"colour\">\n"
                 "<DataArray type=\"Float32\" Name=\"radius\" format=\"appended\" offset=\"%llu\"/>\n"
                 "<DataArray type=\"UInt8\" Name=\"colour\" NumberOfComponents=\"3\" format=\"appended\" offset=\"%llu\"/>\n"
                 "</PointData>\n<Points>\n"
                 "<DataArray type=\"Float32\" NumberOfComponents=\"3\" format=\"appended\" offset=\"%llu\"/>\n"
                 "</Points>\n<Verts>\n"
                 "<DataArray type=\"Int64\" Name=\"connectivity\" format=\"appended\" offset=\"%llu\"/>\n"
                 "<DataArray type=\"Int64\" Name=\"offsets\" format=\"appended\" offset=\"%llu\"/>\n"
                 "</Verts>\n</Piece>\n</PolyData>\n<AppendedData encoding=\"raw\">\n_",
                 n, n, at[1], at[2], at[0], at[3], at[4]);
    for (const Block& b : blocks) {
        std::fwrite(&b.bytes, 8, 1, f);
        std::fwrite(b.data, 1, b.bytes, f);
    }
    std::fprintf(f, "\n</AppendedData>\n</VTKFile>\n");
    std::fclose(f);
}

// Runs `argv` pinned to `core` with LP_NUM_THREADS=1 and `env` ("NAME=value")
// set, its output to `out`; its wall time in seconds and peak resident
// size, or a negative time when it failed.
double run_pinned(std::vector<std::string> argv, const std::vector<std::string>& env, const std::string& out,
                  long* peak_kb) {
    argv.insert(argv.begin(), {"taskset", "-c", std::to_string(core)});
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(&a[0]);
    args.push_back(nullptr);
    std::fflush(stdout);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("LP_NUM_THREADS", "1", 1);
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        if (!freopen(out.c_str(), "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(126);
        execvp("taskset", args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage use;
    wait4(pid, &status, 0, &use);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    *peak_kb = use.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}

// The fastest and the median of some timings, or negative ones when any failed.
void fastest_and_median(std::vector<double> t, double* fastest, double* median) {
    std::sort(t.begin(), t.end());
    bool failed = t.empty() || t.front() < 0;
    *fastest = failed ? -1.0 : t.front();
    *median = failed ? -1.0 : t[t.size() / 2];
}

bool have_program(const char* name) {
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// pvbatch draws the .vtp FRAMES times, each from a fresh reader, and prints
// the seconds of each frame (reading, drawing and writing its PNG) without
// its own start-up. Its camera is --fit's: 45 degrees of view, the ball of
// `reach` about the origin just inside it; every cell has radius 0.5.
std::string pvbatch_script(const std::string& vtp, const std::string& png, double reach) {
    char camera[160];
    std::snprintf(camera, sizeof camera, "    view.CameraPosition = [0, 0, %.6f]\n", reach / std::sin(22.5 * M_PI / 180.0));
    return "import time\n"
           "from paraview.simple import *\n"
           "view = CreateView('RenderView')\n"
           "view.ViewSize = [1920, 1080]\n"
           "view.UseColorPaletteForBackground = 0\n"
           "view.Background = [0, 0, 0]\n"
           "view.OrientationAxesVisibility = 0\n"
           "for k in range(" + std::to_string(FRAMES) + "):\n"
           "    t = time.time()\n"
           "    reader = XMLPolyDataReader(FileName=['" + vtp + "'])\n"
           "    shown = Show(reader, view)\n"
           "    shown.SetRepresentationType('Point Gaussian')\n"
           "    shown.ShaderPreset = 'Sphere'\n"
           "    shown.GaussianRadius = 0.5\n"
           "    shown.MapScalars = 0\n"
           "    ColorBy(shown, ('POINTS', 'colour'))\n"
           "    view.CameraFocalPoint = [0, 0, 0]\n"
           "    view.CameraViewUp = [0, 1, 0]\n"
           "    view.CameraViewAngle = 45\n" +
           std::string(camera) +
           "    SaveScreenshot('" + png + "', view, ImageResolution=[1920, 1080])\n"
           "    print('frame %.4f' % (time.time() - t), flush=True)\n"
           "    Delete(shown)\n"
           "    Delete(reader)\n";
}

// The fastest frame pvbatch printed, or a negative time.
double fastest_frame(const std::string& out) {
    FILE* f = std::fopen(out.c_str(), "r");
    double best = -1, t;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "frame %lf", &t) == 1 && (best < 0 || t < best))
            best = t;
    if (f)
        std::fclose(f);
    return best;
}

// One renderer's figures for one frame size.
struct Figures {
    std::vector<double> cold, warm;  // one-frame processes, seconds
    double run;                      // the many-frame process, seconds
    long peak_kb;
};

// Times one-frame processes of each of `programs` in turn, then a run of
// each, so that the machine's other work weighs on all alike.
std::vector<Figures> time_programs(const std::vector<std::string>& programs, const std::string& dir,
                                   const std::string& one, const std::string& many, int count) {
    std::vector<Figures> figures(programs.size(), Figures{{}, {}, -1.0, 0});
    std::string cache = "XDG_CACHE_HOME=" + dir + "/cache", out = dir + "/out.txt";
    // Cold: a fresh empty shader cache each time, as a first run on a new
    // machine or node; warm: one that a first run filled, as every run after it.
    for (int k = 0; k <= STARTS; k++)
        for (size_t p = 0; p < programs.size(); p++) {
            std::vector<std::string> args = {programs[p], "--force", "--all-cells", "--fit", "--size", "1920x1080",
                                             "--out", dir + "/f-%d.png", one};
            std::string tag = std::to_string(count) + "-" + std::to_string(p);
            std::string filled = "MESA_SHADER_CACHE_DIR=" + dir + "/shaders-" + tag;
            std::string empty = "MESA_SHADER_CACHE_DIR=" + dir + "/shaders-" + tag + "-" + std::to_string(k);
            long peak = 0;
            double warm = run_pinned(args, {cache, filled}, out, &peak);
            // The first fills the cache, untimed.
            if (k == 0)
                continue;
            figures[p].warm.push_back(warm);
            figures[p].cold.push_back(run_pinned(args, {cache, empty}, out, &peak));
            figures[p].peak_kb = std::max(figures[p].peak_kb, peak);
        }
    for (size_t p = 0; p < programs.size(); p++) {
        std::string filled = "MESA_SHADER_CACHE_DIR=" + dir + "/shaders-" + std::to_string(count) + "-" + std::to_string(p);
        long peak = 0;
        figures[p].run = run_pinned({programs[p], "--force", "--all-cells", "--fit", "--size", "1920x1080", "--out",
                                     dir + "/f-%d.png", many},
                                    {cache, filled}, out, &peak);
        figures[p].peak_kb = std::max(figures[p].peak_kb, peak);
    }
    return figures;
}

}  // namespace

int main() {
    char name[] = "/tmp/borvex-bench-scale-XXXXXX";
    std::string dir = mkdtemp(name);
    if (const char* c = getenv("BORVEX_BENCH_CORE"))
        core = std::atoi(c);
    // This build's renderer, and another build's to set beside it in turn.
    std::vector<std::string> programs = {BORVEX_RENDER};
    if (const char* beside = getenv("BORVEX_BENCH_BESIDE"))
        programs.push_back(beside);
    bool pvbatch = have_program("pvbatch") && have_program("xvfb-run");
    std::printf("1920x1080 PNGs, one core (LP_NUM_THREADS=1, taskset -c %d)\n", core);
    std::printf("one frame: the whole process, %d times with an empty shader cache and %d with one filled; fastest (median)\n",
                STARTS, STARTS);
    std::printf("run: one process over copies of the frame, frames a second from its start to its exit\n");
    for (size_t p = 0; p < programs.size(); p++)
        std::printf("renderer %zu: %s\n", p + 1, programs[p].c_str());
    if (getenv("BORVEX_BENCH_KEEP"))
        std::printf("files kept in %s\n", dir.c_str());
    if (!pvbatch)
        std::printf("pvbatch (or xvfb-run) is not installed: ParaView is skipped (Debian: paraview, python3-paraview)\n");
    std::printf("\n%9s  %8s  %19s  %19s  %15s  %9s  %16s  %14s\n", "cells", "renderer", "1 frame, cold s",
                "1 frame, warm s", "run frames/s", "render MB", "pvbatch s/frame", "pvbatch/render");
    for (int count : CELL_COUNTS) {
        Cluster c = make_cluster(count);
        std::string one = dir + "/one.dump", many = dir + "/many.dump", vtp = dir + "/cells.vtp", out = dir + "/out.txt";
        write_dump(c, one, 1);
        int frames = run_frames(count);
        write_dump(c, many, frames);
        std::vector<Figures> figures = time_programs(programs, dir, one, many, count);
        double pv = -1;
        if (pvbatch) {
            write_vtp(c, vtp);
            std::string script = dir + "/draw.py";
            FILE* f = std::fopen(script.c_str(), "w");
            std::fputs(pvbatch_script(vtp, dir + "/pv.png", c.reach).c_str(), f);
            std::fclose(f);
            long pv_peak = 0;
            if (run_pinned({"xvfb-run", "-a", "pvbatch", script}, {"XDG_CACHE_HOME=" + dir + "/cache"}, out, &pv_peak) > 0)
                pv = fastest_frame(out);
        }
        for (size_t p = 0; p < programs.size(); p++) {
            const Figures& f = figures[p];
            double fps = f.run > 0 ? frames / f.run : -1.0;
            // pvbatch that runs but draws nothing lacks its Python modules (Debian: python3-paraview).
            char pv_text[32] = "skipped", ratio[32] = "-";
            if (pvbatch && pv <= 0)
                std::snprintf(pv_text, sizeof pv_text, "failed");
            // Against a frame of the renderer's run, as pvbatch's own start is left out of its figure.
            if (pv > 0 && fps > 0) {
                std::snprintf(pv_text, sizeof pv_text, "%.3f", pv);
                std::snprintf(ratio, sizeof ratio, "%.2f", pv * fps);
            }
            double cold_best, cold_median, warm_best, warm_median;
            fastest_and_median(f.cold, &cold_best, &cold_median);
            fastest_and_median(f.warm, &warm_best, &warm_median);
            char cold_text[40], warm_text[40], run_text[40];
            std::snprintf(cold_text, sizeof cold_text, "%.3f (%.3f)", cold_best, cold_median);
            std::snprintf(warm_text, sizeof warm_text, "%.3f (%.3f)", warm_best, warm_median);
            std::snprintf(run_text, sizeof run_text, "%.2f (%d)", fps, frames);
            std::printf("%9d  %8zu  %19s  %19s  %15s  %9.0f  %16s  %14s\n", count, p + 1, cold_text, warm_text, run_text,
                        f.peak_kb / 1024.0, pv_text, ratio);
        }
        std::fflush(stdout);
        if (!getenv("BORVEX_BENCH_KEEP")) {
            unlink(one.c_str());
            unlink(many.c_str());
            unlink(vtp.c_str());
        }
    }
    if (getenv("BORVEX_BENCH_KEEP"))
        return 0;
    std::string clean = "rm -rf " + dir;
    return std::system(clean.c_str()) == 0 ? 0 : 1;
}
