// The command-line layer's reading of options and its refusals, worded by
// two made-up programs: one that names an unknown short option by its
// letter, and one that names every unknown option by the word it came in.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <borvex/command.h>
#include <borvex/values.h>

#include "scratch_stream.h"

namespace {

enum Code { COUNT = 10, NAME, QUIET, QUIT, HELP };

const OptionEntry OPTIONS[] = {
    {"count", 'c', true, COUNT},
    {"name", 0, true, NAME},
    {"quiet", 'q', false, QUIET},
    {"quit", 0, false, QUIT},  // "--qui" could be either
    {"help", 'h', false, HELP},
};
const int OPTION_COUNT = sizeof OPTIONS / sizeof OPTIONS[0];

const CommandWording BY_LETTER = {
    "letters", true, "no option %s", "no option %.20s", "%s lacks its value", "%s wants %s, not '%s'",
    "%s '%s': %s", "one at a time: %s is too many",
};
const CommandWording BY_WORD = {
    "words", false, nullptr, "unknown %s", "%s wants a value", "%s needs %s, not \"%.8s\"", "%s \"%s\": %s",
    "%s: too many",
};

// What one reading came to.
struct Reading {
    std::vector<std::string> taken;  // "CODE=VALUE" for each option taken, in order
    std::string operand;             // one_operand's, or "(none)"
    std::string refusal;             // refusal_text's
    bool read_ok = false;            // read_options's answer
};

struct Taker {
    std::vector<std::string>* taken;
    bool help_stops;
};

bool take(Command* command, int code, const char* value, void* data) {
    Taker* t = (Taker*)data;
    t->taken->push_back(std::to_string(code) + "=" + (value ? value : ""));
    long long n;
    if (code == COUNT && !parse_whole(value, NUMBER_BARE, 1, 99, &n)) {
        refuse_value(command, "a count from 1 to 99");
        return false;
    }
    if (code == NAME && !value[0]) {
        refuse_value_why(command, "a name is never empty");
        return false;
    }
    return !(code == HELP && t->help_stops);
}

Reading read(const CommandWording* wording, std::vector<std::string> args, bool help_stops = false) {
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    Reading r;
    Taker taker = {&r.taken, help_stops};
    Command command;
    r.read_ok = read_options(&command, wording, OPTIONS, OPTION_COUNT, (int)args.size(), argv.data(), take, &taker);
    // A program whose reading stopped early does not look for operands; one
    // that is refused already finds none, and the first refusal stays.
    if (!help_stops) {
        const char* operand = one_operand(&command);
        r.operand = operand ? operand : "(none)";
    }
    char text[512];
    int n = refusal_text(&command, text, sizeof text);
    EXPECT_EQ(n, (int)std::string(text).size());
    r.refusal = text;
    return r;
}

std::string code(int c, const char* value = "") {
    return std::to_string(c) + "=" + value;
}

TEST(Command, OptionsInEveryFormReachTheProgramInOrder) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> taken;
        std::string operand;
    } cases[] = {
        {{"-c", "5", "--name=ab", "x", "--quiet"}, {code(COUNT, "5"), code(NAME, "ab"), code(QUIET)}, "x"},
        {{"--count", "7", "--name", "--quiet"}, {code(COUNT, "7"), code(NAME, "--quiet")}, "(none)"},
        // Abbreviated long options, a short one with its value attached, letters together.
        {{"--cou", "7", "--na=z", "--qui"}, {}, ""},
        {{"-c7", "-qh", "y"}, {code(COUNT, "7"), code(QUIET), code(HELP)}, "y"},
        {{"f", "--quit"}, {code(QUIT)}, "f"},
        // After "--" everything is an operand.
        {{"--", "--count"}, {}, "--count"},
        {{}, {}, "(none)"},
    };
    // "--qui" is ambiguous: the case above is refused at it, the two before taken.
    cases[2].taken = {code(COUNT, "7"), code(NAME, "z")};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        for (const CommandWording* w : {&BY_LETTER, &BY_WORD}) {
            Reading r = read(w, c.args);
            EXPECT_EQ(r.taken, c.taken);
            if (c.operand.empty()) {
                EXPECT_FALSE(r.read_ok);
            } else {
                EXPECT_TRUE(r.read_ok);
                EXPECT_EQ(r.operand, c.operand);
                EXPECT_EQ(r.refusal, "");
            }
        }
    }
}

TEST(Command, RefusalsAreWordedAsTheProgramWordsThem) {
    std::string thirty(30, 'w');
    struct Case {
        std::vector<std::string> args;
        std::string by_letter, by_word;
    } cases[] = {
        {{"--bogus"}, "no option --bogus", "unknown --bogus"},
        {{"-x"}, "no option -x", "unknown -x"},
        // Among letters given together, the unknown one, or the word it came in.
        {{"-qx", "f"}, "no option -x", "unknown -qx"},
        // A value for an option that takes none: the option by its letter where it has one.
        {{"--quiet=1"}, "no option -q", "unknown --quiet=1"},
        {{"--quit=1"}, "no option --quit=1", "unknown --quit=1"},
        {{"--qui"}, "no option --qui", "unknown --qui"},
        {{"--" + thirty}, "no option --" + thirty.substr(0, 18), "unknown --" + thirty},
        {{"--count"}, "--count lacks its value", "--count wants a value"},
        {{"a", "-c"}, "-c lacks its value", "-c wants a value"},
        // A refused value names the option by its table's name, however it was given.
        {{"--co=0"}, "--count wants a count from 1 to 99, not '0'", "--count needs a count from 1 to 99, not \"0\""},
        {{"-c", "123456789x"}, "--count wants a count from 1 to 99, not '123456789x'",
         "--count needs a count from 1 to 99, not \"12345678\""},
        {{"--name="}, "--name '': a name is never empty", "--name \"\": a name is never empty"},
        {{"a", "b", "c"}, "one at a time: b is too many", "b: too many"},
        // The first thing wrong is told.
        {{"--bogus", "a", "b"}, "no option --bogus", "unknown --bogus"},
        {{"a", "b", "--count"}, "--count lacks its value", "--count wants a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(read(&BY_LETTER, c.args).refusal, c.by_letter);
        EXPECT_EQ(read(&BY_WORD, c.args).refusal, c.by_word);
    }
}

TEST(Command, AnOptionThatStopsTheReadingLeavesTheRestUnread) {
    Reading stopped = read(&BY_LETTER, {"-h", "--bogus", "a", "b"}, true);
    EXPECT_TRUE(stopped.read_ok);
    EXPECT_EQ(stopped.taken, (std::vector<std::string>{code(HELP)}));
    EXPECT_EQ(stopped.refusal, "");
    Reading read_on = read(&BY_LETTER, {"-h", "--bogus"}, false);
    EXPECT_FALSE(read_on.read_ok);
    EXPECT_EQ(read_on.refusal, "no option --bogus");
}

TEST(Command, EachReadingStartsAfresh) {
    // A reading refused in the middle of letters given together leaves the
    // C library inside them; the next one starts at the beginning.
    EXPECT_EQ(read(&BY_LETTER, {"-xq"}).refusal, "no option -x");
    Reading next = read(&BY_LETTER, {"-q", "f"});
    EXPECT_EQ(next.taken, (std::vector<std::string>{code(QUIET)}));
    EXPECT_EQ(next.operand, "f");
}

std::string printed(void (*print)(FILE*, const void*), const void* what) {
    ScratchStream scratch;
    FILE* f = scratch.file;
    EXPECT_NE(f, nullptr);
    if (!f)
        return "";
    print(f, what);
    std::rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

TEST(Command, RefusalLinesNameTheProgramAndQuoteValuesWhole) {
    EXPECT_EQ(printed([](FILE* f, const void*) { print_refusal(f, &BY_LETTER, "it is wrong"); }, nullptr),
              "letters: it is wrong (see letters --help)\n");
    EXPECT_EQ(printed([](FILE* f, const void*) { print_refusal(f, &BY_WORD, "it is wrong"); }, nullptr),
              "words: it is wrong\n");
    // A value far longer than any line buffer, quoted whole where the wording does not cut it.
    std::string value(5000, '7');
    std::string args[] = {"prog", "--count", value};
    char* argv[] = {&args[0][0], &args[1][0], &args[2][0], nullptr};
    std::vector<std::string> taken;
    Taker taker = {&taken, false};
    Command command;
    EXPECT_FALSE(read_options(&command, &BY_LETTER, OPTIONS, OPTION_COUNT, 3, argv, take, &taker));
    std::string expected = "--count wants a count from 1 to 99, not '" + value + "'";
    char small[16];
    EXPECT_EQ(refusal_text(&command, small, sizeof small), (int)expected.size());
    EXPECT_EQ(std::string(small), expected.substr(0, sizeof small - 1));
    EXPECT_EQ(printed([](FILE* f, const void* c) { print_command_refusal(f, (const Command*)c); }, &command),
              "letters: " + expected + " (see letters --help)\n");
}

}  // namespace

TEST(Command, WindowsQuestionMarkAsksForTheHelp) {
    // "/?" is Windows' --help; elsewhere it is a name like any other.
#ifdef _WIN32
    const std::vector<std::string> asked = {code(HELP)};
    EXPECT_EQ(read(&BY_LETTER, {"/?"}).taken, asked);
    Reading among = read(&BY_LETTER, {"f", "/?", "-q"});
    EXPECT_EQ(among.taken, (std::vector<std::string>{code(HELP), code(QUIET)}));
    EXPECT_EQ(among.operand, "f");
    EXPECT_TRUE(read(&BY_LETTER, {"/?", "--bogus"}, true).read_ok);
    EXPECT_EQ(read(&BY_LETTER, {"--", "/?"}).operand, "/?");
#else
    Reading r = read(&BY_LETTER, {"/?"});
    EXPECT_TRUE(r.taken.empty());
    EXPECT_EQ(r.operand, "/?");
#endif
}
