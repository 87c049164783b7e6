#!/bin/sh
# What a right-click costs Explorer's thread, with the real VXMEx.dll:
#  1. one context menu (created through COM, Initialize, QueryContextMenu,
#     released) for 1, 1,000 and 10,000 selected files; 10,000 must cost at
#     most 12 times 1,000 (linear);
#  2. the time InvokeCommand holds the thread (the hand-off given to the
#     extension's own thread, which starts VXMain and waits for it) against
#     the time VXMain takes from its start to its first window (goal: at most
#     0.1).
# Medians (and bests) of VX_BENCH_ROUNDS rounds (9), sizes and sides taken
# in turn.
set -eu
bench="$VX_BUILD/bench/vx_menu_bench.exe"
rounds=${VX_BENCH_ROUNDS:-9}
menus=$((rounds * 5))  # a menu costs milliseconds: more of them to steady the median
n=10000
dir=$(mktemp -d /tmp/vxmenu.XXXXXX)
trap 'rm -rf "$dir"' EXIT
(cd "$dir" && seq 1 "$n" | xargs touch)
win="Z:$(echo "$dir" | tr / '\\\\')"
run() { WINEDEBUG=-all wine "$bench" "$@" | tr -d '\r'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

one=""; thousand=""; all=""
for pass in 1 2; do
    one="$one $(run menu "$win" 1 "$menus")"
    thousand="$thousand $(run menu "$win" 1000 "$menus")"
    all="$all $(run menu "$win" "$n" "$menus")"
done
best() { echo "$@" | tr ' ' '\n' | sort -g | head -1; }
one=$(best $one); thousand=$(best $thousand); all=$(best $all)
echo "one menu, ms: 1 item $one, 1,000 items $thousand, 10,000 items $all"
echo "10,000 / 1,000 items: $(ratio "$all" "$thousand") (goal <= 12)"

set -- $(run invoke "$win" "$rounds")
echo "InvokeCommand holds the thread, ms: median $1, best $3; VXMain start to first window: median $2, best $4"
echo "InvokeCommand / VXMain start: medians $(ratio "$1" "$2"), bests $(ratio "$3" "$4") (goal <= 0.1)"
