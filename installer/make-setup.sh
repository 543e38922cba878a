#!/usr/bin/env bash
# make-setup.sh EXE VERSION OUT: the setup program OUT that installs EXE as Zemvo VERSION
# (installer/zemvo.nsi, built by makensis).
set -euo pipefail
exe=$(realpath "$1")
version=$2
out=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$(dirname "$out")"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DEXE="$exe" -DOUTFILE="$out" "$here/zemvo.nsi"
