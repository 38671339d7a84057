#!/usr/bin/env bash
# The test command's configuring turns the tests back on in a build
# directory whose cache has them off, as the Debian package's build leaves
# it: the suite is built and found, instead of zero tests passing.
#
# usage: suite_options.sh SOURCE_DIR
set -u
source "$1/scripts/common.sh"
work=$(mktemp -d /tmp/borvex-suite-options-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "suite_options: $*"; exit 1; }

cmake --preset default -S "$ROOT" -B "$work" -DBORVEX_TESTS=OFF -DBORVEX_BENCH=OFF >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "cannot configure with the tests off"; }
grep -q '^BORVEX_TESTS:BOOL=OFF$' "$work/CMakeCache.txt" || fail "the tests were not off to begin with"
ctest --test-dir "$work" --no-tests=error >/dev/null 2>&1 && fail "ctest --no-tests=error passed with no tests"

cmake --preset default -S "$ROOT" -B "$work" $(suite_options default) >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "cannot configure with the suite's options"; }
for option in BORVEX_TESTS BORVEX_BENCH; do
  grep -q "^$option:BOOL=ON$" "$work/CMakeCache.txt" || fail "$option is still off"
done
grep -q '^BORVEX_SANITIZE:BOOL=OFF$' "$work/CMakeCache.txt" || fail "BORVEX_SANITIZE is on"
ctest --test-dir "$work" -N -R '^suite\.' >"$work/list" 2>&1
listed=$(grep -c 'Test *#' "$work/list")
[ "$listed" -gt 0 ] || { cat "$work/list"; fail "no tests listed after forcing the tests on"; }
echo "ok: the tests are on again, $listed of the suite's own listed"
