// The programs on a console of their own: what they write shows in UTF-8,
// a path with accents as typed, and the console has its code page back
// once they end.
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

// Runs `program` with `args` on the console, its output and errors there.
int run_on_console(const OwnConsole& console, const char* program, const std::vector<std::string>& args) {
    std::wstring command = L"\"" + wide(program) + L"\"";
    for (const std::string& a : args)
        command += L" \"" + wide(a) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = console.out;
    startup.hStdError = console.out;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)status;
}

TEST(WindowsConsole, PathsShowAsTypedAndTheCodePageComesBack) {
    OwnConsole console;
    ASSERT_TRUE(console.made);
    ASSERT_NE(console.out, INVALID_HANDLE_VALUE);
    // A code page of the consoles of Western Europe, in which UTF-8's bytes
    // for "é" would show as two other characters.
    UINT before = 0;
    for (UINT page : {850u, 437u, 1252u})
        if (!before && SetConsoleOutputCP(page))
            before = page;
    ASSERT_NE(before, 0u);
    ASSERT_EQ(GetConsoleOutputCP(), before);
    std::string missing = "c:\\borvex-Donn\xC3\xA9" "es\\statedump.txt";
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int status;
        std::string shown;  // what the screen shows, among the rest
    } cases[] = {
        {BORVEX_CHECK, {missing}, 2, "borvex-check: cannot open " + missing + ": "},
        {BORVEX_SAMPLE, {"--frames", "1", missing}, 1, "borvex-sample: cannot open " + missing + ": "},
        {BORVEX_SAMPLE, {"/?"}, 0, "usage: borvex-sample "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + (" " + c.args[0]));
        console.clear();
        EXPECT_EQ(run_on_console(console, c.program, c.args), c.status);
        std::wstring screen = console.screen();
        EXPECT_NE(screen.find(wide(c.shown)), std::wstring::npos);
        EXPECT_EQ(GetConsoleOutputCP(), before);
    }
}

}  // namespace
