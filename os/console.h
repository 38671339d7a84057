// The console and the words for errors, as each system gives them.
#pragma once

// The reason for errno `error` as the system words it: on Windows, when the
// latest failed call of os/ made that errno from a Windows error, that
// error in Windows' own words (FormatMessageW, in the user's language).
const char* error_text(int error);

// On Windows, when the program writes to a console, makes UTF-8 the
// console's output code page until the program ends, on exit or on Ctrl-C,
// so that paths show as typed; nothing elsewhere. Called first in each main.
void console_utf8_begin();

// Whether the stream is a terminal (for progress bars).
bool is_terminal(int fd);

// Makes standard output carry the bytes written to it as they are, for data
// written there as to a file: on Windows it would turn each "\n" into
// "\r\n"; nothing elsewhere.
void binary_stdout();
