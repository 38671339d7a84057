#include "png_encode.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const size_t BAND_BYTES = 1 << 18;  // about this many bytes of rows share one block's codes
const int MIN_MATCH = 3, MAX_MATCH = 258;
const int SYMBOLS = 286;            // literals, the block's end and the lengths' codes
const int END_OF_BLOCK = 256;
const int MAX_BITS = 15;            // longest code for a symbol
const int MAX_LENGTH_BITS = 7;      // longest code for a code length
const int FILTER_UP = 2;            // each byte less the one above it
const unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The lengths' codes (257 on): the least length of each, and its extra bits.
const unsigned short LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const unsigned char LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The order in which the code lengths' own code lengths are sent.
const unsigned char LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits packed from the lowest up into bytes, in room made beforehand.
struct BitWriter {
    unsigned char* out;
    size_t at;
    uint64_t pending;
    int count;
};

inline void put_bits(BitWriter* w, uint32_t bits, int n) {
    w->pending |= (uint64_t)bits << w->count;
    w->count += n;
    if (w->count >= 32) {
        for (int k = 0; k < 4; k++)
            w->out[w->at++] = (unsigned char)(w->pending >> (8 * k));
        w->pending >>= 32;
        w->count -= 32;
    }
}

void flush_bits(BitWriter* w) {
    while (w->count > 0) {
        w->out[w->at++] = (unsigned char)w->pending;
        w->pending >>= 8;
        w->count -= 8;
    }
    w->pending = 0;
    w->count = 0;
}

// Huffman code lengths for `n` symbols of these frequencies, none longer
// than `limit`: the frequencies are halved until the tree fits. At least two
// symbols get a code, a spare one when fewer are used, so that every code is complete.
void code_lengths(const uint32_t* freq, int n, int limit, unsigned char* lengths) {
    int order[SYMBOLS], used = 0;
    uint32_t weight[2 * SYMBOLS];
    int parent[2 * SYMBOLS];
    for (int shift = 0;; shift++) {
        used = 0;
        for (int s = 0; s < n; s++) {
            lengths[s] = 0;
            if (freq[s]) {
                weight[s] = std::max<uint32_t>(1, freq[s] >> shift);
                order[used++] = s;
            }
        }
        for (int s = 0; used < 2; s++)
            if (!freq[s]) {
                weight[s] = 1;
                order[used++] = s;
            }
        // Lightest first, the lower symbol first among equals; merged nodes
        // come out in order of weight, so two queues give the tree.
        std::sort(order, order + used, [&](int a, int b) { return weight[a] != weight[b] ? weight[a] < weight[b] : a < b; });
        int leaf = 0, node = n, made = n;
        auto lightest = [&]() {
            if (leaf < used && (node == made || weight[order[leaf]] <= weight[node]))
                return order[leaf++];
            return node++;
        };
        for (int k = 0; k < used - 1; k++) {
            int a = lightest(), b = lightest();
            weight[made] = weight[a] + weight[b];
            parent[a] = parent[b] = made;
            made++;
        }
        // Depths from the root down: a node's parent was made after it.
        int depth[2 * SYMBOLS];
        depth[made - 1] = 0;
        int deepest = 0;
        for (int k = made - 2; k >= n; k--)
            depth[k] = depth[parent[k]] + 1;
        for (int k = 0; k < used; k++) {
            int s = order[k];
            lengths[s] = (unsigned char)(depth[parent[s]] + 1);
            deepest = std::max(deepest, (int)lengths[s]);
        }
        if (deepest <= limit)
            return;
    }
}

// The canonical codes of these lengths, reversed, as they are sent lowest bit first.
void canonical_codes(const unsigned char* lengths, int n, uint16_t* codes) {
    int count[MAX_BITS + 1] = {}, next[MAX_BITS + 2] = {};
    for (int s = 0; s < n; s++)
        count[lengths[s]]++;
    count[0] = 0;
    for (int b = 1; b <= MAX_BITS; b++)
        next[b + 1] = (next[b] + count[b]) << 1;
    for (int s = 0; s < n; s++) {
        int len = lengths[s];
        if (!len)
            continue;
        unsigned code = (unsigned)next[len]++, reversed = 0;
        for (int b = 0; b < len; b++)
            reversed |= ((code >> b) & 1) << (len - 1 - b);
        codes[s] = (uint16_t)reversed;
    }
}

// One code-length symbol of a block's header and its extra bits.
struct LengthOp {
    unsigned char symbol, extra;
};

// The header's code lengths as runs: 16 repeats the last length 3 to 6
// times, 17 and 18 give 3 to 10 and 11 to 138 zeros.
int length_runs(const unsigned char* lengths, int n, LengthOp* ops) {
    int count = 0;
    for (int i = 0; i < n;) {
        int value = lengths[i], run = 1;
        while (i + run < n && lengths[i + run] == value)
            run++;
        if (value == 0) {
            run = std::min(run, 138);
            if (run >= 11)
                ops[count++] = {18, (unsigned char)(run - 11)};
            else if (run >= 3)
                ops[count++] = {17, (unsigned char)(run - 3)};
            else
                for (int k = 0; k < run; k++)
                    ops[count++] = {0, 0};
            i += run;
            continue;
        }
        ops[count++] = {(unsigned char)value, 0};
        int rest = run - 1;
        while (rest >= 3) {
            int r = std::min(rest, 6);
            ops[count++] = {16, (unsigned char)(r - 3)};
            rest -= r;
        }
        for (int k = 0; k < rest; k++)
            ops[count++] = {(unsigned char)value, 0};
        i += run;
    }
    return count;
}

const uint16_t MATCH = 0x8000;  // a token at or above this is a match of its length less MATCH

// The length code (0 to 28) of a match of `length` bytes.
int length_code(int length) {
    int c = 0;
    while (c < 28 && LENGTH_BASE[c + 1] <= length)
        c++;
    return c;
}

// Everything one encoding works in, made once for the image.
struct Encoder {
    uint16_t* tokens;            // one band's literals and matches
    size_t token_room;
    unsigned char* row;          // this row, filtered
    unsigned char length_symbol[MAX_MATCH + 1];  // each match length's code, 0 to 28
};

// Room for `more` bytes after those written; false when there is no memory.
bool reserve(PngBytes* out, size_t more) {
    if (out->size + more <= out->room)
        return true;
    size_t room = std::max(out->size + more, out->room + out->room / 2);
    unsigned char* grown = (unsigned char*)std::realloc(out->data, room);
    if (!grown)
        return false;
    out->data = grown;
    out->room = room;
    return true;
}

// Four bytes, the highest first, as PNG's numbers are.
void put_u32(unsigned char* at, uint32_t v) {
    at[0] = (unsigned char)(v >> 24), at[1] = (unsigned char)(v >> 16), at[2] = (unsigned char)(v >> 8);
    at[3] = (unsigned char)v;
}

// Appends a chunk of `type` whose `length` bytes of data are already in place after its 8 head bytes at `start`.
void close_chunk(PngBytes* out, size_t start, const char* type, size_t length) {
    put_u32(out->data + start, (uint32_t)length);
    std::memcpy(out->data + start + 4, type, 4);
    uLong crc = crc32(0L, out->data + start + 4, (uInt)(4 + length));
    put_u32(out->data + start + 8 + length, (uint32_t)crc);
    out->size = start + 12 + length;
}

// Tokens of one filtered row of `n` bytes, its filter byte first: literals,
// and matches of the pixel `distance` bytes before. Counts each symbol.
size_t tokenize_row(const Encoder* e, const unsigned char* f, int n, int distance, uint16_t* tokens, uint32_t* freq) {
    size_t t = 0;
    tokens[t++] = FILTER_UP;
    freq[FILTER_UP]++;
    int j = 0;
    while (j < n) {
        if (j >= distance && f[j] == f[j - distance]) {
            int k = j + 1;
            uint64_t a, b;
            while (k + 8 <= n && (std::memcpy(&a, f + k, 8), std::memcpy(&b, f + k - distance, 8), a == b))
                k += 8;
            while (k < n && f[k] == f[k - distance])
                k++;
            int run = k - j;
            while (run >= MIN_MATCH) {
                int m = std::min(run, MAX_MATCH);
                if (run - m > 0 && run - m < MIN_MATCH)
                    m = run - MIN_MATCH;
                tokens[t++] = (uint16_t)(MATCH + m);
                freq[257 + e->length_symbol[m]]++;
                run -= m;
            }
            // A repeat too short to be a match goes as literals.
            for (j = k - run; j < k; j++) {
                tokens[t++] = f[j];
                freq[f[j]]++;
            }
            continue;
        }
        tokens[t++] = f[j];
        freq[f[j]]++;
        j++;
    }
    return t;
}

// One block of tokens, with its own codes; the distance of every match is `distance`.
void write_block(BitWriter* w, const uint16_t* tokens, size_t count, uint32_t* freq, int distance, bool last,
                 const Encoder* e) {
    freq[END_OF_BLOCK]++;
    unsigned char lengths[SYMBOLS + 2];
    uint16_t codes[SYMBOLS];
    code_lengths(freq, SYMBOLS, MAX_BITS, lengths);
    canonical_codes(lengths, SYMBOLS, codes);
    int symbols = SYMBOLS;
    while (symbols > 257 && lengths[symbols - 1] == 0)
        symbols--;
    // Two distance codes of one bit: the matches' own, and distance 1, never used.
    int distance_code = distance - 1, distances = distance_code + 1;
    unsigned char all[SYMBOLS + 32];
    std::memcpy(all, lengths, symbols);
    for (int d = 0; d < distances; d++)
        all[symbols + d] = d == 0 || d == distance_code ? 1 : 0;
    LengthOp ops[SYMBOLS + 32];
    int op_count = length_runs(all, symbols + distances, ops);
    uint32_t op_freq[19] = {};
    for (int k = 0; k < op_count; k++)
        op_freq[ops[k].symbol]++;
    unsigned char op_lengths[19];
    uint16_t op_codes[19];
    code_lengths(op_freq, 19, MAX_LENGTH_BITS, op_lengths);
    canonical_codes(op_lengths, 19, op_codes);
    int sent = 19;
    while (sent > 4 && op_lengths[LENGTH_ORDER[sent - 1]] == 0)
        sent--;

    put_bits(w, last ? 1 : 0, 1);
    put_bits(w, 2, 2);
    put_bits(w, (uint32_t)(symbols - 257), 5);
    put_bits(w, (uint32_t)(distances - 1), 5);
    put_bits(w, (uint32_t)(sent - 4), 4);
    for (int k = 0; k < sent; k++)
        put_bits(w, op_lengths[LENGTH_ORDER[k]], 3);
    for (int k = 0; k < op_count; k++) {
        int s = ops[k].symbol;
        put_bits(w, op_codes[s], op_lengths[s]);
        if (s == 16)
            put_bits(w, ops[k].extra, 2);
        else if (s == 17)
            put_bits(w, ops[k].extra, 3);
        else if (s == 18)
            put_bits(w, ops[k].extra, 7);
    }
    for (size_t k = 0; k < count; k++) {
        unsigned t = tokens[k];
        if (t < MATCH) {
            put_bits(w, codes[t], lengths[t]);
            continue;
        }
        int m = (int)(t - MATCH), c = e->length_symbol[m];
        put_bits(w, codes[257 + c], lengths[257 + c]);
        put_bits(w, (uint32_t)(m - LENGTH_BASE[c]), LENGTH_EXTRA[c]);
        put_bits(w, 1, 1);  // the distance's code, after distance 1's
    }
    put_bits(w, codes[END_OF_BLOCK], lengths[END_OF_BLOCK]);
}

// One row of RGBA pixels as `CHANNELS` bytes each, less the row `above` (none for the first).
template <int CHANNELS>
void filter_row(const unsigned char* here, const unsigned char* above, int width, unsigned char* f) {
    if (!above) {
        for (int x = 0; x < width; x++)
            for (int c = 0; c < CHANNELS; c++)
                f[x * CHANNELS + c] = here[4 * x + c];
        return;
    }
    for (int x = 0; x < width; x++)
        for (int c = 0; c < CHANNELS; c++)
            f[x * CHANNELS + c] = (unsigned char)(here[4 * x + c] - above[4 * x + c]);
}

}  // namespace

bool encode_png(const unsigned char* rgba, int width, int height, int channels, PngBytes* out) {
    size_t n = (size_t)width * channels;
    size_t band_rows = std::max<size_t>(1, BAND_BYTES / (n + 1));
    Encoder e = {};
    for (int m = MIN_MATCH; m <= MAX_MATCH; m++)
        e.length_symbol[m] = (unsigned char)length_code(m);
    e.token_room = band_rows * (n + 1);
    e.tokens = (uint16_t*)std::malloc(sizeof(uint16_t) * e.token_room);
    e.row = (unsigned char*)std::malloc(n ? n : 1);
    bool ok = width > 0 && height > 0 && e.tokens && e.row && reserve(out, 8 + 25 + 8 + 2);
    size_t idat = 8 + 25;
    if (ok) {
        std::memcpy(out->data, SIGNATURE, 8);
        unsigned char* head = out->data + 16;
        put_u32(head, (uint32_t)width), put_u32(head + 4, (uint32_t)height);
        head[8] = 8, head[9] = channels == 4 ? 6 : 2, head[10] = head[11] = head[12] = 0;
        close_chunk(out, 8, "IHDR", 13);
        out->data[idat + 8] = 0x78, out->data[idat + 9] = 0x01;  // deflate, a 32 kB window, the fastest level
        out->size = idat + 10;
    }
    uLong adler = adler32(0L, nullptr, 0);
    BitWriter w = {nullptr, out->size, 0, 0};
    for (int y0 = 0; ok && y0 < height; y0 += (int)band_rows) {
        int y1 = std::min(height, y0 + (int)band_rows);
        uint32_t freq[SYMBOLS] = {};
        size_t count = 0;
        for (int y = y0; y < y1; y++) {
            const unsigned char* here = rgba + (size_t)y * width * 4;
            const unsigned char* above = y > 0 ? here - (size_t)width * 4 : nullptr;
            unsigned char* f = e.row;
            if (channels == 3)
                filter_row<3>(here, above, width, f);
            else
                filter_row<4>(here, above, width, f);
            const unsigned char filter = FILTER_UP;
            adler = adler32(adler, &filter, 1);
            adler = adler32(adler, f, (uInt)n);
            count += tokenize_row(&e, f, (int)n, channels, e.tokens + count, freq);
        }
        // Room for the block's worst case: at most 21 bits a token, and its codes.
        out->size = w.at;
        if (!reserve(out, count * 3 + 1024)) {
            ok = false;
            break;
        }
        w.out = out->data;
        write_block(&w, e.tokens, count, freq, channels, y1 == height, &e);
    }
    // The stream's check, then the chunk's, and the end.
    if (ok) {
        flush_bits(&w);
        out->size = w.at;
        ok = reserve(out, 4 + 4 + 12);
    }
    if (ok) {
        put_u32(out->data + out->size, (uint32_t)adler);
        out->size += 4;
        size_t length = out->size - idat - 8;
        ok = length <= 0x7fffffffULL;
        if (ok) {
            close_chunk(out, idat, "IDAT", length);
            size_t end = out->size;
            close_chunk(out, end, "IEND", 0);
        }
    }
    std::free(e.tokens);
    std::free(e.row);
    return ok;
}
