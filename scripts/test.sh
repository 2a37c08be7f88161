#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal
# build and once under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs="$(nproc)"
export CTEST_OUTPUT_ON_FAILURE=1

bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BENCH=ON
ctest --test-dir build/release -j"$jobs" --timeout 900

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON -DVORN_EXAMPLES=OFF
ctest --test-dir build/asan -j"$jobs" --timeout 900 -LE no-sanitizer
