// borvex-check: tells what the viewer makes of a state dump, without a window.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "options.h"
#include "platform.h"
#include "progress.h"
#include "run.h"
#include "waiting.h"

namespace {

// Ctrl-C ends a followed check with its summary and the status of what was seen.
void on_interrupt(int) {
    check_interrupted = 1;
}

}  // namespace

int main(int argc, char** argv) {
    console_utf8_begin();
    CheckOptions options;
    parse_check_options(argc, argv, &options);
    if (options.error[0]) {
        print_refusal(stderr, &CHECK_WORDING, options.error);
        return EXIT_UNUSABLE;
    }
    if (options.help) {
        print_check_usage(stdout);
        return EXIT_CLEAN;
    }
    const char* path = options.path ? options.path : dump_path();
    DumpReader* reader = dump_new();
    // Gzip'd and zstd'd runs are read as the text they hold.
    dump_allow_compressed(reader, true);
    dump_set_max_cells(reader, options.max_cells);
    char why[160];
    // Standard input cannot be opened again: it is read to its end, followed or not.
    bool follow = options.follow && std::strcmp(path, "-") != 0;
    // A pipe is read to its end, waiting for its writer; followed, it is
    // looked at again and again, and check_dump tells the wait.
    WaitingFor what;
    bool may_wait = !follow && read_may_wait(path, &what);
    if (may_wait) {
        char line[WAITING_LINE_SIZE];
        waiting_line(line, sizeof line, "borvex-check", path, what);
        arm_waiting_line(line);
    }
    bool opened = dump_open(reader, path, !follow, why, sizeof why);
    if (may_wait && opened)
        read_first_bytes(reader);
    if (may_wait)
        cancel_waiting_line();
    if (!opened) {
        if (!follow) {
            std::fprintf(stderr, "borvex-check: cannot open %s: %s\n", path, why);
            dump_free(reader);
            return EXIT_UNUSABLE;
        }
        // As tail -F does: a dump the simulation has not made yet is waited for.
        std::fprintf(stderr, "borvex-check: cannot open %s: %s; waiting for it\n", path, why);
    }
    FileStatus st;
    dump_status(reader, &st);
    FILE* progress = stderr_is_terminal() && st.size >= PROGRESS_BYTES ? stderr : nullptr;
    if (follow) {
        std::signal(SIGINT, on_interrupt);
        std::signal(SIGTERM, on_interrupt);
    }
    int status = check_dump(reader, path, options.json, stdout, progress, st.size, follow, options.strict);
    dump_free(reader);
    return status;
}
