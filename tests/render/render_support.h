// Running borvex-render as a user does and reading back what it wrote.
#pragma once

#include <string>
#include <vector>

#include "x_session.h"

// Four cells on the spin axis, where the spin does not move them: red,
// green, blue and white from the top, each of radius 0.15.
extern const char* const FOUR_CELLS;

// What one run of a program came to.
struct RunResult {
    int status = -1;    // exit status, or -1 when it did not exit normally
    std::string out;    // standard output
    std::string err;    // standard error, but for the progress lines
    std::string progress;  // the lines of progress a run longer than a couple of seconds tells there
};

// Runs `argv` (argv[0] a path) in `directory` with `env` ("NAME=value")
// added to the environment and DISPLAY taken away; no shell in between.
// Its progress lines ("PROGRAM: N[/M] frames, F fps[, M:SS left]"), which a
// loaded machine may make it print, are kept apart from the rest of stderr.
RunResult run_program(const std::vector<std::string>& argv, const std::string& directory,
                      const std::vector<std::string>& env = {});

// The same on a new terminal: standard input, output and error all on it,
// everything it printed in `out`.
RunResult run_on_terminal(const std::vector<std::string>& argv, const std::string& directory);

// A fresh empty directory under /tmp, and its removal with all it holds, folders too.
std::string make_directory();
void remove_directory(const std::string& path);

// Writes `text` to `path`.
void write_file(const std::string& path, const std::string& text);

// The whole of a file, or an empty string.
std::string read_text(const std::string& path);

// The names in `directory`, sorted.
std::vector<std::string> list_directory(const std::string& directory);

// A PNG file as RGB rows from the top; an empty image when it cannot be read.
Image read_png(const std::string& path);

// The largest difference of one channel between two images of one size, and
// how many pixels differ by more than `tolerance` in some channel.
struct ImageDifference {
    int largest = 0;
    int pixels_over = 0;
};
ImageDifference compare_images(const Image& a, const Image& b, int tolerance);
