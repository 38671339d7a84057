// The keyboard and mouse bindings: velocity and pitch without a window, and
// the turns they give the camera pose in a real GL context.
#include <GL/glut.h>

#include <string>

#include "viewer/controls.h"
#include "gl_context.h"
#include "viewer/redraw.h"
#include "viewer/viewer.h"

namespace {

// A key press: a character, or a special key when `special` is set.
struct Press {
    // GLUT's special key codes overlap character codes: GLUT_KEY_LEFT is 100, as is 'd'. The
    // number alone is therefore ambiguous, and `special` must go with it.
    int key;
    bool special;
};
const Press LEFT = {GLUT_KEY_LEFT, true}, RIGHT = {GLUT_KEY_RIGHT, true}, UP = {GLUT_KEY_UP, true},
            DOWN = {GLUT_KEY_DOWN, true}, PAGE_UP = {GLUT_KEY_PAGE_UP, true}, END = {GLUT_KEY_END, true},
            INSERT = {GLUT_KEY_INSERT, true}, F1 = {GLUT_KEY_F1, true};
// The cast keeps a character above 127 from becoming a negative key where char is signed.
Press chr(char c) { return {(unsigned char)c, false}; }

// Calls the handler directly, as GLUT would, so no window or event loop is needed; the mouse
// position passed is 0, 0.
void press(const Press& p) {
    if (p.special)
        special_keys(p.key, 0, 0);
    else
        keyboard((unsigned char)p.key, 0, 0);
}

TEST(Keys, VelocityAfterPresses) {
    // Sums are made in float, the way the velocity accumulates.
    float three = 0.0f;
    // Added up step by step because the check below compares floats exactly, so the expected value
    // must round as the handler's own sum does.
    for (int i = 0; i < 3; i++)
        three += 0.2f;
    // Letters add to the velocity while arrows set it: after three 'a' presses x is about 0.6, and
    // the left arrow makes it 0.2, not 0.8. Keys expected to do nothing start from 1, 2, 3, so
    // that a key clearing a component would show.
    struct Case {
        const char* name;
        std::vector<Press> presses;
        float start[3];
        float expected[3];
    } cases[] = {
        {"a three times", {chr('a'), chr('a'), chr('a')}, {0, 0, 0}, {three, 0, 0}},
        {"then the left arrow", {chr('a'), chr('a'), chr('a'), LEFT}, {0, 0, 0}, {0.2f, 0, 0}},
        {"d and the right arrow", {chr('d'), chr('d'), RIGHT}, {0, 0, 0}, {-0.2f, 0, 0}},
        {"d undoes a", {chr('a'), chr('d')}, {0, 0, 0}, {0, 0, 0}},
        {"w and s on z", {chr('w'), chr('w'), chr('s')}, {0, 0, 0}, {0, 0, 0.2f + 0.2f - 0.2f}},
        {"up and down arrows set z", {chr('w'), chr('w'), UP}, {0, 0, 0}, {0, 0, 0.2f}},
        {"down arrow", {DOWN}, {0, 0, 3.0f}, {0, 0, -0.2f}},
        {"space stops only y", {chr(' ')}, {1.0f, -0.2f, 2.0f}, {1.0f, 0.0f, 2.0f}},
        {"upper case does nothing", {chr('A'), chr('D'), chr('W'), chr('S'), chr('Q'), chr('E')}, {1, 2, 3}, {1, 2, 3}},
        {"other keys do nothing", {chr('x'), chr('\r'), chr(27), PAGE_UP, END, INSERT, F1}, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `viewer` is shared by the handlers, so each case resets it first; the start velocity
        // must come after, or the reset would overwrite it.
        viewer = initial_viewer_state();
        for (int i = 0; i < 3; i++)
            viewer.camera_velocity[i] = c.start[i];
        for (const Press& p : c.presses)
            press(p);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(viewer.camera_velocity[i], c.expected[i]) << "component " << i;
        // None of the keys in the table may tilt the view.
        EXPECT_EQ(viewer.camera_pitch, 0.0f);
    }
}

TEST(Mouse, ButtonsSetTheVerticalVelocityAndReleasesKeepIt) {
    struct Case {
        int button;
        // 0.7 is the velocity set before the press, so it stands for a button that leaves y alone.
        float expected_y;
    } cases[] = {
        {GLUT_RIGHT_BUTTON, 0.2f},
        {GLUT_MIDDLE_BUTTON, -0.2f},
        {GLUT_LEFT_BUTTON, 0.7f},
        {3, 0.7f},  // a wheel step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("button " + std::to_string(c.button));
        viewer = initial_viewer_state();
        viewer.camera_velocity[0] = 1.0f;
        viewer.camera_velocity[1] = 0.7f;
        mouse_button(c.button, GLUT_DOWN, 12, 34);
        EXPECT_EQ(viewer.camera_velocity[1], c.expected_y);
        EXPECT_EQ(viewer.drag_button, c.button);
        EXPECT_EQ(viewer.last_mouse_x, 12);
        EXPECT_EQ(viewer.last_mouse_y, 34);
        // Released at another point on purpose: last_mouse_x must still be 12, the place of the
        // press, not 50.
        mouse_button(c.button, GLUT_UP, 50, 60);
        EXPECT_EQ(viewer.camera_velocity[1], c.expected_y);
        EXPECT_EQ(viewer.camera_velocity[0], 1.0f);
        EXPECT_EQ(viewer.last_mouse_x, 12);
    }
}

TEST(Mouse, OnlyALeftDragTurnsAndTilts) {
    viewer = initial_viewer_state();
    press_button(&viewer, GLUT_LEFT_BUTTON, GLUT_DOWN, 100, 100);
    // Half a degree per pixel: 10 to the right returns a turn of 5, and 6 up changes the pitch by
    // -3. Halves are exact in float, so equality is fair.
    EXPECT_EQ(drag(&viewer, 110, 94), 5.0f);
    EXPECT_EQ(viewer.camera_pitch, -3.0f);
    // Measured from the last position, not from the press: 107 - 110 gives -1.5, and 101 - 94 adds
    // 3.5 to the pitch of -3.
    EXPECT_EQ(drag(&viewer, 107, 101), -1.5f);
    EXPECT_EQ(viewer.camera_pitch, 0.5f);

    // A right or middle drag turns nothing, but the position still follows.
    for (int button : {GLUT_RIGHT_BUTTON, GLUT_MIDDLE_BUTTON}) {
        press_button(&viewer, button, GLUT_DOWN, 200, 200);
        EXPECT_EQ(drag(&viewer, 260, 150), 0.0f);
        EXPECT_EQ(viewer.camera_pitch, 0.5f);
        EXPECT_EQ(viewer.last_mouse_x, 260);
        EXPECT_EQ(viewer.last_mouse_y, 150);
    }
    // A later left drag starts from its own press.
    press_button(&viewer, GLUT_LEFT_BUTTON, GLUT_DOWN, 10, 10);
    // The press moved the last position to 10; measured from the earlier 260 the turn would be
    // -123.
    EXPECT_EQ(drag(&viewer, 14, 10), 2.0f);

    // Another button during the drag ends the turning for the rest of it,
    // even once that button is up again.
    press_button(&viewer, GLUT_RIGHT_BUTTON, GLUT_DOWN, 14, 10);
    press_button(&viewer, GLUT_RIGHT_BUTTON, GLUT_UP, 14, 10);
    // A left drag over these 26 pixels would have returned 13.
    EXPECT_EQ(drag(&viewer, 40, 30), 0.0f);
    EXPECT_EQ(viewer.camera_pitch, 0.5f);
}

using ControlsGl = GlTest;

TEST_F(ControlsGl, TurnKeysTurnAboutTheEyesVerticalAxis) {
    // Tilted and moved off the origin, so a turn multiplied on the wrong side of the pose gives a
    // different matrix.
    std::vector<float> pose = mat_mul(rotation_x(20), translation(5, -2, -30));
    load_modelview(pose);
    keyboard('e', 0, 0);
    // The turn is the left factor, so it applies after the pose, in eye space. `pose` carries on
    // through the test, so each check covers all the turns so far.
    pose = mat_mul(rotation_y(1), pose);
    expect_matrix_near(modelview(), pose, 1e-5f);
    keyboard('q', 0, 0);
    keyboard('q', 0, 0);
    pose = mat_mul(rotation_y(-1), mat_mul(rotation_y(-1), pose));
    expect_matrix_near(modelview(), pose, 1e-5f);
    keyboard('E', 0, 0);
    expect_matrix_near(modelview(), pose, 1e-5f);
    check_gl_error("turn keys");
}

TEST_F(ControlsGl, LeftDragTurnsThePoseOtherDragsDoNot) {
    std::vector<float> pose = translation(0, 0, -10);
    load_modelview(pose);
    mouse_button(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 300);
    mouse_motion(330, 290);
    // 30 pixels right make 15 degrees. The 10 pixels up go to camera_pitch alone, and the
    // modelview must hold no tilt.
    pose = mat_mul(rotation_y(15), pose);
    expect_matrix_near(modelview(), pose, 1e-5f);
    EXPECT_EQ(viewer.camera_pitch, -5.0f);

    mouse_button(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 330, 290);
    // The middle press also sets a vertical velocity, but without a redraw the pose must stay
    // where it was.
    mouse_motion(400, 250);
    expect_matrix_near(modelview(), pose, 1e-5f);
    EXPECT_EQ(viewer.camera_pitch, -5.0f);
    check_gl_error("drag");
}

TEST_F(ControlsGl, PitchTiltsTheViewButMovementFollowsTheUntiltedPose) {
    viewer.camera_pitch = 30.0f;
    viewer.camera_velocity[2] = 0.2f;
    std::vector<float> pose = mat_mul(rotation_y(40), translation(1, 0, 0));
    load_modelview(pose);
    for (int i = 0; i < 3; i++) {
        display();
        // Each redraw moves the pose by one velocity step along the eye's untilted z axis, 0.6
        // after three. Were the 30 degree tilt left in the modelview, it would build up from frame
        // to frame and bend the path.
        pose = mat_mul(translation(0, 0, 0.2f), pose);
    }
    expect_matrix_near(modelview(), pose, 1e-4f);
    keyboard('e', 0, 0);
    // A turn between redraws acts on the same untilted pose, so the expected matrix has no pitch
    // in it.
    expect_matrix_near(modelview(), mat_mul(rotation_y(1), pose), 1e-4f);
    check_gl_error("pitched redraw");
}

}  // namespace
