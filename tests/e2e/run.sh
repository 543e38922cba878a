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
source "$(dirname "$0")/session.sh"
useArtifacts "$work/artifacts"
useRussianLocale


# --- Session -------------------------------------------------------------------
startSession 90 || exit 1

appDir=$WINEPREFIX/drive_c/e2e/app
settingsDir=$WINEPREFIX/drive_c/e2e/AppData
rm -rf "$WINEPREFIX/drive_c/e2e"
mkdir -p "$appDir" "$settingsDir"
cp "$zemvoExe" "$appDir/Zemvo.exe"
zemvoWin='C:\e2e\app\Zemvo.exe'
pointAppDataAt 'C:\e2e\AppData'

startZemvo() {
  wine "$zemvoWin" "$@" >/dev/null 2>&1 &
  pids+=($!)
  lastPid=$!
}
hasTrayWindow() { [[ -n $(trayWindow) ]]; }
# The active outline; the glyphs of the light-taskbar set.
trayPink() { trayPixels "$1" '#E83875'; }
trayNearBlack() { trayPixels "$1" '#181A20'; }
# For shootUntil: pinkAtLeast N FILE, pinkBelow N FILE, lightIcon FILE, flashOver FILE.
pinkAtLeast() { (($(trayPink "$2") >= $1)); }
pinkBelow() { (($(trayPink "$2") < $1)); }
lightIcon() { (($(trayNearBlack "$1") >= 4 && $(trayPink "$1") >= 10)); }
flashOver() { (($(trayPixels "$1" '#29C761') == 0 && $(trayPink "$1") >= 10)); }
personalizeKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'
wine reg add "$personalizeKey" /v SystemUsesLightTheme /t REG_DWORD /d 0 /f >/dev/null 2>&1

echo "e2e: keyboard layouts in this session: $(tool layouts)"

# --- A first instance shows its tray icon ------------------------------------
startZemvo
first=$lastPid
if waitFor 20 hasWindow ZemvoHiddenWindow; then pass "Zemvo.exe starts and creates its hidden window"; else
  fail "no ZemvoHiddenWindow after start"
fi
if waitFor 10 hasTrayWindow; then
  shootUntil tray-shown pinkAtLeast 10
  pink=$(trayPink "$artifacts/tray-shown.png")
  if awk -v p="$pink" 'BEGIN { exit !(p >= 10) }'; then pass "the tray shows the active icon (pink $pink)"; else
    fail "tray window without the active icon's colour (pink $pink)"
  fi
else
  import -window root "$artifacts/tray-missing.png"
  fail "no tray icon window"
fi

# --- The icon comes back when the shell restarts ---------------------------------
# The shell forgets the icon (as when Explorer restarts), then announces itself with TaskbarCreated.
tool untray ZemvoHiddenWindow >/dev/null
shootUntil tray-forgotten pinkBelow 10
gone=$(trayPink "$artifacts/tray-forgotten.png")
tool postnamed ZemvoHiddenWindow TaskbarCreated >/dev/null
shootUntil tray-back pinkAtLeast 10
back=$(trayPink "$artifacts/tray-back.png")
if ((gone < 10 && back >= 10)); then pass "TaskbarCreated brings the icon back (pink $gone -> $back)"; else
  fail "TaskbarCreated: pink $gone after the shell forgot the icon, $back after the message"
fi

# --- A refresh picks up a light taskbar ----------------------------------------
# The dark set's glyphs are white; after the theme change and a refreshTrayMessage the
# near-black glyphs of the light set appear beside the same outline.
darkGlyphs=$(trayNearBlack "$artifacts/tray-shown.png")
wine reg add "$personalizeKey" /v SystemUsesLightTheme /t REG_DWORD /d 1 /f >/dev/null 2>&1
tool post ZemvoHiddenWindow 8002 >/dev/null
shootUntil tray-light lightIcon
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
  focusTarget || fail "could not focus the text box"
  # A real English word, which the program's own hook leaves alone.
  xdotool type --delay 15 'hello '
  waitFor 10 textIs 'hello '
  typed=$(tool gettext ZemvoE2ETarget)
  if [[ $typed == "$(hex16 'hello ')" ]]; then pass "xdotool typed «hello »"; else fail "typed text: $typed"; fi

  # «привет 😀» + Enter replacing the 6 typed code points, towards Russian.
  textHex=$(printf 'привет \xF0\x9F\x98\x80' | od -An -tx1 | tr -d ' \n')
  replaceOut=$(tool replace ZemvoE2ETarget 6 "$textHex" 1 1)
  replaceRc=$?
  echo "$replaceOut" >"$artifacts/replace-events.txt"
  if ((replaceRc == 0)); then pass "every synthesized event reached the hook with the marker ($(tail -n1 <<<"$replaceOut"))"; else
    fail "replacement events: $(tail -n1 <<<"$replaceOut")"
  fi
  expected="043f 0440 0438 0432 0435 0442 0020 d83d de00 000d 000a"
  waitFor 15 textHexIs "$expected"
  result=$(tool gettext ZemvoE2ETarget)
  if [[ $result == "$expected" ]]; then pass "the target holds «привет 😀» and a new line"; else
    fail "target text: $result, expected $expected"
  fi
  if waitFor 15 grep -qx '4190419' "$layoutLog" && [[ $(wc -l <"$layoutLog") -eq 1 ]]; then
    pass "the target received one layout request, for 0x04190419"
  else
    fail "layout requests: $(tr '\n' ' ' <"$layoutLog" 2>/dev/null)"
  fi
  tool close ZemvoE2ETarget >/dev/null
  waitFor 10 noWindow ZemvoE2ETarget
else
  fail "the target window did not appear"
fi

# --- Typing: the hook converts words typed on the wrong layout -----------------
settingsFile=$settingsDir/Zemvo/config.json
targetLog='C:\e2e\typing-layouts.txt'
typingLog=$WINEPREFIX/drive_c/e2e/typing-layouts.txt
# startTarget EXE_NAME: the target under that file name, focused.
startTarget() {
  cp "$targetExe" "$WINEPREFIX/drive_c/e2e/$1"
  wine "C:\\e2e\\$1" "$targetLog" >/dev/null 2>&1 &
  pids+=($!)
  waitFor 20 hasWindow ZemvoE2ETarget || return 1
  focusTarget
}
stopTarget() {
  tool close ZemvoE2ETarget >/dev/null
  waitFor 10 noWindow ZemvoE2ETarget
}
typeKeys() { xdotool type --delay 40 "$1"; }
conversions() { grep -o '"total_conversions": *[0-9]*' "$settingsFile" 2>/dev/null | grep -o '[0-9]*$' || echo 0; }
countAbove() { (($(conversions) > $1)); }
hasUserException() { tr -d ' \n' <"$settingsFile" | grep -o '"user_exceptions":\[[^]]*\]' | grep -q "\"$1\""; }
trayGreen() { trayPixels "$1" '#29C761'; }
typingBroken=0

if startTarget target.exe; then
  # A wrong-layout word before Space; the icon flashes and the counter grows.
  countBefore=$(conversions)
  typeKeys 'ghbdtn '
  shootFlash tray-flash
  expectText "«ghbdtn» + Space becomes «привет »" 'привет '
  if textIs 'привет '; then
    if waitFor 15 countAbove "$countBefore"; then pass "the conversion counter grows ($countBefore -> $(conversions))"; else
      fail "the conversion counter stays at $(conversions)"
    fi
    shootUntil tray-after-flash flashOver
    green=$(trayGreen "$artifacts/tray-flash.png")
    greenAfter=$(trayGreen "$artifacts/tray-after-flash.png")
    pinkAfter=$(trayPink "$artifacts/tray-after-flash.png")
    if ((green >= 10 && greenAfter == 0 && pinkAfter >= 10)); then
      pass "the tray icon flashes and returns (flash pixels $green -> $greenAfter, active $pinkAfter)"
    else
      fail "tray flash: flash pixels $green -> $greenAfter, active $pinkAfter"
    fi
  else
    typingBroken=1
  fi

  # Enter ends the word: it is withheld and pressed after the converted word.
  tool clear ZemvoE2ETarget
  typeKeys 'ghbdtn'
  xdotool key Return
  expectText "«ghbdtn» + Enter becomes «привет» and a new line" $'привет\r\n'
  # The new line starts a sentence: its one-letter capital is a word, not a label after «привет».
  typeKeys 'D ujhjl '
  expectText "a capital on the new line is the first word of a sentence" $'привет\r\nВ город '

  # A real English word stays.
  tool clear ZemvoE2ETarget
  typeKeys 'this is fine '
  expectTextStays "English words stay" 'this is fine '

  # A word kept as typed goes with the next word of the same run when that one converts: «nj» (то)
  # stays after the English «write», «tcnm» (есть) converts and takes it along in one replacement.
  tool clear ZemvoE2ETarget
  typeKeys 'write nj tcnm '
  expectText "«write nj tcnm » becomes «write то есть »" 'write то есть '

  # Backspace edits the word before the boundary.
  tool clear ZemvoE2ETarget
  typeKeys 'ghbdtx'
  xdotool key BackSpace
  typeKeys 'n '
  expectText "«ghbdtx», Backspace, «n» + Space becomes «привет »" 'привет '

  # Esc right after a conversion undoes it and learns the word.
  tool clear ZemvoE2ETarget
  requestsBefore=$(wc -l <"$typingLog" 2>/dev/null || echo 0)
  typeKeys 'ghbdtn '
  if waitFor 10 textIs 'привет '; then
    xdotool key Escape
    expectText "Esc within 3.5 s undoes the conversion" 'ghbdtn '
    requestsAfter=$(wc -l <"$typingLog" 2>/dev/null || echo 0)
    # This Wine session installs the Russian layout only, so the request back to English has no
    # layout to name; the log shows what reached the window.
    echo "e2e: layout requests during convert and undo: $((requestsAfter - requestsBefore)) ($(tail -n2 "$typingLog" 2>/dev/null | tr '\n' ' '))"
    if waitFor 15 hasUserException ghbdtn; then pass "the undone word is stored as a user exception"; else
      fail "no «ghbdtn» among the user exceptions"
    fi
    typeKeys 'ghbdtn '
    expectTextStays "a learned word is left alone" 'ghbdtn ghbdtn '
  else
    fail "Esc undo: the word was not converted first"
  fi

  # Esc after more keys is an ordinary key.
  tool clear ZemvoE2ETarget
  typeKeys 'ckjdj '
  if waitFor 10 textIs 'слово '; then
    typeKeys 'a'
    xdotool key Escape
    expectTextStays "Esc after more keys does not undo" 'слово a'
  else
    fail "Esc after more keys: «ckjdj » was not converted first (target: $(tool gettext ZemvoE2ETarget))"
  fi
  xdotool key space

  # Ctrl+Shift+L converts the word being typed.
  tool clear ZemvoE2ETarget
  typeKeys 'ntrcn'
  xdotool key ctrl+shift+l
  expectText "Ctrl+Shift+L converts «ntrcn» to «текст»" 'текст'
  xdotool key Home

  # Two Shift taps convert the word being typed, two more convert it back.
  tool clear ZemvoE2ETarget
  typeKeys 'ghbdtn'
  xdotool key --delay 80 Shift_L Shift_L
  expectText "double Shift converts «ghbdtn» to «привет»" 'привет'
  sleep 0.5
  xdotool key --delay 80 Shift_L Shift_L
  expectText "double Shift again converts it back" 'ghbdtn'
  xdotool key Home
  # The last word typed outside the excluded program, for its double Shift below.
  typeKeys 'text '
  expectTextStays "«text » stays" 'text ghbdtn'
  stopTarget || fail "the target did not close"
else
  fail "the typing target did not start"
  typingBroken=1
fi

# An excluded program is left alone, the hotkeys included.
if ((typingBroken == 0)) && startTarget code.exe; then
  typeKeys 'ckjdj '
  expectTextStays "words typed into code.exe stay" 'ckjdj '
  # Nothing typed here is recorded, and the word typed in another window is forgotten with the focus:
  # double Shift has nothing to retype here.
  typeKeys 'text '
  xdotool key --delay 80 Shift_L Shift_L
  expectTextStays "double Shift types nothing into code.exe" 'ckjdj text '
  xdotool key Home
  stopTarget || fail "the code.exe target did not close"
fi

# --- Typing integrity: clicks, rollover, Caps Lock, a held hotkey ----------------
# «ghbdtn» is a user exception since the Esc undo above: these use other words.
if ((typingBroken == 0)) && startTarget target.exe; then
  read -r left top right _ <<<"$(tool editrect ZemvoE2ETarget)"
  # A click that moves the caret: only what was typed after it is erased.
  typeKeys 'hello '
  xdotool mousemove $((left + 3)) $((top + 3)) click 1
  typeKeys 'gh'
  xdotool mousemove $((right - 8)) $((top + 3)) click 1
  typeKeys 'vbh '
  expectText "a click between words: nothing before it is touched" 'ghhello мир '

  # Rollover: the next letter goes down before Space comes up.
  tool clear ZemvoE2ETarget
  typeKeys 'rfr'
  xdotool keydown space keydown v keyup space keyup v
  typeKeys 'bh '
  expectText "rollover typing stays exact" 'как мир '

  # Caps Lock: the word is retyped in the case the user saw.
  tool clear ZemvoE2ETarget
  xdotool key Caps_Lock
  typeKeys 'vbh '
  xdotool key Caps_Lock
  expectText "a word typed with Caps Lock on comes back in capitals" 'МИР '

  # Sentences: the capitalised first word of each is converted too, also when its capital (Э) is
  # typed with Shift on a punctuation key; «&» (Shift+7) is the Russian question mark.
  tool clear ZemvoE2ETarget
  xdotool key Home
  typeKeys 'Vbh/ Rfr ltkf& "nj ntrcn '
  expectText "«Vbh/ Rfr ltkf& \"nj ntrcn » becomes «Мир. Как дела? Это текст »" 'Мир. Как дела? Это текст '

  # Ctrl+Shift+L held for a second converts once, not once per auto-repeat.
  tool clear ZemvoE2ETarget
  typeKeys 'ghbdtn'
  xdotool keydown ctrl keydown shift keydown l
  sleep 1
  xdotool keyup l keyup shift keyup ctrl
  expectText "Ctrl+Shift+L held for a second converts once" 'привет'
  xdotool key Home

  # A window thread kept busy (as by a slow menu command) does not hold up the keys: the word is
  # converted while it still does not answer.
  tool clear ZemvoE2ETarget
  tool postnamed ZemvoHiddenWindow ZemvoTestBusy 12000
  windowBusy() { ! tool responds ZemvoHiddenWindow; }
  if waitFor 10 windowBusy; then
    typeKeys 'ntrcn '
    if waitFor 15 textIs 'текст ' && windowBusy; then
      pass "a word typed while the window thread is busy is converted at once"
    else
      fail "with the window thread busy the target holds $(tool gettext ZemvoE2ETarget)"
    fi
  else
    fail "the window thread did not get busy"
  fi
  waitFor 15 tool responds ZemvoHiddenWindow || fail "the window thread stayed busy"

  # The selection hotkey: Shift+Home selects the word, Shift+Pause converts it, Esc converts it back.
  tool clear ZemvoE2ETarget
  typeKeys 'ckjdj'
  xdotool key shift+Home
  xdotool key shift+Pause
  expectText "Shift+Pause converts the selected «ckjdj»" 'слово'
  xdotool key Escape
  expectText "Esc right after converts the selection back" 'ckjdj'
  xdotool key End

  # A password box: nothing typed there is recorded, converted or retyped, by the hotkeys neither;
  # the ordinary box works as before right after it.
  read -r pleft ptop _ _ <<<"$(tool editrect ZemvoE2ETarget 2)"
  countBefore=$(conversions)
  xdotool mousemove $((pleft + 5)) $((ptop + 5)) click 1
  waitFor 10 passwordFocus || fail "the hook did not learn that the focus is in the password box"
  typeKeys 'rfr '
  xdotool key --delay 80 Shift_L Shift_L
  xdotool key ctrl+shift+l
  sleep 0.6
  password=$(tool gettext ZemvoE2ETarget 2)
  if [[ $password == "$(hex16 'rfr ')" ]]; then pass "a password box keeps «rfr » as typed, hotkeys included"; else
    fail "the password box holds $password, expected $(hex16 'rfr ')"
  fi
  if (($(conversions) == countBefore)); then pass "nothing typed into the password box is counted"; else
    fail "the count moved from $countBefore to $(conversions) in the password box"
  fi
  tool clear ZemvoE2ETarget
  focusTarget click
  waitFor 10 ordinaryFocus || fail "the hook did not learn that the focus left the password box"
  typeKeys 'vbh '
  expectText "the ordinary box right after the password box converts" 'мир '
  xdotool key Home

  # A click into the password box the moment a word ends, while its correction is on its way (the
  # worker waits 10 ms before it sends): the correction still lands in the text box, and what is
  # typed after the click lands in the password box.
  tool clear ZemvoE2ETarget
  focusTarget click
  passwordBefore=$(tool gettext ZemvoE2ETarget 2)
  # (Nothing chains after xdotool's type; key stops at the next command.)
  typeKeys 'ntrcn'
  xdotool key --delay 0 space mousemove $((pleft + 2)) $((ptop + 3)) click 1
  typeKeys 'vbh'
  clickLanded() {
    password=$(tool gettext ZemvoE2ETarget 2)
    textIs 'текст ' && [[ $password == "$(hex16 'vbh')"* || $password == *"$(hex16 'vbh')" ]] &&
      ((${#password} > ${#passwordBefore}))
  }
  if waitFor 10 clickLanded; then
    pass "a click during a correction: the correction lands before it, the keys after it land where it points"
  else
    fail "a click during a correction: the text box holds $(tool gettext ZemvoE2ETarget), the password box $password (before: $passwordBefore)"
  fi
  tool clear ZemvoE2ETarget
  focusTarget click

  # A click into another window between the two halves of a word: no Backspace reaches that
  # window beyond what was typed there, and nothing of the first half is retyped there (a fault
  # would leave «привет » in notepad). Wine's notepad, moved beside the target.
  wine notepad >/dev/null 2>&1 &
  pids+=($!)
  if waitFor 20 hasWindow Notepad && tool move Notepad 760 100 480 300 >/dev/null; then
    sleep 0.3
    read -r nleft ntop _ _ <<<"$(tool editrect Notepad)"
    tool clear ZemvoE2ETarget
    focusTarget click
    typeKeys 'gh'
    xdotool mousemove $((nleft + 40)) $((ntop + 20)) click 1
    waitFor 10 eval '[[ $(tool foreground) == Notepad ]]' || fail "the click did not bring notepad forward"
    typeKeys 'bdtn '
    eachKeptItsOwn() {
      notes=$(tool gettext Notepad)
      [[ $notes == "$(hex16 'bdtn ')" || $notes == "$(hex16 'ивет ')" ]] && textIs 'gh'
    }
    if waitFor 10 eachKeptItsOwn && sleep 0.6 && eachKeptItsOwn; then
      pass "a click into another window mid-word: each window keeps only what was typed into it"
    else
      fail "after a click into notepad mid-word: notepad holds $notes, the target $(tool gettext ZemvoE2ETarget)"
    fi
    tool close Notepad >/dev/null
    waitFor 15 noWindow Notepad
    focusTarget click
  else
    fail "notepad did not start"
  fi

  # The hook removed behind the program's back (as Windows does with a hook that timed out) comes
  # back by itself once input arrives that it did not see. First the control: right after the
  # removal a word is left alone.
  tool clear ZemvoE2ETarget
  # Wine now and then fails to start a process: the removal is asked for again, and every failed try
  # is shown.
  dropTries=
  for attempt in 1 2 3; do
    dropOut=$(tool sendnamed ZemvoHiddenWindow ZemvoTestDropHook)
    dropRc=$?
    ((dropRc == 0)) && break
    dropTries+=" [try $attempt: exit $dropRc, $dropOut]"
  done
  if ((dropRc != 0)); then fail "the hook could not be removed:$dropTries"
  elif [[ -n $dropTries ]]; then echo "e2e: the hook was removed after failed tries:$dropTries"; fi
  # The watchdog takes input as unseen only from 0.5 s after the last event the hook saw (the probe key).
  sleep 0.6
  typeKeys 'vbh '
  expectTextStays "with the hook removed, a word is left alone" 'vbh '
  # The watchdog checks every second: a word typed before it has put the hook back is left alone.
  hookConverts() {
    tool clear ZemvoE2ETarget
    xdotool key Home
    typeKeys 'rfr '
    waitFor 3 textIs 'как '
  }
  if waitFor 15 hookConverts; then pass "the hook is installed again within seconds"; else
    fail "the hook is not back: the text box holds $(tool gettext ZemvoE2ETarget)"
  fi

  # A program that hangs in an accessibility query does not stop the focus reports: after it took
  # the focus, the password box is still known as one within seconds («rfr » and double Shift there
  # convert nothing). A watcher blocked in the query would still judge the keys by the text box.
  hangExe=$(dirname "$targetExe")/zemvo-e2e-hang.exe
  hangLog=$WINEPREFIX/drive_c/e2e/hang.txt
  rm -f "$hangLog"
  wine "$hangExe" 30000 'C:\e2e\hang.txt' >/dev/null 2>&1 &
  pids+=($!)
  hangPid=$!
  if waitFor 20 hasWindow ZemvoE2EHang; then
    read -r hleft htop _ _ <<<"$(tool editrect ZemvoE2EHang)"
    xdotool mousemove $((hleft + 5)) $((htop + 5)) click 1
    if waitFor 15 test -s "$hangLog"; then
      countBefore=$(conversions)
      passwordBefore=$(tool gettext ZemvoE2ETarget 2)
      xdotool mousemove $((pleft + 2)) $((ptop + 3)) click 1
      waitFor 10 passwordFocus || fail "the hook did not learn of the password box behind the hanging program"
      typeKeys 'rfr '
      xdotool key --delay 80 Shift_L Shift_L
      sleep 0.8
      password=$(tool gettext ZemvoE2ETarget 2)
      if (($(conversions) == countBefore)) && [[ $password == *"$(hex16 'rfr ')"* ]]; then
        pass "a program hanging in an accessibility query does not stop the focus reports"
      else
        fail "after a program hung in an accessibility query: count $countBefore -> $(conversions), the password box $password (before: $passwordBefore)"
      fi
    else
      fail "the hanging window got no accessibility query"
    fi
    kill "$hangPid" 2>/dev/null
  else
    fail "the hanging window did not start"
  fi
  focusTarget click
  stopTarget || fail "the target did not close"
fi

# --- Closing the program removes its tray icon --------------------------------
tool close ZemvoHiddenWindow >/dev/null
if waitFor 15 notAlive "$first"; then pass "Zemvo.exe ends when its window is closed"; else fail "Zemvo.exe still running after close"; fi
shootUntil tray-removed pinkBelow 1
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
# Well past a warm Wine start: still alive, and still without a window of its own, it is waiting.
sleep 3
if alive "$waiting" && [[ $(tool count ZemvoHiddenWindow) == 1 ]]; then
  pass "a restart with --after-update waits while the previous instance runs"
else
  fail "the restarted instance gave up or did not wait while the previous one ran"
fi
tool close ZemvoHiddenWindow >/dev/null
if waitFor 15 notAlive "$restarted" && waitFor 15 hasWindow ZemvoHiddenWindow && alive "$waiting"; then
  pass "it takes over when the previous instance ends"
else
  fail "the waiting instance did not take over"
fi
tool close ZemvoHiddenWindow >/dev/null
waitFor 15 notAlive "$waiting" || fail "the last instance did not end"

# --- With automatic switching off, words are left alone -----------------------
if [[ -e $settingsFile ]]; then
  sed -i 's/"auto_switch": *true/"auto_switch": false/' "$settingsFile"
  startZemvo
  noAuto=$lastPid
  if waitFor 15 hasWindow ZemvoHiddenWindow && startTarget target.exe; then
    typeKeys 'ckjdj '
    expectTextStays "with auto_switch false «ckjdj » stays" 'ckjdj '
    # The control: this copy's hook is there, double Shift still converts the word.
    xdotool key --delay 80 Shift_L Shift_L
    expectText "with auto_switch false double Shift still converts «ckjdj »" 'слово '
    xdotool key Home
    stopTarget || fail "the target did not close"
  else
    fail "auto_switch false: the program or the target did not start"
  fi
  tool close ZemvoHiddenWindow >/dev/null
  waitFor 15 notAlive "$noAuto" || fail "the program did not end"
else
  fail "no settings file at $settingsFile"
fi

echo "e2e: $failures failure(s); screenshots in $artifacts"
((failures == 0))
