// Waiting, and a line written on standard error while the program waits in
// a call (the line said while a dump's writer is awaited).
#pragma once

// Waits `ms` milliseconds (a followed dump is looked at a few times a second).
void pause_ms(int ms);

// Writes the `length` bytes at `line` on standard error after `seconds`,
// while the program waits in a call, unless stopped first. The bytes stay
// alive and unchanged until stop_stderr_timer; one timer at a time.
void start_stderr_timer(const char* line, int length, int seconds);

// Stops the timer; a line being written is whole once this returns.
void stop_stderr_timer();

// Whether the latest timer's line was written.
bool stderr_timer_fired();
