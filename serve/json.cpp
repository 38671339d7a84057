/*
 * Builds JSON text by appending to strings, without a document tree. Text of unknown content goes
 * through json_add_string, which escapes it; frame_json holds only integers and is formatted
 * directly.
 */
#include "json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Bytes in the UTF-8 sequence that starts at `t`, or 0 when none starts there.
int utf8_length(const unsigned char* t) {
    int n = t[0] >= 0xC2 && t[0] <= 0xDF ? 2 : t[0] >= 0xE0 && t[0] <= 0xEF ? 3 : t[0] >= 0xF0 && t[0] <= 0xF4 ? 4 : 0;
    // A sequence cut short by the end of the text fails here: the closing NUL is no continuation
    // byte, so nothing past it is read.
    for (int i = 1; i < n; i++)
        if ((t[i] & 0xC0) != 0x80)
            return 0;
    return n;
}

}  // namespace

void json_add_string(std::string* out, const char* text) {
    out->push_back('"');
    for (const unsigned char* t = (const unsigned char*)text; *t; t++) {
        if (*t == '"' || *t == '\\') {
            out->push_back('\\');
            out->push_back((char)*t);
        } else if (*t < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", *t);
            out->append(escaped);
        } else if (*t < 0x80) {
            out->push_back((char)*t);
        } else if (int n = utf8_length(t)) {
            out->append((const char*)t, (size_t)n);
            t += n - 1;
        } else {
            out->append("\\ufffd");
        }
    }
    out->push_back('"');
}

void json_add_float(std::string* out, float value) {
    if (!std::isfinite(value)) {
        out->append("null");
        return;
    }
    char text[40];
    auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no NUL, so the length comes from its end pointer.
    out->append(text, (size_t)(result.ptr - text));
}

std::string frame_json(long long position, long long number, long long cells, int run) {
    char text[160];
    // The longest numbers give 117 characters, which fits.
    std::snprintf(text, sizeof text, "{\"position\": %lld, \"number\": %lld, \"cells\": %lld, \"run\": %d}", position,
                  number, cells, run);
    return text;
}

std::string error_json(const char* text) {
    std::string out = "{\"error\": ";
    json_add_string(&out, text);
    out.append("}");
    return out;
}
