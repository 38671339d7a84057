#!/usr/bin/env bash
# Cross-builds the Windows programs on this Linux machine and leaves
# build/windows/borvex-VERSION-win64.zip: borvex.exe, borvex-check.exe,
# borvex-export.exe, borvex-sample.exe and borvex-serve.exe, statically
# linked, their manual pages as text, a README.txt and the licences of the
# libraries they hold; and build/windows/borvex-VERSION-win64-setup.exe, the
# installer of the same files (CPack with NSIS). freeglut, libzstd and
# libmicrohttpd for Windows are built from Debian's own source packages,
# fetched with apt-get through a private apt configuration under build/, and
# kept under build/windows-deps, as is GoogleTest for Windows.
#
# With --test, also runs the Windows tests under wine, in a private wine
# prefix under build/, on the display (Xvfb when there is none). With
# --deps, only builds the libraries for Windows (with --test, GoogleTest
# too), so that a later run starts from them.
set -euo pipefail
source "$(dirname "$0")/common.sh"

run_tests=false
deps_only=false
for arg in "$@"; do
  case "$arg" in
    --test) run_tests=true ;;
    --deps) deps_only=true ;;
    *) echo "usage: bash scripts/windows.sh [--deps] [--test]" >&2; exit 2 ;;
  esac
done

FREEGLUT_VERSION=3.4.0
FREEGLUT_ORIG=freeglut_${FREEGLUT_VERSION}.orig.tar.gz
FREEGLUT_SHA256=3c0bcb915d9b180a97edaebd011b7a1de54583a838644dcd42bb0ea0c6f3eaec
# libzstd, for reading zstd'd dumps: Debian packages it for Linux only. The
# newest source package is asked for first, then the release's own.
LIBZSTD_VERSION=1.5.4
LIBZSTD_DEBIAN=1.5.4+dfsg2-5
LIBZSTD_ORIG=libzstd_1.5.4+dfsg2.orig.tar.xz
LIBZSTD_SHA256=8cf4bbb65e77ec348d052c8d6230eba66d435bddf64c8b5be2fcb16880c19953
# libmicrohttpd, the web server's HTTP layer: Debian packages it for Linux only.
LIBMICROHTTPD_VERSION=0.9.75
LIBMICROHTTPD_DEBIAN=0.9.75-6
LIBMICROHTTPD_ORIG=libmicrohttpd_0.9.75.orig.tar.xz
LIBMICROHTTPD_SHA256=796e7e217a4802679fcac667a4e98501c53185dcf50ca0583870e84192620131

# The cross compiler, wine for the tests, dpkg-source to unpack the source
# packages, groff for the manual pages (CMake writes the zip itself), nsis
# for the installer. fast_float is header-only: the reader parses with it on
# Windows too; zlib for Windows is Debian's own.
WINDOWS_PACKAGES="cmake make g++-mingw-w64-x86-64 wine wine64 dpkg-dev groff-base libfast-float-dev libz-mingw-w64-dev nsis"
# The tests: GoogleTest's source, built for Windows, and nlohmann's JSON
# headers; the end-to-end test's driver (a Linux program) with its X server
# tools and Mesa; icoutils' wrestool and Python to read the programs'
# resources back.
WINDOWS_TEST_PACKAGES="googletest nlohmann-json3-dev g++ libgtest-dev xvfb xauth xdotool x11-apps libgl1-mesa-dri libglx-mesa0 icoutils python3"

DEPS=$ROOT/build/windows-deps
BUILD=$ROOT/build/windows
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
JOBS=$(nproc)

# The licence of the library $1 from its source package's file $2, shipped
# as licences\$1.txt beside the programs that hold the library.
LICENCES=$DEPS/licences
keep_licence() {
  mkdir -p "$LICENCES"
  cp "$DEPS/$1-src/$2" "$LICENCES/$1.txt"
}

# Runs a command with its output in $DEPS/log, shown only when it fails.
quietly() {
  mkdir -p "$DEPS"
  if ! "$@" >"$DEPS/log" 2>&1; then
    tail -n 40 "$DEPS/log" >&2
    echo "windows: failed: $*" >&2
    exit 1
  fi
}

# Runs apt-get with its own sources list, package lists and cache under
# build/, so that the machine's apt state stays as it was.
private_apt() {
  local apt=$DEPS/apt
  apt-get -q -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources.list.d" \
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root "$@"
}

# A deb-src copy of each of the machine's apt sources, in both formats.
write_source_lists() {
  local apt=$DEPS/apt
  rm -rf "$apt"
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
  touch "$apt/sources.list"
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  return 0
}

# Debian's source package $1 (or else its version $4), whose upstream
# tarball $2 must have sha256 $3, checked and unpacked into $DEPS/$1-src.
# The private apt lists are read once a run.
apt_lists_read=false
fetch_source() {
  local package=$1 orig=$2 want=$3 fallback=${4:-}
  if ! $apt_lists_read; then
    write_source_lists
    # A source that offers no deb-src fails here alone; apt-get source below
    # tells whether the package's was found.
    private_apt update -qq || echo "windows: some deb-src lists could not be read; trying anyway" >&2
    apt_lists_read=true
  fi
  local download=$DEPS/download
  rm -rf "$download"
  mkdir -p "$download"
  if ! (cd "$download" && private_apt source --download-only "$package" >/dev/null 2>&1) &&
    ! { [ -n "$fallback" ] && rm -rf "$download"/* &&
      (cd "$download" && private_apt source --download-only "$package=$fallback" >/dev/null); }; then
    echo "windows: cannot fetch Debian's $package source package with apt-get source" >&2
    exit 1
  fi
  if [ ! -f "$download/$orig" ]; then
    echo "windows: apt-get source brought no $orig (found: $(cd "$download" && ls | tr '\n' ' '))" >&2
    exit 1
  fi
  local sum
  sum=$(sha256sum "$download/$orig" | cut -d' ' -f1)
  if [ "$sum" != "$want" ]; then
    echo "windows: $orig has sha256 $sum, expected $want; not building it" >&2
    exit 1
  fi
  rm -rf "$DEPS/$package-src"
  (cd "$download" && dpkg-source --no-check -x ./*.dsc "$DEPS/$package-src" >/dev/null)
}

# freeglut as a static library for Windows, in $DEPS/freeglut; kept between runs.
build_freeglut() {
  local stamp=$DEPS/freeglut/built-$FREEGLUT_SHA256
  [ -f "$stamp" ] && [ -f "$LICENCES/freeglut.txt" ] && return 0
  echo "windows: building freeglut $FREEGLUT_VERSION for Windows"
  fetch_source freeglut "$FREEGLUT_ORIG" "$FREEGLUT_SHA256"
  rm -rf "$DEPS/freeglut" "$DEPS/freeglut-build"
  quietly cmake -S "$DEPS/freeglut-src" -B "$DEPS/freeglut-build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DEPS/freeglut" \
    -DFREEGLUT_BUILD_SHARED_LIBS=OFF -DFREEGLUT_BUILD_STATIC_LIBS=ON -DFREEGLUT_BUILD_DEMOS=OFF \
    -DFREEGLUT_REPLACE_GLUT=OFF
  quietly cmake --build "$DEPS/freeglut-build" -j "$JOBS"
  quietly cmake --install "$DEPS/freeglut-build"
  keep_licence freeglut COPYING
  touch "$stamp"
}

# libzstd as a static library for Windows, in $DEPS/zstd; kept between runs.
# The reader needs only its decompressor, which is all a program links of it.
build_zstd() {
  local stamp=$DEPS/zstd/built-$LIBZSTD_SHA256
  [ -f "$stamp" ] && [ -f "$LICENCES/libzstd.txt" ] && return 0
  echo "windows: building libzstd $LIBZSTD_VERSION for Windows"
  fetch_source libzstd "$LIBZSTD_ORIG" "$LIBZSTD_SHA256" "$LIBZSTD_DEBIAN"
  rm -rf "$DEPS/zstd" "$DEPS/zstd-build"
  quietly cmake -S "$DEPS/libzstd-src/build/cmake" -B "$DEPS/zstd-build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DEPS/zstd" \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF \
    -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF
  quietly cmake --build "$DEPS/zstd-build" -j "$JOBS"
  quietly cmake --install "$DEPS/zstd-build"
  keep_licence libzstd LICENSE
  touch "$stamp"
}

# libmicrohttpd as a static library for Windows, in $DEPS/microhttpd; kept
# between runs. Plain HTTP on Windows' own sockets and threads: the server
# listens on loopback (or behind an ssh tunnel), so no TLS library comes in.
build_microhttpd() {
  local stamp=$DEPS/microhttpd/built-$LIBMICROHTTPD_SHA256
  [ -f "$stamp" ] && [ -f "$LICENCES/libmicrohttpd.txt" ] && return 0
  echo "windows: building libmicrohttpd $LIBMICROHTTPD_VERSION for Windows"
  local started=$SECONDS
  fetch_source libmicrohttpd "$LIBMICROHTTPD_ORIG" "$LIBMICROHTTPD_SHA256" "$LIBMICROHTTPD_DEBIAN"
  rm -rf "$DEPS/microhttpd" "$DEPS/microhttpd-build"
  mkdir -p "$DEPS/microhttpd-build"
  # Only the library and its header: the tests, examples and manual are not built.
  quietly env -C "$DEPS/microhttpd-build" "$DEPS/libmicrohttpd-src/configure" --host=x86_64-w64-mingw32 \
    --prefix="$DEPS/microhttpd" --enable-static --disable-shared --disable-https --disable-curl \
    --disable-doc --disable-examples --disable-nls
  quietly make -C "$DEPS/microhttpd-build/src/microhttpd" -j "$JOBS" install
  quietly make -C "$DEPS/microhttpd-build/src/include" install
  keep_licence libmicrohttpd COPYING
  touch "$stamp"
  echo "windows: libmicrohttpd built in $((SECONDS - started)) s"
}

# GoogleTest for Windows from Debian's source in /usr/src/googletest, in $DEPS/gtest.
build_gtest() {
  local version
  version=$(dpkg-query -W -f='${Version}' googletest)
  local stamp=$DEPS/gtest/built-$version
  [ -f "$stamp" ] && return 0
  echo "windows: building GoogleTest $version for Windows"
  rm -rf "$DEPS/gtest" "$DEPS/gtest-build"
  quietly cmake -S /usr/src/googletest -B "$DEPS/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DEPS/gtest" -DBUILD_GMOCK=OFF
  quietly cmake --build "$DEPS/gtest-build" -j "$JOBS"
  quietly cmake --install "$DEPS/gtest-build"
  touch "$stamp"
}

if $run_tests; then
  need_packages $WINDOWS_PACKAGES $WINDOWS_TEST_PACKAGES
else
  need_packages $WINDOWS_PACKAGES
fi
build_freeglut
build_zstd
build_microhttpd
prefixes="$DEPS/freeglut;$DEPS/zstd;$DEPS/microhttpd"
if $run_tests; then
  build_gtest
  prefixes="$prefixes;$DEPS/gtest"
fi
$deps_only && exit 0

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_ROOT_PATH="$prefixes" -DBORVEX_WINDOWS_LICENCES="$LICENCES/freeglut.txt;$LICENCES/libzstd.txt;$LICENCES/libmicrohttpd.txt" \
  -DBORVEX_TESTS="$($run_tests && echo ON || echo OFF)" \
  -DBORVEX_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS"
# The installer after everything else: CPack builds all before it installs.
cmake --build "$BUILD" --target windows_installer >/dev/null
echo "windows: $(ls "$BUILD"/borvex-*-win64.zip)"
echo "windows: $(ls "$BUILD"/borvex-*-win64-setup.exe)"

$run_tests || exit 0

# The tests run in a wine prefix of their own, made on the display (wine
# takes the display when the prefix is made), with the crash dialog off so
# that a crash ends a test instead of hanging it.
ensure_display
export LIBGL_ALWAYS_SOFTWARE=1
export WINEPREFIX=$ROOT/build/windows-wine
export WINEDEBUG=-all
export WINEARCH=win64
# wine names Linux files in the locale's encoding: UTF-8, whatever the
# caller's, so that the tests can make files whose names are not ASCII.
export LC_ALL=C.UTF-8
if [ ! -f "$WINEPREFIX/.borvex-ready" ]; then
  rm -rf "$WINEPREFIX"
  # No Mono or Gecko: the programs need neither, and their installers would ask.
  WINEDLLOVERRIDES="mscoree=;mshtml=" wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  if ! wine reg query 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog 2>/dev/null | grep -q 0x0; then
    echo "windows: cannot turn off wine's crash dialog in $WINEPREFIX" >&2
    exit 1
  fi
  wineserver -w
  touch "$WINEPREFIX/.borvex-ready"
fi
# One wine server for the whole run, rather than one started by each test,
# and wine's own services started now, away from the tests: started inside a
# test they would hold its output pipe open, and CTest would wait for them.
wineserver -k 2>/dev/null || true  # one left running by a run that was cut short
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1
# The tests start with nothing at the dump's fixed place.
rm -rf "$WINEPREFIX/drive_c/BorvexClient"
status=0
ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j "$JOBS" || status=$?
wineserver -k || true
exit $status
