// A small cell simulation that writes a state dump for the viewer: a cluster
// that grows from one cell by division to a hundred cells in about 60 frames
// and then keeps moving. Deterministic for a given seed.
//
// usage: borvex-sample [--frames N] [--interval MS] [--seed S] [--append] [--restart-every R] FILE
//   Without --interval it writes N frames (default 300) at once. With it, it
//   appends one frame every MS milliseconds, N frames or, without --frames,
//   until it is stopped. FILE "-" writes to standard output. With
//   --restart-every, after every R frames it empties FILE and starts a new run
//   from one cell and the next seed, as a simulation restarted by its user.
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <borvex/command.h>
#include <borvex/console.h>
#include <borvex/values.h>

namespace {

const int MAX_SIM_CELLS = 100;     // the cluster stops dividing here, below the viewer's 104
const float BIRTH_RADIUS = 0.11f;  // simulation units
const float DIVIDE_RADIUS = 0.15f;
const float GROWTH = 0.006f;       // mean radius gained per frame: a generation in about 8 frames
const int LINEAGES = 7;            // the first cells each found a lineage with a colour of its own

struct Cell {
    float x, y, z, radius;
    int lineage;  // 1 to LINEAGES, the colour's three bits
};

struct Sim {
    Cell cells[MAX_SIM_CELLS];
    int count;
    unsigned long long rng;
};

// xorshift64*: the same numbers on every system, unlike rand().
double uniform(Sim* s) {
    s->rng ^= s->rng >> 12;
    s->rng ^= s->rng << 25;
    s->rng ^= s->rng >> 27;
    return (double)((s->rng * 2685821657736338717ULL) >> 11) / 9007199254740992.0;
}

void random_direction(Sim* s, float* dx, float* dy, float* dz) {
    double z = 2.0 * uniform(s) - 1.0, a = 6.283185307179586 * uniform(s);
    double r = std::sqrt(1.0 - z * z);
    *dx = (float)(r * std::cos(a));
    *dy = (float)(r * std::sin(a));
    *dz = (float)z;
}

void start(Sim* s, unsigned long long seed) {
    s->rng = seed * 0x9E3779B97F4A7C15ULL + 1;
    s->count = 1;
    s->cells[0] = {0.0f, 0.0f, 0.0f, BIRTH_RADIUS, 1};
}

void divide(Sim* s, int i) {
    Cell& mother = s->cells[i];
    float dx, dy, dz;
    random_direction(s, &dx, &dy, &dz);
    float r = BIRTH_RADIUS, off = 0.5f * r;
    int lineage = s->count < LINEAGES ? s->count + 1 : mother.lineage;
    Cell daughter = {mother.x + dx * off, mother.y + dy * off, mother.z + dz * off, r, lineage};
    mother = {mother.x - dx * off, mother.y - dy * off, mother.z - dz * off, r, mother.lineage};
    s->cells[s->count++] = daughter;
}

// One frame: growth, division, a jiggle, then pushing overlapping cells apart
// and pulling all gently towards the centre.
void step(Sim* s) {
    int n = s->count;
    for (int i = 0; i < n; i++) {
        Cell& c = s->cells[i];
        if (c.radius < DIVIDE_RADIUS)
            c.radius += GROWTH * (float)(0.5 + uniform(s));
        else if (s->count < MAX_SIM_CELLS)
            divide(s, i);
    }
    for (int i = 0; i < s->count; i++) {
        Cell& c = s->cells[i];
        c.x += 0.004f * (float)(uniform(s) - 0.5);
        c.y += 0.004f * (float)(uniform(s) - 0.5);
        c.z += 0.004f * (float)(uniform(s) - 0.5);
        c.x *= 0.99f;
        c.y *= 0.99f;
        c.z *= 0.99f;
    }
    for (int pass = 0; pass < 4; pass++)
        for (int i = 0; i < s->count; i++)
            for (int j = i + 1; j < s->count; j++) {
                Cell& a = s->cells[i];
                Cell& b = s->cells[j];
                float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
                float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                float overlap = 0.9f * (a.radius + b.radius) - d;
                if (overlap <= 0.0f || d < 1e-6f)
                    continue;
                float push = 0.25f * overlap / d;
                a.x -= dx * push; a.y -= dy * push; a.z -= dz * push;
                b.x += dx * push; b.y += dy * push; b.z += dz * push;
            }
}

// A frame in one buffer, so that a reader never sees a line half written
// by this program's own buffering.
// Its length, or -1 when it does not fit: never a frame cut short.
int format_frame(const Sim* s, int frame, char* out, int size) {
    int n = std::snprintf(out, size, "%d %d\n", frame, s->count);
    if (n < 0 || n >= size)
        return -1;
    for (int i = 0; i < s->count; i++) {
        const Cell& c = s->cells[i];
        int colour = c.lineage;
        int k = std::snprintf(out + n, size - n, "%.5f %.5f %.5f %.5f %d %d %d\n", c.x, c.y, c.z, c.radius,
                              colour & 1, (colour >> 1) & 1, (colour >> 2) & 1);
        if (k < 0 || k >= size - n)
            return -1;
        n += k;
    }
    return n;
}

int usage(FILE* to) {
    std::fputs("usage: borvex-sample [--frames N] [--interval MS] [--seed S] [--append] [--restart-every R] FILE\n",
               to);
    return to == stdout ? EXIT_CLEAN : EXIT_UNUSABLE;
}

enum SampleOption { OPTION_FRAMES, OPTION_INTERVAL, OPTION_SEED, OPTION_RESTART_EVERY, OPTION_APPEND, OPTION_HELP };

const OptionEntry SAMPLE_OPTIONS[] = {
    {"frames", 0, true, OPTION_FRAMES},
    {"interval", 0, true, OPTION_INTERVAL},
    {"seed", 0, true, OPTION_SEED},
    {"restart-every", 0, true, OPTION_RESTART_EVERY},
    {"append", 0, false, OPTION_APPEND},
    {"help", 'h', false, OPTION_HELP},
};

// An unknown option and a missing value are told alike.
const CommandWording SAMPLE_WORDING = {
    "borvex-sample", false, "unknown option %s", "unknown option or missing value: %s",
    "unknown option or missing value: %s", "%s needs %s, not \"%s\"", nullptr, "one FILE at a time: %s is one too many",
};

// The command line, once understood.
struct SampleOptions {
    long long frames = -1, interval = -1, restart_every = 0, seed = 1;
    bool append = false;
    bool help = false;
};

bool take_option(Command* command, int code, const char* value, void* data) {
    SampleOptions* o = (SampleOptions*)data;
    long long* number = code == OPTION_FRAMES          ? &o->frames
                        : code == OPTION_INTERVAL      ? &o->interval
                        : code == OPTION_SEED          ? &o->seed
                        : code == OPTION_RESTART_EVERY ? &o->restart_every
                                                       : nullptr;
    if (code == OPTION_HELP) {
        o->help = true;
        return false;
    }
    if (code == OPTION_APPEND) {
        o->append = true;
        return true;
    }
    // Counts and seeds are whole numbers of 0 or more; an interval of 0
    // would write without end and without pause.
    long long least = code == OPTION_INTERVAL ? 1 : 0;
    if (number && !parse_whole(value, NUMBER_AS_STRTOLL, least, LLONG_MAX, number)) {
        char wants[64];
        std::snprintf(wants, sizeof wants, "a whole number of %lld or more", least);
        refuse_value(command, wants);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    console_utf8_begin();
    SampleOptions options;
    Command command;
    read_options(&command, &SAMPLE_WORDING, SAMPLE_OPTIONS, sizeof SAMPLE_OPTIONS / sizeof SAMPLE_OPTIONS[0], argc,
                 argv, take_option, &options);
    if (options.help)
        return usage(stdout);
    const char* path = one_operand(&command);
    if (command.refusal != REFUSED_NOTHING) {
        print_command_refusal(stderr, &command);
        // A value refused is told alone; anything else with the usage.
        return command.refusal == REFUSED_VALUE ? EXIT_UNUSABLE : usage(stderr);
    }
    long long frames = options.frames, interval = options.interval, restart_every = options.restart_every;
    bool append = options.append;
    unsigned long long seed = (unsigned long long)options.seed;
    if (!path)
        return usage(stderr);
    if (frames < 0 && interval < 0)
        frames = 300;
    if (restart_every > 0 && !std::strcmp(path, "-")) {
        std::fprintf(stderr, "borvex-sample: --restart-every needs a count of at least 1 and a FILE to empty\n");
        return EXIT_UNUSABLE;
    }

    FILE* out = std::strcmp(path, "-") ? std::fopen(path, append ? "a" : "w") : stdout;
    if (!out) {
        std::fprintf(stderr, "borvex-sample: cannot open %s: %s\n", path, std::strerror(errno));
        return EXIT_PROBLEM;
    }
    static Sim sim;
    start(&sim, seed);
    static char buffer[64 + MAX_SIM_CELLS * 96];
    long run_frame = 0;
    for (long frame = 0; frames < 0 || frame < frames; frame++, run_frame++) {
        if (restart_every > 0 && run_frame == restart_every) {
            // Emptied in place, as a simulation that opens its dump for writing again does.
            out = std::freopen(path, "w", out);
            if (!out) {
                std::fprintf(stderr, "borvex-sample: cannot empty %s: %s\n", path, std::strerror(errno));
                return EXIT_PROBLEM;
            }
            start(&sim, ++seed);
            run_frame = 0;
        }
        int n = format_frame(&sim, (int)run_frame, buffer, sizeof buffer);
        if (n < 0) {
            std::fprintf(stderr, "borvex-sample: a frame does not fit its buffer\n");
            return EXIT_PROBLEM;
        }
        if (std::fwrite(buffer, 1, (size_t)n, out) != (size_t)n || std::fflush(out) != 0) {
            std::fprintf(stderr, "borvex-sample: cannot write %s: %s\n", path, std::strerror(errno));
            return EXIT_PROBLEM;
        }
        step(&sim);
        if (interval > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    }
    return std::fclose(out) == 0 ? EXIT_CLEAN : EXIT_PROBLEM;
}
