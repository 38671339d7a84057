// The glue to libmicrohttpd: listening, the limits on connections,
// headers, bodies and idle time, and sending what api.h decides: texts,
// the embedded page, a frame's arrays straight from the cache, and event
// streams. A thread per connection, so that an event stream sleeps in its
// wait and a frame being read holds up no other client.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <borvex/address.h>
#include "api.h"

const int CONNECTION_LIMIT = 256;         // connections at once, event streams included
const int CONNECTIONS_PER_ADDRESS = 192;  // of them from one address (a tunnel's clients all come from loopback)
const int HEADER_MEMORY_KIB = 32;         // a connection's memory for its request line and headers: more is refused (431)
const int IDLE_SECONDS = 20;              // a connection that sends or takes nothing for this long is closed
const int REQUEST_SECONDS = 20;           // a request's line and headers must be whole this long after the
                                          // connection began or its last answer went, however they trickle in
const int KEEP_ALIVE_SECONDS = 5;         // an event stream sends a comment at least this often, so it is never
                                          // idle, and a stream whose client went away is let go within two of them

struct MHD_Daemon;
struct MHD_Connection;

// A connection as the watch over request heads sees it.
struct WatchedConnection {
    MHD_Connection* connection;  // null: a free slot
    long long socket;            // the library's socket
    double since;                // seconds (steady clock) since its request began to be awaited
    bool heard;                  // its request's headers are in: it is being answered
};

// The watch that ends connections whose request head is not whole in time.
struct HeadWatch {
    std::mutex lock;
    std::condition_variable wake;               // stopping
    WatchedConnection slots[CONNECTION_LIMIT];  // one a connection the library holds
    bool stopping;
    std::thread thread;
};

// The listening server.
struct HttpServer {
    MHD_Daemon* daemon;
    Server* server;          // what answers
    int port;                // the port listened on
    std::atomic<bool> ready; // the server's access is set: requests before it get 503
    HeadWatch* watch;        // over the connections' request heads
};

// Listens at `address` with the limits above; false with the reason in `why`.
bool http_start(HttpServer* h, Server* server, const NetAddress* address, char* why, int why_size);

// Stops listening and ends every connection; event streams end once the run is stopped.
void http_stop(HttpServer* h);
