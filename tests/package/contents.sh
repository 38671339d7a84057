#!/usr/bin/env bash
# Checks what the Debian package in directory $1 holds, what it depends on
# and who it names as maintainer.
set -euo pipefail
deb=$(ls "$1"/borvex_*_*.deb)
case "$(basename "$deb")" in
  borvex_[0-9]*.[0-9]*.[0-9]*_"$(dpkg --print-architecture)".deb) ;;
  *) echo "unexpected package name: $deb"; exit 1 ;;
esac

lib=./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
status=0
for path in \
  ./usr/bin/borvex ./usr/bin/borvex-check ./usr/bin/borvex-render ./usr/bin/borvex-export ./usr/bin/borvex-sample \
  ./usr/share/man/man1/borvex.1.gz ./usr/share/man/man1/borvex-check.1.gz ./usr/share/man/man1/borvex-render.1.gz \
  ./usr/share/man/man1/borvex-export.1.gz \
  ./usr/share/man/man1/borvex-sample.1.gz \
  ./usr/share/doc/borvex/copyright ./usr/share/doc/borvex/changelog.gz \
  ./usr/share/applications/borvex.desktop \
  ./usr/include/borvex/matrix.h ./usr/include/borvex/poly.h ./usr/include/borvex/box.h \
  "$lib/libborvex_geometry.a" \
  "$lib/cmake/borvex_geometry/borvex_geometryConfig.cmake" \
  "$lib/cmake/borvex_geometry/borvex_geometryConfigVersion.cmake" \
  "$lib/cmake/borvex_geometry/borvex_geometryTargets.cmake"; do
  grep -qxF "$path" <<<"$contents" || { echo "missing from the package: $path"; status=1; }
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for name in libglut libglu1-mesa libgl1-mesa-dri libosmesa6 libpng16 zlib1g libzstd1 libc6; do
  grep -q "\\b$name" <<<"$depends" || { echo "no dependency on $name"; status=1; }
done
maintainer=$(dpkg-deb -f "$deb" Maintainer)
echo "Maintainer: $maintainer"
grep -qE '^[^<>]+ <[^<> ]+@[^<> ]+>$' <<<"$maintainer" || { echo "no maintainer of the form Name <address>"; status=1; }
exit $status
