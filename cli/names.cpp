#include "names.h"

#include <cstdio>
#include <cstring>

bool check_pattern(const char* p, const char* example, char* why, int why_size) {
    int conversions = 0;
    for (size_t i = 0; p[i]; i++) {
        if (p[i] != '%')
            continue;
        if (p[i + 1] == '%') {
            i++;
            continue;
        }
        // %d, or %0Nd: a name never holds a space or a sign, and a width
        // beyond a 64-bit position's digits only pads with zeros.
        size_t j = i + 1;
        int width = 0;
        if (p[j] == '0') {
            j++;
            while (p[j] >= '0' && p[j] <= '9' && width <= MAX_PATTERN_WIDTH)
                width = width * 10 + (p[j++] - '0');
            if (p[i + 2] == '0' || width < 1 || width > MAX_PATTERN_WIDTH)
                width = -1;
        }
        if (p[j] != 'd' || width < 0) {
            std::snprintf(why, why_size, "only %%d, %%0Nd with N from 1 to %d (as in %%05d), and %%%% may follow a %%",
                          MAX_PATTERN_WIDTH);
            return false;
        }
        conversions++;
        i = j;
    }
    if (conversions != 1) {
        std::snprintf(why, why_size, "wants exactly one %%d for the frame's position, as in %s", example);
        return false;
    }
    if (std::strlen(p) + 32 >= (size_t)NAME_MAX_BYTES) {
        std::snprintf(why, why_size, "too long");
        return false;
    }
    return true;
}

bool format_name(char* out, int out_size, const char* pattern, long long position) {
    // The pattern's one %d becomes %lld for the 64-bit position; the rest
    // is copied as it is, %% included, so the format holds nothing else.
    char format[NAME_MAX_BYTES + 8];
    size_t o = 0;
    for (size_t i = 0; pattern[i] && o + 4 < sizeof format; i++) {
        format[o++] = pattern[i];
        if (pattern[i] != '%')
            continue;
        if (pattern[i + 1] == '%') {
            format[o++] = pattern[++i];
            continue;
        }
        while (pattern[i + 1] != 'd')
            format[o++] = pattern[++i];
        i++;
        format[o++] = 'l';
        format[o++] = 'l';
        format[o++] = 'd';
    }
    format[o] = '\0';
    int n = std::snprintf(out, out_size, format, position);
    return n >= 0 && n < out_size;
}

bool name_position(const char* pattern, const char* name, long long* position) {
    // The pattern's text around its conversion, its %% read as %.
    char before[NAME_MAX_BYTES], after[NAME_MAX_BYTES];
    char* side = before;
    size_t n = 0;
    for (size_t i = 0; pattern[i] && n + 1 < sizeof before; i++) {
        if (pattern[i] == '%' && pattern[i + 1] == '%') {
            side[n++] = pattern[++i];
            continue;
        }
        if (pattern[i] != '%' || side == after) {
            side[n++] = pattern[i];
            continue;
        }
        while (pattern[i] && pattern[i] != 'd')
            i++;
        if (!pattern[i])
            return false;
        side[n] = '\0';
        side = after;
        n = 0;
    }
    side[n] = '\0';
    if (side != after)
        return false;
    size_t a = std::strlen(before), b = std::strlen(after), length = std::strlen(name);
    if (length <= a + b || std::strncmp(name, before, a) != 0 || std::strcmp(name + length - b, after) != 0)
        return false;
    // The digits between, read whole; the name made again from them tells the width apart.
    long long p = 0;
    for (size_t i = a; i < length - b; i++) {
        if (name[i] < '0' || name[i] > '9' || p > (9223372036854775807LL - 9) / 10)
            return false;
        p = p * 10 + (name[i] - '0');
    }
    char again[NAME_MAX_BYTES];
    if (p < 1 || !format_name(again, sizeof again, pattern, p) || std::strcmp(again, name) != 0)
        return false;
    *position = p;
    return true;
}
