/*
 * Creates, fills, closes and renames a file through Win32 calls. The handle stays in the WholeFile
 * from creation to close, so writes belong between the two. A failed write sticks in `failed` and
 * `error`: later writes do nothing, and the close returns false with that errno.
 */
#include "new_file.h"

#include <cerrno>

#include "win32.h"

bool create_new_file(WholeFile* f, FileReaders readers) {
    (void)readers;  // Windows keeps a file's readers in the folder's access list, not in the call
    f->handle = nullptr;
    wchar_t wide[TEMPORARY_MAX];
    if (!wide_path(f->temporary, wide, TEMPORARY_MAX)) {
        errno = ENOENT;
        return false;
    }
    // Share mode 0 keeps others from opening the file while it is written; CREATE_NEW fails on a
    // name that exists.
    HANDLE h = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // errno_of alone would turn both "exists" errors into EIO, hiding that the name is taken.
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : errno_of(error);
        return false;
    }
    f->handle = h;
    return true;
}

void write_to_new_file(WholeFile* f, const char* bytes, long long size) {
    while (!f->failed && size > 0) {
        // WriteFile counts in 32 bits, so 2.5 GiB goes as 1, 1 and 0.5 GiB.
        DWORD want = size > (1 << 30) ? (1 << 30) : (DWORD)size;
        DWORD put = 0;
        // Zero bytes put counts as failure, or the loop would never end.
        f->failed = !WriteFile((HANDLE)f->handle, bytes, want, &put, nullptr) || put == 0;
        if (f->failed)
            f->error = errno_of(GetLastError());
        bytes += put;
        size -= put;
    }
}

bool close_new_file(WholeFile* f) {
    bool closed = f->handle && CloseHandle((HANDLE)f->handle);
    // An earlier write's error is kept over the close's own.
    if (!closed && !f->failed)
        f->error = errno_of(GetLastError());
    f->handle = nullptr;
    if (closed && !f->failed)
        return true;
    errno = f->error;
    return false;
}

bool replace_file(const char* from, const char* to) {
    wchar_t wide_from[TEMPORARY_MAX];
    wchar_t wide_to[TEMPORARY_MAX];
    if (!wide_path(from, wide_from, TEMPORARY_MAX) || !wide_path(to, wide_to, TEMPORARY_MAX)) {
        errno = ENOENT;
        return false;
    }
    // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of becoming a copy.
    if (MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING))
        return true;
    errno = errno_of(GetLastError());
    return false;
}

bool rename_new(const char* from, const char* to) {
    wchar_t wide_from[TEMPORARY_MAX];
    wchar_t wide_to[TEMPORARY_MAX];
    if (!wide_path(from, wide_from, TEMPORARY_MAX) || !wide_path(to, wide_to, TEMPORARY_MAX)) {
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
