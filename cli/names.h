// Output file names made from a pattern with one integer conversion for a
// frame's position, as in frame-%05d.png.
#pragma once

const int NAME_MAX_BYTES = 4096;   // longest output file name, bytes with the NUL
const int MAX_PATTERN_WIDTH = 20;  // widest %0Nd: a 64-bit position's digits and one

// Whether `pattern` holds exactly one integer conversion, %d or %0Nd (N
// from 1 to MAX_PATTERN_WIDTH), and otherwise only text and %%; when not,
// why, in `why`, which shows `example` as a good one.
bool check_pattern(const char* pattern, const char* example, char* why, int why_size);

// The file name for `position` under a pattern that check_pattern accepted;
// false when it does not fit in `out`.
bool format_name(char* out, int out_size, const char* pattern, long long position);

// The position whose file name under `pattern`, as format_name makes it, is
// `name`; false when it is no position's.
bool name_position(const char* pattern, const char* name, long long* position);
