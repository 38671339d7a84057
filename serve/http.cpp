#include "http.h"

#include <microhttpd.h>

#include <cerrno>
#include <chrono>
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

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding in place, as the library's own, but for "%00", which
// stays as written: a NUL would end the path where the answer reads it, and
// "/api/v1/frames/2%00/xyz" would be answered as "/api/v1/frames/2".
size_t unescape(void*, MHD_Connection*, char* text) {
    char* out = text;
    for (const char* in = text; *in;) {
        int high = in[0] == '%' ? hex_digit(in[1]) : -1;
        int low = high >= 0 ? hex_digit(in[2]) : -1;
        if (low >= 0 && (high | low) != 0) {
            *out++ = (char)(high * 16 + low);
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
    return (size_t)(out - text);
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
        if (heard == EVENT_ENDED || heard == EVENT_BEHIND)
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

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The library's inactivity timeout leaves a client alone that sends a byte
// of its request now and then, which could hold every connection: the
// watch ends any whose request head is not whole within REQUEST_SECONDS.
WatchedConnection* watched(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? (WatchedConnection*)info->socket_context : nullptr;
}

void connection_noted(void* data, MHD_Connection* c, void** context, MHD_ConnectionNotificationCode what) {
    HeadWatch* w = ((HttpServer*)data)->watch;
    std::lock_guard<std::mutex> hold(w->lock);
    if (what == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
        for (WatchedConnection& slot : w->slots) {
            if (!slot.connection) {
                slot = WatchedConnection{c, info ? (long long)info->connect_fd : -1, now_seconds(), false};
                *context = &slot;
                return;
            }
        }
        *context = nullptr;  // more than the limit: the library refuses it
    } else if (*context) {
        ((WatchedConnection*)*context)->connection = nullptr;
    }
}

void request_ended(void* data, MHD_Connection* c, void**, MHD_RequestTerminationCode) {
    HttpServer* h = (HttpServer*)data;
    std::lock_guard<std::mutex> hold(h->watch->lock);
    if (WatchedConnection* slot = watched(c)) {
        slot->since = now_seconds();
        slot->heard = false;
    }
}

void request_heard(HttpServer* h, MHD_Connection* c) {
    std::lock_guard<std::mutex> hold(h->watch->lock);
    if (WatchedConnection* slot = watched(c))
        slot->heard = true;
}

void watch_heads(HeadWatch* w) {
    std::unique_lock<std::mutex> hold(w->lock);
    while (!w->stopping) {
        double now = now_seconds();
        for (WatchedConnection& slot : w->slots) {
            if (slot.connection && !slot.heard && slot.socket >= 0 && now - slot.since > REQUEST_SECONDS) {
                end_connection(slot.socket);
                slot.since = now + 1e9;  // once: the library closes it soon
            }
        }
        w->wake.wait_for(hold, std::chrono::milliseconds(500));
    }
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
        request_heard(h, connection);
        return MHD_YES;
    }
    if (!*request)
        request_heard(h, connection);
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
    h->watch = new HeadWatch();
    h->watch->stopping = false;
    for (WatchedConnection& slot : h->watch->slots)
        slot.connection = nullptr;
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
                                 MHD_OPTION_UNESCAPE_CALLBACK, unescape, nullptr,
                                 MHD_OPTION_NOTIFY_CONNECTION, connection_noted, h,
                                 MHD_OPTION_NOTIFY_COMPLETED, request_ended, h,
                                 MHD_OPTION_EXTERNAL_LOGGER, library_said, nullptr,
                                 MHD_OPTION_END);
    int error = errno;
    starting = false;
    if (!h->daemon) {
        // The system's words first ("Address already in use"), else the library's.
        std::snprintf(why, why_size, "%s", error ? error_text(error) : start_words[0] ? start_words : "refused");
        delete h->watch;
        h->watch = nullptr;
        return false;
    }
    h->watch->thread = std::thread(watch_heads, h->watch);
    const MHD_DaemonInfo* info = MHD_get_daemon_info(h->daemon, MHD_DAEMON_INFO_BIND_PORT);
    h->port = info ? info->port : 0;
    return true;
}

void http_stop(HttpServer* h) {
    if (h->daemon)
        MHD_stop_daemon(h->daemon);
    h->daemon = nullptr;
    if (h->watch) {
        {
            std::lock_guard<std::mutex> hold(h->watch->lock);
            h->watch->stopping = true;
        }
        h->watch->wake.notify_all();
        h->watch->thread.join();
        delete h->watch;
        h->watch = nullptr;
    }
}
