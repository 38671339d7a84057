#!/usr/bin/env bash
# The README's first run works when pasted in order: the shell blocks of its
# section "A first run" run one after another, as one script, in an empty
# folder where build/default stands for the build directory BUILD_DIR, and
# then its Python block with the build's module. The viewer there is a
# stand-in that writes down the dump it was given and ends, since a window
# would wait for its user. Then what the README says the lines make must be
# there: a dump of 300 frames, given to the viewer; fig-250.png, 1920 by
# 1080; the four pictures for a paper, 480 by 270, with the pixels of
# their copies in docs/ (when ffmpeg is there to read them); run/frames.pvd,
# listing the 300 frames.
#
# usage: readme_first_run.sh README BUILD_DIR [python]
set -u
readme=$1 build=$(cd "$2" && pwd) python=${3:-}
section='## A first run'
say() { echo "readme_first_run: $*"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The blocks of one language in the section, in order.
blocks() {
  awk -v section="$section" -v language="$1" '
    $0 == section { inside = 1; next }
    inside && /^## / { inside = 0 }
    inside && !block && $0 == "```" language { block = 1; next }
    inside && block && /^```$/ { block = 0; next }
    block { print }
  ' "$readme"
}
blocks sh >"$work/first_run.sh"
blocks python >"$work/first_run.py"
[ -s "$work/first_run.sh" ] || { say "no shell block in \"$section\""; exit 1; }
[ -s "$work/first_run.py" ] || { say "no Python block in \"$section\""; exit 1; }
grep -q 'build/default/viewer/borvex' "$work/first_run.sh" || { say "the first run does not start the viewer"; exit 1; }
echo "--- the README's first run:"; cat "$work/first_run.sh"; echo "--- and in Python:"; cat "$work/first_run.py"; echo "---"

mkdir -p "$work/top/build/default/viewer"
for folder in tools inspector render export python; do
  [ -e "$build/$folder" ] && ln -s "$build/$folder" "$work/top/build/default/$folder"
done
cat >"$work/top/build/default/viewer/borvex" <<STAND_IN
#!/bin/sh
printf '%s\n' "\$BORVEX_DUMP" >"$work/viewer.dump"
STAND_IN
chmod +x "$work/top/build/default/viewer/borvex"

(cd "$work/top" && XDG_CACHE_HOME="$work/cache" \
  bash -e -o pipefail -c 'trap '\''echo "readme_first_run: failed: $BASH_COMMAND"'\'' ERR; source ./../first_run.sh') ||
  { say "the README's first run fails when pasted in order"; exit 1; }

status=0
top=$work/top
[ "$(cat "$work/viewer.dump" 2>/dev/null)" = dump.txt ] || { say "the viewer was not given dump.txt"; status=1; }
frames=$(grep -c '^[0-9]* [0-9]*$' "$top/dump.txt" 2>/dev/null)
[ "$frames" = 300 ] || { say "dump.txt holds ${frames:-no} frames, not 300"; status=1; }
file "$top/fig-250.png" 2>/dev/null | grep -q 'PNG image data, 1920 x 1080' || { say "fig-250.png is not a 1920 by 1080 picture"; status=1; }
# The pictures the README shows beside its lines are theirs.
pixels() { ffmpeg -v error -i "$1" -f rawvideo -pix_fmt rgba - | md5sum; }
for picture in label-300.png cut-300.png white-300.png above-300.png; do
  file "$top/$picture" 2>/dev/null | grep -q 'PNG image data, 480 x 270' || { say "$picture is not a 480 by 270 picture"; status=1; continue; }
  if command -v ffmpeg >/dev/null; then
    [ "$(pixels "$top/$picture")" = "$(pixels "$(dirname "$readme")/docs/$picture")" ] ||
      { say "$picture is not the picture docs/$picture shows"; status=1; }
  fi
done
[ "$(grep -c '<DataSet ' "$top/run/frames.pvd" 2>/dev/null)" = 300 ] || { say "run/frames.pvd does not list 300 frames"; status=1; }

if [ "$python" = python ]; then
  (cd "$top" && XDG_CACHE_HOME="$work/cache" PYTHONPATH=build/default/python \
    LD_PRELOAD="${BORVEX_PYTHON_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 /usr/bin/python3 ../first_run.py) ||
    { say "the README's Python block fails"; status=1; }
else
  say "the Python module is not built: its block was not run"
fi
[ $status -eq 0 ] && say "ok: the README's first run, pasted in order"
exit $status
