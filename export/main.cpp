// borvex-export: writes a state dump's frames for ParaView, OVITO, ASE and pandas.
#include <csignal>
#include <cstdio>

#include <borvex/console.h>
#include "options.h"
#include "run.h"

namespace {

// Ctrl-C and SIGTERM end the export after the frame in hand, its files
// whole; a second one ends it at once, as a read waiting on a pipe's writer
// would not see the first.
void on_interrupt(int signal_number) {
    export_interrupted = 1;
    std::signal(signal_number, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
    console_utf8_begin();
    ExportOptions options;
    parse_export_options(argc, argv, &options);
    if (options.error[0]) {
        print_refusal(stderr, &EXPORT_WORDING, options.error);
        return EXIT_UNUSABLE;
    }
    if (options.help) {
        print_export_usage(stdout);
        return EXIT_CLEAN;
    }
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
#ifdef SIGPIPE
    // A reader of standard output that goes away shows as a failed write, told in one line.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return run_export(&options);
}
