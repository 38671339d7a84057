// The swap interval through WGL, where freeglut runs on Windows.
#include <windows.h>

#include <GL/gl.h>

#include "pace.h"
#include "window.h"

namespace {

// Finds the swap control through wglGetProcAddress, which needs a current GL context, and reports
// whether the interval of 1 was accepted.
typedef const char*(WINAPI* WglExtensionsFunction)(void);
typedef BOOL(WINAPI* WglSwapIntervalFunction)(int);

}  // namespace

bool set_swap_interval() {
    auto extensions = (WglExtensionsFunction)(void*)wglGetProcAddress("wglGetExtensionsStringEXT");
    // The list's own getter is an extension too, so its pointer is tested before the call.
    if (!extensions || !has_extension(extensions(), "WGL_EXT_swap_control"))
        return false;
    auto swap_interval = (WglSwapIntervalFunction)(void*)wglGetProcAddress("wglSwapIntervalEXT");
    return swap_interval && swap_interval(1);
}
