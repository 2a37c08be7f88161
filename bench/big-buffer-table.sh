#!/usr/bin/env bash
# Measures the big-buffer rows, each on a fresh machine and with the
# fragmenter holding half of the available memory (with-fragmenter.sh), for
# one build or several side by side, and prints the table of every row:
# each side's best, median and worst run, the library's median and worst
# against the peer's median, and between builds the change of the library's
# median (bench/big_buffer_table.py).
#
#   bench/big-buffer-table.sh [options] OUTDIR
#     -b LABEL=BUILD  a build tree configured with -DVORN_BENCH=ON, its
#                     compress_bench, crypt2_bench, zip_bench and fragmenter
#                     built; repeat for more (the first is the one the others
#                     are compared with; default: this=build of the checkout)
#     -c CPU          the core of the one-core rows (default 3)
#     -C CPUS         the four cores of the four-thread rows (default 4-7)
#     -g GROUPS       which groups, comma-separated (default all):
#                     inflate (inflate and DecompressBytes, 100 MiB),
#                     deflate (levels 1, 6, 9, 100 MiB), crypt2 (AES-256-CTR
#                     and AES-128-CBC, 100 MiB), gzip4 (a 1 GB file on four
#                     threads beside pigz -p4), zip4 (a tree beside Info-ZIP
#                     zip, four threads)
#     -m MODES        fresh, fragmented or both (default fresh,fragmented)
#     -f MIB          how much the fragmenter maps (FRAGMENT_MIB of
#                     with-fragmenter.sh; it holds half): the default maps
#                     half of the available memory, which on a machine with
#                     much memory free leaves free huge pages enough that
#                     nothing stalls; the available memory less a few GiB
#                     holds half of it
#     -r N            runs of the inflate and crypt2 rows (default 8); the
#                     deflate rows run N/2 times (at least 3), gzip4 5 and
#                     zip4 3 times
#     -L COMMAND      run COMMAND beside every run, again each time it
#                     ends, and stop it (its whole process group) when the
#                     run ends: a build or the test suite pinned to other
#                     cores makes the busy table (bench/README.md)
#     -t              only print the table of what OUTDIR holds
#
# Every run writes OUTDIR/<label>-<mode>-<group>.json (Google Benchmark's
# JSON) and a line in OUTDIR/notes.txt with the load (uptime) before and
# after and the kernel's counters (free page reporting, huge pages,
# compaction and reclaim); the builds take turns row group by row group,
# so that a change of the load falls on all of them. The environment
# passes through (VORN_BENCH_HUGE_PAGES, VORN_BENCH_RUN_LOG, the
# VORN_BENCH_HIDE_* of the CPU paths).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

builds=()
cpu=3
cpus=4-7
groups=inflate,deflate,crypt2,gzip4,zip4
modes=fresh,fragmented
runs=8
tableOnly=0
fragmentMib=
load=
while getopts "b:c:C:f:g:L:m:r:t" opt; do
    case "$opt" in
    b) builds+=("$OPTARG") ;;
    c) cpu="$OPTARG" ;;
    C) cpus="$OPTARG" ;;
    f) fragmentMib="$OPTARG" ;;
    g) groups="$OPTARG" ;;
    L) load="$OPTARG" ;;
    m) modes="$OPTARG" ;;
    r) runs="$OPTARG" ;;
    t) tableOnly=1 ;;
    *) sed -n '2,41p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ "$#" -ne 1 ]; then
    sed -n '2,41p' "$0" >&2
    exit 2
fi
out="$1"
mkdir -p "$out"
[ "${#builds[@]}" -gt 0 ] || builds=("this=$root/build")

table() {
    local labels=()
    for b in "${builds[@]}"; do labels+=("${b%%=*}"); done
    python3 "$root/bench/big_buffer_table.py" "$out" "${labels[@]}"
}
if [ "$tableOnly" = 1 ]; then
    table
    exit 0
fi

for b in "${builds[@]}"; do
    dir="${b#*=}"
    for prog in compress_bench crypt2_bench zip_bench fragmenter; do
        if [ ! -x "$dir/bench/$prog" ]; then
            echo "$dir/bench/$prog is missing: build it first" >&2
            exit 2
        fi
    done
done
frag="${builds[0]#*=}/bench/fragmenter"

# The kernel's counters a slow run is read against: memory handed back to
# a hypervisor (free page reporting), huge pages faulted in and refused,
# faults that waited for compaction or reclaim.
counters() {
    local r=/sys/module/page_reporting/parameters/reported_kib
    [ -r "$r" ] && echo -n "reported_kib $(cat "$r") "
    grep -E '^(thp_fault_alloc|thp_fault_fallback|compact_stall|allocstall_normal|allocstall_movable|pgscan_direct|pgmigrate_success) ' \
        /proc/vmstat | tr '\n' ' '
}

# The load beside a run: COMMAND again and again in a process group of its
# own, stopped by that group's id.
loadPid=
startLoad() {
    [ -n "$load" ] || return 0
    setsid bash -c "while :; do $load >/dev/null 2>&1; done" &
    loadPid=$!
}
stopLoad() {
    [ -n "$loadPid" ] || return 0
    kill -- "-$loadPid" 2>/dev/null || true
    wait "$loadPid" 2>/dev/null || true
    loadPid=
}
trap stopLoad EXIT
trap 'stopLoad; exit 130' INT TERM

# run LABEL BUILD MODE GROUP: one group of rows of one build in one mode.
run() {
    local label="$1" dir="$2" mode="$3" group="$4"
    local json="$out/$label-$mode-$group.json"
    local env=(VORN_BENCH_MB=100) prog filter cores n
    case "$group" in
    inflate) prog=compress_bench filter='BM_(Inflate|DecompressBytes)/' cores="$cpu" n="$runs" ;;
    deflate) prog=compress_bench filter='BM_Deflate/' cores="$cpu" n=$((runs / 2 < 3 ? 3 : runs / 2)) ;;
    crypt2) prog=crypt2_bench filter='Crypt2_AES(128_CBC|256_CTR)/big' cores="$cpu" n="$runs" ;;
    gzip4) prog=compress_bench filter='BM_GzipFile4Threads' cores="$cpus" n=5 ;;
    zip4) prog=zip_bench filter='BM_ZipTree4Threads' cores="$cpus" n=3 ;;
    *) echo "no group $group" >&2; exit 2 ;;
    esac
    env+=(VORN_BENCH_RUNS="$n")
    local cmd=(env "${env[@]}" taskset -c "$cores" "$dir/bench/$prog" "--benchmark_filter=$filter"
               "--benchmark_out=$json" --benchmark_out_format=json)
    local before after
    before="$(uptime | sed 's/.*load average: //')"
    local c0 c1
    startLoad
    c0="$(counters)"
    echo "== $label $mode $group (load $before)" >&2
    if [ "$mode" = fragmented ]; then
        FRAGMENTER="$frag" FRAGMENT_MIB="$fragmentMib" "$root/bench/with-fragmenter.sh" "${cmd[@]}" \
            >"$out/$label-$mode-$group.txt" 2>"$out/$label-$mode-$group.err"
    else
        "${cmd[@]}" >"$out/$label-$mode-$group.txt" 2>"$out/$label-$mode-$group.err"
    fi
    c1="$(counters)"
    stopLoad
    after="$(uptime | sed 's/.*load average: //')"
    local held=
    [ "$mode" = fragmented ] && held=" ($(grep -h -o 'fragmented [0-9]* MiB, [0-9]* MiB held' \
        "$out/$label-$mode-$group.err" || true))"
    local beside=
    [ -n "$load" ] && beside=", beside: $load"
    echo "$label $mode$held $group$beside: load before $before, after $after; before: $c0; after: $c1" >>"$out/notes.txt"
}

IFS=, read -r -a groupList <<<"$groups"
IFS=, read -r -a modeList <<<"$modes"
for group in "${groupList[@]}"; do
    for mode in "${modeList[@]}"; do
        for b in "${builds[@]}"; do
            run "${b%%=*}" "${b#*=}" "$mode" "$group"
        done
    done
done
table
