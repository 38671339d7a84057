/*
 * Feeds raw frames through a pipe to an ffmpeg child process and turns a failure into one line of
 * text. Opening checks the path, spawns the child and fills the Movie; each frame is then written
 * to the pipe. A failed write only marks the Movie broken, so close_movie must still follow to
 * reap the child, read the reason from its log and release the rest.
 */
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

#include "pipe.h"

extern char** environ;

namespace {

const char* const ENCODER = "ffmpeg";

const int LOG_TAIL_BYTES = 4096;    // of ffmpeg's messages, the end looked at for its last line
const int LOG_LINE_BYTES = 200;     // most of that line repeated in ours

// Whether a file can be made or overwritten at `path`, before ffmpeg is
// started, so that its own message does not reach the user.
bool check_movie_path(const char* path, bool force, char* why, int why_size) {
    struct stat st;
    int error = 0;
    if (stat(path, &st) == 0) {
        if (!force) {
            std::snprintf(why, why_size, "%s exists (--force overwrites it)", path);
            return false;
        }
        if (S_ISDIR(st.st_mode))
            error = EISDIR;
        else if (access(path, W_OK) != 0)
            error = errno;
    } else {
        // The file is yet to be made, so its directory is checked: clip.mp4 looks at ".",
        // /clip.mp4 at "/" and out/clip.mp4 at "out". Making an entry there takes both write and
        // search permission.
        char dir[4096];
        const char* slash = std::strrchr(path, '/');
        if (!slash)
            std::snprintf(dir, sizeof dir, ".");
        else
            std::snprintf(dir, sizeof dir, "%.*s", slash == path ? 1 : (int)(slash - path), path);
        if (stat(dir, &st) != 0)
            error = errno;
        else if (!S_ISDIR(st.st_mode))
            error = ENOTDIR;
        else if (access(dir, W_OK | X_OK) != 0)
            error = errno;
    }
    if (error)
        std::snprintf(why, why_size, "cannot write %s: %s", path, std::strerror(error));
    return error == 0;
}

// The last line ffmpeg wrote, printable, or an empty string.
void last_log_line(const Movie* movie, char* out, int out_size) {
    out[0] = '\0';
    if (!movie->log)
        return;
    char tail[LOG_TAIL_BYTES + 1];
    std::fflush(movie->log);
    // ffmpeg's descriptor shares this file's offset, so these seeks would move where it writes;
    // close_movie gets here after waiting for it to end.
    long size = (std::fseek(movie->log, 0, SEEK_END) == 0) ? std::ftell(movie->log) : 0;
    long from = size > LOG_TAIL_BYTES ? size - LOG_TAIL_BYTES : 0;
    size_t n = std::fseek(movie->log, from, SEEK_SET) == 0 ? std::fread(tail, 1, LOG_TAIL_BYTES, movie->log) : 0;
    // Trailing newlines go first, or the search below would find the one that ends the last line
    // and leave nothing after it.
    while (n > 0 && (unsigned char)tail[n - 1] <= ' ')
        n--;
    tail[n] = '\0';
    const char* line = std::strrchr(tail, '\n');
    line = line ? line + 1 : tail;
    int k = 0;
    for (; line[k] && k < out_size - 1 && k < LOG_LINE_BYTES; k++) {
        unsigned char c = (unsigned char)line[k];
        out[k] = (c >= ' ' && c < 127) ? (char)c : '?';
    }
    out[k] = '\0';
}


}  // namespace

Movie no_movie() {
    return {-1, -1, 0, false, nullptr};
}

bool open_movie(Movie* movie, const char* path, int width, int height, int fps, bool force, char* why, int why_size) {
    if (!check_movie_path(path, force, why, why_size))
        return false;
    int fds[2];
    // Both ends close on exec: if ffmpeg kept a copy of the write end, it would not see its input
    // end and close_movie would wait forever. The copy put at descriptor 0 does not carry the
    // flag.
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
    // Without a temporary file the movie still goes on; ffmpeg then writes to this program's
    // standard error and close_movie has no line to repeat.
    FILE* log = std::tmpfile();
    if (log) {
        fcntl(fileno(log), F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_adddup2(&actions, fileno(log), 2);
    }
    pid_t pid;
    int error = posix_spawnp(&pid, ENCODER, &actions, nullptr, (char* const*)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // This process must not hold the read end, so that a write fails once ffmpeg has gone.
    close(fds[0]);
    if (error) {
        close(fds[1]);
        if (log)
            std::fclose(log);
        if (error == ENOENT)
            std::snprintf(why, why_size, "%s is not installed (it is not on PATH); install it, e.g. apt-get install ffmpeg",
                          ENCODER);
        else
            std::snprintf(why, why_size, "cannot start %s: %s", ENCODER, std::strerror(error));
        return false;
    }
    // A write to an encoder that has died should fail, not end the renderer.
    std::signal(SIGPIPE, SIG_IGN);
    *movie = {pid, fds[1], (size_t)width * height * 4, false, log};
    return true;
}

bool movie_frame(Movie* movie, const unsigned char* rgba) {
    if (movie->broken || movie->pipe < 0)
        return false;
    // A 640 by 480 frame is 640 * 480 * 4 = 1228800 bytes. The flag stays set after a failed
    // write, since part of a frame may have gone and later ones would start at the wrong byte.
    if (!write_all(movie->pipe, rgba, movie->frame_bytes))
        movie->broken = true;
    return !movie->broken;
}

bool close_movie(Movie* movie, char* why, int why_size) {
    if (movie->pid < 0)
        return true;
    // The closed pipe tells ffmpeg that the movie is complete; waiting first would leave each
    // process waiting for the other.
    close(movie->pipe);
    int status = 0;
    while (waitpid(movie->pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A failed write counts even when ffmpeg exits with 0, as the movie then lacks frames.
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !movie->broken;
    if (!ok) {
        char said[LOG_LINE_BYTES + 1];
        last_log_line(movie, said, sizeof said);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            std::snprintf(why, why_size, "%s stopped taking frames%s%s", ENCODER, said[0] ? ": " : "", said);
        else
            std::snprintf(why, why_size, "%s failed (%s %d)%s%s", ENCODER, WIFEXITED(status) ? "exit status" : "signal",
                          WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), said[0] ? ": " : "", said);
    }
    if (movie->log)
        std::fclose(movie->log);
    *movie = no_movie();
    return ok;
}
