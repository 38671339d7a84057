// Renames NEW over DUMP the way a Windows program replaces a file in one
// step, while the viewer runs: MoveFileExW with MOVEFILE_REPLACE_EXISTING.
// Exits 1 with the system's error number when Windows refuses.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: replace_dump NEW DUMP\n");
        return 2;
    }
    if (!MoveFileExW(argv[1], argv[2], MOVEFILE_REPLACE_EXISTING)) {
        std::fprintf(stderr, "replace_dump: MoveFileExW(%ls, %ls, MOVEFILE_REPLACE_EXISTING) failed: error %lu\n",
                     argv[1], argv[2], GetLastError());
        return 1;
    }
    return 0;
}
