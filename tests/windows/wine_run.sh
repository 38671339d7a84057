#!/bin/sh
# Runs a Windows program under wine, as the tests' emulator. Listing a test
# program's tests is tried again when wine printed nothing at all: on a
# heavily loaded machine wine has been seen to end at its start with status
# 1 and no output, before the program ran, which would stop the whole suite.
# Every other run, and a listing that printed anything, is wine's own.
case " $* " in
  *" --gtest_list_tests"*)
    status=1
    for try in 1 2 3; do
      listed=$(wine "$@")
      status=$?
      if [ -n "$listed" ]; then
        printf '%s\n' "$listed"
        exit "$status"
      fi
      sleep 2
    done
    exit "$status" ;;
esac
exec wine "$@"
