#!/usr/bin/env bash
# scripts/demo.sh with no display. When it can have xvfb and xauth (they are
# installed, or it runs as root or with sudo to install them), it says in one
# line that the viewer starts under xvfb-run, installs what is missing and
# starts itself again under xvfb-run. When it cannot (a user without sudo,
# or xvfb-run started it and there is still no display): one line saying the
# viewer needs a display and how to get one, a failing status, and nothing
# started or built.
#
# Nothing is installed or started for real: the demo runs with a PATH of its
# own, where dpkg-query, apt-get, sudo, id and xvfb-run are stand-ins that
# write down how they were called, and cmake is missing, so that a demo that
# went on to build would fail.
#
# usage: demo_without_display.sh SOURCE_DIR
set -u
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# Writes the stand-ins into $work/bin for one case: the user's id, whether
# sudo is there, whether xvfb and xauth are installed.
make_bin() {
  local uid=$1 sudo=$2 installed=$3 bin=$work/bin grep
  grep=$(command -v grep)
  rm -rf "$bin" "$work/log" "$work/installed"
  mkdir "$bin"
  : >"$work/log"
  : >"$work/installed"
  for tool in bash dirname env; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
  cat >"$bin/id" <<EOF
#!/bin/bash
echo $uid
EOF
  cat >"$bin/dpkg-query" <<EOF
#!/bin/bash
$grep -qx "\${@: -1}" "$work/installed" && echo -n "install ok installed"
exit 0
EOF
  cat >"$bin/xvfb-run.stand-in" <<EOF
#!/bin/bash
echo "xvfb-run \$* under=\${BORVEX_DEMO_UNDER_XVFB:-}" >>"$work/log"
exit 7
EOF
  # Installing xvfb brings xvfb-run.
  cat >"$bin/apt-get" <<EOF
#!/bin/bash
echo "apt-get \$*" >>"$work/log"
if [ "\$1" = install ]; then
  for p in "\$@"; do echo "\$p" >>"$work/installed"; done
  $grep -qx xvfb "$work/installed" && /bin/cp "$bin/xvfb-run.stand-in" "$bin/xvfb-run"
fi
exit 0
EOF
  if [ "$sudo" = yes ]; then
    cat >"$bin/sudo" <<EOF
#!/bin/bash
echo "sudo \$1" >>"$work/log"
PATH="$bin" exec "\$@"
EOF
  fi
  if [ "$installed" = yes ]; then
    printf 'xvfb\nxauth\n' >"$work/installed"
    cp "$bin/xvfb-run.stand-in" "$bin/xvfb-run"
  fi
  chmod +x "$bin"/*
}

# case: name, uid, sudo there, xvfb and xauth installed, started by xvfb-run,
# what the demo does (refuse, install then restart, or restart).
while read -r name uid sudo installed under expect; do
  make_bin "$uid" "$sudo" "$installed"
  under_env=()
  [ "$under" = yes ] && under_env=(BORVEX_DEMO_UNDER_XVFB=1)
  env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin" "${under_env[@]}" \
    "$work/bin/bash" "$source_dir/scripts/demo.sh" -geometry 640x480 >"$work/out" 2>"$work/err"
  got=$?
  fail() {
    echo "demo_without_display: $name: $*"
    echo "--- stdout:"; cat "$work/out"; echo "--- stderr:"; cat "$work/err"; echo "--- calls:"; cat "$work/log"
    status=1
  }
  case $expect in
    refuse)
      if [ "$got" -eq 0 ]; then fail "exit status 0"
      elif [ "$(wc -l <"$work/err")" -ne 1 ]; then fail "not one line on stderr"
      elif ! grep -q 'needs a display' "$work/err"; then fail "does not say that the viewer needs a display"
      elif ! { grep -q 'X session' "$work/err" && grep -q 'xvfb-run' "$work/err"; }; then fail "does not say how to get one"
      elif [ -s "$work/out" ]; then fail "wrote to stdout"
      elif [ -s "$work/log" ]; then fail "installed or started something"
      else echo "ok: $name: $(cat "$work/err")"
      fi ;;
    install | restart)
      restart="xvfb-run -a bash $source_dir/scripts/demo.sh -geometry 640x480 under=1"
      calls=$restart
      if [ "$expect" = install ]; then
        # As a user, through sudo; sudo passes no environment on, hence env.
        update="apt-get update -qq" install="apt-get install -y -qq --no-install-recommends xvfb xauth"
        [ "$uid" -eq 0 ] || update="sudo apt-get"$'\n'"$update" install="sudo env"$'\n'"$install"
        calls="$update"$'\n'"$install"$'\n'"$restart"
      fi
      if [ "$got" -ne 7 ]; then fail "exit status $got, not xvfb-run's 7"
      elif [ "$(cat "$work/log")" != "$calls" ]; then fail "calls other than"$'\n'"$calls"
      elif ! { head -n1 "$work/out" | grep -q '^demo.sh: no display, .*xvfb-run.*X session'; }; then
        fail "does not say first, in one line, that the viewer starts under xvfb-run and how to see it"
      elif [ -s "$work/err" ]; then fail "wrote to stderr"
      else echo "ok: $name: $(head -n1 "$work/out")"
      fi ;;
  esac
done <<'EOF'
user_without_sudo_nothing_installed 1000 no no no refuse
root_nothing_installed 0 no no no install
user_with_sudo_nothing_installed 1000 yes no no install
user_without_sudo_both_installed 1000 no yes no restart
root_both_installed 0 no yes no restart
started_by_xvfb_run_still_no_display 0 no yes yes refuse
EOF
exit $status
