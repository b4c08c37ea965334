#!/bin/sh
# Runs a test command with TMPDIR naming a fresh folder of its own and fails when the command
# leaves anything there (a work folder not removed, a runtime folder Qt made for want of one):
# a test reaches no further than its own temporary folders, and takes them away.
# Arguments: the command and its arguments. Its exit status is passed on (77, skipped, too).
set -u
tmp=$(mktemp -d) && [ -d "$tmp" ] || { echo "no temporary folder (TMPDIR=${TMPDIR:-})"; exit 1; }
TMPDIR=$tmp "$@"
status=$?
left=$(ls -A "$tmp")
rm -rf "$tmp"
if [ -n "$left" ]; then
  echo "FAIL: left in its temporary folder:" $left
  exit 1
fi
exit $status
