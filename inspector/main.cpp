// borvex-check: tells what the viewer makes of a state dump, without a window.
#include <csignal>
#include <cstdio>

#include "check.h"

namespace {

// Ctrl-C ends a followed check with its summary and the status of what was seen.
void on_interrupt(int) {
    check_interrupted = 1;
}

}  // namespace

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
    // The reader holds a large buffer: static storage.
    static DumpReader reader;
    char why[160];
    // A pipe is read to its end, waiting for its writer; followed, it is looked at again and again.
    if (!dump_open(&reader, path, !options.follow, why, sizeof why)) {
        std::fprintf(stderr, "borvex-check: cannot open %s: %s\n", path, why);
        return EXIT_UNUSABLE;
    }
    FileStatus st;
    open_file_status(&reader.file, &st);
    FILE* progress = is_terminal(2) && st.size >= PROGRESS_BYTES ? stderr : nullptr;
    if (options.follow) {
        std::signal(SIGINT, on_interrupt);
        std::signal(SIGTERM, on_interrupt);
    }
    int status = check_dump(&reader, path, options.json, stdout, progress, st.size, options.follow);
    dump_close(&reader);
    return status;
}
