# Cross-compiling for 64-bit Windows with Debian's mingw-w64 toolchain.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BORVEX_MINGW_PREFIX x86_64-w64-mingw32)
# The POSIX thread model: GoogleTest needs std::mutex, which the win32 model
# of g++ 12 lacks. The programs link winpthread statically like the rest.
set(CMAKE_C_COMPILER ${BORVEX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BORVEX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${BORVEX_MINGW_PREFIX}-windres)

# Libraries and headers come from the mingw-w64 root and from the prefixes
# given in CMAKE_FIND_ROOT_PATH on the command line (freeglut and GoogleTest
# built for Windows), never from the Linux system; programs run at build
# time are the host's.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${BORVEX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests run as Windows programs under wine, through a wrapper that tries
# a test program's listing again when wine failed to start.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine_run.sh)
