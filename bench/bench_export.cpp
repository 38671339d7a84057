// borvex-export run as a program over one dump, in each format, against the
// reader's own rate over the whole dump into columns in the same run: MB of
// dump a second. The dump (200 frames of 10,000 cells, 79 MB, as the
// sample simulation writes them) and the exports are written to /tmp and
// removed when the program ends.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <borvex/dump.h>
#include "frames.h"

namespace {

const int FRAMES = 200;
const int CELLS = 10000;

std::string folder;     // where the dump and the exports are
std::string dump_file;
double dump_mb = 0;

void make_dump() {
    char pattern[] = "/tmp/borvex-bench-export-XXXXXX";
    folder = mkdtemp(pattern);
    dump_file = folder + "/run.dump";
    FILE* f = std::fopen(dump_file.c_str(), "w");
    Random r(3);
    for (int i = 0; i < FRAMES; i++) {
        Frame frame = random_frame(&r, i + 1, CELLS);
        std::fwrite(frame.text.data(), 1, frame.text.size(), f);
    }
    std::fclose(f);
    struct stat st;
    stat(dump_file.c_str(), &st);
    dump_mb = (double)st.st_size / 1e6;
}

void set_rate(benchmark::State& state) {
    state.counters["dump_MB_per_s"] =
        benchmark::Counter(dump_mb * (double)state.iterations(), benchmark::Counter::kIsRate);
}

// The reader alone: every frame into columns, as the exporter reads them.
void reader_whole_dump(benchmark::State& state) {
    CellColumns columns;
    columns_init(&columns);
    for (auto _ : state) {
        DumpReader* r = dump_new();
        char why[256];
        if (!dump_open(r, dump_file.c_str(), true, why, sizeof why)) {
            state.SkipWithError(why);
            break;
        }
        FrameReport report;
        long long frames = 0;
        do {
            dump_read_columns(r, &columns, &report, NO_BUDGET);
            frames += report.outcome == FRAME_TAKEN;
        } while (report.outcome == FRAME_TAKEN);
        dump_free(r);
        if (frames != FRAMES)
            state.SkipWithError("the dump did not read whole");
    }
    columns_free(&columns);
    set_rate(state);
}

// The whole program, from start to exit, writing every frame in one format.
void export_program(benchmark::State& state, const char* format, const char* out) {
    std::string place = folder + "/" + out;
    std::string command = std::string(BORVEX_EXPORT) + " --no-index --to " + format + " --out " + place + " " +
                          dump_file + " > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("borvex-export failed");
            break;
        }
        state.PauseTiming();
        std::system(("rm -rf " + place).c_str());
        state.ResumeTiming();
    }
    set_rate(state);
}

}  // namespace

BENCHMARK(reader_whole_dump)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(export_program, vtp, "vtp", "vtp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(export_program, vtk, "vtk", "vtk")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(export_program, xyz, "xyz", "run.xyz")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(export_program, csv, "csv", "run.csv")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    make_dump();
    std::printf("dump: %d frames of %d cells, %.1f MB\n", FRAMES, CELLS, dump_mb);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::system(("rm -rf " + folder).c_str());
    return 0;
}
