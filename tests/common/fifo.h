// A writer on a named pipe for the tests of programs that read one (POSIX
// only): it waits for the program to open the pipe, as a simulation would.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

// The FIFO `path` opened for writing, blocking, once a reader holds it; -1
// when none has after `seconds`, so that a reader that gave up fails the
// test instead of hanging it.
inline int open_fifo_writer(const std::string& path, double seconds) {
    int fd = -1;
    for (double waited = 0; fd < 0 && waited < seconds; waited += 0.005) {
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            usleep(5000);
    }
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Writes all of `text` on `fd`; false when the reader went away.
inline bool write_text(int fd, const char* text, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, text, size);
        if (n <= 0)
            return false;
        text += n;
        size -= (size_t)n;
    }
    return true;
}

// Writes `text` on the FIFO `path` after `open_ms`, once a reader holds it,
// and `write_ms` later; false when no reader came within 5 s or it went away.
inline bool feed_fifo(const std::string& path, const std::string& text, int open_ms, int write_ms) {
    usleep(open_ms * 1000);
    int fd = open_fifo_writer(path, 5.0);
    if (fd < 0)
        return false;
    usleep(write_ms * 1000);
    bool ok = write_text(fd, text.data(), text.size());
    close(fd);
    return ok;
}
