#!/usr/bin/env bash
# Builds the libFuzzer targets with clang: scripts/build-fuzz.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-fuzz}"
bash scripts/build.sh "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_FUZZ=ON
