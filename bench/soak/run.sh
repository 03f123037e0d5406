#!/usr/bin/env bash
# Resident memory of the running daemon over a long run of ordinary work:
# Claude Code firings at a steady rate (a prompt, a tool call before and
# after, a stop), a new session every SESSION_FIRINGS firings, each with its
# transcript growing by a line per firing and its working directory in one of
# a few git repositories. Samples the daemon's resident memory (all of it and
# its anonymous part) every SAMPLE_SECONDS and prints them, then the anonymous
# memory's growth in each quarter of the run: a daemon whose memory is
# bounded shows the growth fall to nothing, not a steady or slowing climb.
#
# Target: the last quarter grows by less than 1 MiB over an hour at 5
# firings/s.
#
# Usage: bench/soak/run.sh [path/to/tolvin]
#   RATE             firings a second (default 5)
#   DURATION         seconds (default 3600)
#   SAMPLE_SECONDS   between samples (default 60)
#   SESSION_FIRINGS  firings per session (default 40)
#   SNAPSHOTS        1 (default): git snapshot capture on, through a kept
#                    organisation policy that enables it; 0: off
#   BENCH_DIR        where the temporary home goes (default $TMPDIR or /tmp)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
rate=${RATE:-5}
duration=${DURATION:-3600}
sample=${SAMPLE_SECONDS:-60}
per_session=${SESSION_FIRINGS:-40}
snapshots=${SNAPSHOTS:-1}

. "$here/../daemon-home.sh"
bench_home soak "${1:-}"
export GIT_CONFIG_NOSYSTEM=1

for r in 0 1 2 3; do
  repo=$work/repo$r
  mkdir -p "$repo"
  git -C "$repo" init -q -b main
  echo base > "$repo/a.txt"
  git -C "$repo" -c user.name=b -c user.email=b@example.org add -A
  git -C "$repo" -c user.name=b -c user.email=b@example.org commit -qm base
done
mkdir -p "$work/transcripts"
if [[ $snapshots == 1 ]]; then
  mkdir -p -m 700 "$home/run"
  printf '{"Hash":"soak","PrivacyOrg":false,"Features":["gitSnapshotCapture"]}' \
    > "$home/run/policy.json"
  chmod 600 "$home/run/policy.json"
fi

"$tolvin" daemon > "$work/daemon.out" 2>&1 &
daemon_pid=$!
for _ in $(seq 300); do
  grep -q 'onStart.done","callee":"pipeline::Start' "$work/daemon.out" 2>/dev/null && break
  sleep 0.1
done

kib() { awk -v k="$1" '$1 == k ":" { print $2 }' "/proc/$daemon_pid/status"; }

# One firing: its event and payload, through the hook entry.
fire() {
  local n=$1 session=$(( $1 / per_session )) step=$(( $1 % 4 ))
  local sid="soak-$session" repo=$work/repo$(( session % 4 ))
  local transcript=$work/transcripts/$sid.jsonl
  local event payload
  printf '{"type":"user","sessionId":"%s","message":{"role":"user","content":"line %d"}}\n' \
    "$sid" "$n" >> "$transcript"
  case $step in
    0) event=UserPromptSubmit
       payload='"prompt":"change a.txt, step '$n'"' ;;
    1) event=PreToolUse
       payload='"tool_name":"Edit","tool_input":{"file_path":"'$repo'/a.txt"}' ;;
    2) event=PostToolUse
       echo "edit $n" >> "$repo/a.txt"
       payload='"tool_name":"Edit","tool_input":{"file_path":"'$repo'/a.txt"},"tool_response":{"ok":true}' ;;
    3) event=Stop; payload='"stop_hook_active":false' ;;
  esac
  (( n % per_session == per_session - 1 )) && event=SessionEnd payload='"reason":"exit"'
  printf '{"session_id":"%s","hook_event_name":"%s","cwd":"%s","transcript_path":"%s",%s}' \
    "$sid" "$event" "$repo" "$transcript" "$payload" |
    (cd "$repo" && "$tolvin" hooks capture claude-code "$event" > /dev/null 2>&1 || true)
}

echo "soak: $rate firings/s for $duration s, a sample every $sample s, snapshots $snapshots"
printf '%8s %10s %12s %12s\n' seconds firings rss_kib anon_kib
start=$(date +%s)
next_sample=$start
n=0
samples=()
while :; do
  now=$(date +%s)
  (( now - start >= duration )) && break
  if (( now >= next_sample )); then
    anon=$(kib RssAnon)
    printf '%8d %10d %12s %12s\n' $(( now - start )) "$n" "$(kib VmRSS)" "$anon"
    samples+=("$anon")
    next_sample=$(( next_sample + sample ))
  fi
  firing=()
  for _ in $(seq "$rate"); do
    fire "$n" &
    firing+=($!)
    n=$(( n + 1 ))
  done
  wait "${firing[@]}"
  sleep_for=$(awk -v s="$start" -v n="$n" -v r="$rate" 'BEGIN { printf "%.3f", s + n / r - systime() }')
  awk -v t="$sleep_for" 'BEGIN { exit !(t > 0) }' && sleep "$sleep_for"
done
samples+=("$(kib RssAnon)")
count=${#samples[@]}
if (( count >= 5 )); then
  echo "anonymous memory growth per quarter of the run (KiB):"
  for q in 0 1 2 3; do
    from=$(( q * (count - 1) / 4 ))
    to=$(( (q + 1) * (count - 1) / 4 ))
    printf '  quarter %d: %+d\n' $(( q + 1 )) $(( samples[to] - samples[from] ))
  done
fi
