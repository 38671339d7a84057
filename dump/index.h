// The frame index: where each frame of a dump starts, kept in the user's
// cache ($XDG_CACHE_HOME/borvex/, else ~/.cache/borvex/; on Windows
// %LOCALAPPDATA%\borvex\) under the dump's identity, so that a program reaches any frame without reading the frames
// before it. It is checked against the dump on every load and never trusted
// when it does not fit; it is written whole or not at all. The viewer never
// keeps one.
#pragma once

#include <csignal>

#include "dump.h"

const int FINGERPRINT_BYTES = 32;  // bytes before a place kept to notice a rewritten file, by the index and the reader

// Where one frame starts.
struct IndexEntry {
    TextPlace start;     // its first byte, with the reader's line and column there
    long long number;    // its header's frame number
};

// The index of one dump, as far as it is known.
struct FrameIndex {
    IndexEntry* entries;      // entries[i] is the frame at position i + 1
    long long count;          // entries held
    long long capacity;       // entries there is room for
    TextPlace end;            // just past the last frame indexed: where the next one starts
    FileStatus dump;          // the dump as it was when the index last fitted it
    bool compressed;          // the dump is read through a decompressor: offsets are in its text
    char fingerprint[FINGERPRINT_BYTES];  // the dump's bytes before `end` (compressed: its file's last bytes)
    int fingerprint_length;   // bytes of it held
    char dump_path[DUMP_PATH_MAX];   // the dump's path, to read the fingerprint from
    char cache_path[DUMP_PATH_MAX];  // the index's file, or empty when it is kept in memory only
    bool changed;             // frames were indexed since it was loaded: worth saving
    long long passed;         // frames index_reach has passed since the index was made or loaded
    const volatile std::sig_atomic_t* interrupted;  // or null: once it is non-zero, index_reach passes no more frames
};

// An empty index, kept nowhere.
void index_init(FrameIndex* index);

// Frees the entries; the index is empty after.
void index_free(FrameIndex* index);

// Loads the index of the dump open in `reader` (opened from `path`) from the
// cache. An index for another file, for a dump truncated, rewritten or
// replaced since, or one that is corrupt is dropped: the index starts empty
// and is built again. A dump that grew keeps its entries and is indexed on
// from its end. False when there is no cache place (no home, a pipe): the
// index then lives in memory only, and saving it does nothing.
bool index_load(FrameIndex* index, const char* path, DumpReader* reader);

// Moves `reader` to the first byte of the frame at `position` (from 1): at
// once when the index holds it; else from the last indexed frame on, passing
// frames by counting their tokens and indexing each. False when the dump has
// no whole frame there (nor below position 1); `stop` then holds the read that ended the passing
// (the data's end, a refused header, a read error), and the reader is where
// that read stopped. A dump read only onwards (compressed, a pipe) is not
// read past the frame asked for, which the next read finds whole or not; a
// place behind its reader is a read error (ESPIPE), and one past its end FRAME_AT_END.
// Passing stopped by `interrupted` is a read error too (EINTR), the frames
// passed so far indexed.
bool index_reach(FrameIndex* index, DumpReader* reader, long long position, FrameReport* stop);

// Notes that the frame at `position` starts at `report->frame` with number
// `report->frame_number` and the next at `next` (dump_place after it was
// taken, passed or skipped), for a program that reads frames whole anyway;
// a position already held or out of turn changes nothing.
void index_note(FrameIndex* index, long long position, const FrameReport* report, const TextPlace* next);

// Writes the index to its cache file when it changed: a temporary file,
// then a rename, so that another process reads the old index or the new one,
// never half of one. True when nothing needed writing; false when it could
// not be written (the dump is fine).
bool index_save(FrameIndex* index);
