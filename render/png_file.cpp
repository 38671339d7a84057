#include "png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <borvex/names.h>
#include <borvex/folders.h>
#include <borvex/process.h>
#include "png_encode.h"

namespace {

unsigned long long big_endian(const unsigned char* b, int n) {
    unsigned long long v = 0;
    for (int i = 0; i < n; i++)
        v = v << 8 | b[i];
    return v;
}

const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
const unsigned long long MAX_CHUNK = 0x7fffffffULL;  // the format's largest chunk length

}  // namespace

bool png_temporary_name(char* out, int out_size, const char* path, unsigned long long attempt) {
    // Hidden, so that a glob of the pictures never takes it; the machine's
    // name and the process's tell a stale one.
    return temporary_name(out, out_size, path, TEMPORARY_HIDDEN, attempt);
}

namespace {

// The folder whose stale temporaries go, and the pattern of the pictures they were to become.
struct StaleLook {
    const char* where;    // the folder as the pattern names it, "" for this one
    const char* names;    // the pattern's part after the folder
    int removed;
};

bool remove_if_stale(const char* entry, void* data) {
    StaleLook* look = (StaleLook*)data;
    char name[NAME_MAX_BYTES];
    unsigned long long pid;
    long long position;
    if (!read_temporary_name(entry, TEMPORARY_HIDDEN, name, sizeof name, &pid) ||
        !name_position(look->names, name, &position) || !process_ended(pid))
        return true;
    char path[2 * NAME_MAX_BYTES];
    int n = std::snprintf(path, sizeof path, "%s%s", look->where, entry);
    if (n > 0 && n < (int)sizeof path && remove_file(path))
        look->removed++;
    return true;
}

}  // namespace

int remove_stale_temporaries(const char* pattern) {
    const char* slash = std::strrchr(pattern, '/');
    int folder = slash ? (int)(slash - pattern) + 1 : 0;
    // A position in the folder's part would make many folders: none is looked through.
    if (std::memchr(pattern, '%', folder))
        return 0;
    char where[NAME_MAX_BYTES];
    std::snprintf(where, sizeof where, "%.*s", folder, pattern);
    StaleLook look = {where, pattern + folder, 0};
    list_folder(folder ? where : ".", remove_if_stale, &look);
    return look.removed;
}

bool write_png(const char* path, const unsigned char* rgba, int width, int height, bool force, bool* exists, char* why,
               int why_size) {
    *exists = false;
    PngBytes bytes = {};
    if (!encode_png(rgba, width, height, 3, &bytes)) {
        std::snprintf(why, why_size, "cannot write %s: no memory for the picture", path);
        std::free(bytes.data);
        return false;
    }
    // Without --force, a rename that takes no name in use keeps the
    // exclusive create's refusal exact: no file that appeared meanwhile is lost.
    WholeFileResult written = write_whole_file(path, (const char*)bytes.data, (long long)bytes.size, READ_BY_ALL,
                                               TEMPORARY_HIDDEN, force ? REPLACE_TAKEN : REFUSE_TAKEN);
    int error = errno;
    std::free(bytes.data);
    if (written == WHOLE_PLACED)
        return true;
    *exists = written == WHOLE_REFUSED;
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
