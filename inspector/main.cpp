// borvex-check: tells what the viewer makes of a state dump, without a window.
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include "check.h"

int main(int argc, char** argv) {
    Options options;
    parse_options(argc, argv, &options);
    if (options.error[0]) {
        std::fprintf(stderr, "borvex-check: %s (see borvex-check --help)\n", options.error);
        return EXIT_UNUSABLE;
    }
    if (options.help) {
        print_usage(stdout);
        return EXIT_CLEAN;
    }
    const char* path = options.path ? options.path : dump_path();
    char why[160];
    FILE* dump = open_dump_file(path, why, sizeof why);
    if (!dump) {
        std::fprintf(stderr, "borvex-check: cannot open %s: %s\n", path, why);
        return EXIT_UNUSABLE;
    }
    // A large buffer: the check reads the whole file once, front to back.
    static char buffer[1 << 20];
    std::setvbuf(dump, buffer, _IOFBF, sizeof buffer);
    struct stat st;
    long long size = fstat(fileno(dump), &st) == 0 ? (long long)st.st_size : 0;
    FILE* progress = isatty(fileno(stderr)) && size >= PROGRESS_BYTES ? stderr : nullptr;
    int status = check_dump(dump, path, options.json, stdout, progress, size);
    std::fclose(dump);
    return status;
}
