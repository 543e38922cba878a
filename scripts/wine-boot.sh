# Sourced by scripts/wine-session.sh and tests/e2e/session.sh (also under set -e), with WINEPREFIX
# set and a display running. bootPrefix starts the prefix's persistent wineserver and boots the prefix (initialising
# it on first use, about 10 s). Wine now and then dies while starting a process; a failed boot is
# therefore retried (a prefix it was creating is made again from nothing) and its output shown.
# The boot's own output goes to a file, not the caller's: the services Wine starts live as long as
# the server and would hold the caller's output open.
bootPrefix() {
  local attempt fresh=1 log rc
  if [[ -f $WINEPREFIX/system.reg ]]; then fresh=0; else
    echo "initialising a Wine prefix in $WINEPREFIX (about 10 s)"
  fi
  log=$(mktemp)
  for attempt in 1 2 3; do
    mkdir -p "$WINEPREFIX"
    wineserver -p || true
    rc=0
    wine wineboot --init >"$log" 2>&1 </dev/null || rc=$?
    if ((rc == 0)); then
      rm -f "$log"
      return 0
    fi
    echo "wineboot failed (attempt $attempt, exit $rc):"
    tail -n 20 "$log"
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    if ((fresh)); then rm -rf "$WINEPREFIX"; fi
  done
  rm -f "$log"
  return 1
}
