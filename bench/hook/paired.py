#!/usr/bin/env python3
"""Side-by-side timing of hook start-ups: /bin/true and one or more tolvin binaries, run in turn.

hyperfine times each command in a block of its own and subtracts a shell's start-up, so a
machine whose load drifts between the blocks moves the ratio; here every round starts each
command once, in turn, straight from this process (posix_spawn, no shell), with the payload on
standard input, and times it until it exits, as a tool does. A round's order rotates, so no
command always follows another. It also takes each run's page faults from wait4 (the child's
own, minor and major). The tolvin binaries run `hooks capture claude-code PreToolUse`; the
caller sets TOLVIN_HOME and the working directory.

    paired.py PAYLOAD RUNS TOLVIN [TOLVIN...]
Prints, per command, the median and 99th percentile wall time, the mean page faults, and for
each tolvin binary the ratio of its median to /bin/true's.
"""

import os
import statistics
import sys
import time


def main():
    payload, runs, binaries = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    commands = [("/bin/true", ["/bin/true"])]
    commands += [(b, [b, "hooks", "capture", "claude-code", "PreToolUse"]) for b in binaries]
    times = {name: [] for name, _ in commands}
    faults = {name: [] for name, _ in commands}
    env = dict(os.environ)
    for round_ in range(runs + 20):
        shift = round_ % len(commands)
        for name, argv in commands[shift:] + commands[:shift]:
            actions = [(os.POSIX_SPAWN_OPEN, 0, payload, os.O_RDONLY, 0),
                       (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
                       (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
            start = time.perf_counter()
            pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
            _, status, usage = os.wait4(pid, 0)
            elapsed = time.perf_counter() - start
            if os.waitstatus_to_exitcode(status) != 0:
                sys.exit(f"paired.py: {name} exited with {status}")
            if round_ >= 20:  # the first rounds warm the page cache
                times[name].append(elapsed)
                faults[name].append(usage.ru_minflt + usage.ru_majflt)
    true_median = statistics.median(times["/bin/true"])
    for name, _ in commands:
        t = sorted(times[name])
        median = statistics.median(t)
        line = (f"{name}: median {median * 1e3:.3f} ms  p99 {t[int(0.99 * (len(t) - 1))] * 1e3:.3f}"
                f" ms  faults {statistics.mean(faults[name]):.1f}")
        if name != "/bin/true":
            line += f"  ratio {median / true_median:.2f}"
        print(line)


if __name__ == "__main__":
    main()
