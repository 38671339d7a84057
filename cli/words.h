// The words the programs' help texts use where Linux and Windows differ,
// chosen when the program is built.
#pragma once

// One platform's words.
struct PlatformWords {
    const char* dump_variable;  // BORVEX_DUMP as the user's shell writes it (Windows: cmd's, then PowerShell's)
    const char* help_option;    // the word that asks for the help besides --help, or ""
};

// This build's words.
extern const PlatformWords PLATFORM_WORDS;
