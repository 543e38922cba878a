#!/usr/bin/env python3
"""po_text.py RU_OUT EN_OUT < catalogues.po — the running text of translation catalogues.

Reads the PO text of msgunfmt (several catalogues concatenated) and writes the translations (msgstr)
to RU_OUT and their English originals (msgid) to EN_OUT, one line of text per line. Programming
notation is removed so that what is left reads as prose: printf directives, {placeholders}, markup
tags and entities, menu accelerators. Lines without a letter are dropped, and every line is kept once
per file (catalogues share many messages).
"""
import re
import sys

ESCAPES = {"n": "\n", "t": "\t", "r": "", '"': '"', "\\": "\\", "a": "", "b": "", "f": "", "v": ""}
DIRECTIVE = re.compile(r"%p[A-Za-z]|%[A-Z](?![a-z])|%(?:\d+\$)?[-+ #0']*(?:\*|\d+)?(?:\.(?:\*|\d+))?(?:hh|h|ll|l|L|q|j|z|t|I64)?[diouxXeEfgGcspaAnm%]"
                       r"|%\([A-Za-z_]+\)[sd]|%<PRI[a-zA-Z0-9]+>")
PLACEHOLDER = re.compile(r"\$\{[^}]*\}|\{[^{}\s]*\}|<[^<>]*>|&[a-zA-Z]+;|&#\d+;")
ACCELERATOR = re.compile(r"(?<![\w&_])[_&](?=\w)")


def unquote(s):
    out = []
    i = 0
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            out.append(ESCAPES.get(s[i + 1], s[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def entries(lines):
    """Yields (msgid, [msgstr...]) of each entry; the header entry (empty msgid) is skipped."""
    fields = {}
    key = None
    for line in lines + [""]:
        line = line.rstrip("\n")
        if not line.strip():
            if fields.get("msgid"):
                strs = [v for k, v in sorted(fields.items()) if k.startswith("msgstr")]
                yield fields["msgid"], fields.get("msgid_plural"), strs
            fields = {}
            key = None
            continue
        if line.startswith("#"):
            continue
        m = re.match(r'^(msgctxt|msgid_plural|msgid|msgstr(?:\[\d+\])?)\s+"(.*)"$', line)
        if m:
            key = m.group(1)
            fields[key] = unquote(m.group(2))
        elif line.startswith('"') and key:
            fields[key] += unquote(line[1:-1])


def clean(text):
    text = DIRECTIVE.sub(" ", text)
    text = PLACEHOLDER.sub(" ", text)
    text = ACCELERATOR.sub("", text)
    for line in text.split("\n"):
        line = " ".join(line.split())
        if any(c.isalpha() for c in line):
            yield line


def main():
    ru_out, en_out = sys.argv[1], sys.argv[2]
    seen_ru, seen_en = set(), set()
    with open(ru_out, "w", encoding="utf-8") as ru, open(en_out, "w", encoding="utf-8") as en:
        for msgid, plural, strs in entries(sys.stdin.read().split("\n")):
            if not any(strs):
                continue  # untranslated: no Russian side, and the English side alone is not parallel
            for line in clean(msgid + ("\n" + plural if plural else "")):
                if line not in seen_en:
                    seen_en.add(line)
                    en.write(line + "\n")
            for s in strs:
                for line in clean(s):
                    if line not in seen_ru:
                        seen_ru.add(line)
                        ru.write(line + "\n")


if __name__ == "__main__":
    main()
