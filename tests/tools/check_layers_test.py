#!/usr/bin/env python3
"""The layer check on small trees made here: what it names, and what it lets pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")

TABLE = """# Modules

| tier | module | uses of its tier | what it holds |
|---|---|---|---|
| foundation | `base` | — | the core |
| records | `models` | — | records |
| subsystems | `printing` | — | the printers |
| subsystems | `jobs` | `printing` | the queue |
"""


def tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run(files):
    with tempfile.TemporaryDirectory() as root:
        tree(root, files)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()


def sound():
    return {
        "src/README.md": TABLE,
        "src/base/CMakeLists.txt": "quorvex_module(base PUBLIC fmt::fmt)\n",
        "src/base/log.h": '#pragma once\n#include "base/json.h"\n#include <fmt/format.h>\n',
        "src/models/CMakeLists.txt": "quorvex_module(models PUBLIC quorvex_base)\n",
        "src/models/job.cpp": '#include "models/job.h"\n#include "base/log.h"\n#include <vector>\n',
        "src/printing/CMakeLists.txt": "quorvex_module(printing PUBLIC quorvex_models PRIVATE PkgConfig::LCMS2)\n",
        "src/printing/color.h": '#pragma once\n#include <lcms2.h>\n#include "models/job.h"\n',
        "src/jobs/CMakeLists.txt": "# quorvex_jobs uses the records\nquorvex_module(jobs\n  PUBLIC quorvex_base quorvex_models quorvex_printing\n  PRIVATE PkgConfig::LCMS2)\n",
        "src/jobs/service.h": '#pragma once\n#include "models/job.h"\n#include "jobs.gen.h"\n#include "base/log.h"\n',
        "src/jobs/service.cpp": '#include "jobs/service.h"\n#include "printing/color.h"\n',
    }


class LayerCheck(unittest.TestCase):
    def test_a_sound_tree_passes(self):
        code, out = run(sound())
        self.assertEqual(code, 0, out)
        self.assertEqual(out, ["check_layers.py: every module uses only lower tiers and its declared peers in "
                               "src/README.md"])

    def test_each_offence_is_named_with_file_line_and_modules(self):
        cases = [
            ("an include of a higher tier",
             {"src/models/job.cpp": '#include "base/log.h"\n  #  include "jobs/service.h"\n'},
             ['src/models/job.cpp:2: models includes "jobs/…", but jobs is of the higher tier "subsystems"']),
            ("a link to a higher tier, on a continued line",
             {"src/base/CMakeLists.txt": "quorvex_module(base\n  PUBLIC fmt::fmt PRIVATE quorvex_models)\n",
              "src/base/log.cpp": '#include "models/job.h"\n'},
             ["src/base/CMakeLists.txt:2: base links quorvex_models, but models is of the higher tier \"records\"",
              'src/base/log.cpp:1: base includes "models/…", but models is of the higher tier "records"']),
            ("a header in a subfolder",
             {"src/base/detail/x.h": '#include "jobs/service.h"\n'},
             ['src/base/detail/x.h:1: base includes "jobs/…", but jobs is of the higher tier "subsystems"']),
            ("a use of the same tier that the row does not declare",
             {"src/README.md": TABLE.replace("| `jobs` | `printing` |", "| `jobs` | — |")},
             ["src/jobs/CMakeLists.txt:3: jobs links quorvex_printing, but printing is of the same tier "
              "\"subsystems\" and not a declared peer",
              'src/jobs/service.cpp:2: jobs includes "printing/…", but printing is of the same tier '
              '"subsystems" and not a declared peer']),
            ("a peer listed below, of another tier, or not used",
             {"src/README.md": TABLE.replace("| `printing` | — |", "| `printing` | `jobs` |")
                 .replace("| `models` | — |", "| `models` | `printing` |")
                 .replace("| `base` | — |", "| `base` | `base` |")},
             ["src/README.md: base declares itself a peer",
              "src/README.md: models declares printing a peer, but printing is not of the tier \"records\"",
              "src/README.md: printing declares jobs a peer, but jobs is listed below printing"]),
            ("a declared peer that is not used",
             {"src/jobs/CMakeLists.txt": "quorvex_module(jobs\n  PUBLIC quorvex_base quorvex_models)\n",
              "src/jobs/service.cpp": '#include "jobs/service.h"\n'},
             ["src/README.md: jobs declares printing a peer but does not use it"]),
            ("a module linked and never included",
             {"src/jobs/service.cpp": '#include "jobs/service.h"\n#include <lcms2.h>\n'},
             ["src/jobs/CMakeLists.txt:3: jobs links quorvex_printing, but none of its sources includes "
              "\"printing/…\""]),
            ("an outside library linked and never included, one this check has no headers for",
             {"src/models/CMakeLists.txt": "quorvex_module(models PUBLIC quorvex_base PkgConfig::RE2 Foo::Bar)\n"},
             ["src/models/CMakeLists.txt:1: models links PkgConfig::RE2, but none of its sources includes its headers",
              "src/models/CMakeLists.txt:1: models links Foo::Bar, which check_layers.py has no headers for (add it "
              "to LIBRARY_HEADERS)"]),
            ("a module folder the table does not list",
             {"src/extra/CMakeLists.txt": "quorvex_module(extra PUBLIC quorvex_base)\n",
              "src/extra/x.cpp": '#include "base/log.h"\n'},
             ["src/extra/CMakeLists.txt: module extra is not in the table of src/README.md"]),
            ("a table row without its folder",
             {"src/README.md": TABLE + "| shells | `web` | — | the loopback shell |\n"},
             ["src/README.md: module web is in the table but src/web/CMakeLists.txt does not exist"]),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                files = sound()
                files.update(change)
                code, out = run(files)
                self.assertEqual(code, 1, out)
                self.assertEqual(out[:-1], expected)
                self.assertEqual(out[-1], f"check_layers.py: {len(expected)} offence(s) against the module table "
                                          "in src/README.md")

    def test_comments_and_the_module_itself_are_no_use(self):
        files = sound()
        files["src/models/CMakeLists.txt"] = "# not quorvex_jobs: the records know no queue\nquorvex_module(models)\n"
        files["src/models/job.cpp"] = '// #include "jobs/service.h" would be wrong here\n#include "models/job.h"\n'
        code, out = run(files)
        self.assertEqual(code, 0, out)

    def test_a_readme_without_the_table_fails(self):
        files = sound()
        files["src/README.md"] = "# Modules\n\nNo table here.\n"
        code, out = run(files)
        self.assertEqual(code, 1)
        self.assertEqual(out[0], "src/README.md: no module table found")


if __name__ == "__main__":
    unittest.main(verbosity=2)
