// The sample simulation as the demo and the tests use it: how fast its
// cluster reaches full size, and its restarts (the dump emptied in place and
// a new run written from its first frame, with the next seed).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int FULL_CLUSTER = 100;

// A frame as the dump holds it: its number and its cells' count.
struct Header {
    int frame, count;
};

// The whole frames of a dump's text, read with nothing but a string stream.
std::vector<Header> whole_frames(const std::string& text) {
    std::vector<Header> out;
    std::istringstream in(text);
    Header h;
    while (in >> h.frame >> h.count) {
        double field;
        int read = 0;
        while (read < 7 * h.count && in >> field)
            read++;
        if (read < 7 * h.count)
            break;
        out.push_back(h);
    }
    return out;
}

std::string run(const std::string& args, int* status = nullptr) {
    std::string out;
    FILE* p = popen(("'" BORVEX_SAMPLE "' " + args + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int s = pclose(p);
    if (status)
        *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

std::string slurp(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

std::string temp_path() {
    char name[] = "/tmp/borvex-sample-test-XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    return name;
}

// A user presses HOME some sixty times to see the whole cluster, whatever the seed.
TEST(Sample, ReachesTheFullClusterInAboutSixtyFrames) {
    for (int seed = 1; seed <= 6; seed++) {
        std::vector<Header> frames = whole_frames(run("--frames 120 --seed " + std::to_string(seed) + " -"));
        ASSERT_EQ(frames.size(), 120u) << "seed " << seed;
        int full_at = -1;
        for (size_t i = 0; i < frames.size(); i++) {
            EXPECT_EQ(frames[i].frame, (int)i) << "seed " << seed;
            EXPECT_LE(frames[i].count, FULL_CLUSTER) << "seed " << seed << ", frame " << i;
            if (i > 0) {
                EXPECT_GE(frames[i].count, frames[i - 1].count) << "seed " << seed << ", frame " << i;
            }
            if (full_at < 0 && frames[i].count == FULL_CLUSTER)
                full_at = (int)i;
        }
        EXPECT_EQ(frames[0].count, 1) << "seed " << seed;
        EXPECT_GE(full_at, 45) << "seed " << seed;
        EXPECT_LE(full_at, 75) << "seed " << seed;
    }
}

// After 25 frames with a restart every 10, the file holds the third run's
// first five frames, the same as that run's seed alone writes, in the same file.
TEST(Sample, RestartEmptiesTheDumpInPlaceAndStartsTheNextSeedsRun) {
    std::string path = temp_path();
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    int status = -1;
    EXPECT_EQ(run("--frames 25 --restart-every 10 --seed 3 '" + path + "'", &status), "");
    EXPECT_EQ(status, 0);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the dump was replaced, not emptied";
    std::string third_run = run("--frames 5 --seed 5 -");
    EXPECT_EQ(whole_frames(third_run).size(), 5u);
    EXPECT_EQ(slurp(path), third_run);
    unlink(path.c_str());
}

// Running live, the dump never holds more than one run: it stays bounded.
TEST(Sample, LiveRestartsKeepTheDumpToOneRun) {
    std::string path = temp_path();
    pid_t pid = fork();
    if (pid == 0) {
        execl(BORVEX_SAMPLE, BORVEX_SAMPLE, "--interval", "5", "--frames", "60", "--restart-every", "6",
              path.c_str(), (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    size_t most = 0;
    int looks = 0, status = -1;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        std::vector<Header> frames = whole_frames(slurp(path));
        if (!frames.empty()) {
            EXPECT_EQ(frames[0].frame, 0) << "a run read from the middle";
            most = std::max(most, frames.size());
            looks++;
        }
        usleep(2000);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(looks, 10);
    EXPECT_LE(most, 6u);
    EXPECT_EQ(whole_frames(slurp(path)).size(), 6u);
    unlink(path.c_str());
}

// A command line it cannot follow is refused in one line naming the option,
// and no file is made.
TEST(Sample, BadCommandLinesAreRefusedInOneLine) {
    const std::string never = "/tmp/borvex-sample-never.txt";
    struct Case {
        std::string args;
        const char* names;
    } cases[] = {
        {"--restart-every 3 -", "--restart-every"},
        {"--restart-every -1 " + never, "--restart-every"},
        {"--frames abc " + never, "--frames"},
        {"--frames -1 " + never, "--frames"},
        {"--interval 1.5 " + never, "--interval"},
        {"--interval 0 " + never, "--interval"},
        {"--seed x " + never, "--seed"},
        {"--frames 2 " + never + " " + never + ".2", "one FILE at a time"},
    };
    for (const Case& c : cases) {
        int status = -1;
        std::string said = run(c.args, &status);
        EXPECT_EQ(status, 2) << c.args;
        EXPECT_NE(said.find(c.names), std::string::npos) << c.args << ": " << said;
        if (std::string(c.names) != "one FILE at a time") {
            EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
        }
    }
    EXPECT_NE(access(never.c_str(), F_OK), 0) << "a refused command line made the file";
}

}  // namespace
