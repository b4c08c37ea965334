#!/usr/bin/env bash
# Runs a command on a virtual screen (Xvfb) with a window manager (openbox), as a user's
# desktop: what depends on the window system (real input, stacking, focus) is tried there.
# Arguments: the screen's size (WIDTHxHEIGHT), then the command and its arguments.
set -u
size=$1
shift
for tool in Xvfb openbox xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps)"; exit 77; }
done
work=$(mktemp -d) && [ -d "$work" ] || { echo "no temporary folder (TMPDIR=${TMPDIR:-})"; exit 1; }
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; wait "${pids[i]}" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# What is waited for here is waited for as long as the tests' hang guard grows (scripts/sanitize).
scale=${TAMREL_HANG_GUARD_SCALE:-1}
case $scale in '' | *[!0-9]* | 0) scale=1 ;; esac
[ "$scale" -le 20 ] || scale=1
# Xvfb takes a free display itself and writes its number when it is ready.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
pids+=($xvfb)
for _ in $(seq $((300 * scale))); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
# The desktop's caches and settings (openbox's log, the file dialogs' history) in the work folder,
# not in the user's home; so is Qt's runtime folder, which Qt would otherwise make as
# runtime-<user> in the system's temporary folder and leave there.
mkdir -m 700 "$work/runtime"
export XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
# The window manager must be up before the command starts and stay up under it: without it a
# window is never activated, stacked or closed by its key, and every test that needs it waits out
# its guard. It is waited for as long as the hang guard; one that is gone, at the start or under
# the run, is started again and its log shown (its failures told apart from the program's own).
# Up: the root names the manager's check window and that window still is (the root keeps the
# name after a manager has gone).
wm_up() {
  local id
  id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
  [ -n "$id" ] && xprop -id "$id" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}
start_wm() {
  openbox >>"$work/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq $((3000 * scale))); do
    wm_up && return 0
    kill -0 $! 2>/dev/null || break
    sleep 0.1
  done
  wm_up
}
start_wm || { echo "openbox did not come up; its log:"; cat "$work/openbox.log"; start_wm; } ||
  { echo "no window manager on $DISPLAY"; exit 1; }
# The watch is stopped first at the end, and takes down a manager it started.
(
  trap 'kill "${pids[@]:1}" 2>/dev/null; wait; exit 0' TERM
  while sleep 1 && kill -0 "$xvfb" 2>/dev/null; do
    wm_up && continue
    echo "openbox ended under the run; started again. Its log:" >&2
    cat "$work/openbox.log" >&2
    start_wm
  done
) &
pids+=($!)

export QT_QPA_PLATFORM=xcb
# libxkbcommon-x11 hands strndup names that are not NUL-terminated, with their length (sound use);
# the sanitizer run's strict string check reads on to a NUL and calls that an overflow.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"; fi
"$@"
