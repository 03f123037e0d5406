#!/usr/bin/env bash
# How often the idle daemon wakes: starts the built daemon in a temporary
# home without a device token and with no events, lets it settle, then
# watches it for a minute and prints its CPU use (% of one core, from
# utime + stime in /proc/<pid>/stat), its wake-ups per second (voluntary +
# nonvoluntary context switches summed over /proc/<pid>/task/*/status), its
# threads and its resident memory. Then stops the daemon.
#
# A thread that starts and ends inside the window takes its switches with it,
# so threads that came and went are counted and printed apart: an idle daemon
# should show none.
#
# Targets: under 0.1 % of one core and at most 5 wake-ups a second.
#
# Usage: bench/idle/run.sh [path/to/tolvin]
#   SETTLE_SECONDS  wait after start before measuring (default 10)
#   IDLE_SECONDS    length of the measured window (default 60)
#   PER_THREAD      1 prints each thread's switches and on-CPU time in the window
#   BENCH_DIR       where the temporary home goes (default $TMPDIR or /tmp)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
settle=${SETTLE_SECONDS:-10}
idle=${IDLE_SECONDS:-60}

. "$here/../daemon-home.sh"
bench_home idle "${1:-}"

"$tolvin" daemon --home "$home" >"$work/daemon.out" 2>&1 &
daemon_pid=$!
sleep "$settle"
kill -0 "$daemon_pid" 2>/dev/null || { echo "daemon exited" >&2; tail "$work/daemon.out" >&2; exit 1; }

# Samples every thread's switch count four times a second, so a thread that
# starts and ends inside the window is still seen (its switches after its
# last sample are lost: the count for such threads is a lower bound).
python3 - "$daemon_pid" "$idle" "${PER_THREAD:-0}" <<'PY'
import os, sys, time
pid, idle, per_thread = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == "1"
hz = os.sysconf("SC_CLK_TCK")

def read(path):
    with open(path) as f:
        return f.read()

def cpu_ticks():
    fields = read(f"/proc/{pid}/stat").rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime

def switches():
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            text = read(f"/proc/{pid}/task/{tid}/status")
        except OSError:
            continue  # Ended meanwhile.
        out[int(tid)] = sum(int(l.split()[1]) for l in text.splitlines()
                            if l.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
    return out

def thread_ns():
    # Precise on-CPU time of each live thread (schedstat), next to the
    # tick-sampled utime + stime, which is coarse at a few ticks a minute.
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            out[int(tid)] = int(read(f"/proc/{pid}/task/{tid}/schedstat").split()[0])
        except (OSError, IndexError, ValueError):
            pass
    return out

def status(key):
    for l in read(f"/proc/{pid}/status").splitlines():
        if l.startswith(key + ":"):
            return int(l.split()[1])

first = switches()
last = dict(first)
ns_first = thread_ns()
t0, n0, start = cpu_ticks(), sum(ns_first.values()), time.monotonic()
while time.monotonic() - start < idle:
    time.sleep(0.25)
    last.update(switches())
final = switches()
ns_final = thread_ns()
t1, n1 = cpu_ticks(), sum(ns_final.values())
last.update(final)
delta = {t: n - first.get(t, 0) for t, n in last.items()}
total = sum(delta.values())
came_went = [t for t in last if t not in first and t not in final]
cpu = (t1 - t0) / hz / idle * 100
print(f"idle for {idle} s: cpu {cpu:.3f} % of one core (target < 0.1), "
      f"{total / idle:.2f} wake-ups/s (target <= 5), "
      f"{status('Threads')} threads, resident {status('VmRSS') / 1024:.1f} MiB")
print(f"on-cpu time by schedstat: {(n1 - n0) / 1e9 / idle * 100:.3f} % of one core")
print(f"threads that started and ended in the window: {len(came_went)} "
      f"(their switches are in the count, as far as sampled)")
if per_thread:
    for t in sorted(t for t in final):
        on_cpu = (ns_final.get(t, 0) - ns_first.get(t, 0)) / 1e3 / idle
        print(f"  tid {t}: {delta[t]} switches, {delta[t] / idle:.2f}/s, "
              f"on cpu {on_cpu:.0f} us/s")
PY
