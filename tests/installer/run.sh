#!/usr/bin/env bash
# run.sh ZEMVO ZEMVO_NEXT TOOL STUBBORN WORK_DIR
#
# The setup program end to end under Wine, in a prefix made afresh under WORK_DIR on every
# run (nothing of an earlier run can hide a file or value left behind). ZEMVO (1.2.0) and
# ZEMVO_NEXT (1.3.0) are packed into setup programs by installer/make-setup.sh, then:
#   0. the setup program's window speaks Russian in a Russian session and English otherwise;
#   1. a silent install: the files, the Start-menu shortcut, every value of the uninstall
#      entry, the Run value, Zemvo running from the installed folder;
#   2. the 1.3.0 setup over the running 1.2.0: the old process ends, one copy runs, the new
#      version is in place and in the entry, the settings file is untouched;
#   3. a silent uninstall: nothing of Zemvo is left but its settings folder;
#   4. a copy whose start with Windows was switched off keeps it off through an upgrade;
#   5. a silent uninstall with /RemoveSettings: nothing of Zemvo is left at all;
#   6. a running "Zemvo" that refuses to close (STUBBORN): the silent setup gives up with exit
#      code 2, installs nothing and does not kill it.
# Every process started here is stopped on exit. Exit code 0 when all passed.
set -uo pipefail

zemvoExe=$(realpath "$1")
nextExe=$(realpath "$2")
toolExe=$(realpath "$3")
stubbornExe=$(realpath "$4")
work=$(realpath -m "$5")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"

source "$here/../e2e/session.sh"
# No menu entries or icons for the host's desktop from the Start-menu shortcut.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"

started=$SECONDS
for v in 1.2.0:$zemvoExe 1.3.0:$nextExe; do
  bash "$here/../../installer/make-setup.sh" "${v#*:}" "${v%%:*}" "$work/ZemvoSetup-${v%%:*}.exe" \
    >"$work/makensis.log" 2>&1 || {
    echo "FAIL: makensis: $(cat "$work/makensis.log")"
    exit 1
  }
done

rm -rf "$WINEPREFIX"
useRussianLocale
startSession 140 || exit 1
echo "installer: the setup programs and a fresh prefix took $((SECONDS - started)) s"
drive=$WINEPREFIX/drive_c
cp "$work/ZemvoSetup-1.2.0.exe" "$work/ZemvoSetup-1.3.0.exe" "$drive/"
cp "$stubbornExe" "$drive/stubborn.exe"

winPath() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
localAppData=$(winPath LOCALAPPDATA)
appData=$(winPath APPDATA)
instWin="$localAppData\\Programs\\Zemvo"
# unixPath 'C:\…': the Linux path under drive_c (winepath answers through dosdevices/c:).
unixPath() { realpath -m "$(winepath -u "$1" 2>/dev/null)"; }
inst=$(unixPath "$instWin")
settings=$(unixPath "$appData\\Zemvo")
shortcut=$(unixPath "$appData\\Microsoft\\Windows\\Start Menu\\Programs\\Zemvo.lnk")
[[ -n $localAppData && -n $inst && -n $settings ]] || {
  echo "FAIL: the prefix's folders: LOCALAPPDATA «$localAppData», APPDATA «$appData»"
  exit 1
}
runKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

noKey() { ! wine reg query "$1" >/dev/null 2>&1; }
instances() { tool count ZemvoHiddenWindow; }
oneInstance() { [[ $(instances) == 1 ]]; }
noInstance() { [[ $(instances) == 0 ]]; }
# zemvoPid: the Linux process id of the installed Zemvo.exe of this prefix.
zemvoPid() { prefixPid '[Pp]rograms\\Zemvo\\Zemvo\.exe'; }
# setup VERSION [ARGS...]: runs that setup program and waits for it; its exit code.
setup() {
  local version=$1
  shift
  timeout 120 wine "C:\\ZemvoSetup-$version.exe" "$@" >/dev/null 2>&1
}
# uninstall ARGS...: the uninstaller copies itself to the temporary folder, starts that copy with
# "_?=<folder>" and returns at once. The entry and the folder going show that the copy runs; its
# work is over only when it has ended, since the settings go after them.
uninstallerRuns() { prefixPid '_\?='; }
uninstall() {
  wine "$instWin\\Uninstall.exe" "$@" >/dev/null 2>&1
  waitFor 60 noKey "$uninstallKey" && waitFor 30 missingFile "$inst" && waitFor 60 eval '! uninstallerRuns' &&
    waitFor 30 noInstance
}
# expectEntry VERSION: every value of the uninstall entry.
expectEntry() {
  local -A want=(
    [DisplayName]=Zemvo [DisplayVersion]=$1 [Publisher]=Zemvo [DisplayIcon]="$instWin\\Zemvo.exe,0"
    [InstallLocation]=$instWin [UninstallString]="\"$instWin\\Uninstall.exe\""
    [QuietUninstallString]="\"$instWin\\Uninstall.exe\" /S" [NoModify]=0x1 [NoRepair]=0x1
  )
  local name got bad=""
  for name in "${!want[@]}"; do
    got=$(regValue "$uninstallKey" "$name") || got="(missing)"
    [[ $got == "${want[$name]}" ]] || bad+=" $name=«$got» (want «${want[$name]}»)"
  done
  # EstimatedSize: kilobytes of the installed folder, within what the two files weigh.
  local size files
  size=$(regValue "$uninstallKey" EstimatedSize) && size=$((size)) || size=0
  files=$(du -k -c "$inst/Zemvo.exe" "$inst/Uninstall.exe" | tail -1 | cut -f1)
  ((size > 0 && size >= files - 8 && size <= files + 8)) || bad+=" EstimatedSize=$size KB (files: $files KB)"
  if [[ -z $bad ]]; then pass "the uninstall entry holds every value for $1"; else fail "the uninstall entry:$bad"; fi
}
runValueIsInstalled() { [[ $(regValue "$runKey" Zemvo) == "\"$instWin\\Zemvo.exe\"" ]]; }
noRunValue() { ! regValue "$runKey" Zemvo >/dev/null; }
# leftovers: every trace of Zemvo in the prefix's files and user registry, the settings aside.
leftovers() {
  find "$drive" -iname '*zemvo*' ! -path "$drive/ZemvoSetup-*" ! -path "$settings" ! -path "$settings/*" \
    ! -path "$drive/users/*/Temp/*" ! -path "$drive/users/*/AppData/Local/Temp/*" 2>/dev/null
  wine reg export 'HKCU\Software' "C:\\hkcu.reg" /y >/dev/null 2>&1
  iconv -f UTF-16LE -t UTF-8 "$drive/hkcu.reg" 2>/dev/null | tr -d '\r' | grep -i zemvo | grep -viF 'ZemvoSetup-'
  rm -f "$drive/hkcu.reg"
}

# --- 0. The language follows the system's -----------------------------------------------
# windowTitles: the titles of the visible windows with Zemvo in their name.
windowTitles() {
  local w titles=""
  for w in $(xdotool search --onlyvisible --name Zemvo 2>/dev/null); do titles+="$(xdotool getwindowname "$w")|"; done
  [[ -n $titles ]] && echo "$titles"
}
for want in "ru_RU.UTF-8:Установка Zemvo" "C:Zemvo Setup"; do
  LANG=${want%%:*} LC_ALL=${want%%:*} wine 'C:\ZemvoSetup-1.2.0.exe' >/dev/null 2>&1 &
  pids+=($!)
  setupPid=$!
  titles=""
  waitFor 30 windowTitles && titles=$(windowTitles)
  if [[ $titles == *"${want#*:}"* ]]; then pass "under LANG=${want%%:*} the setup window is «${want#*:}»"; else
    fail "under LANG=${want%%:*} the setup windows are «$titles», not «${want#*:}»"
  fi
  kill "$setupPid" 2>/dev/null
  waitFor 10 notAlive "$setupPid"
  waitFor 10 eval '! windowTitles'
done

# --- 1. A silent install -----------------------------------------------------------
# Settings of this user from before: the periodic update check is off, so that the installed
# program asks no server on this machine.
mkdir -p "$settings"
printf '%s\n' '{"auto_check_updates": false}' >"$settings/config.json"
settingsBefore=$(sha256sum <"$settings/config.json")
setup 1.2.0 /S
rc=$?
if ((rc == 0)) && cmp -s "$inst/Zemvo.exe" "$zemvoExe" && [[ -f $inst/Uninstall.exe ]]; then
  pass "the silent install put Zemvo.exe and Uninstall.exe into $instWin"
else
  fail "the silent install: exit code $rc, the folder holds: $(ls "$inst" 2>&1 | tr '\n' ' ')"
fi
if [[ $(ls "$inst") == $'Uninstall.exe\nZemvo.exe' ]]; then pass "nothing else is in the folder"; else
  fail "the folder holds: $(ls "$inst" | tr '\n' ' ')"
fi
if [[ -f $shortcut ]] && iconv -f UTF-16LE -t UTF-8 "$shortcut" 2>/dev/null | grep -qaF "$instWin\\Zemvo.exe" ||
  grep -qaF "$instWin\\Zemvo.exe" "$shortcut" 2>/dev/null; then
  pass "the Start-menu shortcut leads to the installed Zemvo.exe"
else
  fail "no Start-menu shortcut to Zemvo.exe at $shortcut"
fi
expectEntry 1.2.0
if runValueIsInstalled; then pass "the Run value starts the installed Zemvo.exe"; else
  fail "the Run value: «$(regValue "$runKey" Zemvo)»"
fi
if waitFor 30 oneInstance && firstPid=$(zemvoPid); then pass "the installed Zemvo runs (one copy)"; else
  fail "after the install $(instances) copies run, installed one: $(zemvoPid || echo none)"
fi

# --- 2. The next version over the running copy ------------------------------------------
setup 1.3.0 /S
rc=$?
if ((rc == 0)) && cmp -s "$inst/Zemvo.exe" "$nextExe"; then pass "the 1.3.0 setup replaced the running 1.2.0"; else
  fail "the install over the running copy: exit code $rc, Zemvo.exe is $(cmp -s "$inst/Zemvo.exe" "$zemvoExe" && echo still 1.2.0 || echo something else)"
fi
if waitFor 10 notAlive "${firstPid:-0}" && waitFor 30 oneInstance && secondPid=$(zemvoPid) && [[ $secondPid != "${firstPid:-}" ]]; then
  pass "the old process ended politely and one copy, the new one, runs"
else
  fail "after the upgrade: old process $(alive "${firstPid:-0}" && echo running || echo ended), $(instances) copies"
fi
expectEntry 1.3.0
if runValueIsInstalled; then pass "the Run value is kept"; else fail "the Run value: «$(regValue "$runKey" Zemvo)»"; fi
if [[ $(sha256sum <"$settings/config.json") == "$settingsBefore" && $(ls -A "$settings") == config.json ]]; then
  pass "the settings are untouched"
else
  fail "the settings folder holds $(ls -A "$settings" | tr '\n' ' '): $(cat "$settings/config.json")"
fi

# --- 3. A silent uninstall keeps the settings ----------------------------------------------
# What a self-update may leave behind goes too.
echo old >"$inst/Zemvo.exe.old"
echo part >"$inst/Zemvo-1.4.0.tmp.exe"
if uninstall /S; then pass "the silent uninstall ended Zemvo and removed the entry and the folder"; else
  fail "the silent uninstall: $(instances) copies, entry $(noKey "$uninstallKey" && echo gone || echo left), folder: $(ls -A "$inst" 2>&1 | tr '\n' ' ')"
fi
check "the Run value is gone" noRunValue
check "the shortcut is gone" missingFile "$shortcut"
left=$(leftovers)
if [[ -z $left && -f $settings/config.json && $(sha256sum <"$settings/config.json") == "$settingsBefore" ]]; then
  pass "nothing of Zemvo is left but its settings"
else
  fail "left behind:"$'\n'"$left"$'\n'"settings: $(ls -A "$settings" 2>&1)"
fi

# --- 4. Start with Windows switched off stays off through an upgrade ---------------------
setup 1.2.0 /S && waitFor 30 oneInstance
check "a fresh install over the kept settings sets the Run value again" runValueIsInstalled
wine reg delete "$runKey" /v Zemvo /f >/dev/null 2>&1
setup 1.3.0 /S
rc=$?
if ((rc == 0)) && noRunValue && cmp -s "$inst/Zemvo.exe" "$nextExe" && waitFor 30 oneInstance; then
  pass "an upgrade of a copy that does not start with Windows leaves it so"
else
  fail "the upgrade without autostart: exit code $rc, Run value «$(regValue "$runKey" Zemvo)», $(instances) copies"
fi

# --- 5. /RemoveSettings: nothing at all ------------------------------------------------------
if uninstall /S /RemoveSettings; then pass "the uninstall with /RemoveSettings finished"; else
  fail "the uninstall with /RemoveSettings: entry $(noKey "$uninstallKey" && echo gone || echo left), folder: $(ls -A "$inst" 2>&1 | tr '\n' ' ')"
fi
left=$(leftovers)
if [[ -z $left && ! -e $settings ]]; then pass "nothing of Zemvo is left, settings included"; else
  fail "left behind:"$'\n'"$left"$'\n'"settings: $(ls -A "$settings" 2>&1)"
fi

# --- 6. A copy that will not close is left alone ---------------------------------------------
wine 'C:\stubborn.exe' >/dev/null 2>&1 &
pids+=($!)
stubbornPid=$!
if waitFor 20 oneInstance; then
  setup 1.2.0 /S
  rc=$?
  if ((rc == 2)) && alive "$stubbornPid" && oneInstance && noKey "$uninstallKey" && [[ ! -e $inst ]]; then
    pass "a running copy that refuses to close: the setup gives up (exit code 2), installs nothing, kills nothing"
  else
    fail "a copy that refuses to close: exit code $rc, it $(alive "$stubbornPid" && echo runs || echo ended), entry $(noKey "$uninstallKey" && echo none || echo written), folder $([[ -e $inst ]] && echo made || echo none)"
  fi
  tool post ZemvoHiddenWindow 400 >/dev/null  # WM_USER
  waitFor 10 notAlive "$stubbornPid" || kill "$stubbornPid" 2>/dev/null
else
  fail "the stubborn window did not appear"
fi

echo "installer: $failures failure(s) in $((SECONDS - started)) s"
((failures == 0))
