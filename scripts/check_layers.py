#!/usr/bin/env python3
"""check_layers.py SOURCE_DIR — the include rules of the source tree; exit 1 with a line per breach.

- Only the shared Windows layer (win/) and files named *_win.cpp / *_win.h include <windows.h>.
- Nothing outside app/ includes app/: app/ is the top and wires the parts together.
- win/ knows no subsystem: it includes nothing of the project but text/ (UTF-8 helpers below everything).
- The modules include one another without a cycle. A module is a top-level folder.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]', re.MULTILINE)
SKIP = {"build", "cmake", "scripts", ".git", ".ci"}
# Programs and tests on top of everything; they may include any module.
TOP = {"app", "bench", "tests", "tools", "fix"}


def module_of(path):
    return path.split("/", 1)[0]


def sources(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel.split(os.sep)[0] in SKIP:
            dirs[:] = []
            continue
        for name in files:
            if name.endswith((".cpp", ".h", ".c")):
                yield os.path.normpath(os.path.join(rel, name)).replace(os.sep, "/")


def main(root):
    breaches = []
    edges = {}  # module -> {module: first file that makes the edge}
    for path in sorted(sources(root)):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        mine = module_of(path)
        windows_file = path.startswith("win/") or re.search(r"_win\.(cpp|h)$", path)
        for bracket, name in INCLUDE.findall(text):
            if bracket == "<":
                if name.lower() == "windows.h" and not windows_file:
                    breaches.append(f"{path}: includes <windows.h> outside win/ and *_win files")
                continue
            if "/" not in name:
                continue
            theirs = module_of(name)
            if theirs == mine or not os.path.isdir(os.path.join(root, name.split("/", 1)[0])):
                continue
            if theirs == "app":
                breaches.append(f"{path}: includes {name}; only app/ includes app/")
            if mine == "win" and theirs != "text":
                breaches.append(f"{path}: the Windows layer includes {name}")
            if mine not in TOP:
                edges.setdefault(mine, {}).setdefault(theirs, path)

    # A cycle among the modules, found by depth-first search.
    state = {}

    def visit(module, trail):
        state[module] = "open"
        for other, via in sorted(edges.get(module, {}).items()):
            if state.get(other) == "open":
                cycle = trail[trail.index(other):] + [other]
                breaches.append("include cycle: " + " -> ".join(cycle) + f" (for example {via})")
            elif other not in state:
                visit(other, trail + [other])
        state[module] = "done"

    for module in sorted(edges):
        if module not in state:
            visit(module, [module])

    for line in breaches:
        print(line)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
