#!/bin/sh
# The free-space wipe's phases on a 512 MiB ext4 image made for it (never
# the machine's disk) holding 10,000 kept files in 500 folders, none on a
# cluster's end: each phase's time as the wipe reports it, and beside the
# tips phase its floor, a plain walk that opens every file for writing and
# closes it (vx_tips_floor). Turn about, best of VX_BENCH_ROUNDS (default
# 2); prints tips/floor (goal at most 2) and the new phases together over
# the fill (goal at most 1). VX_BENCH_FILES (default 10000, 20 a folder)
# makes the tree smaller while one iterates.
set -eu
tool="$VX_BUILD/tests/forensic/vx_forensic_tool.exe"
floor="$VX_BUILD/bench/vx_tips_floor.exe"
work=$(mktemp -d /tmp/vxbench-traces.XXXXXX)
mnt="$work/mnt"
mkdir "$mnt"
trap 'mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"' EXIT
truncate -s 512M "$work/image"
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$work/image"
mount -o loop "$work/image" "$mnt" || { echo "cannot mount an image here: skipped"; exit 0; }
python3 - "$mnt" "${VX_BENCH_FILES:-10000}" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
for n in range(files):
    folder = os.path.join(root, "folder %03d" % (n % max(1, files // 20)))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "kept %05d.txt" % n), "wb") as f:
        f.write(b"k" * (1000 + n * 37 % 9000 + (1 if (1000 + n * 37 % 9000) % 4096 == 0 else 0)))
PY
sync
umount "$mnt"
mount -o loop "$work/image" "$mnt"
win() { echo "Z:$1" | tr / '\\'; }
now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
phase() { echo "$2" | sed -n "s/.*$1 \([0-9.]*\) s.*/\1/p"; }
floor_walk() { sync; t0=$(now); wine "$floor" "$(win "$mnt/")" >/dev/null; secs "$t0" "$(now)"; }
wipe() { sync; wine "$tool" wipe "$(win "$mnt")" | tr -d '\r' | grep '^tips'; }

rounds=${VX_BENCH_ROUNDS:-2}
f="" t="" fill="" new="" line=""
for round in $(seq 1 "$rounds"); do
    [ $((round % 2)) = 1 ] && f=$(best "$f" "$(floor_walk)")
    line=$(wipe)
    [ $((round % 2)) = 0 ] && f=$(best "$f" "$(floor_walk)")
    echo "round $round: $line"
    tips=$(phase tips "$line") counting=$(phase counting "$line") entries=$(phase entries "$line")
    t=$(best "$t" "$(awk -v a="$tips" -v b="$counting" 'BEGIN { print a + b }')")
    fill=$(best "$fill" "$(phase filling "$line")")
    new=$(best "$new" "$(awk -v a="$tips" -v b="$counting" -v c="$entries" 'BEGIN { print a + b + c }')")
done
echo "counting+tips ${t}s  floor walk ${f}s  filling ${fill}s  new phases ${new}s"
echo "tips/floor $(ratio "$t" "$f") (goal <= 2)  new phases/filling $(ratio "$new" "$fill") (goal <= 1)"
