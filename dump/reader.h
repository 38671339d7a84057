// The reader's whole state, which callers never see: the stream and the
// frame being read. Only the reader's own files include it.
#pragma once

#include "frame.h"
#include "stream.h"

// Large (the stream holds its buffer): made on the heap by dump_new.
struct DumpReader {
    DumpStream stream;  // the bytes and the place in them
    FrameState frame;   // the frame being read
};
