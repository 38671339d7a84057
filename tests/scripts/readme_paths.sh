#!/usr/bin/env bash
# The programs the README names under build/ are where it says, after either
# of its two commands: both build into build/default, so every such path is
# a path in the build directory BUILD_DIR (this one, a default build).
#
# usage: readme_paths.sh README BUILD_DIR
set -u
readme=$1 build=$2
status=0
paths=$(grep -oE 'build/[A-Za-z0-9_./*<>-]+' "$readme" | sed 's/[.]$//' | sort -u)
[ -n "$paths" ] || { echo "no build paths in $readme"; exit 1; }
for path in $paths; do
  case $path in
    build/default/*.deb | build/viewer/*.deb | build/viewer | build/default | build/fuzz/*) continue ;;
    # Made by scripts/windows.sh, whose own tests check the zip.
    build/windows/*.zip | build/windows-deps) continue ;;
    build/default/*)
      if [ -e "$build/${path#build/default/}" ]; then
        echo "ok: $path"
      else
        echo "the README names $path, which a build does not make"; status=1
      fi ;;
    *) echo "the README names $path, which neither of its commands builds"; status=1 ;;
  esac
done
exit $status
