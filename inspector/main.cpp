// borvex-check: tells what the viewer makes of a state dump, without a window.
#include <csignal>
#include <cstdio>
#include <cstring>

#include <borvex/console.h>
#include <borvex/progress.h>
#include "options.h"
#include "run.h"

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
    Walk walk;
    walk_init(&walk, "borvex-check", path);
    walk.cell_limit = options.cell_limit;
    // Standard input cannot be opened again: it is read to its end, followed or not.
    walk.follow = options.follow && std::strcmp(path, "-") != 0;
    // A pipe is read to its end, waiting for its writer; followed, it is
    // looked at again and again, and check_dump tells the wait. A followed
    // dump the simulation has not made yet is waited for, as tail -F does.
    if (!walk_open(&walk)) {
        walk_close(&walk);
        return EXIT_UNUSABLE;
    }
    walk_wait_first_bytes(&walk);
    FileStatus st;
    dump_status(walk.reader, &st);
    FILE* progress = stderr_is_terminal() && st.size >= PROGRESS_BYTES ? stderr : nullptr;
    if (walk.follow) {
        std::signal(SIGINT, on_interrupt);
        std::signal(SIGTERM, on_interrupt);
    }
    int status = check_dump(&walk, options.json, stdout, progress, st.size, options.strict);
    walk_close(&walk);
    return status;
}
