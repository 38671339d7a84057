// Whole reads and writes on the pipes to the rendering processes and to
// the movie encoder, across short transfers and interruptions.
#pragma once

#include <cstddef>

// Reads all of `size` bytes from `fd`; false at the end of the pipe or on failure.
bool read_all(int fd, void* data, size_t size);

// Writes all `size` bytes to `fd`; false once its reader has gone (the run ignores SIGPIPE).
bool write_all(int fd, const void* data, size_t size);
