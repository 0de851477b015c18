#!/bin/sh
# Stands in for the installer in the POSIX launcher's tests: waits a little,
# so that a launcher that does not wait ends first, appends its own path and
# each argument on a line of the file ZR_STANDIN_LOG names, and exits with
# ZR_STANDIN_EXIT, or 42. Set, ZR_STANDIN_NESTED names a Setup it runs and
# waits for first (a prerequisite), logging "nested exit N".
if [ -n "$ZR_STANDIN_NESTED" ]; then
  nested=$ZR_STANDIN_NESTED
  unset ZR_STANDIN_NESTED
  "$nested"
  echo "nested exit $?" >> "$ZR_STANDIN_LOG"
fi
sleep 0.4
printf '%s\n' "$0" "$@" >> "$ZR_STANDIN_LOG"
exit "${ZR_STANDIN_EXIT:-42}"
