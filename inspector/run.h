// A whole check of one dump: the check of check.h run on the frame walk to
// the dump's end, or on as a followed dump grows and restarts, printing
// problems as they are found and then the summary.
#pragma once

#include <csignal>
#include <cstdio>

#include <borvex/walk.h>

const long long PROGRESS_BYTES = 50LL << 20;  // dumps at least this large get a progress bar on a terminal

// Set from a signal handler to end a followed check.
extern volatile std::sig_atomic_t check_interrupted;

// Checks the whole of the dump `walk` has opened (walk_open; followed, it
// may not be there yet), printing problems and then the summary to `out`,
// as text or JSON. Draws a progress bar on `progress` when it is not null,
// against `total_bytes`. Followed (walk->follow), goes on as the dump grows
// and restarts, telling restarts on stderr, until check_interrupted is set.
// With `strict`, hints are problems. Returns the exit status (options.h
// says what each means).
int check_dump(Walk* walk, bool json, FILE* out, FILE* progress, long long total_bytes, bool strict);
