#!/usr/bin/env python3
"""Runs tools/include_check.py on small trees made here and checks which includes it reports."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "include_check.py")

# Layers bottom first, as the configure step writes them. `records` sits inside the folder of
# `top`, a library above it; `service` is declared like the programs' libraries, with add_library
# and lumiderma_layer.
LAYERS = ["base", "records", "middle", "service", "top"]
LISTS = {
    "base": "lumiderma_library(base\n  PUBLIC_LIBS foundation)\n",
    "top/records": "lumiderma_library(records)\n",
    "middle": "lumiderma_library(middle)\n",
    "service": "add_library(service STATIC ${_srcs})\nlumiderma_layer(service)\n",
    "top": "lumiderma_library(top)\n",
    "program": "add_executable(program main.cpp)\n",
}


def run_check(files):
    """Lays out the tree with `files` ({path: included header}) and returns the check's exit code
    and the files it reported."""
    with tempfile.TemporaryDirectory() as root:
        for folder, text in LISTS.items():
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
        reported = {line.split(":")[0] for line in done.stdout.splitlines()}
        return done.returncode, reported


class IncludeCheck(unittest.TestCase):
    def test_reports_each_include_that_runs_up_the_layers(self):
        cases = [
            # (including file, header, reported)
            ("base/Low.cpp", "middle/Mid.h", True),
            ("base/Low.h", "top/Top.h", True),
            ("base/tests/LowTest.cpp", "middle/Mid.h", True),
            # a low library's header reached through the folder of a higher one
            ("middle/Mid.cpp", "top/records/Record.h", True),
            ("top/records/Record.cpp", "middle/Mid.h", True),
            # libraries declared with add_library and lumiderma_layer count as layers too
            ("service/Listener.cpp", "top/Top.h", True),
            ("base/Pipe.cpp", "service/Listener.h", True),
            ("service/Listener.cpp", "middle/Mid.h", False),
            ("top/Top.cpp", "top/records/Record.h", False),
            ("top/records/Record.cpp", "base/Low.h", False),
            ("middle/Mid.cpp", "base/sub/Low.h", False),
            ("middle/Mid.cpp", "Local.h", False),
            # programs, and the test programs of a tests/ subfolder, may reach any layer
            ("program/main.cpp", "top/Top.h", False),
            ("base/tests/real/LowReal.cpp", "top/Top.h", False),
        ]
        for path, header, reported in cases:
            with self.subTest(path=path, header=header):
                code, files = run_check({path: header})
                self.assertEqual(code, 1 if reported else 0)
                self.assertEqual(files, {os.path.normpath(path)} if reported else set())

    def test_reports_every_offender_of_one_run(self):
        code, files = run_check({"base/A.cpp": "top/Top.h", "middle/B.h": "service/S.h",
                                 "top/C.cpp": "base/Low.h"})
        self.assertEqual(code, 1)
        self.assertEqual(files, {"base/A.cpp", "middle/B.h"})


if __name__ == "__main__":
    unittest.main()
