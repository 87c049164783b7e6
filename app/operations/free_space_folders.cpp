#include "free_space_folders.h"

#include <algorithm>
#include <cwchar>
#include <deque>

#include "app/operations/checked_handle.h"
#include "app/operations/free_space_records.h"
#include "app/operations/free_space_volume.h"
#include "app/operations/handle_acts.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace vx::wipe {

namespace {

// How many entries left as they were are named at the end.
const size_t kNamedLeft = 5;
// The smallest entry of any file system a folder's room is counted in.
const uint64_t kSmallestEntry = 32;
// A folder that takes more entries of ours than its size can hold grew
// past the room it had, as one whose entries take no room of the volume
// (a tmpfs) does: all it had is written over, and it takes no more.
const uint64_t kEntriesPastSize = 1024;

uint64_t EntriesItHolds(const std::wstring& folder) {
    UniqueFile handle(CreateFileW(engine::WithoutBackslash(folder).c_str(), FILE_READ_ATTRIBUTES, engine::kShareAll,
                                  nullptr, OPEN_EXISTING, engine::kOpenEntry, nullptr));
    FILE_STANDARD_INFO standard = {};
    uint64_t size = handle && GetFileInformationByHandleEx(handle.get(), FileStandardInfo, &standard, sizeof standard)
                        ? static_cast<uint64_t>(standard.AllocationSize.QuadPart)
                        : 0;
    return size / kSmallestEntry + kEntriesPastSize;
}

bool VolumeSerial(const std::wstring& folder, DWORD& serial) {
    UniqueFile handle(CreateFileW(engine::WithoutBackslash(folder).c_str(), FILE_READ_ATTRIBUTES, engine::kShareAll,
                                  nullptr, OPEN_EXISTING, engine::kOpenEntry, nullptr));
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!handle || !GetFileInformationByHandle(handle.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    serial = information.dwVolumeSerialNumber;
    return true;
}

bool IsHex(const std::wstring& text, size_t from, size_t to, bool upper) {
    if (from >= to || to > text.size()) return false;
    for (size_t i = from; i < to; ++i) {
        wchar_t c = text[i];
        if (!((c >= L'0' && c <= L'9') || (upper ? (c >= L'A' && c <= L'F') : (c >= L'a' && c <= L'f'))))
            return false;
    }
    return true;
}

std::wstring HexCount(uint64_t count, size_t digits, bool upper) {
    const wchar_t* hex = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    std::wstring text;
    for (; count || text.size() < digits; count >>= 4) text.insert(text.begin(), hex[count & 15]);
    return text;
}

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

// Our names: what sorts them ("after" an existing name, so that they go
// into the index node that holds it), "~", the mark of this wipe, a count
// in hex, and "x" up to the length. Where a name needs no more than a
// short 8.3 entry (FAT), "~", the count in eight hex digits, "." and the
// mark's first three characters: FAT's smallest entry.
std::wstring EntryName(const std::wstring& after, const std::wstring& mark, uint64_t count, size_t length) {
    if (length == 0) return L"~" + HexCount(count & 0xfffffff, 7, true) + L"." + Upper(mark.substr(0, 3));
    std::wstring name = after + L"~" + mark + HexCount(count, 5, false);
    if (name.size() < length) name.append(length - name.size(), L'x');
    return name;
}

// Whether a name is one EntryName gives with this mark.
bool IsEntryName(const std::wstring& name, const std::wstring& mark) {
    if (name.size() == 12 && name[0] == L'~' && name[8] == L'.' && IsHex(name, 1, 8, true))
        return name.compare(9, 3, Upper(mark.substr(0, 3))) == 0;
    size_t at = name.rfind(L"~" + mark);
    if (at == std::wstring::npos) return false;
    size_t digits = at + 1 + mark.size();
    size_t end = name.find_first_not_of(L"0123456789abcdef", digits);
    if (end == std::wstring::npos) end = name.size();
    return end - digits >= 5 && name.find_first_not_of(L'x', end) == std::wstring::npos;
}

// The lengths a folder takes names of, longest first, each next one about
// half: once one is refused, the room left is less than that entry, and
// the next fills it down to what is left less than its own. The last (0)
// is the smallest entry there is.
const size_t kLengths[] = {255, 130, 65, 26, 13, 0};

// The most bytes the file table's phase writes to a small file.
const uint64_t kSmallFileMost = 400;

// Who a file is: the same for each of its names.
struct FileId {
    DWORD volume = 0;
    uint64_t index = 0;
    bool operator==(const FileId& other) const { return volume == other.volume && index == other.index; }
};

// The file a handle is open on, when it is a plain file (no folder, no
// reparse point).
bool IdOfPlainFile(HANDLE file, FileId& id, BY_HANDLE_FILE_INFORMATION* seen = nullptr) {
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    id.volume = information.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    if (seen) *seen = information;
    return true;
}

// A name of ours, opened as itself (never through a link) with the right
// to delete it; none when it is not there.
UniqueFile OpenName(const std::wstring& path) {
    return UniqueFile(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, engine::kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool NameIsGone(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// What one more name takes of a file record (NTFS): the attribute's header,
// the name's own fields and its characters, to a multiple of 8.
size_t NameBytes(size_t characters) {
    return (24 + 66 + 2 * characters + 7) / 8 * 8;
}

// What a small file cut to nothing has free in its record for more names:
// a record of 1 KiB (the smallest there is) less its header, its
// information, its own short name, its empty data and the end, with room
// to spare.
const size_t kRecordRoom = 1024 - 288 - 96;

// How often, and how long apart, the names of ours still there are tried
// again at a folder's end.
const int kReleaseTries = 20;
const DWORD kReleasePause = 100;

// Where each entry takes a file record (NTFS) and the file table's phase
// left none free, a folder takes names instead: links to the fill's small
// files, whose own records hold them. These are those files, found in the
// fill's folders as they are needed, each cut to nothing on its first use
// (its zeros are in its record already) so that its record has room for
// names. Only a small file that is ours alone (one name, no more than the
// bytes the phase wrote) is used, known from then on by who it is.
class LinkSources {
public:
    struct Source {
        std::wstring path;
        FileId id;
        bool dropped = false;  // its name leads to another file by now
    };

    explicit LinkSources(const std::wstring& fill) {
        if (!fill.empty()) pending_.push_back(fill);
    }

    // The n-th (from 0); none once the fill holds no more.
    Source* Get(size_t n) {
        while (ready_.size() <= n) {
            if (found_.empty()) {
                if (pending_.empty()) return nullptr;
                ListNext();
                continue;
            }
            Source source;
            source.path = std::move(found_.front());
            found_.pop_front();
            if (Cut(source)) ready_.push_back(std::move(source));
        }
        return &ready_[n];
    }

private:
    // One folder of the fill at a time: its small files now, its folders
    // of small files for later.
    void ListNext() {
        std::wstring folder = std::move(pending_.front());
        pending_.pop_front();
        WIN32_FIND_DATAW data;
        UniqueFind find(FindFirstFileW((folder + L"*").c_str(), &data));
        if (!find) return;
        do {
            std::wstring name = data.cFileName;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsNumbered(name, L'D'))
                pending_.push_back(folder + name + L"\\");
            else if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsNumbered(name, L'S'))
                found_.push_back(folder + name);
        } while (FindNextFileW(find.get(), &data));
    }

    static bool Cut(Source& source) {
        UniqueFile file(CreateFileW(source.path.c_str(), FILE_WRITE_DATA | FILE_READ_ATTRIBUTES, engine::kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION information = {};
        if (!file || !IdOfPlainFile(file.get(), source.id, &information) || information.nNumberOfLinks != 1 ||
            ((static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow) > kSmallFileMost)
            return false;
        FILE_END_OF_FILE_INFO end = {};
        return SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &end, sizeof end);
    }

    std::deque<std::wstring> pending_;  // folders of the fill not listed yet
    std::deque<std::wstring> found_;    // small files listed, not tried yet
    std::vector<Source> ready_;
};

class FolderRoom {
public:
    // `sources`, where entries are links (see LinkSources); none where
    // they are files of their own.
    FolderRoom(const std::wstring& folder, const std::string& fileSystem, FreeSpaceObserver& observer,
               LinkSources* sources)
        : folder_(folder), observer_(observer), linear_(KeepsDataOutsideRecords(fileSystem)),
          shortNames_(linear_ && fileSystem != "exFAT"), sources_(sources) {}

    // Reached: the folder refused one more name of each length, or took
    // as many as its size can hold; Unreached: the fill had no small file
    // left with room for one more link before it did.
    enum class End { Reached, Unreached, Cancelled };

    End Take() {
        const uint64_t most = EntriesItHolds(folder_);
        std::vector<std::wstring> after{L""};
        // FAT and exFAT put a new entry in the first room that fits; NTFS
        // sorts it into the node of the tree where its name belongs: there
        // names follow each existing one in turn.
        if (!linear_) ListNames(after);
        std::vector<size_t> lengths;
        for (const std::wstring& name : after) {
            lengths.clear();
            for (size_t length : kLengths) {
                if (length == 0 && !shortNames_ && !name.empty()) continue;
                if (length != 0 && length < name.size() + 13) continue;
                if (length > 0 && name.size() + 1 + mark_.size() + 5 > 255) continue;
                lengths.push_back(length);
            }
            // After a name (NTFS), the shortest of ours: the name, "~",
            // the mark and the count. A node's room left is less than
            // that only where it is less than any name that sorts there.
            const size_t shortest = name.size() + 1 + mark_.size() + 5;
            if (!name.empty() && shortest <= 255 && (lengths.empty() || shortest < lengths.back()))
                lengths.push_back(shortest);
            if (lengths.empty()) continue;
            End end = End::Reached;
            // A node that an earlier name filled refuses the names after
            // its next ones at every length: the shortest, tried first,
            // tells so in one try.
            if (!name.empty()) {
                Made made = Made::Held;
                if (!Make(name, lengths.back(), most, made, end)) return end;
                if (made == Made::Refused) continue;
            }
            for (size_t length : lengths) {
                for (;;) {
                    Made made = Made::Held;
                    if (!Make(name, length, most, made, end)) return end;
                    if (made == Made::Refused) break;  // this length no longer fits anywhere it may go
                }
            }
        }
        return End::Reached;
    }

    void SetMark(const std::wstring& mark) { mark_ = mark; }
    bool TookAny() const { return !held_.empty(); }

    // Deletes ours; false when a link of ours stays. An entry of its own
    // goes as its handle closes. The links are all closed first, and then
    // each is opened again by its name, checked to be the small file it
    // was made to, marked and closed alone: a name deleted while its file
    // is open under another name has to be renamed aside first by some
    // drivers (FUSE's, until the file closes), which a full index has no
    // room for, and a file with a name marked to go may take no other
    // opening until it is closed. A name that leads elsewhere by then is
    // not ours, and is left.
    bool Release() {
        held_.clear();
        // The last made first: each then leaves the index as it was before
        // it. Where one cannot go yet (a name taken out of a node may need
        // room for the one that stands in for it), the others are tried,
        // and it again once they made room.
        // A name another program still holds open (a virus scanner looking
        // at a new file) goes only once it lets go: tried again a while.
        std::reverse(links_.begin(), links_.end());
        for (int pass = 0; !links_.empty() && pass < kReleaseTries; ++pass) {
            if (pass > 0) Sleep(kReleasePause);
            for (size_t before = links_.size() + 1; !links_.empty() && links_.size() < before;) {
                before = links_.size();
                std::vector<Linked> staying;
                for (Linked& link : links_)
                    if (!Unlink(link)) staying.push_back(std::move(link));
                links_ = std::move(staying);
            }
        }
        return links_.empty();
    }

private:
    // Held: ours, to go at Release. Passed: the name is taken (by someone
    // else, or by something that is not ours), the next one is tried.
    // Refused: no room for it. NoSource: no small file has room left for
    // its name. Failed: the folder takes no link for another reason.
    enum class Made { Held, Passed, Refused, NoSource, Failed };

    struct Linked {
        std::wstring name;
        FileId id;
    };

    // One entry more after `name` (see EntryName); false, with the end,
    // once the folder's room is taken, the small files have no room left
    // or Cancel was asked.
    bool Make(const std::wstring& name, size_t length, uint64_t most, Made& made, End& end) {
        if ((++steps_ & 31) == 0) {
            observer_.Idle();
            if (observer_.CancelRequested()) {
                end = End::Cancelled;
                return false;
            }
        }
        if (held_.size() >= most) {
            end = End::Reached;
            return false;
        }
        size_t wanted = length ? length : (shortNames_ ? 0 : 1);
        std::wstring entry = folder_ + EntryName(name, mark_, ++count_, wanted);
        made = sources_ ? Link(entry) : Create(entry);
        if (made != Made::NoSource && made != Made::Failed) return true;
        end = End::Unreached;
        return false;
    }

    // True once the name is gone, or leads to what is not ours.
    static bool Unlink(const Linked& link) {
        UniqueFile name = OpenName(link.name);
        if (!name) return NameIsGone(link.name);  // there, and cannot be looked at: kept recorded
        BY_HANDLE_FILE_INFORMATION information = {};
        if (!GetFileInformationByHandle(name.get(), &information)) return false;  // unknown: kept recorded
        FileId id;
        if (!IdOfPlainFile(name.get(), id) || !(id == link.id)) return true;  // not ours
        UniqueFile deleting(ReOpenFile(name.get(), DELETE, engine::kShareAll, FILE_FLAG_OPEN_REPARSE_POINT));
        if (!deleting || !MarkForDeletion(deleting.get())) return false;
        name.reset();
        deleting.reset();
        return NameIsGone(link.name);
    }

    Made Create(const std::wstring& entry) {
        UniqueFile made(CreateFileW(entry.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (made) {
            held_.push_back(std::move(made));
            return Made::Held;
        }
        DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Made::Passed : Made::Refused;
    }

    // A link to a small file whose record has room for its name by the
    // count (see NameBytes): a record is never filled to its refusal,
    // which a driver may meet half way, with the name in the folder's
    // index and not in the file. So a refusal is the folder's: it has no
    // room for that name. (Every small file's record has its room again
    // in the next folder: the links here are gone by then.)
    Made Link(const std::wstring& entry) {
        const size_t bytes = NameBytes(entry.size() - folder_.size());
        const size_t firstSource = source_, firstBytes = bytesOnSource_;
        for (;;) {
            LinkSources::Source* source = sources_->Get(source_);
            if (!source) return Made::NoSource;
            if (source->dropped || bytesOnSource_ + bytes > kRecordRoom) {
                ++source_;
                bytesOnSource_ = 0;
                continue;
            }
            if (CreateHardLinkW(entry.c_str(), source->path.c_str(), nullptr)) {
                bytesOnSource_ += bytes;
                return Hold(entry, *source);
            }
            DWORD error = GetLastError();
            // A driver may refuse a name for want of room as one that
            // exists: only a name that is there is passed by.
            const bool exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
            if (exists && !NameIsGone(entry)) return Made::Passed;
            if (!exists && !IsFull(error)) return Made::Failed;
            if (bytesOnSource_ == 0) {
                // The folder has no room for a name this long: the record
                // the last one went to keeps its room for shorter ones.
                source_ = firstSource;
                bytesOnSource_ = firstBytes;
                return Made::Refused;
            }
            ++source_;
            bytesOnSource_ = 0;
        }
    }

    // The link is opened by its name and kept only when what the name
    // leads to is the small file itself: between the link's making and
    // its opening another program may have put something of its own under
    // that name. It is never opened to be deleted on close, which would
    // delete whatever the name led to, checked or not. The name is
    // recorded for Release from the moment it is made.
    Made Hold(const std::wstring& entry, LinkSources::Source& source) {
        links_.push_back({entry, source.id});
        UniqueFile link = OpenName(entry);
        FileId id;
        if (!link || !IdOfPlainFile(link.get(), id)) return Made::Passed;
        if (!(id == source.id)) {
            // The small file's name was given to another file since it was
            // checked, and the link went to that: the name is still the
            // one made here, to be removed (the file keeps its own names),
            // and that small file is used no more.
            UniqueFile now = OpenName(source.path);
            FileId nowId;
            if (now && IdOfPlainFile(now.get(), nowId) && nowId == id) links_.back().id = id;
            source.dropped = true;
            return Made::Passed;
        }
        held_.push_back(std::move(link));
        return Made::Held;
    }

    void ListNames(std::vector<std::wstring>& names) {
        WIN32_FIND_DATAW data;
        UniqueFind find(FindFirstFileExW((folder_ + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH));
        if (!find) return;
        std::vector<std::wstring> found;
        do {
            std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") found.push_back(Upper(name));
        } while (FindNextFileW(find.get(), &data));
        std::sort(found.begin(), found.end());
        for (size_t i = 0; i < found.size(); ++i) {
            names.push_back(found[i]);
            if (i + 1 < found.size()) {
                std::wstring between = Between(found[i], found[i + 1]);
                if (!between.empty()) names.push_back(between);
            }
        }
    }

    // The shortest start of a name that sorts between two names in turn
    // (in capitals): their common start and one character past the
    // first's, where one fits below the next's; none where none does.
    // Shorter names of ours fit into less room left between them.
    static std::wstring Between(const std::wstring& first, const std::wstring& next) {
        size_t k = 0;
        while (k < first.size() && k < next.size() && first[k] == next[k]) ++k;
        if (k >= first.size() || k >= next.size()) return {};
        for (wchar_t c = static_cast<wchar_t>(first[k] + 1); c < next[k]; ++c) {
            if (c < L' ' || (c >= L'a' && c <= L'z') || wcschr(L"\\/:*?\"<>|~.", c)) continue;
            return first.substr(0, k) + c;
        }
        return {};
    }

    std::wstring folder_;
    FreeSpaceObserver& observer_;
    bool linear_;
    bool shortNames_;
    std::wstring mark_;
    uint64_t count_ = 0;
    uint64_t steps_ = 0;
    std::vector<UniqueFile> held_;
    std::vector<Linked> links_;  // each link made, held or not
    LinkSources* sources_;
    size_t source_ = 0;         // the small file links go to now
    size_t bytesOnSource_ = 0;  // and what its record took of names here
};

}  // namespace

void NoteLeft(FreeSpaceOutcome& outcome, const std::wstring& path) {
    if (outcome.firstLeft.size() < kNamedLeft) outcome.firstLeft.push_back(UserForm(path));
}

// Whether the folder lets this user add entries, asked of the folder
// itself: an entry made to find out would take a file record on NTFS
// before the file table's phase, and leave its allocation past free ones.
bool TakesEntries(const std::wstring& folder) {
    UniqueFile handle(CreateFileW(engine::WithoutBackslash(folder).c_str(), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY,
                                  engine::kShareAll, nullptr, OPEN_EXISTING, engine::kOpenEntry, nullptr));
    DWORD error = handle ? 0 : GetLastError();
    return error != ERROR_ACCESS_DENIED && error != ERROR_WRITE_PROTECT;
}

bool WalkVolume(const std::wstring& top, const std::wstring& fill, FreeSpaceObserver& observer,
                FreeSpaceOutcome& outcome, VolumeTree& tree) {
    observer.Progress(FreeSpacePhase::Counting, 0, 0);
    tree.mark = Wide(Hex(GetCurrentProcessId() * 2654435761u ^ GetTickCount()).substr(2));
    DWORD volume = 0;
    if (!VolumeSerial(top, volume)) return true;  // nothing to walk; the fill says why
    std::vector<std::wstring> pending{top};
    uint64_t counted = 0;
    while (!pending.empty()) {
        std::wstring folder = pending.back();
        pending.pop_back();
        WIN32_FIND_DATAW data;
        UniqueFind find(FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH));
        if (!find) {
            ++outcome.foldersLeft;
            NoteLeft(outcome, folder);
            continue;
        }
        if (TakesEntries(folder)) {
            tree.folders.push_back(folder);
        } else {
            ++outcome.foldersLeft;
            NoteLeft(outcome, folder);
        }
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                DWORD serial = 0;
                // Links and mount points lead elsewhere: never entered.
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && path + L"\\" != fill &&
                    VolumeSerial(path, serial) && serial == volume)
                    pending.push_back(path + L"\\");
            } else {
                tree.files.push_back({path, data.dwFileAttributes});
            }
            if (++counted % 256 == 0) {
                observer.Progress(FreeSpacePhase::Counting, counted, 0);
                observer.Idle();
                if (observer.CancelRequested()) {
                    outcome.result = FreeSpaceResult::Cancelled;
                    return false;
                }
            }
        } while (FindNextFileW(find.get(), &data));
    }
    observer.Progress(FreeSpacePhase::Counting, counted, 0);
    observer.Idle();
    if (observer.CancelRequested()) {
        outcome.result = FreeSpaceResult::Cancelled;
        return false;
    }
    return true;
}

bool WipeFolderEntries(VolumeTree& tree, const std::string& fileSystem, const std::wstring& fill,
                       FreeSpaceObserver& observer, FreeSpaceOutcome& outcome) {
    const uint64_t total = tree.folders.size();
    // Where each entry takes a file record (NTFS), a folder that refused
    // every entry may still have had room: the table had no record for one.
    const bool entriesTakeRecords = !KeepsDataOutsideRecords(fileSystem);
    // What a wipe before this one could not remove goes first: its record
    // is about to be replaced.
    RemoveLeftoverEntries();
    LinkSources sources(fill);
    observer.Progress(FreeSpacePhase::Entries, 0, total);
    for (const std::wstring& folder : tree.folders) {
        FolderRoom room(folder, fileSystem, observer, entriesTakeRecords && !fill.empty() ? &sources : nullptr);
        room.SetMark(tree.mark);
        // Recorded before the first entry: after a power cut the next start
        // removes what was made here, and only that.
        if (!RecordEntries(UserForm(folder), Utf8(tree.mark))) {
            outcome.result = FreeSpaceResult::Failed;
            outcome.error = "Cannot record the wipe in the registry.";
            return false;
        }
        FolderRoom::End end = room.Take();
        bool tookAny = room.TookAny();
        if (!room.Release()) {
            // Kept recorded: the next start removes the empty entries of
            // ours there.
            outcome.result = FreeSpaceResult::Failed;
            outcome.error = "Some of the wipe's own entries in " + UserForm(folder) +
                            " could not be removed. Vornimax removes them when it next starts.";
            return false;
        }
        ForgetEntries();
        switch (end) {
        case FolderRoom::End::Cancelled:
            outcome.result = FreeSpaceResult::Cancelled;
            return false;
        case FolderRoom::End::Reached:
            if (tookAny || !entriesTakeRecords)
                ++outcome.foldersWiped;
            else
                ++outcome.entriesLeft;
            break;
        case FolderRoom::End::Unreached:
            ++outcome.entriesLeft;
            break;
        }
        observer.Progress(FreeSpacePhase::Entries, outcome.foldersWiped + outcome.foldersLeft + outcome.entriesLeft,
                          total);
    }
    return true;
}

void RemoveLeftoverEntries() {
    std::string folder, recordedMark;
    if (!RecordedEntries(folder, recordedMark)) return;
    std::wstring system = SystemFolder(folder), mark = Wide(recordedMark);
    WIN32_FIND_DATAW data;
    UniqueFind find(system.empty() ? INVALID_HANDLE_VALUE : FindFirstFileW((system + L"*").c_str(), &data));
    if (!find) {
        DWORD error = GetLastError();
        // Kept while the folder's volume cannot be reached.
        if (!system.empty() && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return;
        if (!system.empty() && error == ERROR_PATH_NOT_FOUND && !SeenGone(system)) return;
        ForgetEntries();
        return;
    }
    bool stays = false;
    do {
        std::wstring name = data.cFileName;
        if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            data.nFileSizeLow || data.nFileSizeHigh || !IsEntryName(name, mark))
            continue;
        UniqueFile entry(CreateFileW((system + name).c_str(), DELETE | FILE_READ_ATTRIBUTES, engine::kShareAll,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        FILE_STANDARD_INFO standard = {};
        FILE_ATTRIBUTE_TAG_INFO tag = {};
        // Checked again through the handle that deletes it.
        if (!entry || !GetFileInformationByHandleEx(entry.get(), FileStandardInfo, &standard, sizeof standard) ||
            !GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
            stays = true;
            continue;
        }
        if (!standard.Directory && standard.EndOfFile.QuadPart == 0 &&
            !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !MarkForDeletion(entry.get()))
            stays = true;
    } while (FindNextFileW(find.get(), &data));
    // Kept while one of ours stays: the next start tries again.
    if (!stays) ForgetEntries();
}

std::string LeftText(const FreeSpaceOutcome& outcome) {
    std::string text;
    if (outcome.filesLeft)
        text += std::to_string(outcome.filesLeft) +
                " file(s) in use, compressed, encrypted, that cannot be written to or whose last cluster the drive "
                "does not show kept the old bytes at "
                "their ends.";
    if (outcome.foldersLeft)
        text += std::string(text.empty() ? "" : " ") + std::to_string(outcome.foldersLeft) +
                " folder(s) that cannot be written to kept the entries of the files deleted from them.";
    if (!text.empty() && !outcome.firstLeft.empty()) {
        text += "\n\nAmong them:";
        for (const std::string& name : outcome.firstLeft) text += "\n" + name;
    }
    if (outcome.entriesLeft)
        text += std::string(text.empty() ? "" : "\n\n") + "The entries that " + std::to_string(outcome.entriesLeft) +
                " folder(s) keep of the files deleted from them (their names, sizes and dates) were left as they "
                "were: on this drive each entry of the wipe's own needs a free record of the file table, or room "
                "for one more name in the record of one of the wipe's small files, and none was left for them.";
    return text;
}

}  // namespace vx::wipe
