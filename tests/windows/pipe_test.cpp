// borvex-check.exe reading a pipe whose writer comes late: standard input
// as a shell's pipe gives it, and a named pipe that the writer made and
// writes to later. A second with nothing read is said once, then the frames
// are read as ever; bytes there at once are read without a word.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

#include "run_program.h"

namespace {

const std::string RECORD = "0.5 1 2 0.25 1 0 0\n";
const std::string TEXT = "1 1\n" + RECORD + "2 1\n" + RECORD;
const int LATE_MS = 1500;  // longer than the second after which the wait is said

struct Case {
    int feed_ms;  // when the writer writes
    bool told;    // whether the wait is said
} const CASES[] = {{0, false}, {LATE_MS, true}};

TEST(WindowsPipe, StandardInputWrittenLateIsWaitedOnAndSaidOnce) {
    for (const Case& k : CASES) {
        SCOPED_TRACE(k.feed_ms);
        CheckRun run = run_check_fed({"-"}, TEXT, k.feed_ms);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, k.told ? "borvex-check: waiting for standard input\n" : "");
        EXPECT_NE(run.out.find("\nframes: 2; the viewer shows 2\n"), std::string::npos) << run.out;
    }
}

TEST(WindowsPipe, NamedPipeWrittenLateIsWaitedOnAndSaidOnce) {
    std::string path = "\\\\.\\pipe\\borvex-check-" + std::to_string(GetCurrentProcessId());
    for (const Case& k : CASES) {
        SCOPED_TRACE(k.feed_ms);
        HANDLE pipe = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536,
                                       0, nullptr);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
        // The writer takes its reader when it comes, writes when it is
        // ready, and ends as a simulation does, closing its end.
        std::thread writer([&] {
            ConnectNamedPipe(pipe, nullptr);
            Sleep((DWORD)k.feed_ms);
            DWORD written = 0;
            WriteFile(pipe, TEXT.data(), (DWORD)TEXT.size(), &written, nullptr);
            FlushFileBuffers(pipe);
            CloseHandle(pipe);
        });
        CheckRun run = run_check({path});
        writer.join();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, k.told ? "borvex-check: waiting for a writer on " + path + "\n" : "");
        EXPECT_NE(run.out.find("\nframes: 2; the viewer shows 2\n"), std::string::npos) << run.out;
    }
}

}  // namespace
