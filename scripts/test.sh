#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite, on a
# virtual X server when there is no display: in the default build, then with
# the sanitizers, then the dump reader's fuzzer for a minute. Exits non-zero
# on any failure.
set -euo pipefail
source "$(dirname "$0")/common.sh"

need_packages $BUILD_PACKAGES $TEST_PACKAGES
ensure_display
export LIBGL_ALWAYS_SOFTWARE=1

# Whatever an earlier configuring left in the cache (the Debian package's
# build turns the tests off), the suite is built, and a suite that finds no
# tests fails.
build_preset default -DBORVEX_TESTS=ON -DBORVEX_BENCH=ON -DBORVEX_SANITIZE=OFF
ctest --preset default -j "$(nproc)" --no-tests=error

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
build_preset sanitize -DBORVEX_TESTS=ON -DBORVEX_SANITIZE=ON
ctest --preset sanitize -j "$(nproc)" --no-tests=error

# The dump reader's fuzzer for a minute; any finding fails.
bash "$ROOT/fuzz/run.sh" 60
