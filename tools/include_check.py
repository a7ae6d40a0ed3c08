#!/usr/bin/env python3
"""Checks that the folders show the layers: no source file includes a header through a folder of a
library that stands above its own. A library's folder is the folder of the CMakeLists.txt that
declares it (with lumiderma_library, or with add_library and lumiderma_layer as the programs'
libraries do); a header path `a/b/c.h` passes through the folders `a` and `a/b`, and every one of
them that belongs to a library must belong to the including file's library or to one below it (the
order of layers.txt, written by the configure step). And the folders follow the libraries: no folder
that declares a library lies inside another folder that declares one (libraries that belong together
stand side by side under a folder without a library of its own). Prints each offending include and
each nested library folder, and exits 1."""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "."
layers_file = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "build", "layers.txt")
layers = [l.strip() for l in open(layers_file) if l.strip()]
rank = {name: i for i, name in enumerate(layers)}

SKIP = {"build", ".git", "node_modules", "out"}
decl = re.compile(r"^\s*lumiderma_(?:library|layer)\(\s*(\w+)", re.M)
folder_lib = {}
for dirpath, dirnames, filenames in os.walk(root):
    dirnames[:] = [d for d in dirnames if d not in SKIP and not d.startswith("build")]
    if "CMakeLists.txt" in filenames:
        text = open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8").read()
        for name in decl.findall(text):
            if name in rank:
                folder_lib[os.path.relpath(dirpath, root)] = name


def owner(path):
    """The library whose sources `path` holds: that of the closest folder with a CMakeLists.txt.
    None for a program's folder (a CMakeLists.txt that declares no library) and for the subfolders
    of a tests/ folder, which build programs of their own that may link more than their library."""
    parts = [] if path == "." else path.split("/")
    if "tests" in parts[:-1]:
        return None
    for n in range(len(parts), 0, -1):
        here = "/".join(parts[:n])
        if here in folder_lib:
            return folder_lib[here]
        if os.path.exists(os.path.join(root, here, "CMakeLists.txt")):
            return None
    return None


include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
bad = []
for dirpath, dirnames, filenames in os.walk(root):
    dirnames[:] = [d for d in dirnames if d not in SKIP and not d.startswith("build")]
    rel_dir = os.path.relpath(dirpath, root)
    mine = owner(rel_dir)
    if mine is None:
        continue
    for f in filenames:
        if not f.endswith((".h", ".hpp", ".cpp", ".cc", ".inl")):
            continue
        for lineno, line in enumerate(open(os.path.join(dirpath, f), encoding="utf-8", errors="replace"), 1):
            m = include.match(line)
            if not m or "/" not in m.group(1):
                continue
            parts = m.group(1).split("/")[:-1]
            for n in range(1, len(parts) + 1):
                lib = folder_lib.get("/".join(parts[:n]))
                if lib and lib != mine and rank[lib] > rank[mine]:
                    bad.append(f"{os.path.join(rel_dir, f)}:{lineno}: library {mine} includes "
                               f"{m.group(1)} through the folder of {lib}, which stands above it")
                    break
nested = []
for inner, inner_lib in sorted(folder_lib.items()):
    parts = inner.split("/")
    for n in range(len(parts) - 1, 0, -1):
        outer = "/".join(parts[:n])
        if outer in folder_lib:
            nested.append(f"{inner}: the folder of library {inner_lib} lies inside {outer}, "
                          f"the folder of library {folder_lib[outer]}")
for b in bad + nested:
    print(b)
if bad:
    print(f"include check: {len(bad)} include(s) run up the layers", file=sys.stderr)
if nested:
    print(f"include check: {len(nested)} library folder(s) lie inside another library's folder",
          file=sys.stderr)
if bad or nested:
    sys.exit(1)
