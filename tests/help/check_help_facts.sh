#!/bin/sh
# The help says what the program does: each page holds the facts listed for
# it, and no page holds a claim the program does not bear out.
#   check_help_facts.sh SOURCE_FOLDER
set -eu
sources=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A page as one line of text: tags gone, entities read, blanks collapsed.
for page in "$sources"/*.htm; do
    sed -e 's/<[^>]*>//g' -e 's/&amp;/\&/g' -e 's/&gt;/>/g' -e 's/&lt;/</g' "$page" | tr -s ' \t\r\n' ' ' \
        >"$work/$(basename "$page").txt"
done

failed=0
# page|text it must hold
while IFS='|' read -r page text; do
    [ -n "$page" ] || continue
    grep -qiF -- "$text" "$work/$page.txt" || { echo "$page does not say: $text"; failed=1; }
done <<'FACTS'
welcome.htm|renamed to random letters and then deleted
welcome.htm|its contents stay for the other names
erasing.htm|renamed to random letters
erasing.htm|Only when it cannot be deleted (another program keeps it) is it cut to zero length
erasing.htm|named streams
erasing.htm|A compressed file is decompressed first
erasing.htm|A sparse file
erasing.htm|its contents stay for its other names
erasing.htm|Neither counts as erased: both stay in the list, and at the end Vornimax names them
erased.htm|its contents stay readable through its other names
options.htm|This needs no administrator rights
explorer.htm|with no administrator rights
explorer.htm|removes the registration for every user of the computer
explorer.htm|that user's own and stays
explorer.htm|regsvr32 /u /n /i:user
explorer.htm|they set the loaded file aside
adding.htm|The drive Windows runs from, the Windows folder and every folder that holds it are never added
uninstall.htm|keeps Vornimax as it is, with its uninstaller and its entry in the list
free_space.htm|of the whole drive (also when a folder on it was given)
FACTS

# text no page may hold
while IFS= read -r text; do
    [ -n "$text" ] || continue
    for page in "$work"/*.txt; do
        grep -qiF -- "$text" "$page" && { echo "$(basename "$page" .txt) says: $text"; failed=1; }
    done
done <<'CLAIMS'
then cut to zero length and deleted
cut to zero length and then deleted
needs the right to change the machine's registry
asks you to close what uses it
its contents can no longer be read through the file system.
nothing is opened, read or measured
grows until its record is full
CLAIMS

[ $failed = 0 ] && echo "every page says what the program does"
exit $failed
