// The numbers of a dump: what the text of a field must be to be taken, and
// the value it holds. The slow paths define what is accepted; the fast paths
// give the same values sooner for the common text and decline the rest.
#pragma once

#include "dump.h"

// White space as the C locale's isspace has it: it ends a number.
inline bool is_space(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A decimal digit.
inline bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// An optional sign and one or more decimal digits, saturated to the range of
// long long; false when the `n` bytes at `t` are not such an integer.
bool parse_integer(const char* t, long long n, long long* out);

// The `n` bytes at `t` as a real number, read as strtof reads them, refusing
// infinities, NaNs and overflow; FAULT_NONE when taken.
TokenFault parse_real(const char* t, int n, float* out);

// The real number at `t` the fast way, looking no further than MAX_TOKEN + 1
// bytes: the byte after it, or null when the fast parser does not take it
// whole and finite (then parse_real decides).
const char* scan_real(const char* t, float* out);
