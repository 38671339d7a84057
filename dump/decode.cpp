#include "decode.h"
#include <borvex/console.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zlib.h>
#ifdef BORVEX_ZSTD
#include <zstd.h>
#include <zstd_errors.h>
#endif

namespace {

const unsigned char GZIP_MAGIC[2] = {0x1f, 0x8b};
const unsigned char ZSTD_MAGIC[4] = {0x28, 0xb5, 0x2f, 0xfd};
const unsigned char UTF16LE_MARK[2] = {0xff, 0xfe};
const unsigned char UTF16BE_MARK[2] = {0xfe, 0xff};

// zlib's reasons for refusing data, which it gives as text: a read error's
// number says which, as an int travels where a pointer cannot.
const char* const ZLIB_REASONS[] = {
    "incorrect header check", "unknown compression method", "invalid window size", "unknown header flags set",
    "header crc mismatch", "invalid block type", "invalid stored block lengths",
    "too many length or distance symbols", "invalid code lengths set", "invalid bit length repeat",
    "invalid code -- missing end-of-block", "invalid literal/lengths set", "invalid distances set",
    "invalid literal/length code", "invalid distance code", "invalid distance too far back",
    "incorrect data check", "incorrect length check",
};
const int ZLIB_REASON_COUNT = (int)(sizeof ZLIB_REASONS / sizeof ZLIB_REASONS[0]);

// The ranges of the decompressor's error numbers.
const int GZIP_ERROR = DECODE_ERROR_FIRST;               // then 1 + the reason's place in ZLIB_REASONS
const int ZSTD_ERROR = DECODE_ERROR_FIRST + 0x100;       // then zstd's error code
const int NO_ZSTD_ERROR = DECODE_ERROR_FIRST + 0x1000;   // a zstd dump where the build reads none

// Whether the first `length` bytes agree with `magic` as far as both go.
bool begins(const unsigned char* bytes, int length, const unsigned char* magic, int magic_length) {
    int n = length < magic_length ? length : magic_length;
    return std::memcmp(bytes, magic, (size_t)n) == 0;
}

// The error number of zlib's reason `msg`.
int gzip_error(const char* msg) {
    for (int i = 0; msg && i < ZLIB_REASON_COUNT; i++)
        if (std::strcmp(msg, ZLIB_REASONS[i]) == 0)
            return GZIP_ERROR + 1 + i;
    return GZIP_ERROR;
}

// UTF-16 code units from `d`'s held input as UTF-8 into `out`, as far as
// both go: a unit cut in two, or a high surrogate whose low one has not
// arrived, waits in the input for the rest. An unpaired surrogate is U+FFFD.
long long utf16_step(Decoder* d, char* out, int size) {
    const unsigned char* in = d->input;
    int i = d->input_used;
    const int n = d->input_filled;
    const bool big = d->kind == ENCODING_UTF16BE;
    long long made = 0;
    // Room for the longest character, four bytes.
    while (n - i >= 2 && size - made >= 4) {
        unsigned u = big ? (unsigned)(in[i] << 8 | in[i + 1]) : (unsigned)(in[i + 1] << 8 | in[i]);
        int used = 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (n - i < 4)
                break;
            unsigned low = big ? (unsigned)(in[i + 2] << 8 | in[i + 3]) : (unsigned)(in[i + 3] << 8 | in[i + 2]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                used = 4;
            } else {
                u = 0xFFFD;
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        char* o = out + made;
        if (u < 0x80) {
            o[0] = (char)u;
            made += 1;
        } else if (u < 0x800) {
            o[0] = (char)(0xC0 | u >> 6);
            o[1] = (char)(0x80 | (u & 0x3F));
            made += 2;
        } else if (u < 0x10000) {
            o[0] = (char)(0xE0 | u >> 12);
            o[1] = (char)(0x80 | ((u >> 6) & 0x3F));
            o[2] = (char)(0x80 | (u & 0x3F));
            made += 3;
        } else {
            o[0] = (char)(0xF0 | u >> 18);
            o[1] = (char)(0x80 | ((u >> 12) & 0x3F));
            o[2] = (char)(0x80 | ((u >> 6) & 0x3F));
            o[3] = (char)(0x80 | (u & 0x3F));
            made += 4;
        }
        i += used;
    }
    d->input_used = i;
    return made;
}

// Passes `d`'s held input to the library, writing into `out` and setting
// `*made` to the bytes written: 0, or the error number of data refused.
int decode_step(Decoder* d, char* out, int size, long long* made) {
    *made = 0;
    if (d->kind == ENCODING_UTF16LE || d->kind == ENCODING_UTF16BE) {
        *made = utf16_step(d, out, size);
        return 0;
    }
    if (d->kind == ENCODING_GZIP) {
        // Tapes and some archivers pad a gzip file with zero bytes after its
        // last member; gzip reads past them, and so does the dump.
        if (d->between_members) {
            while (d->input_used < d->input_filled && d->input[d->input_used] == 0)
                d->input_used++;
            if (d->input_used == d->input_filled)
                return 0;
            d->between_members = false;
        }
        z_stream* z = (z_stream*)d->zlib;
        z->next_in = d->input + d->input_used;
        z->avail_in = (uInt)(d->input_filled - d->input_used);
        z->next_out = (Bytef*)out;
        z->avail_out = (uInt)size;
        int rc = inflate(z, Z_NO_FLUSH);
        d->input_used = d->input_filled - (int)z->avail_in;
        *made = size - (long long)z->avail_out;
        // `cat a.gz b.gz` is one dump: the next member follows.
        if (rc == Z_STREAM_END) {
            d->between_members = true;
            return inflateReset(z) == Z_OK ? 0 : GZIP_ERROR;
        }
        if (rc == Z_MEM_ERROR)
            return ENOMEM;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return gzip_error(z->msg);
        return 0;
    }
#ifdef BORVEX_ZSTD
    ZSTD_inBuffer in = {d->input, (size_t)d->input_filled, (size_t)d->input_used};
    ZSTD_outBuffer o = {out, (size_t)size, 0};
    // Frame after frame: a finished one is followed by the next, if any.
    size_t rc = ZSTD_decompressStream((ZSTD_DStream*)d->zstd, &o, &in);
    d->input_used = (int)in.pos;
    *made = (long long)o.pos;
    if (ZSTD_isError(rc)) {
        ZSTD_ErrorCode code = ZSTD_getErrorCode(rc);
        return code == ZSTD_error_memory_allocation ? ENOMEM : ZSTD_ERROR + (int)code;
    }
    return 0;
#else
    (void)out;
    (void)size;
    return NO_ZSTD_ERROR;
#endif
}

// Keeps the last of `d`'s input, the `got` bytes just read at its `at` among them.
void note_input(Decoder* d, const unsigned char* at, int got) {
    d->input_read += got;
    if (got >= DECODE_FINGERPRINT) {
        std::memcpy(d->fingerprint, at + got - DECODE_FINGERPRINT, DECODE_FINGERPRINT);
        d->fingerprint_length = DECODE_FINGERPRINT;
        return;
    }
    int old = d->fingerprint_length + got > DECODE_FINGERPRINT ? DECODE_FINGERPRINT - got : d->fingerprint_length;
    std::memmove(d->fingerprint, d->fingerprint + d->fingerprint_length - old, (size_t)old);
    std::memcpy(d->fingerprint + old, at, (size_t)got);
    d->fingerprint_length = old + got;
}

}  // namespace

Encoding encoding_of(const unsigned char* bytes, int length, bool compressed) {
    if (length >= 2 && begins(bytes, length, UTF16LE_MARK, 2))
        return ENCODING_UTF16LE;
    if (length >= 2 && begins(bytes, length, UTF16BE_MARK, 2))
        return ENCODING_UTF16BE;
    if (compressed && length >= 2 && begins(bytes, length, GZIP_MAGIC, 2))
        return ENCODING_GZIP;
    if (compressed && length >= 4 && begins(bytes, length, ZSTD_MAGIC, 4))
        return ENCODING_ZSTD;
    if (begins(bytes, length, UTF16LE_MARK, 2) || begins(bytes, length, UTF16BE_MARK, 2) ||
        (compressed && (begins(bytes, length, GZIP_MAGIC, 2) || begins(bytes, length, ZSTD_MAGIC, 4))))
        return ENCODING_UNKNOWN;
    return ENCODING_PLAIN;
}

Decoder* decoder_new() {
    Decoder* d = (Decoder*)std::calloc(1, sizeof(Decoder));
    if (!d)
        return nullptr;
    d->input = (unsigned char*)std::malloc(DECODE_INPUT);
    if (!d->input) {
        std::free(d);
        return nullptr;
    }
    d->kind = ENCODING_PLAIN;
    return d;
}

void decoder_free(Decoder* d) {
    if (!d)
        return;
    decoder_stop(d);
#ifdef BORVEX_ZSTD
    ZSTD_freeDStream((ZSTD_DStream*)d->zstd);
#endif
    std::free(d->input);
    std::free(d);
}

bool decoder_start(Decoder* d, Encoding kind, const unsigned char* first, int length) {
    decoder_stop(d);
    if (kind == ENCODING_UTF16LE || kind == ENCODING_UTF16BE) {
        // No library: the units are turned into UTF-8 here.
    } else if (kind == ENCODING_GZIP) {
        z_stream* z = (z_stream*)std::calloc(1, sizeof(z_stream));
        // 15 + 32: the largest window, and a gzip header looked for.
        if (!z || inflateInit2(z, 15 + 32) != Z_OK) {
            std::free(z);
            errno = ENOMEM;
            return false;
        }
        d->zlib = z;
    } else {
#ifdef BORVEX_ZSTD
        if (!d->zstd) {
            d->zstd = ZSTD_createDStream();
            if (!d->zstd) {
                errno = ENOMEM;
                return false;
            }
        }
        ZSTD_DStream* z = (ZSTD_DStream*)d->zstd;
        ZSTD_DCtx_reset(z, ZSTD_reset_session_only);
        // Dumps of many gigabytes are worth zstd --long=31; a window that
        // large is allowed where the address space can hold it.
        if (sizeof(void*) >= 8)
            ZSTD_DCtx_setParameter(z, ZSTD_d_windowLogMax, 31);
#else
        errno = NO_ZSTD_ERROR;
        return false;
#endif
    }
    d->kind = kind;
    std::memcpy(d->input, first, (size_t)length);
    d->input_used = 0;
    d->input_filled = length;
    note_input(d, d->input, length);
    return true;
}

void decoder_stop(Decoder* d) {
    if (d->zlib) {
        inflateEnd((z_stream*)d->zlib);
        std::free(d->zlib);
        d->zlib = nullptr;
    }
    d->kind = ENCODING_PLAIN;
    d->input_used = d->input_filled = 0;
    d->between_members = false;
    d->input_read = 0;
    d->fingerprint_length = 0;
    d->error = 0;
}

long long decoder_read(Decoder* d, SharedFile* f, char* out, int size) {
    if (d->error) {
        errno = d->error;
        return -1;
    }
    if (size <= 0)
        return 0;
    while (true) {
        int before = d->input_used;
        long long made = 0;
        int error = decode_step(d, out, size, &made);
        // The text made before a fault is read first, as a plain dump's would be.
        if (error) {
            d->error = error;
            if (made > 0)
                return made;
            errno = error;
            return -1;
        }
        if (made > 0)
            return made;
        // Input the library took without making text (a header) is passed;
        // what it left for want of more is kept at the buffer's start.
        if (d->input_used > before && d->input_used < d->input_filled)
            continue;
        int keep = d->input_filled - d->input_used;
        if (keep >= DECODE_INPUT) {
            // A full buffer the library takes nothing of: zstd's code 1 is its generic error.
            errno = d->error = d->kind == ENCODING_GZIP ? GZIP_ERROR : ZSTD_ERROR + 1;
            return -1;
        }
        if (keep > 0)
            std::memmove(d->input, d->input + d->input_used, (size_t)keep);
        d->input_used = 0;
        d->input_filled = keep;
        long long got = read_shared_bytes(f, (char*)d->input + keep, DECODE_INPUT - keep);
        if (got <= 0)
            return got;
        note_input(d, d->input + keep, (int)got);
        d->input_filled += (int)got;
    }
}

bool decoder_input_kept(const Decoder* d, SharedFile* f) {
    if (d->fingerprint_length == 0)
        return true;
    unsigned char there[DECODE_FINGERPRINT];
    long long got = read_shared_bytes_at(f, (char*)there, d->fingerprint_length, d->input_read - d->fingerprint_length);
    return got == d->fingerprint_length && std::memcmp(there, d->fingerprint, (size_t)got) == 0;
}

void read_error_text(char* out, int out_size, int error) {
    if (error == NO_ZSTD_ERROR)
        std::snprintf(out, out_size, "this build reads no zstd dumps");
    else if (error >= ZSTD_ERROR && error < NO_ZSTD_ERROR) {
#ifdef BORVEX_ZSTD
        std::snprintf(out, out_size, "the zstd data is corrupt: %s",
                      ZSTD_getErrorString((ZSTD_ErrorCode)(error - ZSTD_ERROR)));
#else
        std::snprintf(out, out_size, "the zstd data is corrupt");
#endif
    } else if (error > GZIP_ERROR && error <= GZIP_ERROR + ZLIB_REASON_COUNT)
        std::snprintf(out, out_size, "the gzip data is corrupt (%s)", ZLIB_REASONS[error - GZIP_ERROR - 1]);
    else if (error == GZIP_ERROR)
        std::snprintf(out, out_size, "the gzip data is corrupt");
    else
        std::snprintf(out, out_size, "%s", error_text(error));
}
