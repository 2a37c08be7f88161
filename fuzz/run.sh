#!/usr/bin/env bash
# Runs every built fuzz target over its seed corpus for a fixed number of
# runs: fuzz/run.sh BUILD_DIR [RUNS]. A target whose inputs are slow (key
# derivations, big archives) stops after VORN_FUZZ_SECONDS (default 120) of
# running once its seeds have run, so one target cannot hold up the stage.
# New inputs go to a scratch directory,
# so the committed corpus changes only by hand (a crash becomes a seed). A
# libFuzzer dictionary fuzz/<name>.dict is passed when there is one. The
# targets run side by side, VORN_JOBS at a time (default: every core).
# The mutations follow VORN_FUZZ_SEED (default 1), so a run that passed
# passes again on the same tree and a failure reproduces; 0 draws a fresh
# seed each run, for hunting. An input that runs for more than 25 seconds
# is a finding (a hang), not libFuzzer's default of 20 minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$1"
runs="${2:-20000}"
jobs="${VORN_JOBS:-$(nproc)}"
seconds="${VORN_FUZZ_SECONDS:-120}"
seed="${VORN_FUZZ_SEED:-1}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local bin="$1" name seeds start
  name="$(basename "$bin" _fuzz)"
  seeds="fuzz/corpus/$name"
  mkdir -p "$scratch/$name"
  local args=("$scratch/$name")
  [ -d "$seeds" ] && args+=("$seeds")
  [ -f "fuzz/$name.dict" ] && args=(-dict="fuzz/$name.dict" "${args[@]}")
  start=$SECONDS
  if "$bin" -seed="$seed" -runs="$runs" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=25 \
       -artifact_prefix="$scratch/$name-" "${args[@]}" >"$scratch/$name.log" 2>&1; then
    echo "fuzz: $name ok ($(grep -o 'Done [0-9]* runs' "$scratch/$name.log" | tail -1 | cut -d' ' -f2) runs, $((SECONDS - start)) s)"
  else
    # One write, so the report of a failure is not interleaved with others.
    { echo "fuzz: $name FAILED"; tail -n 60 "$scratch/$name.log"; } | cat
    return 1
  fi
}
export -f run_one
export scratch runs seconds seed

bins=()
for bin in "$dir"/fuzz/*_fuzz; do
  [ -x "$bin" ] && bins+=("$bin")
done
[ ${#bins[@]} -eq 0 ] && exit 0
printf '%s\0' "${bins[@]}" | xargs -0 -P "$jobs" -n 1 bash -c 'run_one "$1"' _
