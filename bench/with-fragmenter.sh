#!/usr/bin/env bash
# Runs a command while the fragmenter holds memory fragmented: it maps half
# of the memory the kernel reports available unless FRAGMENT_MIB says, the
# command starts once the pages are given back, and the fragmenter is
# stopped by its process id when the command ends, fails or is interrupted.
# The kernel's huge-page settings, its counters before and after (free page
# reporting, huge pages, compaction and reclaim) and the load are printed
# on stderr.
#
#   bench/with-fragmenter.sh COMMAND [ARGS...]
#
# FRAGMENTER names the fragmenter program (default: build/bench/fragmenter
# of this checkout). FRAGMENT_MIB sets how much it maps (it holds half of
# that); it is held to the available memory less 2 GiB, so that the
# machine's other programs keep room while the pages are touched.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
frag="${FRAGMENTER:-$root/build/bench/fragmenter}"
if [ "$#" -eq 0 ] || [ ! -x "$frag" ]; then
    echo "usage: [FRAGMENTER=path] $0 COMMAND [ARGS...] (build the fragmenter target first)" >&2
    exit 2
fi

counters() {
    local r=/sys/module/page_reporting/parameters/reported_kib
    [ -r "$r" ] && echo -n "reported_kib $(cat "$r") " >&2
    grep -E '^(compact_stall|compact_fail|compact_success|thp_fault_alloc|thp_fault_fallback|allocstall_normal|pgscan_direct) ' \
        /proc/vmstat | tr '\n' ' ' >&2
    echo >&2
}

avail_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
mib=$((avail_kib / 1024 / 2))
if [ -n "${FRAGMENT_MIB:-}" ]; then
    most=$((avail_kib / 1024 - 2048))
    mib=$((FRAGMENT_MIB < most ? FRAGMENT_MIB : most))
fi
if [ "$mib" -le 0 ]; then
    echo "too little memory available to fragment" >&2
    exit 1
fi
out="$(mktemp)"
"$frag" "$mib" 7200 >"$out" &
pid=$!
cleanup() {
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f "$out"
}
trap cleanup EXIT INT TERM
until grep -q fragmented "$out"; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the fragmenter stopped before it was ready" >&2
        exit 1
    fi
    sleep 0.5
done
echo "# $(cat "$out") (MemAvailable was $((avail_kib / 1024)) MiB), pid $pid" >&2
reporting=/sys/module/page_reporting/parameters/page_reporting_order
echo "# transparent huge pages: enabled $(cat /sys/kernel/mm/transparent_hugepage/enabled)," \
     "defrag $(cat /sys/kernel/mm/transparent_hugepage/defrag); free page reporting order" \
     "$( [ -r $reporting ] && cat $reporting || echo none); load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
echo -n "# before: " >&2
counters
set +e
"$@"
rc=$?
set -e
echo -n "# after:  " >&2
counters
exit "$rc"
