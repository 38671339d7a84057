// The programs on a console of their own: its code page is UTF-8 while
// they run, so that a path with accents shows as typed, and its own again
// once they end, however they end.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
    w.resize((size_t)n - 1);
    return w;
}

std::string narrow(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), &s[0], n, nullptr, nullptr);
    return s;
}

// A console for this test alone, made in place of any the process has,
// and given back at the end.
struct OwnConsole {
    bool made = false;
    HANDLE out = INVALID_HANDLE_VALUE;
    OwnConsole() {
        FreeConsole();
        made = AllocConsole() != 0;
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        if (made)
            out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    }
    ~OwnConsole() {
        if (out != INVALID_HANDLE_VALUE)
            CloseHandle(out);
        if (made)
            FreeConsole();
    }
    // Empties the screen and puts the cursor at its top.
    void clear() const {
        CONSOLE_SCREEN_BUFFER_INFO info;
        GetConsoleScreenBufferInfo(out, &info);
        DWORD cells = (DWORD)info.dwSize.X * (DWORD)info.dwSize.Y, done = 0;
        FillConsoleOutputCharacterW(out, L' ', cells, {0, 0}, &done);
        SetConsoleCursorPosition(out, {0, 0});
    }
    // What the screen shows, row after row.
    std::wstring screen() const {
        CONSOLE_SCREEN_BUFFER_INFO info;
        GetConsoleScreenBufferInfo(out, &info);
        DWORD cells = (DWORD)info.dwSize.X * (DWORD)info.dwSize.Y, got = 0;
        std::wstring text(cells, L' ');
        ReadConsoleOutputCharacterW(out, &text[0], cells, {0, 0}, &got);
        text.resize(got);
        return text;
    }
};

// Starts `program` with `args` on the console, its output and errors there.
bool start_on_console(const OwnConsole& console, const char* program, const std::vector<std::string>& args,
                      PROCESS_INFORMATION* process) {
    std::wstring command = L"\"" + wide(program) + L"\"";
    for (const std::string& a : args)
        command += L" \"" + wide(a) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = console.out;
    startup.hStdError = console.out;
    return CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, process) != 0;
}

// Waits for the process to end: its exit status, or -1 after ten seconds.
int wait_for(PROCESS_INFORMATION* process) {
    DWORD status = (DWORD)-1;
    if (WaitForSingleObject(process->hProcess, 10000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process->hProcess, &status);
    else
        TerminateProcess(process->hProcess, 99);
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
    return (int)status;
}

// A code page of the consoles of Western Europe, set on this console: 0 when none is taken.
UINT set_western_code_page() {
    for (UINT page : {850u, 437u, 1252u})
        if (SetConsoleOutputCP(page) && GetConsoleOutputCP() == page)
            return page;
    return 0;
}

// What the programs write on a console shows in UTF-8: the console's code
// page is UTF-8 while they run. (Wine's C runtime turns a console's text
// through the C locale whatever the code page, so that the accents of a
// path show as two characters each under wine alone; Windows' runtime
// hands the console the bytes.)
TEST(WindowsConsole, TheCodePageIsUtf8WhileTheyRunAndComesBackAfter) {
    OwnConsole console;
    ASSERT_TRUE(console.made);
    ASSERT_NE(console.out, INVALID_HANDLE_VALUE);
    UINT before = set_western_code_page();
    ASSERT_NE(before, 0u);
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int status;
        std::string shown;  // what the screen shows, among the rest
    } cases[] = {
        {BORVEX_CHECK, {"c:\\borvex-no-such-folder\\statedump.txt"}, 2, "borvex-check: cannot open c:\\borvex-no-such-folder"},
        {BORVEX_CHECK, {"/?"}, 0, "usage: borvex-check "},
        {BORVEX_SAMPLE, {"--frames", "1", "c:\\borvex-no-such-folder\\statedump.txt"}, 1,
         "borvex-sample: cannot open c:\\borvex-no-such-folder"},
        {BORVEX_SAMPLE, {"/?"}, 0, "usage: borvex-sample "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + (" " + c.args[0]));
        console.clear();
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(start_on_console(console, c.program, c.args, &process));
        EXPECT_EQ(wait_for(&process), c.status);
        EXPECT_NE(console.screen().find(wide(c.shown)), std::wstring::npos) << narrow(console.screen());
        EXPECT_EQ(GetConsoleOutputCP(), before);
    }
}

// This test's own answer to Ctrl-C: it goes on.
BOOL WINAPI go_on(DWORD) {
    return TRUE;
}

// A program stopped with Ctrl-C, whether it has a way of its own to end on
// it (borvex-check --follow) or not, gives the console its code page back.
TEST(WindowsConsole, AProgramStoppedFromTheConsoleGivesTheCodePageBack) {
    OwnConsole console;
    ASSERT_TRUE(console.made);
    UINT before = set_western_code_page();
    ASSERT_NE(before, 0u);
    // Ctrl-C reaches the console's every process: this one goes on.
    SetConsoleCtrlHandler(go_on, TRUE);
    struct Case {
        const char* program;
        std::vector<std::string> args;
    } cases[] = {
        {BORVEX_CHECK, {"--follow", "c:\\borvex-no-such-folder\\statedump.txt"}},
        {BORVEX_SAMPLE, {"--interval", "100", "borvex-console-sample.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(start_on_console(console, c.program, c.args, &process));
        UINT during = 0;
        for (int i = 0; i < 100 && during != CP_UTF8; i++) {
            Sleep(50);
            during = GetConsoleOutputCP();
        }
        EXPECT_EQ(during, (UINT)CP_UTF8);
        EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
        EXPECT_NE(wait_for(&process), -1);
        EXPECT_EQ(GetConsoleOutputCP(), before);
    }
    SetConsoleCtrlHandler(go_on, FALSE);
    DeleteFileW(L"borvex-console-sample.txt");
}

}  // namespace
