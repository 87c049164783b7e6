"""The fixture of the traces cases and what is checked after a wipe: the
folders that stay keep files and had others removed, kept files were cut
short so that their last clusters hold bytes past their ends, small files
were removed from NTFS's file records.
    traces.py make ROOT STATE      writes the fixture's files and notes them
    traces.py remove ROOT STATE    removes files and cuts kept ones short
    traces.py snap ROOT STATE      notes every kept file: bytes, size, times, mode
    traces.py look ROOT STATE      notes their times again, after a new mount
    traces.py kept ROOT STATE      compares every kept file with its snapshot
    traces.py scan IMAGE SIZE FLS_TYPE STATE [SPARED]
                                   reads the image back: deleted names in
                                   fls -rd and in the raw bytes, old contents,
                                   old tips (those of SPARED excepted)
Exit code 0 when all is as it should be; scan prints one line of figures."""
import hashlib
import json
import os
import re
import stat
import subprocess
import sys

# Folder -> (kept, removed); more removed entries than one FAT cluster or one
# NTFS index buffer holds, nested folders, and the root itself.
FOLDERS = {"": (5, 23), "Documents": (9, 61), "Documents/Letters 2019": (4, 17),
           "Documents/Letters 2019/Drafts": (2, 29)}
SMALL = 147        # small files removed, bigger than the fill's own small files
SMALL_BYTES = 653
# Kept files cut short: (folder, name, written, kept bytes, mode); read-only
# and hidden among them.
CUT = [("Documents", "budget-plan.xls", 7013, 2309, "plain"),
       ("Documents", "minutes of the meeting.txt", 5111, 1291, "readonly"),
       ("Documents", ".hidden settings.ini", 3217, 977, "hidden"),
       ("Documents/Letters 2019", "to the bank.doc", 9999, 5157, "plain"),
       ("", "notes.txt", 6061, 1783, "readonly")]


def marked(mark, size):
    unit = mark.encode()
    return (unit * (size // len(unit) + 1))[:size]


def removed_name(folder, n):
    return "zqgone%02d-%s old draft of the quarterly letter number %03d.txt" % (
        len(folder), "x" * (n % 7), n)


def make(root, state):
    names, cut = [], []
    for folder, (kept, removed) in FOLDERS.items():
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        for n in range(kept):
            with open(os.path.join(root, folder, "kept file %d.txt" % n), "wb") as f:
                f.write(marked("KEEP%d-%d " % (len(folder), n), 1500 + 911 * n))
        for n in range(removed):
            name = removed_name(folder, n)
            names.append(name)
            with open(os.path.join(root, folder, name), "wb") as f:
                f.write(marked("ZQGONE%04d#" % (len(names)), 2100 + 37 * n))
    for folder, name, written, keep, mode in CUT:
        with open(os.path.join(root, folder, name), "wb") as f:
            f.write(marked("KEPT%s|" % name[:6], keep) + marked("ZQTIP%s#" % name[:6], written - keep))
        cut.append(name[:6])
    os.makedirs(os.path.join(root, "zqrecords"), exist_ok=True)
    for n in range(SMALL):
        with open(os.path.join(root, "zqrecords", "zqr%03d" % n), "wb") as f:
            f.write(marked("ZQREC%05d#" % n, SMALL_BYTES))
    json.dump({"names": names + ["zqrecords"], "cut": cut}, open(state, "w"))


def snapshot(root, read_first):
    """Every file's size, times, mode and bytes. A read may set the access
    time: the snapshot before the wipe reads first, the one after looks
    first, so that only the wipe's own doings show."""
    paths = [os.path.relpath(os.path.join(here, entry), root) for here, _, entries in os.walk(root) for entry in entries]
    digest = lambda path: hashlib.sha256(open(os.path.join(root, path), "rb").read()).hexdigest()
    digests = {path: digest(path) for path in paths} if read_first else {}
    files = {}
    for path in paths:
        st = os.stat(os.path.join(root, path))
        files[path] = [st.st_size, st.st_mtime_ns, st.st_atime_ns, st.st_mode]
    for path in paths:
        files[path].append(digests[path] if read_first else digest(path))
    return files


def remove(root, state):
    notes = json.load(open(state))
    for folder, (kept, removed) in FOLDERS.items():
        for n in range(removed):
            os.remove(os.path.join(root, folder, removed_name(folder, n)))
    for n in range(SMALL):
        os.remove(os.path.join(root, "zqrecords", "zqr%03d" % n))
    os.rmdir(os.path.join(root, "zqrecords"))
    for folder, name, written, keep, mode in CUT:
        path = os.path.join(root, folder, name)
        os.truncate(path, keep)
        if mode == "readonly":
            try:
                os.chmod(path, 0o444)
            except OSError:
                pass  # fusefat keeps no mode


def snap(root, state):
    notes = json.load(open(state))
    notes["kept"] = snapshot(root, True)
    json.dump(notes, open(state, "w"))


def look(root, state):
    """The times again, on the volume mounted anew after the snapshot's
    reads: a driver keeps a time finer in memory than on the disk."""
    notes = json.load(open(state))
    for path, facts in notes["kept"].items():
        st = os.stat(os.path.join(root, path))
        facts[:4] = [st.st_size, st.st_mtime_ns, st.st_atime_ns, st.st_mode]
    json.dump(notes, open(state, "w"))


def kept(root, state):
    before, after = json.load(open(state))["kept"], snapshot(root, False)
    changed = [path for path in before if before[path] != after.get(path)]
    extra = [path for path in after if path not in before]
    for path in changed:
        print("changed: %s %s -> %s" % (path, before[path], after.get(path)))
    for path in extra:
        print("not the user's: %s" % path)
    print("kept files: %d, changed %d, not the user's %d" % (len(before), len(changed), len(extra)))
    return 1 if changed or extra else 0


def lfn_name(data, slot):
    """The long name whose first 13-character piece is in the FAT slot at
    `slot`, joined with the pieces in the slots before it."""
    name = ""
    while slot >= 0 and data[slot + 11] == 0x0F:
        piece = data[slot + 1:slot + 11] + data[slot + 14:slot + 26] + data[slot + 28:slot + 32]
        name += piece.decode("utf-16-le", "replace").split("\0")[0]
        if len(piece.decode("utf-16-le", "replace").split("\0")) > 1:
            break
        slot -= 32
    return name


def exfat_name(data, slot):
    """The name whose first 15-character piece is in the exFAT name entry at
    `slot` (in use or deleted), joined with the entries after it."""
    name = ""
    while slot + 32 <= len(data) and data[slot] in (0xC1, 0x41):
        name += data[slot + 2:slot + 32].decode("utf-16-le", "replace")
        slot += 32
    return name.split("\0")[0]


def found_names(data, names, fs_type):
    """The names the raw bytes hold whole: 8-bit, UTF-16, and joined from
    their pieces: FAT's long-name entries of 13 characters, exFAT's name
    entries of 15."""
    found = set()
    for prefix in {name[:5] for name in names}:
        for way, width in ((prefix.encode(), 1), (prefix.encode("utf-16-le"), 2)):
            for match in re.finditer(re.escape(way), data):
                at = match.start()
                raw = data[at:at + 256 * width]
                texts = [raw.decode("latin-1") if width == 1 else raw.decode("utf-16-le", "replace")]
                if width == 2 and fs_type == "fat32" and at % 32 == 1 and data[at + 10] == 0x0F:
                    texts.append(lfn_name(data, at - 1))
                if width == 2 and fs_type == "exfat" and at % 32 == 2 and data[at - 2] in (0xC1, 0x41):
                    texts.append(exfat_name(data, at - 2))
                for text in texts:
                    found.update(name for name in names if text.startswith(name))
    return found


def in_record_ends(image, data, names):
    """The names (UTF-16) found only past the used end of NTFS file records
    in use: the unused end of the record of a file or folder that stays,
    which no program can write without making the file or folder larger."""
    table = subprocess.run(["icat", "-f", "ntfs", image, "0"], capture_output=True).stdout
    size = int.from_bytes(table[0x1C:0x20], "little") if len(table) >= 0x20 else 0
    ends = []
    for at in range(0, len(table) - size + 1, size or 1):
        record = table[at:at + size]
        if record[:4] == b"FILE" and int.from_bytes(record[0x16:0x18], "little") & 1:
            ends.append(record[int.from_bytes(record[0x18:0x1C], "little"):])
    found = []
    for name in names:
        way = name.encode("utf-16-le")
        count = sum(end.count(way) for end in ends)
        if count and count == data.count(way) and name.encode() not in data:
            found.append(name)
    return found


def scan(image, size, fs_type, state, spared):
    notes = json.load(open(state))
    # fusefat may write a sector far past the volume's end.
    data = open(image, "rb").read(int(size) << 20)
    names = notes["names"]
    raw = sorted(found_names(data, names, fs_type))
    record_ends = in_record_ends(image, data, raw) if fs_type == "ntfs" and raw else []
    listing = subprocess.run(["fls", "-r", "-d", "-f", fs_type, image], capture_output=True, text=True).stdout
    listed = [name for name in names if name in listing]
    gone = len(set(re.findall(rb"ZQGONE(\d{4})#", data)))
    records = len(set(re.findall(rb"ZQREC(\d{5})#", data)))
    tips = [cut for cut in notes["cut"] if ("ZQTIP%s#" % cut).encode() in data and cut[:6] not in spared]
    print("deleted names: fls %d/%d, raw %d/%d (%d of them only in the unused end of records in use) | "
          "old contents %d + small %d/%d | old tips %d/%d %s" % (
              len(listed), len(names), len(raw), len(names), len(record_ends), gone, records, SMALL, len(tips),
              len(notes["cut"]) - len(spared), tips))
    if raw:
        print("  left in the raw image: %s" % raw[:4])
    # Out of a program's reach, and said so in the help: bytes past the used
    # end of a record in use belong to a file or folder that stays.
    raw = [name for name in raw if name not in record_ends]
    if "--no-names" in spared:
        raw = listed = []
    if "--no-tips" in spared:
        tips = []
    return 1 if raw or listed or gone or records or tips else 0


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "make":
        make(sys.argv[2], sys.argv[3])
    elif command == "remove":
        remove(sys.argv[2], sys.argv[3])
    elif command == "snap":
        snap(sys.argv[2], sys.argv[3])
    elif command == "look":
        look(sys.argv[2], sys.argv[3])
    elif command == "kept":
        sys.exit(kept(sys.argv[2], sys.argv[3]))
    elif command == "scan":
        sys.exit(scan(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6:]))
