#!/usr/bin/env bash
# The Windows zip as a user gets it: each program imports only DLLs that
# every Windows has and carries its UTF-8 manifest, and the zip holds the programs, the manual pages as
# text, the README and the licence, with Windows line ends.
# Usage: package_test.sh OBJDUMP ZIP PROGRAM...
set -euo pipefail
objdump=$1 zip=$2
shift 2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Windows' own DLLs; anything else would have to be shipped beside the programs.
allowed=" kernel32.dll user32.dll gdi32.dll opengl32.dll glu32.dll winmm.dll advapi32.dll msvcrt.dll ucrtbase.dll shell32.dll ole32.dll "
for program in "$@"; do
  dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  [ -n "$dlls" ] || fail "$program: no imports found"
  for dll in $dlls; do
    case "$allowed" in
      *" $dll "*) ;;
      *) fail "$(basename "$program") imports $dll, which Windows does not have" ;;
    esac
  done
done

# And each carries the manifest that gives it UTF-8 for its code page.
for program in "$@"; do
  grep -qa '<activeCodePage[^>]*>UTF-8<' "$program" || fail "$(basename "$program") has no UTF-8 manifest"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
name=$(basename "$zip" .zip)
for f in borvex.exe borvex-check.exe borvex-export.exe borvex-sample.exe README.txt LICENSE.txt man/borvex.txt man/borvex-check.txt \
  man/borvex-export.txt man/borvex-sample.txt; do
  [ -s "$work/$name/$f" ] || fail "$name.zip has no $f"
done
shipped=$(for program in "$@"; do basename "$program" .exe; done | sort | tr '\n' ' ')
pages=$(cd "$work/$name/man" && ls | sed 's/[.]txt$//' | sort | tr '\n' ' ')
[ "$pages" = "$shipped" ] || fail "$name.zip has the manual pages of $pages for the programs $shipped"
for program in "$@"; do
  cmp -s "$program" "$work/$name/$(basename "$program")" || fail "$name.zip holds another $(basename "$program") than the build's"
done
for text in "$work/$name"/README.txt "$work/$name"/LICENSE.txt "$work/$name"/man/*.txt; do
  lf=$(tr -cd '\n' <"$text" | wc -c)
  crlf=$(grep -c $'\r$' "$text" || true)
  [ "$lf" -gt 0 ] && [ "$lf" -eq "$crlf" ] || fail "$(basename "$text"): $crlf of $lf lines end in CR LF"
done
grep -qF 'c:\BorvexClient\Debug\statedump.txt' "$work/$name/README.txt" || fail "README.txt does not name the dump's place"
grep -q 'NAME' "$work/$name/man/borvex.txt" && ! grep -q $'\b' "$work/$name/man/borvex.txt" ||
  fail "man/borvex.txt is not the manual page as plain text"
[ $failed -eq 0 ] && echo "the zip and its programs are as shipped"
exit $failed
