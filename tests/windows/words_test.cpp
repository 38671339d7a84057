// borvex-check.exe speaks Windows' words: "/?" is --help, the help names
// BORVEX_DUMP as cmd and PowerShell write it and the Windows place alone,
// and a dump that cannot be opened is told in Windows' own words.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "missing_text.h"
#include "run_check.h"

namespace {

TEST(WindowsWords, QuestionMarkPrintsTheHelp) {
    CheckRun help = run_check({"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("usage: borvex-check ", 0), 0u) << help.out;
    // "/?" alone, among options, and beside a dump it leaves unread.
    const std::vector<std::vector<std::string>> asked = {{"/?"}, {"--json", "/?"}, {"a.txt", "/?"}};
    for (const std::vector<std::string>& args : asked) {
        SCOPED_TRACE(testing::PrintToString(args));
        CheckRun run = run_check(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, help.out);
        EXPECT_EQ(run.err, "");
    }
}

TEST(WindowsWords, HelpNamesTheVariableAsWindowsShellsWriteIt) {
    std::string help = run_check({"--help"}).out;
    EXPECT_NE(help.find("would open: %BORVEX_DUMP%\n($env:BORVEX_DUMP in PowerShell), or else\n"
                        "c:\\BorvexClient\\Debug\\statedump.txt. FILE - reads standard input.\n"),
              std::string::npos)
        << help;
    for (const char* linux_word : {"$BORVEX_DUMP,", "/mnt/c"})
        EXPECT_EQ(help.find(linux_word), std::string::npos) << linux_word;
}

TEST(WindowsWords, FailedOpenIsToldInWindowsOwnWords) {
    // A missing file in a folder that is there, and a missing folder: worded apart.
    std::string folder = std::getenv("TEMP") ? std::getenv("TEMP") : "c:\\windows\\temp";
    for (const std::string& path :
         {folder + "\\borvex-no-such-dump.txt", std::string("c:\\borvex-no-such-folder\\statedump.txt")}) {
        SCOPED_TRACE(path);
        std::string words = missing_text(path);
        ASSERT_FALSE(words.empty());
        EXPECT_NE(words, std::strerror(ENOENT));
        CheckRun run = run_check({path});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "borvex-check: cannot open " + path + ": " + words + "\n");
    }
}

}  // namespace
