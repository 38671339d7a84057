#include "arrays.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <borvex/walk.h>

void arrays_init(FrameArrays* a) {
    a->xyz = nullptr;
    a->radius = nullptr;
    a->rgb = nullptr;
    a->count = 0;
}

void arrays_free(FrameArrays* a) {
    std::free(a->xyz);
    std::free(a->radius);
    std::free(a->rgb);
    arrays_init(a);
}

bool take_arrays(CellColumns* columns, FrameArrays* a) {
    arrays_init(a);
    long long n = columns->count;
    if (n <= 0)
        return true;
    size_t rows = (size_t)n;
    a->xyz = (float*)std::malloc(rows * 3 * sizeof(float));
    a->rgb = (int*)std::malloc(rows * 3 * sizeof(int));
    // The columns keep room for the largest frame so far: they get a fresh
    // radius column of that room, and this frame's is cut to its rows.
    float* fresh = (float*)std::malloc((size_t)columns->capacity * sizeof(float));
    if (!a->xyz || !a->rgb || !fresh) {
        std::free(fresh);
        arrays_free(a);
        return false;
    }
    // The centre's three columns and the colour's, each interleaved into its array.
    for (int k = 0; k < 3; k++) {
        const float* centre = columns_reals(columns, CELL_X + k);
        const int* colour = columns_ints(columns, CELL_RED + k);
        for (size_t i = 0; i < rows; i++) {
            a->xyz[3 * i + k] = centre[i];
            a->rgb[3 * i + k] = colour[i];
        }
    }
    a->radius = columns->radius;
    columns->radius = fresh;
    if (columns->capacity > 2 * n) {
        void* cut = std::realloc(a->radius, rows * sizeof(float));
        if (cut)
            a->radius = (float*)cut;
    }
    a->count = n;
    return true;
}

namespace {

// Reads slots[0, count) with a walk of its own, which keeps no index: the
// slots' starts come from the index of the dump's own walk.
void read_run(const char* path, FrameSlot* slots, long long count, const volatile std::sig_atomic_t* stop) {
    Walk w;
    walk_init(&w, "borvex", path);
    w.never_blocks = true;
    w.use_index = false;
    w.calls.line = [](void*, const char*) {};
    bool opened = walk_open(&w);
    int error = w.open_error ? w.open_error : ENOMEM;
    for (long long i = 0; i < count; i++) {
        FrameSlot* s = &slots[i];
        arrays_init(&s->arrays);
        s->memory = true;
        if (!opened || *stop) {
            std::memset(&s->report, 0, sizeof s->report);
            s->report.outcome = FRAME_READ_ERROR;
            s->report.error_number = opened ? EINTR : error;
            continue;
        }
        if (walk_read_from(&w, &s->start, s->position, WALK_COLUMNS, &s->report))
            s->memory = take_arrays(&w.columns, &s->arrays);
        else
            w.columns.count = 0;
    }
    walk_close(&w);
}

}  // namespace

void read_frames(const char* path, FrameSlot* slots, long long count, int threads,
                 const volatile std::sig_atomic_t* stop) {
    if (threads < 1)
        threads = 1;
    if (threads > count)
        threads = count < 1 ? 1 : (int)count;
    std::vector<std::thread> workers;
    long long from = 0;
    for (int t = 0; t < threads; t++) {
        long long to = count * (t + 1) / threads;
        if (t == threads - 1)
            read_run(path, slots + from, to - from, stop);
        else
            workers.emplace_back(read_run, path, slots + from, to - from, stop);
        from = to;
    }
    for (std::thread& w : workers)
        w.join();
}
