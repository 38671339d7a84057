#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite, on a
# virtual X server when there is no display: in the default build, then with
# the sanitizers, then the dump reader's fuzzer for a minute, then the
# Windows build with its tests under wine. Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/common.sh"

need_packages $BUILD_PACKAGES $TEST_PACKAGES
ensure_display
export LIBGL_ALWAYS_SOFTWARE=1

# The suite is built whatever an earlier configuring left in the cache, and
# a run that finds no tests fails.
build_preset default $(suite_options default)
ctest --preset default -j "$(nproc)" --no-tests=error

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
build_preset sanitize $(suite_options sanitize)
ctest --preset sanitize -j "$(nproc)" --no-tests=error

# The dump reader's fuzzer for a minute; any finding fails.
bash "$ROOT/fuzz/run.sh" 60

# The Windows build, cross-compiled, and its tests under wine.
bash "$ROOT/scripts/windows.sh" --test
