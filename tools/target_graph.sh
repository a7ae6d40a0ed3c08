#!/usr/bin/env bash
# Makes the CMake target graph (cmake --graphviz) of the whole tree, the fuzz target included
# (`--write` also copies it to docs/target-graph.dot), and checks the layering on it: no library
# links a library added after it (the layers' order, bottom first, is the order of the top-level
# CMakeLists.txt, written to layers.txt by the configure step); the image-file tests and the
# decoder fuzzer reach neither the engine (retouch), the inference layer nor ONNX Runtime; the
# engine reaches neither the inference layer nor ONNX Runtime. Fails, naming the link or the path.
set -euo pipefail
cd "$(dirname "$0")/.."
GRAPH_DIR=${GRAPH_DIR:-build-graph}
cmake -S . -B "$GRAPH_DIR" -G Ninja -DLUMIDERMA_FUZZ=ON -DLUMIDERMA_BUILD_BENCH=OFF \
  --graphviz="$GRAPH_DIR/graph/targets.dot" >/dev/null
if [ "${1:-}" = "--write" ]; then cp "$GRAPH_DIR/graph/targets.dot" docs/target-graph.dot; fi
/usr/bin/python3 - "$GRAPH_DIR/graph/targets.dot" "$GRAPH_DIR/layers.txt" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
layers = [l.strip() for l in open(sys.argv[2]) if l.strip()]
rank = {name: i for i, name in enumerate(layers)}
names = dict(re.findall(r'"(node\d+)" \[ label = "([^"]+)"', text))
edges = {}
for a, b in re.findall(r'"(node\d+)" -> "(node\d+)"', text):
    edges.setdefault(names[a], set()).add(names[b])

def reach(start):
    seen, todo, via = set(), [start], {start: None}
    while todo:
        n = todo.pop()
        for m in edges.get(n, ()):
            if m not in seen:
                seen.add(m); via[m] = n; todo.append(m)
    return seen, via

def path(via, end):
    out = [end]
    while via[out[-1]] is not None:
        out.append(via[out[-1]])
    return " -> ".join(reversed(out))

rules = {
    "imagefile_tests": {"retouch", "inference", "Lumiderma::onnxruntime"},
    "imagefile_decode_fuzzer": {"retouch", "inference", "Lumiderma::onnxruntime"},
    "retouch": {"inference", "Lumiderma::onnxruntime"},
    "retouch_tests": {"inference", "Lumiderma::onnxruntime"},
}
failed = False
for lib in layers:
    for dep in sorted(edges.get(lib, ())):
        if dep in rank and rank[dep] >= rank[lib]:
            print(f"target graph: {lib} links {dep}, a layer above it"); failed = True
print(f"layers (bottom first, none links one above it): {', '.join(layers)}")
for target, banned in rules.items():
    if target not in names.values():
        print(f"target graph: {target} is missing"); failed = True; continue
    seen, via = reach(target)
    for b in sorted(banned & seen):
        print(f"target graph: {path(via, b)}"); failed = True
    ours = sorted(n for n in seen if n != target and "/" not in n and n not in {"dl", "rt", "stdc++"})
    print(f"{target} links: " + ", ".join(ours))
sys.exit(1 if failed else 0)
PY
