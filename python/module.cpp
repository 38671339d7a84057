// The extension _borvex: dumps read through the project's reader into
// numpy frames. The pure-Python part (borvex/__init__.py) wraps it: open(),
// follow()'s generator, DumpError and Frame.to_pandas. Each class is bound
// by its own file; binding.h holds what they share.
#include "binding.h"

PYBIND11_MODULE(_borvex, m) {
    m.doc() = "The extension under borvex: dumps read through Borvex Display's reader into numpy frames.";
    init_frame(m);
    init_dump(m);
    init_follower(m);
}
