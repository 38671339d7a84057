#include "console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win32.h"

const char* error_text(int error) {
    DWORD behind = windows_error_behind(error);
    if (behind == 0)
        return std::strerror(error);
    // In the user's language, as the rest of Windows speaks to them.
    wchar_t wide[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, behind, 0, wide,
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

bool is_terminal(int fd) {
    return _isatty(fd) != 0;
}

void binary_stdout() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}
