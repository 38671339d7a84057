#include <GL/glut.h>

#include "viewer.h"
#include "window.h"

int main(int argc, char** argv) {
    viewer.dump_path = dump_path();
    viewer.dump_file = open_dump(viewer.dump_path);
    init_window(&argc, argv);
    init_lighting();
    glutMainLoop();
    return 0;
}
