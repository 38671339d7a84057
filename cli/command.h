// The programs' command lines: their options as tables, read in one place,
// and their refusals worded as each program words them.
#pragma once

#include <cstdio>

const int EXIT_CLEAN = 0;     // the program did what it was asked and met no problem
const int EXIT_PROBLEM = 1;   // it ran, and found or met a problem
const int EXIT_UNUSABLE = 2;  // bad command line, or its input or output cannot be used
const int MAX_OPTIONS = 32;   // most options one program takes; those past it are not read
const int COMMAND_TEXT = 256; // room for what a refused option wants, or why it is refused

// One option a program takes.
struct OptionEntry {
    const char* name;  // its long form, without the two dashes
    char letter;       // its short form, or 0 for none
    bool has_value;    // a value follows it: --name VALUE or --name=VALUE
    int code;          // what the program tells it by
};

// How a program words a refused command line: printf formats, each taking
// the strings it names, in that order. A format for a case the program
// cannot meet may be null.
struct CommandWording {
    const char* program;         // the name each refusal starts with
    bool points_to_help;         // a refusal ends with "(see PROGRAM --help)"
    const char* unknown_letter;  // an unknown short option, as "-x"; null: named as unknown_word names it
    const char* unknown_word;    // an unknown option, by the word it came in
    const char* missing_value;   // an option given without its value, by its word
    const char* bad_value;       // a refused value: the option, what it wants, the value
    const char* bad_value_why;   // a refused value: the option, the value, why
    const char* too_many;        // the first operand past the one a program takes
};

// What was wrong with a command line.
enum Refusal {
    REFUSED_NOTHING,      // the command line is good so far
    REFUSED_UNKNOWN,      // an option the program does not take
    REFUSED_NO_VALUE,     // an option given without its value
    REFUSED_VALUE,        // a value the option does not take
    REFUSED_VALUE_WHY,    // the same, with the reason for it
    REFUSED_OPERANDS,     // more operands than the program takes
};

// Takes one option of a program, code and value as its table gives them;
// false stops the reading, with or without a refusal.
struct Command;
typedef bool (*TakeOption)(Command* command, int code, const char* value, void* data);

const unsigned OPTIONS_ALL = ~0u;  // as a table's choice: every entry of it

// One table of a program's options and what takes them: the program's own,
// or one it shares with other programs, of which it takes only the entries
// it chose; an entry not chosen is unknown to it.
struct OptionTable {
    const OptionEntry* entries;
    int count;
    unsigned chosen;   // bit i set: entries[i] is taken (the first 32); OPTIONS_ALL for every one
    TakeOption take;   // given the codes of this table's entries
    void* data;        // handed to take
};

// A command line being read, and its refusal if any.
struct Command {
    const CommandWording* wording;
    const OptionEntry* options;   // every entry taken, of all the tables, in their order
    int option_count;
    OptionEntry taken[MAX_OPTIONS];   // where `options` points
    const OptionTable* table_of[MAX_OPTIONS];  // the table each entry came from
    int argc;
    char** argv;
    int operand;                  // argv's first operand, once the options are read
    const OptionEntry* current;   // the option being taken
    const char* value;            // its value, or null
    Refusal refusal;
    const char* word;             // the word refused: the option as given, its value, or an operand
    char option[64];              // the refused option as --name, or an unknown one as -x
    char detail[COMMAND_TEXT];    // what a refused value wants, or why it is refused
};

// Reads the options of argv in order, handing each to `take` with `data`,
// until the options end, `take` stops, or an option is refused; operands may
// come before, between and after them. False when refused. On Windows "/?"
// is --help to a program that takes --help.
bool read_options(Command* command, const CommandWording* wording, const OptionEntry* options, int option_count,
                  int argc, char** argv, TakeOption take, void* data);

// The same over several tables, the chosen entries of each read as one
// table in their order, each option handed to its own table's take.
bool read_option_tables(Command* command, const CommandWording* wording, const OptionTable* tables, int table_count,
                        int argc, char** argv);

// Refuses the option being taken: it wants `wants` (as in "a whole number from 1").
void refuse_value(Command* command, const char* wants);

// Refuses the option being taken for the reason `why`.
void refuse_value_why(Command* command, const char* why);

// The one operand of the command line, or null for none or when the command
// line is refused already; more than one is refused.
const char* one_operand(Command* command);

// The refusal's text, as snprintf writes it: its whole length, of which
// what fits in `out` is written.
int refusal_text(const Command* command, char* out, int out_size);

// Prints "PROGRAM: TEXT", and the pointer to --help if the program gives one, on a line.
void print_refusal(FILE* to, const CommandWording* wording, const char* text);

// Prints the command's refusal on a line, however long the words it quotes.
void print_command_refusal(FILE* to, const Command* command);
