/*
 * Repeats read or write until the full count has moved, since one call on a pipe may transfer only
 * part.
 */
#include "pipe.h"

#include <unistd.h>

#include <cerrno>

bool read_all(int fd, void* data, size_t size) {
    char* p = (char*)data;
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the pipe ended early; bytes already read stay in the caller's buffer.
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

bool write_all(int fd, const void* data, size_t size) {
    const char* p = (const char*)data;
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}
