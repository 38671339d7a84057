// The bytes of a dump as the reader parses them: a file, a pipe, standard
// input or bytes in memory, read in large blocks into a buffer that the
// frame parser walks through, with the line count of its place, the byte
// order mark passed, and the last bytes read kept to notice a rewritten file.
// Only the reader's own files include it.
#pragma once

#include "decode.h"
#include "dump.h"
#include "index.h"

const int READ_BLOCK = 1 << 20;  // bytes asked of the system at a time

// Where the bytes come from and how far they are parsed.
struct DumpStream {
    SharedFile file;                // the open dump, when it is a file (see os/files.h)
    char path[DUMP_PATH_MAX];       // the path it was opened from, for following
    bool open;                      // a dump is open
    bool blocking;                  // the file was opened to wait for a pipe's data
    const char* memory;             // the dump's bytes when it is held in memory, else null
    long long memory_size;          // bytes of `memory` written so far
    char* block;                    // READ_BLOCK bytes for a file's data, made when the first file opens
    const char* buffer;             // the bytes being parsed: `block`, or `memory` read in place
    int buffer_used;                // bytes of `buffer` parsed
    int buffer_filled;              // bytes of `buffer` held
    long long buffer_base;          // stream offset of buffer[0]
    char fingerprint[FINGERPRINT_BYTES];  // the last bytes read, ending at buffer_base + buffer_filled
    int fingerprint_length;         // bytes of it held
    bool bom_checked;               // the first bytes have been looked at for a byte order mark
    long long line;                 // line of the next byte to parse, from 1
    long long line_start;           // stream offset of that line's first byte
    bool allow_compressed;          // a file's first bytes may make it a gzip or zstd dump (dump_allow_compressed)
    Encoding encoding;         // what the open file's first bytes said; UNKNOWN until enough are read
    unsigned char magic[MAGIC_BYTES];  // first bytes read before they could be told (a pipe's, a file too short yet)
    int magic_length;               // bytes of `magic` held
    Decoder* decoder;               // made when the first compressed dump opens
};

// A stream with nothing open.
void stream_init(DumpStream* s);

// Closes the source and frees the block and the decoder.
void stream_free(DumpStream* s);

// Back to the stream's first byte, nothing held; the source stays open. A
// compressed file's decoder is stopped: its first bytes are told again.
void stream_reset(DumpStream* s);

// Opens the file at `path` (see dump_open); false with the reason in `why`.
bool stream_open_file(DumpStream* s, const char* path, bool blocking, char* why, int why_size);

// Opens `size` bytes at `bytes` as the dump, read in place (at most INT_MAX of them).
void stream_open_memory(DumpStream* s, const char* bytes, long long size);

// The memory dump has grown to `size` bytes, now at `bytes`; those held before are unchanged.
void stream_grow_memory(DumpStream* s, const char* bytes, long long size);

// Closes the source, keeping the path.
void stream_close(DumpStream* s);

// Reads more after what is held (from a file, moving the unparsed bytes to
// the block's start; a compressed file's text as its decompressor makes it):
// the count read, 0 when there is nothing more now, -1 with errno set (see
// decoder_read). A file's first bytes are held back until they tell whether it is compressed.
long long stream_fill(DumpStream* s);

// Passes a byte order mark at the stream's start; false while the bytes held
// could still be the start of one, so that nothing is parsed yet.
bool stream_pass_bom(DumpStream* s);

// Moves the stream to `place` (see dump_seek): a plain regular file is read
// from there, any other source (a compressed file too) read through to it; false when it ends first or
// cannot be read, the stream then at its first byte when it can go back.
bool stream_seek(DumpStream* s, const TextPlace* place);

// The stream offset of the next byte to parse.
long long stream_position(const DumpStream* s);

// The place of `offset`, which lies on the line of the next byte to parse.
TextPlace stream_place(const DumpStream* s, long long offset);

// Looks at what the path names now (see dump_follow); after any event that
// reads from the first frame again the stream is back at its first byte. A
// compressed dump is followed by its compressed bytes: a file shorter than
// what was read of them, or no longer holding the last of them, is read again.
FollowEvent stream_follow(DumpStream* s);

// Whether the open file is read through a decoder (gzip, zstd, UTF-16):
// its offsets are those of the text it holds, not of the file.
bool stream_decoded(const DumpStream* s);

// What the open source is now: a memory dump is a regular file of its size.
void stream_status(const DumpStream* s, FileStatus* status);
