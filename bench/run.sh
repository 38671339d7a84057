#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them, on a virtual X server when
# there is no display.
#
# usage: bench/run.sh [redraw] [render] [scale] [reader] [frames] [export] [geometry] [memory] [python] [serve]   (default: all ten)
# REDRAWS=N sets the memory run's redraw count (default 100000, about 85 min
# with a software renderer). Extra benchmark flags go in BENCH_FLAGS, e.g.
# BENCH_FLAGS=--benchmark_repetitions=3.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

BUILD=${BORVEX_BENCH_BUILD:-$ROOT/build/bench}
areas=("$@")
[ ${#areas[@]} -eq 0 ] && areas=(redraw render scale reader frames export geometry memory python serve)

need_packages $BUILD_PACKAGES $TEST_PACKAGES
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBORVEX_TESTS=OFF -DBORVEX_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target bench_redraw bench_render bench_scale bench_reader bench_frames bench_export bench_geometry

# The redraw is measured on Mesa's software renderer, with nothing waiting for
# the screen's refresh; the idle callback's pace also without vblank_mode=0,
# as the viewer runs.
export LIBGL_ALWAYS_SOFTWARE=1 vblank_mode=0
flags=${BENCH_FLAGS:-}
for area in "${areas[@]}"; do
  case $area in
    redraw) ensure_display; "$BUILD/bench/bench_redraw" --benchmark_filter='redraw_(viewer|bare|pair|gap|paced)' $flags
      echo "the idle callback's pace without vblank_mode=0:"
      env -u vblank_mode "$BUILD/bench/bench_redraw" --benchmark_filter='redraw_paced' $flags ;;
    memory) ensure_display; "$BUILD/bench/bench_redraw" --benchmark_filter=redraw_memory --redraws="${REDRAWS:-100000}" $flags ;;
    render) ensure_display; "$BUILD/bench/bench_render" $flags ;;
    scale) "$BUILD/bench/bench_scale" ;;
    reader) "$BUILD/bench/bench_reader" $flags ;;
    frames) "$BUILD/bench/bench_frames" $flags ;;
    export) "$BUILD/bench/bench_export" $flags ;;
    geometry) "$BUILD/bench/bench_geometry" $flags ;;
    # The Python module, for Debian's python3, against numpy and pandas.
    python) cmake --build "$BUILD" -j "$(nproc)" --target borvex_python
      PYTHONPATH=$BUILD/python /usr/bin/python3 "$ROOT/bench/bench_python.py" ;;
    # borvex-serve against the reader, then its page against 3Dmol.js (npm,
    # into bench/web only) in Debian's headless Chromium.
    serve) cmake --build "$BUILD" -j "$(nproc)" --target borvex-serve bench_serve
      "$BUILD/bench/bench_serve" $flags
      need_packages $BENCH_PACKAGES
      command -v npm >/dev/null || need_packages npm
      [ -f "$ROOT/bench/web/node_modules/3dmol/build/3Dmol-min.js" ] ||
        (cd "$ROOT/bench/web" && npm ci --no-audit --no-fund)
      /usr/bin/python3 "$ROOT/bench/bench_page.py" --serve "$BUILD/serve/borvex-serve" ${PAGE_FLAGS:-} ;;
    *) echo "bench/run.sh: unknown area $area (redraw, render, scale, reader, frames, export, geometry, memory, python, serve)" >&2; exit 2 ;;
  esac
done
