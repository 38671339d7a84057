#!/usr/bin/env bash
# Builds the viewer and opens it on a sample simulation that keeps appending
# frames to a temporary dump. Press HOME to step through them.
set -euo pipefail
source "$(dirname "$0")/common.sh"

need_packages $BUILD_PACKAGES
build_preset viewer

dump=$(mktemp /tmp/borvex-sample-XXXXXX.txt)
"$ROOT/build/viewer/tools/borvex-sample" --interval 100 --seed 1 "$dump" &
sim=$!
trap 'kill $sim 2>/dev/null; rm -f "$dump"' EXIT
echo "sample simulation appending to $dump; press HOME in the window to step"
BORVEX_DUMP="$dump" "$ROOT/build/viewer/viewer/borvex" "$@"
