#include "whole_file.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "new_file.h"
#include "process.h"
#include "timer.h"

namespace {

const int NAME_ATTEMPTS = 8;     // temporary names tried before a file is given up
const int REPLACE_ATTEMPTS = 10;  // renames over a file tried again while Windows refuses them
const int REPLACE_PAUSE_MS = 20;  // between two of them: a reader holds a file for a moment only

// Every temporary name this process makes has its own number, whatever the thread.
std::atomic<unsigned long long> made{0};

// Where the name after the folder starts in `path`.
int folder_length(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* other = std::strrchr(path, FOLDER_SEPARATOR);
    if (other && (!slash || other > slash))
        slash = other;
    return slash ? (int)(slash - path) + 1 : 0;
}

// The digits at `text` as a number, up to `end`; false unless there are some and nothing else.
bool digits(const char* text, const char* end, unsigned long long* value) {
    if (text >= end || end - text > 19)
        return false;
    *value = 0;
    for (const char* c = text; c < end; c++) {
        if (*c < '0' || *c > '9')
            return false;
        *value = 10 * *value + (unsigned long long)(*c - '0');
    }
    return true;
}

}  // namespace

bool temporary_name(char* out, int out_size, const char* path, TemporaryLook look, unsigned long long attempt) {
    int folder = folder_length(path);
    int n = std::snprintf(out, (size_t)out_size, "%.*s%s%s.%s.%llu-%llu%s", folder, path,
                          look == TEMPORARY_HIDDEN ? "." : "", path + folder, host_name(), process_id(), attempt,
                          TEMPORARY_END);
    return n > 0 && n < out_size;
}

bool read_temporary_name(const char* entry, TemporaryLook look, char* name, int name_size, unsigned long long* pid) {
    // "[.]NAME.HOST.PID-N.tmp", read from its end.
    size_t length = std::strlen(entry), end_length = std::strlen(TEMPORARY_END);
    const char* start = entry;
    if (look == TEMPORARY_HIDDEN) {
        if (entry[0] != '.')
            return false;
        start++;
    }
    if (length <= end_length || std::strcmp(entry + length - end_length, TEMPORARY_END) != 0)
        return false;
    const char* end = entry + length - end_length;
    const char* dot = end;
    while (dot > start && dot[-1] != '.')
        dot--;
    if (dot <= start)
        return false;
    const char* dash = (const char*)std::memchr(dot, '-', (size_t)(end - dot));
    unsigned long long attempt;
    if (!dash || !digits(dot, dash, pid) || !digits(dash + 1, end, &attempt) || *pid == 0)
        return false;
    // The host before the process, then the file's own name.
    const char* host = host_name();
    size_t host_length = std::strlen(host);
    if (dot - 1 - start < (std::ptrdiff_t)host_length + 2)
        return false;
    const char* host_at = dot - 1 - host_length;
    if (std::strncmp(host_at, host, host_length) != 0 || host_at[-1] != '.')
        return false;
    int n = (int)(host_at - 1 - start);
    if (n >= name_size)
        return false;
    std::memcpy(name, start, (size_t)n);
    name[n] = '\0';
    return true;
}

bool begin_whole_file(WholeFile* f, const char* path, FileReaders readers, TemporaryLook look) {
    std::memset(f, 0, sizeof *f);
    f->fd = -1;
    int n = std::snprintf(f->path, sizeof f->path, "%s", path);
    if (n < 0 || n >= (int)sizeof f->path) {
        errno = ENAMETOOLONG;
        return false;
    }
    // A name no other process or earlier attempt of this one took.
    for (int attempt = 0; attempt < NAME_ATTEMPTS; attempt++) {
        if (!temporary_name(f->temporary, sizeof f->temporary, path, look, made.fetch_add(1))) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (create_new_file(f, readers)) {
            f->open = true;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool add_to_whole_file(WholeFile* f, const char* bytes, long long size) {
    if (f->open && !f->failed && size > 0)
        write_to_new_file(f, bytes, size);
    return f->open && !f->failed;
}

WholeFileResult place_whole_file(WholeFile* f, TakenName taken) {
    if (!f->open)
        return WHOLE_NOT_MADE;
    f->open = false;
    if (!close_new_file(f)) {
        int e = errno;
        remove_file(f->temporary);
        errno = e;
        return WHOLE_NOT_WRITTEN;
    }
    bool placed = taken == REPLACE_TAKEN ? replace_file(f->temporary, f->path) : rename_new(f->temporary, f->path);
    for (int attempt = 0; attempt < REPLACE_ATTEMPTS && taken == REPLACE_TAKEN && !placed && errno == EACCES;
         attempt++) {
        pause_ms(REPLACE_PAUSE_MS);
        placed = replace_file(f->temporary, f->path);
    }
    if (placed)
        return WHOLE_PLACED;
    int e = errno;
    remove_file(f->temporary);
    errno = e;
    return taken == REFUSE_TAKEN && e == EEXIST ? WHOLE_REFUSED : WHOLE_NOT_PLACED;
}

bool discard_whole_file(WholeFile* f) {
    if (!f->open)
        return !f->failed;
    f->open = false;
    int e = errno;
    bool whole = close_new_file(f);
    remove_file(f->temporary);
    errno = e;
    return whole;
}

WholeFileResult write_whole_file(const char* path, const char* bytes, long long size, FileReaders readers,
                                 TemporaryLook look, TakenName taken) {
    WholeFile f;
    if (!begin_whole_file(&f, path, readers, look))
        return WHOLE_NOT_MADE;
    add_to_whole_file(&f, bytes, size);
    return place_whole_file(&f, taken);
}
