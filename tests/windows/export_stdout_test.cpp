// borvex-export.exe writing its data to standard output: the bytes a file
// of it holds, with no carriage return added before each line end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run_program.h"

namespace {

TEST(WindowsExport, DataOnStandardOutputIsTheFilesBytes) {
    TempFile dump("1 2\n0.5 1 2 0.25 1 0 0\n-1 0 3 0.5 0 1 0\n2 1\n4 5 6 1 0 0 1\n");
    for (const char* format : {"csv", "xyz"}) {
        SCOPED_TRACE(format);
        std::string file = dump.path + "." + format;
        CheckRun to_file = run_program_bytes(BORVEX_EXPORT, {"--to", format, "--out", file, dump.path});
        ASSERT_EQ(to_file.status, 0) << to_file.err;
        CheckRun to_stdout = run_program_bytes(BORVEX_EXPORT, {"--to", format, "--out", "-", dump.path});
        ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
        std::string want = file_bytes(file);
        std::remove(file.c_str());
        ASSERT_NE(want.find('\n'), std::string::npos);
        EXPECT_EQ(want.find('\r'), std::string::npos);
        EXPECT_EQ(to_stdout.out, want);
    }
}

}  // namespace
