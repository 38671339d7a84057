/*
 * Turns text into colours, clip planes and labels, cuts cells away by the planes, and paints a
 * label into an RGBA image. A plane read by parse_plane goes through beyond_planes to clip_rows,
 * which packs the cells it keeps into the caller's OwnColumns. A label's format is meant to pass
 * check_label first; format_label then fills in its fields and draw_label paints the text, neither
 * of them reporting an error. The parsers build their result in a local and copy it out at the
 * end. Nothing is kept between calls except what the caller holds in its OwnColumns.
 */
#include "picture.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <stb_easy_font.h>

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char* skip_spaces(const char* s) {
    while (*s == ' ')
        s++;
    return s;
}

// A decimal number without a sign, "2", "0.5", ".5" or "1e-3", at `s`:
// its length, or 0 when there is none. Only these forms, so that no
// letter of a plane (an axis, or "inf") is read as part of a number.
int scan_number(const char* s, double* out) {
    // Digits are counted apart from the length, so that a lone "." is no number.
    int n = 0, digits = 0;
    while (std::isdigit((unsigned char)s[n]))
        n++, digits++;
    if (s[n] == '.') {
        n++;
        while (std::isdigit((unsigned char)s[n]))
            n++, digits++;
    }
    if (digits == 0)
        return 0;
    // An exponent counts only when a digit follows it: in "2e" the number is "2", and the "e" is
    // left for the caller to refuse.
    if (s[n] == 'e' || s[n] == 'E') {
        int e = n + 1;
        if (s[e] == '+' || s[e] == '-')
            e++;
        if (std::isdigit((unsigned char)s[e])) {
            while (std::isdigit((unsigned char)s[e]))
                e++;
            n = e;
        }
    }
    char text[64];
    if (n >= (int)sizeof text)
        return 0;
    std::memcpy(text, s, (size_t)n);
    text[n] = '\0';
    *out = std::strtod(text, nullptr);
    // A value too large for a double, such as "1e999", comes back infinite and is reported as no
    // number.
    return std::isfinite(*out) ? n : 0;
}

int axis_of(char c) {
    switch (c) {
    case 'x': case 'X': return 0;
    case 'y': case 'Y': return 1;
    case 'z': case 'Z': return 2;
    }
    return -1;
}

}  // namespace

// The capacity rises only once both blocks have grown, so after a failure it still describes room
// that both have. Each column starts a multiple of the capacity into its block, so growth moves
// the columns' starts and the rows must be filled in again.
bool grow_own_columns(OwnColumns* c, long long rows) {
    if (rows <= c->capacity)
        return true;
    float* reals = (float*)std::realloc(c->reals, (size_t)rows * CELL_REALS * sizeof(float));
    if (!reals)
        return false;
    c->reals = reals;
    int* integers = (int*)std::realloc(c->integers, (size_t)rows * (CELL_FIELDS - CELL_REALS) * sizeof(int));
    if (!integers)
        return false;
    c->integers = integers;
    c->capacity = rows;
    return true;
}

namespace {

// The order is shared with the values in format_label: the index label_field returns picks the
// number to print.
const char* const LABEL_FIELDS[] = {"position", "number", "cells"};
const int LABEL_FIELD_COUNT = 3;

// The field named at `s` (just after its "{"), with its length up to the
// "}" in `*length`; -1 for none.
int label_field(const char* s, int* length) {
    const char* end = std::strchr(s, '}');
    if (!end)
        return -1;
    *length = (int)(end - s);
    // Lengths are compared first, so that "num" does not pass for "number".
    for (int k = 0; k < LABEL_FIELD_COUNT; k++)
        if ((int)std::strlen(LABEL_FIELDS[k]) == *length && std::strncmp(s, LABEL_FIELDS[k], (size_t)*length) == 0)
            return k;
    return -1;
}

const int GLYPH_QUADS = 64;  // room for one character's quads: the most any has is far fewer

}  // namespace

PictureColour label_colour_on(const PictureColour* background) {
    // The sum is held against 127500: a grey of 127 gives 127000 and takes a white label, a grey
    // of 128 gives 128000 and takes a black one.
    const unsigned char* c = background->rgb;
    // Light by its luma (ITU-R BT.601), the weights summing to 1000.
    bool light = !background->none && 299 * c[0] + 587 * c[1] + 114 * c[2] > 1000 * 255 / 2;
    PictureColour colour = {{255, 255, 255}, false};
    if (light)
        colour.rgb[0] = colour.rgb[1] = colour.rgb[2] = 0;
    return colour;
}

bool parse_colour(const char* text, bool none_allowed, PictureColour* out) {
    PictureColour c = {{0, 0, 0}, false};
    // Nothing to do for black, which the colour starts as.
    if (std::strcmp(text, "black") == 0) {
    } else if (std::strcmp(text, "white") == 0) {
        c.rgb[0] = c.rgb[1] = c.rgb[2] = 255;
    } else if (none_allowed && std::strcmp(text, "none") == 0) {
        c.none = true;
    } else if (text[0] == '#' && std::strlen(text) == 7) {
        for (int k = 0; k < 3; k++) {
            // For "#ff8000" the second pass reads "8" and "0", giving 8 * 16 + 0 = 128 for green.
            int high = hex_digit(text[1 + 2 * k]), low = hex_digit(text[2 + 2 * k]);
            if (high < 0 || low < 0)
                return false;
            c.rgb[k] = (unsigned char)(high * 16 + low);
        }
    } else {
        return false;
    }
    *out = c;
    return true;
}

bool parse_plane(const char* text, ClipPlane* out) {
    ClipPlane p = {{0.0, 0.0, 0.0}, 0.0};
    const char* s = skip_spaces(text);
    bool first = true, any = false;
    // One term a turn: a sign, a number and a "*", each optional, then an axis. "0.5x-2*z > 1"
    // leaves the normal (0.5, 0, -2).
    while (*s && *s != '<' && *s != '>') {
        double sign = 1.0, coefficient = 1.0;
        if (*s == '+' || *s == '-') {
            sign = *s == '-' ? -1.0 : 1.0;
            s = skip_spaces(s + 1);
        } else if (!first) {
            // Terms after the first need their sign, so "xy" is refused.
            return false;
        }
        // With no number here the coefficient stays 1, so "x" is 1x.
        int n = scan_number(s, &coefficient);
        if (n > 0) {
            s = skip_spaces(s + n);
            if (*s == '*')
                s = skip_spaces(s + 1);
        }
        int axis = axis_of(*s);
        // The string's end is no axis either, so "x+" stops here and the scan does not run past
        // the NUL.
        if (axis < 0)
            return false;
        // Added rather than set, so that an axis named twice sums: "x+x" is 2x.
        p.normal[axis] += sign * coefficient;
        any = true;
        first = false;
        s = skip_spaces(s + 1);
    }
    if (!any || (*s != '<' && *s != '>'))
        return false;
    // "x+y<2.5" is kept as -x-y > -2.5: normal (-1, -1, 0), limit -2.5.
    double side = *s == '>' ? 1.0 : -1.0;
    s = skip_spaces(s + 1);
    double sign = 1.0, limit = 0.0;
    if (*s == '+' || *s == '-') {
        sign = *s == '-' ? -1.0 : 1.0;
        // No spaces are skipped after this sign: "x > -1" is read, "x > - 1" is refused.
        s++;
    }
    int n = scan_number(s, &limit);
    if (n == 0 || *skip_spaces(s + n) != '\0')
        return false;
    // "<" is ">" with both sides turned; a form whose axes cancel is no plane.
    if (p.normal[0] == 0.0 && p.normal[1] == 0.0 && p.normal[2] == 0.0)
        return false;
    for (int k = 0; k < 3; k++) {
        // Finite coefficients can still add up to infinity when an axis is repeated.
        if (!std::isfinite(p.normal[k]))
            return false;
        p.normal[k] *= side;
    }
    p.limit = side * sign * limit;
    *out = p;
    return true;
}

bool beyond_planes(const ClipPlane* planes, int count, double x, double y, double z) {
    for (int k = 0; k < count; k++) {
        const ClipPlane& p = planes[k];
        // The comparison is strict, so a cell centred exactly on a plane is kept; with no planes
        // every cell is.
        if (p.normal[0] * x + p.normal[1] * y + p.normal[2] * z > p.limit)
            return true;
    }
    return false;
}

// The columns `out` receives belong to `room`: they last until it is next grown or freed.
bool clip_rows(const CellRows* rows, const ClipPlane* planes, int count, OwnColumns* room, CellRows* out) {
    CellRows in = *rows;
    long long n = in.count > 0 ? in.count : 0;
    // An empty frame still asks for one row, so that the columns point at real memory.
    if (!grow_own_columns(room, n > 0 ? n : 1))
        return false;
    // Named field by field, not through the scene's column helpers, which come with its GL.
    long long capacity = room->capacity;
    float *x = room->reals, *y = x + capacity, *z = y + capacity, *radius = z + capacity;
    int *red = room->integers, *green = red + capacity, *blue = green + capacity;
    // Both the count kept so far and the next slot to fill; it is never ahead of i.
    long long left = 0;
    for (long long i = 0; i < n; i++) {
        if (beyond_planes(planes, count, in.x[i], in.y[i], in.z[i]))
            continue;
        x[left] = in.x[i], y[left] = in.y[i], z[left] = in.z[i], radius[left] = in.radius[i];
        red[left] = in.red[i], green[left] = in.green[i], blue[left] = in.blue[i];
        left++;
    }
    *out = CellRows{x, y, z, radius, red, green, blue, left};
    return true;
}

// Clearing the struct lets it be freed again or grown afresh, as realloc of null allocates.
void free_own_columns(OwnColumns* room) {
    std::free(room->reals);
    std::free(room->integers);
    *room = OwnColumns{};
}

bool check_label(const char* format, char* why, int why_size) {
    if (std::strlen(format) > (size_t)LABEL_FORMAT_MAX) {
        std::snprintf(why, why_size, "at most %d characters", LABEL_FORMAT_MAX);
        return false;
    }
    for (const char* s = format; *s; s++) {
        // Unsigned, so that bytes above 127 compare as greater than "~" even where char is signed.
        unsigned char c = (unsigned char)*s;
        if (c != '\n' && (c < ' ' || c > '~')) {
            std::snprintf(why, why_size, "the label's font has printable ASCII characters only");
            return false;
        }
        // Pairs are taken before single braces, as in format_label, so "{{{cells}}}" reads as
        // "{{", "{cells}" and "}}"; with 12 cells it prints "{12}".
        if ((c == '{' && s[1] == '{') || (c == '}' && s[1] == '}')) {
            s++;
            continue;
        }
        if (c == '}') {
            std::snprintf(why, why_size, "a } with no field: }} stands for one");
            return false;
        }
        if (c != '{')
            continue;
        int length = 0;
        if (label_field(s + 1, &length) < 0) {
            // Two mistakes give -1: a brace that is not closed, and a name that is not in the
            // list.
            if (!std::strchr(s + 1, '}'))
                std::snprintf(why, why_size, "a { with no field: {{ stands for one");
            else
                std::snprintf(why, why_size, "unknown field {%.*s}: the fields are {position}, {number} and {cells}",
                              length > 40 ? 40 : length, s + 1);
            return false;
        }
        // This lands on the closing "}", and the loop's own step passes it.
        s += length + 1;
    }
    return true;
}

void format_label(const char* format, long long position, long long number, long long cells, char* out, int out_size) {
    if (out_size <= 0)
        return;
    long long values[LABEL_FIELD_COUNT] = {position, number, cells};
    int n = 0;
    // One byte is held back for the NUL; a number may be cut between its digits.
    for (const char* s = format; *s && n < out_size - 1; s++) {
        int length = 0, field = *s == '{' && s[1] != '{' ? label_field(s + 1, &length) : -1;
        if (field >= 0) {
            // The longest long long takes 20 characters with its sign, and then the NUL.
            char digits[24];
            std::snprintf(digits, sizeof digits, "%lld", values[field]);
            for (int k = 0; digits[k] && n < out_size - 1; k++)
                out[n++] = digits[k];
            s += length + 1;
            continue;
        }
        // A doubled brace is one; anything else as it is.
        if ((*s == '{' || *s == '}') && s[1] == *s)
            s++;
        out[n++] = *s;
    }
    out[n] = '\0';
}

int label_scale(int height) {
    // Rounds to the nearest: 800 rows give 890 / 180 = 4, 269 give 1 and 270 give 2. Below 90 rows
    // this is 0, raised to 1.
    int scale = (height + LABEL_UNIT_ROWS / 2) / LABEL_UNIT_ROWS;
    return scale > 1 ? scale : 1;
}

void draw_label(unsigned char* rgba, int width, int height, const char* text, const unsigned char rgb[3]) {
    int scale = label_scale(height);
    long long left = (long long)LABEL_MARGIN * scale, top = left;
    // One character at a time, so that any length fits the quads' room;
    // the font's own advance and line height place them.
    char quads[GLYPH_QUADS * 64];
    // The pen's place in font units; the scale and the margin are applied to the quads afterwards.
    float x = 0.0f, y = 0.0f;
    for (const char* s = text; *s; s++) {
        if (*s == '\n') {
            x = 0.0f;
            // At 800 rows, with a scale of 4, a line is 48 pixels tall.
            y += 12.0f;
            continue;
        }
        char glyph[2] = {*s >= ' ' && *s <= '~' ? *s : '?', '\0'};
        // The null colour is the font's default, which goes unread: the pixels take `rgb`.
        int count = stb_easy_font_print(x, y, glyph, nullptr, quads, sizeof quads);
        for (int q = 0; q < count; q++) {
            // The quad's corners 0 and 2 are its top left and bottom right, in whole units.
            const float* first = (const float*)(quads + 64 * q);
            // A vertex is 16 bytes, three floats and a colour, so corner 2 starts 32 bytes in.
            const float* third = (const float*)(quads + 64 * q + 32);
            long long x0 = left + (long long)first[0] * scale, y0 = top + (long long)first[1] * scale;
            long long x1 = left + (long long)third[0] * scale, y1 = top + (long long)third[1] * scale;
            // Both ends are held to the image, so text that runs off an edge writes nothing
            // outside the buffer.
            for (long long py = y0 < 0 ? 0 : y0; py < y1 && py < height; py++)
                for (long long px = x0 < 0 ? 0 : x0; px < x1 && px < width; px++) {
                    unsigned char* p = rgba + 4 * ((size_t)py * width + px);
                    // Overwritten, not blended, so the label is opaque on a transparent background
                    // too.
                    p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
                }
        }
        x += (float)stb_easy_font_width(glyph);
    }
}
