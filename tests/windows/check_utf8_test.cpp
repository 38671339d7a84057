// borvex-check.exe given a dump whose name is outside every ANSI code page,
// on its command line and in BORVEX_DUMP: its manifest makes both UTF-8.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "run_check.h"

namespace {

TEST(WindowsCheck, NamesOutsideTheCodePageReachTheReader) {
    // "statedump-日本.txt" in the temporary folder.
    std::filesystem::path dir = std::filesystem::temp_directory_path();
    std::string name = "statedump-\xE6\x97\xA5\xE6\x9C\xAC-" + std::to_string(GetCurrentProcessId()) + ".txt";
    std::filesystem::path path = dir / std::filesystem::u8path(name);
    std::string utf8 = dir.string() + "\\" + name;
    FILE* f = _wfopen(path.wstring().c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fputs("1 1\n0 0 0 0.1 1 1 1\n", f);
    std::fclose(f);

    CheckRun by_argument = run_check({utf8});
    EXPECT_EQ(by_argument.status, 0) << by_argument.err;
    EXPECT_EQ(by_argument.out.rfind(utf8 + ": summary\n", 0), 0u) << by_argument.out;
    CheckRun by_environment = run_check({}, utf8.c_str());
    EXPECT_EQ(by_environment.status, 0) << by_environment.err;
    EXPECT_EQ(by_environment.out.rfind(utf8 + ": summary\n", 0), 0u) << by_environment.out;
    std::filesystem::remove(path);
}

}  // namespace
