#include "free_space_records.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/operations/checked_handle.h"
#include "app/operations/free_space_volume.h"
#include "app/operations/handle_acts.h"
#include "app/operations/recycle_bin.h"
#include "app/operations/settings_store.h"
#include "common/path_parts.h"
#include "common/registry_value.h"
#include "common/text.h"

namespace vx {

const char kFillRecordValue[] = "FreeSpaceFill";
const char kFillMarkerName[] = "vornimax.fill";
const char kFillMarkerText[] =
    "Vornimax is wiping the free space of this drive. This folder and its files are removed when the wipe ends, "
    "or at the program's next start.\r\n";

namespace wipe {
namespace {

UniqueKey SettingsKey(REGSAM access) {
    UniqueKey key;
    RegCreateKeyExW(HKEY_CURRENT_USER, Wide(kSettingsKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                    nullptr, key.put(), nullptr);
    return key;
}

// Beside the list of fill folders, in the same order, the identity of the
// folder each was made in (see IdentityOf): which volume the record is of,
// whatever takes its letter meanwhile. A list of another length (written
// by a copy that kept none) leaves every record without one.
const char kFillVolumeValue[] = "FreeSpaceFillVolume";

struct FillRecord {
    std::string path;
    std::string identity;  // empty when unknown
};

std::vector<std::wstring> RecordedTexts(HKEY key, const char* value) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadRegistryValue(key, Wide(value).c_str(), type, data)) return {};
    return RegistryTexts(type, data);
}

std::vector<FillRecord> RecordedFills() {
    std::vector<FillRecord> fills;
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(kSettingsKey).c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return fills;
    std::vector<std::wstring> paths = RecordedTexts(key.get(), kFillRecordValue);
    std::vector<std::wstring> identities = RecordedTexts(key.get(), kFillVolumeValue);
    if (identities.size() != paths.size()) identities.assign(paths.size(), std::wstring());
    for (size_t i = 0; i < paths.size(); ++i) {
        FillRecord fill;
        if (!TryUtf8(paths[i], fill.path) || !TryUtf8(identities[i], fill.identity)) continue;
        if (fill.identity == "-") fill.identity.clear();
        fills.push_back(fill);
    }
    return fills;
}

bool WriteFills(const std::vector<FillRecord>& fills) {
    UniqueKey key = SettingsKey(KEY_SET_VALUE);
    if (!key) return false;
    if (fills.empty()) {
        LONG status = RegDeleteValueW(key.get(), Wide(kFillRecordValue).c_str());
        RegDeleteValueW(key.get(), Wide(kFillVolumeValue).c_str());
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    std::vector<std::wstring> paths, identities;
    for (const FillRecord& fill : fills) {
        paths.push_back(Wide(fill.path));
        // A text list holds no empty text: an unknown identity is a "-".
        identities.push_back(Wide(fill.identity.empty() ? "-" : fill.identity));
    }
    return WriteRegistryTexts(key.get(), Wide(kFillRecordValue).c_str(), paths) == ERROR_SUCCESS &&
           WriteRegistryTexts(key.get(), Wide(kFillVolumeValue).c_str(), identities) == ERROR_SUCCESS;
}

const char kFillPrefix[] = "Vornimax fill ";
const size_t kFillNameLength = 200;

bool IsFillName(const std::string& name) {
    const size_t prefix = sizeof kFillPrefix - 1, unique = 16;
    if (name.size() != kFillNameLength || name.compare(0, prefix, kFillPrefix) != 0) return false;
    for (size_t i = prefix; i < prefix + unique; ++i)
        if (!std::strchr("0123456789abcdef", name[i]) || name[i] == '\0') return false;
    return name[prefix + unique] == ' ' &&
           name.find_first_not_of('0', prefix + unique + 1) == std::string::npos;
}

// An entry of the fill, opened as itself to be changed and deleted; none
// when it is a link or other reparse point, which leads elsewhere.
UniqueFile OpenOwnEntry(const std::wstring& path, DWORD access = 0) {
    UniqueFile entry(CreateFileW(path.c_str(), access | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, engine::kShareAll,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                 nullptr));
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (entry && (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
                  (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)))
        entry.reset();
    return entry;
}

// Deletes one entry of the fill (a folder only when empty) through its own
// handle.
bool DeleteOwnEntry(const std::wstring& path) {
    UniqueFile entry = OpenOwnEntry(path);
    if (!entry) return false;
    SetAttributes(entry.get(), 0);  // read-only would be in the way
    return MarkForDeletion(entry.get());
}

// A large fill file is cut to nothing before it goes: its clusters are
// free at once, and a deletion that needs room in a full folder's index
// (a FUSE driver renames a file still open when it is deleted) finds it.
bool CutAndDeleteOwnFile(const std::wstring& path) {
    UniqueFile entry = OpenOwnEntry(path, FILE_WRITE_DATA);
    if (!entry) return DeleteOwnEntry(path);
    // A file with another name (a hard link made elsewhere, by another
    // account perhaps) is not ours alone: only our name of it goes, and
    // its bytes and attributes stay as they are.
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(entry.get(), &information) || information.nNumberOfLinks != 1)
        return MarkForDeletion(entry.get());
    FILE_END_OF_FILE_INFO end = {};
    SetFileInformationByHandle(entry.get(), FileEndOfFileInfo, &end, sizeof end);
    SetAttributes(entry.get(), 0);
    return MarkForDeletion(entry.get());
}

enum class EntryKind { Marker, Large, Small, Folder, Foreign };

// Walks a fill folder depth first without keeping its listing, so that
// millions of small files take no more memory than a few: `entry` gets each
// entry of a folder as the listing meets it (it may delete it), with a
// folder of small files after the other entries of its folder; `leave`
// gets each folder of small files once everything in it was met. Only the
// folders still to be entered are kept. False when a folder could not be
// listed.
template <typename OnEntry, typename OnLeave>
bool WalkFill(const std::wstring& fill, OnEntry entry, OnLeave leave) {
    struct Pending {
        std::wstring folder;  // with its trailing backslash
        bool entered;
    };
    std::vector<Pending> pending{{fill, false}};
    bool listed = true;
    const std::wstring marker = Wide(kFillMarkerName);
    while (!pending.empty()) {
        if (pending.back().entered) {
            std::wstring folder = pending.back().folder;
            pending.pop_back();
            if (folder != fill) leave(folder);
            continue;
        }
        pending.back().entered = true;
        const std::wstring folder = pending.back().folder;
        const bool top = folder == fill;
        std::vector<std::wstring> inner;  // two in a folder the wipe made
        WIN32_FIND_DATAW data;
        UniqueFind find(FindFirstFileW((folder + L"*").c_str(), &data));
        if (!find) {
            listed = false;
            continue;
        }
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            bool link = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
            bool isFolder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            if (!link && isFolder && IsNumbered(name, L'D'))
                inner.push_back(folder + name + L"\\");
            else if (!link && !isFolder && top && IsNumbered(name, L'F'))
                entry(folder + name, EntryKind::Large);
            else if (!link && !isFolder && IsNumbered(name, L'S'))
                entry(folder + name, EntryKind::Small);
            else if (!link && !isFolder && top && name == marker)
                entry(folder + name, EntryKind::Marker);
            else
                entry(folder + name, EntryKind::Foreign);
        } while (FindNextFileW(find.get(), &data));
        find.reset();
        for (std::wstring& folderInside : inner) {
            entry(folderInside, EntryKind::Folder);
            pending.push_back({std::move(folderInside), false});
        }
    }
    return listed;
}

// What a fill folder holds, counted.
struct FillContents {
    uint64_t folders = 0, large = 0, files = 0;
    bool marker = false;
    bool foreign = false;   // an entry the wipe does not make, or a link
    bool unlisted = false;  // a folder that could not be listed
    bool OnlyMarker() const { return !foreign && !unlisted && folders == 0 && large == 0 && files == 0; }
};

FillContents CountFill(const std::wstring& fill) {
    FillContents contents;
    contents.unlisted = !WalkFill(
        fill,
        [&](const std::wstring&, EntryKind kind) {
            switch (kind) {
            case EntryKind::Marker: contents.marker = true; break;
            case EntryKind::Large: ++contents.large; break;
            case EntryKind::Small: ++contents.files; break;
            case EntryKind::Folder: ++contents.folders; break;
            case EntryKind::Foreign: contents.foreign = true; break;
            }
        },
        [](const std::wstring&) {});
    return contents;
}

// The marker's text, then nothing but zeros, up to a cluster of any size;
// read a piece at a time.
bool MarkerHoldsItsText(const std::wstring& fill) {
    UniqueFile marker(CreateFileW((fill + Wide(kFillMarkerName)).c_str(), GENERIC_READ, engine::kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!marker) return false;
    std::vector<char> bytes(64u << 10);
    const size_t text = sizeof kFillMarkerText - 1;
    uint64_t total = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(marker.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) return false;
        if (read == 0) return total >= text;
        size_t from = 0;
        if (total == 0) {
            if (read < text || std::memcmp(bytes.data(), kFillMarkerText, text) != 0) return false;
            from = text;
        }
        total += read;
        if (total > kLargestCluster ||
            !std::all_of(bytes.begin() + from, bytes.begin() + read, [](char c) { return c == '\0'; }))
            return false;
    }
}

// Wholly ours: named as the wipe names its folder, a folder and no link,
// and either empty or hidden (where `mustBeHidden`) with the marker and its
// text, and nothing but what the wipe makes.
bool IsWhollyOurs(const std::wstring& fill, bool mustBeHidden) {
    std::wstring self = engine::WithoutBackslash(fill);
    std::string name;
    if (!TryUtf8(self.substr(engine::FolderOf(self).size()), name) || !IsFillName(name)) return false;
    DWORD attributes = GetFileAttributesW(engine::WithoutBackslash(fill).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    FillContents contents = CountFill(fill);
    if (contents.foreign || contents.unlisted) return false;
    // A wipe that could not write its marker (nor hide its folder), or a
    // crash before it did, leaves the folder empty: nothing in it to lose.
    if (!contents.marker && contents.OnlyMarker()) return true;
    return (!mustBeHidden || (attributes & FILE_ATTRIBUTE_HIDDEN)) && contents.marker && MarkerHoldsItsText(fill);
}

// Held for the whole of a wipe and of the start-up clean-up: a second wipe
// is refused, and a program started meanwhile leaves the running wipe's
// folder and the record to it. One for each user, seen from every session
// of theirs (a second sign-in, a remote one): the records are the user's.
std::wstring WipeRunningName() { return L"Global\\VornimaxFreeSpaceWipe-" + Wide(CurrentUserSid()); }

}  // namespace

bool IsNumbered(const std::wstring& name, wchar_t kind) {
    return name.size() >= 2 && name.size() <= 21 && name[0] == kind &&
           name.find_first_not_of(L"0123456789", 1) == std::wstring::npos;
}

// Beside any older record that could not be removed yet.
bool RecordFill(const std::string& fill, const std::string& identity) {
    std::vector<FillRecord> fills = RecordedFills();
    fills.push_back({fill, identity});
    return WriteFills(fills);
}

void ForgetFill(const std::string& fill) {
    std::vector<FillRecord> fills = RecordedFills();
    fills.erase(std::remove_if(fills.begin(), fills.end(), [&](const FillRecord& f) { return f.path == fill; }),
                fills.end());
    WriteFills(fills);
}

std::string Hex(DWORD value) {
    char text[9];
    for (int i = 7; i >= 0; --i, value >>= 4) text[i] = "0123456789abcdef"[value & 15];
    text[8] = '\0';
    return text;
}

// The fill folder's name, long on purpose: a folder keeps the entries of
// names it no longer holds in the slack of its index (NTFS) or its
// directory clusters (FAT, exFAT) until new entries overwrite them, and no
// fill file can reach there. Made in the folder given, a long entry
// overwrites much of that slack, where the names of items erased beside it
// linger. 200 characters stay well inside every file system's 255.
std::string FillName(const std::string& unique) {
    std::string name = kFillPrefix + unique + " ";
    name.append(kFillNameLength - name.size(), '0');
    return name;
}

// Deletes what the wipe made in a fill folder (with its trailing
// backslash) as it walks it: the large files, the small ones, each folder
// of small files once emptied; then, once nothing else of it is left, the
// marker, and last the folder. Only a folder wholly ours is touched,
// whoever asks. `expected` is how many entries it may hold (0: unknown);
// `identity`, the folder it was made in as IdentityOf gave it (empty:
// unknown); `mustBeHidden` false only for the wipe's own folder on a
// volume that keeps no hidden attribute.
FillRemoval RemoveFill(const std::wstring& fill, FreeSpaceObserver* observer, uint64_t expected,
                       const std::string& identity, bool mustBeHidden) {
    // Not its own volume (another took its letter) or none at all: nothing
    // here can say the fill is gone.
    if (!identity.empty() && IdentityOf(engine::FolderOf(engine::WithoutBackslash(fill))) != identity)
        return FillRemoval::Stays;
    if (GetFileAttributesW(engine::WithoutBackslash(fill).c_str()) == INVALID_FILE_ATTRIBUTES)
        return SeenGone(fill) ? FillRemoval::Gone : FillRemoval::Stays;
    if (!IsWhollyOurs(fill, mustBeHidden)) return FillRemoval::NotOurs;
    uint64_t done = 0;
    auto step = [&] {
        if (observer && done % 64 == 0) {
            observer->Progress(FreeSpacePhase::Removing, done, std::max(expected, done));
            observer->Idle();
        }
        ++done;
    };
    if (observer) observer->Progress(FreeSpacePhase::Removing, 0, expected);
    WalkFill(
        fill,
        [&](const std::wstring& path, EntryKind kind) {
            if (kind == EntryKind::Large) {
                step();
                CutAndDeleteOwnFile(path);
            } else if (kind == EntryKind::Small) {
                step();
                DeleteOwnEntry(path);
            }
        },
        [&](const std::wstring& folder) {
            step();
            DeleteOwnEntry(engine::WithoutBackslash(folder));
        });
    if (observer) observer->Progress(FreeSpacePhase::Removing, done, std::max(expected, done));
    // A file marked for deletion stays while another program (a scanner)
    // holds it: the marker goes only once the listing shows nothing else,
    // so that the next start finds the folder again. A folder whose marker
    // could not be made goes once it is empty.
    FillContents left = CountFill(fill);
    if (!left.OnlyMarker()) return FillRemoval::Stays;
    if (left.marker && !DeleteOwnEntry(fill + Wide(kFillMarkerName))) return FillRemoval::Stays;
    return DeleteOwnEntry(engine::WithoutBackslash(fill)) ? FillRemoval::Gone : FillRemoval::Stays;
}

// Seen gone: the folder is missing from a parent that answers. A folder
// whose volume cannot be reached (a drive pulled out) is not.
bool SeenGone(const std::wstring& fill) {
    std::wstring self = engine::WithoutBackslash(fill);
    if (GetFileAttributesW(self.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
    DWORD parent = GetFileAttributesW(engine::FolderOf(self).c_str());
    return parent != INVALID_FILE_ATTRIBUTES && (parent & FILE_ATTRIBUTE_DIRECTORY);
}

// The marker's text, then zeros to the end of its cluster: where a file's
// bytes take a cluster (FAT, exFAT), that cluster's old bytes after the
// text would outlast the wipe.
std::string MarkerBytes(DWORD cluster) {
    std::string bytes = kFillMarkerText;
    if (bytes.size() < cluster) bytes.resize(cluster, '\0');
    return bytes;
}

UniqueHandle HoldWipeLock() {
    UniqueHandle lock(CreateMutexW(nullptr, FALSE, WipeRunningName().c_str()));
    if (lock && GetLastError() == ERROR_ALREADY_EXISTS) lock.reset();
    return lock;
}

}  // namespace wipe

using namespace wipe;

void RemoveLeftoverFill(FreeSpaceObserver* observer) {
    // Whatever it meets (memory running out on a fill of millions of
    // files, a fault of the file system), the program still starts: what
    // stays recorded is tried again at a later start.
    try {
        std::vector<FillRecord> recorded = RecordedFills();
        if (recorded.empty()) return;
        UniqueHandle running = HoldWipeLock();
        if (!running) return;  // not left over: a wipe is writing it
        for (const FillRecord& fill : recorded) {
            std::wstring system = wipe::SystemFolder(fill.path);
            // There and ours: gone once removed. There and not wholly ours:
            // left whole, and the record with it is of no more use. Out of
            // reach, or another volume in its place: kept for a later start.
            if (system.empty() || RemoveFill(system, observer, 0, fill.identity) != FillRemoval::Stays)
                ForgetFill(fill.path);
        }
    } catch (...) {
    }
}

}  // namespace vx

namespace vx::wipe {
namespace {

const char kTipRecordValue[] = "FreeSpaceTip";
const char kEntriesRecordValue[] = "FreeSpaceEntries";

bool WriteRecord(const char* value, const std::vector<std::wstring>& texts) {
    UniqueKey key = SettingsKey(KEY_SET_VALUE);
    return key && WriteRegistryTexts(key.get(), Wide(value).c_str(), texts) == ERROR_SUCCESS;
}

std::vector<std::string> ReadRecord(const char* value) {
    std::vector<std::string> fields;
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(kSettingsKey).c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return fields;
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadRegistryValue(key.get(), Wide(value).c_str(), type, data)) return fields;
    for (const std::wstring& text : RegistryTexts(type, data)) {
        std::string field;
        if (!TryUtf8(text, field)) return {};
        fields.push_back(field);
    }
    return fields;
}

void DeleteRecord(const char* value) {
    UniqueKey key = SettingsKey(KEY_SET_VALUE);
    if (key) RegDeleteValueW(key.get(), Wide(value).c_str());
}

bool ReadNumber(const std::string& text, uint64_t& number) {
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    number = std::stoull(text);
    return true;
}

bool ReadTime(const std::string& text, LARGE_INTEGER& time) {
    uint64_t number = 0;
    if (!ReadNumber(text, number)) return false;
    time.QuadPart = static_cast<LONGLONG>(number);
    return true;
}

std::wstring Number(uint64_t number) { return Wide(std::to_string(number)); }

}  // namespace

// Eight fields a file, one file after another.
const size_t kTipFields = 8;

bool RecordTips(const std::vector<TipRecord>& tips) {
    std::vector<std::wstring> texts;
    texts.reserve(tips.size() * kTipFields);
    for (const TipRecord& tip : tips) {
        const FILE_BASIC_INFO& basic = tip.basic;
        for (std::wstring text : {Wide(tip.path), Wide(tip.identity), Number(tip.size), Number(tip.extended),
                                  Number(basic.CreationTime.QuadPart), Number(basic.LastAccessTime.QuadPart),
                                  Number(basic.LastWriteTime.QuadPart), Number(basic.FileAttributes)})
            texts.push_back(std::move(text));
    }
    return !tips.empty() && WriteRecord(kTipRecordValue, texts);
}

bool RecordedTips(std::vector<TipRecord>& tips) {
    tips.clear();
    std::vector<std::string> fields = ReadRecord(kTipRecordValue);
    if (fields.empty() || fields.size() % kTipFields != 0) return false;
    for (size_t at = 0; at < fields.size(); at += kTipFields) {
        const std::string* field = &fields[at];
        TipRecord tip;
        uint64_t attributes = 0;
        tip.path = field[0];
        tip.identity = field[1];
        if (tip.path.empty() || tip.identity.empty() || !ReadNumber(field[2], tip.size) ||
            !ReadNumber(field[3], tip.extended) || tip.extended <= tip.size ||
            !ReadTime(field[4], tip.basic.CreationTime) || !ReadTime(field[5], tip.basic.LastAccessTime) ||
            !ReadTime(field[6], tip.basic.LastWriteTime) || !ReadNumber(field[7], attributes) ||
            (tip.basic.FileAttributes = static_cast<DWORD>(attributes)) != attributes) {
            tips.clear();
            return false;
        }
        tips.push_back(tip);
    }
    return true;
}

void ForgetTips() { DeleteRecord(kTipRecordValue); }

bool RecordEntries(const std::string& folder, const std::string& mark) {
    return WriteRecord(kEntriesRecordValue, {Wide(folder), Wide(mark)});
}

bool RecordedEntries(std::string& folder, std::string& mark) {
    std::vector<std::string> fields = ReadRecord(kEntriesRecordValue);
    if (fields.size() != 2 || fields[0].empty() || fields[1].empty()) return false;
    folder = fields[0];
    mark = fields[1];
    return true;
}

void ForgetEntries() { DeleteRecord(kEntriesRecordValue); }

}  // namespace vx::wipe

#include "app/operations/free_space_folders.h"
#include "app/operations/free_space_tips.h"

namespace vx {

void RemoveLeftoverTraces() {
    std::vector<wipe::TipRecord> tips;
    std::string folder, mark;
    if (!wipe::RecordedTips(tips) && !wipe::RecordedEntries(folder, mark)) return;
    UniqueHandle running = wipe::HoldWipeLock();
    if (!running) return;  // not left over: a wipe is working on them
    wipe::MendLeftoverTip();
    wipe::RemoveLeftoverEntries();
}

}  // namespace vx
