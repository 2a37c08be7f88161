#!/usr/bin/env bash
# Installs one build tree into a scratch prefix and checks that every
# installed header compiles on its own against that prefix alone, and that
# an application links with -lvorn: scripts/check-install.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
inc="$prefix/include/vorn"
objc_flags="$(gnustep-config --objc-flags | sed -e 's/-MMD//' -e 's/-MP//')"
status=0
for h in "$inc"/*.h; do
  name="$(basename "$h")"
  if [[ "$name" == Vno* || "$name" == Mm* ]]; then
    printf '#import "%s"\nint main() { return 0; }\n' "$name" > "$prefix/t.mm"
    # shellcheck disable=SC2086
    g++ -std=c++17 -x objective-c++ $objc_flags -w -fsyntax-only -I"$inc" "$prefix/t.mm" || { echo "not self-contained: $name"; status=1; }
  else
    printf '#include "%s"\nint main() { return 0; }\n' "$name" > "$prefix/t.cpp"
    g++ -std=c++17 -fsyntax-only -I"$inc" "$prefix/t.cpp" || { echo "not self-contained: $name"; status=1; }
  fi
done
printf '#include "VnString.h"\nint main() { VnString s; s.setString("x"); return s.getNumChars() == 1 ? 0 : 1; }\n' > "$prefix/app.cpp"
g++ -std=c++17 "$prefix/app.cpp" -I"$inc" -L"$prefix/lib" -lvorn -o "$prefix/app"
LD_LIBRARY_PATH="$prefix/lib" "$prefix/app" || { echo "installed library does not run"; status=1; }
[ "$status" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$status"
