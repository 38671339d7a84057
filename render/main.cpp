// borvex-render: draws a state dump's frames as the viewer does, into PNG
// files or a movie, without a window.
#include <cstdio>

#include "options.h"
#include "run.h"

int main(int argc, char** argv) {
    RenderOptions options;
    parse_render_options(argc, argv, &options);
    if (options.error[0]) {
        std::fprintf(stderr, "borvex-render: %s (see borvex-render --help)\n", options.error);
        return EXIT_UNUSABLE;
    }
    if (options.help) {
        print_render_usage(stdout);
        return EXIT_CLEAN;
    }
    return run_render(&options);
}
