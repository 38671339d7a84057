/*
 * Makes a server's token and judges a request by its Host header and its credentials. access_init
 * has to fill the Access first, since host_allowed and token_allowed only read it. A token found
 * in the query, the Authorization header or the cookie goes through token_matches to same_secret,
 * so all three places share one comparison. No state is kept between requests.
 */
#include "access.h"

#include <cstdio>
#include <cstring>

#include <borvex/random.h>

bool make_token(char* out) {
    unsigned char bytes[TOKEN_BYTES];
    if (!random_bytes(bytes, TOKEN_BYTES)) {
        out[0] = '\0';
        return false;
    }
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < TOKEN_BYTES; i++) {
        // High half first: a byte of 0xa7 becomes "a7". The 24 bytes fill out[0] to out[47], which
        // leaves out[48] for the NUL.
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    out[2 * TOKEN_BYTES] = '\0';
    return true;
}

bool same_secret(const char* a, long long a_length, const char* b, long long b_length) {
    // Every byte of b is looked at whatever a holds; a shorter a is read
    // round again, and the lengths differing is one more difference.
    unsigned difference = a_length == b_length ? 0u : 1u;
    volatile unsigned char sink = 0;
    for (long long i = 0; i < b_length; i++) {
        // The test of a_length avoids a remainder by zero. With a "ab" and b "abab" every byte
        // agrees on the second round, and just the 1 set for the lengths makes the result false.
        unsigned char x = a_length > 0 ? (unsigned char)a[i % a_length] : 0;
        difference |= (unsigned)(x ^ (unsigned char)b[i]);
    }
    sink = (unsigned char)difference;
    (void)sink;
    // An empty b matches nothing, so the empty token kept under no_token is not matched by an
    // empty value.
    return difference == 0 && b_length > 0;
}

void access_init(Access* a, const char* token, bool no_token, const char* url_host, const char* bound, int port) {
    std::memset(a, 0, sizeof *a);
    std::snprintf(a->cookie, sizeof a->cookie, "%s%d", TOKEN_COOKIE, port);
    a->no_token = no_token;
    if (!no_token)
        std::snprintf(a->token, sizeof a->token, "%s", token);
    a->port = port;
    const char* names[ALLOWED_HOSTS] = {url_host, bound, "localhost", "127.0.0.1", "[::1]"};
    for (const char* name : names) {
        if (!name || !name[0])
            continue;
        // A bare IPv6 address goes in brackets, as a Host header writes it.
        bool bare_v6 = std::strchr(name, ':') && name[0] != '[';
        // Names are compared with their port already added, so "::1" on port 8080 becomes
        // "[::1]:8080" and the later "[::1]" is dropped as known. At most ALLOWED_HOSTS names come
        // in, so hosts cannot overflow.
        char host[HOST_TEXT];
        std::snprintf(host, sizeof host, bare_v6 ? "[%.250s]:%d" : "%.250s:%d", name, port);
        bool known = false;
        for (int i = 0; i < a->host_count; i++)
            known = known || std::strcmp(a->hosts[i], host) == 0;
        if (!known)
            std::memcpy(a->hosts[a->host_count++], host, sizeof host);
    }
}

namespace {

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; a++, b++) {
        char x = *a >= 'A' && *a <= 'Z' ? (char)(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? (char)(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

// The value of the cookie `name` in a Cookie header, and its length; null when absent.
const char* cookie_value(const char* header, const char* name, long long* length) {
    size_t n = std::strlen(name);
    const char* p = header;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == ';')
            p++;
        const char* end = p;
        while (*end && *end != ';')
            end++;
        // The '=' must follow at once, or looking for "borvex_token_80" would also take
        // "borvex_token_8080=...". The value returned points into the header and ends by its
        // length, not by a NUL.
        if (std::strncmp(p, name, n) == 0 && p[n] == '=') {
            const char* value = p + n + 1;
            const char* stop = end;
            while (stop > value && (stop[-1] == ' ' || stop[-1] == '\t'))
                stop--;
            *length = stop - value;
            return value;
        }
        p = end;
    }
    return nullptr;
}

}  // namespace

bool host_allowed(const Access* a, const char* host) {
    if (!host)
        return false;
    for (int i = 0; i < a->host_count; i++)
        if (same_ignoring_case(host, a->hosts[i]))
            return true;
    return false;
}

bool token_matches(const Access* a, const char* value, long long length) {
    return same_secret(value, length, a->token, (long long)std::strlen(a->token));
}

bool token_allowed(const Access* a, const Credentials* c) {
    if (a->no_token)
        return true;
    // token_matches stands left of each || so that it runs even when an earlier place has already
    // matched. One valid token is enough, and a wrong one elsewhere does not spoil it.
    bool allowed = false;
    if (c->query_token)
        allowed = token_matches(a, c->query_token, (long long)std::strlen(c->query_token)) || allowed;
    if (c->authorization && std::strncmp(c->authorization, "Bearer ", 7) == 0) {
        const char* t = c->authorization + 7;
        while (*t == ' ')
            t++;
        long long n = (long long)std::strlen(t);
        while (n > 0 && (t[n - 1] == ' ' || t[n - 1] == '\t'))
            n--;
        allowed = token_matches(a, t, n) || allowed;
    }
    long long length = 0;
    const char* cookie = c->cookie ? cookie_value(c->cookie, a->cookie, &length) : nullptr;
    if (cookie)
        allowed = token_matches(a, cookie, length) || allowed;
    return allowed;
}
