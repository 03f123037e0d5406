#!/usr/bin/env bash
# Instructions and system calls per small event: the daemon drains two
# copies of a spool of 4 KiB prompt entries (the first BASE entries, then the
# first EVENTS), under `strace -c -f` and under `valgrind --tool=callgrind`,
# each until every entry is in run/events.jsonl, and is then stopped. The
# figures per event are the two drains' difference over the difference of
# their entries, so what a run costs whatever it drains (the daemon's start,
# its timers while it waits for the sink's file, its stop) counts for
# nothing; the whole larger run over its entries is printed beside them.
#
# Targets: at most 250,000 instructions and 6 system calls per event.
#
# Usage: bench/pipeline/count.sh [path/to/tolvin]
#   EVENTS      entries of the larger drain (default 2000)
#   BASE        entries of the smaller drain (default 200)
#   SPOOL_FROM  a spool of 4 KiB prompts kept by `run.sh` (KEEP_SPOOL), at
#               least EVENTS entries; without it one is filled by `run.sh`
#               (EVENTS entries, IDLE_SECONDS=1)
#   TOOLS       which counts (default "strace callgrind")
#   TIMEOUT     seconds a drain may take (default 900: callgrind is slow)
#   BENCH_DIR   where the temporary homes go (default $TMPDIR or /tmp)
#   OUT_DIR     keep the tools' outputs there (strace.small, strace.large,
#               callgrind.small, callgrind.large), e.g. for callgrind_annotate
#
# Needs strace and valgrind (on Debian and Ubuntu: apt-get install strace
# valgrind); a missing one is skipped with a note.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
events=${EVENTS:-2000}
base=${BASE:-200}
tools=${TOOLS:-strace callgrind}
timeout=${TIMEOUT:-900}
(( base < events )) || { echo "count.sh: BASE must be under EVENTS" >&2; exit 2; }

. "$here/../daemon-home.sh"
bench_home count "${1:-}"
export TOLVIN_PROCESS_SPOOL_MAX_AGE_SECONDS=86400
spool=${SPOOL_FROM:-}
if [[ -z $spool ]]; then
  spool=$work/spool
  echo "filling a spool of $events entries with run.sh ..."
  EVENTS=$events IDLE_SECONDS=1 KEEP_SPOOL=$spool "$here/run.sh" "$tolvin" >/dev/null
fi
have=$(find "$spool" -maxdepth 1 -name '*.ev' | wc -l)
(( have >= events )) || { echo "count.sh: $spool holds $have entries, under $events" >&2; exit 2; }

# A fresh home whose spool holds the first $1 entries of the kept one.
fresh_home() {
  rm -rf "$home"
  mkdir -p -m 700 "$home" "$home/user" "$home/run"
  cp -a "$spool" "$home/run/spool"
  find "$home/run/spool" -maxdepth 1 -name '*.ev' | sort | tail -n +"$(( $1 + 1 ))" | xargs -r rm -f
  sync
}
delivered() { cat "$home/run/events.jsonl"* 2>/dev/null | grep -o '"eventName"' | wc -l || true; }
# Runs the daemon under `$2` until the $1 entries are delivered, then stops it.
drain() {
  local n=$1 tool=$2 out=$3 pid target start
  fresh_home "$n"
  case $tool in
    strace) strace -c -f -o "$out" "$tolvin" daemon >"$work/daemon.out" 2>&1 & ;;
    callgrind) valgrind --tool=callgrind --callgrind-out-file="$out" "$tolvin" daemon \
                 >"$work/daemon.out" 2>&1 & ;;
  esac
  pid=$!
  start=$(date +%s)
  while (( $(delivered) < n )); do
    kill -0 "$pid" 2>/dev/null || { echo "count.sh: the daemon exited" >&2; tail "$work/daemon.out" >&2; exit 1; }
    (( $(date +%s) - start < timeout )) || { echo "count.sh: $tool drain of $n timed out" >&2; exit 1; }
    sleep 0.5
  done
  # strace's child is the daemon; valgrind runs it in its own process.
  target=$pid
  [[ $tool != strace ]] || target=$(pgrep -P "$pid" -n || echo "$pid")
  kill -TERM "$target" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

load1() { cut -d' ' -f1 /proc/loadavg; }
for tool in $tools; do
  case $tool in
    strace | callgrind) ;;
    *) echo "count.sh: unknown tool $tool" >&2; exit 2 ;;
  esac
  bin=$tool
  [[ $tool != callgrind ]] || bin=valgrind
  command -v "$bin" >/dev/null || { echo "count.sh: no $bin here; $tool skipped"; continue; }
  load_before=$(load1)
  drain "$base" "$tool" "$work/$tool.small"
  drain "$events" "$tool" "$work/$tool.large"
  [[ -z ${OUT_DIR:-} ]] || { mkdir -p "$OUT_DIR" && cp "$work/$tool".* "$OUT_DIR/"; }
  python3 - "$tool" "$work/$tool.small" "$work/$tool.large" "$base" "$events" "$load_before" "$(load1)" <<'PY'
import sys
tool, small, large, base, events, l0, l1 = sys.argv[1:]
base, events = int(base), int(events)
n = events - base
def strace_calls(path):
    calls = {}
    for line in open(path):
        f = line.split()
        if len(f) < 5 or not f[3].isdigit() or f[-1] == "total":
            continue
        calls[f[-1]] = calls.get(f[-1], 0) + int(f[3])
    return calls
def instructions(path):
    for line in open(path):
        if line.startswith(("summary:", "totals:")):
            return int(line.split()[1])
    raise SystemExit(f"count.sh: no totals in {path}")
if tool == "strace":
    a, b = strace_calls(small), strace_calls(large)
    total = sum(b.values()) - sum(a.values())
    print(f"system calls per event: {total / n:.2f} (target <= 6); the whole run of {events}:"
          f" {sum(b.values()) / events:.2f} (load {l0} / {l1})")
    per = sorted(((b.get(k, 0) - a.get(k, 0)) / n, k) for k in set(a) | set(b))
    print("  " + ", ".join(f"{k} {v:.2f}" for v, k in reversed(per) if abs(v) >= 0.005))
else:
    a, b = instructions(small), instructions(large)
    print(f"instructions per event: {(b - a) / n:,.0f} (target <= 250,000); the whole run of"
          f" {events}: {b / events:,.0f} (load {l0} / {l1})")
PY
done
