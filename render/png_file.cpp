#include "png_file.h"

#include <png.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include "names.h"
#include "platform.h"

namespace {

// libpng reports errors through a long jump; the message is kept for the caller.
struct PngFailure {
    char text[200];
};

// A picture's bytes as libpng makes them, kept until written whole.
struct PngBytes {
    unsigned char* data;
    size_t size, room;
    bool short_of_memory;
};

void on_png_error(png_structp png, png_const_charp message) {
    PngFailure* f = (PngFailure*)png_get_error_ptr(png);
    std::snprintf(f->text, sizeof f->text, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void keep_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    PngBytes* b = (PngBytes*)png_get_io_ptr(png);
    if (b->size + length > b->room) {
        size_t room = b->room ? b->room : 1 << 16;
        while (room < b->size + length)
            room *= 2;
        unsigned char* grown = (unsigned char*)std::realloc(b->data, room);
        if (!grown) {
            b->short_of_memory = true;
            png_error(png, "no memory for the picture");
        }
        b->data = grown;
        b->room = room;
    }
    std::memcpy(b->data + b->size, data, length);
    b->size += length;
}

void flush_nothing(png_structp) {}

// Encodes the image into `bytes`; false with libpng's reason in `failure`.
bool encode_png(const unsigned char* rgba, int width, int height, PngBytes* bytes, PngFailure* failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, bytes, keep_png_bytes, flush_nothing);
        // Frames are mostly black background: the fastest level and no
        // filtering lose little room and save most of the time.
        png_set_compression_level(png, 1);
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The alpha byte of each pixel is left out as the rows are written.
        png_set_filler(png, 0, PNG_FILLER_AFTER);
        for (int y = 0; y < height; y++)
            png_write_row(png, (png_const_bytep)(rgba + (size_t)y * width * 4));
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    return ok;
}

unsigned long long big_endian(const unsigned char* b, int n) {
    unsigned long long v = 0;
    for (int i = 0; i < n; i++)
        v = v << 8 | b[i];
    return v;
}

const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
const unsigned long long MAX_CHUNK = 0x7fffffffULL;  // the format's largest chunk length

// This machine's name as a temporary's name holds it: no slash, no dot at its start.
const char* this_host() {
    static char host[256];
    if (!host[0]) {
        if (gethostname(host, sizeof host - 1) != 0 || !host[0])
            std::snprintf(host, sizeof host, "host");
        for (char* c = host; *c; c++)
            if (*c == '/')
                *c = '_';
    }
    return host;
}

// Whether the process `pid` of this machine has ended.
bool process_ended(unsigned long long pid) {
    // An id no process can have is no process's: a name not made here.
    if (pid > 0x7fffffffULL)
        return false;
    return kill((pid_t)pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

bool png_temporary_name(char* out, int out_size, const char* path, unsigned long long attempt) {
    // Hidden and with its own ending, so that a glob of the pictures never
    // takes it; the machine's name and the process's tell a stale one.
    const char* slash = std::strrchr(path, '/');
    int folder = slash ? (int)(slash - path) + 1 : 0;
    const char* host = this_host();
    int n = std::snprintf(out, out_size, "%.*s.%s.%s.%llu-%llu%s", folder, path, path + folder, host, process_id(),
                          attempt, PNG_TEMPORARY_END);
    return n > 0 && n < out_size;
}

int remove_stale_temporaries(const char* pattern) {
    const char* slash = std::strrchr(pattern, '/');
    int folder = slash ? (int)(slash - pattern) + 1 : 0;
    // A position in the folder's part would make many folders: none is looked through.
    if (std::memchr(pattern, '%', folder))
        return 0;
    char where[NAME_MAX_BYTES];
    std::snprintf(where, sizeof where, "%.*s", folder, pattern);
    DIR* d = opendir(folder ? where : ".");
    if (!d)
        return 0;
    const char* host = this_host();
    size_t host_length = std::strlen(host), end_length = std::strlen(PNG_TEMPORARY_END);
    int removed = 0;
    while (struct dirent* e = readdir(d)) {
        // ".NAME.HOST.PID-N.tmp", read from its end.
        char name[NAME_MAX_BYTES];
        size_t length = std::strlen(e->d_name);
        if (e->d_name[0] != '.' || length >= sizeof name || length <= end_length ||
            std::strcmp(e->d_name + length - end_length, PNG_TEMPORARY_END) != 0)
            continue;
        std::memcpy(name, e->d_name, length - end_length);
        name[length - end_length] = '\0';
        char* dot = std::strrchr(name, '.');
        unsigned long long pid = 0, attempt = 0;
        int used = 0;
        if (!dot || std::sscanf(dot + 1, "%llu-%llu%n", &pid, &attempt, &used) != 2 || dot[1 + used] != '\0' ||
            dot[1] < '0' || dot[1] > '9' || pid == 0)
            continue;
        *dot = '\0';
        size_t rest = (size_t)(dot - name);
        long long position;
        if (rest < host_length + 2 || std::strcmp(name + rest - host_length, host) != 0 ||
            name[rest - host_length - 1] != '.')
            continue;
        name[rest - host_length - 1] = '\0';
        char path[NAME_MAX_BYTES + sizeof e->d_name];
        std::snprintf(path, sizeof path, "%s%s", where, e->d_name);
        if (name_position(pattern + folder, name + 1, &position) && process_ended(pid) && remove_file(path))
            removed++;
    }
    closedir(d);
    return removed;
}

bool write_png(const char* path, const unsigned char* rgba, int width, int height, bool force, bool* exists, char* why,
               int why_size) {
    *exists = false;
    PngBytes bytes = {};
    PngFailure failure = {};
    if (!encode_png(rgba, width, height, &bytes, &failure)) {
        std::snprintf(why, why_size, "cannot write %s: %s", path, failure.text[0] ? failure.text : "libpng failed");
        std::free(bytes.data);
        return false;
    }
    // A name no other process or earlier attempt of this one took: a killed
    // process's temporary stays, and is never written into.
    static std::atomic<unsigned long long> made{0};
    char temporary[NAME_MAX_BYTES + 64];
    bool written = false;
    int error = 0;
    for (int attempt = 0; attempt < 8 && !written; attempt++) {
        if (!png_temporary_name(temporary, sizeof temporary, path, made.fetch_add(1))) {
            error = ENAMETOOLONG;
            break;
        }
        written = write_new_file(temporary, (const char*)bytes.data, (long long)bytes.size, READ_BY_ALL);
        error = written ? 0 : errno;
        if (!written && error != EEXIST)
            break;
    }
    std::free(bytes.data);
    if (!written) {
        std::snprintf(why, why_size, "cannot write %s: %s", path, std::strerror(error));
        return false;
    }
    // O_EXCL's refusal, kept exact by a rename that takes no name in use: no
    // file that appeared meanwhile is lost.
    bool placed = force ? replace_file(temporary, path) : rename_new(temporary, path);
    if (placed)
        return true;
    error = errno;
    remove_file(temporary);
    *exists = !force && error == EEXIST;
    if (*exists)
        std::snprintf(why, why_size, "%s exists (--force overwrites it)", path);
    else
        std::snprintf(why, why_size, "cannot write %s: %s", path, std::strerror(error));
    return false;
}

bool png_whole(const char* path, int width, int height) {
    FILE* in = std::fopen(path, "rb");
    if (!in)
        return false;
    unsigned char head[8 + 8 + 13];
    bool whole = std::fread(head, 1, sizeof head, in) == sizeof head && std::memcmp(head, PNG_SIGNATURE, 8) == 0 &&
                 big_endian(head + 8, 4) == 13 && std::memcmp(head + 12, "IHDR", 4) == 0 &&
                 big_endian(head + 16, 4) == (unsigned long long)width &&
                 big_endian(head + 20, 4) == (unsigned long long)height;
    // From chunk to chunk by their lengths: a file cut anywhere misses the
    // IEND chunk that must end it exactly.
    long long at = 8;
    while (whole) {
        unsigned char chunk[8];
        if (std::fseek(in, (long)at, SEEK_SET) != 0 || std::fread(chunk, 1, 8, in) != 8) {
            whole = false;
            break;
        }
        unsigned long long length = big_endian(chunk, 4);
        if (length > MAX_CHUNK) {
            whole = false;
            break;
        }
        at += 12 + (long long)length;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) {
            unsigned char end[4];
            whole = length == 0 && std::fread(end, 1, 4, in) == 4 && big_endian(end, 4) == 0xae426082ULL &&
                    std::fgetc(in) == EOF;
            break;
        }
    }
    std::fclose(in);
    return whole;
}
