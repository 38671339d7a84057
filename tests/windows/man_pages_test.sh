#!/usr/bin/env bash
# The manual pages in the Windows zip speak to a Windows user: the dump's
# Windows place whole on one line and no Linux one, BORVEX_DUMP as cmd and
# PowerShell write it, and none of the Linux words the Linux pages use.
# Usage: man_pages_test.sh ZIP
set -euo pipefail
zip=$1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
man=$work/$(basename "$zip" .zip)/man
place='c:\BorvexClient\Debug\statedump.txt'
# A page's words as one line, each run of spaces one: a phrase is found
# however groff fills and justifies the lines around it.
flat() { tr -d '\r' <"$1" | tr -s ' \n' '  '; }
for page in borvex borvex-check borvex-export borvex-sample; do
  grep -qF "$place" <(tr -d '\r' <"$man/$page.txt") || fail "$page.txt does not name $place whole on one line"
  text=$(flat "$man/$page.txt")
  for linux in /mnt/c 'tail -F' SIGTERM scripts/demo.sh '$BORVEX_DUMP' 'On a terminal'; do
    if grep -qF -- "$linux" <<<"$text"; then fail "$page.txt says \"$linux\""; fi
  done
done
for page in borvex borvex-check borvex-export; do
  text=$(flat "$man/$page.txt")
  for form in '%BORVEX_DUMP% in cmd' '$env:BORVEX_DUMP'; do
    grep -qF -- "$form" <<<"$text" || fail "$page.txt does not say $form"
  done
done
grep -qF 'Ctrl-C or by closing its window' <<<"$(flat "$man/borvex-sample.txt")" ||
  fail "borvex-sample.txt does not say how to stop it"
[ $failed -eq 0 ] && echo "the manual pages speak Windows' words"
exit $failed
