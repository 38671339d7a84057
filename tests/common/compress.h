// Gzip'd and zstd'd dumps for the tests, written with zlib's and zstd's own
// calls: a text cut at the given offsets into members (gzip) or frames
// (zstd) one after another, as `cat a.gz b.gz` makes; and UTF-16 dumps, as
// Windows tools write them. Link borvex_compression.
#pragma once

#include <string>
#include <vector>

#include <zlib.h>
#ifdef BORVEX_ZSTD
#include <zstd.h>
#include <zstd_errors.h>
#endif

// Whether this build reads zstd dumps (and so can write them here).
const bool HAVE_ZSTD =
#ifdef BORVEX_ZSTD
    true;
#else
    false;
#endif

// The pieces of `text` between the offsets in `cuts` (ascending, within it).
inline std::vector<std::string> pieces_of(const std::string& text, const std::vector<size_t>& cuts) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t cut : cuts) {
        out.push_back(text.substr(at, cut - at));
        at = cut;
    }
    out.push_back(text.substr(at));
    return out;
}

// `text` as gzip members, one per piece.
inline std::string gzip_text(const std::string& text, const std::vector<size_t>& cuts = {}) {
    std::string out;
    for (const std::string& piece : pieces_of(text, cuts)) {
        z_stream z = {};
        // 15 + 16: the largest window, written with a gzip header.
        if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return "";
        std::string member(deflateBound(&z, (uLong)piece.size()) + 32, '\0');
        z.next_in = (Bytef*)piece.data();
        z.avail_in = (uInt)piece.size();
        z.next_out = (Bytef*)&member[0];
        z.avail_out = (uInt)member.size();
        int rc = deflate(&z, Z_FINISH);
        member.resize(member.size() - z.avail_out);
        deflateEnd(&z);
        if (rc != Z_STREAM_END)
            return "";
        out += member;
    }
    return out;
}

// `text` as zstd frames, one per piece (empty when this build has no zstd).
inline std::string zstd_text(const std::string& text, const std::vector<size_t>& cuts = {}) {
    std::string out;
#ifdef BORVEX_ZSTD
    for (const std::string& piece : pieces_of(text, cuts)) {
        std::string frame(ZSTD_compressBound(piece.size()), '\0');
        size_t n = ZSTD_compress(&frame[0], frame.size(), piece.data(), piece.size(), 3);
        if (ZSTD_isError(n))
            return "";
        frame.resize(n);
        out += frame;
    }
#else
    (void)text;
    (void)cuts;
#endif
    return out;
}

// UTF-8 `text` as UTF-16, little- or big-endian; a UTF-8 byte order mark
// becomes UTF-16's. Characters past U+FFFF become surrogate pairs.
inline std::string utf16_text(const std::string& text, bool big) {
    std::string out;
    auto unit = [&](unsigned u) {
        char hi = (char)(u >> 8), lo = (char)(u & 0xFF);
        out += big ? hi : lo;
        out += big ? lo : hi;
    };
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        unsigned u = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < n && i + k < text.size(); k++)
            u = u << 6 | ((unsigned char)text[i + k] & 0x3F);
        i += n;
        if (u >= 0x10000) {
            unit(0xD800 + ((u - 0x10000) >> 10));
            unit(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
            unit(u);
        }
    }
    return out;
}
