// The renderer's lines about a frame's problems, in the inspector's form:
// "borvex-render: PATH:LINE:COLUMN: frame N (number M): MESSAGE".
#pragma once

#include <cstdio>

#include "dump.h"

// Prints the problem `message` at `at` in the frame at `position` of the
// dump at `path`; the header's number once the reader has passed it.
void print_frame_problem(FILE* to, const char* path, const FrameReport* report, const TextPlace& at,
                         long long position, const char* message);

// Prints the refused token of `report` as the inspector does: "TOKEN"
// where the cell count belongs is not an integer; WHAT.
void print_refused_token(FILE* to, const char* path, const FrameReport* report, long long position, const char* what);
