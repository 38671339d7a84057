#include "command.h"

#include "words.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>

namespace {

// The C library's values from here on are options with no short form: the
// option's place in the table follows.
const int LONG_ONLY = 256;

// The option the C library's value stands for, or null.
const OptionEntry* option_of(const Command* c, int value) {
    if (value >= LONG_ONLY && value - LONG_ONLY < c->option_count)
        return &c->options[value - LONG_ONLY];
    for (int i = 0; value > 0 && i < c->option_count; i++)
        if (c->options[i].letter == value)
            return &c->options[i];
    return nullptr;
}

// Names the option the C library could not take. A short one is named by
// its letter when the program says so; otherwise, and for a long one, by
// the word it came in.
void refuse_option(Command* c, bool no_value) {
    const OptionEntry* entry = option_of(c, optopt);
    c->word = c->argv[optind - 1];
    c->option[0] = '\0';
    if (no_value && entry && entry->has_value) {
        c->refusal = REFUSED_NO_VALUE;
        return;
    }
    c->refusal = REFUSED_UNKNOWN;
    if (c->wording->unknown_letter && optopt > 0 && optopt < LONG_ONLY)
        std::snprintf(c->option, sizeof c->option, "-%c", optopt);
}

// Gives the platform's other words for --help (Windows' "/?") as --help,
// among the options: after "--" they are an operand like any other.
void help_as_long_option(const Command* c) {
    static char help_word[] = "--help";
    const char* other = PLATFORM_WORDS.help_option;
    bool has_help = false;
    for (int i = 0; i < c->option_count; i++)
        has_help = has_help || std::strcmp(c->options[i].name, "help") == 0;
    if (!has_help || !other[0])
        return;
    for (int i = 1; i < c->argc && std::strcmp(c->argv[i], "--") != 0; i++)
        if (std::strcmp(c->argv[i], other) == 0)
            c->argv[i] = help_word;
}

// The format and the strings of the refusal, in the format's order.
const char* refusal_format(const Command* c, const char* words[3]) {
    const CommandWording* w = c->wording;
    words[0] = c->word;
    words[1] = words[2] = "";
    const char* format = nullptr;
    switch (c->refusal) {
    case REFUSED_NOTHING: return "";
    case REFUSED_UNKNOWN:
        if (c->option[0]) {
            words[0] = c->option;
            return w->unknown_letter;
        }
        format = w->unknown_word;
        break;
    case REFUSED_NO_VALUE: format = w->missing_value; break;
    case REFUSED_VALUE:
        format = w->bad_value;
        words[0] = c->option;
        words[1] = c->detail;
        words[2] = c->word;
        break;
    case REFUSED_VALUE_WHY:
        format = w->bad_value_why;
        words[0] = c->option;
        words[1] = c->word;
        words[2] = c->detail;
        break;
    case REFUSED_OPERANDS: format = w->too_many; break;
    }
    // A program that has no wording for a case it met still says which word.
    return format ? format : "%s";
}

void refuse_current(Command* c, Refusal refusal, const char* detail) {
    c->refusal = refusal;
    c->word = c->value ? c->value : "";
    std::snprintf(c->option, sizeof c->option, "--%s", c->current ? c->current->name : "");
    std::snprintf(c->detail, sizeof c->detail, "%s", detail);
}

}  // namespace

bool read_options(Command* c, const CommandWording* wording, const OptionEntry* options, int option_count, int argc,
                  char** argv, TakeOption take, void* data) {
    OptionTable table = {options, option_count, OPTIONS_ALL, take, data};
    return read_option_tables(c, wording, &table, 1, argc, argv);
}

bool read_option_tables(Command* c, const CommandWording* wording, const OptionTable* tables, int table_count,
                        int argc, char** argv) {
    std::memset(c, 0, sizeof *c);
    c->wording = wording;
    c->options = c->taken;
    c->argc = argc;
    c->argv = argv;
    // The entries each table's choice takes, as one table.
    for (int t = 0; t < table_count; t++)
        for (int i = 0; i < tables[t].count && c->option_count < MAX_OPTIONS; i++)
            if (i >= 32 ? tables[t].chosen == OPTIONS_ALL : (tables[t].chosen >> i) & 1u) {
                c->taken[c->option_count] = tables[t].entries[i];
                c->table_of[c->option_count++] = &tables[t];
            }
    // The C library's tables: a long option with a short form answers with
    // its letter, as the short form does. The leading ':' tells a missing
    // value from an unknown option.
    option table[MAX_OPTIONS + 1];
    char letters[2 * MAX_OPTIONS + 2];
    int n = 0;
    letters[n++] = ':';
    for (int i = 0; i < c->option_count; i++) {
        const OptionEntry* o = &c->options[i];
        table[i] = {o->name, o->has_value ? required_argument : no_argument, nullptr,
                    o->letter ? o->letter : LONG_ONLY + i};
        if (o->letter) {
            letters[n++] = o->letter;
            if (o->has_value)
                letters[n++] = ':';
        }
    }
    table[c->option_count] = {nullptr, 0, nullptr, 0};
    letters[n] = '\0';
    // The C library keeps its place in globals: start afresh, and say nothing itself.
    optind = 0;
    opterr = 0;
    help_as_long_option(c);
    int value;
    while ((value = getopt_long(argc, argv, letters, table, nullptr)) != -1) {
        // Some C libraries answer a value given to an option that takes none
        // with ':', others with '?': whichever it is, that option is unknown
        // in that form, and only an option that takes a value can lack one.
        c->current = value == '?' || value == ':' ? nullptr : option_of(c, value);
        if (!c->current) {
            refuse_option(c, value == ':');
            return false;
        }
        c->value = optarg;
        const OptionTable* from = c->table_of[c->current - c->options];
        if (!from->take(c, c->current->code, optarg, from->data))
            break;
    }
    c->operand = optind;
    c->current = nullptr;
    c->value = nullptr;
    return c->refusal == REFUSED_NOTHING;
}

void refuse_value(Command* c, const char* wants) {
    refuse_current(c, REFUSED_VALUE, wants);
}

void refuse_value_why(Command* c, const char* why) {
    refuse_current(c, REFUSED_VALUE_WHY, why);
}

const char* one_operand(Command* c) {
    if (c->refusal != REFUSED_NOTHING || c->operand >= c->argc)
        return nullptr;
    if (c->operand + 1 < c->argc) {
        c->refusal = REFUSED_OPERANDS;
        c->word = c->argv[c->operand + 1];
    }
    return c->argv[c->operand];
}

int refusal_text(const Command* c, char* out, int out_size) {
    const char* words[3];
    const char* format = refusal_format(c, words);
    return std::snprintf(out, out_size, format, words[0], words[1], words[2]);
}

void print_refusal(FILE* to, const CommandWording* w, const char* text) {
    if (w->points_to_help)
        std::fprintf(to, "%s: %s (see %s --help)\n", w->program, text, w->program);
    else
        std::fprintf(to, "%s: %s\n", w->program, text);
}

void print_command_refusal(FILE* to, const Command* c) {
    // A value or a word is quoted whole where the wording does not cut it.
    char line[512];
    int n = refusal_text(c, line, sizeof line);
    if (n < (int)sizeof line) {
        print_refusal(to, c->wording, line);
        return;
    }
    char* whole = (char*)std::malloc((size_t)n + 1);
    if (!whole) {
        print_refusal(to, c->wording, line);
        return;
    }
    refusal_text(c, whole, n + 1);
    print_refusal(to, c->wording, whole);
    std::free(whole);
}
