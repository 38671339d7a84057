/*
 * Works through the wide Windows calls, handing the cache path and folder names back as UTF-8.
 * Both folder makers ignore CreateDirectoryW's result and let is_folder judge the outcome, so a
 * folder already there counts as made.
 */
#include "folders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files.h"
#include "win32.h"

namespace {

bool is_folder(const char* path) {
    FileStatus s;
    file_status(path, &s);
    return s.directory;
}

}  // namespace

bool user_cache_folder(char* out, int out_size) {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !local[0])
        return false;
    // Length -1 converts the terminator too; an out too small gives 0, hence false.
    return WideCharToMultiByte(CP_UTF8, 0, local, -1, out, out_size, nullptr, nullptr) > 0;
}

bool make_private_folders(const char* path) {
    wchar_t wide[DUMP_PATH_MAX];
    if (!wide_path(path, wide, DUMP_PATH_MAX))
        return false;
    // Each parent in turn; those that exist (a drive, a share) refuse quietly.
    // A new folder takes its parent's access list: the user's own under %LOCALAPPDATA%.
    for (int i = 1; wide[i]; i++) {
        if (wide[i] != L'\\' && wide[i] != L'/')
            continue;
        // Either separator may stand here, so the one found is kept and put back.
        wchar_t kept = wide[i];
        wide[i] = 0;
        CreateDirectoryW(wide, nullptr);
        wide[i] = kept;
    }
    CreateDirectoryW(wide, nullptr);
    return is_folder(path);
}

bool make_one_folder(const char* path) {
    wchar_t wide[DUMP_PATH_MAX];
    if (!wide_path(path, wide, DUMP_PATH_MAX))
        return false;
    CreateDirectoryW(wide, nullptr);
    return is_folder(path);
}

bool list_folder(const char* path, bool (*visit)(const char* name, void* data), void* data) {
    char pattern[DUMP_PATH_MAX];
    wchar_t wide[DUMP_PATH_MAX];
    int n = std::snprintf(pattern, sizeof pattern, "%s\\*", path);
    if (n <= 0 || n >= (int)sizeof pattern || !wide_path(pattern, wide, DUMP_PATH_MAX))
        return false;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(wide, &found);
    // No match at all means a readable folder without entries, such as an empty drive root: true,
    // with no visit.
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool going = true;
    do {
        char name[DUMP_PATH_MAX];
        // A name that does not convert is skipped; continue still runs the loop's condition, so
        // the search moves on.
        if (WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, nullptr, nullptr) <= 0)
            continue;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            going = visit(name, data);
    } while (going && FindNextFileW(h, &found));
    FindClose(h);
    return true;
}
