// TEMPORARY: the new reader's calls over the old one, until dump/ lands.
#pragma once
#include <cstdio>
#include <cstring>
#include "dump.h"
// Wraps a stdio dump file in a reader whose calls go to open_dump_file and read_dump_frame;
// dump_open must succeed before frames are read or the position asked.
const long long NO_BUDGET = -1;
const FrameOutcome FRAME_SKIPPED = (FrameOutcome)100;
const FrameOutcome FRAME_BUSY = (FrameOutcome)101;
struct DumpReader {
    FILE* file;
    char path[4096];
};
inline bool dump_open(DumpReader* r, const char* path, bool, char* why, int why_size) {
    std::snprintf(r->path, sizeof r->path, "%s", path);
    r->file = open_dump_file(path, why, why_size);
    return r->file != nullptr;
}
inline void dump_read_frame(DumpReader* r, CellTable* t, int* count, FrameReport* report, long long) {
    read_dump_frame(r->file, t, count, report);
}
// Never skips, so read_frames stops at a bad token.
inline bool dump_skip_frame(DumpReader*) { return false; }
// Clearing the pointer makes a second close do nothing.
inline void dump_close(DumpReader* r) { if (r->file) std::fclose(r->file); r->file = nullptr; }
inline long long dump_position(const DumpReader* r) { return std::ftell(r->file); }
