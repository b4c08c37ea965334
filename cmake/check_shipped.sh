#!/bin/sh
# The programs a user runs hold no function only the tests call: no code symbol named
# ...ForTests (a coverage build's counters are named after every function, those setters too,
# but they are data). With --no-seams first, they hold none of the seams the tests set through
# the environment either, which only a build with the tests reads.
set -u
seams=0
if [ "${1:-}" = "--no-seams" ]; then
  seams=1
  shift
fi
status=0
for p in "$@"; do
  if nm -C --defined-only "$p" | awk '$2 ~ /^[TtWw]$/' | grep ForTests; then
    echo "$p holds test setters"
    status=1
  fi
  if [ "$seams" = 1 ] && strings "$p" | grep -E 'TAMREL_(KILL_AT_WRITE|WRITE_COUNT|FREE_BYTES|CONSOLIDATION_PAUSE)'; then
    echo "$p reads the tests' seams: install a build made with -DTAMREL_TESTS=OFF"
    status=1
  fi
done
exit $status
