/*
 * Looks up embedded page files by exact name and picks a Content-Type from a name's ending, both
 * by a plain walk through a small table.
 */
#include "page.h"

#include <cstring>

const PageFile* find_page_file(const char* name) {
    for (int i = 0; i < PAGE_FILE_COUNT; i++)
        if (std::strcmp(PAGE_FILES[i].name, name) == 0)
            return &PAGE_FILES[i];
    return nullptr;
}

const char* page_content_type(const char* name) {
    struct Type {
        const char* ending;
        const char* type;
    };
    static const Type TYPES[] = {
        {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},          {".svg", "image/svg+xml"},
        {".png", "image/png"},                  {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},  {".wasm", "application/wasm"},
    };
    size_t n = std::strlen(name);
    for (const Type& t : TYPES) {
        size_t e = std::strlen(t.ending);
        // The name must be longer than the ending, which also keeps the pointer inside it:
        // "main.js" is compared from its fifth character, while ".js" alone gets the fallback.
        // Case counts.
        if (n > e && std::strcmp(name + n - e, t.ending) == 0)
            return t.type;
    }
    return "application/octet-stream";
}
