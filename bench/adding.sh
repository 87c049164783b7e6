#!/bin/sh
# Dropping 20,000 paths onto a list of 20,000 rows against dropping them onto
# an empty list (the duplicate search must not make a drop quadratic), and
# the main window's answers with 100,000 rows.
set -eu
n=${VX_BENCH_N:-20000}
dir=$(mktemp -d /tmp/vxbench.XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/a" "$dir/b"
(cd "$dir/a" && seq 1 "$n" | xargs touch)
(cd "$dir/b" && seq 1 "$n" | xargs touch)
VX_BENCH_N=$n VX_BENCH_DIR="Z:$(echo "$dir" | tr / '\\\\')" WINEDEBUG=-all \
    wine "$VX_BUILD/tests/vx_tests.exe" --gtest_also_run_disabled_tests \
    --gtest_filter='AddingBench.*' | grep -E '^(list adds|WM_DROPFILES|100000 rows)|FAILED|OK \]'
