// Writing a file whole: under a temporary name beside it, then renamed into
// place in one step, so that a reader of the name finds what was there or
// the whole new file, never a part. The one way every program writes a
// file that others may read while it is written.
#pragma once

#include "files.h"

const char* const TEMPORARY_END = ".tmp";  // how every temporary name ends
const int TEMPORARY_MAX = DUMP_PATH_MAX + 320;  // longest temporary name, bytes with the NUL

// Who may read a file written whole.
enum FileReaders {
    READ_BY_USER,  // the user alone (the frame index)
    READ_BY_ALL,   // whoever the umask lets (pictures, movies, exported frames)
};

// What placing does when something is at the name already.
enum TakenName {
    REPLACE_TAKEN,  // the new file replaces it
    REFUSE_TAKEN,   // it stays, even one that appeared meanwhile, and the new file goes
};

// How a temporary name shows beside its file.
enum TemporaryLook {
    TEMPORARY_SHOWN,   // "NAME.HOST.PID-N.tmp"
    TEMPORARY_HIDDEN,  // ".NAME.HOST.PID-N.tmp", which no glob of the files' names takes
};

// What became of a file written whole.
enum WholeFileResult {
    WHOLE_PLACED,       // it is at its name, whole
    WHOLE_NOT_MADE,     // no temporary file could be made (errno says why)
    WHOLE_NOT_WRITTEN,  // its bytes could not all be written (errno says why)
    WHOLE_REFUSED,      // something was at its name, and REFUSE_TAKEN kept it
    WHOLE_NOT_PLACED,   // the rename into place failed otherwise (errno says why)
};

// A file being written in pieces under its temporary name.
struct WholeFile {
    char path[DUMP_PATH_MAX];       // the name it is to have
    char temporary[TEMPORARY_MAX];  // the name it has until placed
    bool open;                      // being written: to be placed or discarded
    bool failed;                    // a write failed: the file is not whole
    int error;                      // the errno of that failure
    int fd;                         // the descriptor (POSIX), or -1
    void* handle;                   // the handle (Windows), or null
};

// The temporary name for `path` in this process, attempt `attempt`, in
// `path`'s folder so that the rename is one step; the machine's name and
// the process's tell whose it is. False when it does not fit in `out`.
bool temporary_name(char* out, int out_size, const char* path, TemporaryLook look, unsigned long long attempt);

// Whether the folder entry `entry` is a temporary name of the look `look`
// that a process of this machine made: the name its file was to have goes
// to `name`, the process's id to `*pid`.
bool read_temporary_name(const char* entry, TemporaryLook look, char* name, int name_size, unsigned long long* pid);

// Starts the file that is to be `path`, under a temporary name no other
// process or attempt took (a killed writer's temporary is never written
// into). False with errno set when none could be made.
bool begin_whole_file(WholeFile* f, const char* path, FileReaders readers, TemporaryLook look);

// Adds `size` bytes at the file's end; false, and failed from then on, when they could not be written.
bool add_to_whole_file(WholeFile* f, const char* bytes, long long size);

// Ends the file and, when every byte was written, renames it to its name
// as `taken` says. Replacing tries again for a moment while Windows refuses
// to rename over a file another program reads. On any failure the
// temporary is deleted.
WholeFileResult place_whole_file(WholeFile* f, TakenName taken);

// Ends the file and deletes it: nothing is placed. Whether it was whole
// until then: every byte written, and the file closed well.
bool discard_whole_file(WholeFile* f);

// Writes the `size` bytes at `bytes` as the file `path` at once: begun, added to and placed.
WholeFileResult write_whole_file(const char* path, const char* bytes, long long size, FileReaders readers,
                                 TemporaryLook look, TakenName taken);
