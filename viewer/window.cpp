#include "window.h"

#include <GL/glut.h>
#include <GL/freeglut_ext.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <borvex/draw.h>
#include <borvex/lens.h>
#include <borvex/process.h>
#include "controls.h"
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
                             "without one as xvfb-run -a borvex, which needs xvfb and xauth installed "
                             "(Debian: apt-get install xvfb xauth)\n", what);
    else
        std::fprintf(stderr, "borvex: %s\n", what);
    std::exit(1);
}

}  // namespace

void start_pacing() {
    bool off = pacing_turned_off(std::getenv("vblank_mode"));
    pacing = pacing_start(off, !off && set_swap_interval());
    // The pace's short sleeps, not rounded up to the system's timer step.
    if (!off)
        fine_timer_begin();
}

void paced_redraw() {
    sleep_seconds(pace_wait(&pacing, wall_seconds()));
    pace_redraw_begins(&pacing, wall_seconds(), pace_needs_cpu(&pacing) ? cpu_seconds() : 0);
    display();
}

void init_window(int* argc, char** argv) {
    glutInitErrorFunc(window_error);
    // freeglut for Windows takes DISPLAY for the name of a monitor, but there
    // the variable is X's, and its monitor is never found: a warning on
    // stderr and a default screen.
    forget_x_display();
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
