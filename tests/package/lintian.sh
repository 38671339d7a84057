#!/usr/bin/env bash
# Runs lintian on the Debian package in directory $1: any error or warning
# fails, and every tag it reports is shown.
set -uo pipefail
deb=$(ls "$1"/borvex_*_*.deb) || exit 1
# Lintian says that it runs as root on every call; that is not about the package.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2> >(grep -v 'root privileges' >&2)
status=$?
[ $status -eq 0 ] && echo "lintian: no errors and no warnings on $(basename "$deb")"
exit $status
