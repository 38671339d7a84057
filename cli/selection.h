// Which frames of a dump a run asks for: a range of positions, and every
// Nth position in it. Positions count the dump's frames from 1.
#pragma once

#include "values.h"

const long long LAST_FRAME = OPEN_END;     // as the end of a range: to the end of the dump
const long long MAX_POSITION = 1LL << 62;  // the largest position a range may name
extern const char* const FRAMES_WANTED;    // what --frames takes, as its refusal says
extern const char* const EVERY_WANTED;     // what --every takes, as its refusal says

// The frames asked for.
struct FrameSelection {
    long long first, last;  // positions; last may be LAST_FRAME
    long long every;        // every Nth position from `first`
};

// Every frame of the dump.
FrameSelection all_frames();

// Takes --frames's "A-B", "A-" or "A"; false leaves the selection alone.
bool parse_frames(const char* text, FrameSelection* selection);

// Takes --every's N, from 1; false leaves the selection alone.
bool parse_every(const char* text, FrameSelection* selection);

// Whether the frame at `position` is asked for.
bool frame_wanted(const FrameSelection* selection, long long position);

// The first position from `position` on that is asked for, or -1 when none is.
long long next_wanted(const FrameSelection* selection, long long position);

// The last position asked for, or LAST_FRAME when the range runs to the end.
long long last_wanted(const FrameSelection* selection);

// Whether no position from `position` on is asked for.
bool past_last(const FrameSelection* selection, long long position);

// How many frames are asked for, or -1 when the range runs to the end.
long long frames_wanted(const FrameSelection* selection);

// The line that tells the positions a bounded range asks for past the end of
// the dump at `path`, which ends at position `end`, into `out`; false, and
// nothing written, when there are none.
bool describe_past_end(char* out, int out_size, const char* path, const FrameSelection* selection, long long end);
