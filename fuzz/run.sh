#!/usr/bin/env bash
# Runs every built fuzz target over its seed corpus for a fixed number of
# runs: fuzz/run.sh BUILD_DIR [RUNS]. New inputs go to a scratch directory,
# so the committed corpus changes only by hand (a crash becomes a seed). A
# libFuzzer dictionary fuzz/<name>.dict is passed when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$1"
runs="${2:-20000}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for bin in "$dir"/fuzz/*_fuzz; do
  [ -x "$bin" ] || continue
  name="$(basename "$bin" _fuzz)"
  seeds="fuzz/corpus/$name"
  mkdir -p "$scratch/$name"
  args=("$scratch/$name")
  [ -d "$seeds" ] && args+=("$seeds")
  [ -f "fuzz/$name.dict" ] && args=(-dict="fuzz/$name.dict" "${args[@]}")
  if "$bin" -runs="$runs" -max_len=65536 -rss_limit_mb=2048 \
       -artifact_prefix="$scratch/$name-" "${args[@]}" >"$scratch/$name.log" 2>&1; then
    echo "fuzz: $name ok ($runs runs)"
  else
    echo "fuzz: $name FAILED"
    tail -n 60 "$scratch/$name.log"
    status=1
  fi
done
exit $status
