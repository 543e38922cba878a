#!/usr/bin/env bash
# corpus.sh OUT_DIR — builds the evaluation corpora of zemvo-quality in OUT_DIR (not committed):
#   ru.txt  the Russian side of the installed translation catalogues and the manpages-ru pages
#   en.txt  the English originals of the same catalogues and the pages of the manpages package
# None of these texts feeds the language data (see lang/data/SOURCES.txt). Packages the corpora need
# are installed when missing (as root). The catalogues are those installed on the machine, so the
# corpora follow the machine's package set; corpora.txt records what went in. The parts are also kept
# apart ({ru,en}-catalogues.txt, {ru,en}-man.txt) for figures per source.
set -euo pipefail

out=${1:?usage: corpus.sh OUT_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$out"

packages=(gettext man-db groff-base bsdextrautils manpages manpages-ru)
missing=()
for p in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true) == ii* ]] || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "corpus: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Translation catalogues, both sides. The iso_* catalogues are lists of country, language and currency
# names, not running text.
catalogues=()
for mo in /usr/share/locale/ru/LC_MESSAGES/*.mo; do
  case $(basename "$mo") in iso_*) continue ;; esac
  if msgunfmt "$mo" >>"$work/all.po" 2>/dev/null; then
    echo >>"$work/all.po"
    catalogues+=("$(basename "$mo" .mo)")
  fi
done
python3 "$here/po_text.py" "$work/catalogues.ru" "$work/catalogues.en" <"$work/all.po"

# Manual pages rendered as plain text without hyphenation or justification, one paragraph a line.
render() {
  local page
  for page in "$@"; do
    # Links and ".so" stubs repeat another page.
    [[ -L $page ]] && continue
    [[ $(zcat "$page" | head -c 4) == ".so " ]] && continue
    MANWIDTH=4000 LC_ALL=C.UTF-8 man --nh --nj -l "$page" 2>/dev/null | col -bx | sed -e '1d;$d' \
      -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' | grep '[[:alpha:]]' || true
  done
}
# Character-set pages are tables of character names and codes, not running text.
tables='/(ascii|armscii-8|charsets|cp125[0-9]|iso[-_]?8859[^/]*|koi8-[ru]|latin[0-9]+|unicode|utf-?8)\.[0-9]'
mapfile -t ruPages < <(dpkg -L manpages-ru | grep '^/usr/share/man/ru/.*\.gz$' | grep -Ev "$tables" | sort)
mapfile -t enPages < <(dpkg -L manpages | grep -E '^/usr/share/man/man[4-8]/.*\.gz$' | grep -Ev "$tables" | sort)
render "${ruPages[@]}" >"$work/man.ru"
render "${enPages[@]}" >"$work/man.en"

cp "$work/catalogues.ru" "$out/ru-catalogues.txt"
cp "$work/catalogues.en" "$out/en-catalogues.txt"
cp "$work/man.ru" "$out/ru-man.txt"
cp "$work/man.en" "$out/en-man.txt"
cat "$work/catalogues.ru" "$work/man.ru" >"$out/ru.txt"
cat "$work/catalogues.en" "$work/man.en" >"$out/en.txt"
{
  echo "catalogues (${#catalogues[@]}): ${catalogues[*]}"
  echo "manpages-ru $(dpkg-query -W -f='${Version}' manpages-ru): ${#ruPages[@]} pages"
  echo "manpages $(dpkg-query -W -f='${Version}' manpages): ${#enPages[@]} pages (sections 4-8)"
  for f in "$work"/catalogues.ru "$work"/man.ru "$work"/catalogues.en "$work"/man.en; do
    echo "$(basename "$f"): $(wc -l <"$f") lines, $(wc -w <"$f") words"
  done
} >"$out/corpora.txt"
cat "$out/corpora.txt"
