#!/usr/bin/env bash
# Installs what is missing, builds the library and the example programs
# (no tests, no benchmarks) quietly, and runs each example; every example
# prints a one-line caption before its output. VORN_JOBS sets the number of
# parallel build jobs (default: every core). The tree is build/, configured
# as docs/guide.md's commands configure it, so either build is up to date
# for the other and for the README's install line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dir=build
log="$(mktemp)"
scratch="$(mktemp -d)"
trap 'rm -rf "$log" "$scratch"' EXIT
echo "Building libvorn and the examples in $dir ..."
if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DVORN_TESTS=OFF -DVORN_BENCH=OFF -DVORN_EXAMPLES=ON &&
       cmake --build "$dir" -j"${VORN_JOBS:-$(nproc)}"; } >"$log" 2>&1; then
  cat "$log"
  echo "demo: the build failed"
  exit 1
fi
status=0
# The examples that write files do so in a scratch directory.
cd "$scratch"
for ex in "$OLDPWD/$dir"/examples/*; do
  [ -x "$ex" ] && [ -f "$ex" ] || continue
  echo
  if ! "$ex"; then
    echo "demo: $(basename "$ex") FAILED"
    status=1
  fi
done
exit $status
