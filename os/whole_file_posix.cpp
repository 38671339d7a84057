#include "new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool create_new_file(WholeFile* f, FileReaders readers) {
    f->fd = open(f->temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, readers == READ_BY_USER ? 0600 : 0666);
    return f->fd >= 0;
}

void write_to_new_file(WholeFile* f, const char* bytes, long long size) {
    while (!f->failed && size > 0) {
        ssize_t put = write(f->fd, bytes, (size_t)size);
        if (put < 0 && errno == EINTR)
            continue;
        f->failed = put <= 0;
        if (f->failed)
            f->error = put < 0 ? errno : ENOSPC;
        if (!f->failed) {
            bytes += put;
            size -= put;
        }
    }
}

bool close_new_file(WholeFile* f) {
    bool closed = f->fd >= 0 && close(f->fd) == 0;
    if (!closed && !f->failed)
        f->error = errno;
    f->fd = -1;
    if (closed && !f->failed)
        return true;
    errno = f->error;
    return false;
}

bool replace_file(const char* from, const char* to) {
    return rename(from, to) == 0;
}

bool rename_new(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    // Filesystems without the flag (some network ones) take the link below.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // A hard link refuses a name that is taken; the temporary name then goes.
    if (link(from, to) == 0) {
        unlink(from);
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS)
        return false;
    // Where the file system has no links, the name is looked at just before.
    struct stat st;
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && rename(from, to) == 0;
}
