# Sourced by the forensic cases: makes an image of $size MiB with file system
# $fs in the folder $work (never the machine's disk) and mounts it at
# "$work/mnt"; skips the case (exit 77) where that cannot be done here.
# Gives: $image, $mnt, $fls_type; skip, fail, unmount, remount, win, now, secs.
image="$work/image" mnt="$work/mnt" loop="" daemon=""
mkdir "$mnt"
skip() { echo "SKIPPED: $*"; cleanup; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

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
remount() { sync; unmount; mount_image || skip "cannot mount the $fs image again"; }

truncate -s "${size}M" "$image"
case $fs in
fat32) mkfs.vfat -F 32 "$image" >/dev/null && fls_type=fat32 ;;
exfat) mkfs.exfat "$image" >/dev/null && fls_type=exfat ;;
ntfs) mkntfs -q -F -f "$image" >/dev/null 2>&1 && fls_type=ntfs ;;
*) echo "unknown file system $fs"; exit 2 ;;
esac || skip "cannot make a $fs image here"
mount_image || skip "cannot mount a $fs image here"

win() { echo "Z:$1" | tr / '\\'; }
now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
