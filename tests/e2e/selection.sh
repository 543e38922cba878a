#!/usr/bin/env bash
# selection.sh TARGET_EXE TOOL_EXE WORK_DIR
#
# End-to-end tests of the selection conversion under Wine. The tool converts the selection of the
# e2e target's multi-line Edit control from its own process, as Zemvo.exe does (`tool
# convertselection`), both through the control's messages and through the clipboard (Ctrl+C, then
# typing or Ctrl+V); the text is selected with real X keys. Checked: the exact text afterwards
# (CR LF line breaks and tabs included), that the result is selected again and a second conversion
# restores the original, that a clipboard content set beforehand (text and a private format) is
# still there, that nothing changes without a selection, and that a 10,000-character selection
# converts exactly, and that the password box is left alone. A slow target (its Ctrl+C answered late)
# shows that a copy landing after the wait is undone, and that a focus change before the result is
# written leaves both windows as they were, and that a paste read after its wait gets the
# conversion. The time of a 1,000-character
# conversion is reported, not checked.
# Zemvo.exe is not started: its hook would take the tool's keys for typing. A Wine prefix and an
# Xvfb display of its own under WORK_DIR; every process started here is stopped on exit.
set -uo pipefail

if (($# != 3)); then
  echo "usage: $0 TARGET_EXE TOOL_EXE WORK_DIR" >&2
  exit 2
fi
targetExe=$(realpath "$1")
toolExe=$(realpath "$2")
work=$(realpath -m "$3")
mkdir -p "$work"

source "$(dirname "$0")/session.sh"
startSession 150 || exit 1

dir=$WINEPREFIX/drive_c/selection
mkdir -p "$dir"
cp "$targetExe" "$dir/target.exe"
wine 'C:\selection\target.exe' 'C:\selection\layout-requests.txt' >/dev/null 2>&1 &
pids+=($!)
waitFor 20 hasWindow ZemvoE2ETarget || { echo "the text box did not appear"; exit 1; }
focusTarget || { echo "could not focus the text box"; exit 1; }

toHex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
# setText TEXT: the text box holds TEXT (line breaks as the control keeps them: CR LF).
setText() { tool settext ZemvoE2ETarget "$(toHex "$1")" >/dev/null; }
clipboardIntact() { [[ $(tool getclip) == "$(hex16 'clip: ✓ saved')"$'\n'"private 010203" ]]; }
selectionIs() { [[ $(tool getsel ZemvoE2ETarget) == "$1 $2" ]]; }
hasSelection() {
  local start end
  read -r start end <<<"$(tool getsel ZemvoE2ETarget)"
  [[ -n $start && $start != "$end" ]]
}
# selectWith KEYS...: sends the keys and waits until the text box has a selection. The tool's
# messages reach the box ahead of X keys it has not handled yet.
selectWith() { xdotool key --delay 30 "$@" && waitFor 10 hasSelection; }
# convert [OPTIONS]: runs the conversion into `outcome` ("changed=… ru=… sent=… ms=…").
convert() { outcome=$(tool convertselection ZemvoE2ETarget "$@"); }
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$outcome"; }
# utf16len TEXT: its length in UTF-16 code units, as the control counts.
utf16len() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | wc -c | awk '{ print $1 / 2 }'; }

# roundTrip ROUTE NAME ORIGINAL CONVERTED SELECT_KEYS...: ORIGINAL selected with the keys converts to
# CONVERTED (selected), and back; the clipboard keeps what the test put there.
roundTrip() {
  local route=$1 name=$2 original=$3 converted=$4 length
  shift 4
  length=$(utf16len "$converted")
  setText "$original"
  tool setclip "$(toHex 'clip: ✓ saved')" >/dev/null
  selectWith "$@"
  convert $route
  expectText "$name: converted ($outcome)" "$converted"
  check "$name: the result is selected" waitFor 10 selectionIs 0 "$length"
  check "$name: the clipboard is intact" clipboardIntact
  convert $route
  expectText "$name: converted back ($outcome)" "$original"
  check "$name: the clipboard is still intact" clipboardIntact
}

# Typed on the wrong layout, marks included: the Russian comma is the English «?».
multiLine=$'ghbdtn? vbh!\r\n\r\n\tRfr ltkf? nj;t\r\ncfvjt 3.14'
multiLineRu=$'привет, мир!\r\n\r\n\tКак дела, тоже\r\nсамое 3.14'

for route in '' clipboard; do
  label=${route:-edit}
  roundTrip "$route" "$label, one line" 'ghbdtn vbh' 'привет мир' End shift+Home
  roundTrip "$route" "$label, several lines" "$multiLine" "$multiLineRu" ctrl+Home ctrl+shift+End

  # No selection: nothing changes and nothing reaches the clipboard.
  setText 'ghbdtn'
  tool setclip "$(toHex 'clip: ✓ saved')" >/dev/null
  xdotool key End
  convert $route
  [[ $(field changed) == 0 ]] || fail "$label, no selection: $outcome"
  expectTextStays "$label, no selection: the text stays" 'ghbdtn'
  check "$label, no selection: the clipboard is intact" clipboardIntact
  if [[ -z $route ]]; then
    check "edit, no selection: no key is sent ($outcome)" test "$(field sent)" = 0
  fi
done

# A clipboard listener (clipboard history, a clipboard manager) reads every change while the paste
# route runs: the target still gets the conversion, the listener never gets the converted text, and
# the user's clipboard is back afterwards.
listened=$work/clipboard-listener.txt
listenerRead() { tr -d '\r' <"$listened" | grep -qx "$(hex16 "$1")"; }
wine "$toolExe" cliplisten 30 >"$listened" 2>/dev/null &
pids+=($!)
if waitFor 15 grep -q listening "$listened"; then
  setText "$multiLine"
  tool setclip "$(toHex 'clip: ✓ saved')" >/dev/null
  selectWith ctrl+Home ctrl+shift+End
  convert clipboard
  expectText "a clipboard listener running: converted ($outcome)" "$multiLineRu"
  check "a clipboard listener running: the clipboard is intact" clipboardIntact
  check "a clipboard listener running: it read the user's clipboard" \
    waitFor 15 listenerRead 'clip: ✓ saved'
  if listenerRead "$multiLineRu"; then
    fail "a clipboard listener read the converted text"
  else
    pass "a clipboard listener never read the converted text"
  fi
else
  fail "the clipboard listener did not start"
fi

# A slow program answers Ctrl+C after the copy wait gave up: its copy lands over the user's clipboard
# and is undone; nothing is typed. The target logs each late copy it makes.
targetLog=$WINEPREFIX/drive_c/selection/layout-requests.txt
# logged WHAT: how many late copies ("copy") or pastes ("paste") the target made; loggedSince WHAT N:
# more than N.
logged() {
  local n
  n=$(grep -c "^$1" "$targetLog" 2>/dev/null)
  echo "${n:-0}"
}
loggedSince() { (($(logged "$1") > $2)); }
copiesBefore=$(logged copy)
tool postnamed ZemvoE2ETarget ZemvoE2ECopyDelay 1500 >/dev/null
setText 'ghbdtn'
tool setclip "$(toHex 'clip: ✓ saved')" >/dev/null
selectWith End shift+Home
convert clipboard
if waitFor 10 loggedSince copy "$copiesBefore"; then
  pass "a late copy: the target copied after the wait ($outcome)"
else
  fail "a late copy: the target never copied ($outcome)"
fi
[[ $(field changed) == 0 ]] || fail "a late copy: $outcome"
expectTextStays "a late copy: nothing is typed" 'ghbdtn'
check "a late copy: the clipboard is intact" waitFor 15 clipboardIntact
tool postnamed ZemvoE2ETarget ZemvoE2ECopyDelay 0 >/dev/null

# A busy program reads the paste after the paste wait: it still gets the conversion, not the user's
# old content, and the user's clipboard is back once it has read it.
pastesBefore=$(logged paste)
tool postnamed ZemvoE2ETarget ZemvoE2EPasteDelay 2000 >/dev/null
setText "$multiLine"
tool setclip "$(toHex 'clip: ✓ saved')" >/dev/null
selectWith ctrl+Home ctrl+shift+End
convert clipboard
check "a late paste: the target pasted after the wait ($outcome)" waitFor 10 loggedSince paste "$pastesBefore"
expectText "a late paste: the conversion arrives" "$multiLineRu"
check "a late paste: the clipboard is intact" clipboardIntact
tool postnamed ZemvoE2ETarget ZemvoE2EPasteDelay 0 >/dev/null

# The focus moves during a slow copy (the target brings another window to the front right before
# it copies): neither window is written to, and the clipboard is intact.
wine 'C:\selection\target.exe' 'C:\selection\other-log.txt' ZemvoE2EOther 'Zemvo e2e other' >/dev/null 2>&1 &
pids+=($!)
otherTextIs() { [[ $(tool gettext ZemvoE2EOther) == "$(hex16 "$1")" ]]; }
if ! waitFor 20 hasWindow ZemvoE2EOther; then
  fail "the other window did not start"
elif ! tool move ZemvoE2EOther 100 520 600 360 >/dev/null || ! focusTarget click; then  # off the text box
  fail "the text box took no focus beside the other window"
else
  tool settext ZemvoE2EOther "$(toHex 'ntcn')" >/dev/null
  copiesBefore=$(logged copy)
  tool postnamed ZemvoE2ETarget ZemvoE2ECopyDelay 150 >/dev/null
  tool postnamed ZemvoE2ETarget ZemvoE2ECopyHandsFocus 1 >/dev/null
  setText 'ghbdtn vbh'
  tool setclip "$(toHex 'clip: ✓ saved')" >/dev/null
  selectWith End shift+Home
  convert clipboard
  check "a focus change during a copy: the target copied ($outcome)" waitFor 10 loggedSince copy "$copiesBefore"
  check "a focus change during a copy: the other window is in front" test "$(tool foreground)" = ZemvoE2EOther
  [[ $(field changed) == 0 ]] || fail "a focus change during a copy: $outcome"
  expectTextStays "a focus change during a copy: the target's text stays" 'ghbdtn vbh'
  check "a focus change during a copy: the other window's text stays" otherTextIs 'ntcn'
  check "a focus change during a copy: the clipboard is intact" waitFor 15 clipboardIntact
  tool postnamed ZemvoE2ETarget ZemvoE2ECopyDelay 0 >/dev/null
  tool postnamed ZemvoE2ETarget ZemvoE2ECopyHandsFocus 0 >/dev/null
fi
tool close ZemvoE2EOther >/dev/null
waitFor 10 noWindow ZemvoE2EOther || fail "the other window did not close"
focusTarget click || fail "could not focus the text box again"

# A forced direction converts back what has the other letters' majority, as an undo does.
setText 'Ghbdtn, мир'
selectWith ctrl+Home ctrl+shift+End
convert en
expectText "a forced direction towards English ($outcome)" 'Ghbdtn, vbh'

# 10,000 characters: 588 lines and a cut word.
unit=$'ghbdtn vbh ntcn\r\n'
unitRu=$'привет мир тест\r\n'
printf -v long "$unit%.0s" $(seq 588)
printf -v longRu "$unitRu%.0s" $(seq 588)
long+=ghbd
longRu+=прив
for route in '' clipboard; do
  label=${route:-edit}
  setText "$long"
  tool setclip "$(toHex 'clip: ✓ saved')" >/dev/null
  selectWith ctrl+Home ctrl+shift+End
  convert $route
  if waitFor 10 textIs "$longRu"; then pass "$label, 10,000 characters convert exactly ($outcome)"; else
    fail "$label, 10,000 characters: $outcome; the box holds $(tool gettext ZemvoE2ETarget | wc -w) units"
  fi
  # Thousands of Shift+Left reselect a pasted text: the target takes a while to work through them.
  check "$label, 10,000 characters: the result is selected" waitFor 20 selectionIs 0 10000
  check "$label, 10,000 characters: the clipboard is intact" clipboardIntact
done

# The time of a 1,000-character conversion, from the call until the text is in place and selected.
printf -v thousand 'ghbdtn vbh ntcn %.0s' $(seq 62)
thousand+='ghbdtn v'
for route in '' clipboard; do
  label=${route:-edit}
  setText "$thousand"
  selectWith ctrl+Home ctrl+shift+End
  waitFor 15 selectionIs 0 1000 || fail "$label, 1,000 characters: not selected"
  convert $route
  echo "TIME: $label route, 1,000 characters: $outcome"
done

# The password box (the target's second Edit control) is left alone, also through the clipboard.
read -r left top right bottom < <(tool editrect ZemvoE2ETarget 2)
xdotool mousemove $((left + 20)) $((top + 8)) click 1
sleep 0.3
xdotool type --delay 30 'ghbdtn'
xdotool key shift+Home
passwordIs() { [[ $(tool gettext ZemvoE2ETarget 2) == "$(hex16 ghbdtn)" ]]; }
if waitFor 10 passwordIs; then
  for route in '' clipboard; do
    convert $route
    [[ $(field changed) == 0 && $(field sent) == 0 ]] || fail "password box, ${route:-edit}: $outcome"
    sleep 0.3
    check "password box, ${route:-edit}: its text stays" passwordIs
  done
else
  fail "could not type into the password box: it holds $(tool gettext ZemvoE2ETarget 2)"
fi

echo "selection: $failures failure(s)"
((failures == 0))
