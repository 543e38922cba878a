#!/usr/bin/env bash
# run-fuzzers.sh LIST SECONDS — runs every libFuzzer target named in LIST for
# SECONDS each, from a corpus kept under build/ between runs. Fails on the
# first crash, hang, leak or sanitizer report and shows it.
set -euo pipefail
list=$1 seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
while read -r fuzzer; do
  [[ -n $fuzzer ]] || continue
  name=$(basename "$fuzzer")
  corpus=$root/build/fuzz-corpus/$name
  log=$root/build/fuzz-$name.log
  mkdir -p "$corpus"
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$root/build/fuzz-$name-" "$corpus" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz: $name FAILED (log: $log)"
    exit 1
  fi
  echo "fuzz: $name ran ${seconds}s: $(grep -E '^#[0-9]+' "$log" | tail -n 1)"
done < "$list"
