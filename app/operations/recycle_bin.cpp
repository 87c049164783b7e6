#include "recycle_bin.h"

#include <sddl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <map>
#include <set>
#include <utility>

#include "app/operations/erase_engine.h"
#include "app/operations/selection_list.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace vx {
namespace {

const char kBinFolderName[] = "$Recycle.Bin";

// A record: version, size and time, 8 bytes each; then version 1 holds the
// path in 260 characters, version 2 a 4-byte count of characters and the
// path with its NUL.
const size_t kRecordHeader = 24;
const size_t kVersion1PathChars = 260;
const size_t kLongestPathChars = 32768;  // the longest path Windows knows, with its NUL
const size_t kLongestRecord = kRecordHeader + 4 + kLongestPathChars * sizeof(wchar_t);

uint64_t LittleEndian(const std::string& bytes, size_t at, size_t width) {
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The path in `chars` UTF-16 characters from `at`: up to its NUL, which
// must be there; no control characters, which no path holds.
bool RecordedPath(const std::string& bytes, size_t at, size_t chars, std::string& path) {
    std::wstring text;
    for (size_t i = 0; i < chars; ++i) {
        auto unit = static_cast<wchar_t>(LittleEndian(bytes, at + i * 2, 2));
        if (unit == 0) return !text.empty() && TryUtf8(text, path);
        if (unit < 0x20) return false;
        text += unit;
    }
    return false;
}

// The part of an entry's name after "$R" or "$I", upper-cased as the file
// system compares names: what pairs the two. Kept in UTF-16, so that names
// that have no UTF-8 form pair as exactly as any other.
std::wstring PairKey(const wchar_t* name) {
    std::wstring key(name + 2);
    if (key.empty() || key.size() > INT_MAX) return key;
    std::wstring upper(key.size(), L'\0');
    int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, key.data(), static_cast<int>(key.size()),
                               &upper[0], static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (length <= 0) return key;
    upper.resize(static_cast<size_t>(length));
    return upper;
}

bool IsPairName(const wchar_t* name, wchar_t kind) {
    return name[0] == L'$' && (name[1] == kind || name[1] == kind + (L'a' - L'A')) && name[2] != 0 &&
           !wcspbrk(name, L"\\/:");
}

// A name as the user reads it where it is not valid UTF-16: each lone
// surrogate as its code, in angle brackets no name can hold, never as a
// replacement character that would stand for another name.
std::string ShownOddName(const std::wstring& name) {
    std::string shown;
    for (size_t i = 0; i < name.size(); ++i) {
        wchar_t unit = name[i];
        bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            shown += Utf8(name.substr(i, 2));
            ++i;
        } else if (high || low) {
            char code[16];
            std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(unit));
            shown += code;
        } else {
            shown += Utf8(name.substr(i, 1));
        }
    }
    return shown;
}

// Errors that say a drive holds no bin: none there, no medium, no file
// system Windows reads.
bool MeansNoBin(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_NOT_READY ||
           error == ERROR_INVALID_DRIVE || error == ERROR_UNRECOGNIZED_VOLUME || error == ERROR_BAD_NETPATH;
}

enum class Found { Folder, None, Refused };

// What its folder lists for `path` itself, never followed: a folder of its
// own, nothing, or something that is not to be entered (a link, a file, an
// error other than absence).
Found LookAt(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    UniqueFind find(FindFirstFileW(path.c_str(), &data));
    if (!find) return MeansNoBin(GetLastError()) ? Found::None : Found::Refused;
    bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return folder && !link ? Found::Folder : Found::Refused;
}

// Whether an entry is there, as its folder lists it.
bool IsListed(const std::string& path) {
    std::wstring system;
    WIN32_FIND_DATAW data;
    if (!TrySystemPath(path, system)) return false;
    UniqueFind find(FindFirstFileW(system.c_str(), &data));
    return static_cast<bool>(find);
}

// The volume and file number of a folder: two drive letters for one folder
// (a substituted drive) list its bin once.
bool FolderIdentity(const std::wstring& folder, std::pair<DWORD, uint64_t>& identity) {
    UniqueFile handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle || !GetFileInformationByHandle(handle.get(), &info)) return false;
    identity = {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return true;
}

// The first bytes of a record, as many as any record has; empty when it
// cannot be read.
std::string ReadRecordBytes(const std::wstring& path) {
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return std::string();
    std::string bytes(kLongestRecord, '\0');
    size_t total = 0;
    while (total < bytes.size()) {
        DWORD read = 0;
        if (!ReadFile(file.get(), &bytes[total], static_cast<DWORD>(bytes.size() - total), &read, nullptr) ||
            read == 0)
            break;
        total += read;
    }
    bytes.resize(total);
    return bytes;
}

struct Listed {
    std::wstring name;
    DWORD attributes = 0;
    uint64_t size = 0;
};

// Pairs the $R and $I entries of one bin folder into items, in the order
// their first entry was listed.
struct Pairs {
    std::vector<std::wstring> order;
    std::map<std::wstring, Listed> data, records;

    void Add(const WIN32_FIND_DATAW& entry) {
        bool isData = IsPairName(entry.cFileName, L'R');
        bool isRecord = IsPairName(entry.cFileName, L'I');
        // A folder named as a record is nobody's record: it stays.
        if (!isData && !(isRecord && !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))) return;
        std::wstring key = PairKey(entry.cFileName);
        if (!data.count(key) && !records.count(key)) order.push_back(key);
        Listed listed{entry.cFileName, entry.dwFileAttributes,
                      (uint64_t{entry.nFileSizeHigh} << 32) | entry.nFileSizeLow};
        (isData ? data : records)[key] = std::move(listed);
    }

    // `folder` as the user reads it, and in its "\\?\" form, both with their
    // trailing backslash.
    void AddItemsTo(const std::string& drive, const std::string& folder, const std::wstring& systemFolder,
                    std::vector<BinItem>& items) const {
        for (const std::wstring& key : order) {
            BinItem item;
            item.drive = drive;
            std::string dataName, recordName;
            auto found = data.find(key);
            auto record = records.find(key);
            bool named = (found == data.end() || TryUtf8(found->second.name, dataName)) &&
                         (record == records.end() || TryUtf8(record->second.name, recordName));
            if (found != data.end()) {
                if (named) item.dataPath = folder + dataName;
                item.folder = (found->second.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                if (!item.folder) item.bytes = found->second.size;
            }
            if (record != records.end()) {
                if (named) item.recordPath = folder + recordName;
                // A record that is a link says nothing of ours: it is not read.
                if (!(record->second.attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    item.recordRead =
                        ParseBinRecord(ReadRecordBytes(systemFolder + record->second.name), item.record);
                if (item.recordRead) item.bytes = item.record.size;
            }
            if (!named) item.oddName = ShownOddName((record != records.end() ? record : found)->second.name);
            items.push_back(std::move(item));
        }
    }
};

enum class BinOnDrive { None, Listed, Unreadable };

// The user's bin folder on a drive, with its trailing backslash.
std::string UserBinFolder(const std::string& root, const std::string& sid) {
    return root + kBinFolderName + "\\" + sid + "\\";
}

// The drive as the user names it: "C:", or the folder a volume is mounted
// on, without its last "\".
std::string DriveName(const std::string& root) {
    if (root.size() == 3 && root[1] == ':') return root.substr(0, 2);
    return root.back() == '\\' ? root.substr(0, root.size() - 1) : root;
}

// Adds the items of the user's bin folder on one drive; a folder already
// read under another letter is left out.
BinOnDrive ReadDrive(const std::string& root, const std::string& sid, RecycleBin& bin) {
    const std::string folder = UserBinFolder(root, sid);
    std::wstring binFolder, userFolder;
    if (!TrySystemPath(root + kBinFolderName, binFolder) || !TrySystemPath(folder, userFolder))
        return BinOnDrive::None;
    // Neither the bin nor the user's folder in it may lead elsewhere.
    for (const std::wstring& step : {binFolder, userFolder.substr(0, userFolder.size() - 1)}) {
        Found found = LookAt(step);
        if (found != Found::Folder) return found == Found::None ? BinOnDrive::None : BinOnDrive::Unreadable;
    }
    std::pair<DWORD, uint64_t> identity;
    if (FolderIdentity(userFolder, identity) && !bin.folderIdentities.insert(identity).second)
        return BinOnDrive::None;

    WIN32_FIND_DATAW entry;
    UniqueFind find(FindFirstFileW((userFolder + L"*").c_str(), &entry));
    if (!find) return GetLastError() == ERROR_FILE_NOT_FOUND ? BinOnDrive::Listed : BinOnDrive::Unreadable;
    Pairs pairs;
    do {
        pairs.Add(entry);
    } while (FindNextFileW(find.get(), &entry));
    pairs.AddItemsTo(DriveName(root), folder, userFolder, bin.items);
    return BinOnDrive::Listed;
}

// Whether the folder that holds an item is still a bin folder that was
// listed, not a link or another folder put in its place since.
bool InListedFolder(const RecycleBin& bin, const BinItem& item) {
    std::wstring folder;
    if (!TrySystemPath(FolderPart(item.dataPath.empty() ? item.recordPath : item.dataPath), folder)) return false;
    std::pair<DWORD, uint64_t> identity;
    return LookAt(folder.substr(0, folder.size() - 1)) == Found::Folder && FolderIdentity(folder, identity) &&
           bin.folderIdentities.count(identity) != 0;
}

}  // namespace

bool ParseBinRecord(const std::string& bytes, BinRecord& record) {
    if (bytes.size() < kRecordHeader) return false;
    uint64_t version = LittleEndian(bytes, 0, 8);
    size_t pathAt = 0, chars = 0;
    if (version == 1) {
        pathAt = kRecordHeader;
        chars = kVersion1PathChars;
    } else if (version == 2) {
        pathAt = kRecordHeader + 4;
        if (bytes.size() < pathAt) return false;
        chars = static_cast<size_t>(LittleEndian(bytes, kRecordHeader, 4));
        if (chars == 0 || chars > kLongestPathChars) return false;
    } else {
        return false;
    }
    if (bytes.size() < pathAt + chars * 2) return false;
    BinRecord read;
    if (!RecordedPath(bytes, pathAt, chars, read.originalPath)) return false;
    read.size = LittleEndian(bytes, 8, 8);
    uint64_t time = LittleEndian(bytes, 16, 8);
    read.deletedAt.dwLowDateTime = static_cast<DWORD>(time);
    read.deletedAt.dwHighDateTime = static_cast<DWORD>(time >> 32);
    record = std::move(read);
    return true;
}

std::string BinItem::Shown() const {
    if (recordRead) return record.originalPath;
    if (!oddName.empty()) return oddName;
    return FileNamePart(recordPath.empty() ? dataPath : recordPath);
}

uint64_t RecycleBin::Bytes() const {
    uint64_t total = 0;
    for (const BinItem& item : items) {
        if (item.bytes > UINT64_MAX - total) return UINT64_MAX;
        total += item.bytes;
    }
    return total;
}

std::vector<std::string> RecycleBin::DrivesWithItems() const {
    std::vector<std::string> holding;
    for (const std::string& drive : drives)
        if (std::any_of(items.begin(), items.end(), [&](const BinItem& item) { return item.drive == drive; }))
            holding.push_back(drive);
    return holding;
}

std::string CurrentUserSid() {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return std::string();
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return std::string();
    std::vector<ULONGLONG> buffer(size / sizeof(ULONGLONG) + 1);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::string();
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return std::string();
    std::string sid = Utf8(text);
    LocalFree(text);
    return sid;
}

RecycleBin ReadRecycleBinOn(const std::vector<std::string>& roots) {
    RecycleBin bin;
    std::string sid = CurrentUserSid();
    if (sid.empty()) return bin;
    // An empty card reader or floppy drive answers "not ready", with no box
    // asking for a disk.
    class QuietErrors {
    public:
        QuietErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_); }
        ~QuietErrors() { SetThreadErrorMode(old_, nullptr); }
        QuietErrors(const QuietErrors&) = delete;
        QuietErrors& operator=(const QuietErrors&) = delete;

    private:
        DWORD old_ = 0;
    } quiet;
    for (const std::string& root : roots) {
        BinOnDrive found = ReadDrive(root, sid, bin);
        if (found == BinOnDrive::Listed) {
            bin.drives.push_back(DriveName(root));
            bin.folders.push_back(UserBinFolder(root, sid));
        }
        if (found == BinOnDrive::Unreadable) bin.unreadable.push_back(DriveName(root));
    }
    return bin;
}

namespace {

bool HasBin(UINT driveType) { return driveType == DRIVE_FIXED || driveType == DRIVE_REMOVABLE; }

// The folders a volume is mounted on, and its letters ("Q:\\"), as the
// system lists them; empty when it cannot say.
std::vector<std::wstring> MountPaths(const wchar_t* volume) {
    std::vector<wchar_t> names(MAX_PATH);
    DWORD length = 0;
    while (!GetVolumePathNamesForVolumeNameW(volume, names.data(), static_cast<DWORD>(names.size()), &length)) {
        if (GetLastError() != ERROR_MORE_DATA || length <= names.size()) return {};
        names.resize(length);
    }
    std::vector<std::wstring> paths;
    for (const wchar_t* name = names.data(); *name; name += wcslen(name) + 1) paths.emplace_back(name);
    return paths;
}

bool IsLetterRoot(const std::wstring& path) { return path.size() == 3 && path[1] == L':' && path[2] == L'\\'; }

}  // namespace

std::vector<std::string> RecycleBinRoots() {
    // Every letter is asked: some systems give a process the mask of
    // GetLogicalDrives as it was at its start, without a drive mapped since.
    std::vector<std::string> roots;
    for (int letter = 0; letter < 26; ++letter) {
        std::string root = std::string(1, static_cast<char>('A' + letter)) + ":\\";
        if (HasBin(GetDriveTypeW(Wide(root).c_str()))) roots.push_back(root);
    }
    // A volume without a letter, mounted on a folder, has a bin of its own
    // that the shell shows. One with a letter was read under it.
    wchar_t volume[MAX_PATH];
    UniqueFindVolume volumes(FindFirstVolumeW(volume, MAX_PATH));
    if (!volumes) return roots;
    do {
        if (!HasBin(GetDriveTypeW(volume))) continue;
        std::vector<std::wstring> paths = MountPaths(volume);
        if (paths.empty() || std::any_of(paths.begin(), paths.end(), IsLetterRoot)) continue;
        std::string root;
        if (TryUtf8(paths.front(), root) && IsAbsoluteItemPath(root)) {
            if (root.back() != '\\') root += '\\';
            roots.push_back(root);
        }
    } while (FindNextVolumeW(volumes.get(), volume, MAX_PATH));
    return roots;
}

RecycleBin ReadRecycleBin() { return ReadRecycleBinOn(RecycleBinRoots()); }

namespace {

// How a $R file is listed: what changes once zeros are written over it.
struct Listing {
    bool listed = false;
    uint64_t size = 0;
    FILETIME written = {};
};

Listing ListingOf(const std::string& path) {
    Listing listing;
    std::wstring system;
    WIN32_FIND_DATAW data;
    if (!TrySystemPath(path, system)) return listing;
    UniqueFind find(FindFirstFileW(system.c_str(), &data));
    if (!find) return listing;
    listing.listed = true;
    listing.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    listing.written = data.ftLastWriteTime;
    return listing;
}

bool Unchanged(const Listing& before, const Listing& after) {
    return before.listed && after.listed && before.size == after.size &&
           CompareFileTime(&before.written, &after.written) == 0;
}

// Passes a folder item's erase on to the run's observer, noting whether it
// changed anything of the item's files: a file whose turn passed without a
// question was wiped; one the observer is asked about may have been
// emptied before it resisted, which its listing tells.
class ChangeObserver final : public EraseObserver {
public:
    explicit ChangeObserver(EraseObserver& run) : run_(run) {}
    // After the erase: whether a file of the tree was wiped or changed.
    bool Changed() const { return changed_ || (!file_.empty() && !asked_); }

    void FolderListing() override { run_.FolderListing(); }
    void FolderFilesFound(int total) override { run_.FolderFilesFound(total); }
    void FileStarted(const std::string& name, const std::string& folder, int number, int total) override {
        changed_ = Changed();
        file_ = folder + name;
        before_ = ListingOf(file_);
        asked_ = false;
        run_.FileStarted(name, folder, number, total);
    }
    void RemovingFolders() override { run_.RemovingFolders(); }
    CannotDeleteAnswer CannotDelete(const std::string& fileName, const std::string& folderName) override {
        asked_ = true;
        if (!Unchanged(before_, ListingOf(file_))) changed_ = true;
        return run_.CannotDelete(fileName, folderName);
    }
    void Idle() override { run_.Idle(); }
    bool CancelRequested() override { return run_.CancelRequested(); }
    void LeftInFreeSpace(const std::string& volume) override { run_.LeftInFreeSpace(volume); }

private:
    EraseObserver& run_;
    bool changed_ = false;
    std::string file_;  // the file whose turn it is, as the user reads its path
    Listing before_;
    bool asked_ = false;
};

// Erases an item's $R; `whole` tells whether what stays of it is as it was
// (for a folder: its files; an empty folder inside it may have gone).
bool EraseData(const BinItem& item, EraseObserver& observer, bool& whole) {
    if (item.folder) {
        ChangeObserver change(observer);
        bool gone = EraseFolder(item.dataPath, change);
        whole = !gone && !change.Changed();
        return gone;
    }
    Listing before = ListingOf(item.dataPath);
    bool gone = WipeFile(item.dataPath, observer);
    whole = !gone && Unchanged(before, ListingOf(item.dataPath));
    return gone;
}

}  // namespace

BinEraseOutcome EraseRecycleBin(const RecycleBin& bin, EraseRunObserver& observer) {
    BinEraseOutcome outcome;
    const size_t total = bin.items.size();
    observer.RunStarted(total, std::any_of(bin.items.begin(), bin.items.end(),
                                           [](const BinItem& item) { return item.folder; }));
    for (size_t i = 0; i < total; ++i) {
        if (observer.CancelRequested()) {
            outcome.cancelled = true;
            outcome.stayed.insert(outcome.stayed.end(), bin.items.begin() + static_cast<ptrdiff_t>(i),
                                  bin.items.end());
            break;
        }
        const BinItem& item = bin.items[i];
        // The window shows the item by what the user knows it as.
        Row row{item.Shown(), item.folder ? ItemKind::Folder : ItemKind::File};
        observer.ItemStarted(row, outcome.erased + 1, total);
        // A name no path of ours can reach is left with its pair, whole.
        if (!item.oddName.empty() || !InListedFolder(bin, item)) {
            outcome.stayed.push_back(item);
            observer.ItemDone(row, false);
            continue;
        }
        // What is no longer there was not erased here: it is not counted so.
        if (!IsListed(item.dataPath.empty() ? item.recordPath : item.dataPath)) {
            // A record whose item another program deleted still names it: it
            // goes, or the bin keeps showing an item it cannot restore.
            bool recordStays = !item.dataPath.empty() && !item.recordPath.empty() && IsListed(item.recordPath) &&
                               !WipeFile(item.recordPath, observer);
            (recordStays ? outcome.stayedNotWhole : outcome.leftMeanwhile).push_back(item);
            observer.ItemDone(row, false);
            continue;
        }
        bool whole = true;
        bool dataGone = item.dataPath.empty() || EraseData(item, observer, whole);
        bool erased = false;
        if (!dataGone)
            (whole ? outcome.stayed : outcome.stayedNotWhole).push_back(item);  // its record stays with it
        else if (!item.recordPath.empty() && !WipeFile(item.recordPath, observer))
            outcome.recordsStayed.push_back(item);
        else
            erased = true;
        if (erased) ++outcome.erased;
        observer.ItemDone(row, erased);
    }
    return outcome;
}

}  // namespace vx
