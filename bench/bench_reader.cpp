// Reading the dump: dump_read_frame, dump_read_columns and the HOME path
// (read_frame) over a dump of 100,000 frames, against a plain fscanf loop of
// the same format and against fread of the same bytes, and the reader, the
// columns, the inspector's check and the fscanf loop side by side in one run; the
// time of one HOME early and late in the dump and on a frame the writer has
// not finished; and the longest share of reading one redraw does after a
// HOME on endless bytes and on a frame of two thousand million cells.
//
// The dumps are written to /tmp when the program starts and removed when it ends.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <borvex/dump.h>
#include "inspector/run.h"
#include "frames.h"
#include "viewer/viewer.h"

namespace {

const int FRAMES = 100000;
const int PARTIAL_RECORDS = 50;  // records of the unfinished frame after the last whole one
const int HOME_PRESSES = 20000;  // HOMEs timed at each place

struct Dump {
    char path[64];
    std::vector<long long> offset;  // offset[i]: first byte of frame i; offset[FRAMES]: the unfinished frame
    long long whole_bytes;          // bytes of the whole frames
};

Dump big;    // FRAMES whole frames and an unfinished one
Dump small;  // one whole frame and the same unfinished one

Random rng(1);

double uniform() {
    return rng.between(0, 1);
}

struct Cluster {
    float x[TABLE_ROWS], y[TABLE_ROWS], z[TABLE_ROWS], radius[TABLE_ROWS];
    int lineage[TABLE_ROWS];
};

void start_cluster(Cluster* c) {
    for (int i = 0; i < TABLE_ROWS; i++) {
        c->x[i] = (float)(1.2 * uniform() - 0.6);
        c->y[i] = (float)(1.2 * uniform() - 0.6);
        c->z[i] = (float)(1.2 * uniform() - 0.6);
        c->radius[i] = (float)(0.11 + 0.04 * uniform());
        c->lineage[i] = 1 + i % 7;
    }
}

// One frame as the sample simulation writes it: one record per line, five decimals.
void write_frame(FILE* f, Cluster* c, int frame, int count, int records) {
    std::fprintf(f, "%d %d\n", frame, count);
    for (int i = 0; i < records; i++) {
        c->x[i] += (float)(0.004 * (uniform() - 0.5));
        c->y[i] += (float)(0.004 * (uniform() - 0.5));
        c->z[i] += (float)(0.004 * (uniform() - 0.5));
        int l = c->lineage[i];
        std::fprintf(f, "%.5f %.5f %.5f %.5f %d %d %d\n", c->x[i], c->y[i], c->z[i], c->radius[i],
                     l & 1, (l >> 1) & 1, (l >> 2) & 1);
    }
}

// Frames of 100 to 104 cells, the first and the last full, then an unfinished
// frame: the writer is in the middle of it.
bool write_dump(Dump* d, int frames) {
    std::strcpy(d->path, "/tmp/borvex-bench-dump-XXXXXX");
    int fd = mkstemp(d->path);
    if (fd < 0)
        return false;
    FILE* f = fdopen(fd, "w");
    if (!f)
        return false;
    static char buffer[1 << 20];
    std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    Cluster c;
    start_cluster(&c);
    d->offset.assign(frames + 1, 0);
    for (int i = 0; i < frames; i++) {
        d->offset[i] = ftello(f);
        int count = (i == 0 || i == frames - 1) ? TABLE_ROWS : 100 + (int)(5 * uniform());
        write_frame(f, &c, i, count, count);
    }
    d->offset[frames] = d->whole_bytes = ftello(f);
    write_frame(f, &c, frames, TABLE_ROWS, PARTIAL_RECORDS);
    return std::fclose(f) == 0;
}

FILE* open_at(const Dump* d, long long at) {
    FILE* f = std::fopen(d->path, "r");
    if (f)
        fseeko(f, at, SEEK_SET);
    return f;
}

// One reader for the program, opened afresh by each benchmark.
DumpReader* const reader = dump_new();

DumpReader* open_reader(const char* path) {
    char why[128];
    if (!dump_open(reader, path, false, why, sizeof why)) {
        std::fprintf(stderr, "bench_reader: cannot open %s: %s\n", path, why);
        std::exit(1);
    }
    return reader;
}

// Reads frames up to (not including) `frame`, untimed.
void skip_frames(DumpReader* r, int frame) {
    CellTable table;
    int count = 0;
    FrameReport report;
    for (int i = 0; i < frame; i++)
        dump_read_frame(r, &table, &count, &report, NO_BUDGET);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The reader itself, one frame per iteration, over the whole dump once.
void reader_dump_read_frame(benchmark::State& state) {
    DumpReader* r = open_reader(big.path);
    CellTable table;
    int count = 0;
    FrameReport report;
    for (auto _ : state) {
        dump_read_frame(r, &table, &count, &report, NO_BUDGET);
        if (report.outcome != FRAME_TAKEN) {
            state.SkipWithError("the reader did not take a whole frame");
            break;
        }
    }
    benchmark::DoNotOptimize(table);
    state.SetBytesProcessed(dump_position(r));
    state.SetItemsProcessed(state.iterations());
    dump_close(r);
}

// Every record of each frame into columns, one frame per iteration, over the whole dump once.
void reader_dump_read_columns(benchmark::State& state) {
    DumpReader* r = open_reader(big.path);
    CellColumns columns;
    columns_init(&columns);
    FrameReport report;
    for (auto _ : state) {
        dump_read_columns(r, &columns, &report, NO_BUDGET);
        if (report.outcome != FRAME_TAKEN) {
            state.SkipWithError("the reader did not take a whole frame");
            break;
        }
    }
    benchmark::DoNotOptimize(columns.x[0]);
    state.SetBytesProcessed(dump_position(r));
    state.SetItemsProcessed(state.iterations());
    columns_free(&columns);
    dump_close(r);
}

// The HOME key's path: read_frame into the viewer's table.
void reader_home_path(benchmark::State& state) {
    viewer = initial_viewer_state();
    viewer.dump_file = open_reader(big.path);
    viewer.dump_path = big.path;
    long long frame = 0;
    for (auto _ : state) {
        read_frame();
        frame++;
    }
    if (dump_position(viewer.dump_file) != big.offset[frame])
        state.SkipWithError("read_frame lost its place in the dump");
    state.SetBytesProcessed(big.offset[frame]);
    state.SetItemsProcessed(state.iterations());
    dump_close(viewer.dump_file);
    viewer.dump_file = nullptr;
}

// The plain fscanf loop that the format was made for, into one table,
// without the whole-frame rule: `frames` frames from `f`.
bool fscanf_frames(FILE* f, long long frames, CellTable* t) {
    static CellTable surplus;
    for (long long frame = 0; frame < frames; frame++) {
        int id = 0, count = 0;
        if (std::fscanf(f, "%d %d", &id, &count) != 2)
            return false;
        for (int i = 0; i < count; i++) {
            CellTable* to = i < TABLE_ROWS ? t : &surplus;
            int r = i < TABLE_ROWS ? i : 0;
            std::fscanf(f, "%f %f %f %f %d %d %d", &to->x[r], &to->y[r], &to->z[r], &to->radius[r], &to->red[r],
                        &to->green[r], &to->blue[r]);
        }
    }
    return true;
}

void reader_fscanf_loop(benchmark::State& state) {
    FILE* f = open_at(&big, 0);
    static CellTable t;
    for (auto _ : state) {
        if (!fscanf_frames(f, 1, &t)) {
            state.SkipWithError("fscanf did not read a header");
            break;
        }
    }
    benchmark::DoNotOptimize(t);
    state.SetBytesProcessed(big.offset[state.iterations()]);
    state.SetItemsProcessed(state.iterations());
    std::fclose(f);
}

// The reader into the table, the reader into columns, the inspector's whole
// check (its summary covering every cell) and the fscanf loop over the same
// whole dump, in turn, in one run: their ratios are what a noisy machine cannot blur.
void reader_versus_fscanf(benchmark::State& state) {
    static CellTable t;
    double reader_s = 0, columns_s = 0, check_s = 0, fscanf_s = 0;
    CellColumns columns;
    columns_init(&columns);
    FILE* nowhere = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        DumpReader* r = open_reader(big.path);
        int count = 0;
        FrameReport report;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < FRAMES; i++)
            dump_read_frame(r, &t, &count, &report, NO_BUDGET);
        reader_s += seconds_since(start);
        dump_close(r);

        r = open_reader(big.path);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < FRAMES; i++)
            dump_read_columns(r, &columns, &report, NO_BUDGET);
        columns_s += seconds_since(start);
        if (report.outcome != FRAME_TAKEN)
            state.SkipWithError("the reader did not take every frame into columns");
        dump_close(r);

        // The unfinished frame at the end is its one problem.
        Walk walk;
        walk_init(&walk, "borvex-check", big.path);
        walk_open(&walk);
        start = std::chrono::steady_clock::now();
        check_dump(&walk, false, nowhere, nullptr, 0, false);
        check_s += seconds_since(start);
        walk_close(&walk);

        FILE* f = open_at(&big, 0);
        start = std::chrono::steady_clock::now();
        fscanf_frames(f, FRAMES, &t);
        fscanf_s += seconds_since(start);
        std::fclose(f);
    }
    std::fclose(nowhere);
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(columns.x[0]);
    columns_free(&columns);
    double bytes = big.whole_bytes * (double)state.iterations();
    state.counters["reader_MB_per_s"] = bytes / reader_s / 1e6;
    state.counters["columns_MB_per_s"] = bytes / columns_s / 1e6;
    state.counters["check_MB_per_s"] = bytes / check_s / 1e6;
    state.counters["fscanf_MB_per_s"] = bytes / fscanf_s / 1e6;
    state.counters["reader_over_fscanf"] = fscanf_s / reader_s;
    state.counters["columns_over_fscanf"] = fscanf_s / columns_s;
    state.counters["check_over_fscanf"] = fscanf_s / check_s;
}

// The floor of the file: its bytes with fread, the whole dump per iteration.
void reader_fread(benchmark::State& state) {
    FILE* f = open_at(&big, 0);
    static char block[1 << 16];
    for (auto _ : state) {
        fseeko(f, 0, SEEK_SET);
        long long left = big.whole_bytes;
        while (left > 0) {
            size_t want = left < (long long)sizeof block ? (size_t)left : sizeof block;
            size_t got = std::fread(block, 1, want, f);
            if (got == 0)
                break;
            benchmark::DoNotOptimize(block);
            left -= (long long)got;
        }
    }
    state.SetBytesProcessed(state.iterations() * big.whole_bytes);
    state.SetItemsProcessed(state.iterations() * FRAMES);
    std::fclose(f);
}

// HOME pressed again and again on a frame the writer has not finished: each
// press looks for new bytes and finds none.
void home_unfinished(benchmark::State& state, const Dump* d, int frames_before) {
    viewer = initial_viewer_state();
    viewer.dump_file = open_reader(d->path);
    viewer.dump_path = d->path;
    skip_frames(viewer.dump_file, frames_before);
    for (auto _ : state)
        read_frame();
    if (dump_frame_start(viewer.dump_file) != d->offset.back())
        state.SkipWithError("the reader is not in the unfinished frame");
    dump_close(viewer.dump_file);
    viewer.dump_file = nullptr;
}

void home_unfinished_small(benchmark::State& state) { home_unfinished(state, &small, 1); }
void home_unfinished_big(benchmark::State& state) { home_unfinished(state, &big, FRAMES); }

// Every HOME of a whole pass timed one by one: the first thousand against the
// last thousand, which must cost the same.
void home_sequence(benchmark::State& state) {
    viewer = initial_viewer_state();
    viewer.dump_file = open_reader(big.path);
    viewer.dump_path = big.path;
    const int SPAN = 1000;
    double first = 0, last = 0;
    long long frame = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        read_frame();
        double s = seconds_since(t);
        state.SetIterationTime(s);
        if (frame < SPAN)
            first += s;
        else if (frame >= FRAMES - SPAN)
            last += s;
        frame++;
    }
    state.counters["first_1000_us"] = 1e6 * first / SPAN;
    state.counters["last_1000_us"] = 1e6 * last / SPAN;
    state.counters["last_over_first"] = last / first;
    dump_close(viewer.dump_file);
    viewer.dump_file = nullptr;
}

// One HOME on `path`, then redraws until the reader has nothing more to do:
// the longest share of reading in one redraw, and the redraws it took.
void longest_share(benchmark::State& state, const char* path, int frames_before) {
    double longest = 0;
    long long redraws = 0;
    for (auto _ : state) {
        viewer = initial_viewer_state();
        viewer.dump_file = open_reader(path);
        viewer.dump_path = path;
        skip_frames(viewer.dump_file, frames_before);
        // The one line the viewer says about the dump is not part of the figure.
        int saved = dup(2), quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 2);
        auto t = std::chrono::steady_clock::now();
        read_frame();
        double s = seconds_since(t);
        state.SetIterationTime(s);
        longest = s > longest ? s : longest;
        while (viewer.frames_wanted > 0) {
            t = std::chrono::steady_clock::now();
            read_more();
            s = seconds_since(t);
            longest = s > longest ? s : longest;
            redraws++;
        }
        dup2(saved, 2);
        close(saved);
        close(quiet);
        dump_close(viewer.dump_file);
        viewer.dump_file = nullptr;
    }
    state.counters["longest_share_ms"] = 1e3 * longest;
    state.counters["redraws"] = (double)redraws / (double)state.iterations();
}

char huge_path[64];

// A whole frame, then the header of a frame of 2,000,000,000 cells and 150 MB of its records.
bool write_huge(char* path) {
    std::strcpy(path, "/tmp/borvex-bench-huge-XXXXXX");
    int fd = mkstemp(path);
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "w");
    if (!f)
        return false;
    Cluster c;
    start_cluster(&c);
    write_frame(f, &c, 0, TABLE_ROWS, TABLE_ROWS);
    std::fprintf(f, "1 2000000000\n");
    bool ok = write_surplus_records(f, 150);
    return std::fclose(f) == 0 && ok;
}

void gap_dev_zero(benchmark::State& state) { longest_share(state, "/dev/zero", 0); }
void gap_huge_count(benchmark::State& state) { longest_share(state, huge_path, 1); }

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!write_dump(&big, FRAMES) || !write_dump(&small, 1) || !write_huge(huge_path)) {
        std::perror("bench_reader: cannot write the dump in /tmp");
        return 1;
    }
    std::printf("dump: %d frames, %.1f MB\n", FRAMES, big.whole_bytes / 1e6);

    benchmark::RegisterBenchmark("reader/dump_read_frame", reader_dump_read_frame)->Iterations(FRAMES);
    benchmark::RegisterBenchmark("reader/dump_read_columns", reader_dump_read_columns)->Iterations(FRAMES);
    benchmark::RegisterBenchmark("reader/home_path", reader_home_path)->Iterations(FRAMES);
    benchmark::RegisterBenchmark("reader/fscanf_loop", reader_fscanf_loop)->Iterations(FRAMES);
    benchmark::RegisterBenchmark("reader/versus_fscanf", reader_versus_fscanf)->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("reader/fread", reader_fread)->Unit(benchmark::kMillisecond);
    // A fixed count, so that callgrind's totals divide into a cost per HOME.
    benchmark::RegisterBenchmark("home/unfinished_after_1_frame", home_unfinished_small)
        ->Iterations(HOME_PRESSES)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("home/unfinished_after_100000_frames", home_unfinished_big)
        ->Iterations(HOME_PRESSES)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("home/sequence", home_sequence)
        ->Iterations(FRAMES)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("gap/dev_zero", gap_dev_zero)->Iterations(20)->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("gap/huge_count", gap_huge_count)->Iterations(2)->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::remove(big.path);
    std::remove(small.path);
    std::remove(huge_path);
    return 0;
}
