/*
 * Turns borvex-serve's arguments into a ServeOptions and prints its help. parse_serve_options
 * writes the defaults first, then has read_option_tables go through the arguments. The server's
 * own options come back through take_option, while the shared ones are written through pointers
 * into the same struct. The first thing found wrong becomes text in the struct's error field, so a
 * caller looks there before using the rest.
 */
#include "options.h"

#include <cstring>

#include <borvex/address.h>
#include <borvex/dump.h>
#include <borvex/values.h>
#include <borvex/walk.h>
#include <borvex/words.h>
#include "http.h"

// The precisions bound what a refusal quotes: a value of 70 characters is shown by its first 60.
// With no wording for a lone letter, an unknown short option is named by the whole word it came
// in, as -qx.
const CommandWording SERVE_WORDING = {
    "borvex-serve", true, nullptr, "unknown option %.100s", "%.100s wants a value", "%s wants %s, not '%.60s'",
    "%s '%.60s': %s", "one dump at a time: %.100s is one too many",
};

namespace {

enum OptionCode { OPTION_PORT, OPTION_BIND, OPTION_NO_TOKEN, OPTION_CACHE_MB, OPTION_OPEN, OPTION_HELP };

// The server's own; --max-cells and --no-index are the walk's.
const OptionEntry SERVE_OPTIONS[] = {
    {"port", 0, true, OPTION_PORT},
    {"bind", 0, true, OPTION_BIND},
    {"no-token", 0, false, OPTION_NO_TOKEN},
    {"cache-mb", 0, true, OPTION_CACHE_MB},
    {"open", 0, false, OPTION_OPEN},
    {"help", 'h', false, OPTION_HELP},
};

// A field is written only after its value has passed the check, so a refused value leaves the
// default standing. Only the entries marked true in SERVE_OPTIONS take a value, and only their
// cases read arg.
bool take_option(Command* c, int code, const char* arg, void* data) {
    ServeOptions* o = (ServeOptions*)data;
    long long n = 0;
    switch (code) {
    case OPTION_PORT:
        if (!parse_whole(arg, NUMBER_BARE, 0, 65535, &n)) {
            refuse_value(c, "a port from 0 to 65535");
            return false;
        }
        // The range just checked fits an int, so the cast loses nothing.
        o->port = (int)n;
        return true;
    case OPTION_BIND: {
        // The one name taken: it is this machine's loopback everywhere.
        if (std::strcmp(arg, "localhost") == 0)
            arg = DEFAULT_BIND;
        // Parsed only to check its form: the result is dropped and the text is kept.
        NetAddress address;
        if (!parse_net_address(arg, 0, &address)) {
            refuse_value(c, "a numeric address such as 127.0.0.1 or ::1");
            return false;
        }
        // The pointer is stored, not a copy, so the text must outlive the options. "localhost" is
        // stored as 127.0.0.1.
        o->bind = arg;
        return true;
    }
    case OPTION_NO_TOKEN: o->no_token = true; return true;
    case OPTION_CACHE_MB:
        // Past a million megabytes no machine holds it; the bound keeps the bytes in 64 bits.
        if (!parse_whole(arg, NUMBER_BARE, 1, 1000000, &n)) {
            refuse_value(c, "a whole number of megabytes from 1");
            return false;
        }
        o->cache_mb = n;
        return true;
    case OPTION_OPEN: o->open = true; return true;
    // True lets the reading go on, so a wrong option after --help is still refused.
    case OPTION_HELP: o->help = true; return true;
    }
    // Every code in SERVE_OPTIONS has a case that returns, so only a code from outside the table
    // gets here.
    return false;
}

}  // namespace

void parse_serve_options(int argc, char** argv, ServeOptions* o) {
    // Comes before the defaults, which it would wipe out. It leaves error empty, dump null and the
    // flags false, which is what an absent option means.
    std::memset(o, 0, sizeof *o);
    o->port = DEFAULT_PORT;
    o->bind = DEFAULT_BIND;
    o->cell_limit = DEFAULT_CELL_LIMIT;
    o->cache_mb = DEFAULT_CACHE_MB;
    // Must live until the reading below is over, since the shared table writes through it.
    SharedOptions shared = {nullptr, &o->cell_limit, &o->no_index, nullptr};
    const OptionTable tables[] = {
        {SERVE_OPTIONS, (int)(sizeof SERVE_OPTIONS / sizeof SERVE_OPTIONS[0]), OPTIONS_ALL, take_option, o},
        shared_option_table(&shared, SHARED_MAX_CELLS | SHARED_NO_INDEX),
    };
    Command command;
    read_option_tables(&command, &SERVE_WORDING, tables, 2, argc, argv);
    // Null when no operand was given. This can refuse too, when there are two dumps, so the
    // refusal is looked at only afterwards; an earlier one stays, and "--bogus a b" is refused for
    // --bogus.
    o->dump = one_operand(&command);
    if (command.refusal != REFUSED_NOTHING)
        refusal_text(&command, o->error, sizeof o->error);
}

void print_serve_usage(FILE* out) {
    // Defaults and limits come from the constants the program uses, so the help follows when one
    // changes. The arguments must keep the order and types of the conversions in the text.
    std::fprintf(out,
                 "usage: borvex-serve [options] [DUMP]\n"
                 "Serves a web page that draws every cell of a state dump's frames, and follows\n"
                 "the dump as the simulation writes it, through its restarts. Without DUMP it\n"
                 "reads the dump the viewer would open: %s, or else\n"
                 "%s.\n"
                 "Once listening it prints one line, the address to open:\n"
                 "http://HOST:PORT/?token=TOKEN\n"
                 "\n"
                 "  --port N          listen on port N (default %d; 0 takes a free port)\n"
                 "  --bind ADDRESS    a numeric address, or localhost (default %s)\n"
                 "  --no-token        let anyone who reaches the port read the dump (no token)\n"
                 "  --cache-mb N      keep at most N megabytes of frames in memory (default %lld)\n"
                 "  --open            open the page in the default browser once listening\n"
                 "  --no-index        leave the frame index alone (the places read are not kept)\n"
                 "  --max-cells N     skip, as a problem, a frame of more than N cells\n"
                 "                    (default %lld)\n"
                 "  --help            print this text\n"
                 "\n"
                 "Limits: %d connections (%d from one address), request headers of %d KiB,\n"
                 "no request bodies, %d s idle, %d s for a request's headers; GET and HEAD only.\n"
                 "\n"
                 "Exit status: 0 when stopped by Ctrl-C or SIGTERM, 1 when serving could not go\n"
                 "on, 2 when the command line is wrong or the address and port cannot be\n"
                 "listened on.\n",
                 PLATFORM_WORDS.dump_variable, fixed_dump_path(), DEFAULT_PORT, DEFAULT_BIND, DEFAULT_CACHE_MB,
                 DEFAULT_CELL_LIMIT, CONNECTION_LIMIT, CONNECTIONS_PER_ADDRESS, HEADER_MEMORY_KIB, IDLE_SECONDS,
                 REQUEST_SECONDS);
}
