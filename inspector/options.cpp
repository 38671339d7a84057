/*
 * Turns borvex-check's arguments into a CheckOptions and prints its help text. parse_check_options
 * sets defaults, then hands two option tables to the shared command reader: the program's own
 * flags, which take_option stores, and the cell limit, which is given the address of cell_limit.
 * The operand becomes the path, and a refusal becomes text in error.
 */
#include "options.h"

#include <cstring>

#include <borvex/dump.h>
#include <borvex/walk.h>
#include <borvex/words.h>

namespace {

// A new flag needs a code here, a row in CHECK_OPTIONS and a case in take_option.
enum CheckOption { OPTION_JSON, OPTION_FOLLOW, OPTION_STRICT, OPTION_HELP };

// The inspector's own; --max-cells is the walk's, and its other shared options are unknown here.
const OptionEntry CHECK_OPTIONS[] = {
    {"json", 0, false, OPTION_JSON},
    {"follow", 'f', false, OPTION_FOLLOW},
    {"strict", 0, false, OPTION_STRICT},
    {"help", 'h', false, OPTION_HELP},
};

// The data pointer is the CheckOptions named in the first table's last field. Even help only sets
// its flag; nothing is printed here.
bool take_option(Command*, int code, const char*, void* data) {
    CheckOptions* o = (CheckOptions*)data;
    switch (code) {
    case OPTION_JSON: o->json = true; break;
    case OPTION_FOLLOW: o->follow = true; break;
    case OPTION_STRICT: o->strict = true; break;
    case OPTION_HELP: o->help = true; break;
    }
    return true;
}

}  // namespace

// The precisions bound how much of an argument is quoted: the last wording is at most 20 + 100 +
// 16 = 136 characters, within the 160 bytes of error.
const CommandWording CHECK_WORDING = {
    "borvex-check", true, "unknown option %.100s", "unknown option %.100s", "%.100s wants a value",
    "%s wants %s, not '%.60s'", nullptr, "one dump at a time: %.100s is one too many",
};

void parse_check_options(int argc, char** argv, CheckOptions* o) {
    std::memset(o, 0, sizeof *o);
    // Set after the clearing and before the arguments are read, so that --max-cells can replace
    // it.
    o->cell_limit = DEFAULT_CELL_LIMIT;
    SharedOptions shared = {nullptr, &o->cell_limit, nullptr, nullptr};
    const OptionTable tables[] = {
        {CHECK_OPTIONS, (int)(sizeof CHECK_OPTIONS / sizeof CHECK_OPTIONS[0]), OPTIONS_ALL, take_option, o},
        shared_option_table(&shared, SHARED_MAX_CELLS),
    };
    Command command;
    read_option_tables(&command, &CHECK_WORDING, tables, 2, argc, argv);
    o->path = one_operand(&command);
    // Looked at only after both calls above, so that a refusal recorded by either reaches error.
    if (command.refusal != REFUSED_NOTHING)
        refusal_text(&command, o->error, sizeof o->error);
}

void print_check_usage(FILE* out) {
    // The default shown is the constant parse_check_options starts from, so the two cannot differ.
    std::fprintf(out,
                 "usage: borvex-check [--json] [--follow] [--strict] [FILE]\n"
                 "Reads a state dump frame by frame exactly as the viewer's HOME key does and prints\n"
                 "each problem as FILE:LINE:COLUMN: frame N (number M): message, then a summary of the dump.\n"
                 "A frame whose lines are not one header or one record each gets a line \"hint: ...\"\n"
                 "naming the first such line, where a number is likely missing; it is not a problem.\n"
                 "Without FILE it checks the dump the viewer would open: %s, or else\n"
                 "%s. FILE - reads standard input.\n"
                 "\n"
                 "  --json     print the problems and the summary as one JSON object\n"
                 "  --follow   keep checking as the simulation writes on, and say when it restarts\n"
                 "  --strict   count hints as problems\n"
                 "  --max-cells N  skip, as a problem, a frame of more than N cells (default %lld)\n"
                 "  --help     print this text\n"
                 "\n"
                 "Exit status: 0 when the viewer reads the dump whole (an empty dump too), 1 when\n"
                 "there is a problem, 2 when the command line is wrong or the dump cannot be opened.\n",
                 PLATFORM_WORDS.dump_variable, fixed_dump_path(), DEFAULT_CELL_LIMIT);
}
