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

# Xvfb takes a free display itself and writes its number when it is ready.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
# The desktop's caches and settings (openbox's log, the file dialogs' history) in the work folder,
# not in the user's home; so is Qt's runtime folder, which Qt would otherwise make as
# runtime-<user> in the system's temporary folder and leave there.
mkdir -m 700 "$work/runtime"
export XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done

export QT_QPA_PLATFORM=xcb
# libxkbcommon-x11 hands strndup names that are not NUL-terminated, with their length (sound use);
# the sanitizer run's strict string check reads on to a NUL and calls that an overflow.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"; fi
"$@"
