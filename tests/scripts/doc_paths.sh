#!/usr/bin/env bash
# The programs the README and the programs' pages name under build/ are
# where they say, after either of the README's two commands: both build into
# build/default, so every such path is a path in the build directory
# BUILD_DIR (this one, a default build).
#
# usage: doc_paths.sh BUILD_DIR PAGE...
set -u
build=$1
shift
status=0 found=0
for page in "$@"; do
  name=$(basename "$page")
  paths=$(grep -oE 'build/[A-Za-z0-9_./*<>-]+' "$page" | sed 's/[.]$//' | sort -u)
  [ -n "$paths" ] && found=1
  for path in $paths; do
    case $path in
      build/default/*.deb | build/viewer/*.deb | build/viewer | build/default | build/fuzz/*) continue ;;
      # Made by scripts/windows.sh, whose own tests check the zip.
      build/windows/*.zip | build/windows-deps) continue ;;
      build/default/*)
        if [ -e "$build/${path#build/default/}" ]; then
          echo "ok: $name: $path"
        else
          echo "$name names $path, which a build does not make"; status=1
        fi ;;
      *) echo "$name names $path, which neither of the README's commands builds"; status=1 ;;
    esac
  done
done
[ $found -eq 1 ] || { echo "no build paths in $*"; status=1; }
exit $status
