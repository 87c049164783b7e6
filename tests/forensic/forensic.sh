#!/bin/sh
# One forensic case on an image made for it (never the machine's disk),
# read back raw and with fls. Exits 77 (skipped) when the image cannot be
# made or mounted here.
#   forensic.sh fat32|exfat|ntfs SIZE_MIB CASE WINE_EXEC TOOL SCAN_PY VXERASE
# CASE:
#   erase     a folder with marked contents and names and a document saved
#             over the way editors save, erased by the program; beside it
#             300 files of 300 bytes in five folders removed with rm -rf
#             (inside NTFS's file records); then the free space wiped. Fails
#             when any content, the earlier version or a name survives, or
#             when NTFS's file table grew by more than 2 MiB.
#   cli       the erase case done by VXErase.exe as a scheduled task runs
#             it: "VXErase /Y FOLDER", then "VXErase /FREE DRIVE /Y", each
#             ending with exit code 0 and saying so.
#   compressed  (NTFS) a file of random bytes in a compressed folder: the
#             zeros written into a compressed file take no clusters and free
#             its old ones unwritten; Windows decompresses it first, which
#             Wine cannot, and ntfs-3g refuses to overwrite compressed data
#             in place past its first chunk. So its erase must be reported
#             failed with the file still there; how much of it the image
#             still holds is printed.
#   nofree    the small files removed, then a wipe where the volume reports
#             no free space and no size: it must write until the volume
#             refuses, and reach everything.
#   quota     the same where a quota stops the fill: the wipe must say so,
#             not "wiped", and leave nothing of its own.
#   leftover  wipes stopped dead at a crash; the next start removes a fill
#             that is wholly its own and leaves one with a file of the
#             user's in it whole.
#   freeing   (NTFS) a file of 32 MiB that another program deletes as the
#             file table's phase begins: the phase stops, says its records
#             were not all reached, and the table grows by a few records at
#             most.
# Every case prints its figures: contents left, the table's growth, time.
set -u
fs=$1 size=$2 case=$3 wine=$4 tool=$5 scan=$6 vxerase=${7:-}
work=$(mktemp -d /tmp/vxforensic.XXXXXX)
. "$(dirname "$0")/image.sh"
# The file table's size ($MFT's $DATA), read from the unmounted image.
table() { ntfsinfo -i 0 "$image" 2>/dev/null | awk '/^Dumping attribute \$DATA/ { d = 1 } d && /Data size:/ { print $3; exit }'; }
marked() { awk -v m="ZQCONTENT$1#" -v n="$2" 'BEGIN { s = ""; while (length(s) < n) s = s m; printf "%s", substr(s, 1, n) }'; }

# 300 files of 300 bytes, each marked with its number, in five folders,
# written, remounted and removed as any program removes files.
small=300
small_files() {
    python3 - "$mnt" "$small" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for n in range(count):
    folder = os.path.join(root, "zqsmall%d" % (n % 5))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "zqs%03d.txt" % n), "w") as f:
        f.write(("ZQSMALL%05d#" % n) * 25)
EOF
    remount
    rm -rf "$mnt"/zqsmall*
    remount
}

folder=zqvcase
# How many 4 KiB blocks of the compressed file the image still holds.
dense_left() {
    python3 - "$image" "$work/dense" <<'PY'
import sys
data, dense = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
print(sum(dense[i:i + 4096] in data for i in range(0, len(dense), 4096)))
PY
}
# The small files' folders are named in the volume's root folder, whose
# slack the wipe does not reach (only the fill's own entry overwrites some
# of it): their files' names are looked for.
names="zqs042.txt zqs299.txt"
if [ "$case" = erase ] || [ "$case" = cli ]; then
    # Five files from 60 bytes (resident in an NTFS file record) to 300 KB,
    # the last a document saved over: a new copy written, then renamed onto
    # the old.
    names="$folder zqa1-orbit.txt zqb2-orbit.txt zqc3-orbit.txt zqd4-orbit.txt zqe5-report.doc zqf6-save.tmp $names"
    mkdir "$mnt/$folder"
    marked 1 60 >"$mnt/$folder/zqa1-orbit.txt"
    marked 2 900 >"$mnt/$folder/zqb2-orbit.txt"
    marked 3 5000 >"$mnt/$folder/zqc3-orbit.txt"
    marked 4 40000 >"$mnt/$folder/zqd4-orbit.txt"
    awk 'BEGIN { s = ""; while (length(s) < 300000) s = s "ZQOLDVERSION#"; printf "%s", substr(s, 1, 300000) }' \
        >"$mnt/$folder/zqe5-report.doc"
    remount
    marked 5 300000 >"$mnt/$folder/zqf6-save.tmp"
    sync
    mv "$mnt/$folder/zqf6-save.tmp" "$mnt/$folder/zqe5-report.doc"
    remount
    if [ "$case" = cli ]; then
        "$wine" "$vxerase" /Y "$(win "$mnt/$folder")" >"$work/said" 2>&1
        code=$?
        tr -d '\r' <"$work/said"
        [ $code = 0 ] || fail "VXErase ended with exit code $code"
        grep -q "^Erased: " "$work/said" || fail "VXErase did not say erased"
    else
        "$wine" "$tool" erase "$(win "$mnt/$folder")" || fail "the erase failed"
    fi
    [ ! -e "$mnt/$folder" ] || fail "the erase left $folder"
    unmount
    printf '%s %s MiB after the erase:      ' "$fs" "$size"
    python3 "$scan" "$image" "$fls_type" $small $names
    mount_image || skip "cannot mount the $fs image again"
fi

if [ "$case" = compressed ]; then
    packed=zqg7-packed
    mkdir "$mnt/$packed"
    setfattr -n system.ntfs_attrib_be -v 0x00000810 "$mnt/$packed" 2>/dev/null ||
        skip "cannot make a compressed folder here (setfattr, package attr)"
    head -c 262144 /dev/urandom >"$work/dense"
    cp "$work/dense" "$mnt/$packed/zqh8-dense.bin"
    remount
    "$wine" "$tool" erase "$(win "$mnt/$packed")" && fail "the compressed file was reported erased"
    [ -f "$mnt/$packed/zqh8-dense.bin" ] || fail "the compressed file went, reported not erased"
    unmount
    echo "$fs $size MiB compressed file, not erased: $(dense_left) of its 64 blocks still in the image"
    exit 0
fi

if [ "$case" = leftover ]; then
    # A wipe stopped dead, then a file of the user's put into its folder:
    # the next start leaves that folder whole. Another wipe stopped dead:
    # the next start removes its fill.
    crash() {
        "$wine" "$tool" wipe-crash "$(win "$mnt")" >/dev/null
        fill=$(ls -d "$mnt"/Vornimax* 2>/dev/null | head -1)
        [ -n "$fill" ] || fail "the stopped wipe left no fill folder"
    }
    crash
    echo "the user's own" >"$fill/notes.txt"
    entries=$(find "$fill" | wc -l)
    "$wine" "$tool" cleanup -
    kept=$(find "$fill" 2>/dev/null | wc -l)
    [ "$kept" = "$entries" ] || fail "the start removed $((entries - kept)) of $entries entries of a folder not wholly its own"
    rm -rf "$fill"
    crash
    entries=$(find "$fill" | wc -l)
    t0=$(now)
    "$wine" "$tool" cleanup -
    took=$(secs "$t0" "$(now)")
    printf '%s %s MiB leftover: a folder with a file of the user'"'"'s left whole (%s entries); a fill wholly its own (%s entries) ' \
        "$fs" "$size" "$kept" "$entries"
    [ ! -e "$fill" ] || { echo; fail "the start left a fill wholly its own"; }
    echo "removed in $took s"
    exit 0
fi

if [ "$case" = freeing ]; then
    dd if=/dev/zero of="$mnt/zqroom.bin" bs=1M count=32 status=none
    remount
    unmount
    table_before=$(table)
    mount_image || skip "cannot mount the $fs image again"
    said=$("$wine" "$tool" wipe-freeing "$(win "$mnt")" | tr -d '\r')
    echo "$said"
    left=$(ls -A "$mnt")
    unmount
    growth=$(( $(table) - table_before ))
    echo "$fs $size MiB freeing: the file table grew $growth bytes"
    [ -z "$left" ] || fail "the wipe left: $left"
    echo "$said" | grep -q '^incomplete:' || fail "a phase stopped by room freed meanwhile was not reported incomplete"
    echo "$said" | grep -q 'freed room' || fail "the room freed was not named"
    [ "$growth" -le $((16 << 10)) ] || fail "the file table grew by $growth bytes"
    exit 0
fi

if [ "$case" != leftover ] && [ "$case" != compressed ] && [ "$case" != freeing ]; then
    small_files
    unmount
    table_before=$([ "$fs" = ntfs ] && table)
    mount_image || skip "cannot mount the $fs image again"
    command=wipe
    [ "$case" = nofree ] && command=wipe-nofree
    [ "$case" = quota ] && command=wipe-quota
    t0=$(now)
    if [ "$case" = cli ]; then
        "$wine" "$vxerase" /FREE "$(win "$mnt")" /Y >"$work/said" 2>&1
        code=$?
        said=$(tr -d '\r' <"$work/said")
        [ $code = 0 ] || { echo "$said"; fail "VXErase /FREE ended with exit code $code"; }
        echo "$said" | grep -q 'has been wiped' && said="wiped: $said"
        echo "$said" | grep -q 'was only partly wiped' && said="incomplete: $said"
    else
        said=$("$wine" "$tool" $command "$(win "$mnt")" | tr -d '\r')
    fi
    took=$(secs "$t0" "$(now)")
    echo "$said"
    left=$(ls -A "$mnt")
    unmount
    growth=0
    if [ "$fs" = ntfs ]; then growth=$(( $(table) - table_before )); fi
    printf '%s %s MiB %s: wipe %s s, file table grew %s bytes; after the wipe: ' "$fs" "$size" "$case" "$took" "$growth"
    python3 "$scan" "$image" "$fls_type" $small $names
    scanned=$?
    [ -z "$left" ] || fail "the wipe left: $left"
    [ "$growth" -le $((2 << 20)) ] || fail "the file table grew by $growth bytes"
    case $case in
    quota)
        echo "$said" | grep -q '^incomplete:' || fail "a wipe stopped by a quota was not reported incomplete"
        echo "$said" | grep -q 'quota' || fail "the quota was not named" ;;
    *)
        echo "$said" | grep -q '^wiped:' || fail "the wipe did not report it wiped"
        [ $scanned = 0 ] || fail "contents or names survived the wipe" ;;
    esac
    exit 0
fi
