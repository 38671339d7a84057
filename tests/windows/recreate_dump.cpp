// Deletes DUMP and makes it again with the bytes of SOURCE, the way a
// restarted simulation does, while the viewer runs: DeleteFileW, then
// CreateFileW with CREATE_NEW. Exits 1 with the system's error number when
// Windows refuses either.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int fail(const char* call, const wchar_t* path) {
    std::fprintf(stderr, "recreate_dump: %s(%ls) failed: error %lu\n", call, path, GetLastError());
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: recreate_dump DUMP SOURCE\n");
        return 2;
    }
    HANDLE source = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (source == INVALID_HANDLE_VALUE)
        return fail("CreateFileW", argv[2]);
    std::string bytes;
    char buf[4096];
    DWORD n;
    while (ReadFile(source, buf, sizeof buf, &n, nullptr) && n > 0)
        bytes.append(buf, n);
    CloseHandle(source);

    if (!DeleteFileW(argv[1]))
        return fail("DeleteFileW", argv[1]);
    // While another handle is open on a deleted file its name stays taken
    // (before POSIX delete semantics), and this fails.
    HANDLE dump = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (dump == INVALID_HANDLE_VALUE)
        return fail("CreateFileW", argv[1]);
    DWORD written = 0;
    bool ok = WriteFile(dump, bytes.data(), (DWORD)bytes.size(), &written, nullptr) && written == bytes.size();
    CloseHandle(dump);
    if (!ok)
        return fail("WriteFile", argv[1]);
    return 0;
}
