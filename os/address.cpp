/*
 * Tries the text as IPv4, then as IPv6, and leaves a ready socket address in bytes, with its
 * length and whether it is loopback or the wildcard.
 */
#include "address.h"

#include <cstring>

#include "sockets.h"

// inet_pton is in both systems' sockets: in the C library on POSIX, in ws2_32 on Windows.
bool parse_net_address(const char* text, int port, NetAddress* out) {
    // Comes before inet_pton, which on Windows belongs to Winsock.
    start_sockets();
    std::memset(out, 0, sizeof *out);
    out->port = port;
    char bare[64];
    size_t n = std::strlen(text);
    if (n >= sizeof bare)
        return false;
    // [::1] as a URL writes it.
    bool bracketed = n >= 2 && text[0] == '[' && text[n - 1] == ']';
    if (bracketed) {
        std::memcpy(bare, text + 1, n - 2);
        bare[n - 2] = '\0';
    } else {
        // The extra byte is the NUL.
        std::memcpy(bare, text, n + 1);
    }
    sockaddr_in v4;
    std::memset(&v4, 0, sizeof v4);
    if (!bracketed && inet_pton(AF_INET, bare, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons((unsigned short)port);
        unsigned long host = ntohl(v4.sin_addr.s_addr);
        out->loopback = (host >> 24) == 127;
        out->wildcard = host == 0;
        std::memcpy(out->bytes, &v4, sizeof v4);
        out->length = (int)sizeof v4;
        return true;
    }
    sockaddr_in6 v6;
    std::memset(&v6, 0, sizeof v6);
    if (inet_pton(AF_INET6, bare, &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons((unsigned short)port);
        out->ipv6 = true;
        out->loopback = IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr) != 0;
        out->wildcard = IN6_IS_ADDR_UNSPECIFIED(&v6.sin6_addr) != 0;
        std::memcpy(out->bytes, &v6, sizeof v6);
        out->length = (int)sizeof v6;
        return true;
    }
    return false;
}

