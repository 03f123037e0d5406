#!/usr/bin/env bash
# Runs the real Claude Code, Codex and Copilot CLIs against a stub of their
# model API on 127.0.0.1, with tolvin installed as the README says, and checks
# that what each client did arrives in the delivered records. See README.md
# beside this script.
#
# usage: tests/realclients/run.sh [CLIENT[@VERSION] ...] [--version VERSION] [--keep]
#   CLIENT    claude, codex or copilot (all three when none is named)
#   VERSION   an npm version of the client; the current one when not given
#   --keep    keep each run's scratch folder (a failed run's is always kept)
# Environment: TOLVIN_BINARY (default build/tolvin), REALCLIENTS_DIR (default
# build/realclients: the npm prefixes are cached there, the runs' scratch
# folders live there), REALCLIENTS_WAIT (seconds to wait for the records, 90),
# REALCLIENTS_CLIENT_TIMEOUT (seconds a client may run, 300).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
tolvin="${TOLVIN_BINARY:-$root/build/tolvin}"
cache="${REALCLIENTS_DIR:-$root/build/realclients}"
wait_seconds="${REALCLIENTS_WAIT:-90}"
client_timeout="${REALCLIENTS_CLIENT_TIMEOUT:-300}"
answer_delay="${REALCLIENTS_ANSWER_DELAY:-1}"
prompt="Write the probe file for the release checklist"
marker="tolvin-probe"
probe_command="echo $marker > probe.txt"

die() { echo "realclients: $*" >&2; exit 2; }

clients=()
version_flag=""
keep=""
while (($#)); do
  case "$1" in
    --version) (($# >= 2)) || die "--version needs a value"; version_flag="$2"; shift 2 ;;
    --version=*) version_flag="${1#--version=}"; shift ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    claude | codex | copilot | claude@* | codex@* | copilot@*) clients+=("$1"); shift ;;
    *) die "unknown argument \"$1\"; see --help" ;;
  esac
done
((${#clients[@]})) || clients=(claude codex copilot)
if [[ -n "$version_flag" ]]; then
  ((${#clients[@]} == 1)) || die "--version applies to one client; name it, or write CLIENT@VERSION"
  [[ "${clients[0]}" != *@* ]] || die "give the version either as --version or as CLIENT@VERSION"
  clients=("${clients[0]}@$version_flag")
fi

[[ -x "$tolvin" ]] || die "$tolvin is not built; run: ninja -C build tolvin"
for tool in npm node git timeout; do
  command -v "$tool" >/dev/null || die "$tool is needed"
done
python=/usr/bin/python3
[[ -x "$python" ]] || python="$(command -v python3)" || die "python3 is needed"
tolvin="$(cd "$(dirname "$tolvin")" && pwd)/$(basename "$tolvin")"
mkdir -p "$cache/npm" "$cache/runs"
cache="$(cd "$cache" && pwd)"

# tolvin installs per user and refuses to run as root, and so do the clients'
# unattended modes: as root, everything of a run but the stub runs as nobody.
as_user=()
run_uid="$(id -u)"
if ((run_uid == 0)); then
  command -v setpriv >/dev/null || die "running as root needs setpriv to drop to nobody"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  run_uid=65534
fi

# Every child runs with this environment only: a scratch HOME, the stub as
# its only proxy (it refuses and logs every host but 127.0.0.1, so nothing
# leaves the machine; before the stub runs, a closed port) and the client's
# own variables.
base_env() {
  local work="$1" proxy="http://127.0.0.1:9"
  [[ ! -s "$work/stub/port" ]] || proxy="http://127.0.0.1:$(cat "$work/stub/port")"
  printf '%s\n' "HOME=$work/home" "USER=tolvin-probe" "LOGNAME=tolvin-probe" \
    "PATH=$(dirname "$(command -v node)"):/usr/local/bin:/usr/bin:/bin" \
    "LANG=C.UTF-8" "TERM=dumb" "NO_COLOR=1" "TMPDIR=$work/tmp" \
    "TOLVIN_HOME=$work/tolvin" "TOLVIN_CLOUD_TOKEN=" \
    "HTTP_PROXY=$proxy" "HTTPS_PROXY=$proxy" "http_proxy=$proxy" "https_proxy=$proxy" \
    "ALL_PROXY=$proxy" "NO_PROXY=127.0.0.1,localhost" "no_proxy=127.0.0.1,localhost"
}

# Runs a command as the run's user with the run's environment plus the extra
# NAME=VALUE words before "--".
in_run() {
  local work="$1"
  shift
  local extra=()
  while [[ "$1" != "--" ]]; do extra+=("$1"); shift; done
  shift
  local env_words=()
  mapfile -t env_words < <(base_env "$work")
  "${in_run_exec[@]}" "${as_user[@]}" env -i "${env_words[@]}" "${extra[@]}" "$@"
}
in_run_exec=()

# in_run in a background subshell that becomes the command itself, so that
# $! is the command's own process id.
in_run_background() {
  in_run_exec=(exec)
  in_run "$@"
}

# The client's npm prefix, installed once per version and reused.
install_client() {
  local pkg="$1" version="$2" bin="$3" prefix="$4"
  [[ -x "$prefix/node_modules/.bin/$bin" ]] && return 0
  local tmp="$prefix.partial.$$"
  rm -rf "$tmp"
  mkdir -p "$tmp"
  echo "realclients: npm install $pkg@$version into $prefix"
  if ! npm_config_cache="$cache/npm-cache" timeout 900 npm install --prefix "$tmp" \
    --no-audit --no-fund --loglevel=error "$pkg@$version" >"$tmp.log" 2>&1; then
    cat "$tmp.log" >&2
    rm -rf "$tmp" "$tmp.log"
    return 1
  fi
  # A release whose platform package is missing from the registry installs
  # without a word and then fails to start: it is no client to keep.
  mkdir -p "$tmp/.probe-home"
  if ! HOME="$tmp/.probe-home" timeout 120 "$tmp/node_modules/.bin/$bin" --version \
    >>"$tmp.log" 2>&1 </dev/null; then
    tail -5 "$tmp.log" >&2
    rm -rf "$tmp" "$tmp.log"
    return 1
  fi
  rm -rf "$tmp/.probe-home" "$prefix"
  mv "$tmp" "$prefix"
  mv "$tmp.log" "$prefix/npm-install.log"
  chmod -R a+rX "$prefix"
}

stub_pid=""
daemon_pid=""
stop_children() {
  if [[ -n "$daemon_pid" ]]; then
    kill -TERM "$daemon_pid" 2>/dev/null || true
    for ((i = 0; i < 200; i++)); do
      kill -0 "$daemon_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
    daemon_pid=""
  fi
  if [[ -n "$stub_pid" ]]; then
    kill -TERM "$stub_pid" 2>/dev/null || true
    wait "$stub_pid" 2>/dev/null || true
    stub_pid=""
  fi
}
trap stop_children EXIT

heartbeat_fresh() {
  local hb="$1/run/heartbeat"
  [[ -e "$hb" ]] && (($(date +%s) - $(stat -c %Y "$hb") < 60))
}

# One client run: prints its verdict line, returns non-zero on a miss.
run_client() {
  local spec="$1" name version pkg bin slug end_hook
  name="${spec%%@*}"
  version=""
  [[ "$spec" != *@* ]] || version="${spec#*@}"
  case "$name" in
    claude) pkg=@anthropic-ai/claude-code bin=claude slug=claude-code end_hook=SessionEnd ;;
    # Codex 0.142.0 has no session end hook yet; the turn's end it always had.
    codex) pkg=@openai/codex bin=codex slug=codex end_hook=Stop ;;
    copilot) pkg=@github/copilot bin=copilot slug=copilot end_hook=sessionEnd ;;
  esac
  if [[ -z "$version" ]]; then
    version="$(npm_config_cache="$cache/npm-cache" timeout 120 npm view "$pkg" version 2>/dev/null)" ||
      { echo "realclients: $slug: FAIL (npm view $pkg version failed)"; return 1; }
  fi
  local prefix="$cache/npm/$name-$version"
  install_client "$pkg" "$version" "$bin" "$prefix" ||
    { echo "realclients: $slug $version: FAIL (npm install $pkg@$version gave no client that starts)"; return 1; }
  local client="$prefix/node_modules/.bin/$bin"

  local work="$cache/runs/$name-$version"
  rm -rf "$work"
  mkdir -p "$work/stub"
  ((run_uid == $(id -u))) || chown 65534:65534 "$work"
  in_run "$work" -- mkdir -p "$work/home" "$work/tmp" "$work/repo"

  # The stub runs as the invoking user; it only listens on 127.0.0.1.
  "$python" "$here/stub.py" "$work/stub/port" "$work/stub/requests.jsonl" "$probe_command" \
    "$answer_delay" 2>"$work/stub/stderr" &
  stub_pid=$!
  for ((i = 0; i < 300; i++)); do
    [[ -s "$work/stub/port" ]] && break
    kill -0 "$stub_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -s "$work/stub/port" ]] ||
    { echo "realclients: $slug $version: FAIL (the stub did not start; $work/stub/stderr)"; return 1; }
  local port
  port="$(cat "$work/stub/port")"

  # A project the way the tools meet it: a git repository with a commit.
  in_run "$work" -- git -C "$work/repo" init -q
  # shellcheck disable=SC2016 # expanded by the inner shell
  in_run "$work" -- sh -c 'printf "# shop\n" > "$1/README.md"' sh "$work/repo"
  in_run "$work" -- git -C "$work/repo" add README.md
  in_run "$work" -- git -C "$work/repo" -c user.name=Probe -c user.email=probe@example.invalid \
    commit -qm "first"

  # The client's own set-up, as its user would have it before installing
  # tolvin, and the command that runs it unattended.
  local client_env=() client_cmd=()
  case "$name" in
    claude)
      client_env=("ANTHROPIC_BASE_URL=http://127.0.0.1:$port" "ANTHROPIC_API_KEY=stub-key"
        "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1" "DISABLE_AUTOUPDATER=1"
        "DISABLE_TELEMETRY=1" "DISABLE_ERROR_REPORTING=1")
      client_cmd=("$client" -p "$prompt" --allowedTools Bash)
      ;;
    codex)
      in_run "$work" -- mkdir -p "$work/home/.codex"
      # shellcheck disable=SC2016 # expanded by the inner shell
      in_run "$work" -- sh -c 'cat > "$1"' sh "$work/home/.codex/config.toml" <<EOF
model = "stub-model"
model_provider = "stub"

[model_providers.stub]
name = "stub"
base_url = "http://127.0.0.1:$port/v1"
wire_api = "responses"
EOF
      client_cmd=("$client" exec --dangerously-bypass-approvals-and-sandbox "$prompt")
      ;;
    copilot)
      client_env=("COPILOT_OFFLINE=true" "COPILOT_PROVIDER_TYPE=anthropic"
        "COPILOT_PROVIDER_BASE_URL=http://127.0.0.1:$port" "COPILOT_PROVIDER_API_KEY=stub-key"
        "COPILOT_MODEL=claude-sonnet-4.5" "COPILOT_AUTO_UPDATE=false")
      client_cmd=("$client" -p "$prompt" --allow-all-tools --no-auto-update)
      ;;
  esac
  local client_version
  client_version="$(in_run "$work" "${client_env[@]}" -- timeout 120 "$client" --version 2>&1 |
    head -1)" || true

  # tolvin as the README installs it, and its daemon.
  local th="$work/tolvin"
  if ! in_run "$work" -- "$tolvin" install --home "$th" >"$work/install.out" 2>&1; then
    echo "realclients: $slug $version: FAIL (tolvin install failed; $work/install.out)"
    return 1
  fi
  in_run_background "$work" "TOLVIN_SERVICE=" "TOLVIN_SUPERVISED=" -- "$th/bin/tolvin" daemon \
    --home "$th" >"$work/daemon.out" 2>&1 &
  daemon_pid=$!
  for ((i = 0; i < 600; i++)); do
    heartbeat_fresh "$th" && break
    kill -0 "$daemon_pid" 2>/dev/null || break
    sleep 0.1
  done
  heartbeat_fresh "$th" ||
    { echo "realclients: $slug $version: FAIL (the daemon did not start; $work/daemon.out)"; return 1; }

  local rc=0
  (cd "$work/repo" && in_run "$work" "${client_env[@]}" -- \
    timeout -k 10 "$client_timeout" "${client_cmd[@]}" </dev/null >"$work/client.out" 2>&1) || rc=$?
  local ran="the command ran"
  [[ -e "$work/repo/probe.txt" ]] || ran="the command did NOT run"

  local verdict ok=0
  verdict="$("$python" "$here/check.py" "$th/run/events.jsonl" "$slug" "$version" "$prompt" \
    "$marker" "$end_hook" "$wait_seconds")" || ok=1
  in_run "$work" -- "$th/bin/tolvin" hooks status --home "$th" >"$work/hooks-status.out" 2>&1 || true
  # What the user is told must be the truth: the daemon capturing, and this
  # client's hooks wired.
  local status_rc=0
  in_run "$work" -- "$th/bin/tolvin" status >"$work/status.out" 2>&1 || status_rc=$?
  if ((status_rc != 0)); then
    verdict="$verdict; MISSING a healthy status (exit $status_rc, $work/status.out)"
    ok=1
  fi
  if ! grep -q "✓ $slug *wired" "$work/hooks-status.out"; then
    verdict="$verdict; MISSING $slug wired in hooks status ($work/hooks-status.out)"
    ok=1
  fi
  stop_children
  local stray
  stray="$("$python" -c '
import json, sys
hosts = []
for line in open(sys.argv[1]):
    d = json.loads(line)
    if d.get("stray") and d["path"] not in hosts:
        hosts.append(d["path"])
print("refused at the proxy: " + " ".join(hosts) if hosts else "nothing sent elsewhere")
' "$work/stub/requests.jsonl" 2>/dev/null)" || stray="no requests logged"
  echo "realclients: $slug $version ($client_version; exit $rc, $ran; $stray): $verdict"
  if ((ok != 0)); then
    echo "realclients:   kept $work (client.out, daemon.out, stub/requests.jsonl, tolvin/run/events.jsonl)"
    return 1
  fi
  [[ -n "$keep" ]] || rm -rf "$work"
}

failed=0
for spec in "${clients[@]}"; do
  run_client "$spec" || failed=1
done
exit "$failed"
