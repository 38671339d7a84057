// borvex.exe under wine on a private X server, reading the dump at its fixed
// place inside the test's wine prefix, while Windows programs replace the
// dump the ways a restarted simulation does. Windows' own rules for open
// files are what is tested: wine keeps them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "x_session.h"

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// What the test is given by CTest: the programs, and the prefix the Windows stage made.
const std::string VIEWER = env("BORVEX_WINDOWS_VIEWER");
const std::string REPLACE_DUMP = env("BORVEX_WINDOWS_REPLACE_DUMP");
const std::string RECREATE_DUMP = env("BORVEX_WINDOWS_RECREATE_DUMP");

// The fixed place, as Windows names it and as it lies in the prefix.
const char* const DUMP = "c:\\BorvexClient\\Debug\\statedump.txt";
const char* const NEW_RUN = "c:\\BorvexClient\\Debug\\new-run.txt";
std::string unix_path(const std::string& name) {
    return env("WINEPREFIX") + "/drive_c/BorvexClient/Debug/" + name;
}

// One cell at the cluster's centre, where the spin does not move it, in
// the colour given, with Windows line ends.
std::string frame(int number, const char* radius, const char* colour) {
    return std::to_string(number) + " 1\r\n0 0 0 " + radius + " " + colour + "\r\n";
}

void write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The channel that stands out at the window's centre, or -1 when none does.
int dominant(const Image& shot) {
    if (shot.width != 800 || shot.height != 800)
        return -1;
    const unsigned char* p = &shot.rgb[3 * (400 * shot.width + 400)];
    for (int c = 0; c < 3; c++)
        if (p[c] > p[(c + 1) % 3] + 30 && p[c] > p[(c + 2) % 3] + 30)
            return c;
    return -1;
}

const int RED = 0, GREEN = 1, BLUE = 2;

// Runs a Windows program under wine; its exit status, with its stderr in `err`.
int run_windows(const std::string& program, const std::string& args, std::string* err) {
    std::string log = unix_path("helper-stderr.txt");
    std::string command = "wine '" + program + "' " + args + " 2>'" + log + "'";
    int status = std::system(command.c_str());
    FILE* f = std::fopen(log.c_str(), "rb");
    err->clear();
    if (f) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            err->append(buf, n);
        std::fclose(f);
        std::remove(log.c_str());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class WineEndToEnd : public testing::Test {
protected:
    XSession x;

    void SetUp() override {
        ASSERT_FALSE(env("WINEPREFIX").empty()) << "run through CTest in the Windows stage (scripts/windows.sh --test)";
        ASSERT_EQ(std::system(("mkdir -p '" + unix_path("") + "'").c_str()), 0);
        std::remove(unix_path("statedump.txt").c_str());
        std::remove(unix_path("new-run.txt").c_str());
        ASSERT_TRUE(start_x(&x)) << "cannot start Xvfb: " << x.x_log;
    }
    void TearDown() override {
        stop_x(&x);
        std::remove(unix_path("statedump.txt").c_str());
        std::remove(unix_path("new-run.txt").c_str());
    }

    // Starts the viewer with BORVEX_DUMP unset, so that it reads the fixed place.
    void start() {
        ASSERT_TRUE(start_viewer(&x, "wine", "", {VIEWER})) << "no window: " << describe_session(x);
    }

    // Presses HOME and waits for the centre to show `colour`.
    void home_shows(int colour) {
        ASSERT_TRUE(xdotool(x, "key Home"));
        Image shot = screenshot_until(x, [&](const Image& i) { return dominant(i) == colour; });
        ASSERT_EQ(dominant(shot), colour) << describe_session(x);
    }
};

TEST_F(WineEndToEnd, ReadsTheFixedPlaceFrameByFrameWithWindowsLineEnds) {
    write_file(unix_path("statedump.txt"), frame(0, "0.2", "1 0 0") + frame(1, "0.4", "0 0 1"));
    start();
    EXPECT_EQ(lit_pixels(screenshot(x)), 0) << "nothing is drawn before the first HOME";
    home_shows(RED);
    int small = lit_blob(screenshot(x, 0)).width;
    home_shows(BLUE);
    EXPECT_GT(lit_blob(screenshot(x, 0)).width, 1.7 * small) << "the second frame's cell is twice as wide";
    EXPECT_EQ(viewer_stderr(x), "") << "CR LF line ends are white space like any other";
}

// How a restarted simulation puts its new run in the dump's place, by a
// Windows program while the viewer runs.
struct Restart {
    const char* name;
    const std::string* program;
    std::string args;
};

const Restart RESTARTS[] = {
    {"RenamedOver", &REPLACE_DUMP, std::string("'") + NEW_RUN + "' '" + DUMP + "'"},
    {"DeletedAndMadeAgain", &RECREATE_DUMP, std::string("'") + DUMP + "' '" + NEW_RUN + "'"},
};

class WineRestart : public WineEndToEnd, public testing::WithParamInterface<Restart> {};

// The new run has the old one's length, so that only what the file holds
// tells it apart; the call must succeed although the viewer is running.
TEST_P(WineRestart, TheNewRunShowsAtTheNextHome) {
    write_file(unix_path("statedump.txt"), frame(0, "0.3", "1 0 0"));
    start();
    home_shows(RED);
    write_file(unix_path("new-run.txt"), frame(0, "0.3", "0 1 0"));
    std::string err;
    ASSERT_EQ(run_windows(*GetParam().program, GetParam().args, &err), 0)
        << "Windows refused to put a new dump in the place of the one the viewer reads: " << err;
    home_shows(GREEN);
    std::string said = viewer_stderr(x);
    EXPECT_NE(said.find("statedump.txt"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line for the restart: " << said;
}

INSTANTIATE_TEST_SUITE_P(Windows, WineRestart, testing::ValuesIn(RESTARTS),
                         [](const testing::TestParamInfo<Restart>& p) { return std::string(p.param.name); });

}  // namespace
