#!/usr/bin/env bash
# The menu entry starts the viewer in a terminal, so that its one-line
# messages are seen and Ctrl-C stops it, and its comment says where the
# viewer reads: BORVEX_DUMP, or the fixed place, which is taken from what
# borvex-check (the viewer's own reader) fails to open with neither given.
# desktop-file-validate, when installed, finds no error in it.
#
# usage: desktop_entry.sh DESKTOP_FILE BUILD_DIR
set -u
entry=$1 build=$(cd "$2" && pwd)
status=0
fail() { echo "desktop_entry: $*"; status=1; }
value() { sed -n "s/^$1=//p" "$entry"; }

[ "$(value Terminal)" = true ] || fail "Terminal is not true"
[ "$(value Exec)" = borvex ] || fail "Exec is not borvex"
# From an empty folder, so that no relative name can be found by chance.
empty=$(mktemp -d)
trap 'rmdir "$empty"' EXIT
fixed=$(cd "$empty" && env -u BORVEX_DUMP "$build/inspector/borvex-check" 2>&1 |
  sed -n 's/^borvex-check: cannot open \(.*\): .*/\1/p')
[ -n "$fixed" ] || fail "borvex-check does not name the fixed place it reads"
comment=$(value Comment)
grep -qF 'BORVEX_DUMP' <<<"$comment" || fail "the comment does not name BORVEX_DUMP: $comment"
[ -n "$fixed" ] && { grep -qF "$fixed" <<<"$comment" || fail "the comment does not name $fixed: $comment"; }
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$entry") || fail "desktop-file-validate: $out"
  echo "desktop-file-validate: ${out:-nothing to say}"
else
  echo "desktop-file-validate is not installed (Debian: desktop-file-utils)"
fi
[ $status -eq 0 ] && echo "ok: $entry"
exit $status
