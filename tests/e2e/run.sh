#!/usr/bin/env bash
# run.sh ZEMVO_EXE TARGET_EXE TOOL_EXE WORK_DIR
#
# End-to-end tests of Zemvo.exe under Wine. Starts its own Xvfb on a free
# display, a persistent wineserver for a Wine prefix of its own under WORK_DIR
# (kept between runs; initialised on first use) with a Russian session locale
# so that Wine offers a Russian keyboard layout, and points the prefix's
# AppData at a test folder so the program's settings stay inside WORK_DIR.
# Screenshots are left in WORK_DIR/artifacts. Every process started here is
# stopped on exit, also when a check fails. Exit code 0 when every check passed.
set -uo pipefail

zemvoExe=$(realpath "$1")
targetExe=$(realpath "$2")
toolExe=$(realpath "$3")
work=$(realpath -m "$4")
artifacts=$work/artifacts
mkdir -p "$artifacts"
rm -f "$artifacts"/*

export WINEPREFIX=$work/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# A Russian session locale, compiled here when the system has none, gives Wine
# a Russian keyboard layout (its layout list follows the session locale).
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
  if [[ ! -e $work/locale/ru_RU.UTF-8/LC_CTYPE ]]; then
    mkdir -p "$work/locale"
    localedef -i ru_RU -f UTF-8 "$work/locale/ru_RU.UTF-8" >/dev/null 2>&1 || echo "e2e: localedef failed"
  fi
  export LOCPATH=$work/locale
fi
export LANG=ru_RU.UTF-8

pids=()
xvfbPid=
serverStarted=0
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if ((serverStarted)); then wineserver -k >/dev/null 2>&1 || true; fi
  if [[ -n $xvfbPid ]]; then
    kill "$xvfbPid" 2>/dev/null || true
    wait "$xvfbPid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP  # a time-out or Ctrl+C still runs the clean-up

failures=0
pass() { echo "PASS: $*"; }
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# waitFor SECONDS COMMAND...: true once COMMAND succeeds, polling every 0.1 s.
waitFor() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
alive() { kill -0 "$1" 2>/dev/null; }
notAlive() { ! kill -0 "$1" 2>/dev/null; }
tool() { wine "$toolExe" "$@" | tr -d '\r'; }
hasWindow() { wine "$toolExe" find "$1"; }
noWindow() { ! wine "$toolExe" find "$1"; }
missingFile() { [[ ! -e $1 ]]; }

# --- Session -------------------------------------------------------------------
display=90
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfbPid=$!
export DISPLAY=":$display"
waitFor 10 test -e "/tmp/.X11-unix/X$display" || { echo "Xvfb did not start"; exit 1; }

mkdir -p "$WINEPREFIX"
wineserver -p
serverStarted=1
wine wineboot --init >/dev/null 2>&1

appDir=$WINEPREFIX/drive_c/e2e/app
settingsDir=$WINEPREFIX/drive_c/e2e/AppData
rm -rf "$WINEPREFIX/drive_c/e2e"
mkdir -p "$appDir" "$settingsDir"
cp "$zemvoExe" "$appDir/Zemvo.exe"
zemvoWin='C:\e2e\app\Zemvo.exe'
explorerKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer'
wine reg add "$explorerKey\\User Shell Folders" /v AppData /t REG_EXPAND_SZ /d 'C:\e2e\AppData' /f >/dev/null 2>&1
wine reg add "$explorerKey\\Shell Folders" /v AppData /t REG_SZ /d 'C:\e2e\AppData' /f >/dev/null 2>&1
wine reg add 'HKCU\Volatile Environment' /v APPDATA /t REG_SZ /d 'C:\e2e\AppData' /f >/dev/null 2>&1

startZemvo() {
  wine "$zemvoWin" "$@" >/dev/null 2>&1 &
  pids+=($!)
  lastPid=$!
}
trayWindow() { xdotool search --name 'Wine System Tray' 2>/dev/null | head -n1; }
# trayPixels SHOT COLOUR: pixels near COLOUR inside the tray window.
trayPixels() {
  local shot=$1 colour=$2 win geometry
  win=$(trayWindow)
  [[ -n $win ]] || { echo 0; return; }
  geometry=$(xdotool getwindowgeometry --shell "$win")
  local WIDTH HEIGHT X Y
  eval "$(grep -E '^(X|Y|WIDTH|HEIGHT)=' <<<"$geometry")"
  /usr/bin/convert "$shot" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -fuzz 8% \
    -fill black +opaque "$colour" -fill white -opaque "$colour" -format '%[fx:round(mean*w*h)]' info:
}
# The active outline; the glyphs of the light-taskbar set.
trayPink() { trayPixels "$1" '#E83875'; }
trayNearBlack() { trayPixels "$1" '#181A20'; }
personalizeKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'
wine reg add "$personalizeKey" /v SystemUsesLightTheme /t REG_DWORD /d 0 /f >/dev/null 2>&1

echo "e2e: keyboard layouts in this session: $(tool layouts)"

# --- A first instance shows its tray icon ------------------------------------
startZemvo
first=$lastPid
if waitFor 20 hasWindow ZemvoHiddenWindow; then pass "Zemvo.exe starts and creates its hidden window"; else
  fail "no ZemvoHiddenWindow after start"
fi
if waitFor 10 test -n "$(trayWindow)"; then
  sleep 0.5
  import -window root "$artifacts/tray-shown.png"
  pink=$(trayPink "$artifacts/tray-shown.png")
  if awk -v p="$pink" 'BEGIN { exit !(p >= 10) }'; then pass "the tray shows the active icon (pink $pink)"; else
    fail "tray window without the active icon's colour (pink $pink)"
  fi
else
  import -window root "$artifacts/tray-missing.png"
  fail "no tray icon window"
fi

# --- A refresh picks up a light taskbar ----------------------------------------
# The dark set's glyphs are white; after the theme change and a refreshTrayMessage the
# near-black glyphs of the light set appear beside the same outline.
darkGlyphs=$(trayNearBlack "$artifacts/tray-shown.png")
wine reg add "$personalizeKey" /v SystemUsesLightTheme /t REG_DWORD /d 1 /f >/dev/null 2>&1
tool post ZemvoHiddenWindow 8002 >/dev/null
sleep 0.5
import -window root "$artifacts/tray-light.png"
lightGlyphs=$(trayNearBlack "$artifacts/tray-light.png")
lightPink=$(trayPink "$artifacts/tray-light.png")
if ((darkGlyphs == 0 && lightGlyphs >= 4 && lightPink >= 10)); then
  pass "a refresh after the theme change shows the light icon (glyph pixels $darkGlyphs -> $lightGlyphs)"
else
  fail "light theme refresh: glyph pixels $darkGlyphs -> $lightGlyphs, outline $lightPink"
fi

# --- A second instance exits at once; the first keeps running -----------------
timeout 30 wine "$zemvoWin" >/dev/null 2>&1
rc=$?
if ((rc == 0)) && alive "$first" && hasWindow ZemvoHiddenWindow; then pass "a second instance exits (rc 0) and the first runs on"; else
  fail "second instance: rc $rc, first alive: $(alive "$first" && echo yes || echo no)"
fi

# --- A replacement job erases and types into the focused window ---------------
layoutLog=$WINEPREFIX/drive_c/e2e/layout-requests.txt
wine "$targetExe" 'C:\e2e\layout-requests.txt' >/dev/null 2>&1 &
pids+=($!)
if waitFor 20 hasWindow ZemvoE2ETarget; then
  targetWindow=$(xdotool search --name 'Zemvo e2e target' | head -n1)
  xdotool mousemove --window "$targetWindow" 100 40
  xdotool windowfocus --sync "$targetWindow"
  xdotool type --delay 15 'ghbdtn '
  typed=$(tool gettext ZemvoE2ETarget)
  # g h b d t n space
  if [[ $typed == "0067 0068 0062 0064 0074 006e 0020" ]]; then pass "xdotool typed «ghbdtn »"; else fail "typed text: $typed"; fi

  # «привет 😀» + Enter replacing the 7 typed code points, towards Russian.
  textHex=$(printf 'привет \xF0\x9F\x98\x80' | od -An -tx1 | tr -d ' \n')
  replaceOut=$(tool replace ZemvoE2ETarget 7 "$textHex" 1 1)
  replaceRc=$?
  echo "$replaceOut" >"$artifacts/replace-events.txt"
  if ((replaceRc == 0)); then pass "every synthesized event reached the hook with the marker ($(tail -n1 <<<"$replaceOut"))"; else
    fail "replacement events: $(tail -n1 <<<"$replaceOut")"
  fi
  expected="043f 0440 0438 0432 0435 0442 0020 d83d de00 000d 000a"
  waitFor 5 test "$(tool gettext ZemvoE2ETarget)" = "$expected"
  result=$(tool gettext ZemvoE2ETarget)
  if [[ $result == "$expected" ]]; then pass "the target holds «привет 😀» and a new line"; else
    fail "target text: $result, expected $expected"
  fi
  if waitFor 5 grep -qx '4190419' "$layoutLog" && [[ $(wc -l <"$layoutLog") -eq 1 ]]; then
    pass "the target received one layout request, for 0x04190419"
  else
    fail "layout requests: $(tr '\n' ' ' <"$layoutLog" 2>/dev/null)"
  fi
  tool close ZemvoE2ETarget >/dev/null
else
  fail "the target window did not appear"
fi

# --- Closing the program removes its tray icon --------------------------------
tool close ZemvoHiddenWindow >/dev/null
if waitFor 15 notAlive "$first"; then pass "Zemvo.exe ends when its window is closed"; else fail "Zemvo.exe still running after close"; fi
sleep 0.5
import -window root "$artifacts/tray-removed.png"
pink=$(trayPink "$artifacts/tray-removed.png")
if awk -v p="$pink" 'BEGIN { exit !(p == 0) }'; then pass "the tray icon is gone (pink $pink)"; else fail "tray icon left behind (pink $pink)"; fi

# --- "--after-update" deletes the leftover .old -------------------------------
echo old >"$appDir/Zemvo.exe.old"
startZemvo --after-update
restarted=$lastPid
if waitFor 15 missingFile "$appDir/Zemvo.exe.old"; then pass "--after-update deletes Zemvo.exe.old"; else fail "Zemvo.exe.old still there"; fi
if waitFor 15 hasWindow ZemvoHiddenWindow && alive "$restarted"; then pass "the restarted program runs"; else fail "the restarted program is not running"; fi

# --- A restart after an update waits for the previous instance ----------------
startZemvo --after-update
waiting=$lastPid
sleep 1
if alive "$waiting"; then pass "a restart with --after-update waits while the previous instance runs"; else
  fail "the restarted instance gave up while the previous one ran"
fi
tool close ZemvoHiddenWindow >/dev/null
if waitFor 15 notAlive "$restarted" && waitFor 15 hasWindow ZemvoHiddenWindow && alive "$waiting"; then
  pass "it takes over when the previous instance ends"
else
  fail "the waiting instance did not take over"
fi
tool close ZemvoHiddenWindow >/dev/null
waitFor 15 notAlive "$waiting" || fail "the last instance did not end"

echo "e2e: $failures failure(s); screenshots in $artifacts"
((failures == 0))
