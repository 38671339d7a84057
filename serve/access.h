// Who may look: the token, compared in constant time, where a request may
// carry it, and the Host check that keeps pages of other sites (DNS
// rebinding) away from a server on this machine.
#pragma once

const int TOKEN_BYTES = 24;                  // random bytes in a token: 192 bits
const int TOKEN_TEXT = 2 * TOKEN_BYTES + 1;  // its hex digits, with the NUL
const int HOST_TEXT = 320;                   // room for a host name with its port
const int ALLOWED_HOSTS = 5;                 // names a Host header may give
const char* const TOKEN_COOKIE = "borvex_token_";  // with the port, the cookie the page's GET /?token= sets:
                                                   // browsers keep cookies by host, not port, so each server has its own

// What a request must show.
struct Access {
    bool no_token;                         // --no-token: no token is needed
    char token[TOKEN_TEXT];                // the token, hex, or empty under no_token
    int port;                              // the port listened on
    char cookie[32];                       // the token's cookie: "borvex_token_PORT"
    char hosts[ALLOWED_HOSTS][HOST_TEXT];  // the Host headers taken, each "NAME:PORT"
    int host_count;
};

// A fresh token of TOKEN_BYTES from the system's random source as hex into
// `out` (TOKEN_TEXT bytes); false when the source failed.
bool make_token(char* out);

// Whether the `a_length` bytes at `a` are those at `b`, in a time that
// depends on `b_length` alone, never on where they first differ.
bool same_secret(const char* a, long long a_length, const char* b, long long b_length);

// The access of a server listening on `port` at the address whose URL form
// is `url_host` (127.0.0.1, [::1], or the machine's name for a wildcard
// address), with `bound` the address as bound (its text), and `token`.
void access_init(Access* a, const char* token, bool no_token, const char* url_host, const char* bound, int port);

// Whether a Host header of `host` (null when missing) names this server:
// the bound address, localhost, 127.0.0.1 or [::1], each with the port;
// names compared without regard to case.
bool host_allowed(const Access* a, const char* host);

// Where a request may carry the token; each null when absent.
struct Credentials {
    const char* query_token;    // ?token=T
    const char* authorization;  // the Authorization header: "Bearer T"
    const char* cookie;         // the Cookie header: "...; borvex_token_PORT=T; ..."
};

// Whether the request may use the API: no token needed, or a valid one in
// any of the three places.
bool token_allowed(const Access* a, const Credentials* c);

// Whether `value` is the token, compared in constant time.
bool token_matches(const Access* a, const char* value, long long length);
