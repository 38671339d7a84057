#include "numbers.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The slow path, and the definition of what is accepted: strtof's reading,
// refusing infinities and NaNs (a cell placed there cannot be drawn) and
// overflow, keeping underflow as strtof rounds it.
TokenFault parse_real_strtof(const char* t, int n, float* out) {
    char text[MAX_TOKEN + 1];
    std::memcpy(text, t, (size_t)n);
    text[n] = '\0';
    char* end = nullptr;
    errno = 0;
    float value = std::strtof(text, &end);
    if (end != text + n || n == 0)
        return FAULT_NOT_NUMBER;
    if (!std::isfinite(value))
        return (errno == ERANGE && std::isinf(value)) ? FAULT_OUT_OF_RANGE : FAULT_NOT_NUMBER;
    *out = value;
    return FAULT_NONE;
}

}  // namespace

bool parse_integer(const char* t, long long n, long long* out) {
    const char* p = t;
    const char* end = t + n;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p == end)
        return false;
    unsigned long long value = 0;
    const unsigned long long limit = negative ? (unsigned long long)LLONG_MAX + 1 : (unsigned long long)LLONG_MAX;
    for (; p < end; p++) {
        if (!is_digit((unsigned char)*p))
            return false;
        unsigned digit = (unsigned)(*p - '0');
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    if (!negative)
        *out = (long long)value;
    else
        *out = value == limit ? LLONG_MIN : -(long long)value;
    return true;
}

// Decimal text through the fast parser, which rounds as strtof does; what it
// does not take whole and finite (a leading '+', hex, infinities) goes to
// strtof, so the accepted set is strtof's.
TokenFault parse_real(const char* t, int n, float* out) {
    float value;
#ifdef BORVEX_FAST_FLOAT
    auto result = fast_float::from_chars(t, t + n, value);
#else
    auto result = std::from_chars(t, t + n, value);
#endif
    if (result.ec == std::errc() && result.ptr == t + n && std::isfinite(value) && n > 0 && t[0] != '+') {
        *out = value;
        return FAULT_NONE;
    }
    return parse_real_strtof(t, n, out);
}
