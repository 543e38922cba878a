#!/usr/bin/env bash
# settings.sh ZEMVO_EXE TARGET_EXE TOOL_EXE WORK_DIR
#
# End-to-end test of the settings window of Zemvo.exe under Wine, driven as a
# person would: «Настройки…» chosen on the real tray menu, clicks on the
# controls, keys typed into its boxes, Ctrl+Tab between the pages and Esc to
# close it. Each change is checked in the settings file and in what typing
# into a text box does at once. Screenshots of every page, at 100 % and at
# 150 % (LogPixels 144), are left in WORK_DIR/settings-artifacts. Uses the Wine
# prefix of run.sh under WORK_DIR. Exit code 0 when every check passed.
set -uo pipefail

zemvoExe=$(realpath "$1")
targetExe=$(realpath "$2")
toolExe=$(realpath "$3")
work=$(realpath -m "$4")
source "$(dirname "$0")/session.sh"
useArtifacts "$work/settings-artifacts"
useRussianLocale

desktopKey='HKCU\Control Panel\Desktop'
setDpi() { wine reg add "$desktopKey" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }
# The prefix is shared with the other tests: it goes back to 100 % however this script ends.
trap 'setDpi 96; cleanup' EXIT

startSession 120 || exit 1
setDpi 96

dir=$WINEPREFIX/drive_c/settings
win='C:\settings'
rm -rf "$dir"
mkdir -p "$dir/AppData"
pointAppDataAt "$win\\AppData"
cp "$zemvoExe" "$dir/Zemvo.exe"
cp "$targetExe" "$dir/target.exe"
settingsFile=$dir/AppData/Zemvo/config.json

startZemvo() {
  wine "$win\\Zemvo.exe" >/dev/null 2>&1 &
  zemvoPid=$!
  pids+=($!)
  waitFor 20 hasWindow ZemvoHiddenWindow && waitFor 10 trayShown
}
typeInTarget() {
  tool clear ZemvoE2ETarget >/dev/null
  focusTarget click || return 1
  xdotool type --delay 40 "$1"
}
compactSettings() { tr -d ' \n' <"$settingsFile" 2>/dev/null; }
setting() { compactSettings | grep -o "\"$1\":[a-z0-9]*" | cut -d: -f2; }
textSetting() { compactSettings | grep -o "\"$1\":\"[^\"]*\"" | cut -d'"' -f4; }
textSettingIs() { [[ $(textSetting "$1") == "$2" ]]; }
settingIs() { [[ $(setting "$1") == "$2" ]]; }
# listHas KEY ENTRY: the list under KEY in the settings file holds "ENTRY".
listHas() { compactSettings | grep -o "\"$1\":\[[^]]*\]" | grep -qF "\"$2\""; }
listLacks() { ! listHas "$@"; }

# The settings window and its controls, read by the tool.
sheetShown() { wine "$toolExe" sheet >/dev/null 2>&1; }
sheetClosed() { ! sheetShown; }
# readControl ID: the visible control's middle into controlX/controlY, its tick into controlChecked.
readControl() {
  local line hex
  line=$(tool control "$1") || return 1
  [[ -n $line ]] || return 1
  read -r controlX controlY controlChecked hex <<<"$line"
  controlText=$(fromHex "$hex")
}
clickControl() { readControl "$1" && xdotool mousemove "$controlX" "$controlY" click 1; }
controlChecked() { readControl "$1" && ((controlChecked == ${2:-1})); }
# sheetShot NAME: the window alone, cut from a screenshot of the screen.
sheetShot() {
  local left top right bottom
  sleep 0.4
  read -r left top right bottom <<<"$(tool sheet)"
  import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$artifacts/$1.png"
}
# openSettings: «Настройки…» on the tray menu, then a click on the window's bottom left corner, an empty
# spot, to give it the keyboard as a person would (Wine ignores a bare X focus change once Zemvo has
# brought its own window to the foreground).
openSettings() {
  local left top right bottom
  menuCommand 1010 && waitFor 10 sheetShown || return 1
  read -r left top right bottom <<<"$(tool sheet)"
  xdotool mousemove $((left + 4)) $((bottom - 4)) click 1
}
# showPage ID: Ctrl+Tab until the page holding the control ID shows. Four pages, and Ctrl+Tab goes
# round: a page shown too late for its check is met again on the next round.
showPage() {
  local press
  for press in 0 1 2 3 4 5 6 7; do
    ((press == 0)) || xdotool key ctrl+Tab
    waitFor 2 readControl "$1" && return 0
  done
  return 1
}

# Control ids (settings_ui/control_ids.h).
autoSwitchBox=1100
wordKey=1400
wordKeyRefusal=1401
exceptionWord=1202
programName=1301
programRemove=1306

startZemvo || { echo "Zemvo.exe did not start"; exit 1; }
wine "$win\\target.exe" "$win\\layouts.txt" >/dev/null 2>&1 &
pids+=($!)
waitFor 20 hasWindow ZemvoE2ETarget || { echo "the text box did not appear"; exit 1; }
# Below the settings window, which opens in the middle of the screen, so that a click reaches either.
tool move ZemvoE2ETarget 700 780 500 200 >/dev/null

# --- «Основные»: a switch applies at once ---------------------------------------
if openSettings; then
  pass "«Настройки…» on the tray menu opens the settings window"
  sheetShot general-100
  check "the switches show the settings: automatic correction on" controlChecked $autoSwitchBox 1
  if clickControl $autoSwitchBox && waitFor 15 settingIs auto_switch false; then
    pass "unticking «Исправлять слова автоматически» writes auto_switch false"
  else
    fail "after the click auto_switch reads $(setting auto_switch)"
  fi
  typeInTarget 'ghbdtn '
  expectTextStays "with the switch off «ghbdtn » stays" 'ghbdtn '
  # A second «Настройки…» brings the same window back in front of the text box.
  if openSettings && waitFor 15 readControl $autoSwitchBox && clickControl $autoSwitchBox &&
    waitFor 15 settingIs auto_switch true; then
    pass "a second «Настройки…» brings the window to the front; ticking the box again writes auto_switch true"
  else
    fail "the window did not come back or the switch did not turn on: auto_switch $(setting auto_switch)"
  fi
  check "one settings window, not two" [ "$(tool count '#32770')" -le 1 ]
  typeInTarget 'ghbdtn '
  expectText "with the switch on again «ghbdtn » becomes «привет »" 'привет '
else
  fail "«Настройки…» opened no window"
  sheetShot settings-missing
fi

# --- «Клавиши»: a chord is captured by pressing it; a refused one is explained -------
refusalShown() { readControl $wordKeyRefusal && [[ -n $controlText ]]; }
refusalGone() { readControl $wordKeyRefusal && [[ -z $controlText ]]; }
if openSettings && showPage $wordKey; then
  sheetShot keys-100
  clickControl $wordKey
  xdotool key ctrl+alt+k
  if waitFor 15 refusalShown && ! textSettingIs secondary_hotkey_keys 'Ctrl+Alt+K'; then
    pass "Ctrl+Alt+K is refused with «$controlText» and not stored"
  else
    fail "Ctrl+Alt+K: refusal «$controlText», secondary_hotkey_keys $(textSetting secondary_hotkey_keys)"
  fi
  sheetShot keys-refused-100
  xdotool key ctrl+shift+k
  if waitFor 15 textSettingIs secondary_hotkey_keys 'Ctrl+Shift+K' && waitFor 15 refusalGone; then
    pass "Ctrl+Shift+K pressed in the control writes secondary_hotkey_keys \"Ctrl+Shift+K\""
  else
    fail "after Ctrl+Shift+K secondary_hotkey_keys reads «$(textSetting secondary_hotkey_keys)»"
  fi
  typeInTarget 'ntrcn'
  xdotool key ctrl+shift+k
  expectText "the new chord converts at once: «ntrcn» becomes «текст»" 'текст'
  typeInTarget 'ntrcn'
  xdotool key ctrl+shift+l
  expectTextStays "the old chord Ctrl+Shift+L does nothing now" 'ntrcn'
else
  fail "Ctrl+Tab did not show «Клавиши»"
fi

# --- «Исключения»: a word typed into the window is added, not corrected ------------
if openSettings && showPage $exceptionWord; then
  sheetShot exceptions-100
  clickControl $exceptionWord
  xdotool type --delay 60 'ghbdtn'
  xdotool key Return
  if waitFor 15 listHas user_exceptions ghbdtn; then
    pass "a word typed into «Слово» and Enter adds «ghbdtn» to user_exceptions (Zemvo left its own box alone)"
  else
    fail "user_exceptions after adding: $(compactSettings | grep -o '"user_exceptions":\[[^]]*\]')"
  fi
  typeInTarget 'ghbdtn '
  expectTextStays "the new exception applies at once: «ghbdtn » stays" 'ghbdtn '
else
  fail "Ctrl+Tab did not show «Исключения»"
fi

# --- «Программы»: an excluded program is left alone at once ------------------------
if openSettings && showPage $programName; then
  sheetShot programs-100
  clickControl $programName
  xdotool type --delay 60 'target.exe'
  xdotool key Return
  if waitFor 15 listHas excluded_processes target.exe; then
    pass "«target.exe» typed into the name box and Enter is added to excluded_processes"
  else
    fail "excluded_processes after adding: $(compactSettings | grep -o '"excluded_processes":\[[^]]*\]')"
  fi
  typeInTarget 'ntrcn '
  expectTextStays "the excluded program is left alone at once: «ntrcn » stays" 'ntrcn '
  # The list by keyboard: the new entry is the last one; «Удалить» removes it.
  if openSettings && readControl 1300 && xdotool mousemove "$controlX" "$controlY" click 1 && xdotool key End &&
    clickControl $programRemove && waitFor 15 listLacks excluded_processes target.exe; then
    pass "selecting the last program and «Удалить» removes target.exe"
    typeInTarget 'ntrcn '
    expectText "and typing there is corrected again: «ntrcn » becomes «текст »" 'текст '
  else
    fail "removing target.exe: $(compactSettings | grep -o '"excluded_processes":\[[^]]*\]')"
  fi
else
  fail "Ctrl+Tab did not show «Программы»"
fi

# --- Esc closes the window ------------------------------------------------------------
if openSettings; then
  xdotool key Escape
  if waitFor 15 sheetClosed && alive "$zemvoPid"; then pass "Esc closes the settings window"; else
    fail "the settings window stays after Esc"
  fi
fi

# --- 150 %: the pages again, for the eye ------------------------------------------------
menuCommand 1009 && waitFor 15 notAlive "$zemvoPid" || fail "Zemvo.exe did not exit"
setDpi 144
if startZemvo && openSettings; then
  sheetShot general-150
  showPage $wordKey && sheetShot keys-150
  showPage $exceptionWord && sheetShot exceptions-150
  showPage $programName && sheetShot programs-150
  xdotool key Escape
  waitFor 15 sheetClosed || fail "the window at 150 % did not close"
  pass "the pages at 150 % are in $artifacts"
else
  fail "the settings window at 150 % did not open"
fi
menuCommand 1009 && waitFor 15 notAlive "$zemvoPid" || fail "Zemvo.exe did not exit at the end"
tool close ZemvoE2ETarget >/dev/null

echo "e2e settings: $failures failure(s); screenshots in $artifacts"
((failures == 0))
