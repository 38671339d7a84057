/*
 * Gives non-Windows builds their help wording, with no extra help option.
 */
#include "words.h"

const PlatformWords PLATFORM_WORDS = {"$BORVEX_DUMP", ""};
