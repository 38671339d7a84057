// Running the built borvex-check as a user would, for the tests.
#pragma once

#include <string>
#include <vector>

// What one run of the program gave.
struct CheckRun {
    int status;         // exit status, or -1 when it did not exit normally
    std::string out;    // standard output
    std::string err;    // standard error
    long max_rss_kb;    // its peak resident size
};

// Runs borvex-check with `args`, BORVEX_DUMP set to `dump_env` or unset
// when null, standard error on `stderr_fd` when it is not -1 (then `err`
// stays empty), and the bytes of `stdin_file` on a pipe as standard input
// when it is not null.
CheckRun run_check(const std::vector<std::string>& args, const char* dump_env = nullptr, int stderr_fd = -1,
                   const char* stdin_file = nullptr);

// A file in the temporary folder holding `text`, removed at the end of the scope.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& text);
    ~TempFile();
};
