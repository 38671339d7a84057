// What the Windows files of os/ share: paths as wide strings, and errno
// made from Windows' errors, kept so that error_text can word them as
// Windows does. Included by the *_win32.cpp files alone.
#pragma once

#include <windows.h>

// Paths arrive as UTF-8; the wide calls take any name Windows allows.
bool wide_path(const char* path, wchar_t* out, int out_size);

// The errno for the Windows error `error`, kept with it on this thread.
int errno_of(DWORD error);

// An errno chosen by os/ itself, with no Windows error behind it.
int own_errno(int e);

// The Windows error behind errno `e`, when the latest errno made on this thread was `e`; else 0.
DWORD windows_error_behind(int e);
