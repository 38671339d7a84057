// Writing a movie: raw frames piped to ffmpeg, which encodes them as H.264
// in yuv420p, the format players take.
#pragma once

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

// The encoder at work, or none (pid -1).
struct Movie {
    pid_t pid;
    int pipe;           // ffmpeg's standard input
    size_t frame_bytes;
    bool broken;        // a write failed: ffmpeg has gone
    FILE* log;          // ffmpeg's standard error, told in our one line when it fails
};

// No encoder yet.
Movie no_movie();

// Starts ffmpeg writing `path` from frames of `width` by `height` at `fps`;
// refuses a file that exists unless `force`, and a path that cannot be
// written, before ffmpeg starts. False with the reason in `why`, in one
// line, when it cannot (ffmpeg missing among them).
bool open_movie(Movie* movie, const char* path, int width, int height, int fps, bool force, char* why, int why_size);

// Hands one RGBA frame, rows from the top, to ffmpeg. False once ffmpeg has gone.
bool movie_frame(Movie* movie, const unsigned char* rgba);

// Ends the movie and waits for ffmpeg; false with the reason, ffmpeg's own
// last line included, when it failed. True when none was started.
bool close_movie(Movie* movie, char* why, int why_size);
