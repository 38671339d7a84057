// Reading the dump: read_dump_frame and the HOME path (read_frame) over a
// dump of 100,000 frames, against a plain fscanf loop of the same format and
// against fread of the same bytes; and the time of one HOME at the first
// frame, at the last, and on a frame the writer has not finished.
//
// The dump is written to /tmp when the program starts and removed when it ends.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "dump.h"
#include "frames.h"
#include "viewer.h"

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
    float x[MAX_CELLS], y[MAX_CELLS], z[MAX_CELLS], radius[MAX_CELLS];
    int lineage[MAX_CELLS];
};

void start_cluster(Cluster* c) {
    for (int i = 0; i < MAX_CELLS; i++) {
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
        int count = (i == 0 || i == frames - 1) ? MAX_CELLS : 100 + (int)(5 * uniform());
        write_frame(f, &c, i, count, count);
    }
    d->offset[frames] = d->whole_bytes = ftello(f);
    write_frame(f, &c, frames, MAX_CELLS, PARTIAL_RECORDS);
    return std::fclose(f) == 0;
}

FILE* open_at(const Dump* d, long long at) {
    FILE* f = std::fopen(d->path, "r");
    if (f)
        fseeko(f, at, SEEK_SET);
    return f;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The reader itself, one frame per iteration, over the whole dump once.
void reader_read_dump_frame(benchmark::State& state) {
    FILE* f = open_at(&big, 0);
    CellTable table;
    int count = 0;
    FrameReport report;
    long long bytes = 0;
    for (auto _ : state) {
        read_dump_frame(f, &table, &count, &report);
        if (report.outcome != FRAME_TAKEN) {
            state.SkipWithError("the reader did not take a whole frame");
            break;
        }
        bytes += report.frame_bytes;
    }
    benchmark::DoNotOptimize(table);
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations());
    std::fclose(f);
}

// The HOME key's path: read_frame into the viewer's table.
void reader_home_path(benchmark::State& state) {
    FILE* f = open_at(&big, 0);
    viewer = initial_viewer_state();
    viewer.dump_file = f;
    viewer.dump_path = big.path;
    long long frame = 0;
    for (auto _ : state) {
        read_frame();
        frame++;
    }
    if (ftello(f) != big.offset[frame])
        state.SkipWithError("read_frame lost its place in the dump");
    state.SetBytesProcessed(big.offset[frame]);
    state.SetItemsProcessed(state.iterations());
    viewer.dump_file = nullptr;
    std::fclose(f);
}

// The floor of the format: the plain fscanf loop that the format was made for,
// into the same table, without the whole-frame rule.
void reader_fscanf_loop(benchmark::State& state) {
    FILE* f = open_at(&big, 0);
    static CellTable t;
    static CellTable surplus;
    long long frame = 0;
    for (auto _ : state) {
        int id = 0, count = 0;
        if (std::fscanf(f, "%d %d", &id, &count) != 2) {
            state.SkipWithError("fscanf did not read a header");
            break;
        }
        for (int i = 0; i < count; i++) {
            CellTable* to = i < MAX_CELLS ? &t : &surplus;
            int r = i < MAX_CELLS ? i : 0;
            std::fscanf(f, "%f %f %f %f %d %d %d", &to->x[r], &to->y[r], &to->z[r], &to->radius[r],
                        &to->red[r], &to->green[r], &to->blue[r]);
        }
        frame++;
    }
    benchmark::DoNotOptimize(t);
    state.SetBytesProcessed(big.offset[frame]);
    state.SetItemsProcessed(state.iterations());
    std::fclose(f);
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

// One HOME from a place in the dump, timed alone: the seek that puts the
// read position there is not counted.
void home_at(benchmark::State& state, const Dump* d, int frame) {
    FILE* f = open_at(d, 0);
    viewer = initial_viewer_state();
    viewer.dump_file = f;
    viewer.dump_path = d->path;
    for (auto _ : state) {
        fseeko(f, d->offset[frame], SEEK_SET);
        auto t = std::chrono::steady_clock::now();
        read_frame();
        state.SetIterationTime(seconds_since(t));
    }
    if (viewer.cell_count != MAX_CELLS)
        state.SkipWithError("HOME did not take a full frame");
    viewer.dump_file = nullptr;
    std::fclose(f);
}

// HOME pressed again and again on a frame the writer has not finished: the
// reader reads what is there and goes back to the frame's start each time.
void home_unfinished(benchmark::State& state, const Dump* d) {
    FILE* f = open_at(d, d->offset.back());
    viewer = initial_viewer_state();
    viewer.dump_file = f;
    viewer.dump_path = d->path;
    for (auto _ : state)
        read_frame();
    if (ftello(f) != d->offset.back())
        state.SkipWithError("the reader did not go back to the unfinished frame's start");
    viewer.dump_file = nullptr;
    std::fclose(f);
}

void home_first_frame(benchmark::State& state) { home_at(state, &big, 0); }
void home_last_frame(benchmark::State& state) { home_at(state, &big, FRAMES - 1); }
void home_unfinished_small(benchmark::State& state) { home_unfinished(state, &small); }
void home_unfinished_big(benchmark::State& state) { home_unfinished(state, &big); }

// Every HOME of a whole pass timed one by one: the first thousand against the
// last thousand, which must cost the same.
void home_sequence(benchmark::State& state) {
    FILE* f = open_at(&big, 0);
    viewer = initial_viewer_state();
    viewer.dump_file = f;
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
    viewer.dump_file = nullptr;
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!write_dump(&big, FRAMES) || !write_dump(&small, 1)) {
        std::perror("bench_reader: cannot write the dump in /tmp");
        return 1;
    }
    std::printf("dump: %d frames, %.1f MB\n", FRAMES, big.whole_bytes / 1e6);

    benchmark::RegisterBenchmark("reader/read_dump_frame", reader_read_dump_frame)->Iterations(FRAMES);
    benchmark::RegisterBenchmark("reader/home_path", reader_home_path)->Iterations(FRAMES);
    benchmark::RegisterBenchmark("reader/fscanf_loop", reader_fscanf_loop)->Iterations(FRAMES);
    benchmark::RegisterBenchmark("reader/fread", reader_fread)->Unit(benchmark::kMillisecond);
    // A fixed count, so that callgrind's totals for these four divide into a cost per HOME.
    benchmark::RegisterBenchmark("home/first_frame", home_first_frame)
        ->Iterations(HOME_PRESSES)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("home/frame_100000", home_last_frame)
        ->Iterations(HOME_PRESSES)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("home/unfinished_after_1_frame", home_unfinished_small)
        ->Iterations(HOME_PRESSES)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("home/unfinished_after_100000_frames", home_unfinished_big)
        ->Iterations(HOME_PRESSES)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("home/sequence", home_sequence)
        ->Iterations(FRAMES)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::remove(big.path);
    std::remove(small.path);
    return 0;
}
