#!/usr/bin/env python3
"""Runs tools/include_check.py on small trees made here and checks which includes it reports."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "include_check.py")

# Layers bottom first, as the configure step writes them. In NESTED `records` sits inside the folder of
# `top`, a library above it (the layout the nesting rule forbids, and the one where a header can be
# reached through a higher library's folder); in FLAT every library has a folder of its own, `records`
# and `top` side by side under `group/`, a folder without a library. `service` is declared like the
# programs' libraries, with add_library and lumiderma_layer.
LAYERS = ["base", "records", "middle", "service", "top"]
LISTS = {
    "base": "lumiderma_library(base\n  PUBLIC_LIBS foundation)\n",
    "top/records": "lumiderma_library(records)\n",
    "middle": "lumiderma_library(middle)\n",
    "service": "add_library(service STATIC ${_srcs})\nlumiderma_layer(service)\n",
    "top": "lumiderma_library(top)\n",
    "program": "add_executable(program main.cpp)\n",
}
NESTED = LISTS
FLAT = {
    "base": LISTS["base"],
    "group/records": LISTS["top/records"],
    "middle": LISTS["middle"],
    "service": LISTS["service"],
    "group/top": LISTS["top"],
    "program": LISTS["program"],
}


def run_check(files, lists=NESTED):
    """Lays out the tree of `lists` ({folder: CMakeLists.txt}) with `files` ({path: included header})
    and returns the check's exit code, the files whose includes it reported and the library folders it
    reported as nested (once for each library folder they lie inside)."""
    with tempfile.TemporaryDirectory() as root:
        for folder, text in lists.items():
            os.makedirs(os.path.join(root, folder), exist_ok=True)
            with open(os.path.join(root, folder, "CMakeLists.txt"), "w") as f:
                f.write(text)
        for path, header in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(f'#include <vector>\n#include "{header}"\n')
        layers = os.path.join(root, "layers.txt")
        with open(layers, "w") as f:
            f.write("\n".join(LAYERS) + "\n")
        done = subprocess.run([sys.executable, CHECK, root, layers], capture_output=True, text=True)
        reported = [line.split(":")[0] for line in done.stdout.splitlines()]
        nested = sorted(r for r in reported if not os.path.splitext(r)[1])
        return done.returncode, set(reported) - set(nested), nested


class IncludeCheck(unittest.TestCase):
    def test_reports_each_include_that_runs_up_the_layers(self):
        cases = [
            # (including file, header, reported)
            ("base/Low.cpp", "middle/Mid.h", True),
            ("base/Low.h", "group/top/Top.h", True),
            ("base/tests/LowTest.cpp", "middle/Mid.h", True),
            ("group/records/Record.cpp", "middle/Mid.h", True),
            # libraries declared with add_library and lumiderma_layer count as layers too
            ("service/Listener.cpp", "group/top/Top.h", True),
            ("base/Pipe.cpp", "service/Listener.h", True),
            ("service/Listener.cpp", "middle/Mid.h", False),
            ("group/top/Top.cpp", "group/records/Record.h", False),
            ("group/records/Record.cpp", "base/Low.h", False),
            ("middle/Mid.cpp", "base/sub/Low.h", False),
            ("middle/Mid.cpp", "Local.h", False),
            # programs, and the test programs of a tests/ subfolder, may reach any layer
            ("program/main.cpp", "group/top/Top.h", False),
            ("base/tests/real/LowReal.cpp", "group/top/Top.h", False),
        ]
        for path, header, reported in cases:
            with self.subTest(path=path, header=header):
                code, files, nested = run_check({path: header}, FLAT)
                self.assertEqual(code, 1 if reported else 0)
                self.assertEqual(files, {os.path.normpath(path)} if reported else set())
                self.assertEqual(nested, [])

    def test_reports_includes_through_the_folder_of_a_higher_library(self):
        # The nested layout fails the nesting rule whatever it includes; the includes are still
        # judged by the library whose folder they pass through.
        cases = [
            ("middle/Mid.cpp", "top/records/Record.h", True),
            ("top/records/Record.cpp", "middle/Mid.h", True),
            ("top/Top.cpp", "top/records/Record.h", False),
            ("top/records/Record.cpp", "base/Low.h", False),
        ]
        for path, header, reported in cases:
            with self.subTest(path=path, header=header):
                code, files, nested = run_check({path: header}, NESTED)
                self.assertEqual(code, 1)
                self.assertEqual(files, {os.path.normpath(path)} if reported else set())
                self.assertEqual(nested, ["top/records"])

    def test_reports_every_offender_of_one_run(self):
        code, files, _ = run_check({"base/A.cpp": "group/top/Top.h", "middle/B.h": "service/S.h",
                                    "group/top/C.cpp": "base/Low.h"}, FLAT)
        self.assertEqual(code, 1)
        self.assertEqual(files, {"base/A.cpp", "middle/B.h"})

    def test_reports_each_library_folder_inside_another(self):
        lib = "lumiderma_library({})\n"
        cases = [
            # (folders with their CMakeLists.txt, the nested folders reported)
            ({"base": lib.format("base"), "base/middle": lib.format("middle")}, ["base/middle"]),
            # deeper down, with a folder of no CMakeLists.txt between
            ({"base": lib.format("base"), "base/x/top": lib.format("top")}, ["base/x/top"]),
            # a library declared the programs' way counts as much as one lumiderma_library declares
            ({"middle": lib.format("middle"), "middle/service": LISTS["service"]}, ["middle/service"]),
            # three deep: the innermost lies inside both
            ({"base": lib.format("base"), "base/middle": lib.format("middle"),
              "base/middle/top": lib.format("top")}, ["base/middle", "base/middle/top", "base/middle/top"]),
            # a low library inside a higher one is as wrong as the other way round
            ({"top": lib.format("top"), "top/base": lib.format("base")}, ["top/base"]),
            # side by side under a folder without a library: allowed, also when that folder has a
            # CMakeLists.txt that declares none
            ({"group/base": lib.format("base"), "group/top": lib.format("top")}, []),
            ({"group": "add_subdirectory(base)\n", "group/base": lib.format("base"),
              "group/top": lib.format("top")}, []),
            # a library's own programs (tests, gallery) in subfolders of its folder
            ({"base": lib.format("base"), "base/tests/real": "add_executable(real_tests x.cpp)\n",
              "base/gallery": "add_library(base_pages STATIC p.cpp)\n"}, []),
        ]
        for lists, expected in cases:
            with self.subTest(folders=sorted(lists)):
                code, files, nested = run_check({}, lists)
                self.assertEqual(nested, expected)
                self.assertEqual(files, set())
                self.assertEqual(code, 1 if expected else 0)


if __name__ == "__main__":
    unittest.main()
