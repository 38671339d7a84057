#!/usr/bin/env bash
# Builds the Debian package from the build directory $1 with the cpack
# program $2 into the directory $3, emptied first, for the package tests.
set -euo pipefail
build=$1 cpack=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && "$cpack" -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
ls "$out"/borvex_*.deb
