#!/usr/bin/env bash
# The examples of borvex-export on its page (docs/export.md) work when
# pasted in order, on a dump of 40 frames that borvex-sample writes first.
# The page's shell blocks run as one script in an empty folder where
# build/default stands for the build directory BUILD_DIR; the line that
# follows the simulation's dump (--follow) is started in the background on
# the same dump through BORVEX_DUMP, and ended with SIGTERM once its
# frames.pvd lists every frame, as Ctrl-C ends it. Then the files the
# examples' comments name are read back by VTK, ASE and pandas
# (export_examples.py).
#
# usage: export_examples.sh PAGE BUILD_DIR
set -u
page=$1 build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
FRAMES=40
say() { echo "export_examples: $*"; }
work=$(mktemp -d)
follow_pid=
# Every way out: the follower, if still running, ended by its id.
trap '[ -n "$follow_pid" ] && kill "$follow_pid" 2>/dev/null; rm -rf "$work"' EXIT

awk '
  !block && /^```sh$/ { block = 1; next }
  block && /^```$/ { block = 0; next }
  block && / --follow/ { print "in_background " $0; next }
  block { print }
' "$page" >"$work/examples.sh"
[ -s "$work/examples.sh" ] || { say "no shell block to paste in $page"; exit 1; }
grep -q '^in_background ' "$work/examples.sh" || { say "no --follow example in $page"; exit 1; }
echo "--- the page's examples:"; cat "$work/examples.sh"; echo "---"

mkdir "$work/top" "$work/top/build"
ln -s "$build" "$work/top/build/default"
"$build/tools/borvex-sample" --frames $FRAMES --seed 1 "$work/top/dump.txt" >/dev/null ||
  { say "borvex-sample did not write the dump"; exit 1; }
# As pasted into a shell: each line in turn, stopping at the first that fails.
(cd "$work/top" && XDG_CACHE_HOME="$work/cache" BORVEX_DUMP="$work/top/dump.txt" \
  bash -e -o pipefail -c 'trap '\''echo "export_examples: failed: $BASH_COMMAND"'\'' ERR
    in_background() { ( "$@" & echo $! >../follow.pid; wait $!; echo $? >../follow.status ) >../follow.log 2>&1 & }
    source ./../examples.sh') ||
  { say "the page's examples fail when pasted in order"; exit 1; }
for _ in $(seq 100); do [ -s "$work/follow.pid" ] && break; sleep 0.1; done
follow_pid=$(cat "$work/follow.pid" 2>/dev/null)
[ -n "$follow_pid" ] || { say "the --follow example did not start"; exit 1; }

# The follower has the whole dump once frames.pvd lists its last frame.
listed() { grep -c '<DataSet ' "$work/top/live/frames.pvd" 2>/dev/null || true; }
for _ in $(seq 600); do
  [ "$(listed)" = $FRAMES ] && break
  kill -0 "$follow_pid" 2>/dev/null || break
  sleep 0.1
done
status=0
[ "$(listed)" = $FRAMES ] || { say "the --follow example did not export the $FRAMES frames"; status=1; }
kill -TERM "$follow_pid" 2>/dev/null
for _ in $(seq 100); do [ -s "$work/follow.status" ] && break; sleep 0.1; done
if [ -s "$work/follow.status" ]; then
  follow_pid=
  [ "$(cat "$work/follow.status")" = 0 ] ||
    { say "the --follow example ended with status $(cat "$work/follow.status") on SIGTERM"; status=1; }
else
  say "the --follow example did not end on SIGTERM"; status=1
fi
cat "$work/follow.log"

/usr/bin/python3 "$here/export_examples.py" "$page" "$work/top" $FRAMES || status=1
[ $status -eq 0 ] && say "ok: the page's examples of borvex-export, pasted in order and read back"
exit $status
