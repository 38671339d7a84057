#!/usr/bin/env bash
# Builds the programs and opens the viewer on a sample simulation that keeps
# appending frames to a temporary dump, and starts it again every minute so
# that the dump stays small. Press HOME to step through the frames.
set -euo pipefail
source "$(dirname "$0")/common.sh"

# Without a display, a trial under xvfb-run's virtual X server; xvfb-run also
# needs xauth, which xvfb only recommends. The demo installs both, and so
# refuses only when it cannot: as a user without sudo, or when xvfb-run has
# started it and there is still no display.
# True when every package named is installed.
packages_installed() {
  local p
  for p in "$@"; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || return 1
  done
}

# True when the demo can install what is missing: as root, or with sudo.
can_install() {
  [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null
}

if [ -z "${DISPLAY:-}" ]; then
  if [ -n "${BORVEX_DEMO_UNDER_XVFB:-}" ] || ! { packages_installed xvfb xauth || can_install; }; then
    echo "demo.sh: the viewer needs a display: run this in an X session (or over ssh -X), or as root or with sudo, so that it can install xvfb and xauth and start itself under xvfb-run" >&2
    exit 1
  fi
  echo "demo.sh: no display, so the viewer starts under xvfb-run, where its window is not seen (for the window, run this in an X session or over ssh -X)"
  need_packages xvfb xauth
  BORVEX_DEMO_UNDER_XVFB=1 exec xvfb-run -a bash "$ROOT/scripts/demo.sh" "$@"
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
