#!/usr/bin/env bash
# scripts/demo.sh with no display: one line saying the viewer needs one and
# how to get one, a failing status, and nothing started or built.
#
# usage: demo_without_display.sh SOURCE_DIR
set -u
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY bash "$1/scripts/demo.sh" >"$out" 2>"$err"
status=$?
fail() { echo "demo_without_display: $*"; echo "--- stdout:"; cat "$out"; echo "--- stderr:"; cat "$err"; exit 1; }
[ "$status" -ne 0 ] || fail "exit status 0"
[ "$(wc -l <"$err")" -eq 1 ] || fail "not one line on stderr"
grep -q 'needs a display' "$err" || fail "does not say that the viewer needs a display"
grep -q 'X session' "$err" && grep -q 'xvfb-run' "$err" || fail "does not say how to get one"
[ ! -s "$out" ] || fail "wrote to stdout"
echo "ok: $(cat "$err")"
