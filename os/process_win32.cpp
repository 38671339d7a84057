#include "process.h"

#include <windows.h>
#include <mmsystem.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>


unsigned long long process_id() {
    return GetCurrentProcessId();
}

const char* host_name() {
    static char host[256];
    if (!host[0]) {
        DWORD size = sizeof host - 1;
        if (!GetComputerNameA(host, &size) || !host[0])
            std::snprintf(host, sizeof host, "host");
        for (char* c = host; *c; c++)
            if (*c == '/' || *c == '\\' || *c == ':')
                *c = '_';
    }
    return host;
}

bool process_ended(unsigned long long pid) {
    if (pid > 0xffffffffULL)
        return false;
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)pid);
    if (!h)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

int usable_cores() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? (int)info.dwNumberOfProcessors : 1;
}

double cpu_seconds() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0;
    ULARGE_INTEGER k, u;
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    return (double)(k.QuadPart + u.QuadPart) * 1e-7;
}

void fine_timer_begin() {
    timeBeginPeriod(1);
}

void forget_x_display() {
    _putenv("DISPLAY=");
}

bool open_in_browser(const char* url) {
    wchar_t wide[4096];
    if (!MultiByteToWideChar(CP_UTF8, 0, url, -1, wide, sizeof wide / sizeof wide[0]))
        return false;
    // The shell's handlers of an address may be COM objects: COM is started first, as ShellExecute asks.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // Above 32 is success, as ShellExecute has always said it.
    bool opened = (INT_PTR)ShellExecuteW(nullptr, L"open", wide, nullptr, nullptr, SW_SHOWNORMAL) > 32;
    if (SUCCEEDED(com))
        CoUninitialize();
    return opened;
}

void large_blocks_from_system() {}

namespace {

HANDLE stop_event = nullptr;  // set by a console event

// Ctrl-C and Ctrl-Break are heard; closing the console, logging off and
// shutting down end the process once the handler returns, so it waits a
// moment for the program to stop cleanly first.
BOOL WINAPI on_console_event(DWORD event) {
    SetEvent(stop_event);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(2000);
    return TRUE;
}

}  // namespace

void stop_requests_begin() {
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void wait_for_stop() {
    WaitForSingleObject(stop_event, INFINITE);
}
