#!/usr/bin/env bash
# The real viewer under valgrind on a private virtual X server: opens DUMP,
# takes a few HOME presses, and is closed as a window manager closes it, so
# that it ends through its own exit and valgrind can give its verdict.
# Exits with valgrind's status: 1 when it found an error outside SUPPRESSIONS.
#
# usage: valgrind_run.sh BORVEX CLOSE_WINDOW SUPPRESSIONS DUMP
set -u
borvex=$1 close_window=$2 suppressions=$3 dump=$4
work=$(mktemp -d /tmp/borvex-valgrind-XXXXXX)
DISPLAY=
xvfb=
viewer=
cleanup() {
  for pid in $viewer $xvfb; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "valgrind_run: $* (display $DISPLAY)"
  for f in stderr valgrind.log; do
    [ -f "$work/$f" ] && echo "--- $f:" && cat "$work/$f"
  done
  exit 2
}

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"
start_xvfb || fail "cannot start Xvfb"
xvfb=$XVFB_PID
DISPLAY=$XVFB_DISPLAY
export DISPLAY LIBGL_ALWAYS_SOFTWARE=1 BORVEX_DUMP="$dump"

start_viewer() {
  valgrind --error-exitcode=1 --num-callers=40 --suppressions="$suppressions" --log-file="$work/valgrind.log" \
    "$borvex" 2>"$work/stderr" &
  viewer=$!
}
start_viewer

window=
# Mesa compiles its shaders under valgrind too: on a small, busy machine the
# window can take a minute or more to appear.
attempts=1
for _ in $(seq 1800); do
  window=$(xdotool search --onlyvisible --name '^Borvex Display$' 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  # A viewer that could not reach the server at all has nothing to check yet: once more.
  if ! kill -0 "$viewer" 2>/dev/null && grep -q "failed to open display" "$work/stderr" && [ $attempts -lt 3 ]; then
    wait "$viewer"
    attempts=$((attempts + 1))
    start_viewer
  fi
  sleep 0.1
done
[ -n "$window" ] || fail "no window within 180 seconds"
xdotool windowfocus --sync "$window" || fail "cannot focus the window"
for _ in 1 2 3 4 5; do
  xdotool key Home
  sleep 0.5
done
sleep 1

"$close_window" "$window" || fail "cannot ask the window to close"
for _ in $(seq 1800); do
  kill -0 "$viewer" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$viewer" 2>/dev/null && fail "the viewer did not end within 180 seconds of being closed"
wait "$viewer"
status=$?
viewer=

grep -E "ERROR SUMMARY|definitely lost" "$work/valgrind.log"
echo "viewer's stderr:"
cat "$work/stderr"
# The fixture ends with a bad token: its one line shows that the presses were read.
grep -q '"zz" is not a finite number' "$work/stderr" || fail "the HOME presses did not reach the dump's last frame"
[ "$status" -eq 0 ] || cat "$work/valgrind.log"
exit "$status"
