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
  ./usr/bin/borvex ./usr/bin/borvex-check ./usr/bin/borvex-render ./usr/bin/borvex-export ./usr/bin/borvex-serve ./usr/bin/borvex-sample \
  ./usr/share/man/man1/borvex.1.gz ./usr/share/man/man1/borvex-check.1.gz ./usr/share/man/man1/borvex-render.1.gz \
  ./usr/share/man/man1/borvex-export.1.gz ./usr/share/man/man1/borvex-serve.1.gz \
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
# The Python module, when the build made it ($2 is "python"), for Debian's python3.
if [ "${2:-}" = python ]; then
  module=./usr/lib/python3/dist-packages/borvex
  for path in "$module/__init__.py" "$module/__init__.pyi" "$module/py.typed"; do
    grep -qxF "$path" <<<"$contents" || { echo "missing from the package: $path"; status=1; }
  done
  grep -qE "^$module/_borvex[.]cpython-[0-9]+-.*[.]so$" <<<"$contents" ||
    { echo "missing from the package: $module/_borvex.*.so"; status=1; }
  # As installed, Debian's python3 imports it and reads a dump with it.
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  printf '1 2\n0.5 1 2 0.25 1 0 0\n3 4 5 0.75 0 1 0\n' >"$root/dump.txt"
  got=$(cd "$root" && XDG_CACHE_HOME="$root/cache" PYTHONPATH="$root/usr/lib/python3/dist-packages" \
    LD_PRELOAD="${BORVEX_PYTHON_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 /usr/bin/python3 -c 'import borvex; f = borvex.open("dump.txt")[0]; print(borvex.__file__, len(f), f.radius.tolist())')
  echo "installed module: $got"
  grep -qE "^$root/usr/lib/python3/dist-packages/borvex/__init__.py 2 \[0.25, 0.75\]$" <<<"$got" ||
    { echo "the installed module does not read a dump"; status=1; }
fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names="libglut libglu1-mesa libgl1-mesa-dri libosmesa6 libpng16 zlib1g libzstd1 libmicrohttpd libc6"
[ "${2:-}" = python ] && names="$names python3 python3-numpy"
for name in $names; do
  grep -q "\\b$name" <<<"$depends" || { echo "no dependency on $name"; status=1; }
done
maintainer=$(dpkg-deb -f "$deb" Maintainer)
echo "Maintainer: $maintainer"
grep -qE '^[^<>]+ <[^<> ]+@[^<> ]+>$' <<<"$maintainer" || { echo "no maintainer of the form Name <address>"; status=1; }
exit $status
