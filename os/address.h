// A network address written as numbers, made into what the system's
// sockets take, for the server to listen on. Sockets themselves are the
// HTTP library's; only the address is the system's, and the one call that
// ends a connection the library holds, for a client too slow to finish.
#pragma once

const int ADDRESS_BYTES = 128;  // room for any socket address (sockaddr_storage)

// An address and port to listen on.
struct NetAddress {
    unsigned char bytes[ADDRESS_BYTES];  // a sockaddr_in or sockaddr_in6
    int length;                          // bytes of it used
    bool ipv6;                           // an IPv6 address
    bool loopback;                       // 127.0.0.0/8 or ::1: this machine alone reaches it
    bool wildcard;                       // 0.0.0.0 or ::: every address of the machine
    int port;                            // the port, as given
};

// Reads `text`, an IPv4 address (127.0.0.1) or an IPv6 one (::1, with or
// without brackets), and `port` into `out`; false when it is neither.
bool parse_net_address(const char* text, int port, NetAddress* out);

// Ends both directions of the connected socket `socket` (the library's
// own): its thread's wait returns and the library closes it.
void end_connection(long long socket);
