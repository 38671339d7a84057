/*
 * Starts a virtual X server through a script and a viewer process inside it, then drives and
 * observes them with xdotool and xwd run as shell commands. An XSession carries the state from
 * call to call: start_x fills in the display and the server's pid, start_viewer needs that display
 * and adds the viewer's pid, window id and stderr file, and the input and screenshot calls use
 * these. Screenshots come back as xwd dumps, which are decoded to plain RGB and measured by
 * lit_blob. stop_x comes last, also after a failed start_viewer, since the child process and its
 * stderr file may already exist by then.
 */
#include "x_session.h"

#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads until end of file, so it returns only when every process holding the pipe's write end has
// closed it. The exit status is dropped: a command that fails without output gives an empty
// string, as a failed popen does.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Most significant byte first, the order of an xwd header: 00 00 01 90 gives 400.
unsigned read32(const unsigned char* p) {
    return (unsigned)p[0] << 24 | (unsigned)p[1] << 16 | (unsigned)p[2] << 8 | p[3];
}

// Decodes an xwd dump of a 24- or 32-bit TrueColor window.
Image parse_xwd(const std::string& data) {
    Image img;
    // The fixed part of an xwd header is 25 words of 4 bytes. A failed xwd leaves less, and the
    // image stays empty.
    if (data.size() < 100)
        return img;
    const unsigned char* d = (const unsigned char*)data.data();
    unsigned header = read32(d), width = read32(d + 16), height = read32(d + 20);
    unsigned byte_order = read32(d + 28), bits = read32(d + 44), line = read32(d + 48);
    unsigned red_mask = read32(d + 56), green_mask = read32(d + 60), blue_mask = read32(d + 64);
    unsigned colours = read32(d + 76);
    // The pixels follow the header and a colour table of 12 bytes an entry.
    size_t start = header + 12 * (size_t)colours;
    // `line` is the bytes in a row, padding included, so rows are stepped by it and not by 4 *
    // width. The size_t casts keep the product from wrapping at 32 bits.
    if (bits != 32 || data.size() < start + (size_t)line * height)
        return img;
    // Counts the zero bits below the mask: 0xff0000 gives 16, so a pixel of 0x336699 has red 0x33.
    // A mask of 0 ends the loop at once.
    auto shift = [](unsigned mask) { int s = 0; while (mask && !(mask & 1)) { mask >>= 1; s++; } return s; };
    img.width = (int)width;
    img.height = (int)height;
    img.rgb.resize(3 * (size_t)width * height);
    for (unsigned y = 0; y < height; y++)
        for (unsigned x = 0; x < width; x++) {
            const unsigned char* p = d + start + (size_t)y * line + 4 * x;
            // A non-zero byte order means the most significant byte comes first.
            unsigned v = byte_order ? read32(p) : (unsigned)p[3] << 24 | (unsigned)p[2] << 16 | (unsigned)p[1] << 8 | p[0];
            unsigned char* o = &img.rgb[3 * ((size_t)y * width + x)];
            o[0] = (unsigned char)((v & red_mask) >> shift(red_mask));
            o[1] = (unsigned char)((v & green_mask) >> shift(green_mask));
            o[2] = (unsigned char)((v & blue_mask) >> shift(blue_mask));
        }
    return img;
}

}  // namespace

int lit_pixels(const Image& image, int threshold) {
    return lit_blob(image, threshold).count;
}

Blob lit_blob(const Image& image, int threshold) {
    Blob b;
    // Starting values that the first lit pixel replaces on both sides. Lit columns 3 to 7 give a
    // width of 7 - 3 + 1 = 5.
    int left = image.width, right = -1;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            const unsigned char* p = &image.rgb[3 * ((size_t)y * image.width + x)];
            if (p[0] + p[1] + p[2] <= threshold)
                continue;
            b.count++;
            b.cx += x;
            b.cy += y;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    if (b.count) {
        b.cx /= b.count;
        b.cy /= b.count;
        b.width = right - left + 1;
    }
    return b;
}

static void end_child(pid_t pid);

// The project's one X server starter, scripts/xvfb.sh, prints ":N PID" and
// leaves the server running. Made a subreaper, this process inherits the
// server when the script ends, and so can wait for it when it stops it.
bool start_x(XSession* s) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::string out = run("bash '" BORVEX_XVFB_SCRIPT "' 2>&1");
    char display[32] = {};
    int pid = -1;
    // ":99 1234" gives display 99 and pid 1234. Other output, errors included through 2>&1,
    // becomes the reason in x_log.
    if (std::sscanf(out.c_str(), ":%31s %d", display, &pid) != 2 || pid <= 0) {
        s->x_log = out;
        return false;
    }
    s->display = std::string(":") + display;
    s->xvfb = pid;
    return true;
}

bool start_viewer(XSession* s, const std::string& binary, const std::string& dump,
                  const std::vector<std::string>& args) {
    char name[] = "/tmp/borvex-e2e-stderr-XXXXXX";
    // mkstemp writes the chosen name over the X's, so `name` must be a writable array.
    int err = mkstemp(name);
    s->stderr_path = name;
    pid_t pid = fork();
    if (pid == 0) {
        // The viewer writes nothing to stdout; a process it starts (wine's
        // desktop) must not hold the test's own output open after it.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(err, 2);
        setenv("DISPLAY", s->display.c_str(), 1);
        if (dump.empty())
            unsetenv("BORVEX_DUMP");
        else
            setenv("BORVEX_DUMP", dump.c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(binary.c_str(), argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    close(err);
    s->viewer = pid;
    // Wait until the window is mapped: focusing an unmapped window fails.
    for (int i = 0; i < 600 && s->window.empty(); i++) {
        std::string id = run("DISPLAY=" + s->display + " xdotool search --onlyvisible --name '^Borvex Display$' 2>/dev/null");
        // xdotool prints one id a line; the first is taken.
        if (!id.empty())
            s->window = id.substr(0, id.find('\n'));
        else
            usleep(100000);
    }
    if (s->window.empty())
        return false;
    // With no window manager, focus goes where it is put.
    for (int i = 0; i < 20; i++) {
        if (xdotool(*s, "windowfocus --sync " + s->window))
            return true;
        usleep(100000);
    }
    return false;
}

bool xdotool(const XSession& s, const std::string& args) {
    // The arguments pass through a shell, so the caller must quote what the shell would interpret.
    std::string cmd = "DISPLAY=" + s.display + " xdotool " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

Image screenshot(const XSession& s, int settle_ms) {
    usleep(settle_ms * 1000);
    Image image;
    // An empty image means that xwd failed or its dump was not usable. After five tries the empty
    // image is returned, with a size of 0x0.
    for (int i = 0; i < 5 && image.rgb.empty(); i++) {
        if (i)
            usleep(200000);
        image = parse_xwd(run("xwd -silent -display " + s.display + " -id " + s.window + " 2>/dev/null"));
    }
    return image;
}

long long now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

std::string describe_session(const XSession& s) {
    // With WNOHANG, 0 means the child has not ended. The test for a positive pid matters, as
    // waitpid takes -1 for any child.
    bool alive = s.viewer > 0 && waitpid(s.viewer, nullptr, WNOHANG) == 0;
    Image shot = screenshot(s, 0);
    return std::string("viewer ") + (alive ? "running" : "gone") + ", window " + s.window + " on " + s.display +
           ", screenshot " + std::to_string(shot.width) + "x" + std::to_string(shot.height) + ", stderr: \"" +
           viewer_stderr(s) + "\"";
}

std::string viewer_stderr(const XSession& s) {
    std::ifstream in(s.stderr_path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Asks a child to end, and makes it end if it has not within two seconds:
// an X server can miss the request while it is busy.
static void end_child(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; i++) {
        // Waiting also reaps the child, so it does not stay behind as a zombie.
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    // This wait can block, since SIGKILL cannot be caught or ignored.
    waitpid(pid, nullptr, 0);
}

void stop_x(XSession* s) {
    // The viewer goes first, while its display still exists. Pids of -1 are skipped, because kill
    // would take -1 for every process it may signal.
    for (pid_t* p : {&s->viewer, &s->xvfb})
        if (*p > 0) {
            end_child(*p);
            *p = -1;
        }
    if (!s->stderr_path.empty())
        unlink(s->stderr_path.c_str());
}
