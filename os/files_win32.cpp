#include "files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>

#include "win32.h"

const char FOLDER_SEPARATOR = '\\';

namespace {

// Every share flag: the simulation may write, rename over or delete the
// dump while the viewer looks at it.
HANDLE open_path(const char* path, DWORD access, DWORD attributes) {
    wchar_t wide[DUMP_PATH_MAX];
    if (!wide_path(path, wide, DUMP_PATH_MAX)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       attributes | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A handle to read the file's bytes.
HANDLE open_shared(const char* path) {
    return open_path(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
}

// A handle for the file's attributes alone: no share mode refuses it, so it
// tells what the path names even while a writer holds the file unshared.
HANDLE open_attributes(const char* path) {
    return open_path(path, FILE_READ_ATTRIBUTES, 0);
}

// Held for a moment by a program that shares it with nobody (an editor
// saving, a scanner): the file is there, its bytes are not to be had now.
bool held(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool separator(char c) {
    return c == '\\' || c == '/';
}

// A named pipe's name, \\.\pipe\NAME: opening it connects to the pipe.
bool pipe_name(const char* path) {
    return separator(path[0]) && separator(path[1]) && path[2] == '.' && separator(path[3]) &&
           _strnicmp(path + 4, "pipe", 4) == 0 && separator(path[8]);
}

// What a pipe's name names, learnt without connecting: a pipe whose every
// instance is taken (by this reader, say) is there all the same.
void pipe_status(const char* path, FileStatus* s) {
    wchar_t wide[DUMP_PATH_MAX];
    if (!wide_path(path, wide, DUMP_PATH_MAX))
        return;
    s->exists = WaitNamedPipeW(wide, 1) || GetLastError() == ERROR_SEM_TIMEOUT;
}

void status_of(HANDLE h, FileStatus* s) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return;
    s->exists = true;
    s->directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    s->regular = !s->directory && GetFileType(h) == FILE_TYPE_DISK;
    s->identity.device = info.dwVolumeSerialNumber;
    s->identity.index = ((unsigned long long)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    s->size = ((long long)info.nFileSizeHigh << 32) | info.nFileSizeLow;
    // FILETIME counts 100 ns steps.
    s->modified_ns = (long long)(((unsigned long long)info.ftLastWriteTime.dwHighDateTime << 32) |
                                 info.ftLastWriteTime.dwLowDateTime) * 100;
}

long long read_handle(HANDLE h, char* out, long long size) {
    DWORD got = 0;
    DWORD want = size > (1 << 30) ? (1 << 30) : (DWORD)size;
    if (!ReadFile(h, out, want, &got, nullptr)) {
        DWORD e = GetLastError();
        // A pipe's writer gone, closed or disconnected: its data has ended.
        if (e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED || e == ERROR_HANDLE_EOF || e == ERROR_NO_DATA)
            return 0;
        errno = errno_of(e);
        return -1;
    }
    return got;
}

}  // namespace

bool open_shared_file(SharedFile* f, const char* path, bool blocking) {
    (void)blocking;
    std::memset(f, 0, sizeof *f);
    f->fd = -1;
    f->path = path;
    if (std::strcmp(path, "-") == 0) {
        f->is_stdin = true;
        return true;
    }
    if (pipe_name(path)) {
        HANDLE h = open_shared(path);
        // Every instance taken: a blocking open waits for one to be free.
        while (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY && blocking) {
            wchar_t wide[DUMP_PATH_MAX];
            if (wide_path(path, wide, DUMP_PATH_MAX))
                WaitNamedPipeW(wide, NMPWAIT_WAIT_FOREVER);
            h = open_shared(path);
        }
        if (h != INVALID_HANDLE_VALUE)
            f->fd = _open_osfhandle((intptr_t)h, _O_RDONLY | _O_BINARY);
        if (f->fd == -1) {
            errno = h == INVALID_HANDLE_VALUE ? errno_of(GetLastError()) : EMFILE;
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
            return false;
        }
        f->blocking = blocking;
        return true;
    }
    HANDLE h = open_shared(path);
    // A file held unshared opens all the same: its reads wait until it is free.
    if (h == INVALID_HANDLE_VALUE && held(GetLastError()))
        h = open_attributes(path);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return false;
    }
    FileStatus s = {};
    status_of(h, &s);
    CloseHandle(h);
    if (s.directory) {
        errno = own_errno(EISDIR);
        return false;
    }
    f->seekable = s.regular;
    f->identity = s.identity;
    return true;
}

void close_shared_file(SharedFile* f) {
    if (f->fd != -1)
        _close(f->fd);
    f->fd = -1;
    f->path = nullptr;
}

long long read_shared_bytes(SharedFile* f, char* out, long long size) {
    if (f->is_stdin)
        return read_handle(GetStdHandle(STD_INPUT_HANDLE), out, size);
    if (f->fd != -1) {
        HANDLE h = (HANDLE)_get_osfhandle(f->fd);
        // A read that must not wait takes only what the writer has written.
        DWORD ready = 0;
        if (!f->blocking && PeekNamedPipe(h, nullptr, 0, nullptr, &ready, nullptr)) {
            if (ready == 0)
                return 0;
            if (size > (long long)ready)
                size = ready;
        }
        return read_handle(h, out, size);
    }
    long long got = read_shared_bytes_at(f, out, size, f->offset);
    if (got > 0)
        f->offset += got;
    // Gone for now, or held: nothing to read now, and the next read tries again.
    if (got < 0 && errno == EAGAIN)
        return 0;
    return got;
}

void rewind_shared_file(SharedFile* f) {
    seek_shared_file(f, 0);
}

void seek_shared_file(SharedFile* f, long long offset) {
    f->offset = offset;
}

long long read_shared_bytes_at(SharedFile* f, char* out, long long size, long long offset) {
    if (f->is_stdin || !f->path || f->fd != -1) {
        errno = ESPIPE;
        return -1;
    }
    // No handle outlives the read, so that the simulation can restart the dump.
    HANDLE h = open_shared(f->path);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        bool for_now = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || held(e);
        errno = for_now ? EAGAIN : errno_of(e);
        return -1;
    }
    LARGE_INTEGER at;
    at.QuadPart = offset;
    long long got = -1;
    if (SetFilePointerEx(h, at, nullptr, FILE_BEGIN))
        got = read_handle(h, out, size);
    else
        errno = errno_of(GetLastError());
    CloseHandle(h);
    return got;
}

void shared_file_status(const SharedFile* f, FileStatus* status) {
    std::memset(status, 0, sizeof *status);
    if (f->is_stdin || !f->path)
        return;
    if (f->fd != -1) {
        status->exists = true;  // held open: it is there while it is read
        return;
    }
    file_status(f->path, status);
}

void file_status(const char* path, FileStatus* status) {
    std::memset(status, 0, sizeof *status);
    if (pipe_name(path)) {
        pipe_status(path, status);
        return;
    }
    HANDLE h = open_attributes(path);
    if (h == INVALID_HANDLE_VALUE)
        return;
    status_of(h, status);
    CloseHandle(h);
}

bool name_taken(const char* path) {
    // The name itself, not what a link leads to.
    wchar_t wide[DUMP_PATH_MAX];
    return wide_path(path, wide, DUMP_PATH_MAX) && GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
}

bool remove_file(const char* path) {
    wchar_t wide[DUMP_PATH_MAX];
    return wide_path(path, wide, DUMP_PATH_MAX) && DeleteFileW(wide) != 0;
}
