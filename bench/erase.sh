#!/bin/sh
# The erase engine beside its peers, in one run, as ratios:
#  1. one file (1 GiB; VX_BENCH_MB to change): WipeFile vs the bare pattern
#     (dd, 65535-byte writes each flushed) vs shred -n0 -z -u;
#  2. 10,000 files of 4 KiB in 100 folders: EraseFolder vs find+shred+rm, and
#     VXErase /Y on the same tree, timed whole as a script runs it (Wine's
#     start of the program included, its output into a file);
#  3. an erase run of 20,000 file rows in the main window vs WipeFile on the
#     same files without a list or window, and the share of the run that the
#     list's bookkeeping (deleting rows from the list and its control) took.
# Each side runs VX_BENCH_ROUNDS times (default 3), turn about, and keeps
# its best: the disk's flush times and Wine's server wander from minute to
# minute.
set -eu
bench="$VX_BUILD/bench/vx_erase_bench.exe"
work="$VX_BUILD/bench-work"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
win() { echo "Z:$1" | tr / '\\'; }
now() { date +%s.%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
# Seconds a peer's command takes.
timed() { t0=$(now); "$@"; secs "$t0" "$(now)"; }
# Our side's figures are the seconds the program measured around the call:
# Wine's start-up is not the engine's cost. What it erased must be gone
# (call it as a plain assignment, so that a failure ends the script).
ours() {
    wine "$bench" "$1" "$(win "$2")" | tr -d '\r'
    [ ! -e "$2" ] || { echo "$1 left $2" >&2; exit 1; }
}

mb=${VX_BENCH_MB:-1024}
df -h "$work" | tail -1
bytes=$((mb * 1024 * 1024))
chunks=$(( (bytes + 65534) / 65535 ))
make_file() { head -c "$bytes" /dev/urandom >"$1"; sync; }

rounds=${VX_BENCH_ROUNDS:-3}
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

dd_zeros() { dd if=/dev/zero of="$1" bs=65535 count=$chunks conv=notrunc oflag=dsync 2>/dev/null && rm -f "$1"; }
echo "-- one file of $mb MiB, best of $rounds"
w="" d="" s=""
for round in $(seq 1 "$rounds"); do
    make_file "$work/big"
    x=$(ours wipe "$work/big")
    w=$(best "$w" "$x")
    make_file "$work/big"
    d=$(best "$d" "$(timed dd_zeros "$work/big")")
    make_file "$work/big"
    s=$(best "$s" "$(timed shred -n0 -z -u "$work/big")")
done
echo "WipeFile ${w}s  dd ${d}s  shred ${s}s  WipeFile/dd $(ratio "$w" "$d") (goal <= 1.15)  WipeFile/shred $(ratio "$w" "$s")"

make_tree() {
    for i in $(seq 1 100); do
        mkdir -p "$1/d$i"
        for j in $(seq 1 100); do head -c 4096 /dev/urandom >"$1/d$i/f$j"; done
    done
    sync
}
find_shred_rm() { find "$1" -type f -exec shred -n0 -z -u {} + && rm -r "$1"; }
vxerase() { wine "$VX_BUILD/erase/VXErase.exe" /Y "$(win "$1")" >"$work/vxerase.out" 2>&1; }
echo "-- 10,000 files of 4 KiB in 100 folders, best of $rounds"
e="" p="" v=""
for round in $(seq 1 "$rounds"); do
    make_tree "$work/tree"
    x=$(ours folder "$work/tree")
    e=$(best "$e" "$x")
    make_tree "$work/tree"
    p=$(best "$p" "$(timed find_shred_rm "$work/tree")")
    make_tree "$work/tree"
    x=$(timed vxerase "$work/tree")
    [ ! -e "$work/tree" ] || { echo "VXErase left $work/tree:" >&2; cat "$work/vxerase.out" >&2; exit 1; }
    v=$(best "$v" "$x")
done
echo "EraseFolder ${e}s  find+shred+rm ${p}s  EraseFolder/pipeline $(ratio "$e" "$p") (goal < 1)"
echo "VXErase /Y ${v}s  VXErase/EraseFolder $(ratio "$v" "$e") (goal <= 1.1)  VXErase/pipeline $(ratio "$v" "$p")"

make_rows() { mkdir -p "$1"; (cd "$1" && seq 1 20000 | sed 's/^/r/' | xargs touch); sync; }
echo "-- an erase run of 20,000 file rows, best of $rounds"
r="" l="" b=""
for round in $(seq 1 "$rounds"); do
    make_rows "$work/rows"
    set -- $(wine "$bench" rows "$(win "$work/rows")" | tr -d '\r')
    [ $# -ge 2 ] || { echo "the run printed no times (it ended early)" >&2; exit 1; }
    [ ! -e "$work/rows/r1" ] || { echo "the run left $work/rows" >&2; exit 1; }
    r=$(best "$r" "$1") b=$(best "$b" "$2")
    make_rows "$work/rows"
    x=$(wine "$bench" loop "$(win "$work/rows")" | tr -d '\r')
    [ ! -e "$work/rows/r1" ] || { echo "the loop left $work/rows" >&2; exit 1; }
    l=$(best "$l" "$x")
    rm -rf "$work/rows"
done
echo "run ${r}s  WipeFile alone ${l}s  run/WipeFile-alone $(ratio "$r" "$l") (goal <= 1.2)  list bookkeeping ${b}s ($(awk -v r="$r" -v b="$b" 'BEGIN { printf "%.1f%%", b / r * 100 }') of the run)"
