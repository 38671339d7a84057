#include "window.h"

#include <GL/glut.h>

#include "controls.h"
#include "scene.h"
#include "viewer.h"

const char* const WINDOW_TITLE = "Borvex Display";

void init_window(int* argc, char** argv) {
    glutInit(argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(viewer.window_width, viewer.window_height);
    glutInitWindowPosition(WINDOW_X, WINDOW_Y);
    glutCreateWindow(WINDOW_TITLE);
    glutDisplayFunc(display);
    // Redrawing whenever idle keeps the cluster turning and the camera flying.
    glutIdleFunc(display);
    glutMouseFunc(mouse_button);
    glutMotionFunc(mouse_motion);
    glutKeyboardFunc(keyboard);
    glutSpecialFunc(special_keys);
    glutReshapeFunc(reshape);
    glEnable(GL_DEPTH_TEST);
}

void init_lighting() {
    static const GLfloat ambient[] = {0.1f, 0.1f, 0.1f, 0.0f};
    static const GLfloat diffuse[] = {0.7f, 0.7f, 0.7f, 1.0f};
    static const GLfloat white[] = {1.0f, 1.0f, 1.0f, 1.0f};
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    glLightfv(GL_LIGHT0, GL_POSITION, viewer.light_position);
    // With the cutoff left at 180 degrees the light is no spotlight and the
    // exponent shows nothing; 0 is GL's own value and within its range.
    glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 0.0f);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, viewer.spot_direction);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
    glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, 128);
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
