#!/bin/sh
# One file system's forensic test, on an image made for it (never the
# machine's disk): a folder with marked contents and names and a document
# saved over the way editors save, written, synced and remounted; erased by
# the program; read back raw and with fls; then the free space wiped by the
# program and read back again. Fails when contents or the earlier version
# survive the wipe, or any of the names; exits 77 (skipped) when the image cannot be made or
# mounted here.
#   forensic.sh fat32|exfat|ntfs WINE_EXEC TOOL SCAN_PY
set -u
fs=$1 wine=$2 tool=$3 scan=$4
work=$(mktemp -d /tmp/vxforensic.XXXXXX)
image="$work/image" mnt="$work/mnt" loop="" daemon=""
mkdir "$mnt"
skip() { echo "SKIPPED: $*"; cleanup; exit 77; }

unmount() {
    mountpoint -q "$mnt" && umount "$mnt"
    # A FUSE daemon on an image file may still be writing after umount.
    [ -n "$daemon" ] && wait "$daemon" 2>/dev/null
    daemon=""
    [ -n "$loop" ] && losetup -d "$loop"
    loop=""
    sync
}
cleanup() { unmount 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT INT TERM

mount_image() {
    case $fs in
    fat32) fusefat -f -o rw+ "$image" "$mnt" >/dev/null 2>&1 & daemon=$! ;;
    exfat) loop=$(losetup -f --show "$image") || return 1
           mount.exfat-fuse "$loop" "$mnt" >/dev/null 2>&1 || return 1 ;;
    ntfs) mount -t ntfs-3g -o loop "$image" "$mnt" 2>/dev/null || return 1 ;;
    esac
    i=0
    while ! mountpoint -q "$mnt"; do
        i=$((i + 1)); [ $i -gt 100 ] && return 1; sleep 0.1
    done
}

truncate -s 64M "$image"
case $fs in
fat32) mkfs.vfat -F 32 "$image" >/dev/null && fls_type=fat32 ;;
exfat) mkfs.exfat "$image" >/dev/null && fls_type=exfat ;;
ntfs) mkntfs -q -F -f "$image" >/dev/null 2>&1 && fls_type=ntfs ;;
*) echo "unknown file system $fs"; exit 2 ;;
esac || skip "cannot make a $fs image here"
mount_image || skip "cannot mount a $fs image here"

# Five files from 60 bytes (resident in an NTFS file record) to 300 KB, the
# last a document saved over: a new copy written, then renamed onto the old.
marked() { awk -v m="ZQCONTENT$1#" -v n="$2" 'BEGIN { s = ""; while (length(s) < n) s = s m; printf "%s", substr(s, 1, n) }'; }
folder=zqvcase
names="$folder zqa1-orbit.txt zqb2-orbit.txt zqc3-orbit.txt zqd4-orbit.txt zqe5-report.doc zqf6-save.tmp"
mkdir "$mnt/$folder"
marked 1 60 >"$mnt/$folder/zqa1-orbit.txt"
marked 2 900 >"$mnt/$folder/zqb2-orbit.txt"
marked 3 5000 >"$mnt/$folder/zqc3-orbit.txt"
marked 4 40000 >"$mnt/$folder/zqd4-orbit.txt"
awk 'BEGIN { s = ""; while (length(s) < 300000) s = s "ZQOLDVERSION#"; printf "%s", substr(s, 1, 300000) }' \
    >"$mnt/$folder/zqe5-report.doc"
sync; unmount; mount_image || skip "cannot mount the $fs image again"
marked 5 300000 >"$mnt/$folder/zqf6-save.tmp"
sync
mv "$mnt/$folder/zqf6-save.tmp" "$mnt/$folder/zqe5-report.doc"
sync; unmount; mount_image || skip "cannot mount the $fs image again"

win() { echo "Z:$1" | tr / '\\'; }
"$wine" "$tool" erase "$(win "$mnt/$folder")" || { echo "the erase failed"; exit 1; }
[ ! -e "$mnt/$folder" ] || { echo "the erase left $folder"; exit 1; }
unmount
printf '%s after the erase:      ' "$fs"
python3 "$scan" "$image" "$fls_type" $names
mount_image || skip "cannot mount the $fs image again"
"$wine" "$tool" wipe "$(win "$mnt")" | tr -d '\r' || { echo "the wipe failed"; exit 1; }
left=$(ls -A "$mnt")
unmount
[ -z "$left" ] || { echo "the wipe left: $left"; exit 1; }
printf '%s after erase + wipe: ' "$fs"
python3 "$scan" "$image" "$fls_type" $names
