#!/bin/sh
# The traces a wipe of free space reaches inside what stays, on an image made
# for it (never the machine's disk): the entries deleted from folders that
# stay (the root, nested folders, more than a cluster or an index buffer of
# them), small files removed from NTFS's file records, and the tips of kept
# files cut short (read-only and hidden ones among them). Exits 77 (skipped)
# when the image cannot be made or mounted here.
#   traces.sh fat32|exfat|ntfs SIZE_MIB CASE WINE_EXEC TOOL TRACES_PY
# CASE:
#   wipe      the wipe must say "wiped" and leave no deleted name (fls -rd,
#             the raw image in 8-bit and UTF-16), no old content, no old tip,
#             and every kept file as it was: bytes, size, times, mode. On
#             FAT32 through fusefat, which does not show where a file's last
#             cluster ends, the ends are left: it must say "partly wiped" and
#             why, and nothing else may stay.
#   inuse     the same with one kept file held open by another program that
#             lets others only read it: left as it was, and the wipe says
#             "partly wiped" and names it.
#   tipcrash  the wipe ends dead right after it extended a kept file; the
#             next start gives the file its size back, and then a whole wipe
#             reaches everything.
set -u
fs=$1 size=$2 case=$3 wine=$4 tool=$5 traces=$6
work=$(mktemp -d /tmp/vxtraces.XXXXXX)
state="$work/state.json"
. "$(dirname "$0")/image.sh"

python3 "$traces" make "$mnt" "$state" || fail "cannot write the fixture"
remount
python3 "$traces" remove "$mnt" "$state" || fail "cannot remove the fixture's files"
remount
python3 "$traces" snap "$mnt" "$state"
remount
python3 "$traces" look "$mnt" "$state"
spared=""
command=wipe
case $case in
inuse) command="wipe-holding"; spared=budget ;;
tipcrash)
    "$wine" "$tool" wipe-crash-tip "$(win "$mnt")" >/dev/null
    remount
    longer=$(python3 "$traces" kept "$mnt" "$state" | grep -c '^changed')
    "$wine" "$tool" cleanup -
    remount
    python3 "$traces" kept "$mnt" "$state" >/dev/null ||
        fail "the next start did not give the extended file its size back"
    echo "$fs $size MiB tipcrash: after the crash $longer kept file(s) differed; after the next start none"
    # The files as the whole wipe now finds them (the check above read them).
    python3 "$traces" snap "$mnt" "$state"
    remount
    python3 "$traces" look "$mnt" "$state" ;;
esac
t0=$(now)
if [ "$command" = wipe-holding ]; then
    said=$("$wine" "$tool" wipe-holding "$(win "$mnt")" "$(win "$mnt/Documents/budget-plan.xls")" | tr -d '\r')
else
    said=$("$wine" "$tool" wipe "$(win "$mnt")" | tr -d '\r')
fi
took=$(secs "$t0" "$(now)")
printf '%s\n' "$said"
remount
python3 "$traces" kept "$mnt" "$state"
kept=$?
left=$(ls -A "$mnt" | grep -v -x -e 'Documents' -e 'notes.txt' -e 'kept file [0-9].txt')
unmount
printf '%s %s MiB %s: wipe %s s; after it: ' "$fs" "$size" "$case" "$took"
python3 "$traces" scan "$image" "$size" "$fls_type" "$state" $spared
scanned=$?
[ -z "$left" ] || fail "the wipe left: $left"
[ $kept = 0 ] || fail "a kept file changed"
case $case in
inuse)
    printf '%s\n' "$said" | grep -q '^incomplete:' || fail "a wipe that left a file in use was reported wiped"
    printf '%s\n' "$said" | grep -q 'budget-plan.xls' || fail "the file in use was not named" ;;
*)
    if [ "$fs" = fat32 ]; then
        # fusefat does not show where a file's last cluster ends: the ends
        # are left, and said so, never "wiped".
        printf '%s\n' "$said" | grep -q '^incomplete:' || fail "a wipe that left the files' ends was reported wiped"
        printf '%s\n' "$said" | grep -q 'whose last cluster the drive does not show' ||
            fail "the files' ends left were not said"
    else
        printf '%s\n' "$said" | grep -q '^wiped:' || fail "the wipe did not report it wiped"
    fi ;;
esac
if [ "$fs" = fat32 ]; then
    # fusefat tells Wine neither that it is FAT nor its clusters (it says
    # 1 KiB, its files' blocks say 512 bytes): no program can tell where a
    # file's last cluster ends there, and the wipe leaves such a file's end
    # rather than give it a cluster it does not have. Names, contents and
    # the kept files are held to it.
    python3 "$traces" scan "$image" "$size" "$fls_type" "$state" $spared --no-tips >/dev/null ||
        fail "deleted names or contents survived the wipe"
else
    [ $scanned = 0 ] || fail "deleted names, contents or tips survived the wipe"
fi
exit 0
