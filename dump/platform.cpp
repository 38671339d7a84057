#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32

#include <io.h>
#include <windows.h>

namespace {

// Paths arrive as UTF-8; the wide calls take any name Windows allows.
bool wide_path(const char* path, wchar_t* out, int out_size) {
    return MultiByteToWideChar(CP_UTF8, 0, path, -1, out, out_size) > 0;
}

// The Windows error that errno was last made from on this thread, and that
// errno: error_text words the errno in Windows' own words while they match.
thread_local DWORD kept_error = 0;
thread_local int kept_errno = 0;

int errno_of(DWORD error) {
    int e;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: e = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: e = EACCES; break;
    case ERROR_DIRECTORY: e = EISDIR; break;
    default: e = EIO; break;
    }
    kept_error = error;
    kept_errno = e;
    return e;
}

// An errno this file chooses itself, with no Windows error behind it.
int own_errno(int e) {
    kept_error = 0;
    kept_errno = 0;
    return e;
}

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

// A handle to read the dump's bytes.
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
        if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF || e == ERROR_NO_DATA)
            return 0;
        errno = errno_of(e);
        return -1;
    }
    return got;
}

}  // namespace

bool open_dump_file(DumpFile* f, const char* path, bool blocking) {
    (void)blocking;
    std::memset(f, 0, sizeof *f);
    f->fd = -1;
    f->path = path;
    if (std::strcmp(path, "-") == 0) {
        f->is_stdin = true;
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

void close_dump_file(DumpFile* f) {
    f->fd = -1;
    f->path = nullptr;
}

long long read_dump_bytes(DumpFile* f, char* out, long long size) {
    if (f->is_stdin)
        return read_handle(GetStdHandle(STD_INPUT_HANDLE), out, size);
    long long got = read_dump_bytes_at(f, out, size, f->offset);
    if (got > 0)
        f->offset += got;
    // Gone for now, or held: nothing to read now, and the next read tries again.
    if (got < 0 && errno == EAGAIN)
        return 0;
    return got;
}

void rewind_dump_file(DumpFile* f) {
    seek_dump_file(f, 0);
}

void seek_dump_file(DumpFile* f, long long offset) {
    f->offset = offset;
}

long long read_dump_bytes_at(DumpFile* f, char* out, long long size, long long offset) {
    if (f->is_stdin || !f->path)
        return -1;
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

void file_status(const char* path, FileStatus* status) {
    std::memset(status, 0, sizeof *status);
    HANDLE h = open_attributes(path);
    if (h == INVALID_HANDLE_VALUE)
        return;
    status_of(h, status);
    CloseHandle(h);
}

void open_file_status(const DumpFile* f, FileStatus* status) {
    std::memset(status, 0, sizeof *status);
    if (f->is_stdin || !f->path)
        return;
    file_status(f->path, status);
}

bool user_cache_folder(char* out, int out_size) {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !local[0])
        return false;
    return WideCharToMultiByte(CP_UTF8, 0, local, -1, out, out_size, nullptr, nullptr) > 0;
}

bool make_folders(const char* path) {
    wchar_t wide[DUMP_PATH_MAX];
    if (!wide_path(path, wide, DUMP_PATH_MAX))
        return false;
    // Each parent in turn; those that exist (a drive, a share) refuse quietly.
    for (int i = 1; wide[i]; i++) {
        if (wide[i] != L'\\' && wide[i] != L'/')
            continue;
        wchar_t kept = wide[i];
        wide[i] = 0;
        CreateDirectoryW(wide, nullptr);
        wide[i] = kept;
    }
    CreateDirectoryW(wide, nullptr);
    FileStatus s;
    file_status(path, &s);
    return s.directory;
}

bool open_new_file(NewFile* f, const char* path, bool private_file) {
    (void)private_file;  // a new file takes its folder's permissions on Windows either way
    f->fd = -1;
    f->handle = nullptr;
    f->failed = false;
    f->error = 0;
    wchar_t wide[DUMP_PATH_MAX];
    if (!wide_path(path, wide, DUMP_PATH_MAX)) {
        errno = ENOENT;
        return false;
    }
    // Windows keeps a file's readers in the folder's access list, not in the call.
    HANDLE h = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : errno_of(error);
        return false;
    }
    f->handle = h;
    return true;
}

bool add_to_new_file(NewFile* f, const char* bytes, long long size) {
    while (!f->failed && size > 0) {
        DWORD want = size > (1 << 30) ? (1 << 30) : (DWORD)size;
        DWORD put = 0;
        f->failed = !WriteFile((HANDLE)f->handle, bytes, want, &put, nullptr) || put == 0;
        if (f->failed)
            f->error = errno_of(GetLastError());
        bytes += put;
        size -= put;
    }
    return !f->failed;
}

bool close_new_file(NewFile* f, const char* path) {
    bool closed = f->handle && CloseHandle((HANDLE)f->handle);
    if (!closed && !f->failed)
        f->error = errno_of(GetLastError());
    bool ok = closed && !f->failed;
    f->handle = nullptr;
    wchar_t wide[DUMP_PATH_MAX];
    if (!ok && wide_path(path, wide, DUMP_PATH_MAX))
        DeleteFileW(wide);
    if (!ok)
        errno = f->error;
    return ok;
}

bool rename_new(const char* from, const char* to) {
    wchar_t wide_from[DUMP_PATH_MAX];
    wchar_t wide_to[DUMP_PATH_MAX];
    if (!wide_path(from, wide_from, DUMP_PATH_MAX) || !wide_path(to, wide_to, DUMP_PATH_MAX)) {
        errno = ENOENT;
        return false;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that is taken.
    if (MoveFileExW(wide_from, wide_to, 0))
        return true;
    DWORD error = GetLastError();
    errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : errno_of(error);
    return false;
}

bool make_folder(const char* path) {
    wchar_t wide[DUMP_PATH_MAX];
    if (!wide_path(path, wide, DUMP_PATH_MAX))
        return false;
    CreateDirectoryW(wide, nullptr);
    FileStatus s;
    file_status(path, &s);
    return s.directory;
}

bool list_folder(const char* path, bool (*visit)(const char* name, void* data), void* data) {
    char pattern[DUMP_PATH_MAX];
    wchar_t wide[DUMP_PATH_MAX];
    int n = std::snprintf(pattern, sizeof pattern, "%s\\*", path);
    if (n <= 0 || n >= (int)sizeof pattern || !wide_path(pattern, wide, DUMP_PATH_MAX))
        return false;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(wide, &found);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool going = true;
    do {
        char name[DUMP_PATH_MAX];
        if (WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, nullptr, nullptr) <= 0)
            continue;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            going = visit(name, data);
    } while (going && FindNextFileW(h, &found));
    FindClose(h);
    return true;
}

bool replace_file(const char* from, const char* to) {
    wchar_t wide_from[DUMP_PATH_MAX];
    wchar_t wide_to[DUMP_PATH_MAX];
    if (!wide_path(from, wide_from, DUMP_PATH_MAX) || !wide_path(to, wide_to, DUMP_PATH_MAX))
        return false;
    return MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool remove_file(const char* path) {
    wchar_t wide[DUMP_PATH_MAX];
    return wide_path(path, wide, DUMP_PATH_MAX) && DeleteFileW(wide) != 0;
}

unsigned long long process_id() {
    return GetCurrentProcessId();
}

bool is_terminal(int fd) {
    return _isatty(fd) != 0;
}

void pause_ms(int ms) {
    Sleep((DWORD)ms);
}

namespace {

HANDLE line_timer = nullptr;
const char* timer_line = nullptr;
int timer_length = 0;
volatile LONG timer_fired = 0;

// On a thread of the timer queue, while the main thread waits.
void CALLBACK write_timer_line(void*, BOOLEAN) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), timer_line, (DWORD)timer_length, &written, nullptr);
    InterlockedExchange(&timer_fired, 1);
}

}  // namespace

void start_stderr_timer(const char* line, int length, int seconds) {
    timer_line = line;
    timer_length = length;
    InterlockedExchange(&timer_fired, 0);
    if (!CreateTimerQueueTimer(&line_timer, nullptr, write_timer_line, nullptr, (DWORD)seconds * 1000, 0,
                               WT_EXECUTEONLYONCE))
        line_timer = nullptr;
}

void stop_stderr_timer() {
    // INVALID_HANDLE_VALUE waits for a callback under way to end.
    if (line_timer)
        DeleteTimerQueueTimer(nullptr, line_timer, INVALID_HANDLE_VALUE);
    line_timer = nullptr;
}

bool stderr_timer_fired() {
    return InterlockedCompareExchange(&timer_fired, 0, 0) != 0;
}

#else

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>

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

bool open_dump_file(DumpFile* f, const char* path, bool blocking) {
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

void close_dump_file(DumpFile* f) {
    if (f->fd >= 0)
        close(f->fd);
    f->fd = -1;
}

long long read_dump_bytes(DumpFile* f, char* out, long long size) {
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

void rewind_dump_file(DumpFile* f) {
    seek_dump_file(f, 0);
}

void seek_dump_file(DumpFile* f, long long offset) {
    if (f->fd >= 0 && f->seekable)
        lseek(f->fd, (off_t)offset, SEEK_SET);
    f->offset = offset;
}

long long read_dump_bytes_at(DumpFile* f, char* out, long long size, long long offset) {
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

void file_status(const char* path, FileStatus* status) {
    std::memset(status, 0, sizeof *status);
    struct stat st;
    if (stat(path, &st) == 0)
        status_of(st, status);
}

void open_file_status(const DumpFile* f, FileStatus* status) {
    std::memset(status, 0, sizeof *status);
    struct stat st;
    if (f->fd >= 0 && fstat(f->fd, &st) == 0)
        status_of(st, status);
}

bool user_cache_folder(char* out, int out_size) {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    int n;
    // A relative XDG_CACHE_HOME is to be ignored, as the base directory rules say.
    if (xdg && xdg[0] == '/') {
        n = std::snprintf(out, (size_t)out_size, "%s", xdg);
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !home[0])
            return false;
        n = std::snprintf(out, (size_t)out_size, "%s/.cache", home);
    }
    return n > 0 && n < out_size;
}

bool make_folders(const char* path) {
    char part[DUMP_PATH_MAX];
    int n = std::snprintf(part, sizeof part, "%s", path);
    if (n <= 0 || n >= (int)sizeof part)
        return false;
    for (int i = 1; i < n; i++) {
        if (part[i] != '/')
            continue;
        part[i] = '\0';
        mkdir(part, 0700);
        part[i] = '/';
    }
    mkdir(part, 0700);
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool open_new_file(NewFile* f, const char* path, bool private_file) {
    f->handle = nullptr;
    f->failed = false;
    f->error = 0;
    f->fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, private_file ? 0600 : 0666);
    return f->fd >= 0;
}

bool add_to_new_file(NewFile* f, const char* bytes, long long size) {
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
    return !f->failed;
}

bool close_new_file(NewFile* f, const char* path) {
    bool closed = f->fd >= 0 && close(f->fd) == 0;
    if (!closed && !f->failed)
        f->error = errno;
    bool ok = closed && !f->failed;
    f->fd = -1;
    if (!ok) {
        unlink(path);
        errno = f->error;
    }
    return ok;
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

bool make_folder(const char* path) {
    mkdir(path, 0777);
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool list_folder(const char* path, bool (*visit)(const char* name, void* data), void* data) {
    DIR* d = opendir(path);
    if (!d)
        return false;
    bool going = true;
    while (going) {
        struct dirent* e = readdir(d);
        if (!e)
            break;
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            going = visit(e->d_name, data);
    }
    closedir(d);
    return true;
}

bool replace_file(const char* from, const char* to) {
    return rename(from, to) == 0;
}

bool remove_file(const char* path) {
    return unlink(path) == 0;
}

unsigned long long process_id() {
    return (unsigned long long)getpid();
}

bool is_terminal(int fd) {
    return isatty(fd) != 0;
}

void pause_ms(int ms) {
    usleep((useconds_t)ms * 1000);
}

namespace {

struct sigaction alarm_before;  // SIGALRM's handling before the timer started
bool timer_running = false;
const char* timer_line = nullptr;
int timer_length = 0;
volatile sig_atomic_t timer_fired = 0;

// Only write(2) is safe here; the line was made before the timer started.
void write_timer_line(int) {
    ssize_t written = write(STDERR_FILENO, timer_line, (size_t)timer_length);
    (void)written;
    timer_fired = 1;
}

void set_alarm(int seconds) {
    itimerval t = {};
    t.it_value.tv_sec = seconds;
    setitimer(ITIMER_REAL, &t, nullptr);
}

}  // namespace

void start_stderr_timer(const char* line, int length, int seconds) {
    timer_line = line;
    timer_length = length;
    timer_fired = 0;
    struct sigaction a = {};
    a.sa_handler = write_timer_line;
    sigemptyset(&a.sa_mask);
    // An open or a read waiting for a pipe goes on waiting after the line.
    a.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &a, &alarm_before);
    timer_running = true;
    set_alarm(seconds);
}

void stop_stderr_timer() {
    if (!timer_running)
        return;
    set_alarm(0);
    sigaction(SIGALRM, &alarm_before, nullptr);
    timer_running = false;
}

bool stderr_timer_fired() {
    return timer_fired != 0;
}

#endif

bool same_file(const FileIdentity* a, const FileIdentity* b) {
    return a->device == b->device && a->index == b->index;
}

#ifdef _WIN32

const char* error_text(int error) {
    if (error == 0 || error != kept_errno || kept_error == 0)
        return std::strerror(error);
    // In the user's language, as the rest of Windows speaks to them.
    wchar_t wide[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, kept_error, 0, wide,
                             sizeof wide / sizeof wide[0], nullptr);
    while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L' '))
        n--;
    static thread_local char text[1024];
    int put = n > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, (int)n, text, sizeof text - 1, nullptr, nullptr) : 0;
    if (put <= 0)
        return std::strerror(error);
    text[put] = '\0';
    return text;
}

namespace {

UINT code_page_before = 0;  // the console's output code page before console_utf8_begin, or 0
volatile LONG code_page_restored = 0;

void restore_code_page() {
    if (code_page_before && InterlockedExchange(&code_page_restored, 1) == 0)
        SetConsoleOutputCP(code_page_before);
}

// Ctrl-C, Ctrl-Break and closing the window may end the program without
// atexit: the console gets its code page back first, and the program's own
// handling goes on.
BOOL WINAPI restore_on_signal(DWORD) {
    restore_code_page();
    return FALSE;
}

}  // namespace

void console_utf8_begin() {
    HANDLE handles[] = {GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
    bool console = false;
    DWORD mode;
    for (HANDLE h : handles)
        console = console || (h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode));
    UINT before = console ? GetConsoleOutputCP() : 0;
    if (!before || before == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8))
        return;
    code_page_before = before;
    std::atexit(restore_code_page);
    SetConsoleCtrlHandler(restore_on_signal, TRUE);
}

#else

const char* error_text(int error) {
    return std::strerror(error);
}

void console_utf8_begin() {}

#endif

bool write_new_file(const char* path, const char* bytes, long long size, FileReaders readers) {
    NewFile f;
    if (!open_new_file(&f, path, readers == READ_BY_USER))
        return false;
    add_to_new_file(&f, bytes, size);
    return close_new_file(&f, path);
}
