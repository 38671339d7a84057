#include "movie.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const char* const ENCODER = "ffmpeg";

struct Movie {
    pid_t pid;
    int pipe;          // ffmpeg's standard input
    size_t frame_bytes;
    bool broken;       // a write failed: ffmpeg has gone
};
Movie movie = {-1, -1, 0, false};

// Writes all of `data`, across short writes.
bool write_all(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

}  // namespace

bool open_movie(const char* path, int width, int height, int fps, bool force, char* why, int why_size) {
    struct stat st;
    if (!force && stat(path, &st) == 0) {
        std::snprintf(why, why_size, "%s exists (--force overwrites it)", path);
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::snprintf(why, why_size, "cannot start %s: %s", ENCODER, std::strerror(errno));
        return false;
    }
    char size[32], rate[16];
    std::snprintf(size, sizeof size, "%dx%d", width, height);
    std::snprintf(rate, sizeof rate, "%d", fps);
    // An argument list, never a shell: the path goes to ffmpeg as it is.
    const char* argv[] = {ENCODER, "-hide_banner", "-loglevel", "error",
                          "-f", "rawvideo", "-pix_fmt", "rgba", "-s", size, "-r", rate, "-i", "pipe:0",
                          "-c:v", "libx264", "-pix_fmt", "yuv420p", "-r", rate, force ? "-y" : "-n",
                          "-f", "mp4", path, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    pid_t pid;
    int error = posix_spawnp(&pid, ENCODER, &actions, nullptr, (char* const*)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (error) {
        close(fds[1]);
        if (error == ENOENT)
            std::snprintf(why, why_size, "%s is not installed (it is not on PATH); install it, e.g. apt-get install ffmpeg",
                          ENCODER);
        else
            std::snprintf(why, why_size, "cannot start %s: %s", ENCODER, std::strerror(error));
        return false;
    }
    // A write to an encoder that has died should fail, not end the renderer.
    std::signal(SIGPIPE, SIG_IGN);
    movie = {pid, fds[1], (size_t)width * height * 4, false};
    return true;
}

bool movie_frame(const unsigned char* rgba) {
    if (movie.broken || movie.pipe < 0)
        return false;
    if (!write_all(movie.pipe, rgba, movie.frame_bytes))
        movie.broken = true;
    return !movie.broken;
}

bool close_movie(char* why, int why_size) {
    if (movie.pid < 0)
        return true;
    close(movie.pipe);
    int status = 0;
    while (waitpid(movie.pid, &status, 0) < 0 && errno == EINTR) {
    }
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !movie.broken;
    if (!ok)
        std::snprintf(why, why_size, "%s failed (%s %d) writing the movie", ENCODER,
                      WIFEXITED(status) ? "exit status" : "signal",
                      WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    movie = {-1, -1, 0, false};
    return ok;
}
