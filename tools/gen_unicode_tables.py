#!/usr/bin/env python3
"""Generate text/unicode_tables.inc from the Unicode Character Database.

Usage:
  python3 tools/gen_unicode_tables.py [--ucd DIR] --out text/unicode_tables.inc
  python3 tools/gen_unicode_tables.py [--ucd DIR] --check text/unicode_tables.inc

DIR defaults to /usr/share/unicode (Debian's unicode-data package). It must hold
UnicodeData.txt, CaseFolding.txt and PropList.txt of one Unicode version.

--check regenerates in memory and exits 1 when the given file differs. When the
database is not installed it prints "skipped" and exits 0, so the check can run
on machines without unicode-data.

Standard library only. The output depends on the database alone (never on the
paths given or the machine), so regenerating is reproducible.
"""

import argparse
import difflib
import os
import re
import sys

DEFAULT_UCD = "/usr/share/unicode"
REQUIRED_FILES = ("UnicodeData.txt", "CaseFolding.txt", "PropList.txt")
MAX_CODE_POINT = 0x10FFFF


class UcdError(Exception):
    pass


def readLines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def dataLines(lines):
    """Yields the non-comment part of each non-empty line."""
    for line in lines:
        body = line.split("#", 1)[0].strip()
        if body:
            yield body


def fileVersion(ucd, name):
    """The version in a file's first line, e.g. '# PropList-15.0.0.txt'."""
    stem = name[: -len(".txt")]
    first = readLines(os.path.join(ucd, name))[0]
    m = re.fullmatch(r"#\s*" + re.escape(stem) + r"-(\d+\.\d+\.\d+)\.txt\s*", first)
    if not m:
        raise UcdError(f"{name}: no version in its first line: {first!r}")
    return m.group(1)


def unicodeVersion(ucd):
    """The version stated by the files we read; they must agree with each other
    and with ReadMe.txt when it names one. UnicodeData.txt carries no header, so
    it is trusted to come from the same package."""
    versions = {name: fileVersion(ucd, name) for name in ("CaseFolding.txt", "PropList.txt")}
    readme = os.path.join(ucd, "ReadMe.txt")
    if os.path.exists(readme):
        m = re.search(r"for Version (\d+\.\d+\.\d+) of the Unicode Standard",
                      "\n".join(readLines(readme)))
        if m:
            versions["ReadMe.txt"] = m.group(1)
    if len(set(versions.values())) != 1:
        raise UcdError(f"files of different Unicode versions: {versions}")
    return next(iter(versions.values()))


def parseCodePoint(text):
    cp = int(text, 16)
    if not 0 <= cp <= MAX_CODE_POINT:
        raise UcdError(f"code point out of range: {text}")
    return cp


def parseUnicodeData(ucd):
    """Returns (intervals, upper, lower): intervals is a sorted list of
    (first, last, generalCategory) covering every assigned code point, with the
    '<..., First>'/'<..., Last>' pairs as one interval each; upper and lower are
    dicts of the simple case mappings that change the code point."""
    intervals = []
    upper = {}
    lower = {}
    pendingFirst = None
    for line in dataLines(readLines(os.path.join(ucd, "UnicodeData.txt"))):
        fields = line.split(";")
        if len(fields) != 15:
            raise UcdError(f"UnicodeData.txt: malformed line: {line!r}")
        cp = parseCodePoint(fields[0])
        name, category = fields[1], fields[2]
        if pendingFirst is not None:
            firstCp, firstCategory = pendingFirst
            if not name.endswith(", Last>") or category != firstCategory:
                raise UcdError(f"UnicodeData.txt: range start U+{firstCp:04X} not closed by a Last line")
            intervals.append((firstCp, cp, category))
            pendingFirst = None
            continue
        if name.endswith(", First>"):
            pendingFirst = (cp, category)
            continue
        if name.endswith(", Last>"):
            raise UcdError(f"UnicodeData.txt: Last line without First at U+{cp:04X}")
        intervals.append((cp, cp, category))
        if fields[12]:
            upper[cp] = parseCodePoint(fields[12])
        if fields[13]:
            lower[cp] = parseCodePoint(fields[13])
    if pendingFirst is not None:
        raise UcdError("UnicodeData.txt: unterminated First range")
    for (_, last, _), (first, _, _) in zip(intervals, intervals[1:]):
        if first <= last:
            raise UcdError(f"UnicodeData.txt: not sorted or overlapping at U+{first:04X}")
    upper = {cp: m for cp, m in upper.items() if cp != m}
    lower = {cp: m for cp, m in lower.items() if cp != m}
    return intervals, upper, lower


def parseSimpleFolding(ucd):
    """CaseFolding.txt statuses C (common) and S (simple) form simple folding."""
    folding = {}
    for line in dataLines(readLines(os.path.join(ucd, "CaseFolding.txt"))):
        fields = [f.strip() for f in line.split(";")]
        if len(fields) < 3:
            raise UcdError(f"CaseFolding.txt: malformed line: {line!r}")
        if fields[1] in ("C", "S"):
            cp = parseCodePoint(fields[0])
            if cp in folding:
                raise UcdError(f"CaseFolding.txt: two simple foldings for U+{cp:04X}")
            folding[cp] = parseCodePoint(fields[2])
    return folding


def parseProperty(ucd, fileName, prop):
    """Sorted (first, last) intervals of a binary property from a PropList-style file."""
    intervals = []
    for line in dataLines(readLines(os.path.join(ucd, fileName))):
        fields = [f.strip() for f in line.split(";")]
        if len(fields) != 2:
            raise UcdError(f"{fileName}: malformed line: {line!r}")
        if fields[1] != prop:
            continue
        bounds = fields[0].split("..")
        first = parseCodePoint(bounds[0])
        last = parseCodePoint(bounds[-1])
        intervals.append((first, last))
    if not intervals:
        raise UcdError(f"{fileName}: no {prop} entries")
    return mergeIntervals(intervals)


def mergeIntervals(intervals):
    merged = []
    for first, last in sorted(intervals):
        if merged and first <= merged[-1][1] + 1:
            merged[-1] = (merged[-1][0], max(merged[-1][1], last))
        else:
            merged.append((first, last))
    return merged


def categoryRanges(intervals, accept):
    return mergeIntervals([(f, l) for f, l, gc in intervals if accept(gc)])


def caseRuns(mapping):
    """Encodes a code point mapping as sorted, disjoint runs (first, last, delta,
    stride): every cp in [first, last] with (cp - first) % stride == 0 maps to
    cp + delta, and no other cp in [first, last] is mapped. Stride 2 captures
    the alternating upper/lower pairs of Latin Extended, Greek and Cyrillic."""
    runs = []
    for cp in sorted(mapping):
        delta = mapping[cp] - cp
        if runs:
            first, last, runDelta, stride = runs[-1]
            if runDelta == delta:
                single = first == last
                if cp == last + 1 and (stride == 1 or single):
                    runs[-1] = (first, cp, delta, 1)
                    continue
                if cp == last + 2 and (stride == 2 or single) and (last + 1) not in mapping:
                    runs[-1] = (first, cp, delta, 2)
                    continue
        runs.append((cp, cp, delta, 1))
    verifyRuns(runs, mapping)
    return runs


def verifyRuns(runs, mapping):
    expanded = {}
    previousLast = -1
    for first, last, delta, stride in runs:
        if first <= previousLast or last < first:
            raise AssertionError(f"case runs overlap at U+{first:04X}")
        previousLast = last
        for cp in range(first, last + 1, stride):
            expanded[cp] = cp + delta
    if expanded != mapping:
        raise AssertionError("case runs do not reproduce the mapping")


def formatRows(items, perLine):
    lines = []
    for i in range(0, len(items), perLine):
        lines.append("    " + " ".join(items[i:i + perLine]))
    return lines


def hexCp(cp):
    return f"0x{cp:04X}"


def rangeTable(name, what, ranges):
    lines = [f"// {what}: {len(ranges)} ranges.",
             f"constexpr CodePointRange {name}[] = {{"]
    lines += formatRows([f"{{{hexCp(f)}, {hexCp(l)}}}," for f, l in ranges], 4)
    lines.append("};")
    return lines


def runTable(name, what, runs):
    lines = [f"// {what}: {len(runs)} runs.",
             f"constexpr CaseRun {name}[] = {{"]
    lines += formatRows([f"{{{hexCp(f)}, {hexCp(l)}, {d}, {s}}}," for f, l, d, s in runs], 3)
    lines.append("};")
    return lines


def generate(ucd):
    version = unicodeVersion(ucd)
    intervals, upper, lower = parseUnicodeData(ucd)
    folding = parseSimpleFolding(ucd)
    whiteSpace = parseProperty(ucd, "PropList.txt", "White_Space")

    out = [
        "// Generated by tools/gen_unicode_tables.py from the Unicode Character Database",
        f"// {version} (UnicodeData.txt, CaseFolding.txt, PropList.txt). Do not edit.",
        "// Regenerate: python3 tools/gen_unicode_tables.py --out text/unicode_tables.inc",
        "// Verify:     python3 tools/gen_unicode_tables.py --check text/unicode_tables.inc",
        "//",
        "// Included by text/text.cpp inside its anonymous namespace, which defines",
        "// CodePointRange {first, last} (inclusive) and CaseRun {first, last, delta,",
        "// stride}: a code point cp in [first, last] with (cp - first) % stride == 0",
        "// maps to cp + delta; other code points map to themselves. All tables are",
        "// sorted by first and disjoint.",
        "",
        "// clang-format off",
        "",
        f'constexpr char kUnicodeVersion[] = "{version}";',
        "",
    ]
    out += rangeTable("kLetterRanges", "General category L (Lu Ll Lt Lm Lo)",
                      categoryRanges(intervals, lambda gc: gc.startswith("L")))
    out.append("")
    out += rangeTable("kUpperRanges", "General category Lu",
                      categoryRanges(intervals, lambda gc: gc == "Lu"))
    out.append("")
    out += rangeTable("kLowerRanges", "General category Ll",
                      categoryRanges(intervals, lambda gc: gc == "Ll"))
    out.append("")
    out += rangeTable("kNumberRanges", "General category N (Nd Nl No)",
                      categoryRanges(intervals, lambda gc: gc.startswith("N")))
    out.append("")
    out += rangeTable("kWhiteSpaceRanges", "Property White_Space", whiteSpace)
    out.append("")
    out += runTable("kLowerRuns", "Simple lower-case mapping (UnicodeData.txt field 13)",
                    caseRuns(lower))
    out.append("")
    out += runTable("kUpperRuns", "Simple upper-case mapping (UnicodeData.txt field 12)",
                    caseRuns(upper))
    out.append("")
    out += runTable("kFoldRuns", "Simple case folding (CaseFolding.txt statuses C and S)",
                    caseRuns(folding))
    return "\n".join(out) + "\n"


def check(ucd, path):
    missing = [n for n in REQUIRED_FILES if not os.path.isfile(os.path.join(ucd, n))]
    if missing:
        print(f"gen_unicode_tables: skipped: no Unicode Character Database in {ucd} "
              f"(missing {', '.join(missing)}; install Debian's unicode-data)")
        return 0
    expected = generate(ucd)
    try:
        with open(path, encoding="utf-8", newline="") as f:
            actual = f.read()
    except OSError as e:
        print(f"gen_unicode_tables: cannot read {path}: {e}", file=sys.stderr)
        return 1
    if actual == expected:
        print(f"gen_unicode_tables: {path} is up to date")
        return 0
    diff = list(difflib.unified_diff(actual.splitlines(), expected.splitlines(),
                                     "committed", "regenerated", lineterm="", n=1))
    print(f"gen_unicode_tables: {path} differs from the tables generated from {ucd}:",
          file=sys.stderr)
    for line in diff[:40]:
        print(line, file=sys.stderr)
    if len(diff) > 40:
        print(f"... {len(diff) - 40} more diff lines", file=sys.stderr)
    print("Regenerate with: python3 tools/gen_unicode_tables.py --out text/unicode_tables.inc",
          file=sys.stderr)
    return 1


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--ucd", default=DEFAULT_UCD,
                        help=f"Unicode Character Database directory (default {DEFAULT_UCD})")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--out", help="write the generated tables to this file")
    mode.add_argument("--check", metavar="FILE",
                      help="exit 1 if FILE differs from freshly generated tables")
    args = parser.parse_args(argv)
    try:
        if args.check:
            return check(args.ucd, args.check)
        text = generate(args.ucd)
    except (UcdError, OSError) as e:
        print(f"gen_unicode_tables: {e}", file=sys.stderr)
        return 1
    with open(args.out, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
