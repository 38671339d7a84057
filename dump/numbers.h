// The numbers of a dump: what the text of a field must be to be taken, and
// the value it holds. The slow paths define what is accepted; the fast paths
// give the same values sooner for the common text and decline the rest.
#pragma once

#include <cmath>

#ifdef BORVEX_FAST_FLOAT
#include <fast_float/fast_float.h>
#else
#include <charconv>
#endif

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
// finite (then parse_real decides). Inline: the records' loop calls it for
// most of the numbers of a dump.
inline const char* scan_real(const char* t, float* out) {
    // The simulation's own form, a sign, digits, a point and a few more
    // digits, exactly: both the digits as an integer of at most 2^24 and a
    // power of ten up to 10^10 are floats, so one division rounds as strtof does.
    static const float POWERS[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const char* p = t + (*t == '-' || *t == '+');
    unsigned m = 0;
    int digits = 0, decimals = 0;
    while (is_digit((unsigned char)*p) && digits < 9) {
        m = m * 10 + (unsigned)(*p++ - '0');
        digits++;
    }
    if (*p == '.' && digits > 0) {
        const char* point = ++p;
        while (is_digit((unsigned char)*p) && digits < 9) {
            m = m * 10 + (unsigned)(*p++ - '0');
            digits++;
        }
        decimals = (int)(p - point);
    }
    if (digits > 0 && is_space((unsigned char)*p) && m <= (1u << 24) && decimals <= 10) {
        float v = (float)m / POWERS[decimals];
        *out = *t == '-' ? -v : v;
        return p;
    }
    float value;
#ifdef BORVEX_FAST_FLOAT
    auto result = fast_float::from_chars(t, t + MAX_TOKEN + 1, value);
#else
    auto result = std::from_chars(t, t + MAX_TOKEN + 1, value);
#endif
    if (result.ec != std::errc() || !std::isfinite(value))
        return nullptr;
    *out = value;
    return result.ptr;
}
