#!/usr/bin/env bash
# release.sh — what `make release` runs:
#   VERSION=x.y.z UPDATE_HOST=host RELEASE_KEY=key.pem [PINNED_KEY=pub.pem] [NOTES=text] \
#     [CODESIGN_CERT=cert.pem CODESIGN_KEY=key.pem [CODESIGN_CA=roots.pem]] \
#     [RELEASE_BUILD=dir] [DIST=dir] bash scripts/release.sh
#
# Builds the Release Zemvo.exe (mingw-w64) announcing VERSION, checking for updates on
# UPDATE_HOST and pinning PINNED_KEY (by default the public half of RELEASE_KEY), then
# writes DIST/zemvo-VERSION/ (DIST defaults to dist):
#   Zemvo.exe          the program
#   Zemvo.exe.sha256   its SHA-256, as sha256sum writes it
#   version.json       the manifest: VERSION, NOTES, the download address
#                      https://UPDATE_HOST/zemvo/VERSION/Zemvo.exe, the digest and the
#                      signature by RELEASE_KEY (scripts/sign_update.py)
#   ZemvoSetup-VERSION.exe         the per-user setup program (installer/zemvo.nsi)
#   ZemvoSetup-VERSION.exe.sha256  its SHA-256, as sha256sum writes it
#   winget/            the three manifests of the Windows package manager's community
#                      repository (version, installer, defaultLocale) for the setup program
#                      at https://UPDATE_HOST/zemvo/VERSION/ZemvoSetup-VERSION.exe
#   NOTICE, LICENSE-Apache-2.0   the notices the language data must carry
#   README.md          the user guide
# With CODESIGN_CERT (PEM certificate, chain after it) and CODESIGN_KEY (its PEM private
# key), Zemvo.exe and the setup program are Authenticode-signed by osslsigncode and
# verified against CODESIGN_CA (default: the certificate file itself) before anything
# else is computed from them; without, the release says they are unsigned.
# Nothing is written to DIST before the build and the signatures succeeded. Two unsigned
# runs with the same inputs give the same bytes, the update signature (and so version.json)
# aside: ECDSA signatures are randomised.
#
# The private keys are only handed to openssl and osslsigncode by their paths; they are
# never copied, printed or written anywhere.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

die() {
  echo "make release: $*" >&2
  exit 2
}

version=${VERSION:-}
host=${UPDATE_HOST:-}
key=${RELEASE_KEY:-}
pinned=${PINNED_KEY:-}
notes=${NOTES:-}
codesignCert=${CODESIGN_CERT:-}
codesignKey=${CODESIGN_KEY:-}
codesignCA=${CODESIGN_CA:-$codesignCert}
build=${RELEASE_BUILD:-build/windows-release}
dist=${DIST:-dist}

[[ -n $key ]] || die "RELEASE_KEY=<private key file> is required: releases are signed"
[[ -f $key && -r $key ]] || die "RELEASE_KEY: no readable file $key"
python3 scripts/sign_update.py --check "$key" || die "RELEASE_KEY must be an ECDSA P-256 private key"
[[ -n $host ]] || die "UPDATE_HOST=<host name of the update server> is required"
[[ $host =~ ^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$ ]] || die "UPDATE_HOST must be a plain host name, not '$host'"
case ${host,,} in
  localhost | *.invalid | *.localhost) die "UPDATE_HOST '$host' is not a real update server" ;;
esac
if [[ -n $codesignCert || -n $codesignKey ]]; then
  [[ -n $codesignCert && -n $codesignKey ]] || die "CODESIGN_CERT= and CODESIGN_KEY= go together"
  [[ -f $codesignCert && -r $codesignCert ]] || die "CODESIGN_CERT: no readable file $codesignCert"
  [[ -f $codesignKey && -r $codesignKey ]] || die "CODESIGN_KEY: no readable file $codesignKey"
  [[ -f $codesignCA && -r $codesignCA ]] || die "CODESIGN_CA: no readable file $codesignCA"
fi
# Three plain numbers: what every program compares as a version, with nothing after them
# that older programs would read another way; each fits the 16 bits of the version resource.
[[ $version =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$ ]] ||
  die "VERSION must be x.y.z (three decimal numbers), not '$version'"
for part in "${BASH_REMATCH[@]:1}"; do
  ((${#part} <= 5 && part <= 65535)) || die "VERSION $version: each number must be at most 65535"
done
# Not older than the sources: a program reads an update as newer only by these numbers.
project=$(sed -nE 's/^project\(Zemvo VERSION ([0-9.]+) .*/\1/p' CMakeLists.txt)
[[ $(printf '%s\n%s\n' "$project" "$version" | sort -t. -k1,1n -k2,2n -k3,3n | head -1) == "$project" ]] ||
  die "VERSION $version is older than the sources' version $project"

mkdir -p "$build"
if [[ -z $pinned ]]; then
  pinned=$build/release-key.pub.pem
  openssl pkey -in "$key" -pubout -out "$pinned.tmp" 2>/dev/null || die "RELEASE_KEY: openssl cannot read $key"
  mv "$pinned.tmp" "$pinned"
fi
pinned=$(realpath "$pinned")

echo "make release: Zemvo $version for $host, build in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZEMVO_TESTS=OFF -DZEMVO_VERSION="$version" -DZEMVO_UPDATE_HOST="$host" \
  -DZEMVO_UPDATE_KEY="$pinned" -DZEMVO_UPDATE_TEST_KEY=OFF >"$build/configure.log" ||
  die "configure failed, see $build/configure.log"
cmake --build "$build" --target Zemvo -j "${JOBS:-2}"

exe=$build/app/Zemvo.exe
out=$dist/zemvo-$version
staging=$dist/.zemvo-$version.tmp
rm -rf "$staging"
mkdir -p "$staging"
trap 'rm -rf "$staging"' EXIT
# authenticode FILE: signs FILE in place and verifies the signature (only with a certificate).
authenticode() {
  [[ -n $codesignCert ]] || return 0
  osslsigncode sign -certs "$codesignCert" -key "$codesignKey" -h sha256 -n Zemvo -i "https://$host/" \
    -in "$1" -out "$1.signed" >"$build/codesign.log" 2>&1 || die "osslsigncode could not sign $1: $(cat "$build/codesign.log")"
  mv "$1.signed" "$1"
  osslsigncode verify -in "$1" -CAfile "$codesignCA" -ignore-timestamp -ignore-cdp >"$build/codesign.log" 2>&1 ||
    die "the Authenticode signature of $1 does not verify: $(cat "$build/codesign.log")"
}
cp "$exe" "$staging/Zemvo.exe"
authenticode "$staging/Zemvo.exe"
(cd "$staging" && sha256sum Zemvo.exe >Zemvo.exe.sha256)
digest=$(cut -d' ' -f1 "$staging/Zemvo.exe.sha256")
signature=$(python3 scripts/sign_update.py "$key" "$staging/Zemvo.exe")
VERSION=$version NOTES=$notes URL="https://$host/zemvo/$version/Zemvo.exe" DIGEST=$digest SIGNATURE=$signature \
  python3 - >"$staging/version.json" <<'EOF'
import json, os
name = "Zemvo-Windows-amd64.exe"
manifest = {
    "windows_version": os.environ["VERSION"],
    "windows_release_notes": os.environ["NOTES"],
    "win_amd64": os.environ["URL"],
    "windows_sha256": {name: os.environ["DIGEST"]},
    "windows_signature": {name: os.environ["SIGNATURE"]},
}
print(json.dumps(manifest, ensure_ascii=False, indent=2))
EOF
setup=ZemvoSetup-$version.exe
bash installer/make-setup.sh "$staging/Zemvo.exe" "$version" "$staging/$setup" >"$build/makensis.log" 2>&1 ||
  die "makensis failed: $(cat "$build/makensis.log")"
authenticode "$staging/$setup"
(cd "$staging" && sha256sum "$setup" >"$setup.sha256")
mkdir -p "$staging/winget"
VERSION=$version URL="https://$host/zemvo/$version/$setup" DIGEST=$(cut -d' ' -f1 "$staging/$setup.sha256") \
  python3 scripts/winget_manifests.py "$staging/winget"
cp lang/data/NOTICE lang/data/LICENSE-Apache-2.0 "$staging/"
# The user guide: the README's first section, up to the next one.
{
  echo "# Zemvo $version"
  echo
  awk '/^## Using Zemvo$/ { on = 1 } on && /^## / && !/^## Using Zemvo$/ { exit } on' README.md
} >"$staging/README.md"
rm -rf "$out"
mv "$staging" "$out"

echo "make release: wrote $out:"
(cd "$out" && ls -l)
if [[ -n $codesignCert ]]; then
  echo "make release: Zemvo.exe and $setup are Authenticode-signed by $(openssl x509 -in "$codesignCert" -noout -subject)"
else
  echo "make release: Zemvo.exe and $setup are NOT Authenticode-signed (no CODESIGN_CERT= and CODESIGN_KEY=);"
  echo "  Windows SmartScreen will warn whoever runs them."
fi
cat <<EOF
Publish: copy the folder's files to https://$host/zemvo/$version/, then its version.json to
https://$host/zemvo/version.json (last, so that no program is offered a file not yet there).
For the Windows package manager: copy winget/ to manifests/z/Zemvo/Zemvo/$version/ of a fork
of microsoft/winget-pkgs and open a pull request.
EOF
