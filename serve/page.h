// The web page's files, embedded in the program when it is built: every
// file under serve/page/, by its name there ("index.html", "main.js").
// Nothing maps a request to a file on the machine.
#pragma once

// One embedded file.
struct PageFile {
    const char* name;            // its path under serve/page/, with '/' between folders
    const unsigned char* bytes;  // its bytes
    long long size;
};

extern const PageFile PAGE_FILES[];  // made by CMake from serve/page/ (page_files.cpp in the build folder)
extern const int PAGE_FILE_COUNT;

// The embedded file of that name, or null.
const PageFile* find_page_file(const char* name);

// The Content-Type a file of that name is sent with.
const char* page_content_type(const char* name);
