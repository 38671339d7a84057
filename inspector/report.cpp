/*
 * Writes what a check found, as text or as JSON. The JSON calls must come in order:
 * print_json_start leaves the problems array open, print_json_problem adds one element a call, and
 * print_json_end closes the array and writes the summary members. print_summary writes the same
 * Summary as lines for people. Nothing is kept between calls, so the caller says which problem is
 * the first.
 */
#include "report.h"

#include <charconv>
#include <cstring>

#include "check.h"

namespace {

// Indexed by Problem's kind, so the order must follow that enumeration, and a new kind needs its
// name at the same position.
const char* const KIND_NAMES[] = {"bad_token", "too_many_cells", "negative_count", "incomplete_frame", "read_error",
                                   "hint", "frame_too_large"};

// Bytes in the UTF-8 sequence that starts at `t`, or 0 when none starts there.
int utf8_length(const unsigned char* t) {
    // The lead byte gives the length; C0, C1, F5 and above, and a stray continuation byte give 0.
    int n = t[0] >= 0xC2 && t[0] <= 0xDF ? 2 : t[0] >= 0xE0 && t[0] <= 0xEF ? 3 : t[0] >= 0xF0 && t[0] <= 0xF4 ? 4 : 0;
    // The terminating NUL is no continuation byte, so a sequence cut off by the end of the text
    // stops here before anything past it is read.
    for (int i = 1; i < n; i++)
        if ((t[i] & 0xC0) != 0x80)
            return 0;
    return n;
}

// Writes `text` as a JSON string; bytes that are not UTF-8 (a path may hold
// any) become U+FFFD, so that the output stays JSON.
void json_string(FILE* out, const char* text) {
    std::fputc('"', out);
    for (const unsigned char* t = (const unsigned char*)text; *t; t++) {
        if (*t == '"' || *t == '\\') {
            std::fprintf(out, "\\%c", *t);
        } else if (*t < 0x20) {
            std::fprintf(out, "\\u%04x", *t);
        } else if (*t < 0x80) {
            std::fputc(*t, out);
        } else if (int n = utf8_length(t)) {
            std::fwrite(t, 1, (size_t)n, out);
            // The loop's own step passes the last byte: a three-byte sequence moves 2 here and 1
            // there.
            t += n - 1;
        } else {
            // One replacement for each bad byte: E2 82 followed by a quote gives two, and the
            // quote is then escaped as usual.
            std::fputs("\\ufffd", out);
        }
    }
    std::fputc('"', out);
}

// The shortest text that reads back as the same value.
template <typename T>
void json_number(FILE* out, T value) {
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308.
    // Unlike printf, to_chars ignores the locale, so the decimal point is a dot, as JSON needs.
    char text[40];
    auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
    std::fputs(text, out);
}

// Each form ends in a comma, so a range can never be the object's last member.
void json_range(FILE* out, const char* name, const ValueRange* r, bool any) {
    std::fprintf(out, "\"%s\": ", name);
    if (!any) {
        std::fprintf(out, "null,\n");
        return;
    }
    std::fprintf(out, "{\"min\": ");
    json_number(out, r->min);
    std::fprintf(out, ", \"max\": ");
    json_number(out, r->max);
    std::fprintf(out, "},\n");
}

// %g keeps six significant digits, so 1234567 shows as 1.23457e+06; the JSON ranges keep the full
// value.
void text_range(FILE* out, const char* name, const ValueRange* r, bool any) {
    if (any)
        std::fprintf(out, "%s: %g to %g\n", name, r->min, r->max);
    else
        std::fprintf(out, "%s: none\n", name);
}

}  // namespace

// Returns the buffer so that the call can stand as a printf argument. Zero takes the plural: "0
// cells".
const char* counted(char* out, int out_size, long long count, const char* singular, const char* plural) {
    std::snprintf(out, out_size, "%lld %s", count, count == 1 ? singular : plural);
    return out;
}

void print_summary(FILE* out, const char* path, const Summary* s) {
    // Reused for each colour, since each fprintf has written it out before the next call fills it.
    // The longest count and " cells" take 26 characters.
    char text[48];
    std::fprintf(out, "%s: summary\n", path);
    // A dump holding just an unfinished frame is not called empty: it shows 0 frames and then the
    // line about its last frame.
    if (s->frames == 0 && !s->incomplete_end)
        std::fprintf(out, "no frames\n");
    else if (s->viewer_stopped)
        std::fprintf(out, "frames: %lld; the viewer shows %lld, then stops\n", s->frames, s->viewer_frames);
    else
        std::fprintf(out, "frames: %lld; the viewer shows %lld\n", s->frames, s->viewer_frames);
    if (s->incomplete_end)
        std::fprintf(out, "last frame: not finished yet\n");
    if (s->restarts > 0)
        std::fprintf(out, "restarts: %lld; the counts cover every run\n", s->restarts);
    // The mean is over the frames read, not all frames counted, and this test also keeps the
    // divisor from being zero: 10 cells in 4 frames read give 2.5.
    if (s->frames_read > 0)
        std::fprintf(out, "cells per frame: min %lld, mean %.1f, max %lld\n", s->fewest_cells,
                     (double)s->cells / (double)s->frames_read, s->most_cells);
    else
        std::fprintf(out, "cells per frame: none\n");
    // Frames can be read and still hold no cells, and then there is no minimum or maximum to show.
    bool any = s->cells > 0;
    text_range(out, "x", &s->x, any);
    text_range(out, "y", &s->y, any);
    text_range(out, "z", &s->z, any);
    text_range(out, "radius", &s->radius, any);
    std::fprintf(out, "colours (red green blue):");
    for (int i = 0; i < s->colour_count; i++)
        std::fprintf(out, "%s %d %d %d in %s", i ? "," : "", s->colours[i].red, s->colours[i].green,
                     s->colours[i].blue, counted(text, sizeof text, s->colours[i].cells, "cell", "cells"));
    if (s->other_colour_cells > 0)
        std::fprintf(out, ", others in %s", counted(text, sizeof text, s->other_colour_cells, "cell", "cells"));
    std::fprintf(out, "%s\n", s->colour_count ? "" : " none");
    std::fprintf(out, "problems: %lld\n", s->problems);
}

void print_json_start(FILE* out, const char* path) {
    std::fprintf(out, "{\"file\": ");
    json_string(out, path);
    std::fprintf(out, ",\n\"problems\": [");
}

// The comma goes before each element but the first, because when one is written it is not yet
// known whether another follows.
void print_json_problem(FILE* out, const Problem* p, bool first) {
    std::fprintf(out, "%s\n  {\"frame\": %lld, \"frame_number\": ", first ? "" : ",", p->frame);
    if (p->numbered)
        std::fprintf(out, "%lld", p->frame_number);
    else
        std::fprintf(out, "null");
    std::fprintf(out, ", \"line\": %lld, \"column\": %lld, \"byte\": %lld, \"kind\": \"%s\", \"message\": ",
                 p->place.line, p->place.column, p->place.offset, KIND_NAMES[p->kind]);
    json_string(out, p->message);
    std::fputc('}', out);
}

void print_json_end(FILE* out, const Summary* s) {
    std::fprintf(out, "],\n\"frames\": %lld,\n\"no_frames\": %s,\n\"viewer_frames\": %lld,\n\"viewer_stops\": %s,\n"
                      "\"incomplete_last_frame\": %s,\n\"restarts\": %lld,\n",
                 s->frames, s->frames == 0 && !s->incomplete_end ? "true" : "false", s->viewer_frames,
                 s->viewer_stopped ? "true" : "false", s->incomplete_end ? "true" : "false", s->restarts);
    if (s->frames_read > 0) {
        std::fprintf(out, "\"cells_per_frame\": {\"min\": %lld, \"mean\": ", s->fewest_cells);
        json_number(out, (double)s->cells / (double)s->frames_read);
        std::fprintf(out, ", \"max\": %lld},\n", s->most_cells);
    } else {
        // The member stays, as null, so that a reader of the JSON finds the same names in every
        // report.
        std::fprintf(out, "\"cells_per_frame\": null,\n");
    }
    bool any = s->cells > 0;
    json_range(out, "x", &s->x, any);
    json_range(out, "y", &s->y, any);
    json_range(out, "z", &s->z, any);
    json_range(out, "radius", &s->radius, any);
    std::fprintf(out, "\"colours\": [");
    for (int i = 0; i < s->colour_count; i++)
        std::fprintf(out, "%s{\"red\": %d, \"green\": %d, \"blue\": %d, \"cells\": %lld}", i ? ", " : "",
                     s->colours[i].red, s->colours[i].green, s->colours[i].blue, s->colours[i].cells);
    std::fprintf(out, "],\n\"other_colour_cells\": %lld,\n\"problem_count\": %lld,\n\"hint_count\": %lld}\n",
                 s->other_colour_cells, s->problems, s->hints);
}
