// Pictures written whole or not at all: a PNG under its own name is always a
// whole picture, even from a run killed part way, and --resume keeps the
// whole ones and draws the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "frames.h"
#include "render/png_file.h"
#include "render_run.h"
#include "render_support.h"

namespace {

class SafeWrites : public RenderRun {
protected:
    // A dump of `frames` random frames, each of a few cells, in `dir`.
    void write_random_dump(int frames) {
        Random r(11);
        std::string text;
        for (int i = 0; i < frames; i++)
            text += random_frame(&r, i, 2 + r.below(8)).text;
        write_file(dir + "/dump", text);
    }
    // The frames one uninterrupted run draws, in a folder of their own.
    std::vector<Image> reference(int frames, const std::string& size) {
        std::string ref = dir + "/ref";
        mkdir(ref.c_str(), 0700);
        RunResult r = render({"--size", size, "--out", "ref/r-%03d.png", "dump"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<Image> images;
        for (int p = 1; p <= frames; p++)
            images.push_back(read_png(ref + "/" + name_of("r", p)));
        return images;
    }
    static std::string name_of(const char* stem, int position) {
        char name[64];
        std::snprintf(name, sizeof name, "%s-%03d.png", stem, position);
        return name;
    }
};

std::vector<unsigned char> read_bytes(const std::string& path) {
    std::string text = read_text(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

// This machine's name, as the system gives it.
std::string host() {
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    return name;
}

// An RGBA image whose every pixel differs from its neighbours, so that it compresses little.
std::vector<unsigned char> noise_image(int width, int height, uint64_t seed) {
    Random r(seed);
    std::vector<unsigned char> rgba((size_t)width * height * 4);
    for (unsigned char& b : rgba)
        b = (unsigned char)r.below(256);
    return rgba;
}

TEST_F(SafeWrites, WholeMeansTheSizeAskedForAndChunksEndingInIend) {
    std::vector<unsigned char> rgba = noise_image(40, 30, 1);
    std::string path = dir + "/p.png";
    bool exists = true;
    char why[256];
    ASSERT_TRUE(write_png(path.c_str(), rgba.data(), 40, 30, false, &exists, why, sizeof why)) << why;
    EXPECT_FALSE(exists);
    EXPECT_TRUE(png_whole(path.c_str(), 40, 30));
    const std::vector<unsigned char> good = read_bytes(path);
    ASSERT_GT(good.size(), 100u);
    // The picture read back is the image without its alpha bytes.
    Image back = read_png(path);
    ASSERT_EQ(back.rgb.size(), (size_t)40 * 30 * 3);
    for (size_t i = 0; i < (size_t)40 * 30; i++)
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(back.rgb[3 * i + k], rgba[4 * i + k]) << "pixel " << i;
    // Cut anywhere, it is broken, the last byte of its IEND chunk's sum too.
    for (size_t cut = 0; cut < good.size(); cut++) {
        write_bytes(path, std::vector<unsigned char>(good.begin(), good.begin() + cut));
        ASSERT_FALSE(png_whole(path.c_str(), 40, 30)) << "cut to " << cut << " bytes of " << good.size();
    }
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int width, height;
        bool whole;
    } cases[] = {
        {"the whole picture", good, 40, 30, true},
        {"another size asked for", good, 30, 40, false},
        {"bytes after IEND", good, 40, 30, false},
        {"a signature's byte changed", good, 40, 30, false},
        {"a chunk's length changed", good, 40, 30, false},
        {"not a picture at all", {'f', 'r', 'a', 'm', 'e', '\n'}, 40, 30, false},
    };
    cases[2].bytes.push_back(0);
    cases[3].bytes[1] = 'Q';
    // The first chunk after the header, an IDAT, claims one byte more.
    cases[4].bytes[33 + 3]++;
    for (const Case& c : cases) {
        write_bytes(path, c.bytes);
        EXPECT_EQ(png_whole(path.c_str(), c.width, c.height), c.whole) << c.what;
    }
    EXPECT_FALSE(png_whole((dir + "/missing.png").c_str(), 40, 30));
    EXPECT_FALSE(png_whole(dir.c_str(), 40, 30)) << "a folder";
}

TEST_F(SafeWrites, WritePngRefusesWhatIsThereAndLeavesNoTemporary) {
    std::vector<unsigned char> first = noise_image(16, 16, 2), second = noise_image(16, 16, 3);
    std::string path = dir + "/p.png";
    bool exists = false;
    char why[256];
    mode_t mask = umask(027);
    ASSERT_TRUE(write_png(path.c_str(), first.data(), 16, 16, false, &exists, why, sizeof why)) << why;
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the umask decides who reads a picture";
    const std::vector<unsigned char> kept = read_bytes(path);
    EXPECT_FALSE(write_png(path.c_str(), second.data(), 16, 16, false, &exists, why, sizeof why));
    EXPECT_TRUE(exists);
    EXPECT_EQ(std::string(why), path + " exists (--force overwrites it)");
    EXPECT_EQ(read_bytes(path), kept);
    ASSERT_TRUE(write_png(path.c_str(), second.data(), 16, 16, true, &exists, why, sizeof why)) << why;
    EXPECT_NE(read_bytes(path), kept);
    EXPECT_TRUE(png_whole(path.c_str(), 16, 16));
    // A folder that is not there: said under the picture's own name.
    std::string lost = dir + "/no/such/p.png";
    EXPECT_FALSE(write_png(lost.c_str(), first.data(), 16, 16, true, &exists, why, sizeof why));
    EXPECT_FALSE(exists);
    EXPECT_EQ(std::string(why), "cannot write " + lost + ": No such file or directory");
    EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"p.png"}));
    // The temporary name is hidden beside the picture, with the machine's name and the process's id in it.
    char temporary[512];
    std::string tag = "." + host() + "." + std::to_string(getpid());
    ASSERT_TRUE(png_temporary_name(temporary, sizeof temporary, "frames/f-01.png", 7));
    EXPECT_EQ(std::string(temporary), "frames/.f-01.png" + tag + "-7.tmp");
    ASSERT_TRUE(png_temporary_name(temporary, sizeof temporary, "f-01.png", 0));
    EXPECT_EQ(std::string(temporary), ".f-01.png" + tag + "-0.tmp");
    EXPECT_FALSE(png_temporary_name(temporary, 20, "frames/f-01.png", 7));
}

// Whether `name` is a temporary of write_png for the picture `picture`: ".picture.HOST.PID-N.tmp".
bool temporary_of(const std::string& name, const std::string& picture) {
    std::string start = "." + picture + "." + host() + ".", end = PNG_TEMPORARY_END;
    if (name.size() <= start.size() + end.size() || name.compare(0, start.size(), start) != 0 ||
        name.compare(name.size() - end.size(), end.size(), end) != 0)
        return false;
    std::string middle = name.substr(start.size(), name.size() - start.size() - end.size());
    size_t dash = middle.find('-');
    return dash != std::string::npos && dash > 0 && dash + 1 < middle.size() &&
           middle.find_first_not_of("0123456789-") == std::string::npos;
}

// Processes killed with SIGKILL or SIGTERM at any moment, over and over,
// each writing the same large picture again and again: its own name holds
// the whole picture or nothing.
TEST_F(SafeWrites, KilledWritersLeaveWholePicturesOrNothing) {
    const int side = 700;
    std::vector<unsigned char> rgba = noise_image(side, side, 4);
    std::string path = dir + "/p.png";
    // The kills fall anywhere in up to three writes.
    bool exists;
    char why[256];
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(write_png(path.c_str(), rgba.data(), side, side, true, &exists, why, sizeof why)) << why;
    int write_us = (int)std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    unlink(path.c_str());
    Random r(5);
    int seen_whole = 0;
    for (int round = 0; round < 40; round++) {
        pid_t pid = fork();
        if (pid == 0) {
            for (;;)
                write_png(path.c_str(), rgba.data(), side, side, true, &exists, why, sizeof why);
        }
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(r.below(3 * write_us + 1)));
        kill(pid, round % 2 ? SIGTERM : SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        for (const std::string& name : list_directory(dir)) {
            if (name == "p.png") {
                ASSERT_TRUE(png_whole(path.c_str(), side, side)) << "round " << round;
                seen_whole++;
            } else {
                ASSERT_TRUE(temporary_of(name, "p.png")) << name;
                unlink((dir + "/" + name).c_str());
            }
        }
        if (round % 8 == 7)
            unlink(path.c_str());
    }
    // The picture was there whole at least once, or the loop proved nothing.
    EXPECT_GT(seen_whole, 0);
    Image back = read_png(path);
    if (back.width) {
        EXPECT_EQ(back.width, side);
        EXPECT_EQ(back.rgb[3 * 1234 + 1], rgba[4 * 1234 + 1]);
    }
}

// The program itself killed part way through a range, again and again,
// resumed each time: every picture there is whole and the one an
// uninterrupted run draws, and the last --resume finishes the range.
TEST_F(SafeWrites, KilledRunsResumedFinishTheRange) {
    const int frames = 30;
    write_random_dump(frames);
    std::vector<Image> want = reference(frames, "400x400");
    mkdir((dir + "/out").c_str(), 0700);
    Random r(9);
    for (int round = 0; round < 12; round++) {
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stdout))
                _exit(126);
            setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            unsetenv("DISPLAY");
            execl(BORVEX_RENDER, BORVEX_RENDER, "--resume", "--size", "400x400", "--jobs", round % 3 ? "1" : "3",
                  "--out", "out/f-%03d.png", "dump", (char*)nullptr);
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + r.below(120)));
        // The whole process group: the rendering processes of --jobs too.
        setpgid(pid, pid);
        kill(-pid, round % 2 ? SIGTERM : SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const std::string& name : list_directory(dir + "/out")) {
            if (name[0] == '.') {
                EXPECT_NE(name.find(PNG_TEMPORARY_END), std::string::npos) << name;
                continue;
            }
            int p = std::atoi(name.substr(2, 3).c_str());
            ASSERT_TRUE(p >= 1 && p <= frames && name == name_of("f", p)) << name;
            std::string path = dir + "/out/" + name;
            ASSERT_TRUE(png_whole(path.c_str(), 400, 400)) << "round " << round << ": " << name;
            Image got = read_png(path);
            ASSERT_EQ(got.rgb, want[p - 1].rgb) << name;
        }
    }
    RunResult last = render({"--resume", "--size", "400x400", "--out", "out/f-%03d.png", "dump"});
    ASSERT_EQ(last.status, 0) << last.err;
    for (int p = 1; p <= frames; p++) {
        Image got = read_png(dir + "/out/" + name_of("f", p));
        ASSERT_EQ(got.rgb, want[p - 1].rgb) << "position " << p;
    }
}

TEST_F(SafeWrites, ResumeKeepsWholePicturesAndDrawsTheRest) {
    const int frames = 8;
    write_random_dump(frames);
    std::vector<Image> want = reference(frames, "64x64");
    struct Case {
        const char* what;
        std::vector<std::string> args;  // before the dump
        std::string out;                // the closing line, up to " in "
        std::string tail;               // and after the rate
    } cases[] = {
        {"one process", {}, "borvex-render: 5 frames (positions 2 to 8) to f-%03d.png", "; 3 already there and whole\n"},
        {"three", {"--jobs", "3"}, "borvex-render: 5 frames (positions 2 to 8) to f-%03d.png",
         "; 3 already there and whole\n"},
        {"a range", {"--frames", "3-6"}, "borvex-render: 2 frames (positions 4 to 5) to f-%03d.png",
         "; 2 already there and whole\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = dir + "/" + std::to_string(&c - cases);
        mkdir(out.c_str(), 0700);
        write_file(out + "/dump", read_text(dir + "/dump"));
        RunResult r = render_in(out, {"--size", "64x64", "--frames", "1-6", "--out", "f-%03d.png", "dump"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Position 2 gone, 4 cut short, 5 a picture of another size; 1, 3 and 6 whole.
        unlink((out + "/f-002.png").c_str());
        std::string cut = read_text(out + "/f-004.png");
        write_file(out + "/f-004.png", cut.substr(0, cut.size() / 2));
        r = render_in(out, {"--force", "--size", "32x32", "--frames", "5", "--out", "f-%03d.png", "dump"});
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat before[3];
        const int kept[3] = {1, 3, 6};
        for (int k = 0; k < 3; k++)
            stat((out + "/" + name_of("f", kept[k])).c_str(), &before[k]);

        std::vector<std::string> args = {"--resume", "--size", "64x64", "--out", "f-%03d.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("dump");
        r = render_in(out, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind(c.out + " in ", 0), 0u) << r.out;
        EXPECT_GE(r.out.size(), c.tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), c.tail.size())), c.tail) << r.out;
        // What was whole is the same file, untouched; the rest is drawn as one run draws it.
        for (int k = 0; k < 3; k++) {
            struct stat now;
            ASSERT_EQ(stat((out + "/" + name_of("f", kept[k])).c_str(), &now), 0);
            EXPECT_EQ(now.st_ino, before[k].st_ino) << kept[k];
            EXPECT_EQ(now.st_mtim.tv_nsec, before[k].st_mtim.tv_nsec) << kept[k];
        }
        int last = c.args.empty() || c.args[0] != "--frames" ? frames : 6;
        int first = c.args.empty() || c.args[0] != "--frames" ? 1 : 3;
        std::vector<std::string> names = {"dump"};
        for (int p = first; p <= last; p++) {
            Image got = read_png(out + "/" + name_of("f", p));
            EXPECT_EQ(got.rgb, want[p - 1].rgb) << "position " << p;
        }
        for (int p = 1; p <= (last == 6 ? 6 : frames); p++)
            if (p != 2 || first == 1)
                names.push_back(name_of("f", p));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(list_directory(out), names);
        // Run again, nothing is left to draw.
        r = render_in(out, args);
        EXPECT_EQ(r.status, 0) << r.err;
        int asked = last - first + 1;
        EXPECT_EQ(r.out, "borvex-render: no frames written; " + std::to_string(asked) + " already there and whole\n");
    }
}

// A run deletes the temporaries that ended processes of this machine left
// beside its pattern's names, and no other file.
TEST_F(SafeWrites, StaleTemporariesOfThisMachineGo) {
    write_file(dir + "/dump", FOUR_CELLS);
    mkdir((dir + "/out").c_str(), 0700);
    pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    std::string gone = std::to_string(ended), alive = std::to_string(getpid()), here = host();
    const std::vector<std::string> stale = {
        ".f-001.png." + here + "." + gone + "-0.tmp",
        ".f-123456.png." + here + "." + gone + "-17.tmp",
    };
    const std::vector<std::string> kept = {
        ".f-001.png." + here + "." + alive + "-0.tmp",          // its process still runs
        ".f-001.png.elsewhere." + gone + "-0.tmp",              // another machine's, which may still write
        ".f-01.png." + here + "." + gone + "-0.tmp",            // no name of the pattern
        ".g-001.png." + here + "." + gone + "-0.tmp",
        "f-001.png." + here + "." + gone + "-0.tmp",            // not hidden
        ".f-001.png." + here + "." + gone + "-0.tmp.keep",
        ".f-001.png." + here + "." + gone + ".tmp",
        ".f-001.png." + here + ".-" + gone + "-0.tmp",
    };
    for (const std::string& name : stale)
        write_file(dir + "/out/" + name, "part of a picture");
    for (const std::string& name : kept)
        write_file(dir + "/out/" + name, "part of a picture");
    // In this folder, for none of the pattern's names.
    write_file(dir + "/.f-001.png." + here + "." + gone + "-0.tmp", "part of a picture");
    RunResult r = render({"--size", "16x16", "--out", "out/f-%03d.png", "dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> now = kept;
    now.push_back("f-001.png");
    std::sort(now.begin(), now.end());
    EXPECT_EQ(list_directory(dir + "/out"), now);
    EXPECT_EQ(read_text(dir + "/.f-001.png." + here + "." + gone + "-0.tmp"), "part of a picture");
    // The same run from inside the folder, with no folder in the pattern.
    write_file(dir + "/out/" + stale[0], "part of a picture");
    r = render_in(dir + "/out", {"--size", "16x16", "--resume", "--out", "f-%03d.png", "../dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(list_directory(dir + "/out"), now);
}

// A frame whose picture is kept is passed, its numbers unread: a record
// broken since the picture was drawn goes untold, as in a frame not asked for.
TEST_F(SafeWrites, ResumePassesTheFramesItKeeps) {
    std::string two = FOUR_CELLS + std::string(FOUR_CELLS);
    write_file(dir + "/dump", two);
    RunResult r = render({"--size", "32x32", "dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string broken = two;
    broken.replace(broken.find("0.15 1 0 0"), 4, "0.x5");
    write_file(dir + "/dump", broken);
    // Read, the broken record is a problem.
    r = render({"--size", "32x32", "--frames", "1", "--out", "check-%d.png", "dump"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("frame skipped"), std::string::npos) << r.err;
    r = render({"--size", "32x32", "--resume", "dump"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "borvex-render: no frames written; 2 already there and whole\n");
}

}  // namespace
