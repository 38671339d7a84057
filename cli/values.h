// The numbers a command line gives: whole numbers, real numbers, ranges
// "A-B" and sizes "WxH", each read whole or refused.
#pragma once

const long long OPEN_END = -1;  // the end of a range "A-": none was given

// What may stand around a whole number's digits.
enum NumberForm {
    NUMBER_BARE,        // nothing: no space or '+' before it, nothing after it
    NUMBER_AS_STRTOLL,  // white space and a sign before it, as strtoll reads them
};

// A decimal integer in [min, max] in the given form; false leaves `out` alone.
bool parse_whole(const char* text, NumberForm form, long long min, long long max, long long* out);

// A finite real number no farther than `largest` from 0, with nothing
// after it and no white space before it; false leaves `out` alone.
bool parse_number(const char* text, double largest, double* out);

// "A-B", "A-" (`last` OPEN_END) or "A" (`last` is A): A in [min, max] and
// B in [A, max], bare integers.
bool parse_range(const char* text, long long min, long long max, long long* first, long long* last);

// "WxH": bare integers, each in [1, largest].
bool parse_size(const char* text, int largest, int* width, int* height);
