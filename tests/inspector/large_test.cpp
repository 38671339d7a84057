// borvex-check on a dump of a few hundred MB: memory stays flat, and the
// progress bar shows on a terminal only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "run_check.h"

namespace {

#ifdef BORVEX_SANITIZE
const long long LARGE_BYTES = 64LL << 20;  // sanitizers slow the reader down many times
#else
const long long LARGE_BYTES = 256LL << 20;
#endif
const long long SMALL_BYTES = 2LL << 20;

// One frame of 100 cells, about 3 kB.
std::string block() {
    std::string t = "0 100\n";
    for (int i = 0; i < 100; i++) {
        char rec[96];
        std::snprintf(rec, sizeof rec, "%.4f %.4f %.4f 0.1250 %d %d 1\n", i * 0.01, -i * 0.01, 0.5, i % 2, 1);
        t += rec;
    }
    return t;
}

// Writes whole frames until the file holds at least `bytes`; returns the frames written.
long long write_dump(const std::string& path, long long bytes) {
    std::string frame = block(), chunk;
    long long per_chunk = 0;
    while (chunk.size() < (1u << 20)) {
        chunk += frame;
        per_chunk++;
    }
    FILE* f = std::fopen(path.c_str(), "w");
    long long frames = 0;
    for (long long written = 0; written < bytes; written += (long long)chunk.size()) {
        std::fwrite(chunk.data(), 1, chunk.size(), f);
        frames += per_chunk;
    }
    std::fclose(f);
    return frames;
}

// Runs borvex-check on `path` with standard error on a new terminal and
// returns what appeared there.
std::string terminal_stderr(const std::string& path) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    std::string slave = ptsname(master);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
        dup2(fd, 2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(BORVEX_CHECK, BORVEX_CHECK, path.c_str(), (char*)nullptr);
        _exit(127);
    }
    std::string seen;
    char buf[4096];
    ssize_t n;
    // The read fails once the program has closed the terminal by exiting.
    while ((n = read(master, buf, sizeof buf)) > 0)
        seen.append(buf, (size_t)n);
    int status;
    waitpid(pid, &status, 0);
    close(master);
    return seen;
}

TEST(InspectorLarge, MemoryStaysFlatAndProgressShowsOnATerminalOnly) {
    std::string small = "/tmp/borvex-check-small-" + std::to_string(getpid()) + ".txt";
    std::string large = "/tmp/borvex-check-large-" + std::to_string(getpid()) + ".txt";
    write_dump(small, SMALL_BYTES);
    long long frames = write_dump(large, LARGE_BYTES);

    CheckRun s = run_check({small});
    CheckRun l = run_check({large});
    std::remove(small.c_str());
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(l.status, 0);
    EXPECT_NE(l.out.find("frames: " + std::to_string(frames) + "; the viewer shows " + std::to_string(frames) + "\n"),
              std::string::npos)
        << l.out;
    // Standard error is a file here, not a terminal: no progress bar.
    EXPECT_EQ(l.err, "");
    RecordProperty("small_dump_max_rss_kb", std::to_string(s.max_rss_kb));
    RecordProperty("large_dump_max_rss_kb", std::to_string(l.max_rss_kb));
    EXPECT_LT(l.max_rss_kb, s.max_rss_kb + 1024) << "small " << s.max_rss_kb << " kB, large " << l.max_rss_kb << " kB";

    // Cut down to just over the size that earns a progress bar, at a frame's end.
    long long frame_bytes = (long long)block().size();
    long long keep = ((50LL << 20) / frame_bytes + 1) * frame_bytes;
    ASSERT_EQ(truncate(large.c_str(), keep), 0);
    std::string bar = terminal_stderr(large);
    std::remove(large.c_str());
    EXPECT_NE(bar.find("borvex-check: ["), std::string::npos) << bar;
    EXPECT_NE(bar.find("100%"), std::string::npos) << bar;
}

}  // namespace
