// The system calls the dump reader needs, for POSIX and for Windows: the one
// place where the two differ. Offsets are 64-bit on both.
#pragma once

const int DUMP_PATH_MAX = 4096;  // longest dump path kept, bytes with the NUL
#ifdef _WIN32
const char FOLDER_SEPARATOR = '\\';  // between a folder and a name in the paths this program makes
#else
const char FOLDER_SEPARATOR = '/';   // between a folder and a name in the paths this program makes
#endif

// Which file a path names: another identity means another file.
struct FileIdentity {
    unsigned long long device;  // st_dev, or the volume serial number
    unsigned long long index;   // st_ino, or the file index
};

// What a path names now.
struct FileStatus {
    bool exists;            // the path names something
    bool regular;           // a plain file (not a pipe, a terminal or a device)
    bool directory;         // a directory, which is never a dump
    FileIdentity identity;
    long long size;         // bytes, for a regular file
    long long modified_ns;  // last modification, nanoseconds since the system's epoch
};

// An open dump. On POSIX a descriptor held for the whole run; on Windows no
// handle is held between reads, so that the simulation may delete, rename
// over or truncate the dump: each read opens it again and seeks on.
struct DumpFile {
    int fd;                 // the descriptor (POSIX), or -1
    bool is_stdin;          // reading standard input
    bool seekable;          // a regular file: it can be read at an offset and stat'ed
    bool blocking;          // a read may wait for a pipe's writer
    FileIdentity identity;  // of the file when it was opened
    long long offset;       // where the next read_dump_bytes reads (Windows: kept between opens)
    const char* path;       // the path, owned by the reader (Windows opens it again)
};

// Opens `path` read-only, sharing it with writers and deleters; "-" is
// standard input. Never blocks on a pipe without a writer unless
// `blocking`. False with errno set on failure; a directory fails with EISDIR.
bool open_dump_file(DumpFile* f, const char* path, bool blocking);

// Closes it; the structure may be opened again.
void close_dump_file(DumpFile* f);

// Reads up to `size` bytes at the file's offset, moving it on. The count
// read; 0 when there is nothing more now (end of file, or a pipe with
// nothing waiting); -1 with errno set on failure.
long long read_dump_bytes(DumpFile* f, char* out, long long size);

// Moves the file's offset back to byte 0.
void rewind_dump_file(DumpFile* f);

// Moves a regular file's offset to `offset` (a pipe's stays where it is).
void seek_dump_file(DumpFile* f, long long offset);

// Reads up to `size` bytes at `offset` without moving the file's offset:
// the count read, or -1; errno EAGAIN when the bytes cannot be had now (on
// Windows, a file held by a program that shares it with nobody).
long long read_dump_bytes_at(DumpFile* f, char* out, long long size, long long offset);

// What `path` names now, without opening it.
void file_status(const char* path, FileStatus* status);

// The same for the open file.
void open_file_status(const DumpFile* f, FileStatus* status);

// The user's cache folder: $XDG_CACHE_HOME when set and absolute, else
// $HOME/.cache (Windows: %LOCALAPPDATA%), not made here. False when there is none.
bool user_cache_folder(char* out, int out_size);

// Makes the folder `path` and any parents missing, each with mode 0700;
// true when it is a folder after.
bool make_folders(const char* path);

// Who may read a file this program writes.
enum FileReaders {
    READ_BY_USER,  // the user alone (the frame index)
    READ_BY_ALL,   // whoever the umask lets (pictures, movies)
};

// Writes `size` bytes into a new file at `path`; false with errno set,
// leaving nothing there, when the path exists or writing fails.
bool write_new_file(const char* path, const char* bytes, long long size, FileReaders readers);

// A new file written in pieces, under a name of its own until it is whole.
struct NewFile {
    int fd;          // the descriptor (POSIX), or -1
    void* handle;    // the handle (Windows), or null
    bool failed;     // a write failed: the file is not whole
    int error;       // the errno of that failure
};

// Makes a new file at `path`, readable by the user alone when `private_file`,
// else as the user's file mode mask allows; false when the path exists or
// cannot be made.
bool open_new_file(NewFile* f, const char* path, bool private_file);

// Adds `size` bytes at the file's end; false, and failed from then on, when they could not be written.
bool add_to_new_file(NewFile* f, const char* bytes, long long size);

// Closes the file made at `path`: true when every byte was written; else
// the file is deleted, and errno says why.
bool close_new_file(NewFile* f, const char* path);

// Makes the one folder `path` as the user's file mode mask allows; true when
// it is a folder after.
bool make_folder(const char* path);

// Hands each name in the folder `path` but . and .. to `visit` with `data`
// until it returns false; false when the folder cannot be read.
bool list_folder(const char* path, bool (*visit)(const char* name, void* data), void* data);

// Renames `from` over `to` in one step: a reader of `to` finds the old file or the new one.
bool replace_file(const char* from, const char* to);

// Renames `from` to `to` in one step unless something is at `to`, so that
// a file that appeared there meanwhile is never lost; false with errno set
// (EEXIST when something was there), `from` left as it was.
bool rename_new(const char* from, const char* to);

// Deletes the file at `path`; false when it could not.
bool remove_file(const char* path);

// This process's id, for names no other process picks.
unsigned long long process_id();

// Whether two identities name the same file.
bool same_file(const FileIdentity* a, const FileIdentity* b);

// The reason for errno `error` as the system words it: on Windows, when the
// latest failed call of this file made that errno from a Windows error,
// that error in Windows' own words (FormatMessageW, in the user's language).
const char* error_text(int error);

// On Windows, when the program writes to a console, makes UTF-8 the
// console's output code page until the program ends, on exit or on Ctrl-C,
// so that paths show as typed; nothing elsewhere. Called first in each main.
void console_utf8_begin();

// Whether the stream is a terminal (for progress bars).
bool is_terminal(int fd);

// Waits `ms` milliseconds (a followed dump is looked at a few times a second).
void pause_ms(int ms);

// Writes the `length` bytes at `line` on standard error after `seconds`,
// while the program waits in a call, unless stopped first. The bytes stay
// alive and unchanged until stop_stderr_timer; one timer at a time.
void start_stderr_timer(const char* line, int length, int seconds);

// Stops the timer; a line being written is whole once this returns.
void stop_stderr_timer();

// Whether the latest timer's line was written.
bool stderr_timer_fired();
