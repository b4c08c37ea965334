#!/usr/bin/env bash
# The program started on a virtual screen with a window manager, as a user starts it: the
# start-up dialog (year and quarter) is above the main window and has the focus.
# Arguments: the program, make_demo, the demo sources.
set -u
PROGRAM=$1 MAKE_DEMO=$2 SOURCES=$3
for tool in Xvfb openbox xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps)"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; wait "${pids[i]}" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

"$MAKE_DEMO" "$SOURCES" "$work/root" "$work/program" >"$work/make_demo.log" 2>&1 || { cat "$work/make_demo.log"; exit 1; }
cp "$PROGRAM" "$work/program/tamrel_win"

display=""
for n in $(seq 91 150); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free display"; exit 1; }
export DISPLAY=$display
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done

cd "$work/program"
QT_QPA_PLATFORM=xcb ./tamrel_win >"$work/program.log" 2>&1 &
program=$!
pids+=("$program")

hex() { printf '0x%x' "$1"; }
main="" dialog=""
for _ in $(seq 300); do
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
sleep 1  # the window manager settles its stacking and focus

fail=0
stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
pos() { local i=0; for id in $stacking; do [ "$((id))" -eq "$1" ] && { echo $i; return; }; i=$((i + 1)); done; echo -1; }
pm=$(pos "$main") pd=$(pos "$dialog")
echo "stacking (bottom to top): $stacking; main $(hex "$main") at $pm, dialog $(hex "$dialog") at $pd"
if [ "$pd" -lt 0 ] || [ "$pm" -lt 0 ] || [ "$pd" -le "$pm" ]; then
  echo "FAIL: the start-up dialog is not above the main window"
  fail=1
fi
active=$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //; s/,.*//')
focus=$(xdotool getwindowfocus 2>/dev/null)
echo "active window $active, input focus $(hex "${focus:-0}")"
if [ "$((active))" -ne "$dialog" ] && [ "${focus:-0}" != "$dialog" ]; then
  echo "FAIL: the start-up dialog does not have the focus"
  fail=1
fi
[ "$fail" -eq 0 ] && echo "the start-up dialog is on top and focused"
exit "$fail"
