#!/usr/bin/env bash
# Installs, only when missing, every Debian package the build and the tests need.
# Runs as root on Debian 12; quiet and quick when everything is present.
set -euo pipefail

packages=(
  # native build and tests
  g++ cmake ninja-build python3 googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # libraries (both builds)
  libutfcpp-dev nlohmann-json3-dev zlib1g-dev unicode-data
  # Windows build and its tests under Wine
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  wine wine64 xvfb xdotool x11-xserver-utils
  # language model JSON loader (both builds)
  rapidjson-dev
  # end-to-end tests under Wine: screenshots (import, convert) and a Russian session locale (localedef)
  imagemagick locales
  # update address parser: Boost.URL, compiled from its headers in both builds
  libboost1.81-dev
  # update tests under Wine: the test CA and the loopback server's certificate; a C compiler for the
  # fsync logger preloaded into the test
  openssl gcc
  # the setup program (makensis), Authenticode signing of a release, the package-manager
  # manifests read back by the release test
  nsis osslsigncode python3-yaml
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ $status == ii* ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
