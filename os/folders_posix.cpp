/*
 * Works through the environment and the POSIX stat, mkdir and dirent calls. Both folder makers
 * ignore what mkdir returns and let is_folder judge the outcome, so a folder already there counts
 * as made.
 */
#include "folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files.h"

namespace {

// stat follows symbolic links, so a link to a folder passes.
bool is_folder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool user_cache_folder(char* out, int out_size) {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    int n;
    // A relative XDG_CACHE_HOME is to be ignored, as the base directory rules say.
    if (xdg && xdg[0] == '/') {
        n = std::snprintf(out, (size_t)out_size, "%s", xdg);
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !home[0])
            return false;
        n = std::snprintf(out, (size_t)out_size, "%s/.cache", home);
    }
    // snprintf returns the length it wanted, so n equal to out_size already means a cut path.
    return n > 0 && n < out_size;
}

bool make_private_folders(const char* path) {
    char part[DUMP_PATH_MAX];
    int n = std::snprintf(part, sizeof part, "%s", path);
    if (n <= 0 || n >= (int)sizeof part)
        return false;
    // Starts at 1 to leave a leading slash alone: "/a/b" makes "/a" here and "/a/b" after the
    // loop.
    for (int i = 1; i < n; i++) {
        if (part[i] != '/')
            continue;
        part[i] = '\0';
        mkdir(part, 0700);
        part[i] = '/';
    }
    mkdir(part, 0700);
    return is_folder(path);
}

bool make_one_folder(const char* path) {
    mkdir(path, 0777);
    return is_folder(path);
}

bool list_folder(const char* path, bool (*visit)(const char* name, void* data), void* data) {
    DIR* d = opendir(path);
    if (!d)
        return false;
    bool going = true;
    while (going) {
        struct dirent* e = readdir(d);
        if (!e)
            break;
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            going = visit(e->d_name, data);
    }
    closedir(d);
    return true;
}
