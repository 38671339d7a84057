// A read-write stream on a file of its own, removed when it is closed.
// std::tmpfile is not used: Windows' C library makes its files in the
// drive's root under names that processes started side by side share, so
// it fails there when the suite runs its tests together.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

struct ScratchStream {
    FILE* file = nullptr;  // null when no file could be made
    std::string path;

    ScratchStream() {
        std::error_code err;
        std::filesystem::path folder = std::filesystem::temp_directory_path(err);
        if (err)
            return;
        std::random_device random;
        unsigned long long name = ((unsigned long long)random() << 32) ^ random();
        path = (folder / ("borvex-scratch-" + std::to_string(name))).string();
        file = std::fopen(path.c_str(), "w+b");
    }
    ~ScratchStream() {
        if (file)
            std::fclose(file);
        if (!path.empty())
            std::remove(path.c_str());
    }
    ScratchStream(const ScratchStream&) = delete;
    ScratchStream& operator=(const ScratchStream&) = delete;
};
