#include <GL/glut.h>

#include <borvex/console.h>
#include "viewer.h"
#include "window.h"

int main(int argc, char** argv) {
    console_utf8_begin();
    // The reader stays open for the whole run.
    DumpReader* reader = dump_new();
    viewer.dump_path = dump_path();
    open_dump(reader, viewer.dump_path);
    viewer.dump_file = reader;
    init_window(&argc, argv);
    init_lighting();
    glutMainLoop();
    return 0;
}
