#!/usr/bin/env python3
"""Checks the back end's tiers against the module table in src/README.md.

The table lists the modules in tiers, lowest first: its first column names a module's tier, its
third the modules of the same tier it uses ("peers"). A module may use any module of a lower tier,
of its own tier only a declared peer listed above it, and nothing of a higher tier. A module uses
another when its CMakeLists.txt links `quorvex_<other>`, or when one of its sources includes
`"<other>/…"`. Named, each with file, line and both modules:
  - a use of a higher tier, or of a module of the same tier that the row does not declare;
  - a declared peer that is not of the module's tier, is listed below it, or is not used;
  - a library the module links that none of its sources includes (`quorvex_<other>`, or an outside
    library of the LIBRARY_HEADERS table);
  - a module folder the table does not list, a table row without its folder.
The command layer's sources include the services' headers through the generated dispatcher: the
headers that src/commands/manifest.tsv names count as its includes.

usage: check_layers.py [SOURCE_ROOT]   (default: the repository this script is in)
Exits 0 when the tiers hold, 1 with one line per offence otherwise.
"""
import os
import re
import sys

ROW = re.compile(r"^\|\s*([^|`]*?)\s*\|\s*`([a-z][a-z0-9_]*)`\s*\|\s*([^|]*?)\s*\|")
PEER = re.compile(r"`([a-z][a-z0-9_]*)`")
LINK = re.compile(r"\bquorvex_([a-z][a-z0-9_]*)\b")
OUTSIDE_LINK = re.compile(r"\b([A-Za-z0-9_]+::[A-Za-z0-9_]+)\b")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([a-z][a-z0-9_]*)/')
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
OMP_PRAGMA = re.compile(r"^\s*#\s*pragma\s+omp\b")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")
RECORD_KIND = re.compile(r"\b(?:record|enum):([A-Za-z0-9_]+)")

# The headers that show a module uses an outside library it links: an include that starts with one
# of the prefixes. A linked library missing here is named too, so that the table grows with the
# links. Libraries that are no headers' owner (the thread library, the interpreter) map to None.
LIBRARY_HEADERS = {
    "fmt::fmt": ("fmt/",),
    "spdlog::spdlog": ("spdlog/",),
    "json::nlohmann_json": ("nlohmann/",),
    "nlohmann_json::nlohmann_json": ("nlohmann/",),
    "tl::expected": ("tl/expected",),
    "SQLite::SQLite3": ("sqlite3.h",),
    "OpenSSL::Crypto": ("openssl/",),
    "ZLIB::ZLIB": ("zlib.h",),
    "OpenMP::OpenMP_CXX": ("omp.h", "#pragma omp"),
    "PkgConfig::LCMS2": ("lcms2",),
    "PkgConfig::VIPS_CPP": ("vips/",),
    "PkgConfig::PNG": ("png.h",),
    "PkgConfig::DEFLATE": ("libdeflate.h",),
    "PkgConfig::RE2": ("re2/",),
    "PkgConfig::ICU_UC": ("unicode/",),
    "PkgConfig::SODIUM": ("sodium",),
    "PkgConfig::CURL": ("curl/",),
    "PkgConfig::LIBZIP": ("zip.h", "zipconf.h"),
    "PkgConfig::USB": ("libusb",),
    "PkgConfig::MHD": ("microhttpd.h",),
    "PkgConfig::PUGIXML": ("pugixml",),
    "PkgConfig::PLIST": ("plist/",),
    "PkgConfig::LIBSECRET": ("libsecret/",),
    "PkgConfig::URIPARSER": ("uriparser/",),
    "PkgConfig::GTK3": ("gtk/", "gdk/", "glib", "gio/"),
    "PkgConfig::WEBKIT": ("webkit2/", "webkit/"),
    "Threads::Threads": None,
    "Python3::Interpreter": None,
}


class Row:
    def __init__(self, tier, name, peers, index, tier_index):
        self.tier, self.name, self.peers = tier, name, peers
        self.index, self.tier_index = index, tier_index


def module_table(readme):
    """The table's rows in order; tiers are numbered in the order they first appear."""
    rows, tiers = {}, []
    with open(readme, encoding="utf-8") as f:
        for line in f:
            m = ROW.match(line)
            if not m or m.group(2) in rows:
                continue
            tier = m.group(1)
            if tier not in tiers:
                tiers.append(tier)
            peers = PEER.findall(m.group(3))
            rows[m.group(2)] = Row(tier, m.group(2), peers, len(rows), tiers.index(tier))
    return rows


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
    """(line, module) for every quorvex_<module>, and (line, library) for every outside library."""
    modules, libraries = [], []
    with open(cmake_file, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            text = strip_cmake_comment(line)
            modules += [(lineno, m.group(1)) for m in LINK.finditer(text)]
            libraries += [(lineno, m.group(1)) for m in OUTSIDE_LINK.finditer(text)]
    return modules, libraries


def module_sources(src, name):
    for dirpath, _, files in os.walk(os.path.join(src, name)):
        for fname in sorted(files):
            if fname.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, fname)


def source_uses(path):
    """(line, module) for each `#include "<module>/…"`, and every included name or omp pragma."""
    modules, names = [], set()
    with open(path, encoding="utf-8", errors="replace") as f:
        for lineno, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                modules.append((lineno, m.group(1)))
            m = ANY_INCLUDE.match(line)
            if m:
                names.add(m.group(1))
            if OMP_PRAGMA.match(line):
                names.add("#pragma omp")
    return modules, names


def manifest_headers(src):
    """The headers the generated dispatcher includes: each group's service header (the header
    column of @group lines) and the header of every record or enumeration a command reads or
    returns, found as the generator finds them."""
    path = os.path.join(src, "commands", "manifest.tsv")
    found, names = set(), set()
    if not os.path.isfile(path):
        return found
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cols = line.rstrip("\n").split("\t")
            if cols[0] == "@group":
                if len(cols) >= 4:
                    found.add(cols[3])
                continue
            names.update(m.group(1) for m in RECORD_KIND.finditer(" ".join(cols[4:])))
    if names:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import gen_commands
        records = gen_commands.catalogue([src])
        found.update(records[n][1] for n in names if n in records and records[n][1])
    return found


def check(root):
    src = os.path.join(root, "src")
    rows = module_table(os.path.join(src, "README.md"))
    if not rows:
        return ["src/README.md: no module table found"]
    offences = []

    folders = sorted(d for d in os.listdir(src) if os.path.isfile(os.path.join(src, d, "CMakeLists.txt")))
    for d in folders:
        if d not in rows:
            offences.append(f"src/{d}/CMakeLists.txt: module {d} is not in the table of src/README.md")
    for name in rows:
        if name not in folders:
            offences.append(f"src/README.md: module {name} is in the table but src/{name}/CMakeLists.txt does not exist")

    valid_peers = {}
    for name, row in rows.items():
        valid_peers[name] = set()
        for peer in row.peers:
            other = rows.get(peer)
            if peer == name:
                offences.append(f"src/README.md: {name} declares itself a peer")
            elif other is None or other.tier != row.tier:
                offences.append(f"src/README.md: {name} declares {peer} a peer, but {peer} is not of the tier "
                                f"\"{row.tier}\"")
            elif other.index > row.index:
                offences.append(f"src/README.md: {name} declares {peer} a peer, but {peer} is listed below {name}")
            else:
                valid_peers[name].add(peer)

    def misuse(user, used):
        """Why `user` may not use `used`, or None when it may."""
        a, b = rows[user], rows.get(used)
        if b is None or used == user or b.tier_index < a.tier_index:
            return None
        if b.tier_index > a.tier_index:
            return f"{used} is of the higher tier \"{b.tier}\""
        if used not in a.peers:
            return f"{used} is of the same tier \"{a.tier}\" and not a declared peer"
        return None

    for user in folders:
        if user not in rows:
            continue
        cmake_rel = f"src/{user}/CMakeLists.txt"
        linked_modules, linked_libraries = link_uses(os.path.join(src, user, "CMakeLists.txt"))
        for lineno, used in linked_modules:
            why = misuse(user, used)
            if why:
                offences.append(f"{cmake_rel}:{lineno}: {user} links quorvex_{used}, but {why}")

        included_modules, included_names = set(), set()
        for path in module_sources(src, user):
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            modules, names = source_uses(path)
            included_names |= names
            for lineno, used in modules:
                included_modules.add(used)
                # A library another module's header brings in (Little CMS through `rip/lcms.h`)
                # is used here too: this module's compiles need its headers.
                for name in list(names):
                    if name.startswith(used + "/") and used != user:
                        header = os.path.join(src, name)
                        if os.path.isfile(header):
                            included_names |= source_uses(header)[1]
                why = misuse(user, used)
                if why:
                    offences.append(f"{rel}:{lineno}: {user} includes \"{used}/…\", but {why}")
        if user == "commands":
            for header in manifest_headers(src):
                included_modules.add(header.split("/", 1)[0])
                included_names.add(header)

        for peer in sorted(valid_peers[user], key=lambda p: rows[p].index):
            if peer not in included_modules and peer not in {m for _, m in linked_modules}:
                offences.append(f"src/README.md: {user} declares {peer} a peer but does not use it")
        for lineno, used in linked_modules:
            if used in rows and used != user and used not in included_modules:
                offences.append(f"{cmake_rel}:{lineno}: {user} links quorvex_{used}, but none of its sources "
                                f"includes \"{used}/…\"")
        for lineno, library in linked_libraries:
            if library not in LIBRARY_HEADERS:
                offences.append(f"{cmake_rel}:{lineno}: {user} links {library}, which check_layers.py has no "
                                "headers for (add it to LIBRARY_HEADERS)")
                continue
            prefixes = LIBRARY_HEADERS[library]
            if prefixes and not any(n.startswith(prefixes) for n in included_names):
                offences.append(f"{cmake_rel}:{lineno}: {user} links {library}, but none of its sources "
                                f"includes its headers")
    return offences


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    offences = check(root)
    for line in offences:
        print(line)
    if offences:
        print(f"check_layers.py: {len(offences)} offence(s) against the module table in src/README.md")
        return 1
    print("check_layers.py: every module uses only lower tiers and its declared peers in src/README.md")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
