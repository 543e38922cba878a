#!/usr/bin/env bash
# forms_injected.sh ZEMVO_EXE TARGET_EXE TOOL_EXE WORK_DIR
#
# End-to-end tests of Zemvo.exe under Wine in a form and against keys other programs send:
#  - the e2e target as a form (two single-line fields, Tab and Shift+Tab move the focus): a word
#    ended by Tab is corrected in its own field, and the next field gets nothing of it;
#  - keys the tool injects with SendInput, unmarked, as a password manager or a macro tool does: a
#    wrong-layout word is left alone, Shift taps and Ctrl+Shift+L run no hotkey; with the setting
#    correct_injected_keys on, such a word is corrected.
# Uses the Wine prefix of run.sh under WORK_DIR (ctest runs them one at a time). Every process
# started here is stopped on exit. Exit code 0 when every check passed.
set -uo pipefail

zemvoExe=$(realpath "$1")
targetExe=$(realpath "$2")
toolExe=$(realpath "$3")
work=$(realpath -m "$4")

source "$(dirname "$0")/session.sh"
useRussianLocale
startSession 150 || exit 1

typeKeys() { xdotool type --delay 40 "$1"; }
# fieldIs N TEXT: the form's N-th field holds exactly TEXT.
fieldIs() { [[ $(tool gettext ZemvoE2ETarget "$1") == "$(hex16 "$2")" ]]; }
focusIn() { [[ $(tool focused ZemvoE2ETarget) == "$1" ]]; }
fields() { echo "first $(tool gettext ZemvoE2ETarget 1), second $(tool gettext ZemvoE2ETarget 2), focus in $(tool focused ZemvoE2ETarget)"; }
# expectForm CHECK FIRST SECOND FOCUS: the fields come to hold FIRST and SECOND with the focus in field
# FOCUS (within 15 s), and still do a moment later.
expectForm() {
  if waitFor 15 fieldIs 1 "$2" && waitFor 15 fieldIs 2 "$3" && waitFor 15 focusIn "$4" && sleep 0.6 &&
    fieldIs 1 "$2" && fieldIs 2 "$3"; then
    pass "$1"
  else
    fail "$1: $(fields); expected $(hex16 "$2") and $(hex16 "$3"), focus in $4"
  fi
}

startZemvoWithTarget forms form || { echo "forms_injected: could not start"; exit 1; }
settingsFile=$WINEPREFIX/drive_c/forms/AppData/Zemvo/config.json

# --- A form: Tab ends the word and moves the focus ------------------------------
# The correction lands in the field the word was typed in; Tab is pressed after it.
typeKeys 'ghbdtn'
changes=$(focusChanges)
xdotool key Tab
expectForm "«ghbdtn» + Tab: «привет» in the first field, nothing in the second, the focus in the second" \
  'привет' '' 2
# The focus report on the second field comes a moment after the focus: a word typed before it
# would be forgotten when it arrives.
waitFor 10 focusChangedSince "$changes" || fail "the hook did not learn of the second field"
typeKeys 'vbh'
changes=$(focusChanges)
xdotool key shift+Tab
expectForm "«vbh» + Shift+Tab in the second field: «мир» there, the first keeps «привет», the focus back in it" \
  'привет' 'мир' 1

# --- Keys another program sends --------------------------------------------------
# The first field again, after the focus report on it (see above).
tool clear ZemvoE2ETarget >/dev/null
waitFor 10 focusChangedSince "$changes" || fail "the hook did not learn of the first field"
typeKeys 'ghbdtn '
expectText "the control: a word typed on the keyboard into the form is corrected" 'привет '

tool clear ZemvoE2ETarget >/dev/null
tool inject ghbdtn space >/dev/null
expectTextStays "an injected «ghbdtn » stays as sent" 'ghbdtn '

# Double Shift works here for the keyboard's keys, and not for injected Shift taps.
tool clear ZemvoE2ETarget >/dev/null
typeKeys 'ntrcn'
xdotool key --delay 80 Shift_L Shift_L
expectText "the control: double Shift converts «ntrcn»" 'текст'
xdotool key End
tool clear ZemvoE2ETarget >/dev/null
typeKeys 'ntrcn'
if waitFor 10 textIs 'ntrcn'; then
  tool inject shift shift >/dev/null
  expectTextStays "two injected Shift taps convert nothing" 'ntrcn'
else
  fail "«ntrcn» did not arrive: $(tool gettext ZemvoE2ETarget)"
fi

tool clear ZemvoE2ETarget >/dev/null
typeKeys 'ghbdtn'
if waitFor 10 textIs 'ghbdtn'; then
  tool inject ctrl+shift+l >/dev/null
  expectTextStays "an injected Ctrl+Shift+L converts nothing" 'ghbdtn'
else
  fail "«ghbdtn» did not arrive: $(tool gettext ZemvoE2ETarget)"
fi

# --- The opt-in: correct_injected_keys -------------------------------------------
# The window goes before the process has written its settings and let go of the one-copy lock.
tool close ZemvoHiddenWindow >/dev/null
if waitFor 30 notAlive "$zemvoPid" && [[ -e $settingsFile ]] &&
  sed -i 's/"correct_injected_keys": *false/"correct_injected_keys": true/' "$settingsFile" &&
  grep -q '"correct_injected_keys": *true' "$settingsFile"; then
  wine 'C:\forms\Zemvo.exe' >/dev/null 2>&1 &
  pids+=($!)
  tool clear ZemvoE2ETarget >/dev/null
  if waitFor 20 hasWindow ZemvoHiddenWindow && focusTarget; then
    tool inject ghbdtn space >/dev/null
    expectText "with correct_injected_keys on, an injected «ghbdtn » is corrected" 'привет '
  else
    fail "Zemvo did not start again with correct_injected_keys on"
  fi
else
  fail "could not turn correct_injected_keys on in $settingsFile"
fi

echo "forms_injected: $failures failure(s)"
((failures == 0))
