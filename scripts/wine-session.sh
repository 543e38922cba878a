#!/usr/bin/env bash
# wine-session.sh COMMAND [ARGS...]
#
# Runs COMMAND with a Wine session ready for the Windows build's tests: a
# private virtual X display, a persistent wineserver (without it every Wine
# process waits seconds for the server to exit) and an initialised prefix under
# build/. Everything started here is stopped again by its own id on exit.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

display=99
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"

cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done

source "$root/scripts/wine-boot.sh"
bootPrefix || { echo "wine-session: the Wine prefix could not be booted" >&2; exit 1; }
"$@"
