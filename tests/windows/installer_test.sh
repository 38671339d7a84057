#!/usr/bin/env bash
# The installer as a user runs it, silently, in a wine prefix of the test's
# own: a 64-bit installer that puts the programs, the README, the licence
# and the manual pages into Program Files, a folder in the Start menu and an
# entry in Apps, leaves PATH alone, and whose uninstaller, run silently as
# Apps runs it, leaves nothing behind; and installed twice, as over an older
# version, the same; then with the PATH option chosen, for every user and
# for the installing one, each uninstalled leaving PATH as it was.
# Usage: installer_test.sh OBJDUMP SETUP VERSION PREFIX PROGRAM...
set -euo pipefail
objdump=$1 setup=$2 version=$3
# Its own prefix, and so its own wine server: the installer starts wine's
# desktop on this test's display, where the other tests' viewers, each on an
# X server of its own, could not draw.
export WINEPREFIX=$4
shift 4
programs=("$@")
export WINEDEBUG=-all WINEARCH=win64
# Wine's menu builder would copy the Start-menu entries into the Linux
# desktop's menus, outside the prefix.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
if [ ! -f "$WINEPREFIX/.borvex-ready" ]; then
  rm -rf "$WINEPREFIX"
  # No Mono or Gecko: the installer needs neither, and their installers would ask.
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;mscoree=;mshtml=" wineboot -i >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.borvex-ready"
fi
# Whatever the installer leaves running ends with the test.
trap 'wineserver -k 2>/dev/null || true' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

product="Borvex Display"
uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
authors_key="HKLM\\Software\\The Borvex Display authors"
system_environment="HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment"
folder=$(winepath -u "C:\\Program Files\\$product" 2>/dev/null)
folder_x86=$(winepath -u "C:\\Program Files (x86)\\$product" 2>/dev/null)
menu=$(winepath -u "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\$product" 2>/dev/null)

# The value NAME of the registry key KEY, or nothing when either is missing.
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p" || true
}
key_exists() { wine reg query "$1" >/dev/null 2>&1; }
paths() { echo "$(reg_value "$system_environment" Path)|$(reg_value 'HKCU\Environment' PATH)"; }

"$objdump" -f "$setup" | grep -q 'file format pei-x86-64' || fail "$(basename "$setup") is not a 64-bit program"

# Nothing of an earlier run that was cut short.
wine reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
wine reg delete "$authors_key" /f >/dev/null 2>&1 || true
rm -rf "$folder" "$menu"
path_before=$(paths)

# Whether the shortcut $1 holds the text $2 (ASCII), in the ANSI or the
# UTF-16 of its strings: without its zero bytes, UTF-16 text reads as ASCII.
lnk_holds() {
  tr -d '\000' <"$1" | grep -qaF -- "$2"
}

# Everything an install puts in place; $1 says which install.
check_installed() {
  local when=$1
  for program in "${programs[@]}"; do
    name=$(basename "$program")
    cmp -s "$program" "$folder/bin/$name" || fail "$when: Program Files has no bin\\$name as built"
    [ -s "$folder/man/${name%.exe}.txt" ] || fail "$when: Program Files has no man\\${name%.exe}.txt"
  done
  for f in README.txt LICENSE.txt Uninstall.exe licences/freeglut.txt licences/libzstd.txt licences/libmicrohttpd.txt; do
    [ -s "$folder/$f" ] || fail "$when: Program Files has no $f"
  done
  cmp -s <(tr -d '\r' <"$folder/LICENSE.txt") "$(dirname "$0")/../../LICENSE" || fail "$when: LICENSE.txt is not the licence"
  [ ! -e "$folder_x86" ] || fail "$when: the installer went into Program Files (x86)"

  # Each Start-menu entry, and the file it opens.
  for entry in "$product.lnk:bin\\borvex.exe" "Borvex Serve.lnk:bin\\borvex-serve.exe" "README.lnk:README.txt" \
    "Licence.lnk:LICENSE.txt" "Uninstall.lnk:Uninstall.exe"; do
    lnk=${entry%%:*} target="C:\\Program Files\\$product\\${entry#*:}"
    if [ ! -s "$menu/$lnk" ]; then
      fail "$when: the Start menu's $product folder has no $lnk"
    elif ! lnk_holds "$menu/$lnk" "$target"; then
      fail "$when: $lnk does not open $target"
    fi
  done
  # The web server's entry starts it with --open, which opens the default browser on its page.
  if [ -s "$menu/Borvex Serve.lnk" ] && ! lnk_holds "$menu/Borvex Serve.lnk" "--open"; then
    fail "$when: Borvex Serve.lnk does not start the server with --open"
  fi

  # The entry in Apps, in the 64-bit view of the registry.
  for want in "DisplayName=$product $version" "DisplayVersion=$version" "Publisher=The Borvex Display authors" \
    "UninstallString=\"C:\\Program Files\\$product\\Uninstall.exe\"" \
    "DisplayIcon=C:\\Program Files\\$product\\bin\\borvex.exe"; do
    got=$(reg_value "$uninstall_key" "${want%%=*}")
    [ "$got" = "${want#*=}" ] || fail "$when: Apps' entry has ${want%%=*} \"$got\", not \"${want#*=}\""
  done
  if key_exists "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"; then
    fail "$when: the entry in Apps is in the 32-bit view of the registry"
  fi
  [ "$(paths)" = "$path_before" ] || fail "$when: the install changed PATH from \"$path_before\" to \"$(paths)\""
}

wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "the silent install ended with status $?"
check_installed "installed"
# Installing again, as over an older version, uninstalls the first copy first.
wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "the second silent install ended with status $?"
check_installed "installed again"

# The uninstaller as Apps starts it, silently: it runs a copy of itself from
# the temporary folder, and ends before that copy has done its work.
uninstall=$(reg_value "$uninstall_key" UninstallString)
uninstall=${uninstall#\"} uninstall=${uninstall%\"}
[ -n "$uninstall" ] && wine "$uninstall" /S </dev/null >/dev/null 2>&1 || fail "the silent uninstall did not start"
for _ in $(seq 120); do
  [ ! -e "$folder" ] && [ ! -e "$menu" ] && ! key_exists "$uninstall_key" && break
  sleep 0.5
done
[ ! -e "$folder" ] || fail "after the uninstall Program Files still holds $(cd "$folder" && find . -mindepth 1 | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "after the uninstall the Start menu still has $(cd "$menu" && ls | tr '\n' ' ')"
if key_exists "$uninstall_key"; then fail "after the uninstall Apps still has its entry"; fi
if key_exists "$authors_key"; then fail "after the uninstall the registry still has $authors_key"; fi
[ "$(paths)" = "$path_before" ] || fail "the uninstall changed PATH from \"$path_before\" to \"$(paths)\""

# Installed with the PATH option chosen, as a silent install chooses it, for
# every user and then for the installing one: the folder of the programs is
# on that PATH, and the uninstall leaves PATH as it was before.
bin="C:\\Program Files\\$product\\bin"
for choice in ALL USER; do
  wine "$setup" /S /PATH=$choice </dev/null >/dev/null 2>&1 || fail "/PATH=$choice: the silent install ended with status $?"
  if [ $choice = ALL ]; then chosen=$(reg_value "$system_environment" Path); else chosen=$(reg_value 'HKCU\Environment' PATH); fi
  case ";$chosen;" in
    *";$bin;"*) ;;
    *) fail "/PATH=$choice: the PATH chosen is \"$chosen\", without $bin" ;;
  esac
  uninstall=$(reg_value "$uninstall_key" UninstallString)
  uninstall=${uninstall#\"} uninstall=${uninstall%\"}
  [ -n "$uninstall" ] && wine "$uninstall" /S </dev/null >/dev/null 2>&1 || fail "/PATH=$choice: the silent uninstall did not start"
  for _ in $(seq 120); do
    [ ! -e "$folder" ] && ! key_exists "$uninstall_key" && [ "$(paths)" = "$path_before" ] && break
    sleep 0.5
  done
  [ "$(paths)" = "$path_before" ] || fail "/PATH=$choice: after the uninstall PATH is \"$(paths)\", not \"$path_before\""
  [ ! -e "$folder" ] || fail "/PATH=$choice: after the uninstall Program Files still holds the programs"
done

[ $failed -eq 0 ] && echo "the installer installs and uninstalls as it should"
exit $failed
