#!/usr/bin/env bash
# Installs one build tree into a scratch prefix and checks it the way an
# application sees it, from that prefix alone:
#
#   scripts/check-install.sh BUILD_DIR [CHECK...]
#
#   headers    every installed header compiles on its own
#   pkgconfig  an application (and an Objective-C one) built with pkg-config
#   cmake      an application project built with find_package(Vorn CONFIG)
#   clash      an application with its own DataBuffer, XString and Output
#   symbols    libvorn.so exports only the public C++ faces, libvorn-objc.so
#              the Objective-C ones, and libvorn.so needs no Objective-C runtime
#   asan       a C++ application built with AddressSanitizer exits clean,
#              leak checking on and no suppression
#   guide      the code of docs/guide.md compiles and runs
#   docs       doxygen over the installed headers is clean, and the build's
#              reference is installed in share/doc/vorn/html
#
# Without a CHECK, all of them run. The Objective-C parts run when the tree
# was built with its Objective-C faces.
set -euo pipefail
build="$(cd "$1" && pwd)"; shift
src="$(cd "$(dirname "$0")/.." && pwd)"
checks=("$@")
[ ${#checks[@]} -gt 0 ] || checks=(headers pkgconfig cmake clash symbols asan guide docs)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
inc="$prefix/include/vorn"
libdir="$(dirname "$(find "$prefix" -name 'libvorn.so' | head -1)")"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
objc=0
[ -f "$libdir/pkgconfig/vorn-objc.pc" ] && objc=1
passed=0
failed=0

ok() { echo "ok: $1"; passed=$((passed + 1)); }
fail() { echo "FAILED: $1"; failed=$((failed + 1)); }

# Builds and runs one program with pkg-config: run_pc NAME SOURCE PACKAGE [flags...]
run_pc() {
  local name="$1" file="$2" pkg="$3"; shift 3
  local lang=()
  [[ "$file" == *.mm ]] && lang=(-x objective-c++)
  # shellcheck disable=SC2046
  if ! g++ -std=c++17 "${lang[@]}" "$file" $(pkg-config --cflags --libs "$pkg") \
       -Wl,-rpath,"$(pkg-config --variable=libdir "$pkg")" "$@" -o "$work/$name" 2>"$work/$name.log"; then
    cat "$work/$name.log"; fail "$name: does not build"; return
  fi
  if "$work/$name"; then ok "$name"; else fail "$name: exit $?"; fi
}

check_headers() {
  local status=0 name
  local objc_flags=""
  [ "$objc" -eq 1 ] && objc_flags="$(pkg-config --cflags vorn-objc)"
  for h in "$inc"/*.h; do
    name="$(basename "$h")"
    if [[ "$name" == Vno* || "$name" == Mm* ]]; then
      [ "$objc" -eq 1 ] || continue
      printf '#import "%s"\nint main() { return 0; }\n' "$name" > "$work/t.mm"
      # shellcheck disable=SC2086
      g++ -std=c++17 -x objective-c++ $objc_flags -w -fsyntax-only "$work/t.mm" \
        || { echo "not self-contained: $name"; status=1; }
    else
      printf '#include "%s"\nint main() { return 0; }\n' "$name" > "$work/t.cpp"
      g++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$inc" "$work/t.cpp" \
        || { echo "not self-contained: $name"; status=1; }
    fi
  done
  if [ "$status" -eq 0 ]; then ok "headers"; else fail "headers"; fi
}

check_pkgconfig() {
  local v
  v="$(pkg-config --modversion vorn)"
  [ -n "$v" ] && echo "vorn.pc: version $v"
  run_pc pkgconfig_app "$src/tests/install/app.cpp" vorn
  if [ "$objc" -eq 1 ]; then
    run_pc pkgconfig_app_objc "$src/tests/install/app.mm" vorn-objc
  fi
}

check_cmake() {
  if ! cmake -S "$src/tests/install" -B "$work/app" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
       >"$work/cmake.log" 2>&1 || ! cmake --build "$work/app" >>"$work/cmake.log" 2>&1; then
    cat "$work/cmake.log"; fail "cmake: project does not build"; return
  fi
  grep -o 'Vorn [0-9.]*' "$work/cmake.log" | head -1 || true
  if "$work/app/app"; then ok "cmake app"; else fail "cmake app"; fi
  if [ "$objc" -eq 1 ]; then
    if "$work/app/app_objc"; then ok "cmake app_objc"; else fail "cmake app_objc"; fi
  fi
}

check_clash() {
  # -rdynamic puts every symbol of the application where the dynamic
  # linker could bind the library to it.
  run_pc clash "$src/tests/install/clash.cpp" vorn -rdynamic
}

check_symbols() {
  local so="$libdir/libvorn.so" objc_so="$libdir/libvorn-objc.so" bad
  # Allowed: the public classes (Vn*, Mm*) with their vtables and type
  # information, the C helpers for language bindings, and the standard
  # library's template instances.
  bad="$(nm -D --defined-only -C "$so" | cut -d' ' -f3- | grep -Ev \
    '^(Vn|Mm|vtable for (Vn|Mm)|typeinfo (name )?for (Vn|Mm)|c_vnCloneStr$|c_vnDeleteChar$)|std::|__gnu_cxx::' || true)"
  echo "libvorn.so exports $(nm -D --defined-only "$so" | wc -l) symbols"
  if [ -n "$bad" ]; then
    echo "$bad" | head -20; fail "symbols: internals exported"; return
  fi
  # A C++ application loads no Objective-C runtime: libvorn.so needs
  # neither libobjc nor Foundation, and defines no Objective-C class.
  # (grep reads its input to the end: a grep -q that stops at the match can
  # leave the writer with SIGPIPE, which pipefail turns into a failure.)
  if readelf -d "$so" | grep -E 'NEEDED.*(objc|gnustep)' >/dev/null; then
    readelf -d "$so" | grep NEEDED; fail "symbols: libvorn.so needs the Objective-C runtime"; return
  fi
  if nm -D --defined-only "$so" | grep '__objc_class_name_' >/dev/null; then
    fail "symbols: libvorn.so holds Objective-C classes"; return
  fi
  if [ "$objc" -eq 1 ]; then
    echo "libvorn-objc.so exports $(nm -D --defined-only "$objc_so" | wc -l) symbols"
    bad="$(nm -D --defined-only -C "$objc_so" | cut -d' ' -f3- | grep -Ev \
      '^(Vn|Mm|vtable for (Vn|Mm)|typeinfo (name )?for (Vn|Mm)|__objc_class_name_Vno|_OBJC_)|std::|__gnu_cxx::|^_(init|fini)$' || true)"
    if [ -n "$bad" ]; then
      echo "$bad" | head -20; fail "symbols: libvorn-objc.so exports more than the Objective-C faces"; return
    fi
    if ! nm -D --defined-only "$objc_so" | grep '__objc_class_name_VnoXml$' >/dev/null; then
      fail "symbols: the Objective-C classes are not exported"; return
    fi
  fi
  ok "symbols"
}

check_asan() {
  # No suppressions file and none compiled in: whatever the library or
  # what it loads leaves at exit is reported.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 LSAN_OPTIONS= \
    run_pc asan_app "$src/tests/install/app.cpp" vorn -fsanitize=address -fno-omit-frame-pointer
}

check_guide() {
  local dir="$work/guide" n=0 f
  mkdir -p "$dir"
  python3 "$src/tools/guide_snippets.py" "$src/docs/guide.md" "$dir"
  for f in "$dir"/*.cpp "$dir"/*.mm; do
    [ -f "$f" ] || continue
    if [[ "$f" == *.mm ]]; then
      [ "$objc" -eq 1 ] || continue
      run_pc "guide_$(basename "$f" .mm)" "$f" vorn-objc
    else
      run_pc "guide_$(basename "$f" .cpp)" "$f" vorn
    fi
    n=$((n + 1))
  done
  [ "$n" -gt 0 ] || fail "guide: no code blocks"
}

check_docs() {
  if ! command -v doxygen >/dev/null; then fail "docs: doxygen is not installed"; return; fi
  local out
  out="$(cd "$work" && VORN_DOC_INPUT="$inc" VORN_DOC_OUTPUT="$work/doxygen" VORN_VERSION="" \
         doxygen "$src/docs/Doxyfile" 2>&1 >/dev/null || true)"
  if [ -n "$out" ]; then echo "$out" | head -30; fail "docs: doxygen warns"; return; fi
  # The tree's own reference is installed when the build made it.
  if [ -f "$build/docs/html/index.html" ] && [ ! -f "$prefix/share/doc/vorn/html/index.html" ]; then
    fail "docs: the reference is not installed in share/doc/vorn/html"; return
  fi
  ok "docs"
}

for c in "${checks[@]}"; do
  "check_$c"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
