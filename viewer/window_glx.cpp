// The swap interval through GLX, where freeglut runs on X.
#include <GL/glx.h>

#include "pace.h"
#include "window.h"

namespace {

// Asks for an interval of 1 through entry points looked up by name at run time, the EXT one first,
// then the MESA one.
typedef void (*GlxSwapIntervalExtFunction)(Display*, GLXDrawable, int);
typedef int (*GlxSwapIntervalMesaFunction)(unsigned int);

}  // namespace

bool set_swap_interval() {
    Display* display = glXGetCurrentDisplay();
    GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable)
        return false;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    // The extension list is checked first because glXGetProcAddress can return a non-null pointer
    // even for a function the GL does not support.
    if (has_extension(extensions, "GLX_EXT_swap_control")) {
        auto swap_interval = (GlxSwapIntervalExtFunction)glXGetProcAddress((const GLubyte*)"glXSwapIntervalEXT");
        if (swap_interval) {
            // This call returns no status, so true means only that the interval was requested; the
            // pacing measures whether swaps wait.
            swap_interval(display, drawable, 1);
            return true;
        }
    }
    if (has_extension(extensions, "GLX_MESA_swap_control")) {
        auto swap_interval = (GlxSwapIntervalMesaFunction)glXGetProcAddress((const GLubyte*)"glXSwapIntervalMESA");
        // The MESA call returns 0 on success.
        return swap_interval && swap_interval(1) == 0;
    }
    return false;
}
