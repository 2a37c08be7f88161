#!/usr/bin/env bash
# Installs, once per machine, the npm packages the tests run under node as
# independent peers (@noble/post-quantum: ML-KEM), at pinned versions, and
# prints the directory that holds their node_modules.
#
# The directory lives in VORN_NPM_PEERS, by default in the user's cache, so
# that every checkout and build tree shares one; a stamp file written last
# marks it complete, and a lock keeps two runs from installing at once.
# Without node and npm it prints nothing and exits 1, and the tests that
# need the packages skip.
set -euo pipefail

dir="${VORN_NPM_PEERS:-${XDG_CACHE_HOME:-$HOME/.cache}/vorn/npm-peers}"
packages="@noble/post-quantum@0.7.1"
stamp="$dir/.vorn-npm-peers"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$packages" ]; then
  echo "$dir"
  exit 0
fi
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "npm-peers: needs node and npm" >&2
  exit 1
fi

mkdir -p "$dir"
exec 9>"$dir.lock"
flock 9
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$packages" ]; then
  echo "$dir"
  exit 0
fi
rm -rf "$dir/node_modules" "$dir/package.json" "$dir/package-lock.json" "$stamp"
log="$(mktemp)"
# shellcheck disable=SC2086
if ! (cd "$dir" && npm install --no-audit --no-fund --save-exact $packages) >"$log" 2>&1; then
  tail -20 "$log" >&2
  rm -f "$log"
  echo "npm-peers: npm install failed" >&2
  exit 1
fi
rm -f "$log"
echo "$packages" >"$stamp"
echo "$dir"
