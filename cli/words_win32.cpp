#include "words.h"

// PowerShell's form does not fit on cmd's line in the texts that name it.
const PlatformWords PLATFORM_WORDS = {"%BORVEX_DUMP%\n($env:BORVEX_DUMP in PowerShell)", "/?"};
