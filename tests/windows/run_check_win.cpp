// run_check.h for the Windows build: borvex-check.exe started with
// CreateProcessW, its output in temporary files, as the tests run it on
// Linux; and run_program.h, any program so started.
#include "file_bytes.h"
#include "run_check.h"
#include "run_program.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <io.h>

namespace {

// The first call only measures: with length -1 it counts the terminating null too, so "abc" gives
// 4 and an empty string 1. The resize then drops that null, which would otherwise cut the command
// line short.
std::wstring widen(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
    w.resize((size_t)n - 1);
    return w;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& arg) {
    // An empty argument must be quoted or it would vanish from the command line. Backslashes alone
    // need no quoting, since they are special only before a quote.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring q = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        // Backslashes held back are doubled only before a quote, plus one to escape it: one
        // backslash and a quote become three backslashes and a quote. Before any other character
        // they go out as they came.
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    // The closing quote follows these, so they are doubled too, or the last would escape it.
    q.append(2 * backslashes, L'\\');
    return q + L"\"";
}

// An inheritable temporary file, removed when its last handle closes.
HANDLE temp_handle() {
    wchar_t dir[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // With 0 as its number this call also creates the file, so the open below must accept an
    // existing one.
    GetTempFileNameW(dir, L"bvx", 0, name);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// What the program wrote: as text, its CR LF line ends as '\n'; else its bytes.
std::string read_all(HANDLE h, bool text_mode) {
    std::string bytes;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    char buf[4096];
    DWORD n;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
        bytes.append(buf, n);
    if (!text_mode)
        return bytes;
    std::string text;
    for (size_t i = 0; i < bytes.size(); i++)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            text += bytes[i];
    return text;
}

// `program` run with `args`, as run_check runs borvex-check; its standard
// output read as text when `text_mode`. When `input` is given, standard
// input is a pipe, as from a shell, fed with it `feed_ms` after the start.
CheckRun run_windows(const char* program, const std::vector<std::string>& args, const char* dump_env, int stderr_fd,
                     const std::string* input, int feed_ms, bool text_mode) {
    HANDLE out = temp_handle(), err = temp_handle();
    HANDLE feed_read = nullptr, feed_write = nullptr;
    if (input) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&feed_read, &feed_write, &inherit, 0))
            return CheckRun{-1, "", "CreatePipe failed", 0};
        SetHandleInformation(feed_write, HANDLE_FLAG_INHERIT, 0);
    }
    std::wstring command = quoted(widen(program));
    for (const std::string& a : args)
        command += L" " + quoted(widen(a));

    // The child inherits this process's environment, changed for the run.
    if (dump_env)
        SetEnvironmentVariableW(L"BORVEX_DUMP", widen(dump_env).c_str());
    else
        SetEnvironmentVariableW(L"BORVEX_DUMP", nullptr);
    HANDLE child_err = err;
    if (stderr_fd != -1)
        DuplicateHandle(GetCurrentProcess(), (HANDLE)_get_osfhandle(stderr_fd), GetCurrentProcess(), &child_err, 0,
                        TRUE, DUPLICATE_SAME_ACCESS);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input ? feed_read : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = child_err;
    PROCESS_INFORMATION process = {};
    CheckRun run = {-1, "", "", 0};
    bool started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    if (input) {
        CloseHandle(feed_read);
        DWORD written = 0;
        if (started && feed_ms > 0)
            Sleep((DWORD)feed_ms);
        if (started)
            WriteFile(feed_write, input->data(), (DWORD)input->size(), &written, nullptr);
        CloseHandle(feed_write);
    }
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        PROCESS_MEMORY_COUNTERS memory = {};
        GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory);
        run.status = (int)status;
        run.max_rss_kb = (long)(memory.PeakWorkingSetSize / 1024);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (child_err != err)
        CloseHandle(child_err);
    SetEnvironmentVariableW(L"BORVEX_DUMP", nullptr);
    run.out = read_all(out, text_mode);
    run.err = read_all(err, true);
    CloseHandle(out);
    CloseHandle(err);
    return run;
}

}  // namespace

CheckRun run_check(const std::vector<std::string>& args, const char* dump_env, int stderr_fd, const char* stdin_file) {
    if (!stdin_file)
        return run_windows(BORVEX_CHECK, args, dump_env, stderr_fd, nullptr, 0, true);
    std::string input = file_bytes(stdin_file);
    return run_windows(BORVEX_CHECK, args, dump_env, stderr_fd, &input, 0, true);
}

CheckRun run_check_fed(const std::vector<std::string>& args, const std::string& input, int feed_ms) {
    return run_windows(BORVEX_CHECK, args, nullptr, -1, &input, feed_ms, true);
}

CheckRun run_program_bytes(const char* program, const std::vector<std::string>& args) {
    return run_windows(program, args, nullptr, -1, nullptr, 0, false);
}

TempFile::TempFile(const std::string& text) {
    char name[] = "/tmp/borvex-check-dump-XXXXXX";
    int fd = mkstemp(name);
    // Taken after mkstemp, which writes the chosen name over the X's in place.
    path = name;
    _write(fd, text.data(), (unsigned)text.size());
    _close(fd);
}

// The file goes with the object, which must therefore outlive every run that reads its path.
TempFile::~TempFile() {
    std::remove(path.c_str());
}
