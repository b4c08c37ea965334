#!/usr/bin/env bash
# The program started on a virtual screen with a window manager (under_x.sh), as a user starts it: the
# start-up dialog (year and quarter) is above the main window and has the focus.
# Arguments: the program, make_demo, the demo sources.
set -u
PROGRAM=$1 MAKE_DEMO=$2 SOURCES=$3
[ -n "${DISPLAY:-}" ] || { echo "skipped: no screen (run under tests/e2e/under_x.sh)"; exit 77; }

work=$(mktemp -d) && [ -d "$work" ] || { echo "no temporary folder (TMPDIR=${TMPDIR:-})"; exit 1; }
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; wait "${pids[i]}" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

"$MAKE_DEMO" "$SOURCES" "$work/root" "$work/program" >"$work/make_demo.log" 2>&1 || { cat "$work/make_demo.log"; exit 1; }
cp "$PROGRAM" "$work/program/tamrel_win"

cd "$work/program"
QT_QPA_PLATFORM=xcb ./tamrel_win >"$work/program.log" 2>&1 &
program=$!
pids+=("$program")

# Waits are as long as the tests' hang guard grows (scripts/sanitize), as under_x.sh's are.
scale=${TAMREL_HANG_GUARD_SCALE:-1}
case $scale in '' | *[!0-9]* | 0) scale=1 ;; esac
[ "$scale" -le 20 ] || scale=1
hex() { printf '0x%x' "$1"; }
main="" dialog=""
for _ in $(seq $((300 * scale))); do
  main="" dialog=""
  for w in $(xdotool search --onlyvisible --pid "$program" 2>/dev/null); do
    name=$(xdotool getwindowname "$w" 2>/dev/null)
    if [[ "$name" == Тамрел* ]]; then main=$w; else dialog=$w; fi
  done
  [ -n "$main" ] && [ -n "$dialog" ] && break
  sleep 0.1
done
if [ -z "$main" ] || [ -z "$dialog" ]; then
  echo "FAIL: the main window ($main) and the start-up dialog ($dialog) were not both shown"
  cat "$work/program.log"
  exit 1
fi
# The window manager's stacking and focus are read once it has made the dialog the active window
# (one that never does fails below, after the guard).
active_window() { xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed 's/.*# //; s/,.*//'; }
for _ in $(seq $((300 * scale))); do
  active=$(active_window)
  case $active in 0x*) [ "$((active))" -eq "$dialog" ] && break ;; esac
  sleep 0.1
done

fail=0
stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
pos() { local i=0; for id in $stacking; do [ "$((id))" -eq "$1" ] && { echo $i; return; }; i=$((i + 1)); done; echo -1; }
pm=$(pos "$main") pd=$(pos "$dialog")
echo "stacking (bottom to top): $stacking; main $(hex "$main") at $pm, dialog $(hex "$dialog") at $pd"
if [ "$pd" -lt 0 ] || [ "$pm" -lt 0 ] || [ "$pd" -le "$pm" ]; then
  echo "FAIL: the start-up dialog is not above the main window"
  fail=1
fi
active=$(active_window)
focus=$(xdotool getwindowfocus 2>/dev/null)
echo "active window $active, input focus $(hex "${focus:-0}")"
if [ "$((active))" -ne "$dialog" ] && [ "${focus:-0}" != "$dialog" ]; then
  echo "FAIL: the start-up dialog does not have the focus"
  fail=1
fi
[ "$fail" -eq 0 ] && echo "the start-up dialog is on top and focused"
exit "$fail"
