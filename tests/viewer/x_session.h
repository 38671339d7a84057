// Runs the real viewer on a private virtual X server and drives it the way a
// user would: keys and mouse through xdotool, screenshots through xwd.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A screenshot, RGB rows from the top.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// Pixels whose three channels sum above `threshold`.
int lit_pixels(const Image& image, int threshold = 30);

// The centre of the lit pixels, and their bounding box's width.
struct Blob {
    double cx = 0, cy = 0;
    int width = 0;
    int count = 0;
};
Blob lit_blob(const Image& image, int threshold = 30);

// One Xvfb and, inside it, one borvex process.
struct XSession {
    std::string display;      // ":N"
    pid_t xvfb = -1;
    pid_t viewer = -1;
    std::string window;       // X window id of the viewer, as xdotool prints it
    std::string stderr_path;  // what the viewer wrote to stderr
    std::string x_log;        // why the X server could not be started, in its starter's words
};

// Starts a private Xvfb; false when it cannot, with the reason in x_log.
bool start_x(XSession* s);

// Starts `binary` with `args` and BORVEX_DUMP=`dump` (unset when empty) and
// waits for its window; false when none appears.
bool start_viewer(XSession* s, const std::string& binary, const std::string& dump,
                  const std::vector<std::string>& args = {});

// Runs "xdotool <args>" on the session's display; true when it succeeded.
bool xdotool(const XSession& s, const std::string& args);

// A screenshot of the viewer's window, after letting it draw for `settle_ms`.
Image screenshot(const XSession& s, int settle_ms = 300);

// Milliseconds on a clock that only goes forward.
long long now_ms();

// Screenshots until `done` holds for one, or `timeout_ms` has passed; the last one.
// A loaded machine may take a while to show what a key asked for.
template <class Done>
Image screenshot_until(const XSession& s, Done done, int timeout_ms = 20000) {
    long long until = now_ms() + timeout_ms;
    Image image = screenshot(s, 50);
    while (!done(image) && now_ms() < until)
        image = screenshot(s, 50);
    return image;
}

// A line on the session's state for a failure message: the viewer alive or
// not, the size of a fresh screenshot, and the viewer's stderr.
std::string describe_session(const XSession& s);

// What the viewer has written to stderr so far.
std::string viewer_stderr(const XSession& s);

// Stops the viewer and the X server.
void stop_x(XSession* s);
