#include "window.h"

#include <GL/glut.h>
#include <GL/freeglut_ext.h>
#ifdef _WIN32
#include <mmsystem.h>
#else
#include <GL/glx.h>
#endif

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls.h"
#include "draw.h"
#include "lens.h"
#include "pace.h"
#include "redraw.h"
#include "viewer.h"

const char* const WINDOW_TITLE = "Borvex Display";
Pacing pacing = pacing_start(false, false);

namespace {

// freeglut's own words, in the viewer's one-line form; without a display
// they say what to do about it. freeglut cannot go on after an error.
void window_error(const char* format, va_list args) {
    char what[512];
    std::vsnprintf(what, sizeof what, format, args);
    if (std::strstr(what, "display"))
        std::fprintf(stderr, "borvex: %s: the viewer needs a display: run it in an X session, or for a trial "
                             "without one as xvfb-run -a borvex\n", what);
    else
        std::fprintf(stderr, "borvex: %s\n", what);
    std::exit(1);
}

#ifdef _WIN32
typedef const char*(WINAPI* WglExtensionsFunction)(void);
typedef BOOL(WINAPI* WglSwapIntervalFunction)(int);
#else
typedef void (*GlxSwapIntervalExtFunction)(Display*, GLXDrawable, int);
typedef int (*GlxSwapIntervalMesaFunction)(unsigned int);
#endif

}  // namespace

bool set_swap_interval() {
#ifdef _WIN32
    auto extensions = (WglExtensionsFunction)(void*)wglGetProcAddress("wglGetExtensionsStringEXT");
    if (!extensions || !has_extension(extensions(), "WGL_EXT_swap_control"))
        return false;
    auto swap_interval = (WglSwapIntervalFunction)(void*)wglGetProcAddress("wglSwapIntervalEXT");
    return swap_interval && swap_interval(1);
#else
    Display* display = glXGetCurrentDisplay();
    GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable)
        return false;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (has_extension(extensions, "GLX_EXT_swap_control")) {
        auto swap_interval = (GlxSwapIntervalExtFunction)glXGetProcAddress((const GLubyte*)"glXSwapIntervalEXT");
        if (swap_interval) {
            swap_interval(display, drawable, 1);
            return true;
        }
    }
    if (has_extension(extensions, "GLX_MESA_swap_control")) {
        auto swap_interval = (GlxSwapIntervalMesaFunction)glXGetProcAddress((const GLubyte*)"glXSwapIntervalMESA");
        return swap_interval && swap_interval(1) == 0;
    }
    return false;
#endif
}

void start_pacing() {
    bool off = pacing_turned_off(std::getenv("vblank_mode"));
    pacing = pacing_start(off, !off && set_swap_interval());
#ifdef _WIN32
    // Windows sleeps in steps of its timer's period, 15.6 ms unless asked for 1.
    if (!off)
        timeBeginPeriod(1);
#endif
}

void paced_redraw() {
    sleep_seconds(pace_wait(&pacing, wall_seconds()));
    pace_redraw_begins(&pacing, wall_seconds(), pacing.mode == PACE_MEASURING ? cpu_seconds() : 0);
    display();
}

void init_window(int* argc, char** argv) {
    glutInitErrorFunc(window_error);
#ifdef _WIN32
    // freeglut for Windows takes DISPLAY for the name of a monitor, but there
    // the variable is X's (set for an X server beside WSL, or by wine), and
    // its monitor is never found: a warning on stderr and a default screen.
    _putenv("DISPLAY=");
#endif
    glutInit(argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(viewer.window_width, viewer.window_height);
    glutInitWindowPosition(WINDOW_X, WINDOW_Y);
    glutCreateWindow(WINDOW_TITLE);
    start_pacing();
    glutDisplayFunc(display);
    // Redrawing whenever idle keeps the cluster turning and the camera flying,
    // at the display's pace: events wait at most the rest of one redraw's share.
    glutIdleFunc(paced_redraw);
    glutMouseFunc(mouse_button);
    glutMotionFunc(mouse_motion);
    glutKeyboardFunc(keyboard);
    glutSpecialFunc(special_keys);
    glutReshapeFunc(reshape);
    glEnable(GL_DEPTH_TEST);
}

void init_lighting() {
    setup_lighting(viewer.light_position, viewer.spot_direction);
}

void reshape(int width, int height) {
    // A minimised window reports a height of 0; keep the last good projection.
    if (height == 0)
        return;
    viewer.window_width = width;
    viewer.window_height = height;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, viewer.window_width, viewer.window_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(FIELD_OF_VIEW, (double)viewer.window_width / viewer.window_height, NEAR_PLANE, FAR_PLANE);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // The modelview holds the camera pose: it stays as it is, and stays current
    // for the callbacks that move the camera.
    glMatrixMode(GL_MODELVIEW);
    glutPostRedisplay();
}
