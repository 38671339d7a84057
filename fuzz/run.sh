#!/usr/bin/env bash
# Builds the dump reader's fuzzers with clang and runs them for SECONDS
# (default 60): one for each way of reading (the viewer's, the inspector's
# columns, the decoder's), side by side, sharing WORKERS processes (default
# 1; "all" for one per core), at least one each. They start from the seed
# dumps in tests/fuzz_corpus and those write_seeds makes of random frames in
# build/fuzz/seeds. New inputs go to build/fuzz/corpus/WAY, never into the
# seeds; each fuzzer's whole log to build/fuzz/WAY.log. Exits non-zero on
# any finding, and the input that caused it is saved as
# build/fuzz/WAY-crash-* (replay it with: build/fuzz/dump_fuzzer_WAY FILE).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
workers=${2:-1}
[ "$workers" = all ] && workers=$(nproc)
out="$ROOT/build/fuzz"
ways=(viewer columns encoded)

CC=clang CXX=clang++ cmake -S "$ROOT/fuzz" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j "$(nproc)"
mkdir -p "$out/seeds"
"$out/write_seeds" "$out/seeds"
echo "fuzzing the dump reader for $seconds s: ${ways[*]}, in $workers processes"
pids=()
for i in "${!ways[@]}"; do
  way=${ways[$i]}
  share=$(( workers / ${#ways[@]} + (i < workers % ${#ways[@]} ? 1 : 0) ))
  [ "$share" -lt 1 ] && share=1
  # Several processes of one fuzzer share its corpus through libFuzzer's fork mode.
  parallel=()
  [ "$share" -gt 1 ] && parallel=(-fork="$share")
  mkdir -p "$out/corpus/$way"
  (cd "$out" && ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ./dump_fuzzer_"$way" "${parallel[@]}" -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$out/$way-" "corpus/$way" "$ROOT/tests/fuzz_corpus" seeds) >"$out/$way.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!ways[@]}"; do
  way=${ways[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  if [ "$rc" -ne 0 ]; then
    tail -n 80 "$out/$way.log"
    echo "the $way fuzzer found a problem (exit status $rc); see $out/$way.log"
    status=1
    continue
  fi
  # Fork mode's last progress line counts the runs of all its processes.
  if grep -qE '^#[0-9]+: cov:' "$out/$way.log"; then
    echo "$way: $(grep -E '^#[0-9]+: cov:' "$out/$way.log" | tail -n 1)"
  else
    grep -E '^Done|^stat::(number_of_executed_units|new_units_added)' "$out/$way.log" | sed "s/^/$way: /"
  fi
done
exit $status
