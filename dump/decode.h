// Gzip, zstd and UTF-16 dumps read as the text they hold: the decoder under
// the reader's stream, which the dump's first bytes choose, and the words for
// what it cannot read. Only the reader's own files include it.
#pragma once

#include <borvex/files.h>

const int DECODE_INPUT = 256 << 10;        // compressed bytes read from the file at a time
const int MAGIC_BYTES = 4;                 // the first bytes that tell a compressed dump (zstd's magic; gzip's is 2)
const int DECODE_ERROR_FIRST = 1 << 20;    // read error numbers from here on are the decompressor's, not errno values
const int DECODE_FINGERPRINT = 32;         // compressed bytes last read kept to notice a rewritten file

// What a dump's first bytes say it holds.
enum Encoding {
    ENCODING_UNKNOWN,   // too few bytes yet to tell
    ENCODING_PLAIN,     // plain text
    ENCODING_GZIP,      // 1f 8b: gzip members, one after another
    ENCODING_ZSTD,      // 28 b5 2f fd: zstd frames, one after another
    ENCODING_UTF16LE,   // ff fe: UTF-16 text, little-endian, read as UTF-8
    ENCODING_UTF16BE,   // fe ff: UTF-16 text, big-endian, read as UTF-8
};

// The decompressor's state and its compressed input; made when the first
// compressed dump is opened, and kept for the next.
struct Decoder {
    Encoding kind;             // what the stream started is, else ENCODING_PLAIN
    unsigned char* input;      // DECODE_INPUT bytes read from the file
    int input_used;            // bytes of `input` given to the library
    int input_filled;          // bytes of `input` held
    long long input_read;      // compressed bytes read from the file since the start
    unsigned char fingerprint[DECODE_FINGERPRINT];  // the last of them, ending at input_read
    int fingerprint_length;    // bytes of it held
    int error;                 // a refusal met after some text was made, told at the next read; else 0
    void* zlib;                // zlib's z_stream, while a gzip stream is started
    bool between_members;      // a gzip member has ended and no byte of another is read: zero bytes here are padding
    void* zstd;                // zstd's ZSTD_DStream, made with the first zstd stream
};

// What the first `length` bytes of a dump say it is, gzip and zstd only when
// `compressed` are allowed; UNKNOWN while they could still begin a mark.
Encoding encoding_of(const unsigned char* bytes, int length, bool compressed);

// A decoder with nothing started, or null when there is no memory.
Decoder* decoder_new();

// Ends what is started and frees the decoder; null is allowed.
void decoder_free(Decoder* d);

// Starts decompressing a `kind` stream whose first `length` bytes, already
// read from the file, are at `first`. False with errno set when it cannot.
bool decoder_start(Decoder* d, Encoding kind, const unsigned char* first, int length);

// Ends the stream started, if any: the decoder is ready for another.
void decoder_stop(Decoder* d);

// Reads up to `size` bytes of the text the file's compressed bytes hold
// into `out`, as read_shared_bytes reads a plain file: the count, 0 when
// there is nothing more now, -1 with errno set (a number from
// DECODE_ERROR_FIRST on for data the decompressor refuses).
long long decoder_read(Decoder* d, SharedFile* f, char* out, int size);

// Whether the file still holds the compressed bytes last read where they
// were read: false when it was rewritten. Errno EAGAIN when they cannot be had now.
bool decoder_input_kept(const Decoder* d, SharedFile* f);

// The reason for a read error's number, into `out`: the system's for an
// errno value, else the decompressor's ("the gzip data is corrupt (incorrect header check)").
void read_error_text(char* out, int out_size, int error);
