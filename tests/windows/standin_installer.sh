#!/bin/sh
# Stands in for the installer in the POSIX launcher's tests: waits a little,
# so that a launcher that does not wait ends first, writes its own path and
# each argument on a line of the file ZR_STANDIN_LOG names, and exits with a
# code of its own.
sleep 0.4
printf '%s\n' "$0" "$@" > "$ZR_STANDIN_LOG"
exit 42
