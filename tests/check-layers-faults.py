#!/usr/bin/env python3
"""The layer check catches what it is there for: runs scripts/check-layers.py on scratch
copies of src/ with one fault planted in each and expects it named.

    tests/check-layers-faults.py REPO
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile


def first(repo, pattern):
    """The first file matching `pattern` below src/, as its include path."""
    hits = sorted(glob.glob(os.path.join(repo, "src", pattern), recursive=True))
    if not hits:
        raise SystemExit(f"no src/{pattern} to plant a fault with")
    return os.path.relpath(hits[0], os.path.join(repo, "src"))


def plant(root, module, includes):
    """A module src/<module>/ whose header includes each of `includes`."""
    d = os.path.join(root, "src", module)
    os.makedirs(d, exist_ok=True)
    leaf = os.path.basename(module)
    with open(os.path.join(d, "CMakeLists.txt"), "w") as f:
        f.write(f"tolvin_module({leaf} SOURCES {leaf}.h)\n")
    with open(os.path.join(d, leaf + ".h"), "w") as f:
        f.write("#pragma once\n" + "".join(f'#include "{i}"\n' for i in includes))


def generated_header(repo, subsystem):
    """A header protoc writes for a .proto of `subsystem`, and its module."""
    src = os.path.join(repo, "src")
    proto = first(repo, f"{subsystem}/**/*.proto")
    d = os.path.dirname(proto)
    while d and not os.path.isfile(os.path.join(src, d, "CMakeLists.txt")):
        d = os.path.dirname(d)
    return os.path.relpath(proto, d)[: -len(".proto")] + ".pb.h", d


def main(argv):
    repo = os.path.abspath(argv[1])
    pb_header, pb_module = generated_header(repo, "storage")
    pipeline_header = first(repo, "pipeline/**/*.h")
    git_header = first(repo, "git/**/*.h")
    base_header = first(repo, "base/*.h")

    def allow_phantom(root):
        script = os.path.join(root, "scripts", "check-layers.py")
        with open(script) as f:
            text = f.read()
        anchor = "ALLOWED_CROSSINGS = {\n"
        assert anchor in text, "ALLOWED_CROSSINGS not found"
        with open(script, "w") as f:
            f.write(text.replace(anchor, anchor + '    ("base", "cli/cmd"): "planted",\n', 1))

    cases = [
        ("a clean tree", lambda r: None, 0, ["module edges hold"]),
        (
            "git includes pipeline",
            lambda r: plant(r, "git/planted", [pipeline_header]),
            1,
            [
                "src/git/planted/planted.h:2: git/planted includes pipeline/",
                "a higher layer (git -> pipeline)",
            ],
        ),
        (
            "daemon includes its sibling git",
            lambda r: plant(r, "daemon/planted", [git_header]),
            1,
            ["daemon/planted includes git/", "a sibling layer (daemon -> git)"],
        ),
        (
            "git includes a header protoc writes for storage",
            lambda r: plant(r, "git/planted", [pb_header]),
            1,
            [f"git/planted includes {pb_module}, a higher layer (git -> storage)"],
        ),
        (
            "two modules of one subsystem include each other",
            lambda r: (
                plant(r, "platform/loopa", ["platform/loopb/loopb.h"]),
                plant(r, "platform/loopb", ["platform/loopa/loopa.h"]),
            ),
            1,
            [
                "include loop between platform/loopa, platform/loopb",
                "(platform/loopb -> platform/loopa)",
            ],
        ),
        (
            "a subsystem of no layer",
            lambda r: plant(r, "newsubsystem/planted", [base_header]),
            1,
            ["src/newsubsystem/planted: in no layer"],
        ),
        (
            "an allowance nothing needs",
            allow_phantom,
            1,
            ["allowed include base -> cli/cmd no longer occurs"],
        ),
    ]

    failed = 0
    with tempfile.TemporaryDirectory(prefix="tolvin-layers.") as scratch:
        for name, fault, want_rc, want in cases:
            root = os.path.join(scratch, "tree")
            shutil.rmtree(root, ignore_errors=True)
            shutil.copytree(os.path.join(repo, "src"), os.path.join(root, "src"))
            shutil.copytree(os.path.join(repo, "scripts"), os.path.join(root, "scripts"))
            fault(root)
            run = subprocess.run(
                [sys.executable, os.path.join(root, "scripts", "check-layers.py"), root],
                capture_output=True,
                text=True,
            )
            missing = [w for w in want if w not in run.stdout]
            if run.returncode != want_rc or missing:
                failed += 1
                print(f"FAIL {name}: exit {run.returncode} (want {want_rc}), missing {missing}")
                print(run.stdout + run.stderr)
            else:
                print(f"ok   {name}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
