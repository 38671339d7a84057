/*
 * Reads numbers strictly: text left over after a number refuses the whole, and results are stored
 * only once the checks have passed. Ranges and sizes are cut at their first separator, and both
 * pieces go through parse_whole().
 */
#include "values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

bool parse_whole(const char* text, NumberForm form, long long min, long long max, long long* out) {
    // strtoll would skip white space and take a '+'; a '-' still gets through and is left to the
    // range check.
    if (form == NUMBER_BARE && (!text[0] || std::strchr(" \t\n+", text[0])))
        return false;
    char* end;
    // strtoll sets errno on overflow but never clears it.
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || errno || *end || v < min || v > max)
        return false;
    *out = v;
    return true;
}

bool parse_number(const char* text, double largest, double* out) {
    if (!text[0] || std::strchr(" \t\n", text[0]))
        return false;
    char* end;
    errno = 0;
    double v = std::strtod(text, &end);
    // strtod reads "inf" and "nan" without an error, hence the finite test.
    if (errno || *end || !std::isfinite(v) || std::fabs(v) > largest)
        return false;
    *out = v;
    return true;
}

bool parse_range(const char* text, long long min, long long max, long long* first, long long* last) {
    char head[32];
    const char* dash = std::strchr(text, '-');
    size_t n = dash ? (size_t)(dash - text) : std::strlen(text);
    if (n == 0 || n >= sizeof head)
        return false;
    std::memcpy(head, text, n);
    head[n] = '\0';
    long long a, b;
    if (!parse_whole(head, NUMBER_BARE, min, max, &a))
        return false;
    // "7" is 7 to 7, "7-" is open, and "7-3" is refused because A is the minimum for B.
    if (!dash)
        b = a;
    else if (!dash[1])
        b = OPEN_END;
    else if (!parse_whole(dash + 1, NUMBER_BARE, a, max, &b))
        return false;
    *first = a;
    *last = b;
    return true;
}

bool parse_size(const char* text, int largest, int* width, int* height) {
    char w[16];
    const char* x = std::strchr(text, 'x');
    size_t n = x ? (size_t)(x - text) : 0;
    if (!x || n == 0 || n >= sizeof w)
        return false;
    std::memcpy(w, text, n);
    w[n] = '\0';
    long long a, b;
    // "640x480x2" fails here, as "x2" is left after 480.
    if (!parse_whole(w, NUMBER_BARE, 1, largest, &a) || !parse_whole(x + 1, NUMBER_BARE, 1, largest, &b))
        return false;
    *width = (int)a;
    *height = (int)b;
    return true;
}
