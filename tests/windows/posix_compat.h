// The POSIX calls the shared tests use that the Windows C runtime names
// otherwise; included ahead of every source of the Windows test programs.
#pragma once

#include <cstdlib>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name))
        return 0;
    return _putenv_s(name, value);
}

// The Windows runtime removes a variable that is set to the empty string.
inline int unsetenv(const char* name) {
    return _putenv_s(name, "");
}
