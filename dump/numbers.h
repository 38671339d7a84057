// The numbers of a dump: what the text of a field must be to be taken, and
// the value it holds. The slow paths define what is accepted; the fast paths
// give the same values sooner for the common text and decline the rest.
#pragma once

#include <cmath>
#include <cstring>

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

// The value of the `n` decimal digits (1 to 8) held in the first bytes of
// `v`, loaded little-endian from the text; the rest of `v` is ignored.
inline unsigned digits_value(unsigned long long v, int n) {
    v -= 0x3030303030303030ULL;
    // The digits to the top, zeros as leading digits below them; then pairs, fours and the eight.
    v <<= 8 * (8 - n);
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
         (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
    return (unsigned)v;
}

// How many of the eight bytes of `v`, from the first, are decimal digits.
inline int leading_digits(unsigned long long v) {
    unsigned long long not_digits =
        ((v + 0x4646464646464646ULL) | (v - 0x3030303030303030ULL)) & 0x8080808080808080ULL;
    return not_digits ? __builtin_ctzll(not_digits) / 8 : 8;
}

// The real number at `t` the fast way, looking no further than MAX_TOKEN + 1
// bytes, all of which must be readable: the byte after it, or null when the
// fast parser does not take it finite (then parse_real decides). Inline: the
// records' loop calls it for most of the numbers of a dump.
inline const char* scan_real(const char* t, float* out) {
    // The simulation's own form, a sign, digits, a point and up to seven more
    // digits, exactly: both the digits as an integer of at most 2^24 and a
    // power of ten up to 10^7 are floats, so one division rounds as strtof does.
    static const float POWERS[8] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
    static const unsigned SCALES[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    const char* p = t + (*t == '-' || *t == '+');
    unsigned m = 0;
    int digits = 0;
    while (is_digit((unsigned char)*p) && digits < 8) {
        m = m * 10 + (unsigned)(*p++ - '0');
        digits++;
    }
    if (*p == '.' && digits > 0) {
        unsigned long long v;
        std::memcpy(&v, p + 1, sizeof v);
        int decimals = leading_digits(v);
        if (decimals < 8 && digits + decimals <= 8) {
            if (decimals > 0)
                m = m * SCALES[decimals] + digits_value(v, decimals);
            p += 1 + decimals;
            if (is_space((unsigned char)*p) && m <= (1u << 24)) {
                float f = (float)m / POWERS[decimals];
                *out = *t == '-' ? -f : f;
                return p;
            }
        }
    } else if (digits > 0 && is_space((unsigned char)*p) && m <= (1u << 24)) {
        *out = *t == '-' ? -(float)m : (float)m;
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
