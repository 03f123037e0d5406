# Sourced by the benches that run a daemon (idle, pipeline, soak). After
# `bench_home NAME [TOLVIN]`: $tolvin is the absolute path of the executable
# (the argument, else $TOLVIN, else the build's), $work a temporary folder
# removed at exit, $home the daemon's home in it (with $home/user as HOME,
# exported with every setting that could route events elsewhere cleared),
# and the daemon whose pid a bench stores in $daemon_pid is stopped at exit.
bench_home() {
  tolvin=${2:-${TOLVIN:-$here/../../build/tolvin}}
  [[ -x $tolvin ]] || { echo "run.sh: no executable at $tolvin" >&2; exit 2; }
  tolvin=$(cd "$(dirname "$tolvin")" && pwd)/$(basename "$tolvin")
  work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/tolvin-$1-bench.XXXXXX")
  daemon_pid=
  trap bench_cleanup EXIT
  home=$work/home
  mkdir -p -m 700 "$home" "$home/user"
  export TOLVIN_HOME=$home HOME=$home/user TOLVIN_CLOUD_TOKEN= TOLVIN_SERVICE= TOLVIN_SUPERVISED=
}

bench_cleanup() {
  [[ -n $daemon_pid ]] && kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null
  rm -rf "$work"
}
