// The frame cache: the frames read last, as the API sends them (x/y/z and
// red/green/blue interleaved, little-endian), kept within a budget of
// bytes. A frame being sent is held by its sender and counts against the
// budget until the last sender lets it go, kept or not; so that memory
// never passes the budget and one frame, a frame is made only into room
// reserved first, and reserving fails when held frames fill the budget.
#pragma once

#include <mutex>
#include <vector>

#include <borvex/dump.h>

const long long FRAME_CELL_BYTES = 7 * 4;  // bytes a cell takes in a frame: 3 + 1 + 3 four-byte numbers

// One frame's cells as the API sends them.
struct CachedFrame {
    int run;                // the run it belongs to
    long long position;     // its position in that run, from 1
    long long number;       // its header's frame number
    long long count;        // its cells
    float* xyz;             // count rows of x, y, z
    float* radius;          // count values
    int* rgb;               // count rows of red, green, blue
    long long bytes;        // what it counts against the budget
    int holders;            // senders holding it, and the cache while it keeps it
    bool kept;              // the cache keeps it
    unsigned long long used;  // when last found or kept, for letting the longest unused go first
};

// The cache. Every call takes its lock; the frames' numbers are never changed once kept.
struct FrameCache {
    std::mutex lock;
    long long budget;             // bytes frames may take
    long long held;               // bytes of frames alive: kept, being sent, or reserved
    std::vector<CachedFrame*> kept;
    unsigned long long clock;     // counts finds and keeps
};

// An empty cache of `budget` bytes.
void cache_init(FrameCache* c, long long budget);

// Frees every frame; none may be held.
void cache_free(FrameCache* c);

// The frame of `run` at `position`, held for the caller, or null.
CachedFrame* cache_find(FrameCache* c, int run, long long position);

// Reserves room for a frame of `bytes`, letting unheld frames go, the
// longest unused first. `within`: only when the frames and it fit the
// budget (a frame the server may skip keeping); else when held frames leave
// any room at all, so that memory stays under the budget and one frame.
// False, nothing reserved, when there is no room.
bool cache_reserve(FrameCache* c, long long bytes, bool within);

// Gives back room reserved for a frame that was not made.
void cache_unreserve(FrameCache* c, long long bytes);

// Makes a frame of `run` at `position` from the columns just read, into
// room reserved for frame_bytes(columns->count); null when memory ran out
// (the room is then given back). Not kept yet, not counted twice.
CachedFrame* frame_make(FrameCache* c, const CellColumns* columns, int run, long long position, long long number);

// What a frame of `count` cells counts against the budget.
long long frame_bytes(long long count);

// Keeps the frame made in reserved room; it stays held for the caller.
void cache_keep(FrameCache* c, CachedFrame* f);

// Lets go of a frame found or made; it is freed once neither a sender nor the cache holds it.
void cache_release(FrameCache* c, CachedFrame* f);

// Lets every kept frame go (a new run): those being sent are freed once sent.
void cache_drop_all(FrameCache* c);
