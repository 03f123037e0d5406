#!/usr/bin/env bash
# Fires one tool's hook payloads of examples/<tool>/ through the hook entry,
# as the tool would, waits until the daemon has delivered them to
# run/events.jsonl and prints them. The tool is the first argument:
# claude-code (the default), codex, copilot, vscode or cursor. Uses the daemon
# of scripts/run.sh (the home is TOLVIN_HOME, else ./build/home); when none
# runs there, starts one in a temporary home and stops it at the end.
# TOLVIN_BINARY overrides ./build/tolvin.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tolvin="${TOLVIN_BINARY:-$root/build/tolvin}"
tool="${1:-claude-code}"
# Per tool: its hook events in the order of a session, and the payload member
# that names the session.
case "$tool" in
  claude-code | codex)
    events_in_order=(SessionStart UserPromptSubmit PreToolUse PostToolUse Stop SessionEnd)
    session_member=session_id ;;
  copilot)
    events_in_order=(sessionStart userPromptSubmitted preToolUse postToolUse agentStop sessionEnd)
    session_member=sessionId ;;
  vscode)
    # VS Code has no session end hook.
    events_in_order=(SessionStart UserPromptSubmit PreToolUse PostToolUse Stop)
    session_member=sessionId ;;
  cursor)
    events_in_order=(sessionStart beforeSubmitPrompt preToolUse postToolUse afterAgentResponse sessionEnd)
    session_member=conversation_id ;;
  *)
    echo "demo: unknown tool \"$tool\"; one of: claude-code codex copilot vscode cursor" >&2
    exit 2 ;;
esac
examples="$root/examples/$tool"
wait_seconds="${DEMO_WAIT_SECONDS:-30}"

[[ -x "$tolvin" ]] || { echo "demo: $tolvin not built; run bash scripts/build.sh" >&2; exit 1; }
command -v python3 >/dev/null || { echo "demo: python3 is needed" >&2; exit 1; }
command -v git >/dev/null || { echo "demo: git is needed" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/tolvin-demo.XXXXXX")"
daemon_pid=""
cleanup() {
  if [[ -n "$daemon_pid" ]]; then
    kill -TERM "$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
  fi
  [[ -n "${DEMO_KEEP:-}" ]] || rm -rf "$work"
}
trap cleanup EXIT

# A daemon runs for a home while its heartbeat marker is fresh: the hook's
# own capture gate uses the same rule.
heartbeat_fresh() {
  local hb="$1/run/heartbeat"
  [[ -e "$hb" ]] && (($(date +%s) - $(stat -c %Y "$hb") < 60))
}

home="${TOLVIN_HOME:-$root/build/home}"
if heartbeat_fresh "$home"; then
  echo "demo: using the daemon running for $home"
else
  home="$work/home"
  mkdir -p "$home" "$work/user"
  echo "demo: no daemon runs for ${TOLVIN_HOME:-$root/build/home}; starting one in $home"
  # Its own HOME keeps it off this user's real tool transcripts; no token
  # keeps delivery on the local file.
  HOME="$work/user" TOLVIN_CLOUD_TOKEN="" TOLVIN_SERVICE="" TOLVIN_SUPERVISED="" \
    "$tolvin" daemon --home "$home" >"$work/daemon.out" 2>&1 &
  daemon_pid=$!
  for ((i = 0; i < wait_seconds * 10; i++)); do
    heartbeat_fresh "$home" && break
    kill -0 "$daemon_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! heartbeat_fresh "$home"; then
    echo "demo: the daemon did not start; its output:" >&2
    cat "$work/daemon.out" >&2
    exit 1
  fi
fi
export TOLVIN_HOME="$home"
events="$home/run/events.jsonl"

# The tools run their hooks in the project's directory: a git repository.
repo="$work/shop"
git init -q "$repo"
printf 'def upload(key_id):\n    raise RuntimeError(f"upload failed for key {key_id}")\n' >"$repo/upload.py"
git -C "$repo" add upload.py
git -C "$repo" -c user.name=Demo -c user.email=demo@example.invalid commit -qm "upload job"

# A fresh session id per run tells this run's records from earlier ones.
session="$(python3 -c 'import uuid; print(uuid.uuid4())')"
# Each payload is written to a file first and the hook reads it from there: like the AI
# tools, whose payload is ready when the hook starts, so a slow interpreter on a busy
# machine cannot race the hook's own time budget.
payloads="$work/payloads"
mkdir -p "$payloads"
python3 - "$examples" "$payloads" "$repo" "$session" "$session_member" "${events_in_order[@]}" <<'EOF'
import json, os, sys
examples, out, repo, session, member = sys.argv[1:6]
def rebase(v):
    if isinstance(v, str): return v.replace("/home/dev/shop", repo)
    if isinstance(v, list): return [rebase(x) for x in v]
    if isinstance(v, dict): return {k: rebase(x) for k, x in v.items()}
    return v
for event in sys.argv[6:]:
    p = rebase(json.load(open(os.path.join(examples, event + ".json"))))
    p[member] = session
    # Cursor's session events carry the id twice.
    if "session_id" in p: p["session_id"] = session
    with open(os.path.join(out, event + ".json"), "w") as f:
        f.write(json.dumps(p))
EOF
for event in "${events_in_order[@]}"; do
  (cd "$repo" && "$tolvin" hooks capture "$tool" "$event" <"$payloads/$event.json")
done

# Prints this session's records readably once every event is there; exits 3
# while some are still missing.
show() {
  python3 - "$events" "$session" "${events_in_order[@]}" <<'EOF'
import json, os, sys
path, session, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]

def value(v):
    for k in ("stringValue", "intValue", "doubleValue", "boolValue"):
        if k in v: return v[k]
    return json.dumps(v)

records = []
if os.path.exists(path):
    for line in open(path, encoding="utf-8", errors="replace"):
        try: doc = json.loads(line)
        except ValueError: continue
        for rl in doc.get("resourceLogs", []):
            for sl in rl.get("scopeLogs", []):
                for r in sl.get("logRecords", []):
                    attrs = {a["key"]: value(a.get("value", {})) for a in r.get("attributes", [])}
                    if session in json.dumps(r): records.append((r, attrs))
def name(r, attrs):
    return str(attrs.get("tolvin.tool.hook_name", "?"))
def texts(v):
    # Every "content" string inside a message list, in order.
    if isinstance(v, dict):
        for k, x in v.items():
            if k == "key" and x == "content" and "stringValue" in v.get("value", {}):
                yield v["value"]["stringValue"]
            else:
                yield from texts(x)
    elif isinstance(v, list):
        for x in v: yield from texts(x)
seen = {name(r, a) for r, a in records}
missing = [w for w in wanted if w not in seen]
if missing:
    print("missing: " + " ".join(missing), file=sys.stderr)
    sys.exit(3)
import datetime
for r, attrs in records:
    ns = int(r.get("timeUnixNano") or r.get("observedTimeUnixNano") or 0)
    t = datetime.datetime.fromtimestamp(ns / 1e9).strftime("%H:%M:%S.%f")[:-3]
    print(f"{t}  {name(r, attrs):<17} {r.get('eventName', '')}")
    for kv in r.get("body", {}).get("kvlistValue", {}).get("values", []):
        if kv["key"] in ("gen_ai.input.messages", "gen_ai.output.messages"):
            role = "prompt" if kv["key"] == "gen_ai.input.messages" else "reply"
            for text in texts(kv["value"]):
                pad = "\n" + " " * (len(role) + 8)
                print(f"      {role}: {pad.join(text.splitlines())}")
EOF
}

echo "demo: fired ${#events_in_order[@]} $tool hook events (session $session); waiting for delivery to $events"
for ((i = 0; i < wait_seconds * 10; i++)); do
  show >/dev/null 2>&1 && break
  sleep 0.1
done
if ! show; then
  echo "demo: not every event reached $events within ${wait_seconds}s" >&2
  # A hook that ran out of its time budget leaves a counted drop marker: say so.
  "$tolvin" status --json 2>/dev/null | python3 -c '
import json, sys
try: q = json.load(sys.stdin).get("queue", {})
except ValueError: sys.exit(0)
reasons = ", ".join(f"{k} {v}" for k, v in sorted(q.get("spool_dropped_by_reason", {}).items()))
print("demo: hook drops counted by the daemon: %s%s" % (q.get("spool_dropped", 0), " (" + reasons + ")" if reasons else ""))
' >&2 || true
  [[ -z "$daemon_pid" ]] || cat "$work/daemon.out" >&2
  exit 1
fi
echo
echo "demo: every event delivered; secrets and e-mail addresses appear only as ‹REDACTED:…› markers"
echo
echo "demo: tolvin status"
"$tolvin" status --verbose || true
# The demo fires the hooks itself and wires no tool's settings, so the one
# check it cannot pass is capture_wiring (`tolvin install` wires the tools);
# every other check must pass for the demo to pass. (status exits 1 for the
# capture_wiring failure; its report is judged here.)
report="$("$tolvin" status --json 2>/dev/null || true)"
printf '%s' "$report" | python3 -c '
import json, sys
try:
    report = json.load(sys.stdin)
except ValueError:
    print("demo: the daemon gave no health report", file=sys.stderr)
    sys.exit(1)
failing = [c for c in report.get("checks", [])
           if c.get("status") == "fail" and c.get("name") != "capture_wiring"]
for c in failing:
    print("demo: status check %s failed: %s" % (c["name"], c.get("detail", "")), file=sys.stderr)
if failing:
    sys.exit(1)
print("demo: status is healthy for what the demo set up (capture_wiring reports the tools as")
print("      unwired because the demo fired the hooks itself; `tolvin install` wires them)")
'
