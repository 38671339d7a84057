// Files by name and by identity, and a file open for reading that its
// writer may go on writing, replace or delete: the dump, the frame index's
// cache file. Offsets are 64-bit on every system.
#pragma once

const int DUMP_PATH_MAX = 4096;     // longest path kept, bytes with the NUL
extern const char FOLDER_SEPARATOR;  // between a folder and a name in the paths the programs make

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

// A file open for reading, shared with its writers and deleters. On POSIX a
// descriptor held until closed; on Windows no handle is held between
// reads, so that the simulation may delete, rename over or truncate the
// dump: each read opens it again and seeks on. A Windows named pipe
// (\\.\pipe\NAME) is the exception: each opening takes one of its
// connections, so it is opened once and held, and never opened to be looked at.
struct SharedFile {
    int fd;                 // the descriptor (POSIX; on Windows, a named pipe's), or -1
    bool is_stdin;          // reading standard input
    bool seekable;          // a regular file: it can be read at an offset and stat'ed
    bool blocking;          // a read may wait for a pipe's writer
    FileIdentity identity;  // of the file when it was opened
    long long offset;       // where the next read_shared_bytes reads (Windows: kept between opens)
    const char* path;       // the path, owned by the caller (Windows opens it again)
};

// Opens `path` read-only, sharing it with writers and deleters; "-" is
// standard input. Opening a pipe without a writer waits for one only when
// `blocking`. False with errno set on failure; a directory fails with EISDIR.
bool open_shared_file(SharedFile* f, const char* path, bool blocking);

// Closes it; the structure may be opened again.
void close_shared_file(SharedFile* f);

// Reads up to `size` bytes at the file's offset, moving it on. The count
// read; 0 when there is nothing more now (end of file, or a pipe with
// nothing waiting); -1 with errno set on failure.
long long read_shared_bytes(SharedFile* f, char* out, long long size);

// Moves the file's offset back to byte 0.
void rewind_shared_file(SharedFile* f);

// Moves a regular file's offset to `offset` (a pipe's stays where it is).
void seek_shared_file(SharedFile* f, long long offset);

// Reads up to `size` bytes at `offset` without moving the file's offset:
// the count read, or -1; errno EAGAIN when the bytes cannot be had now (on
// Windows, a file held by a program that shares it with nobody).
long long read_shared_bytes_at(SharedFile* f, char* out, long long size, long long offset);

// What the open file is now.
void shared_file_status(const SharedFile* f, FileStatus* status);

// What `path` names now, following links, without opening it.
void file_status(const char* path, FileStatus* status);

// Whether anything at all is at `path`, a dangling link too: what makes a
// new file's exclusive creation there fail.
bool name_taken(const char* path);

// Whether two identities name the same file.
bool same_file(const FileIdentity* a, const FileIdentity* b);

// Whether `path` names the file of identity `identity` now.
bool names_file(const char* path, const FileIdentity* identity);

// Deletes the file at `path`; false when it could not.
bool remove_file(const char* path);
