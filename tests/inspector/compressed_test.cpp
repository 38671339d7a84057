// borvex-check on gzip'd and zstd'd dumps, made by the gzip and zstd tools
// as a user makes them, and on UTF-16 dumps: the same output as for the
// plain dump, byte for byte but for the path, told by the bytes and not the name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "compress.h"
#include "run_check.h"

namespace {

// Every occurrence of `from` in `text` replaced by "F".
std::string without(std::string text, const std::string& from) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
        text.replace(at, from.size(), "F");
    return text;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder of its own in the temporary folder, removed with what it holds.
struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/borvex-check-compressed-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// `plain` compressed by `command` ("gzip -c", "zstd -q -c") into `to`; false when the tool failed.
bool compress_file(const std::string& command, const std::string& plain, const std::string& to) {
    return std::system((command + " < '" + plain + "' > '" + to + "'").c_str()) == 0;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Dump {
    const char* name;
    std::string text;
};

const std::string RECORD = "0.5 -0.25 1 0.125 1 0 1\n";

std::vector<Dump> dumps() {
    std::string frames;
    for (int i = 1; i <= 30; i++) {
        frames += std::to_string(i) + " " + std::to_string(i % 7) + "\n";
        for (int k = 0; k < i % 7; k++)
            frames += std::to_string(k) + ".5 " + std::to_string(i) + " -1 0.1" + std::to_string(k) + " 1 " +
                      std::to_string(k % 2) + " 0\n";
    }
    std::string big = "31 150\n";
    for (int k = 0; k < 150; k++)
        big += RECORD;
    return {
        {"clean", frames + big},
        {"refused token", frames + "40 2\n" + RECORD + "0 0 nan? 0.1 1 1 1\n" + frames},
        {"cut short", frames + "41 3\n" + RECORD + "1 2"},
        {"byte order mark, a record mid-line", "\xEF\xBB\xBF" + std::string("1 2\r\n0 0 0 0.1 1 1 1 0 0 0 0.1 1 1 1\r\n") +
                                                   frames},
        {"empty", ""},
    };
}

TEST(CheckCompressed, SameOutputAsThePlainDump) {
    for (const Dump& d : dumps()) {
        SCOPED_TRACE(d.name);
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        std::string plain = dir.path + "/dump.txt";
        write_file(plain, d.text);
        // Names that say nothing, or the wrong thing: the bytes tell.
        struct {
            const char* command;
            const char* name;
        } forms[] = {
            {"gzip -c", "/dump.txt.gz"}, {"zstd -q -c", "/dump.txt.zst"},
            {"gzip -c", "/gzip-named.txt"}, {"zstd -q -c", "/zstd-named.gz"},
            {"cat", "/plain-named.gz"},
        };
        for (const char* options : {"", "--json", "--strict"}) {
            SCOPED_TRACE(options);
            std::vector<std::string> args;
            if (options[0])
                args.push_back(options);
            args.push_back(plain);
            CheckRun want = run_check(args);
            EXPECT_NE(want.out, "");
            for (const auto& form : forms) {
                SCOPED_TRACE(form.name);
                std::string packed = dir.path + form.name;
                ASSERT_TRUE(compress_file(form.command, plain, packed));
                args.back() = packed;
                CheckRun got = run_check(args);
                EXPECT_EQ(got.status, want.status);
                EXPECT_EQ(without(got.out, packed), without(want.out, plain));
                EXPECT_EQ(without(got.err, packed), without(want.err, plain));
            }
            // Standard input is told by its first bytes too.
            std::string packed = dir.path + "/stdin.gz";
            ASSERT_TRUE(compress_file("gzip -c", plain, packed));
            args.back() = "-";
            CheckRun piped = run_check(args, nullptr, -1, packed.c_str());
            args.back() = "-";
            CheckRun piped_plain = run_check(args, nullptr, -1, plain.c_str());
            EXPECT_EQ(piped.status, piped_plain.status);
            EXPECT_EQ(piped.out, piped_plain.out);
            EXPECT_EQ(piped.err, piped_plain.err);
        }
    }
}

// A UTF-16 dump, as PowerShell's `>` writes it, says what its UTF-8 twin says.
TEST(CheckUtf16, SameOutputAsItsUtf8Twin) {
    for (const Dump& d : dumps()) {
        SCOPED_TRACE(d.name);
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        std::string twin_text = d.text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? d.text : "\xEF\xBB\xBF" + d.text;
        std::string twin = dir.path + "/dump.txt", wide = dir.path + "/wide.txt";
        write_file(twin, twin_text);
        for (bool big : {false, true}) {
            write_file(wide, utf16_text(twin_text, big));
            for (const char* options : {"", "--json"}) {
                SCOPED_TRACE(std::string(options) + (big ? " big-endian" : " little-endian"));
                std::vector<std::string> args;
                if (options[0])
                    args.push_back(options);
                args.push_back(twin);
                CheckRun want = run_check(args);
                args.back() = wide;
                CheckRun got = run_check(args);
                EXPECT_EQ(got.status, want.status);
                EXPECT_EQ(without(got.out, wide), without(want.out, twin));
                EXPECT_EQ(without(got.err, wide), without(want.err, twin));
            }
        }
    }
}

// `cat a.gz b.gz` and a file of several zstd frames are one dump each.
TEST(CheckCompressed, ConcatenatedMembersAreOneDump) {
    TempDir dir;
    std::string a = "1 1\n" + RECORD + "2 2\n" + RECORD + RECORD, b = "3 1\n" + RECORD + "4 0\n";
    write_file(dir.path + "/a", a);
    write_file(dir.path + "/b", b);
    write_file(dir.path + "/ab", a + b);
    CheckRun want = run_check({dir.path + "/ab"});
    EXPECT_NE(want.out.find("frames: 4; the viewer shows 4"), std::string::npos) << want.out;
    for (const char* command : {"gzip -c", "zstd -q -c"}) {
        SCOPED_TRACE(command);
        std::string joined = dir.path + "/joined";
        ASSERT_TRUE(compress_file(command, dir.path + "/a", dir.path + "/a.z"));
        ASSERT_TRUE(compress_file(command, dir.path + "/b", dir.path + "/b.z"));
        write_file(joined, read_all(dir.path + "/a.z") + read_all(dir.path + "/b.z"));
        CheckRun got = run_check({joined});
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(without(got.out, joined), without(want.out, dir.path + "/ab"));
    }
}

TEST(CheckCompressed, CorruptDataIsOneReadErrorLine) {
    TempDir dir;
    std::string plain = dir.path + "/dump.txt", packed = dir.path + "/dump.gz";
    write_file(plain, "1 1\n" + RECORD);
    ASSERT_TRUE(compress_file("gzip -c", plain, packed));
    std::string bytes = read_all(packed);
    bytes[2] = 9;  // no such compression method
    write_file(packed, bytes);
    CheckRun run = run_check({packed});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
              packed + ":1:1: frame 1: cannot read the file: the gzip data is corrupt (unknown compression method); "
                       "the viewer stops here\n");
}

}  // namespace
