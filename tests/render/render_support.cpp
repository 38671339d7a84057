/*
 * Runs a program in a child process and gathers its exit status and output, with helpers that make
 * folders, list them and read pictures back. run_program sends the child's two output streams to
 * temporary files and reads them after it has ended, sorting the error text through
 * split_progress. run_on_terminal reads a pseudo-terminal while the child still runs. A file,
 * folder or picture that cannot be read comes back as an empty value, so a test must check for
 * that itself.
 */
#include "render_support.h"

// Ends in a newline, so that two copies joined make a dump of two frames.
const char* const FOUR_CELLS =
    "0 4\n"
    "0 0.6 0 0.15 1 0 0\n"
    "0 0.2 0 0.15 0 1 0\n"
    "0 -0.2 0 0.15 0 0 1\n"
    "0 -0.6 0 0.15 1 1 1\n";

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// Puts each line of `text` into `progress` when it is a line of progress, else into `rest`.
void split_progress(const std::string& text, std::string* rest, std::string* progress) {
    // The newline is part of the pattern: an unfinished last line goes to `rest`, while
    // "borvex-render: 12/30 frames, 4.5 fps, 0:04 left" with its newline is progress.
    static const std::regex line("[a-z-]+: [0-9]+(/[0-9]+)? frames, [0-9]+\\.[0-9] fps(, [0-9]+:[0-9][0-9] left)?\n");
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string one = text.substr(at, end - at);
        (std::regex_match(one, line) ? progress : rest)->append(one);
        at = end;
    }
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const std::string& directory,
                      const std::vector<std::string>& env) {
    RunResult result;
    // Files rather than pipes: the parent waits before it reads, and a child filling a pipe would
    // block for good.
    char out_name[] = "/tmp/borvex-render-out-XXXXXX", err_name[] = "/tmp/borvex-render-err-XXXXXX";
    int out = mkstemp(out_name), err = mkstemp(err_name);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(directory.c_str()) != 0)
            _exit(126);
        // No display: the renderer must not need one.
        unsetenv("DISPLAY");
        // putenv keeps the pointer it is given, hence the copies. Of two entries with one name the
        // later wins, so a caller's value replaces one put at the front.
        for (const std::string& e : env)
            putenv(strdup(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(strdup(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers inherited from the test process.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(out);
    close(err);
    result.out = read_text(out_name);
    split_progress(read_text(err_name), &result.err, &result.progress);
    unlink(out_name);
    unlink(err_name);
    return result;
}

RunResult run_on_terminal(const std::vector<std::string>& argv, const std::string& directory) {
    RunResult result;
    int terminal;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0)
            _exit(126);
        unsetenv("DISPLAY");
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(strdup(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    if (pid < 0)
        return result;
    char buf[4096];
    // Drained before waitpid, since a child whose terminal buffer is full would block and never
    // end.
    ssize_t n;
    // The terminal reads as failed (EIO) once the program has gone.
    while ((n = read(terminal, buf, sizeof buf)) > 0)
        result.out.append(buf, (size_t)n);
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string make_directory() {
    char name[] = "/tmp/borvex-render-test-XXXXXX";
    return mkdtemp(name) ? name : "";
}

void remove_directory(const std::string& path) {
    // A folder inside, as a cache's, goes with all it holds.
    for (const std::string& name : list_directory(path))
        if (unlink((path + "/" + name).c_str()) != 0)
            remove_directory(path + "/" + name);
    rmdir(path.c_str());
}

void write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

std::vector<std::string> list_directory(const std::string& directory) {
    std::vector<std::string> names;
    DIR* d = opendir(directory.c_str());
    if (!d)
        return names;
    // Without this test remove_directory would recurse into the folder itself and its parent.
    while (struct dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

Image read_png(const std::string& path) {
    Image image;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return image;
    // Set between the two calls: PNG_IMAGE_SIZE depends on the format, and the finishing read
    // converts to it.
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr))
        return image;
    image.width = (int)png.width;
    image.height = (int)png.height;
    image.rgb = rgb;
    return image;
}

ImageDifference compare_images(const Image& a, const Image& b, int tolerance) {
    ImageDifference d;
    if (a.width != b.width || a.height != b.height) {
        // 256 is beyond any real channel difference, at most 255, so no tolerance on `largest`
        // lets a wrong size pass.
        d.largest = 256;
        d.pixels_over = std::max(a.width * a.height, b.width * b.height);
        return d;
    }
    // With tolerance 2, pixels (10,10,10) and (13,10,9) differ by 3, 0 and 1: worst is 3, and the
    // pixel counts once.
    for (size_t p = 0; p < a.rgb.size(); p += 3) {
        int worst = 0;
        for (int c = 0; c < 3; c++)
            worst = std::max(worst, std::abs(a.rgb[p + c] - b.rgb[p + c]));
        d.largest = std::max(d.largest, worst);
        d.pixels_over += worst > tolerance;
    }
    return d;
}
