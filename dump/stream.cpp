#include "stream.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <borvex/console.h>

namespace {

const unsigned char BOM[3] = {0xEF, 0xBB, 0xBF};

// Makes the stream read the open file as `kind` says; false with errno set
// when a decoder cannot be had.
bool use_encoding(DumpStream* s, Encoding kind, const unsigned char* first, int length) {
    s->encoding = kind;
    if (kind == ENCODING_PLAIN)
        return true;
    // Made only now: most dumps are plain, and the viewer never reads another.
    if (!s->decoder)
        s->decoder = decoder_new();
    if (!s->decoder) {
        errno = ENOMEM;
        return false;
    }
    return decoder_start(s->decoder, kind, first, length);
}

// Tells a regular file's kind from its first bytes without reading past
// them, so that the reader knows it before its first read; a pipe's, or a
// file too short yet, is told as its bytes are read.
void tell_encoding(DumpStream* s) {
    if (s->encoding != ENCODING_UNKNOWN || !s->file.seekable)
        return;
    unsigned char first[MAGIC_BYTES];
    long long got = read_shared_bytes_at(&s->file, (char*)first, MAGIC_BYTES, 0);
    Encoding kind = encoding_of(first, got > 0 ? (int)got : 0, s->allow_compressed);
    // The decoder reads the file from its start, magic included.
    if (kind != ENCODING_UNKNOWN && !use_encoding(s, kind, first, 0))
        s->encoding = ENCODING_UNKNOWN;
}

// Back to the source's first byte and the stream's.
void rewind_stream(DumpStream* s) {
    if (!s->memory)
        rewind_shared_file(&s->file);
    stream_reset(s);
    if (!s->memory)
        tell_encoding(s);
}

// Reads the next bytes of the file's text into `out`, as read_shared_bytes
// does: the file's own, or what its decompressor makes of them.
long long read_text(DumpStream* s, char* out, int size) {
    while (s->encoding == ENCODING_UNKNOWN) {
        long long got = read_shared_bytes(&s->file, (char*)s->magic + s->magic_length, MAGIC_BYTES - s->magic_length);
        if (got <= 0)
            return got;
        s->magic_length += (int)got;
        Encoding kind = encoding_of(s->magic, s->magic_length, s->allow_compressed);
        if (kind == ENCODING_UNKNOWN)
            continue;
        if (!use_encoding(s, kind, s->magic, s->magic_length)) {
            // Told again at the next read, which fails the same way.
            s->encoding = ENCODING_UNKNOWN;
            return -1;
        }
        if (kind == ENCODING_PLAIN) {
            // The bytes held back are the text's first.
            int held = s->magic_length;
            std::memcpy(out, s->magic, (size_t)held);
            s->magic_length = 0;
            long long more = read_shared_bytes(&s->file, out + held, size - held);
            // A failure after them is met again at the next read.
            return held + (more > 0 ? more : 0);
        }
        s->magic_length = 0;
    }
    if (s->encoding == ENCODING_PLAIN)
        return read_shared_bytes(&s->file, out, size);
    return decoder_read(s->decoder, &s->file, out, size);
}

// The bytes a memory dump holds, as far as the buffer's counts reach.
int memory_held(const DumpStream* s) {
    return s->memory_size < INT_MAX ? (int)s->memory_size : INT_MAX;
}

}  // namespace

void stream_init(DumpStream* s) {
    std::memset(&s->file, 0, sizeof s->file);
    s->file.fd = -1;
    s->path[0] = '\0';
    s->open = false;
    s->blocking = false;
    s->memory = nullptr;
    s->memory_size = 0;
    s->block = nullptr;
    s->buffer = nullptr;
    s->allow_compressed = false;
    s->decoder = nullptr;
    stream_reset(s);
}

void stream_free(DumpStream* s) {
    stream_close(s);
    std::free(s->block);
    s->block = nullptr;
    decoder_free(s->decoder);
    s->decoder = nullptr;
}

void stream_reset(DumpStream* s) {
    s->buffer_used = s->buffer_filled = 0;
    s->buffer_base = 0;
    s->fingerprint_length = 0;
    s->bom_checked = false;
    s->line = 1;
    s->line_start = 0;
    // A memory dump is plain text; a file is told again from its first bytes.
    s->encoding = !s->memory ? ENCODING_UNKNOWN : ENCODING_PLAIN;
    s->magic_length = 0;
    if (s->decoder)
        decoder_stop(s->decoder);
}

bool stream_open_file(DumpStream* s, const char* path, bool blocking, char* why, int why_size) {
    stream_close(s);
    s->blocking = blocking;
    s->memory = nullptr;
    stream_reset(s);
    // Not zeroed: only the bytes read into it are ever looked at.
    if (!s->block)
        s->block = (char*)std::malloc(READ_BLOCK);
    s->buffer = s->block;
    if (!s->block) {
        std::snprintf(why, why_size, "%s", error_text(ENOMEM));
        return false;
    }
    // A path cut short would name another file.
    if (std::strlen(path) >= sizeof s->path) {
        s->path[0] = '\0';
        std::snprintf(why, why_size, "%s", error_text(ENAMETOOLONG));
        return false;
    }
    std::snprintf(s->path, sizeof s->path, "%s", path);
    if (!open_shared_file(&s->file, s->path, blocking)) {
        std::snprintf(why, why_size, "%s", error_text(errno));
        return false;
    }
    s->open = true;
    tell_encoding(s);
    return true;
}

void stream_open_memory(DumpStream* s, const char* bytes, long long size) {
    stream_close(s);
    s->path[0] = '\0';
    s->blocking = false;
    // Null is an empty dump, still one in memory.
    s->memory = bytes ? bytes : "";
    s->memory_size = size;
    s->buffer = s->memory;
    stream_reset(s);
    s->open = true;
}

void stream_grow_memory(DumpStream* s, const char* bytes, long long size) {
    s->memory = bytes ? bytes : "";
    s->memory_size = size;
    s->buffer = s->memory;
}

void stream_close(DumpStream* s) {
    if (s->open && !s->memory)
        close_shared_file(&s->file);
    s->open = false;
}

long long stream_fill(DumpStream* s) {
    if (s->memory) {
        int got = memory_held(s) - s->buffer_filled;
        s->buffer_filled += got;
        return got;
    }
    int keep = s->buffer_filled - s->buffer_used;
    if (keep > 0)
        std::memmove(s->block, s->block + s->buffer_used, (size_t)keep);
    s->buffer_base += s->buffer_used;
    s->buffer_used = 0;
    s->buffer_filled = keep;
    long long got = read_text(s, s->block + keep, READ_BLOCK - keep);
    if (got <= 0)
        return got;
    s->buffer_filled += (int)got;
    // The newest bytes, to tell later whether the file still holds them.
    if (got >= FINGERPRINT_BYTES) {
        std::memcpy(s->fingerprint, s->buffer + s->buffer_filled - FINGERPRINT_BYTES, FINGERPRINT_BYTES);
        s->fingerprint_length = FINGERPRINT_BYTES;
    } else {
        int old = s->fingerprint_length + (int)got > FINGERPRINT_BYTES ? FINGERPRINT_BYTES - (int)got
                                                                       : s->fingerprint_length;
        std::memmove(s->fingerprint, s->fingerprint + s->fingerprint_length - old, (size_t)old);
        std::memcpy(s->fingerprint + old, s->buffer + s->buffer_filled - got, (size_t)got);
        s->fingerprint_length = old + (int)got;
    }
    return got;
}

bool stream_seek(DumpStream* s, const TextPlace* place) {
    long long at = place->offset;
    if (!s->open || at < 0)
        return false;
    // A compressed file's offsets are in its text: it can be rewound, but is read through.
    bool rewindable = s->memory || (s->file.seekable && !s->file.is_stdin);
    bool direct = !s->memory && rewindable && s->encoding == ENCODING_PLAIN;
    if (at == 0 || (at < stream_position(s) && rewindable)) {
        rewind_stream(s);
        if (at == 0)
            return true;
    }
    if (s->memory) {
        s->buffer_filled = memory_held(s);
        if (at > s->buffer_filled)
            return false;
        s->buffer_used = (int)at;
    } else if (direct) {
        FileStatus now;
        shared_file_status(&s->file, &now);
        if (at > now.size) {
            rewind_stream(s);
            return false;
        }
        seek_shared_file(&s->file, at);
        s->buffer_base = at;
        s->buffer_used = s->buffer_filled = 0;
        // The bytes before the place, to tell later whether the file still holds them.
        int want = at < FINGERPRINT_BYTES ? (int)at : FINGERPRINT_BYTES;
        long long got = read_shared_bytes_at(&s->file, s->fingerprint, want, at - want);
        s->fingerprint_length = got == want ? want : 0;
    } else {
        // Read through: a pipe goes only forward.
        if (at < stream_position(s))
            return false;
        while (stream_position(s) < at) {
            if (s->buffer_used == s->buffer_filled) {
                long long got = stream_fill(s);
                if (got <= 0) {
                    if (rewindable)
                        rewind_stream(s);
                    return false;
                }
            }
            long long step = at - stream_position(s);
            int held = s->buffer_filled - s->buffer_used;
            s->buffer_used += step < held ? (int)step : held;
        }
    }
    s->bom_checked = true;
    s->line = place->line;
    s->line_start = at - place->column + 1;
    return true;
}

bool stream_pass_bom(DumpStream* s) {
    int held = s->buffer_filled - s->buffer_used;
    int k = 0;
    while (k < held && k < 3 && (unsigned char)s->buffer[s->buffer_used + k] == BOM[k])
        k++;
    if (k == 3) {
        s->buffer_used += 3;
        s->line_start = 3;
    } else if (k == held) {
        return false;
    }
    s->bom_checked = true;
    return true;
}

long long stream_position(const DumpStream* s) {
    return s->buffer_base + s->buffer_used;
}

TextPlace stream_place(const DumpStream* s, long long offset) {
    return TextPlace{offset, s->line, offset - s->line_start + 1};
}

FollowEvent stream_follow(DumpStream* s) {
    // Bytes in memory and standard input have no name to follow.
    if (s->memory)
        return FOLLOW_SAME;
    if (!s->open) {
        if (std::strcmp(s->path, "-") == 0)
            return FOLLOW_SAME;
        stream_reset(s);
        if (!open_shared_file(&s->file, s->path, s->blocking))
            return FOLLOW_SAME;
        s->open = true;
        tell_encoding(s);
        return FOLLOW_APPEARED;
    }
    if (s->file.is_stdin || !s->file.seekable)
        return FOLLOW_SAME;
    FileStatus now;
    file_status(s->path, &now);
    if (!now.exists) {
        stream_close(s);
        return FOLLOW_GONE;
    }
    if (!same_file(&now.identity, &s->file.identity)) {
        stream_close(s);
        stream_reset(s);
        if (!open_shared_file(&s->file, s->path, s->blocking))
            return FOLLOW_GONE;
        s->open = true;
        tell_encoding(s);
        return FOLLOW_REPLACED;
    }
    // A decoded dump's offsets are in its text, not its file: it is
    // followed by the file's bytes read, and the last of them.
    if (stream_decoded(s)) {
        if (now.size < s->decoder->input_read) {
            rewind_stream(s);
            return FOLLOW_TRUNCATED;
        }
        errno = 0;
        if (decoder_input_kept(s->decoder, &s->file))
            return FOLLOW_SAME;
        // Bytes that cannot be had now tell nothing: the next HOME looks again.
        if (errno == EAGAIN)
            return FOLLOW_SAME;
        rewind_stream(s);
        return FOLLOW_REWRITTEN;
    }
    long long read_to = s->buffer_base + s->buffer_filled;
    // First bytes held back while they could start a magic count as read.
    if (now.size < read_to + s->magic_length) {
        rewind_stream(s);
        return FOLLOW_TRUNCATED;
    }
    // The same size or more says nothing of what the first bytes hold now.
    if (s->fingerprint_length > 0) {
        char there[FINGERPRINT_BYTES];
        long long got = read_shared_bytes_at(&s->file, there, s->fingerprint_length, read_to - s->fingerprint_length);
        // Bytes that cannot be had now tell nothing: the next HOME looks again.
        if (got < 0 && errno == EAGAIN)
            return FOLLOW_SAME;
        if (got != s->fingerprint_length || std::memcmp(there, s->fingerprint, (size_t)got) != 0) {
            rewind_stream(s);
            return FOLLOW_REWRITTEN;
        }
    }
    return FOLLOW_SAME;
}

bool stream_decoded(const DumpStream* s) {
    return s->encoding != ENCODING_PLAIN && s->encoding != ENCODING_UNKNOWN;
}

void stream_status(const DumpStream* s, FileStatus* status) {
    if (s->memory && s->open) {
        std::memset(status, 0, sizeof *status);
        status->exists = status->regular = true;
        status->size = s->memory_size;
        return;
    }
    shared_file_status(&s->file, status);
}
