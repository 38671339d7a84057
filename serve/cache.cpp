/*
 * Keeps frames in memory under a byte budget and counts who holds each one. A caller tries
 * cache_find; on a miss it reserves room, lets frame_make fill it, may pass the result to
 * cache_keep, and ends with cache_release. `held` rises only when room is reserved and falls when
 * a frame is freed or its room given back, so making and keeping add nothing to it. One mutex
 * guards the list, the counts and the clock; frame_make copies outside it, since no other thread
 * has its frame yet.
 */
#include "cache.h"

#include <cstdlib>
#include <cstring>

namespace {

// Leaves `held` alone: the caller settles it. Null arrays are fine, so a half-made frame can come
// here too.
void frame_free(CachedFrame* f) {
    std::free(f->xyz);
    std::free(f->radius);
    std::free(f->rgb);
    delete f;
}

// Lets the frame go from the cache's hold; the lock is held.
void unkeep(FrameCache* c, CachedFrame* f) {
    f->kept = false;
    // While a sender still holds the frame the count stays above zero, and that sender's
    // cache_release frees it.
    if (--f->holders == 0) {
        c->held -= f->bytes;
        frame_free(f);
    }
}

bool little_endian() {
    const unsigned one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// The API's numbers are little-endian whatever the machine's order.
void to_little_endian(void* words, long long count) {
    if (little_endian())
        return;
    unsigned char* b = (unsigned char*)words;
    for (long long i = 0; i < count; i++, b += 4) {
        unsigned char t = b[0];
        b[0] = b[3];
        b[3] = t;
        t = b[1];
        b[1] = b[2];
        b[2] = t;
    }
}

}  // namespace

void cache_init(FrameCache* c, long long budget) {
    c->budget = budget;
    c->held = 0;
    c->kept.clear();
    c->clock = 0;
}

void cache_free(FrameCache* c) {
    std::lock_guard<std::mutex> hold(c->lock);
    for (CachedFrame* f : c->kept)
        unkeep(c, f);
    c->kept.clear();
}

long long frame_bytes(long long count) {
    return count * FRAME_CELL_BYTES;
}

CachedFrame* cache_find(FrameCache* c, int run, long long position) {
    std::lock_guard<std::mutex> hold(c->lock);
    for (CachedFrame* f : c->kept) {
        if (f->run == run && f->position == position) {
            // Counted under the same lock as the search, so no eviction can free the frame before
            // the caller has it.
            f->holders++;
            f->used = ++c->clock;
            return f;
        }
    }
    return nullptr;
}

bool cache_reserve(FrameCache* c, long long bytes, bool within) {
    std::lock_guard<std::mutex> hold(c->lock);
    // The longest unused of the frames no sender holds goes first, until the new one fits.
    while (c->held + bytes > c->budget) {
        int oldest = -1;
        for (int i = 0; i < (int)c->kept.size(); i++)
            if (c->kept[i]->holders == 1 && (oldest < 0 || c->kept[i]->used < c->kept[oldest]->used))
                oldest = i;
        // Senders hold whatever is left, so nothing more can go.
        if (oldest < 0)
            break;
        CachedFrame* f = c->kept[oldest];
        c->kept.erase(c->kept.begin() + oldest);
        unkeep(c, f);
    }
    // With a budget of 100, 90 held and 30 asked, `within` refuses because 120 is over; without it
    // 90 is under 100, so the room is granted and `held` becomes 120.
    bool room = within ? c->held + bytes <= c->budget : c->held < c->budget;
    if (room)
        c->held += bytes;
    return room;
}

void cache_unreserve(FrameCache* c, long long bytes) {
    std::lock_guard<std::mutex> hold(c->lock);
    c->held -= bytes;
}

CachedFrame* frame_make(FrameCache* c, const CellColumns* columns, int run, long long position, long long number) {
    long long n = columns->count;
    CachedFrame* f = new CachedFrame();
    f->run = run;
    f->position = position;
    f->number = number;
    f->count = n;
    f->bytes = frame_bytes(n);
    f->holders = 1;
    size_t rows = (size_t)(n > 0 ? n : 0);
    // One byte at least, so that a frame of no cells has its (empty) arrays too.
    f->xyz = (float*)std::malloc(rows * 3 * sizeof(float) + 1);
    f->radius = (float*)std::malloc(rows * sizeof(float) + 1);
    f->rgb = (int*)std::malloc(rows * 3 * sizeof(int) + 1);
    if (!f->xyz || !f->radius || !f->rgb) {
        frame_free(f);
        cache_unreserve(c, frame_bytes(n));
        return nullptr;
    }
    // Turns separate columns into rows: for k = 1 the second cell's y lands in xyz[4]. This needs
    // x, y, z and red, green, blue to be consecutive column indices.
    for (int k = 0; k < 3; k++) {
        const float* centre = columns_reals(columns, CELL_X + k);
        const int* colour = columns_ints(columns, CELL_RED + k);
        for (size_t i = 0; i < rows; i++) {
            f->xyz[3 * i + k] = centre[i];
            f->rgb[3 * i + k] = colour[i];
        }
    }
    if (rows)
        std::memcpy(f->radius, columns_reals(columns, CELL_RADIUS), rows * sizeof(float));
    to_little_endian(f->xyz, 3 * n);
    to_little_endian(f->radius, n);
    to_little_endian(f->rgb, 3 * n);
    return f;
}

void cache_keep(FrameCache* c, CachedFrame* f) {
    std::lock_guard<std::mutex> hold(c->lock);
    f->kept = true;
    // The cache's hold comes on top of the caller's, who still owes one cache_release.
    f->holders++;
    f->used = ++c->clock;
    c->kept.push_back(f);
}

void cache_release(FrameCache* c, CachedFrame* f) {
    std::lock_guard<std::mutex> hold(c->lock);
    if (--f->holders == 0) {
        c->held -= f->bytes;
        frame_free(f);
    }
}

void cache_drop_all(FrameCache* c) {
    std::lock_guard<std::mutex> hold(c->lock);
    for (CachedFrame* f : c->kept)
        unkeep(c, f);
    c->kept.clear();
}
