#include "win32.h"

#include <cerrno>

namespace {

// The Windows error that errno was last made from on this thread, and that
// errno: error_text words the errno in Windows' own words while they match.
thread_local DWORD kept_error = 0;
thread_local int kept_errno = 0;

}  // namespace

bool wide_path(const char* path, wchar_t* out, int out_size) {
    return MultiByteToWideChar(CP_UTF8, 0, path, -1, out, out_size) > 0;
}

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

int own_errno(int e) {
    kept_error = 0;
    kept_errno = 0;
    return e;
}

DWORD windows_error_behind(int e) {
    return e != 0 && e == kept_errno ? kept_error : 0;
}
