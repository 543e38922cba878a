#!/usr/bin/env bash
# run.sh HTTPS_TEST TRUST_CA STUB ZEMVO ZEMVO_NEXT TOOL WORK_DIR RELEASE_KEY
#
# RELEASE_KEY is the private half of the throw-away key the test build pins; the
# manifests served here are signed with it by scripts/sign_update.py, as a release is.
#
# The update over HTTPS under Wine, in a Wine session and prefix of its own
# under WORK_DIR (kept between runs):
#   1. a test CA and a "localhost" server certificate are made with openssl in
#      WORK_DIR/certs, and the CA is made a trusted root of this prefix only;
#   2. HTTPS_TEST runs the update flows on the real system against
#      https_server.py on a free loopback port, with signatures by the pinned
#      key, by another key made here and over another file, with fsync_log.c
#      preloaded to log the files it flushes to the disk;
#   3. end to end: Zemvo.exe (1.2.0) finds Zemvo-next.exe (1.3.0) on
#      https://localhost/ (port 443, shared with other users through a lock
#      file), installs it and restarts as the new version; a second run whose
#      swap is refused keeps the old program running;
#      With an uninstall entry as the setup program writes it, an installation names the new
#      version in it when it points at the program's folder, and leaves it alone otherwise;
#   4. through the tray menu: «Проверить обновления» against a manifest of 1.2.0,
#      of an unsigned 1.3.0 and of 1.3.0 (the prompt answered «No»), then «Установить обновление
#      v1.3.0», then 1.4.0 answered «Yes»; screenshots of the tray in
#      WORK_DIR/artifacts.
# Every process started here is stopped on exit. Exit code 0 when all passed.
set -uo pipefail

testExe=$(realpath "$1")
trustExe=$(realpath "$2")
stubExe=$(realpath "$3")
zemvoExe=$(realpath "$4")
nextExe=$(realpath "$5")
toolExe=$(realpath "$6")
work=$(realpath -m "$7")
releaseKey=$(realpath "$8")
here=$(cd "$(dirname "$0")" && pwd)
sign() { python3 "$here/../../scripts/sign_update.py" "$@"; }
mkdir -p "$work"

source "$here/../e2e/session.sh"

started=$SECONDS

# --- Certificates: a CA of this run, a server certificate for "localhost" ------
certs=$work/certs
rm -rf "$certs"
mkdir -p "$certs"
(
  cd "$certs" || exit 1
  # A name of its own per run: a chain is built by the issuer's name, and an earlier CA of the
  # same name must never be the one found.
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=Zemvo Test CA $(date +%s%N)" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" &&
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost" &&
    printf '%s\n' 'basicConstraints=CA:FALSE' 'keyUsage=critical,digitalSignature,keyEncipherment' \
      'extendedKeyUsage=serverAuth' 'subjectAltName=DNS:localhost' >server.ext &&
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
      -extfile server.ext &&
    openssl x509 -in ca.pem -outform der -out ca.der &&
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out other-release.key
) >"$work/openssl.log" 2>&1 || {
  echo "openssl failed: $(cat "$work/openssl.log")"
  exit 1
}

# --- The session; the CA trusted inside this prefix only ----------------------
startSession 120 || exit 1
root=$WINEPREFIX/drive_c/upd
rm -rf "$root"
mkdir -p "$root/www" "$root/work" "$root/bin" "$root/site" "$root/app"
cp "$certs/ca.der" "$root/bin/ca.der"
cp "$stubExe" "$root/bin/stub.exe"
if wine "$trustExe" 'C:\upd\bin\ca.der'; then pass "the test CA is a trusted root of the test prefix"; else
  fail "the test CA could not be added to the prefix's Root store"
  exit 1
fi

# startServer ROOT PORT PORT_FILE: https_server.py in the background.
startServer() {
  rm -f "$3"
  python3 "$here/https_server.py" --cert "$certs/server.pem" --key "$certs/server.key" --root "$1" --port "$2" \
    --port-file "$3" >/dev/null 2>"$work/server-$2.log" &
  pids+=($!)
  waitFor 10 test -s "$3"
}

# --- 1. The flows on the real system against the server -----------------------
startServer "$root/www" 0 "$work/ports" || {
  fail "the test server did not start: $(cat "$work/server-0.log")"
  exit 1
}
read -r port silentPort <"$work/ports"
signature=$(sign "$releaseKey" "$stubExe") && otherKeySignature=$(sign "$certs/other-release.key" "$stubExe") &&
  otherFileSignature=$(sign "$releaseKey" "$trustExe") || {
  fail "scripts/sign_update.py failed"
  exit 1
}
# Every file the test flushes to the disk is logged by fsync_log.c, preloaded into the test's process.
cc -shared -fPIC -O2 -o "$work/fsync-log.so" "$here/fsync_log.c" -ldl || {
  fail "fsync_log.c did not build"
  exit 1
}
rm -f "$work/fsync.log"
LD_PRELOAD=$work/fsync-log.so ZEMVO_FSYNC_LOG=$work/fsync.log ZEMVO_TEST_FSYNC_LOG="Z:${work//\//\\}\\fsync.log" \
ZEMVO_TEST_PORT=$port ZEMVO_TEST_SILENT_PORT=$silentPort ZEMVO_TEST_WWW='C:\upd\www' ZEMVO_TEST_WORK='C:\upd\work' \
  ZEMVO_TEST_STUB='C:\upd\bin\stub.exe' ZEMVO_TEST_SIGNATURE=$signature \
  ZEMVO_TEST_SIGNATURE_OTHER_KEY=$otherKeySignature ZEMVO_TEST_SIGNATURE_OTHER_FILE=$otherFileSignature \
  timeout 200 wine "$testExe" --gtest_brief=1 | tr -d '\r'
rc=${PIPESTATUS[0]}
if ((rc == 0)); then pass "the update flows against the HTTPS server (port $port)"; else
  fail "the update flows against the HTTPS server: rc $rc"
fi
echo "update: the flows took $((SECONDS - started)) s so far"

# --- 2. End to end on https://localhost/ ----------------------------------------
# Port 443 is one per machine: other tests that serve it take the same lock.
exec {lock443}>/tmp/zemvo-port443.lock
if ! flock -w 120 "$lock443"; then
  fail "port 443 stayed taken for 2 minutes"
  exit 1
fi
site=$root/site
startServer "$site" 443 "$work/ports443" || {
  fail "the server on port 443 did not start: $(cat "$work/server-443.log")"
  exit 1
}
cp "$nextExe" "$site/Zemvo-Windows-amd64.exe"
digest=$(sha256sum "$nextExe" | cut -d' ' -f1)
nextSignature=$(sign "$releaseKey" "$nextExe") || {
  fail "scripts/sign_update.py failed on Zemvo-next.exe"
  exit 1
}
# offer VERSION [SIGNATURE]: the manifest offers Zemvo-next.exe, with its digest and signature
# (by default the pinned key's), as VERSION.
offer() {
  cat >"$site/version.json" <<EOF
{"windows_version": "$1", "windows_release_notes": "Тест\nвторая строка",
 "win_amd64": "https://localhost/zemvo/Zemvo-Windows-amd64.exe",
 "windows_sha256": {"Zemvo-Windows-amd64.exe": "$digest"},
 "windows_signature": {"Zemvo-Windows-amd64.exe": "${2-$nextSignature}"}}
EOF
}
offer 1.3.0
app=$root/app
# requests PATTERN: how many logged requests match PATTERN; hasRequests PATTERN N: at least N.
requests() {
  local n
  n=$(grep -c "$1" "$site/requests.log" 2>/dev/null)
  echo "${n:-0}"
}
hasRequests() { (($(requests "$1") >= $2)); }
instances() { tool count ZemvoHiddenWindow; }
oneInstance() { [[ $(instances) == 1 ]]; }
noInstance() { [[ $(instances) == 0 ]]; }
# quitUntil CHECK...: asks Zemvo to quit, again on every look, until CHECK holds (a request can be lost
# while a restarted program is still setting up its window).
quitUntil() {
  tool close ZemvoHiddenWindow >/dev/null
  "$@"
}
# checkNow: chooses «Проверить обновления» until the server sees the check ask for the manifest. A
# click on the menu can be lost on a loaded machine, and a box that never comes says nothing of why.
checkNow() {
  local before attempt
  before=$(requests '^/zemvo/version.json')
  for attempt in 1 2 3; do
    menuCommand 1005 && waitFor 15 hasRequests '^/zemvo/version.json' $((before + 1)) && return 0
    echo "update: try $attempt of «Проверить обновления» reached no server"
    closeMenu
  done
  return 1
}
isNext() { cmp -s "$app/Zemvo.exe" "$nextExe"; }
# freshApp [SETTINGS]: Zemvo.exe 1.2.0 alone in C:\upd\app, with the settings file SETTINGS
# (JSON) or default settings in C:\upd\AppData.
freshApp() {
  rm -rf "$app" "$root/AppData"
  mkdir -p "$app" "$root/AppData/Zemvo"
  cp "$zemvoExe" "$app/Zemvo.exe"
  [[ -z ${1:-} ]] || printf '%s\n' "$1" >"$root/AppData/Zemvo/config.json"
  pointAppDataAt 'C:\upd\AppData'
}
# installedEntry FOLDER: the setup program's uninstall entry for 1.2.0 installed in FOLDER.
installedEntry() {
  wine reg add "$uninstallKey" /v InstallLocation /t REG_SZ /d "$1" /f >/dev/null 2>&1 &&
    wine reg add "$uninstallKey" /v DisplayVersion /t REG_SZ /d 1.2.0 /f >/dev/null 2>&1
}
# expectEntryVersion VERSION WHAT
expectEntryVersion() {
  local got
  got=$(regValue "$uninstallKey" DisplayVersion)
  if [[ $got == "$1" ]]; then pass "$2: the uninstall entry names $1"; else fail "$2: the uninstall entry names «$got», not $1"; fi
}
startZemvo() {
  wine 'C:\upd\app\Zemvo.exe' >/dev/null 2>&1 &
  pids+=($!)
  lastPid=$!
}

# Screenshots of the tray, on the dark taskbar.
artifacts=$work/artifacts
rm -rf "$artifacts"
mkdir -p "$artifacts"
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' /v SystemUsesLightTheme \
  /t REG_DWORD /d 0 /f >/dev/null 2>&1
# afterUpdatePid: the Linux process id of the Zemvo.exe of this prefix that runs with
# "--after-update".
afterUpdatePid() { prefixPid 'Zemvo\.exe"? --after-update *$'; }
afterUpdateRuns() { afterUpdatePid >/dev/null; }
noZemvoProcess() { ! prefixPid 'Zemvo\.exe'; }
# expectInstalled SECONDS WHAT: within SECONDS Zemvo.exe becomes 1.3.0 and the old process
# ($old) ends; then the new one deletes Zemvo.exe.old and is the only instance, started with
# "--after-update".
expectInstalled() {
  local start=$SECONDS
  if waitFor "$1" isNext && waitFor 15 notAlive "$old"; then
    pass "$2 and the old process ended ($((SECONDS - start)) s)"
  else
    fail "$2: no, Zemvo.exe is $(isNext && echo new || echo old), old process $(alive "$old" && echo running || echo ended)"
  fi
  if waitFor 30 missingFile "$app/Zemvo.exe.old"; then pass "the new program deleted Zemvo.exe.old"; else
    fail "Zemvo.exe.old is still there"
  fi
  if waitFor 10 oneInstance && sleep 1 && oneInstance && afterUpdateRuns; then
    pass "exactly one instance runs, started with --after-update"
  else
    fail "instances running: $(instances), one with --after-update: $(afterUpdateRuns && echo yes || echo no)"
  fi
}

# The periodic check 10 s after start finds 1.3.0; nobody types, so it installs at once. The
# program is the installed copy (a trailing separator and other letter case in the entry as
# Windows would accept them).
freshApp
installedEntry 'c:\UPD\App\'
startZemvo
old=$lastPid
waitFor 20 hasWindow ZemvoHiddenWindow || fail "Zemvo.exe 1.2.0 did not start"
expectInstalled 60 "1.2.0 installed 1.3.0 after start-up"
expectEntryVersion 1.3.0 "the installed copy updated itself"
waitFor 10 trayShown
expectTrayShown active dark tray-after-update
if [[ $(ls "$app") == Zemvo.exe ]]; then pass "only Zemvo.exe is left in its folder"; else
  fail "the folder holds: $(ls "$app" | tr '\n' ' ')"
fi
if (($(requests '^/zemvo/version.json?t=[0-9]* | .*User-Agent: Zemvo/1.2.0') >= 1)) &&
  (($(requests '^/zemvo/Zemvo-Windows-amd64.exe?v=1.3.0 | .*User-Agent: Zemvo/1.2.0') == 1)); then
  pass "1.2.0 fetched the manifest and the download"
else
  fail "requests: $(cat "$site/requests.log")"
fi
# The new program's own first check, 10 s after its start, announces 1.3.0.
if waitFor 25 hasRequests 'User-Agent: Zemvo/1.3.0' 1; then pass "the running program is 1.3.0"; else
  fail "no check from 1.3.0"
fi
waitFor 15 quitUntil noInstance || fail "the new program did not end"
# Its window goes before the process lets go of the one-copy lock; the next copy must not meet it.
waitFor 30 noZemvoProcess || fail "the new program's process did not end"

# A swap refused at its first move (a ".old" that cannot be replaced) leaves the old program
# running under its own name and deletes the download.
freshApp
installedEntry 'C:\upd\app'
mkdir -p "$app/Zemvo.exe.old"
echo keep >"$app/Zemvo.exe.old/keep"
downloadsBefore=$(requests '^/zemvo/Zemvo-Windows-amd64.exe')
startZemvo
old=$lastPid
noDownload() { ! ls "$app"/Zemvo-*.tmp.exe >/dev/null 2>&1; }
if waitFor 40 hasRequests '^/zemvo/Zemvo-Windows-amd64.exe' $((downloadsBefore + 1)); then
  sleep 2
  if waitFor 10 noDownload && alive "$old" && oneInstance && cmp -s "$app/Zemvo.exe" "$zemvoExe"; then
    pass "a refused swap keeps 1.2.0 running as Zemvo.exe, without a download left behind"
  else
    fail "after a refused swap: running $(alive "$old" && echo yes || echo no), instances $(instances), folder: $(ls "$app" | tr '\n' ' ')"
  fi
else
  fail "the program with a blocked .old did not download"
fi
expectEntryVersion 1.2.0 "a refused swap"
waitFor 15 quitUntil notAlive "$old" || fail "the old program did not end"

# --- 3. Through the tray menu ----------------------------------------------------
# «Проверить обновления» with nothing newer, then with 1.3.0 answered «No»: the update stays
# pending (icon and menu) and the menu's install item installs it. The periodic check is off in
# the settings, so only the menu asks the server.
menuStarted=$SECONDS
offer 1.2.0
freshApp '{"auto_check_updates": false}'
installedEntry 'C:\Users\Public\Programs\Zemvo'
startZemvo
old=$lastPid
waitFor 20 hasWindow ZemvoHiddenWindow && waitFor 10 trayShown || fail "Zemvo.exe 1.2.0 and its tray icon did not start"
check120='^/zemvo/version.json?t=[0-9]* | .*User-Agent: Zemvo/1.2.0'
checks=$(requests "$check120")
if checkNow && waitFor 30 readBox; then
  if [[ $boxText == 'Установлена актуальная версия v1.2.0' ]] && hasRequests "$check120" $((checks + 1)); then
    pass "«Проверить обновления» against a manifest of 1.2.0 says «$boxText»"
  else
    fail "«Проверить обновления» against 1.2.0 shows «$boxText»"
  fi
  pressBoxButton 1 || fail "OK does not close the box"
else
  fail "«Проверить обновления» against 1.2.0: no message box titled Zemvo"
fi
if openMenu && [[ $(sed -n 8p <<<"$menuLines" | cut -d' ' -f1) == 1005 && $(itemText 1005) == 'Проверить обновления' ]]; then
  pass "with nothing newer item 8 still reads «Проверить обновления»"
else
  fail "with nothing newer the menu reads:"$'\n'"$(menuSummary)"
fi
closeMenu

# The program pins the test key: an unsigned 1.3.0 is refused by the check itself, with its
# message, and nothing is downloaded.
downloads=$(requests '^/zemvo/Zemvo-Windows-amd64.exe')
offer 1.3.0 ""
if checkNow && waitFor 30 readBox; then
  if [[ $boxText == 'отсутствует подпись обновления' ]] &&
    (($(requests '^/zemvo/Zemvo-Windows-amd64.exe') == downloads)); then
    pass "«Проверить обновления» against an unsigned 1.3.0 says «$boxText» and downloads nothing"
  else
    fail "«Проверить обновления» against an unsigned 1.3.0 shows «$boxText»"
  fi
  pressBoxButton 1 || fail "OK does not close the box"
else
  fail "«Проверить обновления» against an unsigned 1.3.0: no message box titled Zemvo"
fi

offer 1.3.0
downloads=$(requests '^/zemvo/Zemvo-Windows-amd64.exe')
prompt=$'Доступно обновление v1.3.0.\nТест\nвторая строка\n\nУстановить сейчас?'
if checkNow && waitFor 30 readBox 7; then
  sleep 0.3
  trayShot box-update-prompt
  if [[ $boxText == "$prompt" ]]; then pass "«Проверить обновления» against 1.3.0 asks «${boxText//$'\n'/⏎}»"; else
    fail "the prompt reads «${boxText//$'\n'/⏎}»"
  fi
  if pressBoxButton 7; then pass "«No» closes the prompt"; else fail "«No» does not close the prompt"; fi
else
  fail "«Проверить обновления» against 1.3.0: no Yes/No box titled Zemvo"
fi
sleep 1
if alive "$old" && cmp -s "$app/Zemvo.exe" "$zemvoExe" && [[ $(ls "$app") == Zemvo.exe ]] &&
  (($(requests '^/zemvo/Zemvo-Windows-amd64.exe') == downloads)); then
  pass "after «No» nothing is downloaded or installed and 1.2.0 goes on"
else
  fail "after «No»: running $(alive "$old" && echo yes || echo no), folder: $(ls "$app" | tr '\n' ' ')"
fi
expectTrayShown update dark tray-update-dark
if openMenu && [[ $(sed -n 8p <<<"$menuLines" | cut -d' ' -f1) == 1006 && $(itemText 1006) == 'Установить обновление v1.3.0' ]]; then
  sleep 0.3
  trayShot menu-update-pending
  pass "item 8 reads «$(itemText 1006)» (id 1006)"
  chooseItem 1006
  expectInstalled 30 "«Установить обновление v1.3.0» installed 1.3.0"
  expectEntryVersion 1.2.0 "a copy other than the installed one updated itself"
  if waitFor 10 trayShown && openMenu && [[ $(itemText 0) == 'Zemvo v1.3.0 · исправлений: 0' ]]; then
    pass "the new program's menu reads «$(itemText 0)»"
    closeMenu
  else
    fail "the new program's menu: «$(itemText 0)»"
  fi
  # «Yes» installs at once: the same build offered as 1.4.0 replaces the running 1.3.0.
  offer 1.4.0
  previous=$(afterUpdatePid)
  boxText=""
  replaced() { local now; now=$(afterUpdatePid) && [[ $now != "$previous" ]]; }
  if checkNow && waitFor 30 readBox 6 && [[ $boxText == Доступно\ обновление\ v1.4.0.* ]] && pressBoxButton 6; then
    if waitFor 30 replaced && waitFor 30 missingFile "$app/Zemvo.exe.old" && waitFor 10 oneInstance &&
      hasRequests '^/zemvo/Zemvo-Windows-amd64.exe?v=1.4.0 | .*User-Agent: Zemvo/1.3.0' 1; then
      pass "«Yes» on the prompt for v1.4.0 downloaded and installed it and restarted"
    else
      fail "after «Yes»: instances $(instances), folder: $(ls "$app" | tr '\n' ' ')"
    fi
  else
    fail "«Проверить обновления» against 1.4.0: no prompt answered «Yes» (box «$boxText»)"
  fi
else
  trayShot menu-update-missing
  fail "with 1.3.0 pending the menu reads:"$'\n'"$(menuSummary)"
fi
waitFor 15 quitUntil noInstance || fail "Zemvo did not end"
echo "update: the menu scenarios took $((SECONDS - menuStarted)) s"

echo "update: $failures failure(s) in $((SECONDS - started)) s"
((failures == 0))
