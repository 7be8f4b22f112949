#!/usr/bin/env bash
# Keeps the layers of src/ one-way: a file may include its own folder and the
# folders below it, never a folder above it or beside it, and no files
# include one another in a loop. Exits 1 and names every offending include.
#
# From the bottom:
#   platform <- core <- config <- areas <- netmail <- reports
#            <- requests, lifecycle (side by side) <- app, tools
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - <<'PY'
import os, re, sys

RANKS = {"platform": 0, "core": 1, "config": 2, "areas": 3, "netmail": 4, "reports": 5,
         "requests": 6, "lifecycle": 6, "app": 7, "tools": 7}
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
problems = []
graph = {}
for folder in sorted(os.listdir("src")):
    if folder not in RANKS:
        problems.append(f"src/{folder}/: a folder without a place in the layers (add it to scripts/check-layers.sh)")
        continue
    for name in sorted(os.listdir(os.path.join("src", folder))):
        if not name.endswith((".h", ".cpp")):
            continue
        path = f"{folder}/{name}"
        with open(os.path.join("src", path), encoding="utf-8") as f:
            targets = include.findall(f.read())
        graph[path] = [t for t in targets if "/" in t and t.split("/")[0] in RANKS]
        for target in targets:
            top = target.split("/")[0]
            if top not in RANKS:
                continue  # test support and the like, outside src/
            if top != folder and RANKS[top] >= RANKS[folder]:
                where = "above" if RANKS[top] > RANKS[folder] else "beside"
                problems.append(f"src/{path}: includes {target}, a folder {where} {folder}/")

# No loop between files: a depth-first walk that meets a file it is still
# inside has found one.
state = {}
def walk(node, trail):
    state[node] = "open"
    for target in graph.get(node, []):
        if state.get(target) == "open":
            loop = trail[trail.index(target):] + [target] if target in trail else [node, target]
            problems.append("include loop: " + " -> ".join(loop))
        elif target in graph and target not in state:
            walk(target, trail + [target])
    state[node] = "done"
for node in sorted(graph):
    if node not in state:
        walk(node, [node])

for p in problems:
    print(p)
if problems:
    sys.exit(1)
print(f"layers: {len(graph)} files, every include goes down")
PY
