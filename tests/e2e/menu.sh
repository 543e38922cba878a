#!/usr/bin/env bash
# menu.sh ZEMVO_EXE TARGET_EXE TOOL_EXE WORK_DIR
#
# End-to-end tests of the tray menu and autostart of Zemvo.exe under Wine,
# driven as a person would: a click on the tray icon (Wine's fallback "Wine
# System Tray" window), then clicks and keys on the open menu; each command is
# checked by its effect (the settings file, words typed into a text box, the
# Run value, the tray icon's colours). The menu's items, check marks and
# positions are read inside Zemvo's own process by the tool's menu spy.
# Uses the Wine prefix of run.sh under WORK_DIR (ctest runs the two one at a
# time); screenshots are left in WORK_DIR/menu-artifacts. Every process started
# here is stopped on exit. Exit code 0 when every check passed.
set -uo pipefail

zemvoExe=$(realpath "$1")
targetExe=$(realpath "$2")
toolExe=$(realpath "$3")
work=$(realpath -m "$4")
source "$(dirname "$0")/session.sh"
useArtifacts "$work/menu-artifacts"
useRussianLocale

startSession 110 || exit 1

# A space in the folder: the Run value must quote the path.
folder='menu app'
dir=$WINEPREFIX/drive_c/$folder
win="C:\\$folder"
rm -rf "$dir"
mkdir -p "$dir/AppData"
pointAppDataAt "$win\\AppData"
cp "$zemvoExe" "$dir/Zemvo.exe"
cp "$targetExe" "$dir/target.exe"
settingsFile=$dir/AppData/Zemvo/config.json
runKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
personalizeKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'
wine reg delete "$runKey" /v Zemvo /f >/dev/null 2>&1
wine reg add "$personalizeKey" /v SystemUsesLightTheme /t REG_DWORD /d 0 /f >/dev/null 2>&1
# Wine hands web addresses to the programs listed under WineBrowser: a recorder stands in for
# the browser, so the download page is never fetched.
openedURLs=$work/menu-opened-urls.txt
rm -f "$openedURLs"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$openedURLs" >"$work/record-url.sh"
chmod +x "$work/record-url.sh"
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$work/record-url.sh" /f >/dev/null 2>&1

# --- Zemvo, the text box, the tray icon --------------------------------------
startZemvo() {
  wine "$win\\Zemvo.exe" >/dev/null 2>&1 &
  zemvoPid=$!
  pids+=($!)
  waitFor 20 hasWindow ZemvoHiddenWindow
}
startTarget() {
  wine "$win\\target.exe" "$win\\layouts.txt" >/dev/null 2>&1 &
  pids+=($!)
  waitFor 20 hasWindow ZemvoE2ETarget
}
# typeInTarget TEXT [KEYS...]: empties the text box, clicks into it, types TEXT, then presses KEYS.
typeInTarget() {
  tool clear ZemvoE2ETarget >/dev/null
  focusTarget click || return 1
  xdotool type --delay 40 "$1"
  shift
  (($# == 0)) || xdotool key --delay 80 "$@"
}
setting() { tr -d ' \n' <"$settingsFile" 2>/dev/null | grep -o "\"$1\":[a-z0-9]*" | cut -d: -f2; }
settingIs() { [[ $(setting "$1") == "$2" ]]; }

# iconPixels FILE: the pixels of any state's outline in the tray of the screenshot FILE.
iconPixels() {
  local state n=0
  for state in active flash paused update; do n=$((n + $(trayPixels "$1" "${stateColour[$state]}"))); done
  echo "$n"
}
noIcon() { (($(iconPixels "$1") == 0)); }

setTheme() {
  wine reg add "$personalizeKey" /v SystemUsesLightTheme /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  tool post ZemvoHiddenWindow 8002 >/dev/null
  sleep 0.4
}

# --- The menu opens with the settings, the autostart value and the count ------
startZemvo || { echo "Zemvo.exe did not start"; exit 1; }
startTarget || { echo "the text box did not appear"; exit 1; }
waitFor 10 trayShown || fail "no tray icon window"
expectTrayShown active dark tray-active-dark

if openMenu 1; then
  sleep 0.3
  trayShot menu-open
  expected=$'1|0|Zemvo v1.2.0 · исправлений: 0\n-\n1|1001|Автопереключение\n1|1002|Двойной Shift (⇧⇧)
0|1003|Запускать при старте Windows\n1|1004|Автообновление в простое\n-\n0|1005|Проверить обновления
0|1007|Страница загрузки…\n-\n0|1008|Пауза\n0|1010|Настройки…\n0|1009|Выход'
  # «Не исправлять в …» (1020) depends on which program had the focus before: checked on its own below.
  summary=$(menuSummary | grep -v '^[01]|1020|')
  if [[ $summary == "$expected" ]]; then pass "a left click opens the thirteen items with the default check marks"; else
    fail "the menu reads:"$'\n'"$summary"$'\n'"expected:"$'\n'"$expected"
  fi
  xdotool key Escape
  if waitFor 15 menuClosed && [[ ! -e $settingsFile ]]; then pass "Esc closes the menu and runs nothing"; else
    fail "Esc: menu still open or the settings were written"
  fi
else
  trayShot menu-missing
  fail "a left click on the tray icon opens no menu"
fi

if menuCommand 0 && [[ ! -e $settingsFile ]] && alive "$zemvoPid"; then pass "choosing the first line runs nothing"; else
  fail "choosing the first line"
fi

# --- Automatic correction off and on -----------------------------------------
if openMenu 3 && chooseItem 1001; then
  pass "a right click opens the same menu"
  if waitFor 15 settingIs auto_switch false && settingIs double_shift true && settingIs auto_install_updates true; then
    pass "«Автопереключение» off writes auto_switch false and nothing else"
  else
    fail "after «Автопереключение» off the settings read: $(tr -d ' \n' <"$settingsFile" 2>/dev/null)"
  fi
  typeInTarget 'ghbdtn '
  expectTextStays "with automatic correction off «ghbdtn » stays" 'ghbdtn '
  if openMenu && ! itemChecked 1001 && chooseItem 1001 && waitFor 15 settingIs auto_switch true; then
    pass "the item shows the switch off; choosing it again writes auto_switch true"
  else
    fail "«Автопереключение» on again: auto_switch $(setting auto_switch)"
  fi
  typeInTarget 'ghbdtn '
  shootFlash tray-flash-dark
  expectText "with automatic correction on again «ghbdtn » becomes «привет »" 'привет '
  expectTray flash dark tray-flash-dark
  waitFor 15 settingIs total_conversions 1
  sleep 0.8
  if openMenu && [[ $(itemText 0) == 'Zemvo v1.2.0 · исправлений: 1' ]] && itemChecked 1001; then
    pass "the first line shows the correction count: $(itemText 0)"
  else
    fail "first line after one correction: $(itemText 0)"
  fi
  closeMenu
else
  fail "a right click and «Автопереключение» did not work"
fi

# --- Double Shift off and on --------------------------------------------------
if menuCommand 1002 && waitFor 15 settingIs double_shift false; then
  pass "«Двойной Shift» off writes double_shift false"
  typeInTarget 'ghbdtn' Shift_L Shift_L
  expectTextStays "with double Shift off two Shift taps leave «ghbdtn»" 'ghbdtn'
  xdotool key Home
  if menuCommand 1002 && waitFor 15 settingIs double_shift true; then
    typeInTarget 'ghbdtn' Shift_L Shift_L
    expectText "with double Shift on again two Shift taps make «привет»" 'привет'
    xdotool key Home
  else
    fail "«Двойной Shift» on again"
  fi
else
  fail "«Двойной Shift» off: double_shift $(setting double_shift)"
fi

# --- Automatic installation off -----------------------------------------------
if menuCommand 1004 && waitFor 15 settingIs auto_install_updates false && openMenu && ! itemChecked 1004; then
  pass "«Автообновление в простое» off writes auto_install_updates false and the item shows it"
else
  fail "«Автообновление в простое» off: auto_install_updates $(setting auto_install_updates)"
fi
closeMenu

# --- Excluding the program used last ------------------------------------------
excluded() { tr -d ' \n' <"$settingsFile" 2>/dev/null | grep -q '"excluded_processes":\[[^]]*"target\.exe"'; }
focusTarget click
if openMenu && [[ $(itemText 1020) == 'Не исправлять в target.exe' ]] && ! itemChecked 1020 && chooseItem 1020 &&
  waitFor 15 excluded; then
  pass "«Не исправлять в target.exe» names the program used last and adds it to excluded_processes"
  typeInTarget 'ghbdtn '
  expectTextStays "in the excluded program «ghbdtn » stays" 'ghbdtn '
  focusTarget click
  if openMenu && itemChecked 1020 && chooseItem 1020 && waitFor 15 bash -c "! grep -q target.exe '$settingsFile'"; then
    pass "the item shows the program excluded; choosing it again takes it off the list"
    typeInTarget 'ghbdtn '
    expectText "corrected again there: «ghbdtn » becomes «привет »" 'привет '
  else
    fail "«Не исправлять в target.exe» again: $(tr -d ' \n' <"$settingsFile")"
  fi
else
  trayShot menu-exclude
  fail "«Не исправлять в …»: the item reads «$(itemText 1020)», settings $(tr -d ' \n' <"$settingsFile")"
fi
closeMenu

# --- The settings file edited while Zemvo runs ---------------------------------
# Another program writes a new word chord: it applies without a restart, and the old chord no longer
# converts. Typed again until it does, for at most 20 s: the change is noticed within about a second.
printf '%s' '{"auto_install_updates": false, "secondary_hotkey_keys": "Alt+F9"}' >"$settingsFile"
newChordConverts() { typeInTarget 'ghbdtn' alt+F9 && sleep 0.3 && textIs 'привет'; }
if waitFor 20 newChordConverts; then
  pass "a chord written into config.json from outside converts at once («ghbdtn» Alt+F9 → «привет»)"
  typeInTarget 'ghbdtn' ctrl+shift+l
  expectTextStays "the old chord Ctrl+Shift+L does nothing then" 'ghbdtn'
  xdotool key Home
else
  fail "the chord written from outside: the text box holds $(tool gettext ZemvoE2ETarget)"
fi
printf '%s' '{"auto_install_updates": false}' >"$settingsFile"
oldChordConverts() { typeInTarget 'ghbdtn' ctrl+shift+l && sleep 0.3 && textIs 'привет'; }
if waitFor 20 oldChordConverts; then pass "the chord's key removed from outside: Ctrl+Shift+L converts again"; else
  fail "after removing the chord's key: the text box holds $(tool gettext ZemvoE2ETarget)"
fi
xdotool key Home

# --- The download page ----------------------------------------------------------
if menuCommand 1007 && waitFor 10 grep -qxE 'https://[A-Za-z0-9.-]+/zemvo/' "$openedURLs"; then
  pass "«Страница загрузки…» opens $(head -n1 "$openedURLs") in the browser"
else
  fail "«Страница загрузки…» opened: $(tr '\n' ' ' <"$openedURLs" 2>/dev/null)"
fi

# --- Checking for updates while the server is unreachable ---------------------
# The Windows test build asks localhost, where nothing listens on port 443 unless another
# test's server runs at the same time on this machine.
listening443() { (exec 3<>/dev/tcp/127.0.0.1/443) 2>/dev/null || (exec 3<>/dev/tcp/::1/443) 2>/dev/null; }
if listening443; then
  echo "SKIP: something listens on localhost:443, so the update server is not unreachable"
elif menuCommand 1005 && waitFor 40 readBox; then
  sleep 0.3
  trayShot box-unreachable
  if [[ $boxText == 'сервер обновлений недоступен' ]]; then pass "«Проверить обновления» with no server says «$boxText»"; else
    fail "«Проверить обновления» with no server shows «$boxText»"
  fi
  if pressBoxButton 1; then pass "OK closes the message box"; else fail "the message box stays after OK"; fi
else
  fail "«Проверить обновления» with no server: no message box titled Zemvo"
fi

# --- Autostart ----------------------------------------------------------------
runValue() { wine reg query "$runKey" /v Zemvo 2>/dev/null | tr -d '\r' | sed -n 's/^ *Zemvo *REG_SZ *//p'; }
noRunValue() { ! wine reg query "$runKey" /v Zemvo >/dev/null 2>&1; }
runValueIs() { [[ $(runValue) == "$1" ]]; }
quotedPath="\"$win\\Zemvo.exe\""
if menuCommand 1003 && waitFor 15 runValueIs "$quotedPath"; then
  pass "autostart on writes the quoted path: $(runValue)"
else
  fail "autostart on: the Run value reads «$(runValue)», expected «$quotedPath»"
fi
if openMenu && itemChecked 1003 && chooseItem 1003 && waitFor 15 noRunValue; then
  pass "the item shows autostart on; choosing it again deletes the value"
else
  fail "autostart off: the Run value reads «$(runValue)»"
fi
wine reg add "$runKey" /v Zemvo /t REG_SZ /d '"D:\Other\Zemvo.exe"' /f >/dev/null 2>&1
if waitFor 15 runValueIs '"D:\Other\Zemvo.exe"' && openMenu && itemChecked 1003; then
  pass "a value written by another program shows as on"
else
  fail "a value written by another program: the Run value reads «$(runValue)», the menu:"$'\n'"$(menuSummary)"
fi
closeMenu
# 1100 units: longer than the 2048-byte read, so it reads as off and the toggle rewrites it.
wine reg add "$runKey" /v Zemvo /t REG_SZ /d "$(printf 'x%.0s' {1..1100})" /f >/dev/null 2>&1
if openMenu && ! itemChecked 1003 && chooseItem 1003 && waitFor 15 runValueIs "$quotedPath" && alive "$zemvoPid"; then
  pass "a value longer than the read buffer shows as off and the toggle rewrites it"
else
  fail "an over-long value: the Run value reads «$(runValue | cut -c1-60)»"
fi
menuCommand 1003 && waitFor 15 noRunValue || fail "autostart off at the end"

# --- Pause and resume, on a dark and a light taskbar --------------------------
if menuCommand 1008; then
  expectTrayShown paused dark tray-paused-dark
  countBefore=$(setting total_conversions)
  typeInTarget 'ghbdtn '
  expectTextStays "paused: «ghbdtn » stays" 'ghbdtn '
  typeInTarget 'ghbdtn' Shift_L Shift_L
  expectTextStays "paused: double Shift does nothing" 'ghbdtn'
  typeInTarget 'ntrcn' ctrl+shift+l
  expectTextStays "paused: Ctrl+Shift+L does nothing" 'ntrcn'
  xdotool key Home
  check "paused: the correction count stays" settingIs total_conversions "$countBefore"
  setTheme 1
  expectTrayShown paused light tray-paused-light
  if openMenu && [[ $(itemText 1008) == 'Включить обратно' ]]; then
    sleep 0.3
    trayShot menu-paused
    chooseItem 1008
    expectTrayShown active light tray-active-light
    typeInTarget 'ghbdtn '
    shootFlash tray-flash-light
    expectText "resumed: «ghbdtn » becomes «привет »" 'привет '
    expectTray flash light tray-flash-light
  else
    fail "paused: the item reads «$(itemText 1008)», expected «Включить обратно»"
  fi
  setTheme 0
else
  fail "«Пауза» did not open or run"
fi

# --- Exit while paused; a restart is not paused -------------------------------
sleep 0.8
if menuCommand 1008 && openMenu && chooseItem 1009; then
  if waitFor 15 notAlive "$zemvoPid"; then pass "«Выход» ends the process"; else fail "Zemvo.exe still runs after «Выход»"; fi
  shootUntil after-exit noIcon
  icon=$(iconPixels "$artifacts/after-exit.png")
  if ((icon == 0)) && noWindow ZemvoHiddenWindow && menuClosed; then
    pass "«Выход» removes the icon and leaves no window behind"
  else
    fail "after «Выход»: icon pixels $icon, hidden window $(hasWindow ZemvoHiddenWindow && echo left || echo gone)"
  fi
else
  fail "pause and «Выход»"
fi
if startZemvo && waitFor 10 trayShown && openMenu && [[ $(itemText 1008) == 'Пауза' ]]; then
  closeMenu
  expectTrayShown active dark tray-after-restart
  typeInTarget 'ghbdtn '
  expectText "after a restart the program is not paused: «ghbdtn » becomes «привет »" 'привет '
  menuCommand 1009 && waitFor 15 notAlive "$zemvoPid" || fail "the restarted program did not exit"
else
  fail "the restarted program's menu: «$(itemText 1008)»"
fi
tool close ZemvoE2ETarget >/dev/null

echo "e2e menu: $failures failure(s); screenshots in $artifacts"
((failures == 0))
