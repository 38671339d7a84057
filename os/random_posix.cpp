/*
 * Fills the buffer from getrandom on Linux, and from /dev/urandom when that falls short or is not
 * built in.
 */
#include "random.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/random.h>
#endif

#include <cerrno>

bool random_bytes(unsigned char* out, int size) {
    int got = 0;
#ifdef __linux__
    while (got < size) {
        // May give fewer bytes than asked, so got carries the count into the next call.
        ssize_t n = getrandom(out + got, (size_t)(size - got), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (int)n;
    }
    if (got == size)
        return true;
#endif
    // No getrandom (an old kernel, another system): the device gives the same bytes.
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Starts over, writing over any bytes getrandom gave.
    got = 0;
    while (got < size) {
        ssize_t n = read(fd, out + got, (size_t)(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (int)n;
    }
    close(fd);
    return got == size;
}
