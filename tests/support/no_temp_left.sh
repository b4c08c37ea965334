#!/bin/sh
# Runs a test command with TMPDIR naming a fresh folder of its own and fails when the command
# leaves anything there (a work folder not removed, a runtime folder Qt made for want of one):
# a test reaches no further than its own temporary folders, and takes them away.
# Arguments: the command and its arguments. Its exit status is passed on (77, skipped, too).
set -u
# No folder to be had (TMPDIR naming none): the command meets that TMPDIR itself and says so.
tmp=$(mktemp -d 2>/dev/null) && [ -d "$tmp" ] || exec "$@"
TMPDIR=$tmp "$@"
status=$?
left=$(ls -A "$tmp")
rm -rf "$tmp"
if [ -n "$left" ]; then
  echo "FAIL: left in its temporary folder:" $left
  exit 1
fi
exit $status
