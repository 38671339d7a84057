// Frames of any size: dump_read_columns on frames of 10^3, 10^5 and 10^7
// cells, per byte, against a dump of the viewer's small frames; the resident
// size of a frame of 10^6 cells and of a header of 2,000,000,000 cells, each
// in a process of its own; passing frames by counting tokens against reading
// them; gzip and zstd dumps against the plain file; and reaching the first
// and the last frame of a 1 GB dump with a warm frame index, without one,
// and by reading every frame whole.
//
// The small dumps are written to /tmp when the program starts and removed
// when it ends. The 1 GB dump and its index's cache stay in the build
// directory's bench-data (or $BORVEX_BENCH_DATA) and are reused while they fit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <borvex/dump.h>
#include <borvex/index.h>
#include "frames.h"

namespace {

const int POOL = 1 << 20;                  // distinct records every dump here is made of: 41 MB, more than a compressor's window
const long long MEMORY_CELLS = 1000000;    // the frame whose columns' resident size is measured
const long long HUGE_COUNT = 2000000000;   // the header of a frame that then ends after a few records
const int HUGE_RECORDS = 5;
const int GIGA_CELLS = 1000;               // cells in each frame of the 1 GB dump
const long long GIGA_FRAMES = 25310;       // its frames: 1.00 GB

// The records, one line each, twice over, so that POOL records from any
// start are one run of bytes: record i is text[start[i], start[i + 1]).
struct RecordPool {
    std::string text;
    std::vector<long long> start;
};

RecordPool pool;

// Records as the sample simulation writes them: five decimals, colours 0 or 1.
void make_pool(RecordPool* p) {
    Random rng(19);
    std::string once;
    for (int i = 0; i < POOL; i++) {
        char record[128];
        std::snprintf(record, sizeof record, "%.5f %.5f %.5f %.5f %d %d %d\n", rng.between(-1, 1), rng.between(-1, 1),
                      rng.between(-1, 1), rng.between(0.1, 0.2), rng.below(2), rng.below(2), rng.below(2));
        p->start.push_back((long long)once.size());
        once += record;
    }
    for (int i = 0; i < POOL; i++)
        p->start.push_back((long long)once.size() + p->start[i]);
    p->start.push_back(2 * (long long)once.size());
    p->text = once + once;
}

// Bytes of `cells` records from pool record `first` on.
long long records_bytes(int first, long long cells) {
    long long whole = cells / POOL, rest = cells % POOL;
    return whole * pool.start[POOL] + pool.start[first + rest] - pool.start[first];
}

bool write_records(FILE* f, int first, long long cells) {
    bool ok = true;
    while (cells > 0 && ok) {
        long long n = cells < POOL ? cells : POOL;
        size_t bytes = (size_t)(pool.start[first + n] - pool.start[first]);
        ok = std::fwrite(pool.text.data() + pool.start[first], 1, bytes, f) == bytes;
        cells -= n;
    }
    return ok;
}

// A header, then its records, one a line, from pool record `first` on.
bool write_frame(FILE* f, long long id, long long cells, int first) {
    return std::fprintf(f, "%lld %lld\n", id, cells) > 0 && write_records(f, first, cells);
}

long long file_size(const char* path) {
    struct stat s;
    return stat(path, &s) == 0 ? (long long)s.st_size : -1;
}

struct TestDump {
    char path[4096];
    long long bytes;   // of its text
    long long frames;
};

TestDump viewer_frames;  // frames of 100 to 104 cells, the viewer's
TestDump cells_1e3, cells_1e5, cells_1e7;
TestDump memory_frame;   // one frame of MEMORY_CELLS
TestDump huge_header;    // the header of HUGE_COUNT cells and HUGE_RECORDS records
TestDump gz, zst;        // viewer_frames compressed

// Writes `frames` frames of `cells` cells each (0: 100 to 104) to a new file in /tmp.
bool write_dump(TestDump* d, const char* name, long long frames, long long cells) {
    std::snprintf(d->path, sizeof d->path, "/tmp/borvex-bench-%s-XXXXXX", name);
    int fd = mkstemp(d->path);
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "w");
    if (!f)
        return false;
    bool ok = true;
    long long next = 0;  // each frame's records follow the last one's in the pool
    for (long long i = 0; i < frames && ok; i++) {
        long long n = cells > 0 ? cells : 100 + i % 5;
        ok = write_frame(f, i, n, (int)(next % POOL));
        next += n;
    }
    d->frames = frames;
    ok = std::fclose(f) == 0 && ok;
    d->bytes = file_size(d->path);
    return ok;
}

// A frame that announces HUGE_COUNT cells and ends after HUGE_RECORDS of them.
bool write_huge_header(TestDump* d) {
    std::strcpy(d->path, "/tmp/borvex-bench-huge-header-XXXXXX");
    int fd = mkstemp(d->path);
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "w");
    if (!f)
        return false;
    bool ok = std::fprintf(f, "0 %lld\n", HUGE_COUNT) > 0 && write_records(f, 0, HUGE_RECORDS);
    d->frames = 0;
    ok = std::fclose(f) == 0 && ok;
    d->bytes = file_size(d->path);
    return ok;
}

// The plain dump compressed by `tool` (gzip or zstd, at its default level), beside it.
bool compress_dump(TestDump* to, const TestDump* from, const char* tool, const char* suffix) {
    std::string name = std::string(from->path) + "." + suffix;
    if (name.size() >= sizeof to->path)
        return false;
    std::memcpy(to->path, name.c_str(), name.size() + 1);
    std::string command = std::string(tool) + " -c " + from->path + " > " + to->path;
    to->bytes = from->bytes;
    to->frames = from->frames;
    return std::system(command.c_str()) == 0;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

DumpReader* open_dump(const char* path) {
    DumpReader* r = dump_new();
    dump_allow_compressed(r, true);
    char why[128];
    if (!dump_open(r, path, false, why, sizeof why)) {
        std::fprintf(stderr, "bench_frames: cannot open %s: %s\n", path, why);
        std::exit(1);
    }
    return r;
}

// Every frame of the dump into `columns`. The frames taken, or -1 when a
// read came to anything but a frame or the end.
long long read_columns_into(const char* path, CellColumns* columns) {
    DumpReader* r = open_dump(path);
    FrameReport report;
    long long frames = 0;
    while (true) {
        dump_read_columns(r, columns, &report, NO_BUDGET);
        if (report.outcome != FRAME_TAKEN)
            break;
        benchmark::DoNotOptimize(columns->x[columns->count - 1]);
        frames++;
    }
    dump_free(r);
    return report.outcome == FRAME_AT_END ? frames : -1;
}

// The same into fresh columns, as a program reads a dump once: their growth counts in the cost.
long long read_columns(const char* path) {
    CellColumns columns;
    columns_init(&columns);
    long long frames = read_columns_into(path, &columns);
    columns_free(&columns);
    return frames;
}

// Columns grown and touched by an earlier read, kept for the next.
CellColumns warm_columns;

long long read_warm_columns(const char* path) {
    return read_columns_into(path, &warm_columns);
}

// Every frame of the dump passed by counting its tokens.
long long pass_frames(const char* path) {
    DumpReader* r = open_dump(path);
    FrameReport report;
    long long frames = 0;
    while (true) {
        dump_pass_frame(r, &report, NO_BUDGET);
        if (report.outcome != FRAME_PASSED)
            break;
        frames++;
    }
    dump_free(r);
    return report.outcome == FRAME_AT_END ? frames : -1;
}

// Seconds `reading` takes over `d`, which must find all its frames.
double timed(benchmark::State& state, long long (*reading)(const char*), const TestDump* d) {
    auto t = std::chrono::steady_clock::now();
    long long frames = reading(d->path);
    double s = seconds_since(t);
    if (frames != d->frames)
        state.SkipWithError("a dump was not read to its end");
    return s;
}

// Frames of 10^3, 10^5 and 10^7 cells and the viewer's small frames, in turn
// in one run: MB/s each and each against the small frames' rate. The 10^7
// frame also into columns an earlier read grew, which leaves the parsing
// without the columns' growth and first touch of their pages.
void columns_by_frame_size(benchmark::State& state) {
    const int CASES = 5;
    const TestDump* dumps[CASES] = {&viewer_frames, &cells_1e3, &cells_1e5, &cells_1e7, &cells_1e7};
    long long (*reading[CASES])(const char*) = {read_columns, read_columns, read_columns, read_columns,
                                                read_warm_columns};
    const char* names[CASES] = {"viewer_frames", "cells_1e3", "cells_1e5", "cells_1e7", "cells_1e7_grown_columns"};
    columns_init(&warm_columns);
    read_warm_columns(cells_1e7.path);
    double s[CASES] = {0, 0, 0, 0, 0};
    for (auto _ : state)
        for (int i = 0; i < CASES; i++)
            s[i] += timed(state, reading[i], dumps[i]);
    columns_free(&warm_columns);
    double n = (double)state.iterations();
    double rate[CASES];
    for (int i = 0; i < CASES; i++) {
        rate[i] = dumps[i]->bytes * n / s[i] / 1e6;
        state.counters[std::string(names[i]) + "_MB_per_s"] = rate[i];
    }
    for (int i = 1; i < CASES; i++)
        state.counters[std::string(names[i]) + "_over_viewer_frames"] = rate[i] / rate[0];
}

// Passing frames by counting tokens against reading them into columns, the same dumps in turn.
void pass_versus_read(benchmark::State& state, const TestDump* d) {
    double pass_s = 0, read_s = 0;
    for (auto _ : state) {
        pass_s += timed(state, pass_frames, d);
        read_s += timed(state, read_columns, d);
    }
    double bytes = d->bytes * (double)state.iterations();
    state.counters["pass_GB_per_s"] = bytes / pass_s / 1e9;
    state.counters["read_GB_per_s"] = bytes / read_s / 1e9;
    state.counters["pass_over_read"] = read_s / pass_s;
}

void pass_viewer_frames(benchmark::State& state) { pass_versus_read(state, &viewer_frames); }
void pass_cells_1e3(benchmark::State& state) { pass_versus_read(state, &cells_1e3); }

// Seconds the tool takes to decompress the dump to nowhere: the floor of reading it.
double tool_seconds(benchmark::State& state, const char* tool, const TestDump* d) {
    std::string command = std::string(tool) + " -dc " + d->path + " > /dev/null";
    auto t = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        state.SkipWithError("a compressor could not decompress its dump");
    return seconds_since(t);
}

// The gzip and zstd dumps against the plain one, read into columns in turn,
// and beside them the tools decompressing the same files; rates are of the
// text they hold.
void compressed_versus_plain(benchmark::State& state) {
    const TestDump* dumps[3] = {&viewer_frames, &gz, &zst};
    const char* names[3] = {"plain", "gz", "zst"};
    double s[3] = {0, 0, 0}, gzip_s = 0, zstd_s = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3; i++)
            s[i] += timed(state, read_columns, dumps[i]);
        gzip_s += tool_seconds(state, "gzip", &gz);
        zstd_s += tool_seconds(state, "zstd -q", &zst);
    }
    double bytes = viewer_frames.bytes * (double)state.iterations();
    for (int i = 0; i < 3; i++)
        state.counters[std::string(names[i]) + "_MB_per_s"] = bytes / s[i] / 1e6;
    state.counters["gz_over_plain"] = s[0] / s[1];
    state.counters["zst_over_plain"] = s[0] / s[2];
    state.counters["gzip_tool_MB_per_s"] = bytes / gzip_s / 1e6;
    state.counters["zstd_tool_MB_per_s"] = bytes / zstd_s / 1e6;
}

// --- Resident size, each case in a process of its own ---

// This process's peak resident size in kB, from /proc/self/status; -1 when unknown.
long peak_resident_kb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    long kb = -1;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    if (f)
        std::fclose(f);
    return kb;
}

// The child's side: reads the one frame of `path` into columns (with
// `cell_limit` as the limit), or with `cell_limit` 0 only opens it, and prints
// its peak resident size, the read's outcome and the rows held.
int memory_child(const char* path, long long cell_limit) {
    DumpReader* r = open_dump(path);
    CellColumns columns;
    columns_init(&columns);
    FrameReport report = {};
    report.outcome = FRAME_AT_END;
    if (cell_limit > 0) {
        dump_set_cell_limit(r, cell_limit);
        dump_read_columns(r, &columns, &report, NO_BUDGET);
    }
    long long rows = report.outcome == FRAME_TAKEN ? columns.count : report.record;
    std::printf("%ld %d %lld\n", peak_resident_kb(), (int)report.outcome, rows);
    columns_free(&columns);
    dump_free(r);
    return 0;
}

char self_path[4096];

// Runs the child on `path`; false when it did not answer.
bool run_child(const char* path, long long cell_limit, long* kb, int* outcome, long long* rows) {
    std::string command = std::string("'") + self_path + "' --memory-case '" + path + "' " + std::to_string(cell_limit);
    FILE* p = popen(command.c_str(), "r");
    bool ok = p && std::fscanf(p, "%ld %d %lld", kb, outcome, rows) == 3;
    return (p ? pclose(p) == 0 : false) && ok;
}

// The peak resident size of a child reading `d`, against one that opens it
// and reads nothing; `outcome` and `rows` are what the read must come to.
void memory_case(benchmark::State& state, const TestDump* d, long long cell_limit, FrameOutcome outcome,
                 long long rows) {
    long base_kb = 0, kb = 0;
    int base_outcome = 0, got_outcome = 0;
    long long base_rows = 0, got_rows = 0;
    for (auto _ : state) {
        if (!run_child(d->path, 0, &base_kb, &base_outcome, &base_rows) ||
            !run_child(d->path, cell_limit, &kb, &got_outcome, &got_rows)) {
            state.SkipWithError("the child process did not answer");
            return;
        }
    }
    if (got_outcome != (int)outcome || got_rows != rows)
        state.SkipWithError("the child's read did not come to what it should");
    state.counters["peak_kB"] = (double)kb;
    state.counters["unread_peak_kB"] = (double)base_kb;
    state.counters["added_kB"] = (double)(kb - base_kb);
    state.counters["rows"] = (double)got_rows;
}

void memory_columns_1e6(benchmark::State& state) {
    memory_case(state, &memory_frame, DEFAULT_CELL_LIMIT, FRAME_TAKEN, MEMORY_CELLS);
}

void memory_huge_header(benchmark::State& state) {
    memory_case(state, &huge_header, 3000000000LL, FRAME_INCOMPLETE, HUGE_RECORDS);
}

// --- The 1 GB dump ---

std::string data_dir;
std::string giga_path;
TestDump giga;
TextPlace giga_last;  // where its last frame starts

// The place of frame `i` of the 1 GB dump, as the generator laid it out.
TextPlace giga_place(long long i) {
    TextPlace p = {0, 1 + i * (1 + GIGA_CELLS), 1};
    for (long long k = 0; k < i; k++)
        p.offset += (long long)std::to_string(k).size() + 1 + (long long)std::to_string(GIGA_CELLS).size() + 1 +
                    records_bytes((int)(k * GIGA_CELLS % POOL), GIGA_CELLS);
    return p;
}

// Whether the file holds the dump this program writes: its size, and its
// last frame whole where it should be, with its number and count.
bool giga_fits() {
    TextPlace end = giga_place(GIGA_FRAMES);
    if (file_size(giga.path) != end.offset)
        return false;
    DumpReader* r = open_dump(giga.path);
    CellColumns columns;
    columns_init(&columns);
    FrameReport report;
    bool fits = dump_seek(r, &giga_last);
    dump_read_columns(r, &columns, &report, NO_BUDGET);
    fits = fits && report.outcome == FRAME_TAKEN && report.frame_number == GIGA_FRAMES - 1 &&
           columns.count == GIGA_CELLS;
    dump_read_columns(r, &columns, &report, NO_BUDGET);
    fits = fits && report.outcome == FRAME_AT_END;
    columns_free(&columns);
    dump_free(r);
    return fits;
}

// Writes the 1 GB dump unless the one there fits: to a temporary name, then renamed.
bool make_giga() {
    std::snprintf(giga.path, sizeof giga.path, "%s", giga_path.c_str());
    giga.frames = GIGA_FRAMES;
    giga_last = giga_place(GIGA_FRAMES - 1);
    giga.bytes = giga_place(GIGA_FRAMES).offset;
    if (file_size(giga.path) == giga.bytes && giga_fits())
        return true;
    std::printf("writing the 1 GB dump %s\n", giga.path);
    std::string partial = giga_path + ".partial";
    FILE* f = std::fopen(partial.c_str(), "w");
    if (!f)
        return false;
    bool ok = true;
    for (long long i = 0; i < GIGA_FRAMES && ok; i++)
        ok = write_frame(f, i, GIGA_CELLS, (int)(i * GIGA_CELLS % POOL));
    ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(partial.c_str(), giga.path) == 0;
    return ok && giga_fits();
}

// Reaches frame `position` (from 1) of the 1 GB dump and reads it into
// columns: through a warm index, by passing the frames before it, or by
// reading each of them whole. False when it did not read the frame it should.
enum Reach { REACH_INDEX, REACH_PASS, REACH_READ };

bool reach_frame(Reach how, long long position) {
    DumpReader* r = open_dump(giga.path);
    CellColumns columns;
    columns_init(&columns);
    FrameReport report;
    bool ok = true;
    if (how == REACH_INDEX) {
        FrameIndex index;
        index_init(&index);
        ok = index_load(&index, giga.path, r) && index_reach(&index, r, position, &report);
        index_free(&index);
    } else {
        for (long long i = 1; i < position && ok; i++) {
            if (how == REACH_PASS)
                dump_pass_frame(r, &report, NO_BUDGET);
            else
                dump_read_columns(r, &columns, &report, NO_BUDGET);
            ok = report.outcome == (how == REACH_PASS ? FRAME_PASSED : FRAME_TAKEN);
        }
    }
    dump_read_columns(r, &columns, &report, NO_BUDGET);
    ok = ok && report.outcome == FRAME_TAKEN && report.frame_number == position - 1 && columns.count == GIGA_CELLS;
    columns_free(&columns);
    dump_free(r);
    return ok;
}

// Builds the index of the 1 GB dump in the cache, untimed, so that the
// timed reaches find it warm.
bool warm_index() {
    DumpReader* r = open_dump(giga.path);
    FrameIndex index;
    index_init(&index);
    FrameReport report;
    bool ok = index_load(&index, giga.path, r) && index_reach(&index, r, GIGA_FRAMES, &report);
    ok = index_save(&index) && ok;
    index_free(&index);
    dump_free(r);
    return ok;
}

// The first and the last frame of the 1 GB dump reached every way, in turn in one run.
void reach_one_gigabyte(benchmark::State& state) {
    if (!make_giga()) {
        state.SkipWithError("the 1 GB dump could not be written");
        return;
    }
    if (!warm_index()) {
        state.SkipWithError("the frame index could not be built and saved");
        return;
    }
    struct Case {
        const char* name;
        Reach how;
        long long position;
        double s;
    } cases[] = {
        {"index_first", REACH_INDEX, 1, 0},   {"index_last", REACH_INDEX, GIGA_FRAMES, 0},
        {"pass_first", REACH_PASS, 1, 0},     {"pass_last", REACH_PASS, GIGA_FRAMES, 0},
        {"read_first", REACH_READ, 1, 0},     {"read_last", REACH_READ, GIGA_FRAMES, 0},
    };
    for (auto _ : state) {
        for (Case& c : cases) {
            auto t = std::chrono::steady_clock::now();
            bool ok = reach_frame(c.how, c.position);
            c.s += seconds_since(t);
            if (!ok) {
                state.SkipWithError((std::string("the wrong frame was read: ") + c.name).c_str());
                return;
            }
        }
    }
    double n = (double)state.iterations();
    for (Case& c : cases)
        state.counters[std::string(c.name) + "_ms"] = 1e3 * c.s / n;
    double index_last = cases[1].s, pass_last = cases[3].s, read_last = cases[5].s;
    state.counters["read_last_over_index_last"] = read_last / index_last;
    state.counters["read_last_over_pass_last"] = read_last / pass_last;
    state.counters["pass_GB_per_s"] = giga.bytes * n / pass_last / 1e9;
    state.counters["read_GB_per_s"] = giga.bytes * n / read_last / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--memory-case") == 0)
        return memory_child(argv[2], std::atoll(argv[3]));
    benchmark::Initialize(&argc, argv);
    ssize_t n = readlink("/proc/self/exe", self_path, sizeof self_path - 1);
    self_path[n > 0 ? n : 0] = '\0';
    const char* data = std::getenv("BORVEX_BENCH_DATA");
    data_dir = data && *data ? data : BORVEX_BENCH_DATA;
    std::string cache = data_dir + "/cache";
    giga_path = data_dir + "/frames-1g.dump";
    if (std::system(("mkdir -p '" + cache + "'").c_str()) != 0) {
        std::fprintf(stderr, "bench_frames: cannot make %s\n", cache.c_str());
        return 1;
    }
    // The index is kept beside the 1 GB dump's data, not in the user's cache.
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);

    make_pool(&pool);
    if (!write_dump(&viewer_frames, "viewer", 10000, 0) || !write_dump(&cells_1e3, "1e3", 1000, 1000) ||
        !write_dump(&cells_1e5, "1e5", 10, 100000) || !write_dump(&cells_1e7, "1e7", 1, 10000000) ||
        !write_dump(&memory_frame, "1e6", 1, MEMORY_CELLS) || !write_huge_header(&huge_header) ||
        !compress_dump(&gz, &viewer_frames, "gzip", "gz") || !compress_dump(&zst, &viewer_frames, "zstd -q", "zst")) {
        std::perror("bench_frames: cannot write the dumps in /tmp");
        return 1;
    }
    std::printf("dumps: %.1f MB of 100-104-cell frames (%.1f MB gzip, %.1f MB zstd), %.1f MB of 1e3-cell frames, "
                "%.1f MB of 1e5, %.1f MB in one 1e7-cell frame\n",
                viewer_frames.bytes / 1e6, file_size(gz.path) / 1e6, file_size(zst.path) / 1e6, cells_1e3.bytes / 1e6,
                cells_1e5.bytes / 1e6, cells_1e7.bytes / 1e6);

    benchmark::RegisterBenchmark("columns/by_frame_size", columns_by_frame_size)->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pass/viewer_frames", pass_viewer_frames)->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pass/cells_1e3", pass_cells_1e3)->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("compressed/versus_plain", compressed_versus_plain)->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("memory/columns_1e6", memory_columns_1e6)->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("memory/huge_header", memory_huge_header)->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("reach/one_gigabyte", reach_one_gigabyte)->Iterations(2)
        ->Unit(benchmark::kMillisecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const TestDump* temporary[] = {&viewer_frames, &cells_1e3, &cells_1e5, &cells_1e7, &memory_frame, &huge_header,
                                   &gz, &zst};
    for (const TestDump* d : temporary)
        std::remove(d->path);
    return 0;
}
