#!/usr/bin/env python3
"""The layer check on small trees made here: what it names, and what it lets pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")

TABLE = """# Modules

| layer | module | what it holds |
|---|---|---|
| foundation | `base` | the core |
| records | `models` | records |
| subsystems | `jobs` | the queue |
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
        "src/base/log.h": '#pragma once\n#include "base/json.h"\n',
        "src/models/CMakeLists.txt": "quorvex_module(models PUBLIC quorvex_base)\n",
        "src/models/job.cpp": '#include "models/job.h"\n#include "base/log.h"\n#include <vector>\n',
        "src/jobs/CMakeLists.txt": "# quorvex_jobs uses the records\nquorvex_module(jobs\n  PUBLIC quorvex_base quorvex_models)\n",
        "src/jobs/service.h": '#pragma once\n#include "models/job.h"\n#include "jobs.gen.h"\n',
    }


class LayerCheck(unittest.TestCase):
    def test_a_sound_tree_passes(self):
        code, out = run(sound())
        self.assertEqual(code, 0, out)
        self.assertEqual(out, ["check_layers.py: every module uses only modules above it in src/README.md"])

    def test_each_offence_is_named_with_file_line_and_modules(self):
        cases = [
            ("an include of a module below",
             {"src/models/job.cpp": '#include "models/job.h"\n  #  include "jobs/service.h"\n'},
             ['src/models/job.cpp:2: models includes "jobs/…", but jobs is listed below models']),
            ("a link to a module below, on a continued line",
             {"src/base/CMakeLists.txt": "quorvex_module(base\n  PRIVATE quorvex_models)\n"},
             ["src/base/CMakeLists.txt:2: base links quorvex_models, but models is listed below base"]),
            ("a header in a subfolder",
             {"src/base/detail/x.h": '#include "jobs/service.h"\n'},
             ['src/base/detail/x.h:1: base includes "jobs/…", but jobs is listed below base']),
            ("a module folder the table does not list",
             {"src/extra/CMakeLists.txt": "quorvex_module(extra PUBLIC quorvex_base)\n"},
             ["src/extra/CMakeLists.txt: module extra is not in the table of src/README.md"]),
            ("a table row without its folder",
             {"src/README.md": TABLE + "| shells | `web` | the loopback shell |\n"},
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
