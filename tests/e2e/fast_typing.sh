#!/usr/bin/env bash
# fast_typing.sh ZEMVO_EXE TARGET_EXE TOOL_EXE WORK_DIR
#
# Types a paragraph of about 215 words, English words mixed with Russian words typed on the English
# layout (Latin keys only), into the e2e target's text box (a standard multi-line Edit control) with
# real X key events at several key delays and no pause at word ends, and reports for each delay
# whether the text box ends up holding exactly the corrected text that zemvo-fix computes for the
# same keys, and how it differs when it does not. Exits 1 unless every delay came out exact.
#
# Environment: ZEMVO_FIX (default build/native/fix/zemvo-fix of this checkout; a .exe runs under
# Wine), DELAYS (default "120 80 50 30 15", xdotool type --delay values; the table shows the time
# measured per character, which under this xdotool is about half of it). Zemvo.exe, the target, a Wine prefix of its own
# (WORK_DIR/wine-prefix) and an Xvfb display of its own are started once; every process started
# here is stopped on exit, also on failure or interruption. The reports and the texts read back
# are kept in WORK_DIR/results.
set -uo pipefail

if (($# != 4)); then
  echo "usage: $0 ZEMVO_EXE TARGET_EXE TOOL_EXE WORK_DIR" >&2
  exit 2
fi
here=$(dirname "$(realpath "$0")")
zemvoExe=$(realpath "$1")
targetExe=$(realpath "$2")
toolExe=$(realpath "$3")
work=$(realpath -m "$4")
fixExe=${ZEMVO_FIX:-$here/../../build/native/fix/zemvo-fix}
delays=${DELAYS:-120 80 50 30 15}
results=$work/results
mkdir -p "$results"
[[ -e $fixExe ]] || { echo "fast_typing: no zemvo-fix at $fixExe (set ZEMVO_FIX)" >&2; exit 2; }

source "$here/session.sh"
# The target's text as UTF-8 (gettext prints UTF-16 code units in hex).
targetText() { tool gettext ZemvoE2ETarget | tr -d ' \n' | xxd -r -p | iconv -f UTF-16BE -t UTF-8; }
# Runs xdotool in the background so that a signal reaches the clean-up at once, not after the
# whole paragraph has been typed.
xdo() {
  xdotool "$@" &
  local pid=$!
  pids+=("$pid")
  wait "$pid"
}

# The keys typed: Russian sentences typed on the English layout between English ones. A space
# ends the paragraph so that its last word reaches a boundary too.
paragraph=$(
  cat <<'EOF'
this morning I opened the laptop and wrote a short note to my colleague about the release ghbdtn rfr ltkf e nt,z ctujlyz we still need to check the build on the old machine before lunch z levf. xnj yjdfz dthcbz hf,jnftn ,scnhtt xtv cnfhfz the tests passed on the first try which almost never happens lfdfq dcnhtnbvcz pfdnhf enhjv b j,celbv gkfy yf ytltk. please send me the link to the document when you have a minute cgfcb,j ,jkmijt pf gjvjom c gthtdjljv ntrcnf my sister lives in a small town near the river and works at the library jyf k.,bn xbnfnm rybub b uekznm d gfhrt dtxthjv yesterday the weather was cold but the sky was clear and blue vs gjikb d rbyj b gjcvjnhtkb [jhjibq abkmv ghj rjcvjc the keyboard layout switch is easy to forget when you type fast gj'njve ghjuhfvvf ljk;yf cfvf bcghfdkznm nfrbt ckjdf after dinner we played chess and talked about music and travel d cktle.otv ujle z [jxe gjt[fnm yf vjht c lhepmzvb good night and see you tomorrow at the office gjrf lj dcnhtxb on the way home I bought bread milk and some apples for the weekend yfgbib vyt rjulf ,eltim ljvf the meeting moved to thursday afternoon [jhjij njulf z ghble gjhfymit b ghbytce yjen,er
EOF
)
paragraph+=' '
printf '%s' "$paragraph" >"$results/typed.txt"

startSession 130 || exit 1
if [[ $fixExe == *.exe ]]; then
  wine "$fixExe" "$(winepath -w "$results/typed.txt" 2>/dev/null)" | tr -d '\r' >"$results/expected.txt"
else
  "$fixExe" "$results/typed.txt" >"$results/expected.txt"
fi || { echo "fast_typing: zemvo-fix failed" >&2; exit 1; }

# The program's settings stay inside WORK_DIR, fresh on every run.
startZemvoWithTarget fast || { echo "fast_typing: could not start"; exit 1; }

# Waits until the text box has held the same text for a second (replacements still being sent).
settle() {
  local previous current same=0
  previous=$(tool gettext ZemvoE2ETarget)
  for _ in $(seq 1 60); do
    sleep 0.5
    current=$(tool gettext ZemvoE2ETarget)
    if [[ $current == "$previous" ]]; then
      same=$((same + 1))
      ((same >= 2)) && return 0
    else
      same=0
    fi
    previous=$current
  done
}

# compare TYPED EXPECTED GOT: one summary line, then one line per differing stretch of words.
compare() {
  python3 - "$@" <<'EOF'
import difflib, sys

typed, expected, got = (open(p, encoding="utf-8").read() for p in sys.argv[1:4])
tw, ew, gw = typed.split(), expected.split(), got.split()
lat = lambda w: any("a" <= c.lower() <= "z" or c in "[];',." for c in w)
cyr = lambda w: any("\u0400" <= c <= "\u04ff" for c in w)

def subseq(short, long):
    it = iter(long)
    return all(c in it for c in short)

def kind(i, g):
    e, t = ew[i], tw[i]
    if g == t and e != t:
        return "missed conversion"
    if lat(g) and cyr(g):
        return "partial conversion"
    if e == t and g != t and cyr(g) and not cyr(e):
        return "wrongly converted"
    if sorted(g) == sorted(e):
        return "misplaced chars"
    if len(g) < len(e) and subseq(g, e):
        return "lost chars"
    if len(g) > len(e) and subseq(e, g):
        return "extra/doubled chars"
    return "different"

counts, lines = {}, []
for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, ew, gw, autojunk=False).get_opcodes():
    if op == "equal":
        continue
    if op == "replace" and i2 - i1 == j2 - j1:
        labels = [kind(i1 + k, gw[j1 + k]) for k in range(i2 - i1)]
    elif op == "replace":
        labels = ["words merged/split (space lost or added)"]
    elif op == "delete":
        labels = ["lost words"]
    else:
        labels = ["extra words"]
    for label in labels:
        counts[label] = counts.get(label, 0) + 1
    typedPart = " ".join(tw[i1:i2])
    lines.append(f"  word {i1 + 1}: {', '.join(sorted(set(labels)))}: expected «{' '.join(ew[i1:i2])}» "
                 f"got «{' '.join(gw[j1:j2])}» (keys «{typedPart}»)")

exact = got == expected
ratio = difflib.SequenceMatcher(None, expected, got, autojunk=False).ratio()
if exact:
    summary = "exact"
elif not counts and got.split() == ew:
    summary = "differs in spacing only"
else:
    summary = "; ".join(f"{n} {label}" for label, n in sorted(counts.items(), key=lambda x: -x[1]))
print(f"{'yes' if exact else 'no'}\t{len(gw)}/{len(ew)} words, char similarity {ratio:.3f}\t{summary}")
for line in lines:
    print(line)
EOF
}

echo "fast_typing: $(wc -w <"$results/typed.txt") words, $(wc -m <"$results/typed.txt") keys; delays: $delays ms"
table=$results/table.txt
printf 'delay_ms\tms_per_char\texact\twords\tdifferences\theld_keys\theld_median_ms\theld_max_ms\tload_avg\n' >"$table"
keys=$(wc -m <"$results/typed.txt")
for delay in $delays; do
  tool clear ZemvoE2ETarget >/dev/null
  xdo key Home # a navigation key: the program forgets the word it was tracking
  waitFor 10 textIs '' || echo "fast_typing: the text box did not clear before ${delay} ms"
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  started=$(date +%s%N)
  tool helddelays ZemvoHiddenWindow >/dev/null  # a new count for this run
  xdo type --delay "$delay" "$paragraph"
  perChar=$((($(date +%s%N) - started) / 1000000 / keys))
  settle
  read -r heldCount heldMedian heldMax <<<"$(tool helddelays ZemvoHiddenWindow)"
  targetText >"$results/got-$delay.txt"
  report=$(compare "$results/typed.txt" "$results/expected.txt" "$results/got-$delay.txt")
  printf '%s\n' "$report" >"$results/diff-$delay.txt"
  IFS=$'\t' read -r exact words summary <<<"$(head -n1 <<<"$report")"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$delay" "$perChar" "$exact" "$words" "$summary" "$heldCount" \
    "$heldMedian" "$heldMax" "$load" >>"$table"
  echo "--- --delay ${delay} (${perChar} ms per character): exact $exact, $words, $summary;" \
    "held keys $heldCount, median ${heldMedian} ms, max ${heldMax} ms (load $load)"
  tail -n +2 <<<"$report"
done
echo
column -t -s $'\t' "$table"
echo "fast_typing: texts and reports in $results"
inexact=$(awk -F'\t' 'NR > 1 && $3 != "yes"' "$table" | wc -l)
if ((inexact > 0)); then
  echo "FAIL: $inexact of the delays did not come out exact"
  exit 1
fi
echo "PASS: exact at every delay ($delays)"
