# The one way this project starts a private virtual X server.
#
# Sourced (by scripts/common.sh and the valgrind run), it defines start_xvfb,
# which sets XVFB_DISPLAY (":N") and XVFB_PID, or says why on stderr and
# returns 1. Run (by the end-to-end tests' helper), it starts one server,
# prints ":N PID" on stdout and leaves the server running; exit status 1 and
# the server's own words on stderr when it cannot.
#
# The server gets a free display number of its own choosing, a black root
# window (a window not drawn yet shows black, not the root's weave), no TCP,
# and no reset when its last client leaves (which would refuse the next one
# for a moment).

XVFB_SCREEN=${XVFB_SCREEN:-1280x1024x24}

# Waits until the server in $XVFB_PID has written its number to $1 and accepts
# clients; false when it died or did not within 30 seconds.
xvfb_wait_ready() {
  local i
  for i in $(seq 300); do
    [ -s "$1" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -s "$1" ] || return 1
  XVFB_DISPLAY=":$(head -n1 "$1")"
  # A loaded machine may take a moment more to accept clients.
  command -v xdotool >/dev/null || return 0
  for i in $(seq 300); do
    DISPLAY=$XVFB_DISPLAY xdotool getmouselocation >/dev/null 2>&1 && return 0
    kill -0 "$XVFB_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Starts the server; servers started side by side may race for a display
# number and lose, so up to three tries.
start_xvfb() {
  local work attempt
  work=$(mktemp -d /tmp/borvex-xvfb-XXXXXX)
  XVFB_DISPLAY=
  XVFB_PID=
  for attempt in 1 2 3; do
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 "$XVFB_SCREEN" -nolisten tcp -br -noreset \
      3>"$work/display" >"$work/log" 2>&1 </dev/null &
    XVFB_PID=$!
    if xvfb_wait_ready "$work/display"; then
      rm -rf "$work"
      return 0
    fi
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  done
  echo "cannot start Xvfb (display ${XVFB_DISPLAY:-none} after $attempt tries): $(tail -n 5 "$work/log")" >&2
  rm -rf "$work"
  XVFB_DISPLAY=
  XVFB_PID=
  return 1
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  start_xvfb || exit 1
  echo "$XVFB_DISPLAY $XVFB_PID"
fi
