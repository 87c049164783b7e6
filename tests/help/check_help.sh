#!/bin/sh
# The compiled help holds every page its contents and its index name, every
# page a page links to, and every page written for it is in the contents.
#   check_help.sh VXHelp.chm SOURCE_FOLDER
set -eu
chm=$1
sources=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

chmls -n list "$chm" 2>/dev/null | sed -n 's|^/||p' | sort -u >"$work/inside"
chmls extracttoc "$chm" "$work/toc" >/dev/null 2>&1
chmls extractindex "$chm" "$work/index" >/dev/null 2>&1
chmls extractall "$chm" "$work/pages" >/dev/null 2>&1

locals() { sed -n 's/.*name="Local" value="\([^"#]*\).*/\1/p' "$@" | sort -u; }
locals "$work/toc" >"$work/contents"
locals "$work/index" >"$work/indexed"
cat "$work/pages"/*.htm | tr '>' '\n' | sed -n 's/.*href="\([^":#]*\)".*/\1/p' | sort -u >"$work/linked"

failed=0
[ -s "$work/contents" ] || { echo "the contents name no page"; failed=1; }
[ -s "$work/indexed" ] || { echo "the index names no page"; failed=1; }
for list in contents indexed linked; do
    for page in $(comm -23 "$work/$list" "$work/inside"); do
        echo "$list: $page is not inside $chm"
        failed=1
    done
done
for page in $(cd "$sources" && ls *.htm); do
    grep -qx "$page" "$work/contents" || { echo "$page is not in the contents"; failed=1; }
done
[ $failed = 0 ] && echo "$(wc -l <"$work/contents") pages in the contents, all inside"
exit $failed
