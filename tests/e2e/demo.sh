#!/usr/bin/env bash
# demo.sh ZEMVO_EXE TARGET_EXE TOOL_EXE WORK_DIR [SENTENCE]
#
# Shows Zemvo.exe at work under Wine: starts it on a virtual display of its own,
# types SENTENCE (Latin keys, as a person on the wrong layout would) into the
# e2e target's text box with real X key events, and prints what the text box
# holds before and after; a screenshot is saved as WORK_DIR/zemvo-demo.png.
# Every process started here is stopped on exit.
set -uo pipefail

zemvoExe=$(realpath "$1")
targetExe=$(realpath "$2")
toolExe=$(realpath "$3")
work=$(realpath -m "$4")
sentence=${5:-'ghbdtn vbh! rfr ltkf? this is fine, cgfcb,j '}
mkdir -p "$work"

export WINEPREFIX=$work/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

xvfbPid=
serverStarted=0
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if ((serverStarted)); then wineserver -k >/dev/null 2>&1 || true; fi
  if [[ -n $xvfbPid ]]; then
    kill "$xvfbPid" 2>/dev/null || true
    wait "$xvfbPid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

waitFor() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
tool() { wine "$toolExe" "$@" | tr -d '\r'; }
hasWindow() { wine "$toolExe" find "$1"; }
# The target's text as UTF-8 (gettext prints UTF-16 code units in hex).
targetText() { tool gettext ZemvoE2ETarget | tr -d ' \n' | xxd -r -p | iconv -f UTF-16BE -t UTF-8; }
textIs() { [[ $(targetText) == "$1" ]]; }

display=110
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfbPid=$!
export DISPLAY=":$display"
waitFor 10 test -e "/tmp/.X11-unix/X$display" || { echo "demo: Xvfb did not start"; exit 1; }

mkdir -p "$WINEPREFIX"
[[ -f $WINEPREFIX/system.reg ]] || echo "demo: initialising a Wine prefix in $WINEPREFIX (about 10 s)"
wineserver -p
serverStarted=1
wine wineboot --init >/dev/null 2>&1

# The program's settings stay inside WORK_DIR, fresh on every run.
rm -rf "$WINEPREFIX/drive_c/demo"
mkdir -p "$WINEPREFIX/drive_c/demo/AppData"
explorerKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer'
wine reg add "$explorerKey\\User Shell Folders" /v AppData /t REG_EXPAND_SZ /d 'C:\demo\AppData' /f >/dev/null 2>&1
wine reg add "$explorerKey\\Shell Folders" /v AppData /t REG_SZ /d 'C:\demo\AppData' /f >/dev/null 2>&1
wine reg add 'HKCU\Volatile Environment' /v APPDATA /t REG_SZ /d 'C:\demo\AppData' /f >/dev/null 2>&1
cp "$zemvoExe" "$WINEPREFIX/drive_c/demo/Zemvo.exe"
cp "$targetExe" "$WINEPREFIX/drive_c/demo/target.exe"

wine 'C:\demo\Zemvo.exe' >/dev/null 2>&1 &
pids+=($!)
waitFor 20 hasWindow ZemvoHiddenWindow || { echo "demo: Zemvo.exe did not start"; exit 1; }
wine 'C:\demo\target.exe' 'C:\demo\layout-requests.txt' >/dev/null 2>&1 &
pids+=($!)
waitFor 20 hasWindow ZemvoE2ETarget || { echo "demo: the text box did not appear"; exit 1; }

# Focus the text box until a probe key arrives, then erase the probe.
focused=0
for _ in 1 2 3 4 5; do
  window=$(xdotool search --onlyvisible --name 'Zemvo e2e target' 2>/dev/null | head -n1)
  [[ -n $window ]] || { sleep 0.5; continue; }
  xdotool mousemove --window "$window" 100 40
  xdotool windowfocus --sync "$window"
  xdotool type --delay 40 'x'
  if waitFor 2 textIs 'x'; then
    xdotool key BackSpace
    waitFor 2 textIs '' && { focused=1; break; }
  fi
  tool clear ZemvoE2ETarget >/dev/null
done
((focused)) || { echo "demo: could not focus the text box"; exit 1; }

echo "keys typed:        $sentence"
echo "text box before:   «$(targetText)»"
xdotool type --delay 150 "$sentence"
sleep 1
echo "text box after:    «$(targetText)»"
import -window root "$work/zemvo-demo.png"
echo "screenshot:        $work/zemvo-demo.png"
