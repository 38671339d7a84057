// Linked into every Windows test program: a crash ends the process with a
// non-zero status and a line that the tests fail on. Under wine a crashed
// program can otherwise end with status 0, and a test would pass.
#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI report_crash(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "Unhandled exception 0x%08lx at %p\n", info->ExceptionRecord->ExceptionCode,
                 info->ExceptionRecord->ExceptionAddress);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Installed before main, so that a crash in a static constructor counts too.
struct CrashFilter {
    CrashFilter() { SetUnhandledExceptionFilter(report_crash); }
} crash_filter;

}  // namespace
