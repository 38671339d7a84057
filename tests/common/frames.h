// Random frames for the tests, the benchmarks and the fuzzer's seeds: written
// as a simulation writes them, and remembered by the values their text decodes
// to, so that what a reader shows can be compared number for number.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// A deterministic generator (xorshift64*), the same on every system.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    // An integer in [0, n).
    int below(int n) { return (int)(next() % (uint64_t)n); }
    // A number in [lo, hi).
    double between(double lo, double hi) { return lo + (hi - lo) * (double)(next() >> 11) / 9007199254740992.0; }
};

struct Frame {
    int id = 0;
    int count = 0;            // the header's count
    std::vector<float> x, y, z, radius;
    std::vector<int> red, green, blue;
    std::string text;         // the frame as written, ending with a line end
};

// A frame of `count` cells like the sample simulation's: positions within
// about 1, radii 0.1 to 0.2, colour components 0 or 1, five decimals.
inline Frame random_frame(Random* r, int id, int count, const char* line_end = "\n") {
    Frame f;
    f.id = id;
    f.count = count;
    f.text = std::to_string(id) + " " + std::to_string(count) + line_end;
    for (int i = 0; i < count; i++) {
        char field[4][32];
        double v[4] = {r->between(-1, 1), r->between(-1, 1), r->between(-1, 1), r->between(0.1, 0.2)};
        for (int k = 0; k < 4; k++)
            std::snprintf(field[k], sizeof field[k], "%.5f", v[k]);
        int c[3] = {r->below(2), r->below(2), r->below(2)};
        f.x.push_back(std::strtof(field[0], nullptr));
        f.y.push_back(std::strtof(field[1], nullptr));
        f.z.push_back(std::strtof(field[2], nullptr));
        f.radius.push_back(std::strtof(field[3], nullptr));
        f.red.push_back(c[0]);
        f.green.push_back(c[1]);
        f.blue.push_back(c[2]);
        char record[192];
        std::snprintf(record, sizeof record, "%s %s %s %s %d %d %d%s", field[0], field[1], field[2], field[3], c[0],
                      c[1], c[2], line_end);
        f.text += record;
    }
    return f;
}

// `records` copies of one record: the records of a frame far larger than
// the table, after a header that announces them.
inline std::string surplus_records(int records) {
    std::string text;
    for (int i = 0; i < records; i++)
        text += "0.12345 -0.54321 0.33333 0.15000 1 0 1\n";
    return text;
}

// Writes `megabytes` MiB of such records to `f`; true when all were written.
inline bool write_surplus_records(FILE* f, int megabytes) {
    const std::string block = surplus_records((1 << 20) / 40 + 1);
    bool ok = true;
    for (int i = 0; i < megabytes; i++)
        ok = ok && std::fwrite(block.data(), 1, block.size(), f) == block.size();
    return ok;
}
