/*
 * Answers the console calls from the C library; two need no work here.
 */
#include "console.h"

#include <unistd.h>

#include <cstring>

const char* error_text(int error) {
    return std::strerror(error);
}

void console_utf8_begin() {}

bool is_terminal(int fd) {
    return isatty(fd) != 0;
}

void binary_stdout() {}
