#!/usr/bin/env bash
# The Windows zip as a user gets it: each program imports only DLLs that
# every Windows has, carries its UTF-8 manifest, the icon, a version
# resource naming the product, the version and the program, and no debug
# sections; and the zip holds the programs, the manual pages as text, the
# README, the licence and those of the libraries inside, with Windows line ends.
# Usage: package_test.sh OBJDUMP WRESTOOL PYTHON ZIP ICON VERSION PROGRAM...
set -euo pipefail
objdump=$1 wrestool=$2 python=$3 zip=$4 icon=$5 version=$6
shift 6
here=$(cd "$(dirname "$0")" && pwd)
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Windows' own DLLs; anything else would have to be shipped beside the programs.
allowed=" kernel32.dll user32.dll gdi32.dll opengl32.dll glu32.dll winmm.dll advapi32.dll msvcrt.dll ucrtbase.dll shell32.dll ole32.dll "
# The web server alone also needs Windows' sockets.
allowed_serve="$allowed ws2_32.dll "
for program in "$@"; do
  dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  [ -n "$dlls" ] || fail "$program: no imports found"
  these=$allowed
  [ "$(basename "$program")" = borvex-serve.exe ] && these=$allowed_serve
  for dll in $dlls; do
    case "$these" in
      *" $dll "*) ;;
      *) fail "$(basename "$program") imports $dll, which Windows does not have" ;;
    esac
  done
done

# And each carries the manifest that gives it UTF-8 for its code page.
for program in "$@"; do
  grep -qa '<activeCodePage[^>]*>UTF-8<' "$program" || fail "$(basename "$program") has no UTF-8 manifest"
done

# The version resource: the fixed block's four numbers are the version and a
# 0, the strings the product's name, the version and the program's own name.
IFS=. read -r major minor patch <<<"$version"
for program in "$@"; do
  name=$(basename "$program")
  info=$("$wrestool" --raw -x -t 16 "$program" | "$python" "$here/version_info.py") ||
    { fail "$name: no version resource that reads"; continue; }
  for want in "fixed.FileVersion=$major.$minor.$patch.0" "fixed.ProductVersion=$major.$minor.$patch.0" \
    "fixed.FileType=1" "040904B0.ProductName=Borvex Display" "040904B0.FileVersion=$version" \
    "040904B0.ProductVersion=$version" "040904B0.OriginalFilename=$name" "040904B0.InternalName=${name%.exe}" \
    "Translation=0409,1200"; do
    grep -qxF "$want" <<<"$info" || fail "$name: the version resource has no $want"
  done
  grep -qx '040904B0[.]FileDescription=Borvex Display [a-z][a-z ]*' <<<"$info" ||
    fail "$name: the version resource describes it as \"$(sed -n 's/^040904B0[.]FileDescription=//p' <<<"$info")\""
done
descriptions=$(for program in "$@"; do
  "$wrestool" --raw -x -t 16 "$program" | "$python" "$here/version_info.py" | grep '^040904B0[.]FileDescription='
done | sort -u | wc -l)
[ "$descriptions" -eq $# ] || fail "$# programs have only $descriptions descriptions between them"

# The icon, as drawn: wrestool gives it back as an .ico file, whose images
# may be followed by padding.
size=$(stat -c %s "$icon")
for program in "$@"; do
  "$wrestool" -x -t 14 "$program" | head -c "$size" | cmp -s - "$icon" ||
    fail "$(basename "$program") does not carry the icon $(basename "$icon")"
done

# No debug sections, and no symbol table: the programs are stripped.
for program in "$@"; do
  sections=$("$objdump" -h "$program" | awk '$2 ~ /^[.]debug/ { print $2 }' | tr '\n' ' ')
  [ -z "$sections" ] || fail "$(basename "$program") has the debug sections $sections"
  if "$objdump" -f "$program" | grep -q 'HAS_SYMS'; then fail "$(basename "$program") has a symbol table"; fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
name=$(basename "$zip" .zip)
for f in borvex.exe borvex-check.exe borvex-export.exe borvex-sample.exe borvex-serve.exe README.txt LICENSE.txt \
  man/borvex.txt man/borvex-check.txt man/borvex-export.txt man/borvex-sample.txt man/borvex-serve.txt; do
  [ -s "$work/$name/$f" ] || fail "$name.zip has no $f"
done
# The licences of the libraries inside the programs, as their sources give them.
for library in freeglut libzstd libmicrohttpd; do
  grep -qi 'copyright\|licen[cs]e' "$work/$name/licences/$library.txt" 2>/dev/null ||
    fail "$name.zip has no licences/$library.txt that reads as a licence"
done
for program in "$@"; do
  f=$(basename "$program" .exe)
  [ -s "$work/$name/$f.exe" ] && [ -s "$work/$name/man/$f.txt" ] || fail "$name.zip has no $f.exe or no man/$f.txt"
done
shipped=$(for program in "$@"; do basename "$program" .exe; done | sort | tr '\n' ' ')
pages=$(cd "$work/$name/man" && ls | sed 's/[.]txt$//' | sort | tr '\n' ' ')
[ "$pages" = "$shipped" ] || fail "$name.zip has the manual pages of $pages for the programs $shipped"
for program in "$@"; do
  cmp -s "$program" "$work/$name/$(basename "$program")" || fail "$name.zip holds another $(basename "$program") than the build's"
done
for text in "$work/$name"/README.txt "$work/$name"/LICENSE.txt "$work/$name"/man/*.txt "$work/$name"/licences/*.txt; do
  lf=$(tr -cd '\n' <"$text" | wc -c)
  crlf=$(grep -c $'\r$' "$text" || true)
  [ "$lf" -gt 0 ] && [ "$lf" -eq "$crlf" ] || fail "$(basename "$text"): $crlf of $lf lines end in CR LF"
done
grep -qF 'c:\BorvexClient\Debug\statedump.txt' "$work/$name/README.txt" || fail "README.txt does not name the dump's place"
for words in 'set BORVEX_DUMP=' '$env:BORVEX_DUMP = "' '--restart-every' 'Ctrl-C' 'borvex-serve.exe c:\BorvexClient'; do
  grep -qF -- "$words" "$work/$name/README.txt" || fail "README.txt has no $words"
done
grep -q 'NAME' "$work/$name/man/borvex.txt" && ! grep -q $'\b' "$work/$name/man/borvex.txt" ||
  fail "man/borvex.txt is not the manual page as plain text"
[ $failed -eq 0 ] && echo "the zip and its programs are as shipped"
exit $failed
