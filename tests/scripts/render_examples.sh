#!/usr/bin/env bash
# The examples of borvex-render on its page (docs/render.md) work when
# pasted in order. The shell blocks (```sh) of its section "Pictures and
# movies without a window" run one after another, as one script, in an empty
# folder where build/default stands for the build directory BUILD_DIR (the
# page's commands start at the top of the source tree) and the build's programs are
# on PATH. A block whose first line is "#!" is a batch script to be submitted
# to a cluster (the Slurm example), not lines to paste, and is left out. The
# first command that fails fails the test; then the files the examples say
# they write must be there.
#
# usage: render_examples.sh PAGE BUILD_DIR
set -u
page=$1 build=$(cd "$2" && pwd)
section='# Pictures and movies without a window'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v section="$section" '
  $0 == section { inside = 1; next }
  inside && /^## / { inside = 0 }
  inside && !block && /^```sh$/ { block = 1; first = 1; text = ""; next }
  inside && block && /^```$/ { block = 0; if (!script) printf "%s", text; next }
  block { if (first) { script = ($0 ~ /^#!/); first = 0 } text = text $0 "\n" }
' "$page" >"$work/examples.sh"
[ -s "$work/examples.sh" ] || { echo "render_examples: no shell block to paste in \"$section\""; exit 1; }
echo "--- the page's examples:"; cat "$work/examples.sh"; echo "---"

mkdir "$work/top" "$work/top/build"
ln -s "$build" "$work/top/build/default"
# As pasted into a shell: each line in turn, stopping at the first that
# fails; the frame indexes the ranges keep go to a cache of the test's own.
(cd "$work/top" && PATH="$build/render:$build/tools:$build/inspector:$PATH" XDG_CACHE_HOME="$work/cache" \
  bash -e -o pipefail -c 'trap '\''echo "render_examples: failed: $BASH_COMMAND"'\'' ERR; source ./../examples.sh') ||
  { echo "render_examples: the page's examples fail when pasted in order"; exit 1; }

# What the examples' comments say they write, reckoned here: every position
# of the 300-frame dump, every tenth from 100 to 200, one 1920 by 1080
# picture, a movie.
status=0
expect() { [ -s "$work/top/$1" ] || { echo "render_examples: $1 was not written"; status=1; }; }
for i in $(seq 1 300); do expect "$(printf 'every/frame-%05d.png' "$i")"; done
for i in $(seq 100 10 200); do expect "$(printf 'tenth/frame-%05d.png' "$i")"; done
[ "$(ls "$work/top/tenth" | wc -l)" -eq 11 ] || { echo "render_examples: tenth/ holds other files than positions 100, 110, ..., 200"; status=1; }
expect figure/fig-250.png
file "$work/top/figure/fig-250.png" | grep -q '1920 x 1080' || { echo "render_examples: figure/fig-250.png is not 1920 by 1080"; status=1; }
expect movie/run.mp4
[ $status -eq 0 ] && echo "ok: the page's examples of borvex-render, pasted in order"
exit $status
