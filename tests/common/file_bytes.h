// A whole file's bytes, as the tests read back what a program wrote.
#pragma once

#include <cstdio>
#include <string>

// The bytes of the file at `path`; none when it cannot be read.
inline std::string file_bytes(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    char buf[4096];
    size_t n;
    while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    if (f)
        std::fclose(f);
    return bytes;
}
