// borvex-render on gzip'd and zstd'd dumps: the pictures, files, messages
// and status it gives for the plain dump, whatever the compressed file's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compress.h"
#include "frames.h"
#include "render_support.h"

namespace {

// Every occurrence of `from` in `text` replaced by "F".
std::string without(std::string text, const std::string& from) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
        text.replace(at, from.size(), "F");
    return text;
}

// Writes `bytes`, NULs and all, to `path`.
void write_bytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(RenderCompressed, SamePicturesAndMessagesAsThePlainDump) {
    Random r(41);
    std::string text;
    for (int i = 0; i < 6; i++)
        text += random_frame(&r, i, 1 + r.below(8)).text;
    // A refused record, frames after it, and a last frame cut short.
    text += "6 2\n0 0 0 0.2 1 0 0\n0 zero 0 0.2 1 0 0\n";
    for (int i = 7; i < 10; i++)
        text += random_frame(&r, i, 1 + r.below(8)).text;
    text += "10 2\n0 0 0 0.2 1 0 0\n0 0.5 0";
    std::string dir = make_directory();
    write_bytes(dir + "/run.txt", text);
    struct {
        const char* name;
        std::string bytes;
    } forms[] = {
        {"run.gz", gzip_text(text, {text.size() / 2})},
        {"run.zst", zstd_text(text)},
        {"gzip-named.txt", gzip_text(text)},
    };
    // Frames before a range are passed through the index, kept in a cache of the test's own, or without it.
    std::vector<std::string> env = {"XDG_CACHE_HOME=" + dir + "/cache"};
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--frames", "3-9", "--jobs", "2"}, {"--frames", "2-", "--every", "3"},
          {"--frames", "8-", "--no-index", "--all-cells"}}) {
        SCOPED_TRACE(testing::PrintToString(options));
        std::vector<std::string> args = {BORVEX_RENDER, "--size", "48x40", "--spin-step", "9"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<std::string> plain_args = args;
        plain_args.insert(plain_args.end(), {"--out", "plain-%d.png", "run.txt"});
        RunResult want = run_program(plain_args, dir, env);
        EXPECT_EQ(want.status, 1) << want.err;
        std::vector<std::string> want_files = list_directory(dir);
        for (const auto& form : forms) {
            if (form.bytes.empty())
                continue;
            SCOPED_TRACE(form.name);
            write_bytes(dir + "/" + form.name, form.bytes);
            std::vector<std::string> packed_args = args;
            packed_args.insert(packed_args.end(), {"--out", "packed-%d.png", form.name});
            RunResult got = run_program(packed_args, dir, env);
            EXPECT_EQ(got.status, want.status);
            EXPECT_EQ(without(got.err, form.name), without(want.err, "run.txt"));
            int pictures = 0;
            for (const std::string& name : want_files) {
                if (name.rfind("plain-", 0) != 0)
                    continue;
                std::string twin = "packed-" + name.substr(6);
                Image a = read_png(dir + "/" + name), b = read_png(dir + "/" + twin);
                ASSERT_GT(a.width, 0) << name;
                EXPECT_EQ(a.rgb, b.rgb) << twin;
                pictures++;
                std::remove((dir + "/" + twin).c_str());
            }
            EXPECT_GT(pictures, 0);
            // Nothing else written: the packed run drew what the plain one did.
            std::vector<std::string> left = list_directory(dir);
            for (const std::string& name : left)
                EXPECT_NE(name.rfind("packed-", 0), 0u) << name;
            std::remove((dir + "/" + form.name).c_str());
        }
        for (const std::string& name : want_files)
            if (name.rfind("plain-", 0) == 0)
                std::remove((dir + "/" + name).c_str());
    }
    remove_directory(dir);
}

}  // namespace
