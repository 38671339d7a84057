#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite, on a
# virtual X server when there is no display. Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/common.sh"

need_packages $BUILD_PACKAGES $TEST_PACKAGES
ensure_display
export LIBGL_ALWAYS_SOFTWARE=1

build_preset default
ctest --preset default -j "$(nproc)"
