#include "files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const char FOLDER_SEPARATOR = '/';

namespace {

void status_of(const struct stat& st, FileStatus* s) {
    s->exists = true;
    s->regular = S_ISREG(st.st_mode);
    s->directory = S_ISDIR(st.st_mode);
    s->identity.device = (unsigned long long)st.st_dev;
    s->identity.index = (unsigned long long)st.st_ino;
    s->size = s->regular ? (long long)st.st_size : 0;
    s->modified_ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

bool open_shared_file(SharedFile* f, const char* path, bool blocking) {
    std::memset(f, 0, sizeof *f);
    f->fd = -1;
    f->path = path;
    int fd;
    if (std::strcmp(path, "-") == 0) {
        fd = dup(STDIN_FILENO);
        f->is_stdin = true;
    } else {
        // Opening a FIFO for reading waits for a writer unless told not to.
        fd = open(path, O_RDONLY | O_CLOEXEC | (blocking ? 0 : O_NONBLOCK));
    }
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return false;
    }
    // A file never blocks; a pipe keeps O_NONBLOCK unless the caller waits
    // for its data (the inspector reading a pipe to its end).
    int flags = fcntl(fd, F_GETFL);
    if (blocking || S_ISREG(st.st_mode))
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    else if (!f->is_stdin)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    f->fd = fd;
    f->seekable = S_ISREG(st.st_mode);
    f->blocking = blocking;
    f->identity.device = (unsigned long long)st.st_dev;
    f->identity.index = (unsigned long long)st.st_ino;
    return true;
}

void close_shared_file(SharedFile* f) {
    if (f->fd >= 0)
        close(f->fd);
    f->fd = -1;
}

long long read_shared_bytes(SharedFile* f, char* out, long long size) {
    if (f->fd < 0)
        return 0;
    // Standard input is shared with the shell and keeps its blocking mode:
    // a pipe with nothing waiting is looked at, not waited on.
    if (!f->blocking && !f->seekable) {
        pollfd p = {f->fd, POLLIN, 0};
        if (poll(&p, 1, 0) == 0)
            return 0;
    }
    for (;;) {
        ssize_t got = read(f->fd, out, (size_t)size);
        if (got >= 0) {
            f->offset += got;
            return got;
        }
        if (errno == EINTR)
            continue;
        // A pipe whose writer has not written yet: nothing more now.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

void rewind_shared_file(SharedFile* f) {
    seek_shared_file(f, 0);
}

void seek_shared_file(SharedFile* f, long long offset) {
    if (f->fd >= 0 && f->seekable)
        lseek(f->fd, (off_t)offset, SEEK_SET);
    f->offset = offset;
}

long long read_shared_bytes_at(SharedFile* f, char* out, long long size, long long offset) {
    if (f->fd < 0 || !f->seekable)
        return -1;
    long long done = 0;
    while (done < size) {
        ssize_t got = pread(f->fd, out + done, (size_t)(size - done), (off_t)(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

void shared_file_status(const SharedFile* f, FileStatus* status) {
    std::memset(status, 0, sizeof *status);
    struct stat st;
    if (f->fd >= 0 && fstat(f->fd, &st) == 0)
        status_of(st, status);
}

void file_status(const char* path, FileStatus* status) {
    std::memset(status, 0, sizeof *status);
    struct stat st;
    if (stat(path, &st) == 0)
        status_of(st, status);
}

bool name_taken(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

bool remove_file(const char* path) {
    return unlink(path) == 0;
}
