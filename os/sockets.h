// The sockets' calls that both systems share, declared in headers of each
// system's own; os/'s files alone include it.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

// Starts the system's sockets once for the process, where they need it (Winsock).
void start_sockets();
