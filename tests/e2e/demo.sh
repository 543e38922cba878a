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
sentence=${5:-'ghbdtn vbh! rfr ltkf& this is fine, cgfcb,j '}
mkdir -p "$work"

source "$(dirname "$0")/session.sh"
# The target's text as UTF-8 (gettext prints UTF-16 code units in hex).
targetText() { tool gettext ZemvoE2ETarget | tr -d ' \n' | xxd -r -p | iconv -f UTF-16BE -t UTF-8; }

startSession 110 || exit 1

# The program's settings stay inside WORK_DIR, fresh on every run.
startZemvoWithTarget demo || { echo "demo: could not start"; exit 1; }

echo "keys typed:        $sentence"
echo "text box before:   «$(targetText)»"
xdotool type --delay 150 "$sentence"
sleep 1
echo "text box after:    «$(targetText)»"
import -window root "$work/zemvo-demo.png"
echo "screenshot:        $work/zemvo-demo.png"
