#include "address.h"

#include "sockets.h"

// POSIX sockets need no start.
void start_sockets() {}

void end_connection(long long socket) {
    shutdown((int)socket, SHUT_RDWR);
}
