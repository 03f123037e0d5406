#!/usr/bin/env python3
"""Checks that the includes under src/ keep the layers the README's layout map draws.

    scripts/check-layers.py [REPO]

Reads every quoted #include of src/, resolves it to the module that holds the file (a
module is the deepest folder below src/ holding a CMakeLists.txt; a header protoc writes
belongs to the module holding its .proto) and fails on:

- an include from a subsystem to one in a higher or a sibling layer of LAYERS;
- an include loop between modules, within a subsystem too.

Both are reported with the including file and line. ALLOWED_CROSSINGS and ALLOWED_LOOPS
list the known exceptions, each with the reason it stands; an entry that no longer
matches the tree fails the check too, so the lists only ever shrink. Exits 0 when the
tree holds, 1 when it does not.
"""

import os
import re
import sys

# The layers, lowest first, as the README's layout map orders the subsystems of src/
# (each key is a folder below src/; the longest key that prefixes a module's path names
# its layer). A module may include its own subsystem and every lower layer; the
# subsystems of one layer include none of each other.
LAYERS = [
    # The kit: no product knowledge. The editor of JSON-with-comments files sits on the
    # JSON layer whether it lives in src/jsonc/ or in src/json/jsonc/.
    ("base",),
    ("json", "lifecycle"),
    ("jsonc", "log"),
    # The operating system.
    ("platform",),
    # The daemon's own ground, and git, which needs only the kit and platform/.
    ("daemon", "git"),
    # The event schema, the spool, the store.
    ("storage",),
    # Delivery; the framework tools plug into.
    ("egress", "intake"),
    # One folder per AI tool, built on the intake framework.
    ("tools",),
    # The scrubber reads the tools' hook profiles.
    ("scrub",),
    ("pipeline",),
    # The two entries of the executable: the command tree, and the hook every tool runs,
    # which includes neither the other.
    ("cli", "hook"),
    # The executable's entry (src/main.cpp): the hook's fast path, then the command tree.
    ("main.cpp",),
    # Test helpers: matchers over product types and a running daemon; the product never
    # includes them.
    ("testing",),
]

# Known includes against the layers, as (including module, included module), each with
# the reason it stands. Delete an entry once its include is gone; the check says when.
ALLOWED_CROSSINGS = {
}

# Known include loops, each as the set of modules it joins. Delete an entry once the
# loop is broken; the check says when.
ALLOWED_LOOPS = []

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".h", ".hpp", ".cc", ".cpp", ".inc")


def module_dirs(src):
    """Every folder below src/ holding a CMakeLists.txt, as a path relative to src/."""
    mods = set()
    for dirpath, _, files in os.walk(src):
        if "CMakeLists.txt" in files and dirpath != src:
            mods.add(os.path.relpath(dirpath, src))
    return mods


def module_of(rel, mods):
    """The module holding src/<rel>: its deepest module folder, or the file itself when
    it lies directly in src/."""
    parts = rel.split(os.sep)
    for n in range(len(parts) - 1, 0, -1):
        cand = "/".join(parts[:n])
        if cand in mods:
            return cand
    return rel if len(parts) == 1 else parts[0]


def generated_headers(src, mods):
    """The headers protoc writes, each mapped to the module holding its .proto."""
    out = {}
    for dirpath, _, files in os.walk(src):
        for f in files:
            if not f.endswith(".proto"):
                continue
            rel = os.path.relpath(os.path.join(dirpath, f), src)
            mod = module_of(rel, mods)
            inner = os.path.relpath(os.path.join(src, rel), os.path.join(src, mod))
            out[inner[: -len(".proto")] + ".pb.h"] = mod
    return out


def layer_of(mod):
    best, rank = None, None
    for i, keys in enumerate(LAYERS):
        for k in keys:
            if (mod == k or mod.startswith(k + "/")) and (best is None or len(k) > len(best)):
                best, rank = k, i
    return best, rank


def loops(edges):
    """Strongly connected components of more than one module (Tarjan, iterative)."""
    index, low, on, stack, out = {}, {}, set(), [], []
    counter = [0]
    nodes = sorted(set(edges) | {m for t in edges.values() for m in t})
    for root in nodes:
        if root in index:
            continue
        work = [(root, iter(sorted(edges.get(root, ()))))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on.add(root)
        while work:
            node, it = work[-1]
            advanced = False
            for nxt in it:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter[0]
                    counter[0] += 1
                    stack.append(nxt)
                    on.add(nxt)
                    work.append((nxt, iter(sorted(edges.get(nxt, ())))))
                    advanced = True
                    break
                if nxt in on:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                comp = []
                while True:
                    m = stack.pop()
                    on.discard(m)
                    comp.append(m)
                    if m == node:
                        break
                if len(comp) > 1:
                    out.append(sorted(comp))
    return out


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(here, ".."))
    src = os.path.join(repo, "src")
    mods = module_dirs(src)
    generated = generated_headers(src, mods)

    # (from module, to module) -> first "file:line" that includes across.
    where = {}
    for dirpath, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(dirpath, f)
            rel = os.path.relpath(path, src)
            mod = module_of(rel, mods)
            with open(path, encoding="utf-8", errors="replace") as fh:
                text = fh.read()
            for m in INCLUDE.finditer(text):
                inc = m.group(1)
                if os.path.isfile(os.path.join(src, inc)):
                    target = module_of(inc, mods)
                elif inc in generated:
                    target = generated[inc]
                else:
                    continue  # Beside the file, or not ours.
                if target == mod:
                    continue
                line = text.count("\n", 0, m.start()) + 1
                where.setdefault((mod, target), f"src/{rel}:{line}")

    errors = []
    unknown = sorted({m for edge in where for m in edge if layer_of(m)[0] is None})
    for m in unknown:
        errors.append(f"src/{m}: in no layer of scripts/check-layers.py (add its subsystem)")

    used = set()
    for (a, b), at in sorted(where.items()):
        ka, ra = layer_of(a)
        kb, rb = layer_of(b)
        if ka is None or kb is None or ka == kb or ra > rb:
            continue
        if (a, b) in ALLOWED_CROSSINGS:
            used.add((a, b))
            continue
        how = "a sibling" if ra == rb else "a higher"
        errors.append(f"{at}: {a} includes {b}, {how} layer ({ka} -> {kb})")

    edges = {}
    for a, b in where:
        edges.setdefault(a, set()).add(b)
    found = loops(edges)
    for comp in found:
        if set(comp) in ALLOWED_LOOPS:
            continue
        inside = [
            f"{where[(a, b)]} ({a} -> {b})"
            for a in comp
            for b in sorted(edges.get(a, ()))
            if b in comp
        ]
        errors.append(f"include loop between {', '.join(comp)}:\n    " + "\n    ".join(inside))

    for a, b in sorted(set(ALLOWED_CROSSINGS) - used):
        errors.append(f"allowed include {a} -> {b} no longer occurs against the layers: "
                      "delete it from ALLOWED_CROSSINGS")
    for loop in ALLOWED_LOOPS:
        if sorted(loop) not in found:
            errors.append(f"allowed loop {', '.join(sorted(loop))} no longer occurs: "
                          "delete it from ALLOWED_LOOPS")

    for e in errors:
        print(e)
    if errors:
        print(f"layers: {len(errors)} fault(s) in {len(where)} module edges")
        return 1
    allowed = len(ALLOWED_CROSSINGS) + len(ALLOWED_LOOPS)
    print(f"layers: {len(where)} module edges hold ({allowed} allowed exceptions)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
