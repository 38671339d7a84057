#!/usr/bin/env bash
# Each manual page is one source for both systems: rendered as man(1) shows
# it on Linux, it keeps the Linux words; rendered as the Windows zip renders
# it (-rwindows=1), it has Windows' words instead. groff warns of neither.
# Usage: man_words.sh MAN_DIR
set -euo pipefail
man_dir=$1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Page, then a word its Linux rendering has and its Windows one has not.
linux_words=(
  "borvex|tail -F" "borvex|/mnt/c/"
  "borvex-check|tail -F" "borvex-check|SIGTERM" "borvex-check|On a terminal"
  "borvex-sample|scripts/demo.sh"
  "borvex-export|SIGTERM" "borvex-export|/mnt/c/" "borvex-export|XDG_CACHE_HOME"
)
# Page, then a word its Windows rendering has and its Linux one has not.
windows_words=(
  "borvex|%BORVEX_DUMP% in cmd" "borvex|renamed or" 'borvex|named pipe, \\.\pipe\NAME'
  "borvex-check|\$env:BORVEX_DUMP" "borvex-check|Closing its window" 'borvex-check|\\.\pipe\NAME'
  "borvex-sample|by closing its window" 'borvex-sample|c:\BorvexClient\Debug\statedump.txt'
  "borvex-export|\$env:BORVEX_DUMP" "borvex-export|LOCALAPPDATA"
)
render() {
  local out
  out=$(groff -man -Tascii -P-cbou -ww "$@" 2>&1 >/dev/null)
  [ -z "$out" ] || fail "groff $*: $out"
  groff -man -Tascii -P-cbou "$@" | tr -s ' \n' '  '
}
# Each word of the list for the page, in the text that should have it and
# not in the other.
words_in() {
  local page=$1 has=$2 lacks=$3 entry word
  shift 3
  for entry in "$@"; do
    [ "${entry%%|*}" = "$page" ] || continue
    word=${entry#*|}
    grep -qF -- "$word" <<<"$has" || fail "$page: \"$word\" missing"
    if grep -qF -- "$word" <<<"$lacks"; then fail "$page: \"$word\" in the other system's words"; fi
  done
}
for page in borvex borvex-check borvex-export borvex-sample; do
  linux=$(render "$man_dir/$page.1")
  windows=$(render -rwindows=1 "$man_dir/$page.1")
  words_in "$page" "$linux" "$windows" "${linux_words[@]}"
  words_in "$page" "$windows" "$linux" "${windows_words[@]}"
done
[ $failed -eq 0 ] && echo "each page has its words for Linux and for Windows"
exit $failed
