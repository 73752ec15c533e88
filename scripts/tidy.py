#!/usr/bin/env python3
"""clang-tidy over the modules' sources (src/**/*.cpp, or the units of several that a unity build
compiles them as), with the checks of the .clang-tidy at the
top, through the compile commands of a build directory; any finding fails the run.

A source whose check found nothing is remembered by a hash of what clang-tidy would read: its
preprocessed text with comments (so a NOLINT counts), the compile command, the .clang-tidy file and
clang-tidy's version. The next run skips it while that hash is unchanged, so only the sources an
edit reaches are checked again. The cache is a folder of empty files named by hash
($QUORVEX_TIDY_CACHE, or ~/.cache/quorvex-tidy); nothing in it is needed, and it can be deleted.

    scripts/tidy.py ROOT BUILD_DIR [JOBS]
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

# What clang-tidy prints besides its findings: the count of what it suppressed in the standard
# headers, and a line per file.
NOISE = re.compile(r"^(\d+ (warnings?|errors?)( and \d+ errors?)? generated\.|Suppressed \d+ warnings.*|"
                   r"Use -header-filter=.*|clang-tidy(-\d+)? .*)$")


def preprocess_command(arguments, source):
    """The compile command turned into one that prints the preprocessed source, comments kept."""
    out = []
    skip = False
    for a in arguments:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        if a == "-c":
            continue
        out.append(a)
    return out + ["-E", "-C", "-P", source]


def check(entry, root, build, config_key, cache):
    source = entry["file"]
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    pre = subprocess.run(preprocess_command(arguments, source), cwd=entry["directory"],
                         capture_output=True)
    key = None
    if pre.returncode == 0:
        text = pre.stdout.replace(root.encode(), b"<root>").replace(build.encode(), b"<build>")
        command = " ".join(arguments).replace(root, "<root>").replace(build, "<build>")
        key = hashlib.sha256(config_key + command.encode() + b"\0" + text).hexdigest()
        if os.path.exists(os.path.join(cache, key)):
            return source, True, ""
    # The checks are named outright: clang-tidy would look for them beside the unit, and a unity
    # unit lies in the build folder, which need not be inside the checkout.
    run = subprocess.run(["clang-tidy", "-p", build, "--quiet", f"--config-file={root}/.clang-tidy", source],
                         capture_output=True, text=True)
    lines = [l for l in (run.stdout + run.stderr).splitlines() if l.strip() and not NOISE.match(l)]
    found = run.returncode != 0 or any(": warning: " in l or ": error: " in l for l in lines)
    if not found and key:
        os.makedirs(cache, exist_ok=True)
        open(os.path.join(cache, key), "w").close()
    return source, False, "\n".join(lines) if found else ""


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    root = os.path.realpath(sys.argv[1])
    build = os.path.realpath(sys.argv[2])
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else os.cpu_count() or 1
    cache = os.environ.get("QUORVEX_TIDY_CACHE") or os.path.join(os.path.expanduser("~"), ".cache",
                                                                 "quorvex-tidy")
    # A module's sources compile as units of several (CMake's unity build): the units are what the
    # compile commands list, and the sources they include are checked as a unit's own lines.
    ours = re.compile(re.escape(root) + r"/src/.*\.cpp|" + re.escape(build) + r"/src/.*/Unity/unity_[^/]*\.cxx")
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = [e for e in json.load(f) if ours.fullmatch(os.path.realpath(e["file"]))]
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, text=True).stdout
    with open(os.path.join(root, ".clang-tidy"), "rb") as f:
        config_key = hashlib.sha256(f.read() + version.encode()).digest()

    cached = 0
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, was_cached, findings in pool.map(lambda e: check(e, root, build, config_key, cache),
                                                     entries):
            cached += was_cached
            if findings:
                failed.append(source)
                print(findings, flush=True)
    print(f"clang-tidy: {len(entries)} units of src/ checked ({cached} unchanged since a clean check), "
          f"{len(failed)} with findings")
    return 1 if failed or not entries else 0


if __name__ == "__main__":
    sys.exit(main())
