#!/bin/sh
# The free-space wipe of a 1 GiB ext4 image made for it (never the machine's
# disk) against dd writing one file of zeros with 1 MiB direct writes until
# the image is full, then rm: the disk's own limit for the same bytes. Turn
# about, best of VX_BENCH_ROUNDS (default 3); prints wipe/dd.
set -eu
tool="$VX_BUILD/tests/forensic/vx_forensic_tool.exe"
work=$(mktemp -d /tmp/vxbench-free.XXXXXX)
mnt="$work/mnt"
mkdir "$mnt"
trap 'mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"' EXIT
truncate -s 1G "$work/image"
mkfs.ext4 -q -F "$work/image"
mount -o loop "$work/image" "$mnt" || { echo "cannot mount an image here: skipped"; exit 0; }
win() { echo "Z:$1" | tr / '\\'; }
now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
dd_fill() { dd if=/dev/zero of="$mnt/fill" bs=1M oflag=direct 2>/dev/null || true; rm -f "$mnt/fill"; sync; }

rounds=${VX_BENCH_ROUNDS:-3}
w="" d=""
for round in $(seq 1 "$rounds"); do
    t0=$(now); wine "$tool" wipe "$(win "$mnt")" >/dev/null; w=$(best "$w" "$(secs "$t0" "$(now)")")
    [ -z "$(ls -A "$mnt" | grep -v lost+found)" ] || { echo "the wipe left files" >&2; exit 1; }
    t0=$(now); dd_fill; d=$(best "$d" "$(secs "$t0" "$(now)")")
done
echo "wipe ${w}s  dd+rm ${d}s  wipe/dd $(awk -v a="$w" -v b="$d" 'BEGIN { printf "%.2f", a / b }') (goal <= 1.15)"
