// Answering a request, without a socket: its method, path, headers and
// token in, its status, headers and body out. The HTTP glue (http.cpp)
// sends what this decides; the tests call it directly.
#pragma once

#include <string>

#include "access.h"
#include "run.h"

// The server: who may look, and the run it serves.
struct Server {
    Access access;
    FollowedRun run;
};

// A request, as the HTTP library parsed it.
struct Request {
    const char* method;       // "GET", "HEAD", ...
    const char* path;         // the path without its query, percent-decoded
    Credentials credentials;  // where the token may be
    const char* host;         // the Host header, or null
    bool has_body;            // a body is sent (Content-Length above 0, or chunked)
};

// What is sent: one of a text, embedded bytes, a frame's array or an event stream.
struct Answer {
    int status;
    const char* type;          // Content-Type
    std::string text;          // the body, when neither bytes nor a frame
    const unsigned char* bytes;  // an embedded file's bytes, or null
    long long size;            // bytes of `bytes` or `frame_bytes`
    CachedFrame* frame;        // held until answer_done: its array is sent from the cache
    const void* frame_bytes;   // the array of `frame` sent
    bool events;               // an event stream: http.cpp sends run's events
    std::string set_cookie;    // a Set-Cookie header, or empty
    const char* allow;         // an Allow header (405), or null
    const char* cache_control; // a Cache-Control header
};

// Decides the answer to `q`.
void answer_request(Server* s, const Request* q, Answer* a);

// Lets go of what the answer holds (its frame), once sent or dropped.
void answer_done(Server* s, Answer* a);
