// The reason the system gives for a path that names nothing, as the
// programs print it after "cannot open PATH: ".
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>

// Windows' own words for what opening `path` meets now, asked of Windows
// here (a missing file and a missing folder are worded apart), with the
// line end FormatMessageW gives left off.
inline std::string missing_text(const std::string& path) {
    wchar_t wide[4096];
    if (MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, 4096) <= 0)
        return "(a path Windows cannot take)";
    if (GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES)
        return "(" + path + " is there)";
    DWORD error = GetLastError();
    wchar_t text[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 512,
                             nullptr);
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' '))
        n--;
    char out[1024];
    int put = WideCharToMultiByte(CP_UTF8, 0, text, (int)n, out, sizeof out, nullptr, nullptr);
    return std::string(out, put > 0 ? (size_t)put : 0);
}
#else
// POSIX's words for ENOENT, whatever the path.
inline std::string missing_text(const std::string&) {
    return std::strerror(ENOENT);
}
#endif
