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
#   4. a key rotation: PINNED_KEY names the next key, the release is signed by this one;
#   5. the setup program and its digest, and the package manager's three manifests, read
#      field by field;
#   6. Authenticode: a release with a throw-away self-signed certificate made here, both
#      programs verified by osslsigncode; without one, the release says they are unsigned.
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
  env -u VERSION -u UPDATE_HOST -u RELEASE_KEY -u PINNED_KEY -u NOTES -u CODESIGN_CERT -u CODESIGN_KEY -u CODESIGN_CA \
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
refused "a code-signing certificate without its key" VERSION=9.8.7 UPDATE_HOST=$host RELEASE_KEY="$key" \
  CODESIGN_CERT="$keys/release.pub.pem"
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
listing=$(cd "$out" && LC_ALL=C ls -A | tr '\n' ' ')
if [[ $listing == 'LICENSE-Apache-2.0 NOTICE README.md Zemvo.exe Zemvo.exe.sha256 ZemvoSetup-9.8.7.exe ZemvoSetup-9.8.7.exe.sha256 version.json winget ' ]]; then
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
  for f in LICENSE-Apache-2.0 NOTICE README.md Zemvo.exe Zemvo.exe.sha256 ZemvoSetup-9.8.7.exe \
    ZemvoSetup-9.8.7.exe.sha256 winget/Zemvo.Zemvo.yaml winget/Zemvo.Zemvo.installer.yaml \
    winget/Zemvo.Zemvo.locale.en-US.yaml; do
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

# --- 5. the setup program and the package manager's manifests ----------------------------
setupDigest=$(sha256sum "$out/ZemvoSetup-9.8.7.exe" | cut -d' ' -f1)
if (cd "$out" && sha256sum --quiet -c ZemvoSetup-9.8.7.exe.sha256) && [[ $(head -c2 "$out/ZemvoSetup-9.8.7.exe") == MZ ]] &&
  grep -qaF 'Nullsoft' "$out/ZemvoSetup-9.8.7.exe"; then
  pass "ZemvoSetup-9.8.7.exe is an NSIS program and its .sha256 matches"
else
  fail "ZemvoSetup-9.8.7.exe or its digest"
fi
if problems=$(python3 - "$out/winget" "$host" "$setupDigest" <<'EOF'
import os, sys, yaml
folder, host, digest = sys.argv[1:]
problems = []
names = sorted(os.listdir(folder))
if names != ["Zemvo.Zemvo.installer.yaml", "Zemvo.Zemvo.locale.en-US.yaml", "Zemvo.Zemvo.yaml"]:
    problems.append(f"files {names}")
expected = {
    "Zemvo.Zemvo.yaml": ("version", {"DefaultLocale": "en-US"}),
    "Zemvo.Zemvo.installer.yaml": ("installer", {
        "InstallerType": "nullsoft", "Scope": "user", "ProductCode": "Zemvo", "UpgradeBehavior": "install",
        "Installers": [{"Architecture": "x64", "InstallerUrl": f"https://{host}/zemvo/9.8.7/ZemvoSetup-9.8.7.exe",
                        "InstallerSha256": digest.upper()}],
        "AppsAndFeaturesEntries": [{"DisplayName": "Zemvo", "Publisher": "Zemvo", "DisplayVersion": "9.8.7",
                                    "ProductCode": "Zemvo"}]}),
    "Zemvo.Zemvo.locale.en-US.yaml": ("defaultLocale", {"PackageLocale": "en-US", "Publisher": "Zemvo",
                                                        "PackageName": "Zemvo"}),
}
for name, (kind, fields) in expected.items():
    try:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            text = f.read()
        m = yaml.safe_load(text)
    except (OSError, yaml.YAMLError) as e:
        problems.append(f"{name}: {e}")
        continue
    want = {"PackageIdentifier": "Zemvo.Zemvo", "PackageVersion": "9.8.7", "ManifestType": kind,
            "ManifestVersion": "1.6.0", **fields}
    for key, value in want.items():
        if m.get(key) != value:
            problems.append(f"{name}: {key} is {m.get(key)!r}, not {value!r}")
    schema = f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}.1.6.0.schema.json"
    if text.splitlines()[0] != schema:
        problems.append(f"{name}: first line {text.splitlines()[0]!r}")
    if kind == "defaultLocale":
        for key in ("License", "ShortDescription"):
            if not m.get(key):
                problems.append(f"{name}: no {key}")
print("; ".join(problems))
sys.exit(1 if problems else 0)
EOF
); then
  pass "the three package-manager manifests name 9.8.7, the setup program's address and digest"
else
  fail "the package-manager manifests: $problems"
fi
if grep -q 'NOT Authenticode-signed' "$work/release1.log"; then pass "an unsigned release says so"; else
  fail "the unsigned release does not say it is unsigned: $(tail -5 "$work/release1.log")"
fi

# --- 6. Authenticode with a throw-away certificate ------------------------------------------
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/codesign.key" -out "$keys/codesign.pem" -days 2 \
  -subj "/CN=Zemvo Test Code Signing" -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" 2>/dev/null
if release "$work/dist4" VERSION=9.8.7 UPDATE_HOST=$host RELEASE_KEY="$key" CODESIGN_CERT="$keys/codesign.pem" \
  CODESIGN_KEY="$keys/codesign.key" >"$work/release4.log" 2>&1; then
  signed=$work/dist4/zemvo-9.8.7
  for f in Zemvo.exe ZemvoSetup-9.8.7.exe; do
    if osslsigncode verify -in "$signed/$f" -CAfile "$keys/codesign.pem" >"$work/verify.log" 2>&1 &&
      grep -q 'Subject: /CN=Zemvo Test Code Signing' "$work/verify.log"; then
      pass "osslsigncode verifies the Authenticode signature of $f"
    else
      fail "osslsigncode does not verify $f: $(tail -5 "$work/verify.log")"
    fi
    if osslsigncode verify -in "$out/$f" -CAfile "$keys/codesign.pem" >/dev/null 2>&1; then
      fail "the unsigned release's $f verifies too"
    fi
  done
  # Everything downstream is computed from the signed files.
  mapfile -t fields < <("$reader" "$signed/version.json" "$host")
  if (cd "$signed" && sha256sum --quiet -c Zemvo.exe.sha256 && sha256sum --quiet -c ZemvoSetup-9.8.7.exe.sha256) &&
    [[ ${fields[2]:-} == $(sha256sum "$signed/Zemvo.exe" | cut -d' ' -f1) ]] &&
    verifies "${fields[3]:-}" "$keys/release.pub.pem" "$signed/Zemvo.exe" &&
    grep -qF "$(sha256sum "$signed/ZemvoSetup-9.8.7.exe" | cut -d' ' -f1 | tr a-f A-F)" \
      "$signed/winget/Zemvo.Zemvo.installer.yaml" &&
    grep -q 'Authenticode-signed by' "$work/release4.log"; then
    pass "the digests, the update signature and the manifests are those of the signed files"
  else
    fail "the signed release's digests or manifests do not match its files"
  fi
else
  fail "the signed make release failed: $(tail -20 "$work/release4.log")"
fi

echo "release: $failures failure(s)"
((failures == 0))
