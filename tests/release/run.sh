#!/usr/bin/env bash
# run.sh READ_MANIFEST WORK_DIR
#
# `make release` with throw-away keys made here, in WORK_DIR (its build folder is kept
# between runs, so only the first run compiles everything):
#   1. the refusals: no key, a key of another curve, no host or a reserved one, versions
#      that are not x.y.z or older than the sources; nothing is written;
#   2. a release: the files, the digest, the signature checked by openssl against the
#      key's public half (and not against another key), the manifest read by the
#      program's own decoder (READ_MANIFEST), the version, host and key in Zemvo.exe,
#      no link time in its header;
#   3. the same inputs again: the same bytes, the signature aside;
#   4. a key rotation: PINNED_KEY names the next key, the release is signed by this one.
# Exit code 0 when all passed.
set -uo pipefail

reader=$(realpath "$1")
work=$(realpath -m "$2")
top=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$work"

failures=0
pass() { echo "PASS: $*"; }
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

keys=$work/keys
rm -rf "$keys" "$work"/dist*
mkdir -p "$keys"
for name in release next other; do
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$keys/$name.key" 2>/dev/null &&
    openssl pkey -in "$keys/$name.key" -pubout -out "$keys/$name.pub.pem" || {
    echo "FAIL: openssl cannot make a key"
    exit 1
  }
done
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out "$keys/p384.key" 2>/dev/null

host=updates.zemvo-test.example
# release DIST VAR=VALUE...: `make release` into DIST with the test's build folder; nothing
# of the caller's environment reaches it.
release() {
  local dist=$1
  shift
  env -u VERSION -u UPDATE_HOST -u RELEASE_KEY -u PINNED_KEY -u NOTES \
    make --no-print-directory -C "$top" release RELEASE_BUILD="$work/build" DIST="$dist" "$@"
}

# --- 1. refusals ---------------------------------------------------------------
key=$keys/release.key
refused() {
  local name=$1
  shift
  local output
  if output=$(release "$work/dist-refused" "$@" 2>&1); then
    fail "$name: make release succeeded"
  elif [[ -e $work/dist-refused ]]; then
    fail "$name: refused, but wrote $(ls -R "$work/dist-refused")"
  else
    pass "$name: refused ($(grep -m1 'make release:' <<<"$output"))"
  fi
}
refused "no key" VERSION=9.8.7 UPDATE_HOST=$host
refused "no such key file" VERSION=9.8.7 UPDATE_HOST=$host RELEASE_KEY="$keys/none.key"
refused "a P-384 key" VERSION=9.8.7 UPDATE_HOST=$host RELEASE_KEY="$keys/p384.key"
refused "a public key" VERSION=9.8.7 UPDATE_HOST=$host RELEASE_KEY="$keys/release.pub.pem"
refused "no host" VERSION=9.8.7 RELEASE_KEY="$key"
refused "an empty host" VERSION=9.8.7 UPDATE_HOST= RELEASE_KEY="$key"
refused "localhost" VERSION=9.8.7 UPDATE_HOST=localhost RELEASE_KEY="$key"
refused "the reserved default host" VERSION=9.8.7 UPDATE_HOST=update.zemvo.invalid RELEASE_KEY="$key"
refused "a host with a path" VERSION=9.8.7 UPDATE_HOST="$host/x" RELEASE_KEY="$key"
for version in "" 9.8 9.8.7.1 v9.8.7 9.8.7-rc1 09.8.7 "9.8. 7" 9.65536.0 1.1.9; do
  refused "version '$version'" VERSION="$version" UPDATE_HOST=$host RELEASE_KEY="$key"
done

# --- 2. a release ----------------------------------------------------------------
notes=$'Исправления\nи «кавычки" тоже'
started=$SECONDS
if ! release "$work/dist1" VERSION=9.8.7 UPDATE_HOST=$host RELEASE_KEY="$key" NOTES="$notes" \
  >"$work/release1.log" 2>&1; then
  fail "make release failed: $(tail -20 "$work/release1.log")"
  exit 1
fi
echo "release: the first release took $((SECONDS - started)) s"
out=$work/dist1/zemvo-9.8.7
listing=$(cd "$out" && ls -A | tr '\n' ' ')
if [[ $listing == 'LICENSE-Apache-2.0 NOTICE README.md Zemvo.exe Zemvo.exe.sha256 version.json ' ]]; then
  pass "dist/zemvo-9.8.7 holds $listing"
else
  fail "dist/zemvo-9.8.7 holds $listing"
fi
digest=$(sha256sum "$out/Zemvo.exe" | cut -d' ' -f1)
if (cd "$out" && sha256sum --quiet -c Zemvo.exe.sha256); then pass "Zemvo.exe.sha256 matches"; else
  fail "Zemvo.exe.sha256 does not match"
fi

if mapfile -t fields < <("$reader" "$out/version.json" "$host") && ((${#fields[@]} == 4)) &&
  [[ ${fields[0]} == 9.8.7 && ${fields[1]} == "https://$host/zemvo/9.8.7/Zemvo.exe" && ${fields[2]} == "$digest" ]]; then
  pass "the program's decoder reads version, address and digest from version.json"
else
  fail "the program's decoder reads: ${fields[*]}"
fi
signature=${fields[3]:-}
if python3 -c 'import json, sys; m = json.load(open(sys.argv[1])); sys.exit(m["windows_release_notes"] != sys.argv[2])' \
  "$out/version.json" "$notes"; then
  pass "the notes are in the manifest as given"
else
  fail "the manifest's notes: $(cat "$out/version.json")"
fi

# verifies SIGNATURE PUBLIC_KEY FILE: openssl's verdict on the manifest's r || s.
verifies() {
  python3 - "$1" "$work/signature.der" <<'EOF' || return 1
import base64, sys
raw = base64.b64decode(sys.argv[1], validate=True)
assert len(raw) == 64
def integer(b):
    b = b.lstrip(b"\0") or b"\0"
    if b[0] & 0x80:
        b = b"\0" + b
    return b"\x02" + bytes([len(b)]) + b
body = integer(raw[:32]) + integer(raw[32:])
open(sys.argv[2], "wb").write(b"\x30" + bytes([len(body)]) + body)
EOF
  openssl dgst -sha256 -verify "$2" -signature "$work/signature.der" "$3" >/dev/null 2>&1
}
if verifies "$signature" "$keys/release.pub.pem" "$out/Zemvo.exe"; then
  pass "openssl verifies the signature of Zemvo.exe with the release key"
else
  fail "openssl does not verify the signature «$signature»"
fi
if verifies "$signature" "$keys/other.pub.pem" "$out/Zemvo.exe"; then
  fail "the signature verifies with another key too"
fi
if verifies "$signature" "$keys/release.pub.pem" "$out/NOTICE"; then
  fail "the signature verifies over another file too"
fi

# The program itself: its version, its host and the pinned key's text are in it, and the
# PE header's link time is zero.
pem() { grep -v -- '-----' "$1" | tr -d '\n'; }
if grep -qaF "$host" "$out/Zemvo.exe"; then pass "Zemvo.exe names $host"; else fail "Zemvo.exe does not name $host"; fi
if grep -qaF "$(pem "$keys/release.pub.pem")" "$out/Zemvo.exe"; then pass "Zemvo.exe pins the release key"; else
  fail "Zemvo.exe does not hold the release key"
fi
if grep -qaF "9.8.7" "$out/Zemvo.exe"; then pass "Zemvo.exe carries the version 9.8.7"; else
  fail "Zemvo.exe does not carry 9.8.7"
fi
stamp=$(python3 -c 'import struct, sys
d = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", d, 0x3C)[0]
print(struct.unpack_from("<I", d, pe + 8)[0])' "$out/Zemvo.exe")
if [[ $stamp == 0 ]]; then pass "no link time in the PE header"; else fail "the PE header's time stamp is $stamp"; fi
if cmp -s "$out/NOTICE" "$top/lang/data/NOTICE" && cmp -s "$out/LICENSE-Apache-2.0" "$top/lang/data/LICENSE-Apache-2.0" &&
  [[ $(head -1 "$out/README.md") == '# Zemvo 9.8.7' ]] && grep -q '^\*\*Updating\.\*\*' "$out/README.md" &&
  [[ $(grep '^## ' "$out/README.md") == '## Using Zemvo' ]]; then
  pass "the notices and the user guide are there"
else
  fail "notices or user guide: $(head -3 "$out/README.md")"
fi

# --- 3. the same inputs again ------------------------------------------------------
withoutSignature() {
  python3 -c 'import json, sys; m = json.load(open(sys.argv[1])); del m["windows_signature"]; print(json.dumps(m))' "$1"
}
if release "$work/dist2" VERSION=9.8.7 UPDATE_HOST=$host RELEASE_KEY="$key" NOTES="$notes" >"$work/release2.log" 2>&1; then
  again=$work/dist2/zemvo-9.8.7
  same=1
  for f in LICENSE-Apache-2.0 NOTICE README.md Zemvo.exe Zemvo.exe.sha256; do
    cmp -s "$out/$f" "$again/$f" || {
      same=0
      fail "a second release changed $f"
    }
  done
  [[ $(withoutSignature "$out/version.json") == "$(withoutSignature "$again/version.json")" ]] || {
    same=0
    fail "a second release changed version.json beyond its signature"
  }
  ((same)) && pass "a second release with the same inputs gives the same bytes, the signature aside"
else
  fail "the second make release failed: $(tail -20 "$work/release2.log")"
fi

# --- 4. a key rotation ---------------------------------------------------------------
if release "$work/dist3" VERSION=9.8.8 UPDATE_HOST=$host RELEASE_KEY="$key" PINNED_KEY="$keys/next.pub.pem" \
  >"$work/release3.log" 2>&1; then
  rotated=$work/dist3/zemvo-9.8.8
  mapfile -t fields < <("$reader" "$rotated/version.json" "$host")
  if grep -qaF "$(pem "$keys/next.pub.pem")" "$rotated/Zemvo.exe" &&
    ! grep -qaF "$(pem "$keys/release.pub.pem")" "$rotated/Zemvo.exe" &&
    verifies "${fields[3]:-}" "$keys/release.pub.pem" "$rotated/Zemvo.exe"; then
    pass "with PINNED_KEY the program pins the next key and is signed by the current one"
  else
    fail "the rotation release: pins or signature wrong"
  fi
else
  fail "the rotation release failed: $(tail -20 "$work/release3.log")"
fi

echo "release: $failures failure(s)"
((failures == 0))
