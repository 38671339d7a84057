// borvex-render: draws a state dump's frames as the viewer does, into PNG
// files or a movie, without a window.
#include <malloc.h>

#include <cstdio>

#include <borvex/console.h>
#include "options.h"
#include "run.h"

// Mesa takes and frees large vertex buffers on every draw; left to glibc's
// defaults each would be a fresh mapping from the kernel, which costs a
// quarter of a frame's time.
const int KEEP_BYTES = 256 << 20;

// In a sanitizer build LeakSanitizer would report the few blocks that
// OSMesa keeps of a context's framebuffer after the context is destroyed:
// its own, so they are left out; leaks of this program's code still count.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libOSMesa.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

int main(int argc, char** argv) {
    console_utf8_begin();
    mallopt(M_MMAP_THRESHOLD, KEEP_BYTES);
    mallopt(M_TRIM_THRESHOLD, KEEP_BYTES);
    RenderOptions options;
    parse_render_options(argc, argv, &options);
    if (options.error[0]) {
        print_refusal(stderr, &RENDER_WORDING, options.error);
        return EXIT_UNUSABLE;
    }
    if (options.help) {
        print_render_usage(stdout);
        return EXIT_CLEAN;
    }
    return run_render(&options);
}
