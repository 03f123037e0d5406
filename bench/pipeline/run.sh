#!/usr/bin/env bash
# Throughput and footprint of the running daemon's main road: 20,000 Claude
# Code hook firings (4 KiB UserPromptSubmit payloads, every tenth holding an
# AWS-style access key and an e-mail address) are put into the spool through
# `tolvin hooks capture`, then the daemon is started without a device token
# and timed until every event is delivered to run/events.jsonl, scrubbed.
# Prints events per second from spool to delivered, events per CPU-second of
# the daemon (its user + system time from start to the last delivery, which
# the machine's other load does not inflate as it does the wall time), the
# daemon's peak resident memory, and its resident memory and CPU while idle
# afterwards.
#
# The store's memory map and the program's own pages count as resident
# file-backed memory; the idle line shows them apart from the heap.
#
# Targets: at least 10,000 events per CPU-second (one core drains a full spool
# of 20,000 entries in under 2 s), at least 2,000 events/s, peak under
# 100 MiB, idle under 20 MiB and under 0.5 % of one core.
#
# Usage: bench/pipeline/run.sh [path/to/tolvin]
#   EVENTS        firings to push (default 20000, the spool's entry cap)
#   IDLE_SECONDS  how long the idle footprint is watched (default 60)
#   JOBS          hook processes run at once while filling (default 4)
#   BENCH_DIR     where the temporary home goes (default $TMPDIR or /tmp)
#   KEEP_SPOOL    after filling, copy the filled spool to this directory
#   SPOOL_FROM    drain a copy of a spool kept with KEEP_SPOOL instead of
#                 filling one (EVENTS is then ignored), so that two builds
#                 drain the same entries
#   TIMEOUT       seconds the daemon gets to deliver the spool before the
#                 bench fails (default 600)
#
# The daemon is told to keep entries for a day: filling 20,000 entries on a
# busy machine can take longer than the spool's 600 s age cap, and a kept
# spool outlives it too. Whatever the daemon still drops (over a cap, or
# undecodable) is counted from its health report and printed; the wait ends
# when every entry is delivered or dropped, or fails after TIMEOUT.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
events=${EVENTS:-20000}
[[ -z ${SPOOL_FROM:-} ]] || events=0
idle=${IDLE_SECONDS:-60}
jobs=${JOBS:-4}
timeout=${TIMEOUT:-600}

. "$here/../daemon-home.sh"
bench_home pipeline "${1:-}"
mkdir -p -m 700 "$home/run" "$home/run/spool"
export TOLVIN_PROCESS_SPOOL_MAX_AGE_SECONDS=86400

# Payloads of exactly 4096 bytes; every tenth carries secrets.
python3 - "$work/payloads" "$events" <<'PY'
import json, os, sys
out, n = sys.argv[1], int(sys.argv[2])
os.makedirs(out)
for i in range(n):
    p = {"session_id": f"bench-{i // 50}", "hook_event_name": "UserPromptSubmit",
         "cwd": "/home/dev/project", "prompt": ""}
    text = f"request {i}: refactor the parser and keep the tests green. "
    if i % 10 == 0:
        text += "deploy with AKIAZ3MSJV4WXQ7RKP2N and mail jane.doe@example.org. "
    base = len(json.dumps(p, separators=(",", ":")))
    p["prompt"] = (text * (4096 // len(text) + 1))[: 4096 - base]
    data = json.dumps(p, separators=(",", ":")).encode()
    assert len(data) == 4096, len(data)
    open(os.path.join(out, f"{i:06d}.json"), "wb").write(data)
PY

# Fill the spool with the daemon stopped; the run-mode marker holds the
# capture gate open meanwhile.
if [[ -n ${SPOOL_FROM:-} ]]; then
  rm -rf "$home/run/spool"
  cp -a "$SPOOL_FROM" "$home/run/spool"
else
  touch "$home/run/run-mode"
  echo "filling the spool with $events firings ..."
  ls "$work/payloads" | xargs -P "$jobs" -I{} sh -c \
    "'$tolvin' hooks capture claude-code UserPromptSubmit < '$work/payloads/{}'"
  rm -f "$home/run/run-mode"
  # Each hook leaves its entry's flush and rename to a flusher that outlives
  # it by a moment (at most its one-second budget): count what they land.
  for _ in $(seq 100); do
    compgen -G "$home/run/spool/.atomicfile-*.ev*.tmp" >/dev/null || break
    sleep 0.1
  done
  if [[ -n ${KEEP_SPOOL:-} ]]; then rm -rf "$KEEP_SPOOL" && cp -a "$home/run/spool" "$KEEP_SPOOL"; fi
fi
queued=$(find "$home/run/spool" -name '*.ev' | wc -l)
echo "spool holds $queued entries"

# The local sink rotates its file at 128 MiB and keeps one backup
# (events.jsonl.<time>), which a full spool's events reach.
count() { cat "$home/run/events.jsonl"* 2>/dev/null | grep -o '"eventName"' | wc -l || true; }
# Spool entries the daemon dropped, all reasons, from its health report
# ("?" while it does not answer). The status command's exit status tells
# the health, which does not matter here.
dropped() {
  { "$tolvin" status --json 2>/dev/null || true; } | python3 -c '
import json, sys
try:
    print(json.load(sys.stdin)["queue"]["spool_dropped"])
except Exception:
    print("?")'
}
start=$(date +%s.%N)
"$tolvin" daemon >"$work/daemon.out" 2>&1 &
daemon_pid=$!
polls=0
lost=0
while (( $(count) < queued - lost )); do
  kill -0 "$daemon_pid" 2>/dev/null || { echo "daemon exited" >&2; tail "$work/daemon.out" >&2; exit 1; }
  if (( $(date +%s) - ${start%.*} >= timeout )); then
    echo "run.sh: timed out after $timeout s: $(count) of $queued events delivered," \
      "the daemon dropped $(dropped) spool entries; the end of its log:" >&2
    tail -n 5 "$home/logs/daemon.log" >&2 || true
    exit 1
  fi
  sleep 0.5
  # Asking the daemon costs it a little CPU, so only every 10 s: entries it
  # dropped will never be delivered.
  if (( ++polls % 20 == 0 )); then
    d=$(dropped)
    [[ $d == "?" ]] || lost=$d
  fi
done
end=$(date +%s.%N)
busy_ticks=$(awk '{print $14 + $15}' "/proc/$daemon_pid/stat")
# User and system apart: the system part (removing each entry, the sink's and
# the store's writes and syncs) moves with the file system's state from run
# to run, the user part with the program.
user_ticks=$(awk '{print $14}' "/proc/$daemon_pid/stat")
lost=$(dropped)
delivered=$(count)
leaked=$(cat "$home/run/events.jsonl"* 2>/dev/null | grep -c 'AKIAZ3MSJV4WXQ7RKP2N\|jane.doe@example.org' || true)

status() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$daemon_pid/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$daemon_pid/stat"; }
peak_kib=$(status VmHWM)
t0=$(cpu_ticks)
sleep "$idle"
t1=$(cpu_ticks)
idle_kib=$(status VmRSS)
anon_kib=$(status RssAnon)
file_kib=$(( $(status RssFile) + $(status RssShmem) ))
hz=$(getconf CLK_TCK)

python3 - "$delivered" "$start" "$end" "$peak_kib" "$idle_kib" "$t0" "$t1" "$hz" "$idle" "$leaked" "$anon_kib" "$file_kib" "$busy_ticks" "$lost" "$user_ticks" <<'PY'
import sys
n, start, end, peak, rss, t0, t1, hz, idle, leaked, anon, filed, busy, lost, user = sys.argv[1:]
n, secs = int(n), float(end) - float(start)
rate = n / secs
cpu_secs = max(int(busy) / int(hz), 1 / int(hz))
cpu = (int(t1) - int(t0)) / int(hz) / int(idle) * 100
peak_mib, idle_mib = int(peak) / 1024, int(rss) / 1024
print(f"delivered {n} events in {secs:.2f} s: {rate:.0f} events/s (target >= 2000)")
print(f"daemon cpu {cpu_secs:.2f} s: {n / cpu_secs:.0f} events per cpu-second (target >= 10000)"
      f" (user {int(user) / int(hz):.2f} s, system {(int(busy) - int(user)) / int(hz):.2f} s)")
print(f"peak resident memory: {peak_mib:.1f} MiB (target < 100)")
print(f"idle for {idle} s: resident {idle_mib:.1f} MiB (target < 20; anonymous "
      f"{int(anon) / 1024:.1f} MiB, mapped files such as the store {int(filed) / 1024:.1f} MiB), "
      f"cpu {cpu:.2f} % of one core (target < 0.5)")
print(f"lines with an unscrubbed secret: {leaked}")
print(f"spool entries the daemon dropped: {lost}")
PY
