#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite, on a
# virtual X server when there is no display: in the default build, then with
# the sanitizers, then the dump reader's fuzzers for a minute, then the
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

# The dump reader's fuzzers for a minute; any finding fails. The minute is
# a minute whatever else runs, so the libraries that the Windows build needs
# are built from their sources meanwhile.
mkdir -p "$ROOT/build"
bash "$ROOT/scripts/windows.sh" --deps --test >"$ROOT/build/windows-deps.log" 2>&1 &
deps=$!
fuzz_status=0
bash "$ROOT/fuzz/run.sh" 60 || fuzz_status=$?
deps_status=0
wait $deps || deps_status=$?
cat "$ROOT/build/windows-deps.log"
[ $fuzz_status -eq 0 ] || exit $fuzz_status
[ $deps_status -eq 0 ] || { echo "test: the libraries for Windows were not built" >&2; exit $deps_status; }

# The Windows build, cross-compiled, and its tests under wine.
bash "$ROOT/scripts/windows.sh" --test
