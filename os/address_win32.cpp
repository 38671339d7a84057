#include "address.h"

#include "sockets.h"

// Winsock is started once for the process, whether or not the HTTP library has started it yet.
void start_sockets() {
    static bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

void end_connection(long long socket) {
    shutdown((SOCKET)socket, SD_BOTH);
}
