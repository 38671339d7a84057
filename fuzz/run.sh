#!/usr/bin/env bash
# Builds the dump reader's fuzzer with clang and runs it for SECONDS (default
# 60) from the seed corpus in tests/fuzz_corpus. New inputs go to
# build/fuzz/corpus, never into the seeds. Exits non-zero on any finding; the
# input that caused it is saved as build/fuzz/crash-*.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
out="$ROOT/build/fuzz"

CC=clang CXX=clang++ cmake -S "$ROOT/fuzz" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j "$(nproc)"
mkdir -p "$out/corpus"
cd "$out"
ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ./dump_fuzzer -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$out/" corpus "$ROOT/tests/fuzz_corpus"
