#!/bin/sh
# A replay leaves nothing in the system's temporary folder: each fuzz target that works in a
# folder of its own runs its corpus with TMPDIR naming a fresh folder, which must be empty after.
# Arguments: the corpus folder, then the targets' programs (named fuzz_<corpus>).
set -u
CORPUS=$1
shift
work=$(mktemp -d) && [ -d "$work" ] || { echo "no temporary folder (TMPDIR=${TMPDIR:-})"; exit 1; }
trap 'rm -rf "$work"' EXIT
status=0
for program in "$@"; do
  name=$(basename "$program")
  mkdir "$work/$name"
  TMPDIR="$work/$name" "$program" "$CORPUS/${name#fuzz_}" >"$work/$name.log" 2>&1 ||
    { echo "FAIL: $name did not run its corpus"; cat "$work/$name.log"; status=1; continue; }
  left=$(ls -A "$work/$name")
  [ -z "$left" ] || { echo "FAIL: $name left in its temporary folder: $left"; status=1; }
done
[ $status -ne 0 ] || echo "$# replays, nothing left behind"
exit $status
