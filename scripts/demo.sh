#!/usr/bin/env bash
# Installs what is missing, builds the library and the example programs,
# installs them into a private prefix and runs each example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
prefix="$PWD/build/prefix"
cmake --install build/release --prefix "$prefix" >/dev/null
for ex in build/release/examples/*; do
  [ -x "$ex" ] && [ -f "$ex" ] || continue
  echo "== $(basename "$ex")"
  LD_LIBRARY_PATH="$prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$ex"
  echo
done
