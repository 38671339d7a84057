// Writes the fuzzer's generated seeds into a directory: dumps of random
// frames like the sample simulation's, with line ends of both kinds, frames
// past the table's size, empty and negative counts, and one that ends inside
// a frame, and some of them gzip'd, zstd'd or in UTF-16. They join the hand-written
// seeds in tests/fuzz_corpus.
//
// usage: write_seeds DIRECTORY
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>
#include <zstd.h>

#include "frames.h"

namespace {

// The table's size in the viewer; a frame of more cells is read and partly left out.
const int TABLE_ROWS = 104;

bool write_seed(const std::string& dir, const char* name, const std::string& text) {
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// `text` as one gzip member.
std::string gzip(const std::string& text) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    std::vector<unsigned char> out(compressBound((uLong)text.size()) + 64);
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return "";
    z.next_in = (Bytef*)text.data();
    z.avail_in = (uInt)text.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int rc = deflate(&z, Z_FINISH);
    size_t made = out.size() - z.avail_out;
    deflateEnd(&z);
    return rc == Z_STREAM_END ? std::string((const char*)out.data(), made) : "";
}

// `text` as one zstd frame.
std::string zstd(const std::string& text) {
    std::vector<char> out(ZSTD_compressBound(text.size()));
    size_t made = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
    return ZSTD_isError(made) ? "" : std::string(out.data(), made);
}

// ASCII `text` as UTF-16 after its byte order mark, as Windows tools write it.
std::string utf16(const std::string& text, bool big) {
    std::string out = big ? "\xfe\xff" : "\xff\xfe";
    for (char c : text) {
        out += big ? '\0' : c;
        out += big ? c : '\0';
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_seeds DIRECTORY\n");
        return 2;
    }
    std::string dir = argv[1];
    Random r(2024);
    std::string growing, crlf, surplus, counts, unfinished;
    for (int i = 0; i < 12; i++)
        growing += random_frame(&r, i, 1 + i * 3).text;
    for (int i = 0; i < 4; i++)
        crlf += random_frame(&r, i, 2 + i, "\r\n").text;
    surplus = random_frame(&r, 0, TABLE_ROWS + 3).text + random_frame(&r, 1, TABLE_ROWS).text;
    counts = random_frame(&r, 0, 3).text + "1 0\n" + random_frame(&r, 2, 2).text + "3 -4\n" +
             random_frame(&r, 4, 1).text;
    std::string last = random_frame(&r, 1, 5).text;
    unfinished = random_frame(&r, 0, 4).text + last.substr(0, last.size() / 2);
    bool ok = write_seed(dir, "random_growing.txt", growing) && write_seed(dir, "random_crlf.txt", crlf) &&
              write_seed(dir, "random_surplus.txt", surplus) && write_seed(dir, "random_counts.txt", counts) &&
              write_seed(dir, "random_unfinished.txt", unfinished) &&
              write_seed(dir, "random_crlf.txt.gz", gzip(crlf)) &&
              write_seed(dir, "random_counts.txt.zst", zstd(counts)) &&
              write_seed(dir, "random_two_members.gz", gzip(unfinished) + gzip(last)) &&
              write_seed(dir, "random_crlf_utf16le.txt", utf16(crlf, false)) &&
              write_seed(dir, "random_surplus_utf16be.txt", utf16(surplus, true));
    return ok ? 0 : 1;
}
