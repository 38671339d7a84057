#!/usr/bin/env bash
# Builds the dump reader's fuzzer with clang and runs it for SECONDS (default
# 60), in WORKERS processes at once (default 1; "all" for one per core), from the seed dumps in tests/fuzz_corpus and those write_seeds makes of
# random frames in build/fuzz/seeds. New inputs go to
# build/fuzz/corpus, never into the seeds; the whole log to build/fuzz/fuzz.log.
# Exits non-zero on any finding, and the input that caused it is saved as
# build/fuzz/crash-* (replay it with: build/fuzz/dump_fuzzer FILE).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
workers=${2:-1}
[ "$workers" = all ] && workers=$(nproc)
out="$ROOT/build/fuzz"

CC=clang CXX=clang++ cmake -S "$ROOT/fuzz" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j "$(nproc)"
mkdir -p "$out/corpus" "$out/seeds"
"$out/write_seeds" "$out/seeds"
echo "fuzzing the dump reader for $seconds s in $workers processes"
# Several processes share one corpus through libFuzzer's fork mode.
parallel=()
[ "$workers" -gt 1 ] && parallel=(-fork="$workers")
status=0
(cd "$out" && ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ./dump_fuzzer "${parallel[@]}" -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$out/" corpus "$ROOT/tests/fuzz_corpus" seeds) >"$out/fuzz.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 80 "$out/fuzz.log"
  echo "the fuzzer found a problem (exit status $status); see $out/fuzz.log"
  exit 1
fi
if [ "$workers" -gt 1 ]; then
  # Fork mode's last progress line counts the runs of every process.
  grep -E '^#[0-9]+: cov:' "$out/fuzz.log" | tail -n 1
else
  grep -E '^Done|^stat::(number_of_executed_units|new_units_added)' "$out/fuzz.log"
fi
