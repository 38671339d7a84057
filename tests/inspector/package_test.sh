#!/usr/bin/env bash
# Builds the Debian package from the build directory $1 with the cpack
# program $2 and checks what it holds and what it depends on.
set -euo pipefail
build=$1
cpack=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && "$cpack" -G DEB -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/borvex_*_*.deb)
case "$(basename "$deb")" in
  borvex_[0-9]*.[0-9]*.[0-9]*_"$(dpkg --print-architecture)".deb) ;;
  *) echo "unexpected package name: $deb"; exit 1 ;;
esac

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
status=0
for path in \
  ./usr/bin/borvex ./usr/bin/borvex-check ./usr/bin/borvex-sample \
  ./usr/share/man/man1/borvex.1 ./usr/share/man/man1/borvex-check.1 ./usr/share/man/man1/borvex-sample.1 \
  ./usr/include/borvex/matrix.h ./usr/include/borvex/poly.h ./usr/include/borvex/box.h \
  ./usr/lib/libborvex_geometry.a \
  ./usr/lib/cmake/borvex_geometry/borvex_geometryConfig.cmake \
  ./usr/lib/cmake/borvex_geometry/borvex_geometryConfigVersion.cmake \
  ./usr/lib/cmake/borvex_geometry/borvex_geometryTargets.cmake; do
  grep -qxF "$path" <<<"$contents" || { echo "missing from the package: $path"; status=1; }
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for name in libglut libglu1-mesa libgl1-mesa-dri libc6; do
  grep -q "\\b$name" <<<"$depends" || { echo "no dependency on $name"; status=1; }
done
# Read the whole listing first: grep -q leaving early would break the pipe under pipefail.
info=$(dpkg-deb -I "$deb")
grep -q "^ Maintainer: ." <<<"$info" || { echo "no maintainer"; status=1; }
exit $status
