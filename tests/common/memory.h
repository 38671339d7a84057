// The process's own memory, as the kernel counts it.
#pragma once

#include <unistd.h>

#include <cstdio>

// Resident size of this process in kB, from /proc/self/statm; -1 when unknown.
inline long resident_kb() {
    long size = 0, resident = -1;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = -1;
        std::fclose(f);
    }
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}
