// The window, the lighting and the redraw in a real GL context.
#include <cmath>
#include <cstdlib>
#include <sys/resource.h>

#include <borvex/draw.h>
#include <borvex/spin.h>
#include "gl_context.h"
#include "viewer/redraw.h"
#include "viewer/viewer.h"
#include "viewer/window.h"

namespace {

using RedrawGl = GlTest;

TEST_F(RedrawGl, LightAndMaterialAsSetUp) {
    struct Vector {
        GLenum name;
        float expected[4];
    } light[] = {
        {GL_AMBIENT, {0.1f, 0.1f, 0.1f, 0.0f}},
        {GL_DIFFUSE, {0.7f, 0.7f, 0.7f, 1.0f}},
        {GL_SPECULAR, {1.0f, 1.0f, 1.0f, 1.0f}},
        {GL_POSITION, {-1000.0f, 0.0f, 0.0f, 1.0f}},
    };
    for (const Vector& v : light) {
        float got[4];
        glGetLightfv(GL_LIGHT0, v.name, got);
        for (int i = 0; i < 4; i++)
            EXPECT_FLOAT_EQ(got[i], v.expected[i]) << "light 0 parameter 0x" << std::hex << v.name << " [" << i << "]";
    }
    float exponent = -1, cutoff = -1, shininess = -1, specular[4];
    glGetLightfv(GL_LIGHT0, GL_SPOT_EXPONENT, &exponent);
    glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, &cutoff);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    glGetMaterialfv(GL_BACK, GL_SPECULAR, specular);
    EXPECT_EQ(exponent, 0.0f);
    EXPECT_EQ(cutoff, 180.0f);  // not a spotlight
    EXPECT_EQ(shininess, 128.0f);
    for (float s : specular)
        EXPECT_EQ(s, 1.0f);

    GLenum enabled[] = {GL_LIGHTING, GL_LIGHT0, GL_COLOR_MATERIAL, GL_DEPTH_TEST};
    for (GLenum cap : enabled)
        EXPECT_TRUE(glIsEnabled(cap)) << "capability 0x" << std::hex << cap;
    GLint face = 0, parameter = 0, shade = 0;
    glGetIntegerv(GL_COLOR_MATERIAL_FACE, &face);
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &parameter);
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    EXPECT_EQ(face, GL_FRONT_AND_BACK);
    EXPECT_EQ(parameter, GL_AMBIENT);
    EXPECT_EQ(shade, GL_SMOOTH);
    GLint buffers = 0, depth = 0;
    glGetIntegerv(GL_DOUBLEBUFFER, &buffers);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    EXPECT_TRUE(buffers);
    EXPECT_GT(depth, 0);
}

TEST_F(RedrawGl, LightingLeavesNoErrorPending) {
    init_lighting();
    check_gl_error("init_lighting");
}

TEST_F(RedrawGl, ReshapeSetsViewportAndProjectionAndKeepsTheCamera) {
    std::vector<float> pose = mat_mul(translation(1, 2, 3), rotation_y(30));
    load_modelview(pose);
    reshape(400, 200);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 400);
    EXPECT_EQ(viewport[3], 200);
    EXPECT_EQ(viewer.window_width, 400);
    EXPECT_EQ(viewer.window_height, 200);

    // gluPerspective's matrix written out: 45 degrees, aspect 2, near 1, far 4096.
    float f = (float)(1.0 / std::tan(22.5 * M_PI / 180.0)), n = 1, r = 4096;
    std::vector<float> expected = {f / 2, 0, 0, 0, 0, f, 0, 0, 0, 0, (r + n) / (n - r), -1, 0, 0, 2 * r * n / (n - r), 0};
    std::vector<float> projection(16);
    glGetFloatv(GL_PROJECTION_MATRIX, projection.data());
    expect_matrix_near(projection, expected, 1e-5f);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    expect_matrix_near(modelview(), pose, 0.0f);

    // A height of 0 changes nothing at all.
    reshape(300, 0);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 400);
    EXPECT_EQ(viewport[3], 200);
    EXPECT_EQ(viewer.window_width, 400);
    EXPECT_EQ(viewer.window_height, 200);
    glGetFloatv(GL_PROJECTION_MATRIX, projection.data());
    expect_matrix_near(projection, expected, 1e-5f);
    check_gl_error("reshape");
}

TEST_F(RedrawGl, RedrawMovesThePoseByTheVelocityOnly) {
    viewer.cell_count = 3;
    for (int i = 0; i < 3; i++) {
        viewer.cells.x[i] = 0.3f * i;
        viewer.cells.y[i] = -0.2f;
        viewer.cells.z[i] = 0.1f;
        viewer.cells.radius[i] = 0.15f;
        viewer.cells.red[i] = 1;
    }
    viewer.camera_pitch = 25.0f;
    viewer.camera_velocity[0] = 0.5f;
    viewer.camera_velocity[1] = -1.0f;
    viewer.camera_velocity[2] = 0.2f;
    std::vector<float> pose = mat_mul(rotation_y(-40), translation(3, 0, -7));
    load_modelview(pose);
    for (int redraw = 1; redraw <= 5; redraw++) {
        display();
        pose = mat_mul(translation(0.5f, -1.0f, 0.2f), pose);
        expect_matrix_near(modelview(), pose, 1e-4f);
    }
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    check_gl_error("display");
}

TEST_F(RedrawGl, SpinStepsFromTheFirstRedrawAndStaysInATurn) {
    display();
    EXPECT_FLOAT_EQ(viewer.scene_spin, 0.4f);
    display();
    EXPECT_FLOAT_EQ(viewer.scene_spin, 0.6f);
    EXPECT_NEAR(next_spin(359.9f), 0.1f, 1e-4f);
    EXPECT_NEAR(next_spin(359.7f), 359.9f, 1e-4f);
    float spin = 0.2f;
    for (int i = 0; i < 100000; i++) {
        float next = next_spin(spin);
        ASSERT_GE(next, 0.0f);
        ASSERT_LT(next, 360.0f);
        float step = next >= spin ? next - spin : next + 360.0f - spin;
        ASSERT_NEAR(step, 0.2f, 1e-3f);
        spin = next;
    }
}

TEST_F(RedrawGl, EmptySceneBeforeTheFirstFrameIsBlack) {
    display();
    std::vector<unsigned char> image = read_drawn();
    for (unsigned char v : image)
        ASSERT_EQ(v, 0);
}

// Where a point of the cluster appears: a point at x simulation units, seen
// from the starting camera 100 scene units away, at 45 degrees of view.
int screen_x(float x) {
    double ndc = SCENE_SCALE * x / 100.0 / std::tan(22.5 * M_PI / 180.0);
    return (int)std::lround((ndc + 1.0) * 0.5 * viewer.window_width);
}

TEST_F(RedrawGl, CellsShowTheirColourWhereTheyAre) {
    struct Cell {
        float x;
        int r, g, b;
    } cells[] = {{-0.6f, 1, 0, 0}, {0.0f, 0, 1, 0}, {0.6f, 0, 0, 1}};
    viewer.cell_count = 3;
    for (int i = 0; i < 3; i++) {
        viewer.cells.x[i] = cells[i].x;
        viewer.cells.y[i] = viewer.cells.z[i] = 0.0f;
        viewer.cells.radius[i] = 0.2f;
        viewer.cells.red[i] = cells[i].r;
        viewer.cells.green[i] = cells[i].g;
        viewer.cells.blue[i] = cells[i].b;
    }
    display();
    std::vector<unsigned char> image = read_drawn();
    int mid = viewer.window_height / 2;
    for (const Cell& c : cells) {
        SCOPED_TRACE("cell at x = " + std::to_string(c.x));
        Pixel p = pixel_at(image, screen_x(c.x), mid);
        // The cell's colour lights the ambient term only; the grey diffuse
        // light adds the same to all three channels.
        int own = c.r ? p.r : c.g ? p.g : p.b;
        int other = c.r ? std::max(p.g, p.b) : c.g ? std::max(p.r, p.b) : std::max(p.r, p.g);
        EXPECT_GT(own, other + 30) << "pixel " << p.r << " " << p.g << " " << p.b;
    }
    // Between the cells, above them and in the corners: background.
    int empty[][2] = {{(screen_x(-0.6f) + screen_x(0.0f)) / 2, mid}, {viewer.window_width / 2, mid + 150}, {5, 5},
                      {viewer.window_width - 5, viewer.window_height - 5}};
    for (auto& at : empty) {
        Pixel p = pixel_at(image, at[0], at[1]);
        EXPECT_EQ(p.r + p.g + p.b, 0) << "at " << at[0] << ", " << at[1];
    }
}

TEST_F(RedrawGl, ForwardVelocityBringsTheClusterCloser) {
    viewer.camera_velocity[2] = 0.2f;
    std::vector<float> before = modelview();
    for (int i = 0; i < 10; i++)
        display();
    std::vector<float> after = modelview();
    // The cluster's centre, (0, 0, -100) in the eye's frame at the start.
    EXPECT_NEAR(after[14] - before[14], 2.0f, 1e-4f);
    EXPECT_EQ(after[12], before[12]);
    EXPECT_EQ(after[13], before[13]);
}

// Times this process has been made to wait for a core so far.
long waits_for_a_core() {
    rusage use = {};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_nivcsw;
}

// The idle callback on this display: each redraw begins a share after the
// last at the soonest, sleeping the rest; vblank_mode=0 lets them run. Only
// what holds on a loaded machine is asserted of the clock: a redraw never
// comes sooner than its share; pace_test checks the waits themselves.
TEST_F(RedrawGl, IdleRedrawsKeepThePace) {
    const char* saved = std::getenv("vblank_mode");
    std::string saved_value = saved ? saved : "";
    unsetenv("vblank_mode");
    start_pacing();
    ASSERT_NE(pacing.mode, PACE_OFF);
    const int redraws = PACE_WARMUP_REDRAWS + PACE_CONFIRMATIONS * PACE_MEASURED_REDRAWS + 30;
    std::vector<double> starts;
    double cpu = cpu_seconds();
    for (int i = 0; i < redraws; i++) {
        paced_redraw();
        starts.push_back(pacing.last_start);
    }
    cpu = cpu_seconds() - cpu;
    EXPECT_NEAR(viewer.scene_spin, (float)START_SPIN + redraws * SPIN_STEP, 1e-3f) << "every call redraws once";
    ASSERT_TRUE(pacing.mode == PACE_BY_SLEEP || pacing.mode == PACE_BY_SWAP) << "mode " << pacing.mode;
    std::cout << "pace on this display: " << (pacing.mode == PACE_BY_SWAP ? "the swap" : "sleeping") << "; "
              << redraws << " redraws in " << starts.back() - starts.front() << " s, " << cpu << " s of CPU time\n";
    if (pacing.mode == PACE_BY_SLEEP) {
        // Measured over the redraws after the choice: the first few may have gone on a swap.
        int from = redraws - 30;
        for (int i = from + 1; i < redraws; i++)
            EXPECT_GE(starts[i] - starts[i - 1], FRAME_SECONDS - 1e-6) << "redraw " << i;
    }

    // Were a swap interval set where the software renderer ignores it, the
    // measurement would find the swap not waiting, and sleep. A process the
    // machine keeps waiting for a core looks like a waiting swap for as long
    // as that lasts: then the choice is not the renderer's, and is not checked.
    pacing = pacing_start(false, true);
    long waited = waits_for_a_core();
    for (int i = 0; i < 4 * redraws && pacing.mode == PACE_MEASURING; i++)
        paced_redraw();
    waited = waits_for_a_core() - waited;
    if (!set_swap_interval() && std::string((const char*)glGetString(GL_RENDERER)).find("llvmpipe") == 0) {
        if (pacing.mode != PACE_BY_SLEEP && waited > PACE_MEASURED_REDRAWS)
            std::cout << "the machine is loaded (this process waited for a core " << waited
                      << " times while the swap was measured): the choice of the pace is not checked\n";
        else
            EXPECT_EQ(pacing.mode, PACE_BY_SLEEP) << waited << " waits for a core";
    }

    setenv("vblank_mode", "0", 1);
    start_pacing();
    EXPECT_EQ(pacing.mode, PACE_OFF);
    // Off, nothing is waited for whatever the clock says (pace_test checks
    // pace_wait itself); the redraws still happen.
    for (int i = 0; i < 30; i++) {
        EXPECT_EQ(pace_wait(&pacing, wall_seconds()), 0.0) << "vblank_mode=0 still waits";
        paced_redraw();
    }
    EXPECT_EQ(pacing.mode, PACE_OFF);

    if (saved)
        setenv("vblank_mode", saved_value.c_str(), 1);
    else
        unsetenv("vblank_mode");
    start_pacing();
    check_gl_error("paced_redraw");
}

}  // namespace
