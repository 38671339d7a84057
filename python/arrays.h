// A taken frame's cells as the Python module hands them out: x/y/z and
// red/green/blue interleaved row by row, the radius column taken over from
// the reader's columns. Plain C++, no Python, so tests and the module share it.
#pragma once

#include <csignal>

#include <borvex/dump.h>

// One frame's cells, each buffer from malloc and owned by the holder until
// given away; all null for a frame of no cells.
struct FrameArrays {
    float* xyz;        // count rows of x, y, z
    float* radius;     // count values
    int* rgb;          // count rows of red, green, blue
    long long count;   // cells
};

// Arrays holding nothing.
void arrays_init(FrameArrays* a);

// Frees what the arrays hold; they hold nothing after.
void arrays_free(FrameArrays* a);

// Makes `a` of the frame just taken into `columns`: copies x/y/z and the
// colours once each, and takes the radius column over, leaving the columns
// a fresh one of their capacity. False when memory runs out (`a` then holds
// nothing, the columns stay whole).
bool take_arrays(CellColumns* columns, FrameArrays* a);

// One frame read by read_frames: what its read came to and, once taken, its arrays.
struct FrameSlot {
    long long position;   // the frame's place in the dump, from 1
    TextPlace start;      // its first byte, as the frame index holds it
    FrameReport report;   // the read's account
    FrameArrays arrays;   // the cells, when the frame was taken
    bool memory;          // false when memory ran out for its arrays
};

// Reads the frames of `slots` (their positions and starts set) from the
// dump at `path`, in `threads` threads of one frame walk each, a run of
// neighbouring slots per thread. A slot whose dump could not be opened or
// reached gets FRAME_READ_ERROR with the system's errno; once `stop` is
// non-zero, the slots not read yet get it with EINTR.
void read_frames(const char* path, FrameSlot* slots, long long count, int threads,
                 const volatile std::sig_atomic_t* stop);
