#include "index.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <borvex/folders.h>
#include <borvex/whole_file.h>

// The cache file, every number little-endian:
//   "BORVEXIX", version (4 bytes)
//   identity: device, index (8 each)
//   size, modification time (8 each), compressed (1)
//   end: offset, line, column (8 each)
//   fingerprint length (4), FINGERPRINT_BYTES bytes of fingerprint
//   entry count (8), then per entry: offset, line, column, frame number (8 each)
//   FNV-1a 64 of every byte before it (8)
namespace {

const char MAGIC[8] = {'B', 'O', 'R', 'V', 'E', 'X', 'I', 'X'};
const unsigned INDEX_VERSION = 1;
const long long HEAD_BYTES = 8 + 4 + 16 + 16 + 1 + 24 + 4 + FINGERPRINT_BYTES + 8;
const long long ENTRY_BYTES = 32;
const long long SUM_BYTES = 8;
// Far beyond any real index (32 bytes a frame), so that a huge file is not read on trust.
const long long MOST_INDEX_BYTES = 1LL << 40;

const TextPlace DUMP_START = {0, 1, 1};

unsigned long long fnv1a(const char* bytes, long long size) {
    unsigned long long h = 14695981039346656037ULL;
    for (long long i = 0; i < size; i++) {
        h ^= (unsigned char)bytes[i];
        h *= 1099511628211ULL;
    }
    return h;
}

void put_number(char** at, unsigned long long v, int bytes) {
    for (int i = 0; i < bytes; i++)
        (*at)[i] = (char)(unsigned char)(v >> (8 * i));
    *at += bytes;
}

unsigned long long get_number(const char** at, int bytes) {
    unsigned long long v = 0;
    for (int i = 0; i < bytes; i++)
        v |= (unsigned long long)(unsigned char)(*at)[i] << (8 * i);
    *at += bytes;
    return v;
}

long long get_signed(const char** at) {
    return (long long)get_number(at, 8);
}

void put_place(char** at, const TextPlace* p) {
    put_number(at, (unsigned long long)p->offset, 8);
    put_number(at, (unsigned long long)p->line, 8);
    put_number(at, (unsigned long long)p->column, 8);
}

TextPlace get_place(const char** at) {
    TextPlace p;
    p.offset = get_signed(at);
    p.line = get_signed(at);
    p.column = get_signed(at);
    return p;
}

bool sound_place(const TextPlace* p) {
    return p->offset >= 0 && p->line >= 1 && p->column >= 1;
}

// Empties the index, keeping where it is kept: what is built next overwrites the cache file.
void drop_entries(FrameIndex* index) {
    index->count = 0;
    index->end = DUMP_START;
    index->fingerprint_length = 0;
    index->changed = true;
}

bool add_entry(FrameIndex* index, const TextPlace* start, long long number, const TextPlace* next) {
    if (index->count == index->capacity) {
        long long more = index->capacity ? index->capacity * 2 : 64;
        void* grown = std::realloc(index->entries, (size_t)more * sizeof(IndexEntry));
        if (!grown)
            return false;
        index->entries = (IndexEntry*)grown;
        index->capacity = more;
    }
    index->entries[index->count].start = *start;
    index->entries[index->count].number = number;
    index->count++;
    index->end = *next;
    index->changed = true;
    return true;
}

// Reads the fingerprint of the file at `path` as it is now: the bytes before
// `end`, or for a compressed dump its file's last bytes; `now` gets its
// status. False when the path names another file than `identity`, or the
// bytes are not there.
bool read_fingerprint(const char* path, const FileIdentity* identity, bool compressed, long long end,
                      FileStatus* now, char* out, int* length) {
    SharedFile f;
    if (!open_shared_file(&f, path, false))
        return false;
    shared_file_status(&f, now);
    bool ok = now->regular && same_file(&now->identity, identity);
    long long to = compressed ? now->size : end;
    long long from = to > FINGERPRINT_BYTES ? to - FINGERPRINT_BYTES : 0;
    if (ok && to > from)
        ok = read_shared_bytes_at(&f, out, to - from, from) == to - from;
    *length = (int)(to - from);
    close_shared_file(&f);
    return ok;
}

// The fingerprint and the status of a plain dump, taken again once `end`
// moved on. When the path no longer names the open dump, the bytes cannot be
// vouched for: the index stays in memory only.
void refresh_fingerprint(FrameIndex* index) {
    if (index->compressed || !index->cache_path[0])
        return;
    FileStatus now;
    if (read_fingerprint(index->dump_path, &index->dump.identity, false, index->end.offset, &now,
                         index->fingerprint, &index->fingerprint_length))
        index->dump = now;
    else
        index->cache_path[0] = '\0';
}

// The whole cache file in memory, or null when it is missing, empty, not a
// plain file or not to be read; `present` tells whether something is there.
char* read_cache_file(const char* path, long long* size, bool* present) {
    SharedFile f;
    *present = open_shared_file(&f, path, false);
    if (!*present)
        return nullptr;
    FileStatus st;
    shared_file_status(&f, &st);
    char* bytes = nullptr;
    if (st.regular && st.size > 0 && st.size <= MOST_INDEX_BYTES)
        bytes = (char*)std::malloc((size_t)st.size);
    if (bytes && read_shared_bytes_at(&f, bytes, st.size, 0) != st.size) {
        std::free(bytes);
        bytes = nullptr;
    }
    close_shared_file(&f);
    *size = st.size;
    return bytes;
}

// Takes the entries of the cache file's `bytes` when they are whole and fit
// the dump as it is now (index->dump); false, holding nothing, otherwise.
bool take_cache(FrameIndex* index, const char* bytes, long long size) {
    if (size < HEAD_BYTES + SUM_BYTES || (size - HEAD_BYTES - SUM_BYTES) % ENTRY_BYTES != 0)
        return false;
    const char* at = bytes + size - SUM_BYTES;
    if (get_number(&at, 8) != fnv1a(bytes, size - SUM_BYTES))
        return false;
    at = bytes;
    if (std::memcmp(at, MAGIC, sizeof MAGIC) != 0)
        return false;
    at += sizeof MAGIC;
    if (get_number(&at, 4) != INDEX_VERSION)
        return false;
    FileIdentity identity;
    identity.device = get_number(&at, 8);
    identity.index = get_number(&at, 8);
    long long stored_size = get_signed(&at);
    long long stored_time = get_signed(&at);
    bool compressed = get_number(&at, 1) != 0;
    TextPlace end = get_place(&at);
    long long fingerprint_length = (long long)get_number(&at, 4);
    const char* fingerprint = at;
    at += FINGERPRINT_BYTES;
    long long count = get_signed(&at);
    if (count < 0 || count != (size - HEAD_BYTES - SUM_BYTES) / ENTRY_BYTES)
        return false;
    if (!same_file(&identity, &index->dump.identity) || compressed != index->compressed || !sound_place(&end))
        return false;

    const FileStatus* now = &index->dump;
    char bytes_now[FINGERPRINT_BYTES];
    int length_now = 0;
    FileStatus again;
    if (compressed) {
        // Read through, never seeked: any change to the file means building again.
        if (stored_size != now->size || stored_time != now->modified_ns)
            return false;
    } else {
        // Truncated, or rewritten to the same length.
        if (stored_size > now->size || (stored_size == now->size && stored_time != now->modified_ns))
            return false;
        if (end.offset > now->size)
            return false;
    }
    if (!read_fingerprint(index->dump_path, &now->identity, compressed, end.offset, &again, bytes_now, &length_now))
        return false;
    if (length_now != fingerprint_length || std::memcmp(bytes_now, fingerprint, (size_t)length_now) != 0)
        return false;

    IndexEntry* entries = nullptr;
    if (count > 0) {
        entries = (IndexEntry*)std::malloc((size_t)count * sizeof(IndexEntry));
        if (!entries)
            return false;
    }
    for (long long i = 0; i < count; i++) {
        entries[i].start = get_place(&at);
        entries[i].number = get_signed(&at);
        const TextPlace* p = &entries[i].start;
        const TextPlace* before = i > 0 ? &entries[i - 1].start : nullptr;
        bool in_order = !before || (p->offset > before->offset && p->line >= before->line);
        if (!sound_place(p) || !in_order || p->offset >= end.offset || p->line > end.line) {
            std::free(entries);
            return false;
        }
    }
    std::free(index->entries);
    index->entries = entries;
    index->count = index->capacity = count;
    index->end = end;
    std::memcpy(index->fingerprint, bytes_now, (size_t)length_now);
    index->fingerprint_length = length_now;
    return true;
}

}  // namespace

void index_init(FrameIndex* index) {
    std::memset(index, 0, sizeof *index);
    index->end = DUMP_START;
}

void index_free(FrameIndex* index) {
    std::free(index->entries);
    index->entries = nullptr;
    index->count = index->capacity = 0;
    index->end = DUMP_START;
    index->fingerprint_length = 0;
}

bool index_load(FrameIndex* index, const char* path, DumpReader* reader) {
    index_free(index);
    index_init(index);
    index->compressed = dump_compressed(reader);
    dump_status(reader, &index->dump);
    int n = std::snprintf(index->dump_path, sizeof index->dump_path, "%s", path);
    bool cacheable = n > 0 && n < (int)sizeof index->dump_path && std::strcmp(path, "-") != 0 &&
                     index->dump.regular && (index->dump.identity.device || index->dump.identity.index);
    char folder[DUMP_PATH_MAX];
    if (!cacheable || !user_cache_folder(folder, sizeof folder))
        return false;
    n = std::snprintf(index->cache_path, sizeof index->cache_path, "%s%cborvex%c%08llx-%016llx.index", folder,
                      FOLDER_SEPARATOR, FOLDER_SEPARATOR, index->dump.identity.device, index->dump.identity.index);
    if (n <= 0 || n >= (int)sizeof index->cache_path) {
        index->cache_path[0] = '\0';
        return false;
    }
    if (index->compressed) {
        // The file as the entries will be made from it.
        FileStatus now;
        if (!read_fingerprint(index->dump_path, &index->dump.identity, true, 0, &now, index->fingerprint,
                              &index->fingerprint_length)) {
            index->cache_path[0] = '\0';
            return false;
        }
        index->dump = now;
    }
    long long size = 0;
    bool present = false;
    char* bytes = read_cache_file(index->cache_path, &size, &present);
    if (present && !(bytes && take_cache(index, bytes, size)))
        drop_entries(index);
    std::free(bytes);
    return true;
}

bool index_reach(FrameIndex* index, DumpReader* reader, long long position, FrameReport* stop) {
    std::memset(stop, 0, sizeof *stop);
    if (position < 1) {
        stop->outcome = FRAME_AT_END;
        return false;
    }
    FileStatus st;
    dump_status(reader, &st);
    // A plain file (or a dump in memory) is read from any offset; a
    // compressed dump or a pipe only onwards, so it is not read past the frame asked for.
    bool seeks_back = st.regular && !dump_compressed(reader);
    // Where passing starts. With nothing indexed, a reader read only
    // onwards is taken to be at the first frame, past a byte order mark
    // perhaps: seeking it to byte 0 would drop what it holds.
    const TextPlace* from = nullptr;
    if (position <= index->count)
        from = &index->entries[position - 1].start;
    else if (index->count > 0 || (seeks_back && dump_position(reader) > 0))
        from = &index->end;
    if (from) {
        if (!seeks_back && from->offset < dump_position(reader)) {
            stop->outcome = FRAME_READ_ERROR;
            stop->error_number = ESPIPE;
            return false;
        }
        if (dump_seek(reader, from)) {
            if (position <= index->count)
                return true;
        } else if (!seeks_back) {
            stop->outcome = FRAME_AT_END;
            return false;
        } else {
            // The file ends before the index says: it changed under it, and
            // the reader is back at its first byte.
            drop_entries(index);
        }
    }
    long long target = seeks_back ? position : position - 1;
    bool added = false;
    bool whole = true;
    while (index->count < target) {
        if (index->interrupted && *index->interrupted) {
            std::memset(stop, 0, sizeof *stop);
            stop->outcome = FRAME_READ_ERROR;
            stop->error_number = EINTR;
            whole = false;
            break;
        }
        dump_pass_frame(reader, stop, NO_BUDGET);
        if (stop->outcome != FRAME_PASSED) {
            whole = false;
            break;
        }
        TextPlace next = dump_place(reader);
        if (!add_entry(index, &stop->frame, stop->frame_number, &next)) {
            std::memset(stop, 0, sizeof *stop);
            stop->outcome = FRAME_READ_ERROR;
            stop->error_number = ENOMEM;
            whole = false;
            break;
        }
        index->passed++;
        added = true;
    }
    if (added)
        refresh_fingerprint(index);
    if (!whole)
        return false;
    std::memset(stop, 0, sizeof *stop);
    if (!seeks_back)
        return true;
    if (dump_seek(reader, &index->entries[position - 1].start))
        return true;
    stop->outcome = FRAME_READ_ERROR;
    stop->error_number = errno ? errno : EIO;
    return false;
}

void index_note(FrameIndex* index, long long position, const FrameReport* report, const TextPlace* next) {
    if (position != index->count + 1)
        return;
    FrameOutcome o = report->outcome;
    if (o != FRAME_TAKEN && o != FRAME_PASSED && o != FRAME_SKIPPED)
        return;
    bool in_turn = index->count > 0 ? report->frame.offset == index->end.offset : report->frame.offset >= 0;
    if (!in_turn || next->offset <= report->frame.offset || !sound_place(&report->frame) || !sound_place(next))
        return;
    if (add_entry(index, &report->frame, report->frame_number, next))
        refresh_fingerprint(index);
}

bool index_save(FrameIndex* index) {
    if (!index->changed || !index->cache_path[0])
        return true;
    char folder[DUMP_PATH_MAX];
    std::snprintf(folder, sizeof folder, "%s", index->cache_path);
    char* name = std::strrchr(folder, FOLDER_SEPARATOR);
    if (!name)
        return false;
    *name = '\0';
    if (!make_private_folders(folder))
        return false;

    long long size = HEAD_BYTES + index->count * ENTRY_BYTES + SUM_BYTES;
    char* bytes = (char*)std::calloc((size_t)size, 1);
    if (!bytes)
        return false;
    char* at = bytes;
    std::memcpy(at, MAGIC, sizeof MAGIC);
    at += sizeof MAGIC;
    put_number(&at, INDEX_VERSION, 4);
    put_number(&at, index->dump.identity.device, 8);
    put_number(&at, index->dump.identity.index, 8);
    put_number(&at, (unsigned long long)index->dump.size, 8);
    put_number(&at, (unsigned long long)index->dump.modified_ns, 8);
    put_number(&at, index->compressed ? 1 : 0, 1);
    put_place(&at, &index->end);
    put_number(&at, (unsigned long long)index->fingerprint_length, 4);
    std::memcpy(at, index->fingerprint, (size_t)index->fingerprint_length);
    at += FINGERPRINT_BYTES;
    put_number(&at, (unsigned long long)index->count, 8);
    for (long long i = 0; i < index->count; i++) {
        put_place(&at, &index->entries[i].start);
        put_number(&at, (unsigned long long)index->entries[i].number, 8);
    }
    put_number(&at, fnv1a(bytes, size - SUM_BYTES), 8);

    // Written whole, so that another program reading the index finds the old one or this one.
    WholeFileResult saved = write_whole_file(index->cache_path, bytes, size, READ_BY_USER, TEMPORARY_SHOWN,
                                             REPLACE_TAKEN);
    std::free(bytes);
    if (saved != WHOLE_PLACED)
        return false;
    index->changed = false;
    return true;
}
