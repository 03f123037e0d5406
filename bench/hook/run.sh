#!/usr/bin/env bash
# Start-up cost of the hook as a tool pays it: `tolvin hooks capture
# claude-code PreToolUse` with a 4 KiB payload on standard input, run from a
# git repository with the capture gate open, against /bin/true with the same
# input, side by side in one hyperfine run. Prints the median and 99th
# percentile of each and the ratio of the medians. A third command, the hook
# with its gate closed (it exits before reading anything), shows what the
# executable's own start-up costs before the capture begins. Then, when
# `perf` is installed, the page faults of one hook run (the mean of 20,
# `perf stat -e page-faults`) beside /bin/true's, and the size of the
# constants the loader writes at every start.
#
# Targets: the hook's median at most 2 x /bin/true's (1.5 x on tmpfs), its
# p99 under 10 ms, at most 140 page faults per run.
#
# Usage: bench/hook/run.sh [path/to/tolvin]
#   RUNS      repetitions per command (default 2000)
#   PAIRED_RUNS rounds of the paired runs (default 1000)
#   COMPARE   another tolvin binary to run in the paired runs beside this one
#   BENCH_DIR where the temporary home and repository go (default $TMPDIR or
#             /tmp); the file system under it counts: the hook creates and
#             writes each entry there (its flusher, which the tool does not
#             wait for, flushes it to the disk), and a tmpfs such as /dev/shm
#             leaves the CPU cost alone.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tolvin=${1:-${TOLVIN:-$here/../../build/tolvin}}
runs=${RUNS:-2000}
[[ -x $tolvin ]] || { echo "run.sh: no executable at $tolvin" >&2; exit 2; }
tolvin=$(cd "$(dirname "$tolvin")" && pwd)/$(basename "$tolvin")
command -v hyperfine >/dev/null || { echo "run.sh: hyperfine is not installed" >&2; exit 2; }

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/tolvin-hook-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A home whose run-mode marker holds the gate open without a daemon.
home=$work/home
mkdir -p -m 700 "$home/run" "$home/run/spool"
touch "$home/run/run-mode"
closed=$work/closed
mkdir -p -m 700 "$closed/run"

repo=$work/repo
git init -q -b main "$repo"
git -C "$repo" -c user.name=bench -c user.email=bench@example.invalid \
  commit -q --allow-empty -m init

# A Claude Code PreToolUse payload of exactly 4096 bytes.
payload=$work/payload.json
python3 - "$payload" <<'PY'
import json, sys
p = {"session_id": "0d8f6a52-5b0e-4d7e-9a53-2f1c2b9b7e11", "hook_event_name": "PreToolUse",
     "cwd": "/home/dev/project", "tool_name": "Bash", "tool_input": {"command": ""}}
base = len(json.dumps(p, separators=(",", ":")))
p["tool_input"]["command"] = "x" * (4096 - base)
data = json.dumps(p, separators=(",", ":")).encode()
assert len(data) == 4096, len(data)
open(sys.argv[1], "wb").write(data)
PY

cd "$repo"
export TOLVIN_HOME=$home
# hyperfine 1.15 cannot feed standard input itself, so both commands run
# through the shell with the same redirection; hyperfine subtracts the
# shell's own start-up from every measurement.
hyperfine --style basic --warmup 100 --runs "$runs" --export-json "$work/result.json" \
  -n /bin/true "/bin/true < $payload" \
  -n hook "$tolvin hooks capture claude-code PreToolUse < $payload" \
  -n gate-closed "TOLVIN_HOME=$closed $tolvin hooks capture claude-code PreToolUse < $payload"

entries=$(find "$home/run/spool" -name '*.ev' | wc -l)
if (( entries < runs )); then
  echo "run.sh: only $entries spool entries for $runs runs: the hook did not capture" >&2
  exit 1
fi

python3 - "$work/result.json" <<'PY'
import json, statistics, sys
results = {r["command"]: sorted(r["times"]) for r in json.load(open(sys.argv[1]))["results"]}
def pct(t, q):
    return t[min(len(t) - 1, int(q * len(t)))]
ms = lambda s: f"{s * 1e3:.3f} ms"
for name in ("/bin/true", "hook", "gate-closed"):
    t = results[name]
    print(f"{name:>11}: median {ms(statistics.median(t))}  p99 {ms(pct(t, 0.99))}  "
          f"min {ms(t[0])}  runs {len(t)}")
p99 = pct(results["hook"], 0.99)
true_median = statistics.median(results["/bin/true"])
if true_median > 0:
    ratio = statistics.median(results["hook"]) / true_median
    print(f"median ratio hook / true: {ratio:.2f} (target <= 2)")
else:
    # hyperfine subtracts the shell's start-up, which on a loaded machine can
    # exceed /bin/true's whole run.
    print("median ratio hook / true: not measurable (/bin/true's median is 0)")
print(f"hook p99: {ms(p99)} (target < 10 ms)")
PY

# The same side by side without hyperfine's blocks and shell subtraction: each
# round starts /bin/true and the hook (and COMPARE, another build) in turn.
echo "paired runs, in turn (${PAIRED_RUNS:-1000} rounds):"
python3 "$here/paired.py" "$payload" "${PAIRED_RUNS:-1000}" "$tolvin" ${COMPARE:+"$COMPARE"}

if command -v perf >/dev/null; then
  faults() {
    perf stat -x, -r 20 -e page-faults "$@" 2>&1 >/dev/null </dev/null | awk -F, '/page-faults/ {print $1}'
  }
  hook_faults=$(faults sh -c "exec '$tolvin' hooks capture claude-code PreToolUse < '$payload'")
  true_faults=$(faults sh -c "exec /bin/true < '$payload'")
  # The hook leaves its entry's flush to a child that outlives it; perf counts
  # that child's faults too when it ends first. Without children: the process
  # the tool waits for.
  alone_faults=$(faults -i sh -c "exec '$tolvin' hooks capture claude-code PreToolUse < '$payload'")
  echo "page faults per run: hook $hook_faults (without its flusher $alone_faults)," \
    "/bin/true $true_faults (target: hook <= 140)"
fi

# The largest share of the hook's faults above /bin/true's: every page of
# constants that hold addresses (vtables, tables of strings) is written by the
# loader at each start of a position-independent program, a fault apiece,
# whether or not the hook reads it.
if command -v readelf >/dev/null; then
  relro_hex=$(readelf -SW "$tolvin" | awk '{for (i = 1; i < NF; i++) if ($i == ".data.rel.ro") print $(i + 4)}')
  if [[ -n $relro_hex ]]; then
    relro=$((16#$relro_hex))
    echo "constants the loader relocates (.data.rel.ro): $((relro / 1024)) KiB," \
      "$(((relro + 4095) / 4096)) pages written at every start"
  fi
  # Thread-local storage: the loader copies or clears all of it for the first
  # thread at every start, a page fault per 4 KiB.
  tls=$(readelf -lW "$tolvin" | awk '$1 == "TLS" {print $6}')
  if [[ -n $tls ]]; then
    echo "thread-local storage set up at every start: $((tls)) bytes"
  fi
fi
