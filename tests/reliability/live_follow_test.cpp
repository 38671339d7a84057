// Live following under torture: a writer process appends FRAMES frames of
// varying counts to the dump in random pieces that cut records and numbers at
// any byte, flushing after each piece and pausing at random, while the test
// presses HOME at random moments through the viewer's own path. Every frame
// shown must be one that was written, whole, in order, none skipped once the
// reader catches up.
//
// At HALTS frames the writer stops on purpose with the file ending inside the
// frame's last number, then right after it with no line end yet: the reader
// must not take the frame either time, since the number may still be growing.
// The frame's last number is 10 there, whose first digit alone reads as
// another value, so that taking half a number would show.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "shows_frame.h"
#include "viewer/viewer.h"

namespace {

const int FRAMES = 2000;
const int HALT_EVERY = 400;  // frames 200, 600, ... end with a number that the writer cuts

struct Script {
    std::string bytes;               // the whole dump, as it will stand at the end
    std::vector<Frame> frames;
    std::vector<long long> starts;   // each frame's first byte, and the end of the file last
    std::vector<long long> halts;    // file sizes at which the writer waits for the reader
};

Script make_script(uint64_t seed) {
    Script s;
    Random r(seed);
    for (int i = 0; i < FRAMES; i++) {
        // Mostly full-sized frames, as a grown cluster gives, and any count down to 0.
        int count = r.below(4) ? TABLE_ROWS - r.below(8) : r.below(TABLE_ROWS + 1);
        bool halt = i % HALT_EVERY == HALT_EVERY / 2;
        if (halt && count == 0)
            count = 1;
        Frame f = random_frame(&r, i, count);
        if (halt) {
            f.text.replace(f.text.size() - 2, 1, "10");  // the last number, blue, becomes 10
            f.blue.back() = 10;
            long long end = (long long)(s.bytes.size() + f.text.size());
            s.halts.push_back(end - 2);  // "...1": half of the last number
            s.halts.push_back(end - 1);  // "...10": the number, without the line end after it
        }
        s.starts.push_back((long long)s.bytes.size());
        s.bytes += f.text;
        s.frames.push_back(f);
    }
    s.starts.push_back((long long)s.bytes.size());
    return s;
}

// The writer process: appends the script in random pieces through stdio,
// flushing each one; at each halt it tells the reader and waits for its answer.
[[noreturn]] void write_dump(const Script& s, const std::string& path, uint64_t seed, int tell, int answer) {
    FILE* out = std::fopen(path.c_str(), "a");
    if (!out)
        _exit(2);
    Random r(seed);
    size_t written = 0, halt = 0;
    while (written < s.bytes.size()) {
        size_t piece = 1 + (size_t)r.below(r.below(8) ? 160 : 4000);
        size_t stop = halt < s.halts.size() ? (size_t)s.halts[halt] : s.bytes.size();
        if (written + piece > stop)
            piece = stop - written;
        if (std::fwrite(s.bytes.data() + written, 1, piece, out) != piece || std::fflush(out) != 0)
            _exit(3);
        written += piece;
        if (halt < s.halts.size() && written == (size_t)s.halts[halt]) {
            char c = 'h';
            if (write(tell, &c, 1) != 1 || read(answer, &c, 1) != 1)
                _exit(4);
            halt++;
        }
        int pause = r.below(20);
        if (pause < 5)
            usleep((useconds_t)r.below(40));
        else if (pause == 5)
            usleep((useconds_t)r.below(800));
    }
    std::fclose(out);
    _exit(0);
}

// One reader for the whole program, as the viewer keeps one for its run.
DumpReader* const reader = dump_new();

class LiveFollow : public testing::Test {
protected:
    std::string path;
    pid_t writer = -1;

    void SetUp() override {
        char name[] = "/tmp/borvex-live-follow-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;
        viewer = initial_viewer_state();
        viewer.dump_path = path.c_str();
        ASSERT_TRUE(open_dump(reader, path.c_str()));
        viewer.dump_file = reader;
    }
    void TearDown() override {
        if (writer > 0) {  // a failed check left the writer waiting
            kill(writer, SIGKILL);
            waitpid(writer, nullptr, 0);
        }
        dump_close(reader);
        viewer = initial_viewer_state();
        unlink(path.c_str());
    }
};

// What the reader has been through, for the checks and the test's output.
struct Follow {
    const Script* script;
    int next = 0;               // the frame the next HOME should take
    int presses = 0;
    int waits = 0;              // presses that found the next frame unfinished
    int cut_numbers = 0;        // of those, presses with the file ending in a digit just after
    int halts_checked = 0;

    // Where the frame the reader is in starts: it moves on only when a frame is taken.
    long long position() const { return dump_frame_start(viewer.dump_file); }

    // One HOME press; checks what it shows.
    void press() {
        long long before = position();
        ASSERT_EQ(before, script->starts[next]) << "the read position left the frame boundaries";
        presses++;
        read_frame();
        long long after = position();
        if (after == before) {
            waits++;
            // Without touching the stream: what the file ends with just after the press.
            struct stat st;
            char last = 0;
            int fd = open(viewer.dump_path, O_RDONLY);
            if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 &&
                std::isdigit((unsigned char)last))
                cut_numbers++;
            if (fd >= 0)
                close(fd);
        } else {
            ASSERT_LT(next, FRAMES) << "a frame taken past the last one written";
            ASSERT_EQ(after, script->starts[next + 1]) << "frame " << next << " taken with other bytes than its own";
            next++;
        }
        if (next > 0)
            ASSERT_TRUE(shows_frame(script->frames[next - 1], viewer.cells, viewer.cell_count));
        else
            ASSERT_EQ(viewer.cell_count, 0);
    }

    // Presses until a press takes nothing.
    void catch_up() {
        int taken;
        do {
            taken = next;
            press();
        } while (next != taken && !testing::Test::HasFatalFailure());
    }
};

TEST_F(LiveFollow, EveryFrameShownWholeInOrderNoneSkipped) {
    const uint64_t seed = 20261222;
    Script script = make_script(seed);
    int tell[2], answer[2];
    ASSERT_EQ(pipe(tell), 0);
    ASSERT_EQ(pipe(answer), 0);
    std::fflush(nullptr);
    writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0)
        write_dump(script, path, seed + 1, tell[1], answer[0]);
    close(tell[1]);
    close(answer[0]);

    Follow follow{&script};
    Random r(seed + 2);
    bool writing = true;
    while (writing) {
        pollfd halt = {tell[0], POLLIN, 0};
        int ready = poll(&halt, 1, 0);
        if (ready > 0 && (halt.revents & POLLIN)) {
            char c;
            ASSERT_EQ(read(tell[0], &c, 1), 1);
            // The file ends inside frame `halted`'s last number or right after it.
            long long size = script.halts[follow.halts_checked];
            int halted = 0;
            while (script.starts[halted + 1] < size)
                halted++;
            follow.catch_up();
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(follow.next, halted) << "frame " << halted << " taken with its last number unfinished, file size "
                                           << size;
            EXPECT_EQ(follow.position(), script.starts[halted]);
            follow.halts_checked++;
            ASSERT_EQ(write(answer[1], "a", 1), 1);
        } else if (ready > 0) {
            writing = false;  // the writer closed its end: it is done
        } else {
            follow.press();
            ASSERT_FALSE(HasFatalFailure());
            int pause = r.below(10);
            if (pause < 6)
                usleep((useconds_t)r.below(100));
        }
    }

    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    writer = -1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed, status " << status;

    follow.catch_up();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(follow.next, FRAMES) << "frames skipped or left unread after the writer finished";
    EXPECT_EQ(follow.position(), (long long)script.bytes.size());
    EXPECT_EQ(follow.halts_checked, (int)script.halts.size());
    EXPECT_GT(follow.cut_numbers, 0) << "no press found the file ending inside a number";
    std::cout << FRAMES << " frames (" << script.bytes.size() << " bytes) followed in " << follow.presses
              << " presses: " << follow.waits << " found the next frame unfinished, " << follow.cut_numbers
              << " of them with the file ending in a digit; " << follow.halts_checked
              << " halts on a cut last number, none taken early\n";
}

}  // namespace
