#!/usr/bin/env python3
"""Runs the README's commands as a newcomer would type them, as far as that
can be done offline and without touching the machine: every script and
program a command names exists at that path, and every `tolvin` command
(with the program's path as written, or as installed on PATH) is one the
built program knows, with each of its flags.

usage: check-readme-commands.py <source dir> <build dir>
"""
import os
import re
import subprocess
import sys


def commands(readme):
    """The README's command lines: indented code blocks."""
    out = []
    for line in readme.splitlines():
        if line.startswith("    ") and line.strip():
            out.append(line.strip())
    return out


def words_of(command):
    # Alternatives and placeholders are not typed as written.
    return [w for w in command.split() if not w.startswith(("[", "<")) and w != "..."]


def main():
    src, build = sys.argv[1], sys.argv[2]
    with open(os.path.join(src, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    binary = os.path.join(build, "tolvin")
    faults = []
    checked = 0
    for command in commands(readme):
        words = words_of(command)
        if not words:
            continue
        program, rest = words[0], words[1:]
        if program == "bash":
            script = rest[0] if rest else ""
            if not os.path.isfile(os.path.join(src, script)):
                faults.append(f"{command!r}: {script} does not exist")
            checked += 1
            continue
        if program.startswith("./build/"):
            path = os.path.join(build, program[len("./build/"):])
            if not os.access(path, os.X_OK):
                faults.append(f"{command!r}: {program} is not what the build writes")
                continue
        elif program != "tolvin":
            continue
        # The command words, then its flags: the command's help must know each.
        sub = []
        for w in rest:
            if w.startswith("-"):
                break
            sub.append(w)
        flags = [w.split("=")[0] for w in rest if w.startswith("--")]
        run = subprocess.run([binary, *sub, "--help"], capture_output=True, text=True,
                             env={"PATH": "/usr/bin:/bin", "HOME": "/nonexistent"}, timeout=30)
        if run.returncode != 0:
            faults.append(f"{command!r}: `tolvin {' '.join(sub)} --help` exited {run.returncode}")
            continue
        for flag in flags:
            if not re.search(re.escape(flag) + r"\b", run.stdout):
                faults.append(f"{command!r}: `tolvin {' '.join(sub)}` has no {flag}")
        checked += 1
    for fault in faults:
        print("README:", fault)
    print(f"{checked} README commands checked, {len(faults)} faults")
    return 1 if faults or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
