#include "http.h"

#include <microhttpd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <borvex/console.h>

namespace {

// What the library said last while starting, for the line that tells why it could not.
char start_words[256];
std::atomic<bool> starting(false);

void library_said(void*, const char* format, va_list words) {
    if (!starting)
        return;
    std::vsnprintf(start_words, sizeof start_words, format, words);
    size_t n = std::strlen(start_words);
    while (n > 0 && (start_words[n - 1] == '\n' || start_words[n - 1] == '\r'))
        start_words[--n] = '\0';
}

// A frame's array being sent: the cache's frame, held until the response goes.
struct FrameSending {
    Server* server;
    Answer answer;
};

void frame_sent(void* data) {
    FrameSending* f = (FrameSending*)data;
    answer_done(f->server, &f->answer);
    delete f;
}

// An event stream's state: its place in the events and the text being sent.
struct EventStream {
    Server* server;
    EventCursor cursor;
    std::string pending;  // what is being sent
    size_t sent;          // bytes of it sent
};

ssize_t send_events(void* data, uint64_t, char* out, size_t max) {
    EventStream* e = (EventStream*)data;
    if (e->sent == e->pending.size()) {
        e->pending.clear();
        e->sent = 0;
        EventWait heard = events_next(&e->server->run, &e->cursor, KEEP_ALIVE_SECONDS * 1000, &e->pending);
        if (heard == EVENT_ENDED)
            return MHD_CONTENT_READER_END_OF_STREAM;
        if (heard == EVENT_QUIET)
            e->pending = ": keep-alive\n\n";
    }
    size_t n = e->pending.size() - e->sent;
    if (n > max)
        n = max;
    std::memcpy(out, e->pending.data() + e->sent, n);
    e->sent += n;
    return (ssize_t)n;
}

void events_ended(void* data) {
    delete (EventStream*)data;
}

const char* header(MHD_Connection* c, const char* name) {
    return MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
}

// The headers are in: the library calls again once the request is whole.
// A request with a body is answered at once (413, or 405), and its body never read.
char headers_read;

MHD_Result answer(void* data, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t* upload_size, void** request) {
    HttpServer* h = (HttpServer*)data;
    const char* length = header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    bool has_body = (length && std::strtoll(length, nullptr, 10) != 0) ||
                    header(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING) || *upload_size > 0;
    if (!*request && !has_body) {
        *request = &headers_read;
        return MHD_YES;
    }
    Server* s = h->server;
    Answer a = Answer();
    if (!h->ready) {
        // The port is known, the access not yet: a moment before the address is printed.
        a.status = 503;
        a.type = "application/json";
        a.text = "{\"error\": \"starting\"}";
        a.cache_control = "no-store";
    } else {
        Request q;
        q.method = method;
        q.path = url;
        q.credentials.query_token = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "token");
        q.credentials.authorization = header(connection, MHD_HTTP_HEADER_AUTHORIZATION);
        q.credentials.cookie = header(connection, MHD_HTTP_HEADER_COOKIE);
        q.host = header(connection, MHD_HTTP_HEADER_HOST);
        q.has_body = has_body;
        answer_request(s, &q, &a);
    }
    MHD_Response* response = nullptr;
    if (a.frame) {
        FrameSending* f = new FrameSending{s, a};
        response = MHD_create_response_from_buffer_with_free_callback_cls((size_t)a.size, (void*)a.frame_bytes, frame_sent, f);
        if (!response)
            frame_sent(f);
    } else if (a.events) {
        EventStream* e = new EventStream{s, {0}, ": borvex-serve\n\n", 0};
        events_begin(&s->run, &e->cursor);
        response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 1024, send_events, e, events_ended);
        if (!response)
            delete e;
    } else if (a.bytes) {
        response = MHD_create_response_from_buffer((size_t)a.size, (void*)a.bytes, MHD_RESPMEM_PERSISTENT);
    } else {
        response = MHD_create_response_from_buffer(a.text.size(), (void*)a.text.data(), MHD_RESPMEM_MUST_COPY);
    }
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, a.type);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, a.cache_control);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "X-Frame-Options", "DENY");
    // The page's address may carry the token: no other site is told it.
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    if (!a.set_cookie.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_SET_COOKIE, a.set_cookie.c_str());
    if (a.allow)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, a.allow);
    // A body refused unread would be taken for the next request.
    if (a.status == 413 || a.status == 405)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    MHD_Result queued = MHD_queue_response(connection, (unsigned)a.status, response);
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

bool http_start(HttpServer* h, Server* server, const NetAddress* address, char* why, int why_size) {
    h->server = server;
    h->ready = false;
    h->port = 0;
    start_words[0] = '\0';
    starting = true;
    // ITC: stopping wakes every connection's thread at once, rather than at its next look.
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_USE_ITC |
                     MHD_USE_ERROR_LOG | (address->ipv6 ? MHD_USE_IPv6 : 0);
    errno = 0;
    h->daemon = MHD_start_daemon(flags, (unsigned short)address->port, nullptr, nullptr, answer, h,
                                 MHD_OPTION_SOCK_ADDR, (const struct sockaddr*)address->bytes,
                                 MHD_OPTION_CONNECTION_LIMIT, (unsigned)CONNECTION_LIMIT,
                                 MHD_OPTION_PER_IP_CONNECTION_LIMIT, (unsigned)CONNECTIONS_PER_ADDRESS,
                                 MHD_OPTION_CONNECTION_MEMORY_LIMIT, (size_t)HEADER_MEMORY_KIB * 1024,
                                 MHD_OPTION_CONNECTION_TIMEOUT, (unsigned)IDLE_SECONDS,
                                 MHD_OPTION_EXTERNAL_LOGGER, library_said, nullptr,
                                 MHD_OPTION_END);
    int error = errno;
    starting = false;
    if (!h->daemon) {
        // The system's words first ("Address already in use"), else the library's.
        std::snprintf(why, why_size, "%s", error ? error_text(error) : start_words[0] ? start_words : "refused");
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(h->daemon, MHD_DAEMON_INFO_BIND_PORT);
    h->port = info ? info->port : 0;
    return true;
}

void http_stop(HttpServer* h) {
    if (h->daemon)
        MHD_stop_daemon(h->daemon);
    h->daemon = nullptr;
}
