# Sourced by the end-to-end scripts (run.sh, demo.sh, fast_typing.sh, menu.sh and
# tests/update/run.sh) after they set $work and $toolExe. Gives a Wine session of
# their own: a prefix under $work, a private Xvfb display and a persistent
# wineserver (startSession), and stops every process started through it on exit,
# also when a check fails. Processes the caller starts go into the array `pids`
# to be stopped too. Screenshots (trayShot) go to $artifacts (useArtifacts).

export WINEPREFIX=$work/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-boot.sh"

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

# waitFor SECONDS COMMAND...: true once COMMAND succeeds, polling every 0.1 s.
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
noWindow() { ! wine "$toolExe" find "$1"; }
# hex16 TEXT: TEXT as the UTF-16 code units the tool's gettext prints.
hex16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16BE | od -An -v -tx1 | tr -d ' \n' | sed 's/..../& /g; s/ $//'; }
# textHexIs HEX / textIs TEXT: the target's text box holds exactly that.
textHexIs() { [[ $(tool gettext ZemvoE2ETarget) == "$1" ]]; }
textIs() { textHexIs "$(hex16 "$1")"; }

# useArtifacts DIR: screenshots go to DIR, emptied first.
useArtifacts() {
  artifacts=$1
  mkdir -p "$artifacts"
  rm -f "$artifacts"/*
}

# Checks: pass/fail print a line each and count the failures; the script's
# exit code is the caller's business (usually `((failures == 0))`).
failures=0
pass() { echo "PASS: $*"; }
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# What the hook of a test build knows of the focus: the focus watcher asks the focused program about
# its field, which may take a while, so the tests wait for it before typing. hookFocus prints
# "CHANGES PASSWORD": the focus changes it took in, and 1 when the last was into a password field.
hookFocus() {
  local r
  r=$(tool sendnamed ZemvoHiddenWindow ZemvoTestFocus) && r=${r#result=} && echo "$((r / 2)) $((r % 2))"
}
passwordFocus() { [[ $(hookFocus) == *' 1' ]]; }
ordinaryFocus() { [[ $(hookFocus) == *' 0' ]]; }
focusChanges() { local f; f=$(hookFocus) && echo "${f% *}"; }
focusChangedSince() { (($(focusChanges) > $1)); }
# check DESCRIPTION COMMAND...: passes when COMMAND succeeds.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
alive() { kill -0 "$1" 2>/dev/null; }
notAlive() { ! kill -0 "$1" 2>/dev/null; }
missingFile() { [[ ! -e $1 ]]; }
# expectText CHECK TEXT: passes once the text box holds TEXT (within 10 s).
expectText() {
  if waitFor 10 textIs "$2"; then pass "$1"; else
    fail "$1: the text box holds $(tool gettext ZemvoE2ETarget), expected $(hex16 "$2")"
  fi
}
# expectTextStays CHECK TEXT: the text box comes to hold TEXT and still does a moment later (a word's
# last key is held back while Zemvo decides, so TEXT may take a while to arrive).
expectTextStays() {
  if waitFor 10 textIs "$2" && sleep 0.6 && textIs "$2"; then pass "$1"; else
    fail "$1: the text box holds $(tool gettext ZemvoE2ETarget), expected $(hex16 "$2")"
  fi
}

# The tray: Wine shows the notification area as a "Wine System Tray" window.
trayWindow() { xdotool search --onlyvisible --name 'Wine System Tray' 2>/dev/null | head -n1; }
# trayPixels SHOT COLOUR: pixels near COLOUR inside the tray window.
trayPixels() {
  local shot=$1 colour=$2 win geometry WIDTH HEIGHT X Y
  win=$(trayWindow)
  [[ -n $win ]] || { echo 0; return; }
  geometry=$(xdotool getwindowgeometry --shell "$win")
  eval "$(grep -E '^(X|Y|WIDTH|HEIGHT)=' <<<"$geometry")"
  /usr/bin/convert "$shot" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -fuzz 8% \
    -fill black +opaque "$colour" -fill white -opaque "$colour" -format '%[fx:round(mean*w*h)]' info:
}

trayShown() { [[ -n $(trayWindow) ]]; }
declare -A stateColour=([active]='#E83875' [flash]='#29C761' [paused]='#8F94A1' [update]='#F5AD24')
# trayShot NAME: a screenshot NAME.png of the whole screen, in $artifacts.
trayShot() { import -window root "$artifacts/$1.png"; }
# shootFlash SHOT: screenshots the tray until one shows the flash outline, for about 5 s, and keeps
# that one as SHOT. A correction flashes the icon for 650 ms once its text has reached the screen;
# when exactly depends on the machine's load, so the check waits for it instead of guessing a
# moment. The shots are taken four in a row before any is looked at: looking takes longer than
# shooting, and a loaded machine could otherwise let the flash pass between two shots.
shootFlash() {
  local burst i deadline=$((SECONDS + 5))
  for ((burst = 0; burst == 0 || SECONDS < deadline; burst++)); do
    for i in 0 1 2 3; do import -window root "$artifacts/$1-$i.png"; done
    for i in 0 1 2 3; do
      if (($(trayPixels "$artifacts/$1-$i.png" "${stateColour[flash]}") >= 30)); then
        mv "$artifacts/$1-$i.png" "$artifacts/$1.png"
        rm -f "$artifacts/$1"-[0-3].png
        return 0
      fi
    done
  done
  mv "$artifacts/$1-3.png" "$artifacts/$1.png"
  rm -f "$artifacts/$1"-[0-3].png
  return 1
}
# shootUntil SHOT TEST [ARGS...]: screenshots SHOT until `TEST ARGS... <SHOT's file>` holds, at most
# 10 s: the shell draws a changed icon a moment after the change, later on a loaded machine.
shootUntil() {
  local shot=$1
  shift
  waitFor 10 shotHolds "$shot" "$@"
}
shotHolds() { trayShot "$1" && "${@:2}" "$artifacts/$1.png"; }
# trayIs STATE THEME FILE: the tray icon in the screenshot FILE has the outline of STATE and not
# another state's, and for the light theme its near-black glyphs; `trayCounts` tells the pixels. A few
# pixels where the scaled-down outline meets the glyph are blended and may come near another state's
# colour (the grey of the paused outline).
trayIs() {
  local state=$1 theme=$2 file=$3 other n ok=0
  trayCounts=""
  for other in active flash paused update; do
    n=$(trayPixels "$file" "${stateColour[$other]}")
    trayCounts+="$other $n, "
    if [[ $other == "$state" ]]; then ((n >= 30)) || ok=1; else ((n < 10)) || ok=1; fi
  done
  n=$(trayPixels "$file" '#181A20')
  trayCounts+="near-black glyphs $n"
  if [[ $theme == light ]]; then ((n >= 4)) || ok=1; else ((n == 0)) || ok=1; fi
  return $ok
}
# expectTray STATE THEME SHOT: the screenshot SHOT shows the tray icon of STATE (see trayIs).
expectTray() {
  if trayIs "$1" "$2" "$artifacts/$3.png"; then pass "the tray shows the $2 $1 icon ($trayCounts)"; else
    fail "the tray should show the $2 $1 icon: $trayCounts (see $3.png)"
  fi
}
# expectTrayShown STATE THEME SHOT: screenshots SHOT until the tray shows that icon, then checks it.
expectTrayShown() {
  shootUntil "$3" trayIs "$1" "$2"
  expectTray "$@"
}

# The tray menu, driven through the real pop-up menu: a click on the tray icon opens it, the
# tool's menu spy reads its items, a click on an item chooses it.
# readMenu: the open menu's items into `menuLines` ("id checked separator x y hex-text").
readMenu() {
  local out
  out=$(tool menu) || return 1
  [[ -n $out ]] || return 1
  menuLines=$out
}
menuClosed() { ! wine "$toolExe" menu >/dev/null 2>&1; }
# openMenu [BUTTON]: clicks the tray icon (button 1 by default) and waits for the menu. A menu
# closed just before may still be on its way out: the new one's items must not be read from it.
openMenu() {
  local w
  w=$(trayWindow)
  [[ -n $w ]] && waitFor 15 menuClosed || return 1
  xdotool mousemove --window "$w" 10 10 click "${1:-1}"
  waitFor 15 readMenu
}
fromHex() { printf '%b' "$(sed 's/../\\x&/g' <<<"$1")"; }
# The text of the item with ID (the first line for 0), as UTF-8.
itemText() { fromHex "$(awk -v id="$1" '$1 == id && $3 == 0 { print $6; exit }' <<<"$menuLines")"; }
itemChecked() { [[ $(awk -v id="$1" '$1 == id && $3 == 0 { print $2; exit }' <<<"$menuLines") == 1 ]]; }
# chooseItem ID: clicks the item with ID (0: the first line) on the open menu.
chooseItem() {
  local xy
  xy=$(awk -v id="$1" '$1 == id && $3 == 0 { print $4, $5; exit }' <<<"$menuLines")
  [[ -n $xy ]] || return 1
  xdotool mousemove $xy
  sleep 0.1
  xdotool click 1
  waitFor 15 menuClosed
}
# closeMenu: a click away from the menu dismisses it.
closeMenu() {
  xdotool mousemove 1200 1000 click 1
  waitFor 15 menuClosed
}
# menuCommand ID: opens the menu and chooses ID.
menuCommand() { openMenu && chooseItem "$1"; }
# The whole menu as "checked|id|text" lines, separators as "-".
menuSummary() {
  local id checked separator x y hex
  while read -r id checked separator x y hex; do
    if ((separator)); then echo "-"; else echo "$checked|$id|$(fromHex "$hex")"; fi
  done <<<"$menuLines"
}

# Message boxes titled "Zemvo". readBox [BUTTON_ID]: the open box's text into `boxText`, and
# the middle of its first button, or of the button BUTTON_ID (1 OK, 6 Yes, 7 No), into `boxX`
# and `boxY`. pressBoxButton [BUTTON_ID]: clicks that button and waits for the box to close.
readBox() {
  local line hex
  line=$(tool box Zemvo "$@") || return 1
  [[ -n $line ]] || return 1
  read -r boxX boxY hex <<<"$line"
  boxText=$(fromHex "$hex")
}
noBox() { ! wine "$toolExe" box Zemvo >/dev/null 2>&1; }
pressBoxButton() { readBox "$@" && xdotool mousemove "$boxX" "$boxY" click 1 && waitFor 15 noBox; }

# startSession FIRST_DISPLAY: Xvfb on the first free display from FIRST_DISPLAY,
# then the server and the prefix (bootPrefix).
startSession() {
  local display=$1
  while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfbPid=$!
  export DISPLAY=":$display"
  waitFor 10 test -e "/tmp/.X11-unix/X$display" || { echo "Xvfb did not start"; return 1; }
  serverStarted=1
  bootPrefix
}

# prefixPid PATTERN: the Linux process id of a process of this prefix whose command line matches
# the extended regular expression PATTERN (Wine shows a Windows process's command line as its
# Linux one).
prefixPid() {
  local proc
  for proc in /proc/[0-9]*; do
    grep -qzxF "WINEPREFIX=$WINEPREFIX" "$proc/environ" 2>/dev/null || continue
    if { tr '\0' ' ' <"$proc/cmdline"; } 2>/dev/null | grep -qE "$1"; then
      echo "${proc#/proc/}"
      return 0
    fi
  done
  return 1
}

# regValue KEY NAME: the registry value's data as `reg query` prints it (a DWORD as 0x…); fails
# when the value or the key is missing.
regValue() {
  local out
  out=$(wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r') || return 1
  awk -v name="$2" '$1 == name && $2 ~ /^REG_/ { sub(/^[ \t]*[^ \t]+[ \t]+REG_[A-Z_]+[ \t]+/, ""); print; found = 1 }
    END { exit !found }' <<<"$out"
}
# The setup program's entry in Windows' list of installed apps.
uninstallKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zemvo'

# pointAppDataAt 'C:\dir': the prefix's roaming AppData folder, where Zemvo keeps its settings.
pointAppDataAt() {
  local explorerKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer'
  wine reg add "$explorerKey\\User Shell Folders" /v AppData /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1
  wine reg add "$explorerKey\\Shell Folders" /v AppData /t REG_SZ /d "$1" /f >/dev/null 2>&1
  wine reg add 'HKCU\Volatile Environment' /v APPDATA /t REG_SZ /d "$1" /f >/dev/null 2>&1
}

# focusTarget [click]: focuses the target's text box. A new window does not
# always take the first keys after the focus change, so it types a probe key
# until one arrives, then erases it. With "click" it clicks into the box, as a
# person gives the focus back after using the tray menu (Wine ignores a bare X
# focus change once Zemvo has brought its own window to the foreground).
focusTarget() {
  local how=${1:-} attempt w
  for attempt in 1 2 3 4 5; do
    w=$(xdotool search --onlyvisible --name 'Zemvo e2e target' 2>/dev/null | head -n1)
    [[ -n $w ]] || { sleep 0.5; continue; }
    if [[ $how == click ]]; then
      xdotool mousemove --window "$w" 100 40 click 1
    else
      xdotool mousemove --window "$w" 100 40
      xdotool windowfocus --sync "$w"
    fi
    xdotool type --delay 40 'x'
    if waitFor 5 textIs 'x'; then
      xdotool key BackSpace
      waitFor 5 textIs '' && return 0
    fi
    tool clear ZemvoE2ETarget >/dev/null
  done
  return 1
}

# startZemvoWithTarget FOLDER [TARGET_ARGS...]: copies Zemvo.exe and the target to C:\FOLDER,
# starts both with fresh settings in C:\FOLDER\AppData (the target with TARGET_ARGS after its
# log file) and focuses the text box; $zemvoPid is Zemvo's process. Needs $zemvoExe and $targetExe.
startZemvoWithTarget() {
  local dir=$WINEPREFIX/drive_c/$1 win="C:\\$1"
  shift
  rm -rf "$dir"
  mkdir -p "$dir/AppData"
  pointAppDataAt "$win\\AppData"
  cp "$zemvoExe" "$dir/Zemvo.exe"
  cp "$targetExe" "$dir/target.exe"
  wine "$win\\Zemvo.exe" >/dev/null 2>&1 &
  pids+=($!)
  zemvoPid=$!
  waitFor 20 hasWindow ZemvoHiddenWindow || { echo "Zemvo.exe did not start"; return 1; }
  wine "$win\\target.exe" "$win\\layout-requests.txt" "$@" >/dev/null 2>&1 &
  pids+=($!)
  waitFor 20 hasWindow ZemvoE2ETarget || { echo "the text box did not appear"; return 1; }
  focusTarget || { echo "could not focus the text box"; return 1; }
}

# useRussianLocale: a Russian session locale, compiled under $work when the
# system has none, so that Wine offers a Russian keyboard layout (its layout
# list follows the session locale). Call before startSession.
useRussianLocale() {
  if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
    if [[ ! -e $work/locale/ru_RU.UTF-8/LC_CTYPE ]]; then
      mkdir -p "$work/locale"
      localedef -i ru_RU -f UTF-8 "$work/locale/ru_RU.UTF-8" >/dev/null 2>&1 || echo "e2e: localedef failed"
    fi
    export LOCPATH=$work/locale
  fi
  export LANG=ru_RU.UTF-8
}
