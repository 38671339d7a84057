// Any Windows program started as run_check starts borvex-check.exe.
#pragma once

#include <string>
#include <vector>

#include "file_bytes.h"
#include "run_check.h"

// Runs `program` with `args` and BORVEX_DUMP unset; its standard output as
// the bytes it wrote, its standard error as text.
CheckRun run_program_bytes(const char* program, const std::vector<std::string>& args);

// Runs borvex-check with `args`, its standard input a pipe that is given
// `input` `feed_ms` milliseconds after the start, then closed.
CheckRun run_check_fed(const std::vector<std::string>& args, const std::string& input, int feed_ms);
