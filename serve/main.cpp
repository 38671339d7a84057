// borvex-serve: a web page that draws every cell of a state dump's frames,
// following the dump as the simulation writes it.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <borvex/address.h>
#include <borvex/console.h>
#include <borvex/dump.h>
#include <borvex/process.h>
#include "api.h"
#include "http.h"
#include "options.h"

namespace {

// The host the printed address names: the bound one, in brackets for IPv6;
// the machine's name for an address that is every address of it.
std::string url_host(const ServeOptions* o, const NetAddress* address) {
    if (address->wildcard)
        return host_name();
    std::string bind = o->bind;
    if (address->ipv6 && bind[0] != '[')
        return "[" + bind + "]";
    return bind;
}

}  // namespace

int main(int argc, char** argv) {
    console_utf8_begin();
    ServeOptions options;
    parse_serve_options(argc, argv, &options);
    if (!options.error[0] && options.dump && std::strcmp(options.dump, "-") == 0)
        std::snprintf(options.error, sizeof options.error,
                      "standard input cannot be served: frames are read again in any order");
    if (options.error[0]) {
        print_refusal(stderr, &SERVE_WORDING, options.error);
        return EXIT_UNUSABLE;
    }
    if (options.help) {
        print_serve_usage(stdout);
        return EXIT_CLEAN;
    }
    // Before any thread starts, so that Ctrl-C and SIGTERM come to wait_for_stop alone.
    stop_requests_begin();
    // Frames are made and freed by many threads: their memory goes back as they go.
    large_blocks_from_system();
#ifdef SIGPIPE
    // A client gone mid-frame shows as a failed send on its own connection.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    NetAddress address;
    parse_net_address(options.bind, options.port, &address);
    char token[TOKEN_TEXT] = "";
    if (!options.no_token && !make_token(token)) {
        std::fprintf(stderr, "borvex-serve: the system's random source gave no token\n");
        return EXIT_PROBLEM;
    }
    Server* server = new Server();
    const char* path = options.dump ? options.dump : dump_path();
    run_init(&server->run, path, options.cell_limit, !options.no_index, options.cache_mb << 20);
    HttpServer http;
    char why[300];
    if (!http_start(&http, server, &address, why, sizeof why)) {
        std::fprintf(stderr, "borvex-serve: cannot listen on %s port %d: %s\n", options.bind, options.port, why);
        run_free(&server->run);
        delete server;
        return EXIT_UNUSABLE;
    }
    std::string host = url_host(&options, &address);
    access_init(&server->access, token, options.no_token, host.c_str(), options.bind, http.port);
    http.ready = true;
    run_start(&server->run);
    if (!address.loopback)
        std::fprintf(stderr, "borvex-serve: listening on %s port %d: %s\n", options.bind, http.port,
                     options.no_token ? "anyone who can reach this machine may read the dump (no token)"
                                      : "anyone who can reach this machine and has the token may read the dump");
    std::string url = "http://" + host + ":" + std::to_string(http.port) + "/";
    if (!options.no_token)
        url += std::string("?token=") + token;
    std::printf("%s\n", url.c_str());
    std::fflush(stdout);
    if (options.open && !open_in_browser(url.c_str()))
        std::fprintf(stderr, "borvex-serve: cannot start a browser; open the address above\n");
    wait_for_stop();
    run_stop(&server->run);
    http_stop(&http);
    run_free(&server->run);
    delete server;
    return EXIT_CLEAN;
}
