#!/usr/bin/env python3
"""Checks the back end's layering against the module table in src/README.md.

The table lists the modules lowest layer first; a module may use only modules above it. A module
uses another when its CMakeLists.txt links `quorvex_<other>`, or when one of its sources includes
`"<other>/…"`. Every use of a module listed below the user is named (file, line, both modules),
and so is a module folder the table does not list, or a table row without its folder.

usage: check_layers.py [SOURCE_ROOT]   (default: the repository this script is in)
Exits 0 when the layering holds, 1 with one line per offence otherwise.
"""
import os
import re
import sys

ROW = re.compile(r"^\|\s*[^|]*\|\s*`([a-z][a-z0-9_]*)`\s*\|")
LINK = re.compile(r"\bquorvex_([a-z][a-z0-9_]*)\b")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([a-z][a-z0-9_]*)/')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")


def module_table(readme):
    """The modules of the table in order, lowest layer first."""
    order = []
    with open(readme, encoding="utf-8") as f:
        for line in f:
            m = ROW.match(line)
            if m and m.group(1) not in order:
                order.append(m.group(1))
    return order


def strip_cmake_comment(line):
    # A `#` inside a quoted argument is not a comment; module lists have none, but keep it right.
    out, quoted = [], False
    for c in line:
        if c == '"':
            quoted = not quoted
        elif c == "#" and not quoted:
            break
        out.append(c)
    return "".join(out)


def link_uses(cmake_file):
    """(line, module) for every quorvex_<module> the file names outside comments."""
    uses = []
    with open(cmake_file, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            for m in LINK.finditer(strip_cmake_comment(line)):
                uses.append((lineno, m.group(1)))
    return uses


def include_uses(path):
    uses = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for lineno, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                uses.append((lineno, m.group(1)))
    return uses


def check(root):
    src = os.path.join(root, "src")
    order = module_table(os.path.join(src, "README.md"))
    rank = {name: i for i, name in enumerate(order)}
    offences = []
    if not order:
        return ["src/README.md: no module table found"]

    folders = sorted(d for d in os.listdir(src) if os.path.isfile(os.path.join(src, d, "CMakeLists.txt")))
    for d in folders:
        if d not in rank:
            offences.append(f"src/{d}/CMakeLists.txt: module {d} is not in the table of src/README.md")
    for name in order:
        if name not in folders:
            offences.append(f"src/README.md: module {name} is in the table but src/{name}/CMakeLists.txt does not exist")

    def below(user, used):
        return used != user and used in rank and rank[used] > rank[user]

    for user in folders:
        if user not in rank:
            continue
        cmake_file = os.path.join(src, user, "CMakeLists.txt")
        for lineno, used in link_uses(cmake_file):
            if below(user, used):
                offences.append(f"src/{user}/CMakeLists.txt:{lineno}: {user} links quorvex_{used}, "
                                f"but {used} is listed below {user}")
        for dirpath, _, files in os.walk(os.path.join(src, user)):
            for fname in sorted(files):
                if not fname.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, fname)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                for lineno, used in include_uses(path):
                    if below(user, used):
                        offences.append(f"{rel}:{lineno}: {user} includes \"{used}/…\", "
                                        f"but {used} is listed below {user}")
    return offences


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    offences = check(root)
    for line in offences:
        print(line)
    if offences:
        print(f"check_layers.py: {len(offences)} offence(s) against the module table in src/README.md")
        return 1
    print("check_layers.py: every module uses only modules above it in src/README.md")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
