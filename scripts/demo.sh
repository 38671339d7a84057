#!/usr/bin/env bash
# Builds the programs and opens the viewer on a sample simulation that keeps
# appending frames to a temporary dump, and starts it again every minute so
# that the dump stays small. Press HOME to step through the frames.
set -euo pipefail
source "$(dirname "$0")/common.sh"

if [ -z "${DISPLAY:-}" ]; then
  echo "demo.sh: the viewer needs a display: run this in an X session (or over ssh -X), or try it without one as: xvfb-run -a bash scripts/demo.sh" >&2
  exit 1
fi

need_packages $BUILD_PACKAGES
# The test command's build directory, so that the same paths serve after
# either; a new one without the tests, whose packages the demo leaves out.
if [ -f "$ROOT/build/default/CMakeCache.txt" ]; then
  cmake --preset default -S "$ROOT" >/dev/null
else
  cmake --preset default -S "$ROOT" -DBORVEX_TESTS=OFF -DBORVEX_BENCH=OFF >/dev/null
fi
cmake --build --preset default -j "$(nproc)" --target borvex borvex-sample borvex-check borvex-render

dump=$(mktemp /tmp/borvex-sample-XXXXXX.txt)
"$ROOT/build/default/tools/borvex-sample" --interval 100 --restart-every 600 --seed 1 "$dump" &
sim=$!
trap 'kill $sim 2>/dev/null; rm -f "$dump"' EXIT
echo "sample simulation appending to $dump, started again every 600 frames; press HOME in the window to step"
BORVEX_DUMP="$dump" "$ROOT/build/default/viewer/borvex" "$@"
