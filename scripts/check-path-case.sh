#!/usr/bin/env bash
# Fails when two paths of the tree (files or directories) differ only in
# letter case: on a file system that ignores case (macOS, where the
# Objective-C faces are built, and Windows) they are one path, and a
# checkout there is broken. scripts/check-path-case.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  paths="$(git ls-files)"
else
  paths="$(find . -name .git -prune -o -type f -print | sed 's#^\./##')"
fi
clashes="$(awk '
  {
    n = split($0, part, "/")
    p = ""
    for (i = 1; i <= n; i++) {
      p = (i == 1) ? part[1] : p "/" part[i]
      if (p in done) continue
      done[p] = 1
      l = tolower(p)
      if (l in first) print first[l] "  " p
      else first[l] = p
    }
  }' <<<"$paths")"
if [ -n "$clashes" ]; then
  echo "Paths that differ only in letter case:"
  echo "$clashes"
  exit 1
fi
echo "No two paths differ only in letter case."
