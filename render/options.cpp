#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

const char* const DEFAULT_PATTERN = "frame-%05d.png";

namespace {

// A whole decimal integer in [min, max], nothing before or after it.
bool parse_integer(const char* text, long long min, long long max, long long* out) {
    if (!text[0] || std::strchr(" \t\n+", text[0]))
        return false;
    char* end;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno || *end || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// A finite real number of degrees, within a million turns either way.
bool parse_degrees(const char* text, double* out) {
    if (!text[0] || std::strchr(" \t\n", text[0]))
        return false;
    char* end;
    errno = 0;
    double v = std::strtod(text, &end);
    if (errno || *end || !std::isfinite(v) || std::fabs(v) > 360e6)
        return false;
    *out = v;
    return true;
}

// "A-B", "A-" (to the end) or "A".
bool parse_range(const char* text, long long* first, long long* last) {
    char head[32];
    const char* dash = std::strchr(text, '-');
    size_t n = dash ? (size_t)(dash - text) : std::strlen(text);
    if (n == 0 || n >= sizeof head)
        return false;
    std::memcpy(head, text, n);
    head[n] = '\0';
    if (!parse_integer(head, 1, (1LL << 62), first))
        return false;
    if (!dash) {
        *last = *first;
        return true;
    }
    if (!dash[1]) {
        *last = LAST_FRAME;
        return true;
    }
    return parse_integer(dash + 1, *first, (1LL << 62), last);
}

// "WxH", each side in 1..MAX_SIDE.
bool parse_size(const char* text, int* width, int* height) {
    char w[16];
    const char* x = std::strchr(text, 'x');
    size_t n = x ? (size_t)(x - text) : 0;
    if (!x || n == 0 || n >= sizeof w)
        return false;
    std::memcpy(w, text, n);
    w[n] = '\0';
    long long a, b;
    if (!parse_integer(w, 1, MAX_SIDE, &a) || !parse_integer(x + 1, 1, MAX_SIDE, &b))
        return false;
    *width = (int)a;
    *height = (int)b;
    return true;
}

bool ends_with(const char* text, const char* end) {
    size_t a = std::strlen(text), b = std::strlen(end);
    return a >= b && std::strcmp(text + a - b, end) == 0;
}

enum OptionCode { OPT_FRAMES = 1000, OPT_EVERY, OPT_SIZE, OPT_SPIN, OPT_SPIN_STEP, OPT_OUT, OPT_MOVIE, OPT_FPS, OPT_FORCE, OPT_JOBS, OPT_HELP };

const struct option LONG_OPTIONS[] = {
    {"frames", required_argument, nullptr, OPT_FRAMES},
    {"every", required_argument, nullptr, OPT_EVERY},
    {"size", required_argument, nullptr, OPT_SIZE},
    {"spin", required_argument, nullptr, OPT_SPIN},
    {"spin-step", required_argument, nullptr, OPT_SPIN_STEP},
    {"out", required_argument, nullptr, OPT_OUT},
    {"movie", required_argument, nullptr, OPT_MOVIE},
    {"fps", required_argument, nullptr, OPT_FPS},
    {"force", no_argument, nullptr, OPT_FORCE},
    {"jobs", required_argument, nullptr, OPT_JOBS},
    {"help", no_argument, nullptr, OPT_HELP},
    {nullptr, 0, nullptr, 0},
};

// Checks one option's argument and stores it; false with the reason set.
bool take_option(int code, const char* arg, RenderOptions* o) {
    long long n = 0;
    char why[160];
    switch (code) {
    case OPT_FRAMES:
        if (parse_range(arg, &o->first, &o->last))
            return true;
        std::snprintf(o->error, sizeof o->error, "--frames wants A-B, A- or A, positions from 1 with B >= A, not '%.60s'", arg);
        return false;
    case OPT_EVERY:
        if (parse_integer(arg, 1, (1LL << 62), &o->every))
            return true;
        std::snprintf(o->error, sizeof o->error, "--every wants a whole number from 1, not '%.60s'", arg);
        return false;
    case OPT_SIZE:
        if (parse_size(arg, &o->width, &o->height))
            return true;
        std::snprintf(o->error, sizeof o->error, "--size wants WIDTHxHEIGHT, each 1 to %d pixels, not '%.60s'", MAX_SIDE, arg);
        return false;
    case OPT_SPIN:
    case OPT_SPIN_STEP:
        if (parse_degrees(arg, code == OPT_SPIN ? &o->spin : &o->spin_step))
            return true;
        std::snprintf(o->error, sizeof o->error, "%s wants an angle in degrees, not '%.60s'",
                      code == OPT_SPIN ? "--spin" : "--spin-step", arg);
        return false;
    case OPT_OUT:
        if (!check_pattern(arg, why, sizeof why)) {
            std::snprintf(o->error, sizeof o->error, "--out '%.60s': %s", arg, why);
            return false;
        }
        o->pattern = arg;
        o->pattern_given = true;
        return true;
    case OPT_MOVIE:
        if (!ends_with(arg, ".mp4") || std::strlen(arg) >= (size_t)NAME_MAX_BYTES) {
            std::snprintf(o->error, sizeof o->error, "--movie wants a file name ending in .mp4, not '%.60s'", arg);
            return false;
        }
        o->movie = arg;
        return true;
    case OPT_FPS:
        if (parse_integer(arg, 1, MAX_FPS, &n)) {
            o->fps = (int)n;
            return true;
        }
        std::snprintf(o->error, sizeof o->error, "--fps wants a whole number from 1 to %d, not '%.60s'", MAX_FPS, arg);
        return false;
    case OPT_JOBS:
        if (parse_integer(arg, 1, MAX_JOBS, &n)) {
            o->jobs = (int)n;
            return true;
        }
        std::snprintf(o->error, sizeof o->error, "--jobs wants a whole number from 1 to %d, not '%.60s'", MAX_JOBS, arg);
        return false;
    case OPT_FORCE: o->force = true; return true;
    case OPT_HELP: o->help = true; return true;
    }
    return false;
}

}  // namespace

void parse_render_options(int argc, char** argv, RenderOptions* o) {
    std::memset(o, 0, sizeof *o);
    o->first = 1;
    o->last = LAST_FRAME;
    o->every = 1;
    o->width = o->height = DEFAULT_SIDE;
    o->spin = DEFAULT_SPIN;
    o->pattern = DEFAULT_PATTERN;
    o->fps = DEFAULT_FPS;
    o->jobs = 1;
    // getopt keeps its place in globals: start afresh on every call.
    optind = 0;
    opterr = 0;
    int code;
    while ((code = getopt_long(argc, argv, ":h", LONG_OPTIONS, nullptr)) != -1) {
        if (code == 'h')
            code = OPT_HELP;
        if (code == '?') {
            std::snprintf(o->error, sizeof o->error, "unknown option %.100s", argv[optind - 1]);
            return;
        }
        if (code == ':') {
            std::snprintf(o->error, sizeof o->error, "%.100s wants a value", argv[optind - 1]);
            return;
        }
        if (!take_option(code, optarg, o))
            return;
    }
    if (optind < argc)
        o->dump = argv[optind++];
    if (optind < argc) {
        std::snprintf(o->error, sizeof o->error, "one dump at a time: %.100s is one too many", argv[optind]);
        return;
    }
    // The movie's colour format halves the colour planes both ways.
    if (o->movie && (o->width % 2 || o->height % 2))
        std::snprintf(o->error, sizeof o->error, "--movie needs an even width and height, not %dx%d", o->width, o->height);
}

bool check_pattern(const char* p, char* why, int why_size) {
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
        std::snprintf(why, why_size, "wants exactly one %%d for the frame's position, as in %s", DEFAULT_PATTERN);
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

bool frame_wanted(const RenderOptions* o, long long position) {
    if (position < o->first || past_last(o, position))
        return false;
    return (position - o->first) % o->every == 0;
}

long long next_wanted(const RenderOptions* o, long long position) {
    if (position < o->first)
        position = o->first;
    long long off = (position - o->first) % o->every;
    if (off != 0) {
        if (position > (1LL << 62) - (o->every - off))
            return -1;
        position += o->every - off;
    }
    return past_last(o, position) ? -1 : position;
}

long long last_wanted(const RenderOptions* o) {
    if (o->last == LAST_FRAME)
        return LAST_FRAME;
    return o->first + (o->last - o->first) / o->every * o->every;
}

bool past_last(const RenderOptions* o, long long position) {
    return o->last != LAST_FRAME && position > o->last;
}

double spin_at(const RenderOptions* o, long long position) {
    double angle = std::fmod(o->spin + o->spin_step * (double)(position - 1), 360.0);
    if (angle < 0)
        angle += 360.0;
    // fmod of a value just below a whole turn can round up to it.
    return angle >= 360.0 ? 0.0 : angle;
}

void print_render_usage(FILE* out) {
    std::fprintf(out,
                 "usage: borvex-render [options] [DUMP]\n"
                 "Draws frames of a state dump as the viewer draws them, into PNG files or an MP4\n"
                 "movie, with no window and no display. Without DUMP it reads the dump the viewer\n"
                 "would open: $BORVEX_DUMP, or else the simulation's fixed place.\n"
                 "\n"
                 "  --frames A-B      positions A to B in the dump, from 1 (also A- and A); default all\n"
                 "  --every N         every Nth position from A (default 1)\n"
                 "  --size WxH        image size in pixels (default 800x800, the viewer's window)\n"
                 "  --spin DEG        the cluster's angle at position 1 (default 0.4, the viewer's first redraw)\n"
                 "  --spin-step DEG   degrees more at each later position (default 0; the viewer turns 0.2\n"
                 "                    per redraw)\n"
                 "  --out PATTERN     file names, one %%d or %%0Nd for the position (default %s)\n"
                 "  --movie FILE.mp4  pipe the frames to ffmpeg (H.264, yuv420p) instead; PNGs too with --out\n"
                 "  --fps N           the movie's frames per second (default %d)\n"
                 "  --force           overwrite files that exist (refused otherwise)\n"
                 "  --jobs N          render in N processes (default 1)\n"
                 "  --help            print this text\n"
                 "\n"
                 "Exit status: 0 when every frame asked for was written, 1 when frames were skipped\n"
                 "or cut short or the dump stopped early, 2 when the command line is wrong or the\n"
                 "dump or the output cannot be used.\n",
                 DEFAULT_PATTERN, DEFAULT_FPS);
}
