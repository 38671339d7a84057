// The fixture of the tests that run borvex-render as a user does: a fresh
// folder to run it in, and a cache of its own for the frame indexes, both
// removed after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "render_support.h"

#ifndef BORVEX_RENDER
#error "the build names the renderer that the tests run: BORVEX_RENDER"
#endif

class RenderRun : public testing::Test {
protected:
    std::string dir;    // where the renderer runs and writes
    std::string cache;  // the user's cache, where frame indexes are kept: not in `dir`, whose files are counted

    void SetUp() override {
        dir = make_directory();
        cache = make_directory();
    }
    void TearDown() override {
        remove_directory(dir);
        remove_directory(cache);
    }

    // borvex-render with `args`, in `dir`, with `env` ("NAME=value") added to its environment.
    RunResult render(std::vector<std::string> args, std::vector<std::string> env = {}) {
        return render_in(dir, std::move(args), std::move(env));
    }
    // The same in the folder `where`.
    RunResult render_in(const std::string& where, std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), BORVEX_RENDER);
        env.insert(env.begin(), "XDG_CACHE_HOME=" + cache);
        return run_program(args, where, env);
    }
};
