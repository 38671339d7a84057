// The system calls under whole_file.cpp, one file for each system:
// a new file made, written and closed, and the two renames into place.
// Used by os/ alone; every program writes whole files through whole_file.h.
#pragma once

#include "whole_file.h"

// Makes the new file `f->temporary`, refused when the name is taken (errno
// EEXIST); readable by the user alone or as the umask allows. False with errno set.
bool create_new_file(WholeFile* f, FileReaders readers);

// Writes `size` bytes at its end; on failure sets f->failed and f->error.
void write_to_new_file(WholeFile* f, const char* bytes, long long size);

// Closes it: true when every byte was written, else errno says why.
bool close_new_file(WholeFile* f);

// Renames `from` over `to` in one step: a reader of `to` finds the old file
// or the new one. False with errno set (EACCES while Windows refuses).
bool replace_file(const char* from, const char* to);

// Renames `from` to `to` in one step unless something is at `to`, so that
// a file that appeared there meanwhile is never lost; false with errno set
// (EEXIST when something was there), `from` left as it was.
bool rename_new(const char* from, const char* to);
