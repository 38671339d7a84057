// The reader's Windows half: the fixed place, the reasons an open fails,
// 64-bit offsets, file identity, and a dump that stays free for the
// simulation to replace, delete or hold while the viewer reads it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <borvex/dump.h>
#include <borvex/index.h>
#include <borvex/whole_file.h>
#include "missing_text.h"
#include "owned_reader.h"
#include "viewer/viewer.h"

namespace {

std::wstring wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
    w.resize((size_t)n - 1);
    return w;
}

// A file in the temporary folder, removed at the end of the scope.
struct TempPath {
    std::string path;
    explicit TempPath(const char* name) {
        static int made = 0;
        path = (std::filesystem::temp_directory_path() /
                ("borvex-platform-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(made++) + "-" + name))
                   .string();
    }
    ~TempPath() { DeleteFileW(wide(path).c_str()); }
    void write(const std::string& text) const {
        FILE* f = _wfopen(wide(path).c_str(), L"wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
};

// One frame of one cell whose x is `x`.
std::string frame(int x) {
    return "0 1\r\n" + std::to_string(x) + " 0 0 0.1 1 0 0\r\n";
}

struct Reading {
    OwnedReader reader{dump_new()};
    CellTable table = {};
    int count = 0;
    FrameReport report = {};
    FrameOutcome press() {
        dump_read_frame(reader.get(), &table, &count, &report, NO_BUDGET);
        return report.outcome;
    }
    ~Reading() { dump_close(reader.get()); }
};

TEST(WindowsDumpPath, EnvironmentFirstThenTheFixedPlace) {
    _putenv_s("BORVEX_DUMP", "d:\\runs\\run7.txt");
    EXPECT_STREQ(dump_path(), "d:\\runs\\run7.txt");
    _putenv_s("BORVEX_DUMP", "");
    EXPECT_STREQ(dump_path(), "c:\\BorvexClient\\Debug\\statedump.txt");
}

TEST(WindowsOpen, FailureSaysPathAndReasonOnOneLine) {
    std::string folder = std::filesystem::temp_directory_path().string();
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        // In Windows' own words, as Windows gives them here.
        {"c:\\nonexistent\\statedump.txt", missing_text("c:\\nonexistent\\statedump.txt")},
        {folder, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Reading r;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(open_dump(r.reader.get(), c.path.c_str()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "borvex: cannot open dump " + c.path + ": " + c.reason + "\n");
        EXPECT_EQ(r.press(), FRAME_NO_DUMP);
    }
}

// A name outside the ANSI code page reaches the file: paths are UTF-8.
TEST(WindowsOpen, PathsAreUtf8) {
    TempPath dump("z\xC3\xBC" "rich-\xE6\x97\xA5.txt");
    dump.write(frame(7));
    ASSERT_NE(GetFileAttributesW(wide(dump.path).c_str()), INVALID_FILE_ATTRIBUTES);
    Reading r;
    ASSERT_TRUE(open_dump(r.reader.get(), dump.path.c_str()));
    ASSERT_EQ(r.press(), FRAME_TAKEN);
    EXPECT_EQ(r.table.x[0], 7.0f);
}

// Offsets past 4 GiB, in a sparse file: the bytes there, and the size.
TEST(WindowsPlatform, OffsetsAreSixtyFourBit) {
    TempPath big("big.txt");
    const long long beyond = (5LL << 30) + 3;
    HANDLE h = CreateFileW(wide(big.path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD ignored;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = beyond;
    ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "far away\n", 9, &written, nullptr));
    CloseHandle(h);

    SharedFile f;
    ASSERT_TRUE(open_shared_file(&f, big.path.c_str(), false));
    char bytes[16] = {};
    EXPECT_EQ(read_shared_bytes_at(&f, bytes, sizeof bytes, beyond), 9);
    EXPECT_STREQ(bytes, "far away\n");
    FileStatus s;
    shared_file_status(&f, &s);
    EXPECT_TRUE(s.regular);
    EXPECT_EQ(s.size, beyond + 9);
    close_shared_file(&f);
}

// The volume serial and file index name a file: the same file under its
// name again is the same, a file renamed over it is another.
TEST(WindowsPlatform, IdentityTellsAReplacedFile) {
    TempPath dump("dump.txt"), other("other.txt");
    dump.write(frame(1));
    other.write(frame(1));
    FileStatus first, again, replaced;
    file_status(dump.path.c_str(), &first);
    file_status(dump.path.c_str(), &again);
    ASSERT_TRUE(first.exists);
    EXPECT_TRUE(same_file(&first.identity, &again.identity));
    ASSERT_TRUE(MoveFileExW(wide(other.path).c_str(), wide(dump.path).c_str(), MOVEFILE_REPLACE_EXISTING));
    file_status(dump.path.c_str(), &replaced);
    ASSERT_TRUE(replaced.exists);
    EXPECT_FALSE(same_file(&first.identity, &replaced.identity));
    EXPECT_EQ(replaced.size, first.size);
}

// How a simulation restarts its dump on Windows. None may be refused
// because the viewer has the dump open: it holds no handle between reads.
TEST(WindowsPlatform, ARunningReaderLeavesTheDumpFreeToReplace) {
    struct Case {
        const char* name;
        bool (*restart)(const std::string& dump, const std::string& fresh);
    } cases[] = {
        {"renamed over",
         [](const std::string& dump, const std::string& fresh) {
             return MoveFileExW(wide(fresh).c_str(), wide(dump).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
         }},
        {"deleted and made again",
         [](const std::string& dump, const std::string&) {
             if (!DeleteFileW(wide(dump).c_str()))
                 return false;
             // Refused while any handle on the deleted file is open.
             HANDLE h = CreateFileW(wide(dump).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0,
                                    nullptr);
             bool ok = h != INVALID_HANDLE_VALUE;
             if (ok)
                 CloseHandle(h);
             return ok;
         }},
        {"emptied",
         [](const std::string& dump, const std::string&) {
             HANDLE h = CreateFileW(wide(dump).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING, 0,
                                    nullptr);
             bool ok = h != INVALID_HANDLE_VALUE;
             if (ok)
                 CloseHandle(h);
             return ok;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempPath dump("dump.txt"), fresh("fresh.txt");
        dump.write(frame(1) + frame(2));
        fresh.write(frame(3));
        Reading r;
        ASSERT_TRUE(open_dump(r.reader.get(), dump.path.c_str()));
        ASSERT_EQ(r.press(), FRAME_TAKEN);
        EXPECT_TRUE(c.restart(dump.path, fresh.path)) << "error " << GetLastError();
    }
}

// A writer that holds the dump without sharing it (as some editors and
// scanners do for a moment) delays the reading: the dump is neither gone,
// nor another file, nor rewritten, and the next frame shows once it is free.
TEST(WindowsPlatform, ADumpHeldByAnotherIsReadOnceFree) {
    TempPath dump("dump.txt");
    dump.write(frame(1));
    Reading r;
    ASSERT_TRUE(open_dump(r.reader.get(), dump.path.c_str()));
    ASSERT_EQ(r.press(), FRAME_TAKEN);
    FileStatus before;
    file_status(dump.path.c_str(), &before);
    HANDLE held = CreateFileW(wide(dump.path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    SetFilePointer(held, 0, nullptr, FILE_END);
    std::string more = frame(2);
    DWORD written = 0;
    WriteFile(held, more.data(), (DWORD)more.size(), &written, nullptr);

    FileStatus now;
    file_status(dump.path.c_str(), &now);
    EXPECT_TRUE(now.exists);
    EXPECT_TRUE(same_file(&now.identity, &before.identity));
    EXPECT_EQ(now.size, (long long)(frame(1) + more).size());
    for (int press = 0; press < 2; press++) {
        EXPECT_EQ(dump_follow(r.reader.get()), FOLLOW_SAME);
        EXPECT_NE(r.press(), FRAME_READ_ERROR);
        EXPECT_EQ(r.table.x[0], 1.0f);
    }
    CloseHandle(held);
    EXPECT_EQ(dump_follow(r.reader.get()), FOLLOW_SAME);
    ASSERT_EQ(r.press(), FRAME_TAKEN);
    EXPECT_EQ(r.table.x[0], 2.0f);
}

// Held unshared when the viewer starts: it opens all the same, and reads
// once the dump is free.
TEST(WindowsPlatform, ADumpHeldAtTheStartOpensAndIsReadOnceFree) {
    TempPath dump("dump.txt");
    dump.write(frame(4));
    HANDLE held = CreateFileW(wide(dump.path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Reading r;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(open_dump(r.reader.get(), dump.path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(r.press(), FRAME_TAKEN);
    CloseHandle(held);
    EXPECT_EQ(dump_follow(r.reader.get()), FOLLOW_SAME);
    ASSERT_EQ(r.press(), FRAME_TAKEN);
    EXPECT_EQ(r.table.x[0], 4.0f);
}

// The frame index under %LOCALAPPDATA%\borvex\, made with its parents,
// named by the volume serial and file index, and found again for a dump
// whose path is not ASCII.
TEST(WindowsIndex, KeptUnderLocalAppDataAndFoundAgain) {
    std::filesystem::path local = std::filesystem::temp_directory_path() /
                                  ("borvex-index-" + std::to_string(GetCurrentProcessId())) /
                                  std::filesystem::u8path("caf\xc3\xa9") / "Local";
    const wchar_t* before = _wgetenv(L"LOCALAPPDATA");
    std::wstring saved = before ? before : L"";
    ASSERT_EQ(_wputenv_s(L"LOCALAPPDATA", local.wstring().c_str()), 0);
    TempPath dump("d\xc3\xa9mo.txt");
    std::string text;
    long long starts[30];
    for (int i = 0; i < 30; i++) {
        starts[i] = (long long)text.size();
        text += std::to_string(500 + i) + " 1\n" + std::to_string(i) + " 0 0 0.1 1 0 0\n";
    }
    dump.write(text);
    FileStatus st;
    file_status(dump.path.c_str(), &st);
    char name[64];
    std::snprintf(name, sizeof name, "%08llx-%016llx.index", st.identity.device, st.identity.index);
    std::filesystem::path file = local / "borvex" / name;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        Reading r;
        char why[256];
        ASSERT_TRUE(dump_open(r.reader.get(), dump.path.c_str(), false, why, sizeof why)) << why;
        FrameIndex index;
        index_init(&index);
        ASSERT_TRUE(index_load(&index, dump.path.c_str(), r.reader.get()));
        EXPECT_EQ(std::filesystem::u8path(index.cache_path), file);
        EXPECT_EQ(index.count, round ? 30 : 0);
        FrameReport stop;
        ASSERT_TRUE(index_reach(&index, r.reader.get(), 30, &stop));
        ASSERT_TRUE(index_reach(&index, r.reader.get(), 12, &stop));
        ASSERT_EQ(r.press(), FRAME_TAKEN);
        EXPECT_EQ(r.report.frame_number, 511);
        EXPECT_EQ(r.report.frame.offset, starts[11]);
        EXPECT_EQ(index.passed, round ? 0 : 30);
        EXPECT_TRUE(index_save(&index));
        index_free(&index);
        EXPECT_TRUE(std::filesystem::is_regular_file(file));
    }
    _wputenv_s(L"LOCALAPPDATA", saved.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(local.parent_path().parent_path(), ignored);
}

// A file written whole never goes over one there unless told to; told, it
// replaces it, as the index's saving needs.
TEST(WindowsPlatform, NewFilesAndRenamesOver) {
    TempPath a("a.bin");
    EXPECT_EQ(write_whole_file(a.path.c_str(), "first", 5, READ_BY_USER, TEMPORARY_SHOWN, REFUSE_TAKEN), WHOLE_PLACED);
    EXPECT_EQ(write_whole_file(a.path.c_str(), "again", 5, READ_BY_USER, TEMPORARY_SHOWN, REFUSE_TAKEN),
              WHOLE_REFUSED);
    FileStatus st;
    file_status(a.path.c_str(), &st);
    EXPECT_EQ(st.size, 5);
    EXPECT_EQ(write_whole_file(a.path.c_str(), "second", 6, READ_BY_USER, TEMPORARY_SHOWN, REPLACE_TAKEN),
              WHOLE_PLACED);
    file_status(a.path.c_str(), &st);
    EXPECT_EQ(st.size, 6);
    // A rename that takes no name in use, as a picture's placing needs.
    errno = 0;
    EXPECT_EQ(write_whole_file(a.path.c_str(), "third", 5, READ_BY_ALL, TEMPORARY_HIDDEN, REFUSE_TAKEN), WHOLE_REFUSED);
    EXPECT_EQ(errno, EEXIST);
    file_status(a.path.c_str(), &st);
    EXPECT_EQ(st.size, 6);
    EXPECT_TRUE(remove_file(a.path.c_str()));
    EXPECT_EQ(write_whole_file(a.path.c_str(), "third", 5, READ_BY_ALL, TEMPORARY_HIDDEN, REFUSE_TAKEN), WHOLE_PLACED);
    file_status(a.path.c_str(), &st);
    EXPECT_EQ(st.size, 5);
    // No temporary stays beside it.
    std::filesystem::path folder = std::filesystem::path(a.path).parent_path();
    std::string start = std::filesystem::path(a.path).filename().string();
    for (auto& e : std::filesystem::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        EXPECT_FALSE(name.size() > start.size() + 1 && name.find(start + ".") <= 1) << name;
    }
    EXPECT_TRUE(remove_file(a.path.c_str()));
    EXPECT_FALSE(remove_file(a.path.c_str()));
}

// A reader that holds the file for a moment without letting it be renamed
// over (as ParaView holds frames.pvd) delays the replacing, not fails it.
TEST(WindowsPlatform, ReplacingWaitsForAReaderOfAMoment) {
    TempPath a("held.bin");
    a.write("old");
    HANDLE held = CreateFileW(wide(a.path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Let go by another thread 60 ms on, while the replacing tries again.
    auto let_go = [](void* h) -> DWORD {
        Sleep(60);
        CloseHandle((HANDLE)h);
        return 0;
    };
    HANDLE reader = CreateThread(nullptr, 0, let_go, held, 0, nullptr);
    ASSERT_NE(reader, nullptr);
    WholeFileResult placed = write_whole_file(a.path.c_str(), "newer", 5, READ_BY_ALL, TEMPORARY_SHOWN, REPLACE_TAKEN);
    WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
    EXPECT_EQ(placed, WHOLE_PLACED);
    FileStatus st;
    file_status(a.path.c_str(), &st);
    EXPECT_EQ(st.size, 5);
}

}  // namespace
