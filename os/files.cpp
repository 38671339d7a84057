/*
 * Compares device and index together, since an index can repeat across devices; a missing path
 * matches nothing.
 */
#include "files.h"

bool same_file(const FileIdentity* a, const FileIdentity* b) {
    return a->device == b->device && a->index == b->index;
}

bool names_file(const char* path, const FileIdentity* identity) {
    FileStatus st;
    file_status(path, &st);
    return st.exists && same_file(&st.identity, identity);
}
