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
#   VARIED        1: varied-content mode instead (below)
#   IDENT         1: identifier-dense mode instead (below)
#   NEW_SESSIONS  1: every firing opens a session of its own, whose
#                 transcript (ten lines of a Claude Code turn) the daemon
#                 follows; prints the daemon's CPU per session
#
# Varied-content mode (VARIED=1): EVENTS (default 20) Claude Code Bash
# completions whose output is varied tool output of OUTPUT_BYTES each
# (default 1500000): code, logs, JSON, lockfile lines, diffs and command
# output with credentials and personal data sprinkled in (DENSE=1: in almost
# every block), each event's drawn from a seed of its own by `scrub_bench
# --varied` (SCRUB_BENCH, default the build's). Prints, besides the lines
# above, the MB of output delivered per CPU-second of the daemon. Target: at
# least 10 MB per CPU-second.
#
# Identifier-dense mode (IDENT=1): as the varied mode, with output drawn line
# by line by `scrub_bench --ident` (Python `def` lines, logs with request ids,
# JSON objects, lockfile integrity lines, diff lines, commits with their
# authors, prose, `ls -la` lines with an access key id in one of twenty).
# After the spool's drain, SINGLES (default 5) more such events are put in one
# at a time with the daemon running, each waited for until it is delivered,
# and the daemon's page faults (minor + major, /proc/<pid>/stat) and CPU
# around each are printed: the first sees buffers the drain left, so each is
# a steady-state event of its size. Every figure has the one-minute load
# average beside it. Targets: at least 10 MB per CPU-second, at most 1,000
# page faults per MB.
#
# The daemon is told to keep entries for a day: filling 20,000 entries on a
# busy machine can take longer than the spool's 600 s age cap, and a kept
# spool outlives it too. Whatever the daemon still drops (over a cap, or
# undecodable) is counted from its health report and printed; the wait ends
# when every entry is delivered or dropped, or fails after TIMEOUT.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
varied=${VARIED:-0}
ident=${IDENT:-0}
[[ $ident != 1 ]] || varied=1
if [[ $varied == 1 ]]; then events=${EVENTS:-20}; else events=${EVENTS:-20000}; fi
[[ -z ${SPOOL_FROM:-} ]] || events=0
idle=${IDLE_SECONDS:-60}
jobs=${JOBS:-4}
timeout=${TIMEOUT:-600}

. "$here/../daemon-home.sh"
bench_home pipeline "${1:-}"
mkdir -p -m 700 "$home/run" "$home/run/spool"
export TOLVIN_PROCESS_SPOOL_MAX_AGE_SECONDS=86400

if [[ $varied == 1 ]]; then
  scrub_bench=${SCRUB_BENCH:-$here/../../build/bench/scrub/scrub_bench}
  [[ -x $scrub_bench ]] || { echo "run.sh: no scrub_bench at $scrub_bench" >&2; exit 2; }
  hook_event=PostToolUse
  singles=0
  [[ $ident != 1 ]] || singles=${SINGLES:-5}
  make_payloads() {
    python3 - "$1" "$2" "$scrub_bench" "${OUTPUT_BYTES:-1500000}" "${DENSE:-0}" "$ident" "$3" <<'PY'
import json, os, subprocess, sys
out, n, gen, size, dense, ident = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
first = int(sys.argv[7])
os.makedirs(out)
total = 0
for i in range(first, first + n):
    if ident == "1":
        args = [gen, "--ident", size, "--seed", str(i + 1)]
    else:
        args = [gen, "--varied", size, "--seed", str(i + 1)] + (["--dense"] if dense == "1" else [])
    text = subprocess.run(args, check=True, capture_output=True).stdout.decode()
    total += len(text.encode())
    p = {"session_id": f"bench-{i // 5}", "hook_event_name": "PostToolUse",
         "cwd": "/home/dev/project", "tool_name": "Bash", "tool_use_id": f"toolu_{i:06d}",
         "tool_input": {"command": "./scripts/report.sh --all 2>&1", "description": "Run the report"},
         "tool_response": {"stdout": text, "stderr": "", "interrupted": False, "isImage": False}}
    open(os.path.join(out, f"{i:06d}.json"), "w").write(json.dumps(p, separators=(",", ":")))
open(out + ".output-bytes", "w").write(str(total))
PY
  }
  make_payloads "$work/payloads" "$events" 0
  cp "$work/payloads.output-bytes" "$work/output-bytes"
  # The single events come after the spool's, with seeds and ids of their own.
  (( singles == 0 )) || make_payloads "$work/singles" "$singles" 1000000
elif [[ ${NEW_SESSIONS:-0} == 1 ]]; then
  hook_event=UserPromptSubmit
  # A kept spool's transcripts are kept beside it: its entries name them.
  tdir=$work/transcripts
  if [[ -n ${KEEP_SPOOL:-} ]]; then tdir=$KEEP_SPOOL.transcripts && rm -rf "$tdir"; fi
  python3 - "$work/payloads" "$events" "$tdir" \
    "$here/../../tests/tools/claude/fixtures/transcripts/turn.jsonl" <<'PY'
import json, os, sys
out, n, tdir, fixture = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
os.makedirs(out)
os.makedirs(tdir)
turn = open(fixture).read()
for i in range(n):
    sid = f"00000000-0000-4000-8000-{i:012d}"
    path = os.path.join(tdir, f"{sid}.jsonl")
    open(path, "w").write(turn.replace("4f2d1c0e-5b6a-4c3d-9e8f-0a1b2c3d4e5f", sid))
    p = {"session_id": sid, "hook_event_name": "UserPromptSubmit", "cwd": "/home/dev/project",
         "transcript_path": path, "prompt": f"request {i}: add a retry to the fetcher"}
    open(os.path.join(out, f"{i:06d}.json"), "w").write(json.dumps(p, separators=(",", ":")))
PY
else
hook_event=UserPromptSubmit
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
fi

# Fill the spool with the daemon stopped; the run-mode marker holds the
# capture gate open meanwhile.
if [[ -n ${SPOOL_FROM:-} ]]; then
  rm -rf "$home/run/spool"
  cp -a "$SPOOL_FROM" "$home/run/spool"
  # On disk, as each hook leaves its entry (it flushes it): copies still
  # being written back cost the daemon more to read and remove.
  sync
  [[ ! -f $SPOOL_FROM.output-bytes ]] || cp "$SPOOL_FROM.output-bytes" "$work/output-bytes"
else
  touch "$home/run/run-mode"
  echo "filling the spool with $events firings ..."
  ls "$work/payloads" | xargs -P "$jobs" -I{} sh -c \
    "'$tolvin' hooks capture claude-code $hook_event < '$work/payloads/{}'"
  rm -f "$home/run/run-mode"
  # Each hook leaves its entry's flush and rename to a flusher that outlives
  # it by a moment (at most its one-second budget): count what they land.
  for _ in $(seq 100); do
    compgen -G "$home/run/spool/.atomicfile-*.ev*.tmp" >/dev/null || break
    sleep 0.1
  done
  if [[ -n ${KEEP_SPOOL:-} ]]; then
    rm -rf "$KEEP_SPOOL" && cp -a "$home/run/spool" "$KEEP_SPOOL"
    [[ ! -f $work/output-bytes ]] || cp "$work/output-bytes" "$KEEP_SPOOL.output-bytes"
  fi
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
if [[ ${NEW_SESSIONS:-0} == 1 ]]; then
  # The transcripts' events come after the hooks' own: wait until the count
  # has stood still for three seconds.
  last=-1
  still=0
  while (( still < 3 )); do
    now=$(count)
    if (( now == last )); then still=$((still + 1)); else still=0; last=$now; fi
    sleep 1
  done
fi
end=$(date +%s.%N)
busy_ticks=$(awk '{print $14 + $15}' "/proc/$daemon_pid/stat")
# User and system apart: the system part (removing each entry, the sink's and
# the store's writes and syncs) moves with the file system's state from run
# to run, the user part with the program.
user_ticks=$(awk '{print $14}' "/proc/$daemon_pid/stat")
lost=$(dropped)
delivered=$(count)
if [[ $varied == 1 ]]; then
  # Every access key id the varied output holds is an AKIA one.
  leaked=$(cat "$home/run/events.jsonl"* 2>/dev/null | grep -c 'AKIA[A-Z2-7]\{16\}' || true)
else
  leaked=$(cat "$home/run/events.jsonl"* 2>/dev/null | grep -c 'AKIAZ3MSJV4WXQ7RKP2N\|jane.doe@example.org' || true)
fi
output_bytes=$(cat "$work/output-bytes" 2>/dev/null || echo 0)
load1() { cut -d' ' -f1 /proc/loadavg; }
cpu_ticks_now() { awk '{print $14 + $15}' "/proc/$daemon_pid/stat"; }
drain_load=$(load1)

# One event at a time into the running daemon: its page faults and CPU
# around each, from before the hook runs to the event's delivery.
if [[ ${singles:-0} -gt 0 ]]; then
  faults() { awk '{print $10 + $12}' "/proc/$daemon_pid/stat"; }
  single_total_faults=0
  single_total_ticks=0
  single_total_bytes=0
  for f in $(ls "$work/singles"); do
    before=$(count)
    bytes=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["tool_response"]["stdout"].encode()))' "$work/singles/$f")
    f0=$(faults)
    c0=$(cpu_ticks_now)
    "$tolvin" hooks capture claude-code PostToolUse <"$work/singles/$f"
    waited=0
    while (( $(count) <= before )); do
      kill -0 "$daemon_pid" 2>/dev/null || { echo "daemon exited" >&2; exit 1; }
      (( ++waited < timeout * 20 )) || { echo "run.sh: single event $f not delivered" >&2; exit 1; }
      sleep 0.05
    done
    sleep 0.2  # the rest of its line reaches the sink
    f1=$(faults)
    c1=$(cpu_ticks_now)
    python3 -c 'import sys
f, t, b, hz, load = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
mb = b / 1e6
print(f"single event of {mb:.2f} MB: {f} page faults ({f / mb:.0f} per MB, target <= 1000),"
      f" daemon cpu {t / hz:.2f} s (load {load})")' "$((f1 - f0))" "$((c1 - c0))" "$bytes" "$(getconf CLK_TCK)" "$(load1)"
    single_total_faults=$((single_total_faults + f1 - f0))
    single_total_ticks=$((single_total_ticks + c1 - c0))
    single_total_bytes=$((single_total_bytes + bytes))
  done
  python3 -c 'import sys
f, t, b, hz, load = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
mb = b / 1e6
print(f"single events: {mb:.1f} MB, {f / mb:.0f} page faults per MB,"
      f" {mb / max(t / hz, 1 / hz):.2f} MB per cpu-second (load {load})")' "$single_total_faults" "$single_total_ticks" "$single_total_bytes" "$(getconf CLK_TCK)" "$(load1)"
fi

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

python3 - "$delivered" "$start" "$end" "$peak_kib" "$idle_kib" "$t0" "$t1" "$hz" "$idle" "$leaked" "$anon_kib" "$file_kib" "$busy_ticks" "$lost" "$user_ticks" "$output_bytes" "${NEW_SESSIONS:-0}" "$queued" "$drain_load" "$(load1)" <<'PY'
import sys
(n, start, end, peak, rss, t0, t1, hz, idle, leaked, anon, filed, busy, lost, user, obytes,
 new_sessions, queued_n, drain_load, idle_load) = sys.argv[1:]
n, secs = int(n), float(end) - float(start)
rate = n / secs
cpu_secs = max(int(busy) / int(hz), 1 / int(hz))
cpu = (int(t1) - int(t0)) / int(hz) / int(idle) * 100
peak_mib, idle_mib = int(peak) / 1024, int(rss) / 1024
print(f"delivered {n} events in {secs:.2f} s: {rate:.0f} events/s (target >= 2000)"
      f" (load {drain_load})")
print(f"daemon cpu {cpu_secs:.2f} s: {n / cpu_secs:.0f} events per cpu-second (target >= 10000)"
      f" (user {int(user) / int(hz):.2f} s, system {(int(busy) - int(user)) / int(hz):.2f} s)")
if new_sessions == "1":
    print(f"new sessions: {queued_n}, {cpu_secs / int(queued_n) * 1e3:.2f} ms of daemon cpu per"
          " session (its hook event and its transcript's)")
if int(obytes) > 0:
    mb = int(obytes) / 1e6
    print(f"varied output: {mb:.1f} MB in {n} events, {mb / cpu_secs:.2f} MB per cpu-second"
          f" (target >= 10) (load {drain_load})")
print(f"peak resident memory: {peak_mib:.1f} MiB (target < 100)")
print(f"idle for {idle} s: resident {idle_mib:.1f} MiB (target < 20; anonymous "
      f"{int(anon) / 1024:.1f} MiB, mapped files such as the store {int(filed) / 1024:.1f} MiB), "
      f"cpu {cpu:.2f} % of one core (target < 0.5) (load {idle_load})")
print(f"lines with an unscrubbed secret: {leaked}")
print(f"spool entries the daemon dropped: {lost}")
PY
