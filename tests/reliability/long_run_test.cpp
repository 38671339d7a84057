// The redraw over a long run, in a real GL context: as many display() calls
// with a full frame of TABLE_ROWS cells as fit in the time budget (a million at
// most), as the idle callback makes them. The spin stays in [0, 360) and keeps
// its step, the camera does not drift at zero velocity, GL reports no error
// and the resident size does not grow.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "frames.h"
#include "memory.h"
#include "gl_context.h"  // GL/glut.h first, then freeglut's own additions

#include <GL/freeglut_ext.h>

#include <borvex/spin.h>
#include "viewer/redraw.h"
#include "viewer/viewer.h"

namespace {

// Mesa's software renderer draws a full frame in tens of milliseconds: the
// budget gives some hundreds of redraws, a million only on fast hardware.
// BORVEX_LONG_RUN_SECONDS sets another budget.
const double DEFAULT_BUDGET_SECONDS = 15;
const long MAX_CALLS = 1000000;
const long MIN_CALLS = 100;
const long RESIDENT_MARGIN_KB = 2048;

#if defined(__SANITIZE_ADDRESS__)
const bool ADDRESS_SANITIZER = true;  // its quarantine keeps freed memory resident on purpose
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool ADDRESS_SANITIZER = true;
#else
const bool ADDRESS_SANITIZER = false;
#endif
#else
const bool ADDRESS_SANITIZER = false;
#endif

using LongRun = GlTest;

TEST_F(LongRun, DisplayKeepsSpinPoseGlStateAndMemory) {
    Random r(104);
    Frame full = random_frame(&r, 0, TABLE_ROWS);
    for (int i = 0; i < TABLE_ROWS; i++) {
        viewer.cells.x[i] = full.x[i];
        viewer.cells.y[i] = full.y[i];
        viewer.cells.z[i] = full.z[i];
        viewer.cells.radius[i] = full.radius[i];
        viewer.cells.red[i] = full.red[i];
        viewer.cells.green[i] = full.green[i];
        viewer.cells.blue[i] = full.blue[i];
    }
    viewer.cell_count = TABLE_ROWS;

    // A warm-up, so that the driver's caches and buffers are in place before measuring.
    for (int i = 0; i < 20; i++)
        display();
    glutMainLoopEvent();
    check_gl_error("the warm-up");
    const std::vector<float> pose = modelview();
    const long resident_before = resident_kb();
    // Close below a full turn, so that the run crosses the wrap to 0 early on.
    viewer.scene_spin = 356.1f;

    const char* budget_env = std::getenv("BORVEX_LONG_RUN_SECONDS");
    const double budget = budget_env ? std::atof(budget_env) : DEFAULT_BUDGET_SECONDS;
    long calls = 0, off_range = 0, off_step = 0, gl_errors = 0, pose_changes = 0, wraps = 0;
    float first_bad_spin = 0;
    auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    while (calls < MAX_CALLS && seconds < budget) {
        float before = viewer.scene_spin;
        display();
        calls++;
        float after = viewer.scene_spin;
        if (!(after >= 0.0f && after < 360.0f) && off_range++ == 0)
            first_bad_spin = after;
        double step = after - before;
        if (step < 0) {
            step += 360.0;
            wraps++;
        }
        if (std::fabs(step - SPIN_STEP) > 1e-4)
            off_step++;
        if (calls % 16 == 0) {
            glutMainLoopEvent();
            gl_errors += glGetError() != GL_NO_ERROR;
            pose_changes += modelview() != pose;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    glFinish();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long resident_after = resident_kb();
    std::cout << calls << " display() calls with " << TABLE_ROWS << " cells in " << seconds << " s ("
              << calls / seconds << " per second); the spin wrapped " << wraps << " times; resident size "
              << resident_before << " kB before, " << resident_after << " kB after\n";

    EXPECT_GE(calls, MIN_CALLS) << "too few redraws for a long run";
    EXPECT_GE(wraps, 1) << "the run never crossed 360 degrees";
    EXPECT_EQ(off_range, 0) << "spin left [0, 360), first at " << first_bad_spin;
    EXPECT_EQ(off_step, 0) << "redraws whose spin step was not " << SPIN_STEP;
    EXPECT_EQ(gl_errors, 0);
    check_gl_error("the last redraw");
    EXPECT_EQ(pose_changes, 0) << "the camera moved at zero velocity";
    EXPECT_EQ(modelview(), pose);
    if (ADDRESS_SANITIZER) {
        std::cout << "resident size not compared: AddressSanitizer keeps freed memory in quarantine; "
                     "the default build compares it\n";
    } else {
        ASSERT_GT(resident_before, 0);
        EXPECT_LE(resident_after - resident_before, RESIDENT_MARGIN_KB) << "resident size grew";
    }
}

}  // namespace
