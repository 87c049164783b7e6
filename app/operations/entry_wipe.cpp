// WipeFile (see erase_engine.h) and the wipe of one entry: zeros, the
// random name and the deletion, each through the checked handle.
#include "entry_wipe.h"

#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "app/operations/handle_acts.h"
#include "common/path_parts.h"
#include "common/text.h"

namespace vx {
namespace engine {
namespace {

const DWORD kChunk = 65535;

const NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005L);
const NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
const NTSTATUS kBufferTooSmall = static_cast<NTSTATUS>(0xC0000023L);
const NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035L);
const NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002L);
const NTSTATUS kInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003L);
const NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
const NTSTATUS kInvalidDeviceRequest = static_cast<NTSTATUS>(0xC0000010L);
const NTSTATUS kNotSupported = static_cast<NTSTATUS>(0xC00000BBL);

// Attributes that are in the way of nothing once a file is open for
// writing; only the others are worth a call to clear.
const DWORD kHarmlessAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY |
                                  FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_SPARSE_FILE;

// Renames what `entry` is on to `name` inside the folder `folder` is on.
// Called below the kernel32 layer, which would take a bare name for one in
// the current folder on some systems.
NTSTATUS RenameWithin(HANDLE entry, HANDLE folder, const std::wstring& name) {
    ULONG size = static_cast<ULONG>(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    std::vector<ULONGLONG> buffer(size / sizeof(ULONGLONG) + 1);  // zero: never replace
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, name.data(), rename->FileNameLength);
    IO_STATUS_BLOCK status = {};
    return NtSetInformationFile(entry, &status, rename, size, FileRenameInformation);
}

// Letters and digits only: valid on every file system, FAT included.
std::wstring RandomName(size_t length) {
    static std::minstd_rand random([] {
        LARGE_INTEGER now = {};
        QueryPerformanceCounter(&now);
        return static_cast<unsigned>(now.QuadPart) ^ GetCurrentProcessId();
    }());
    static const wchar_t kCharacters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::wstring name(length, L'0');
    for (wchar_t& c : name) c = kCharacters[random() % 36];
    return name;
}

// Deletes what a checked handle is on, renamed first to random letters of
// the same length, so that neither its folder's listing nor its file record
// keeps the name. A rename that fails stops nothing; an entry that stays
// gets its name back, so that whoever shows it names a real entry. Where
// the folder that holds the entry is no longer the one checked, the entry
// stays: Wine acts on a handle's file by the path it was opened with.
bool DeleteThrough(HANDLE entry, const std::wstring& path, const Checked& checked) {
    UniqueFile folder = OpenHoldingFolder(path, checked);
    if (!folder) return false;
    bool renamed = false;
    for (int attempt = 0; !renamed && attempt < 4; ++attempt) {
        NTSTATUS status = RenameWithin(entry, folder.get(), RandomName(checked.name.size()));
        renamed = status >= 0;
        if (!renamed && status != kNameCollision) break;
    }
    if (MarkForDeletion(entry)) return true;
    if (renamed) RenameWithin(entry, folder.get(), checked.name);
    return false;
}

// One name of a file with other names goes, unwritten. Read-only is cleared
// only for the deletion and put back, since attributes belong to the file
// and so to the names that stay.
bool DeleteName(HANDLE name, const std::wstring& path, const Checked& checked, const OnHandle& on) {
    bool readOnly = (on.attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly && !SetAttributes(name, on.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) return false;
    bool deleted = DeleteThrough(name, path, checked);
    if (readOnly) SetAttributes(name, on.attributes);
    return deleted;
}

// Every chunk is flushed as soon as it is written.
bool WriteZeros(HANDLE file, uint64_t size) {
    std::vector<char> zeros(kChunk, 0);
    for (uint64_t left = size; left > 0;) {
        DWORD chunk = left < kChunk ? static_cast<DWORD>(left) : kChunk;
        DWORD written = 0;
        if (!WriteFile(file, zeros.data(), chunk, &written, nullptr) || written != chunk) return false;
        if (!FlushFileBuffers(file)) return false;
        left -= chunk;
    }
    return true;
}

bool WriteZerosAt(HANDLE file, uint64_t offset, uint64_t size) {
    LARGE_INTEGER at = {};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && WriteZeros(file, size);
}

// The names of an entry's data streams, its own ("::$DATA") among them.
// False when they cannot be listed, or the answer does not hold together:
// every entry must lie inside the bytes the call says it returned, whatever
// a server's answer claims. A file system that keeps no streams lists none.
bool StreamNames(HANDLE entry, std::vector<std::wstring>& names) {
    std::vector<ULONGLONG> buffer(512);
    IO_STATUS_BLOCK io = {};
    ULONG size = 0;
    for (;;) {
        size = static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG));
        NTSTATUS status = NtQueryInformationFile(entry, &io, buffer.data(), size, FileStreamInformation);
        if (status == kBufferOverflow || status == kBufferTooSmall || status == kInfoLengthMismatch) {
            if (buffer.size() > (1u << 20)) return false;
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (status == kNotImplemented || status == kInvalidInfoClass || status == kInvalidParameter ||
            status == kInvalidDeviceRequest || status == kNotSupported)
            return true;
        if (status < 0) return false;
        break;
    }
    const size_t returned = io.Information;
    if (returned > size) return false;
    const size_t header = offsetof(FILE_STREAM_INFO, StreamName);
    const auto* bytes = reinterpret_cast<const BYTE*>(buffer.data());
    for (size_t offset = 0; returned > 0;) {
        if (offset > returned || returned - offset < header) return false;
        const auto* info = reinterpret_cast<const FILE_STREAM_INFO*>(bytes + offset);
        if (info->StreamNameLength % sizeof(wchar_t) != 0 || info->StreamNameLength > returned - offset - header)
            return false;
        names.emplace_back(info->StreamName, info->StreamNameLength / sizeof(wchar_t));
        if (!info->NextEntryOffset) break;
        if (info->NextEntryOffset % sizeof(ULONGLONG) != 0) return false;
        offset += info->NextEntryOffset;
    }
    return true;
}

bool IsNamedStream(const std::wstring& name) { return !SameText(name, L"::$DATA"); }

// The file's named data streams (":name:$DATA"), each opened for reading
// and writing through the file's handle. False when they cannot be listed
// or one of them cannot be opened: its contents would outlive the erase.
bool OpenNamedStreams(HANDLE file, std::vector<UniqueFile>& streams) {
    std::vector<std::wstring> names;
    if (!StreamNames(file, names)) return false;
    for (std::wstring& name : names) {
        if (!IsNamedStream(name)) continue;
        UNICODE_STRING text = {};
        text.Buffer = &name[0];
        text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, file, nullptr);
        HANDLE stream = nullptr;
        IO_STATUS_BLOCK opened = {};
        if (NtOpenFile(&stream, GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE, &attributes, &opened, kShareAll,
                       FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT) < 0)
            return false;
        streams.emplace_back(stream);
    }
    return true;
}

struct Range {
    uint64_t offset;
    uint64_t length;
};

// Windows stores the zeros written into a compressed stream as no clusters
// at all and frees the old ones unwritten, contents and all: the stream is
// decompressed first, so that the zeros land on its clusters.
bool Decompress(HANDLE stream) {
    USHORT format = COMPRESSION_FORMAT_NONE;
    DWORD returned = 0;
    return DeviceIoControl(stream, FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0, &returned, nullptr) != 0;
}

// The parts of a sparse stream's first `size` bytes that hold clusters. Its
// holes hold nothing, and zeros written there would take clusters of their
// own: a sparse disk image of a terabyte would fill the volume.
bool AllocatedRanges(HANDLE stream, uint64_t size, std::vector<Range>& ranges) {
    std::vector<FILE_ALLOCATED_RANGE_BUFFER> found(256);
    for (uint64_t from = 0; from < size;) {
        FILE_ALLOCATED_RANGE_BUFFER query = {};
        query.FileOffset.QuadPart = static_cast<LONGLONG>(from);
        query.Length.QuadPart = static_cast<LONGLONG>(size - from);
        DWORD returned = 0;
        bool complete = DeviceIoControl(stream, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, found.data(),
                                        static_cast<DWORD>(found.size() * sizeof found[0]), &returned, nullptr) != 0;
        if (!complete && GetLastError() != ERROR_MORE_DATA) return false;
        size_t count = returned / sizeof found[0];
        uint64_t end = from;
        for (size_t i = 0; i < count; ++i) {
            if (found[i].FileOffset.QuadPart < 0 || found[i].Length.QuadPart <= 0) continue;
            uint64_t start = static_cast<uint64_t>(found[i].FileOffset.QuadPart);
            if (start >= size) continue;
            uint64_t length = std::min(static_cast<uint64_t>(found[i].Length.QuadPart), size - start);
            ranges.push_back({start, length});
            end = std::max(end, start + length);
        }
        if (complete) return true;
        if (end <= from) return false;  // more to come, but no way on
        from = end;
    }
    return true;
}

// What the zeros of one stream cover: all of it, or the ranges of a sparse
// one that hold clusters.
struct StreamZeros {
    HANDLE stream;
    uint64_t size;
    std::vector<Range> ranges;
};

// Readies a stream of an entry with these attributes for its zeros, before
// any stream is written: one that cannot be readied leaves all of them as
// they were. `leftInFreeSpace` is set once a compressed stream's old
// clusters have been freed.
bool Ready(HANDLE stream, uint64_t size, DWORD attributes, StreamZeros& zeros, bool& leftInFreeSpace) {
    zeros = {stream, size, {}};
    if (attributes & FILE_ATTRIBUTE_COMPRESSED) {
        if (!Decompress(stream)) return false;
        leftInFreeSpace = true;
    }
    if (attributes & FILE_ATTRIBUTE_SPARSE_FILE) return AllocatedRanges(stream, size, zeros.ranges);
    if (size > 0) zeros.ranges.push_back({0, size});
    return true;
}

// Compression and sparseness belong to each stream, not to the file: the
// stream's own handle tells. Where it cannot, the entry's attributes stand
// in.
DWORD StreamAttributes(HANDLE stream, DWORD entryAttributes) {
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(stream, FileAttributeTagInfo, &tag, sizeof tag)) return entryAttributes;
    return tag.FileAttributes;
}

// The entry's named streams, opened and readied for their zeros.
bool ReadyNamedStreams(HANDLE entry, DWORD attributes, std::vector<UniqueFile>& streams,
                       std::vector<StreamZeros>& plan, bool& leftInFreeSpace) {
    if (!OpenNamedStreams(entry, streams)) return false;
    for (const UniqueFile& stream : streams) {
        LARGE_INTEGER length = {};
        plan.emplace_back();
        if (!GetFileSizeEx(stream.get(), &length) ||
            !Ready(stream.get(), static_cast<uint64_t>(length.QuadPart), StreamAttributes(stream.get(), attributes),
                   plan.back(), leftInFreeSpace))
            return false;
    }
    return true;
}

bool WriteAll(const std::vector<StreamZeros>& plan) {
    for (const StreamZeros& zeros : plan) {
        for (const Range& range : zeros.ranges)
            if (!WriteZerosAt(zeros.stream, range.offset, range.length)) return false;
        // Another program may write while the zeros go (the handle shares
        // writing): what it added is zeroed too, or the entry is not erased.
        LARGE_INTEGER now = {};
        if (!GetFileSizeEx(zeros.stream, &now)) return false;
        uint64_t grown = static_cast<uint64_t>(now.QuadPart);
        if (grown > zeros.size && !WriteZerosAt(zeros.stream, zeros.size, grown - zeros.size)) return false;
    }
    return true;
}

// Zeroes the named streams, then the file itself: a stream that cannot be
// opened or readied leaves the file whole. What encryption leaves of an
// encrypted file (the plain copy it worked from) lies in the free space.
bool OverwriteAll(HANDLE file, const OnHandle& on, bool& leftInFreeSpace) {
    std::vector<UniqueFile> streams;
    std::vector<StreamZeros> plan;
    if (!ReadyNamedStreams(file, on.attributes, streams, plan, leftInFreeSpace)) return false;
    plan.emplace_back();
    if (!Ready(file, on.size, on.attributes, plan.back(), leftInFreeSpace)) return false;
    if (on.attributes & FILE_ATTRIBUTE_ENCRYPTED) leftInFreeSpace = true;
    return WriteAll(plan);
}

// The root of the volume that holds a final path, as the user names it
// ("C:\", "\\server\share\", or the folder a volume is mounted on).
std::string ShownVolumeOf(const std::wstring& final) {
    std::wstring volume(final.size() + 2, L'\0');
    if (GetVolumePathNameW(final.c_str(), &volume[0], static_cast<DWORD>(volume.size())))
        volume.resize(wcslen(volume.c_str()));
    else
        volume = final.substr(0, 7);  // "\\?\X:\"
    if (volume.compare(0, 8, L"\\\\?\\UNC\\") == 0) return Utf8(L"\\\\" + volume.substr(8));
    if (volume.compare(0, 4, L"\\\\?\\") == 0) return Utf8(volume.substr(4));
    return Utf8(volume);
}

// Tells the observer, if there is one, that what an entry held before may
// still lie in its volume's free space.
void NoteFreeSpace(EraseObserver* observer, bool leftInFreeSpace, const Checked& checked) {
    if (observer && leftInFreeSpace) observer->LeftInFreeSpace(ShownVolumeOf(checked.final));
}

// Zeroes, renames and deletes the file a checked handle is on. `file` may
// lack the rights to write: then the writing handle comes from it.
bool Overwrite(HANDLE file, bool writable, const std::wstring& path, const Checked& checked, const OnHandle& on,
               EraseObserver* observer) {
    const HANDLE opened = file;
    const bool cleared = (on.attributes & ~kHarmlessAttributes) != 0;
    if (cleared) SetAttributes(opened, 0);
    // A file that stays keeps its attributes.
    auto stays = [&] {
        if (cleared) SetAttributes(opened, on.attributes);
        return false;
    };
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    UniqueFile writer;
    bool deletable = writable;
    if (!writable) {
        writer = Reopen(file, GENERIC_READ | GENERIC_WRITE | DELETE, share);
        deletable = static_cast<bool>(writer);
        if (!writer) writer = Reopen(file, GENERIC_READ | GENERIC_WRITE, share);
        if (!writer) return stays();
        file = writer.get();
    }
    // Contents that were not overwritten must not be reported as erased.
    bool leftInFreeSpace = false;
    bool overwritten = OverwriteAll(file, on, leftInFreeSpace);
    NoteFreeSpace(observer, leftInFreeSpace, checked);
    if (!overwritten) return stays();
    if (deletable && DeleteThrough(file, path, checked)) return true;
    // Kept by another program: at least nothing of it is left to read.
    if (on.size > 0) {
        LARGE_INTEGER start = {};
        SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    return stays();
}

}  // namespace

// WipeFile on an entry as its folder listed it. Every change goes through
// a handle checked to be on the entry: attributes, contents, name and the
// deletion.
ItemOutcome WipeEntry(const std::wstring& path, const Entry& entry, EraseObserver* observer,
                      const ItemIdentity& added) {
    if (!entry.exists || (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) return ItemOutcome::Stayed;
    Checked checked;
    OnHandle on;
    UniqueFile file;
    // Most files open for writing straight away. A read-only file, a reparse
    // point or a file in use gets a first look through a handle that can
    // change attributes only, so that a link or another name of the same
    // file keeps its target's attributes and contents.
    bool writable = !(entry.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT));
    if (writable)
        file = OpenChecked(path, entry, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           FILE_FLAG_OPEN_REPARSE_POINT, checked, on);
    if (!file) {
        writable = false;
        file = OpenChecked(path, entry, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                           FILE_FLAG_OPEN_REPARSE_POINT, checked, on);
    }
    if (!file) return ItemOutcome::Stayed;
    if (added.known && !(IdentityOf(file.get(), false) == added)) return ItemOutcome::AnotherEntry;
    auto outcome = [](bool gone) { return gone ? ItemOutcome::Erased : ItemOutcome::Stayed; };
    if (!on.link && on.names == 1) return outcome(Overwrite(file.get(), writable, path, checked, on, observer));
    // A link or one name of several goes by itself, unwritten.
    UniqueFile reopened;
    if (!writable) reopened = Reopen(file.get(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll);
    HANDLE name = writable ? file.get() : reopened.get();
    if (name == INVALID_HANDLE_VALUE) return ItemOutcome::Stayed;
    if (on.link) return outcome(DeleteThrough(name, path, checked));
    return outcome(DeleteName(name, path, checked, on));
}

// Removes a listed folder through a handle checked to be on it: a link by
// itself; a folder with its named streams zeroed first, and its attributes
// cleared for the removal alone and put back when it stays. Whatever is no
// folder by now stays as it is.
// Whether a folder keeps named streams of its own (or cannot tell): a
// root's stay when what is in it is erased.
bool HoldsNamedStreams(HANDLE folder) {
    std::vector<std::wstring> names;
    if (!StreamNames(folder, names)) return true;
    return std::any_of(names.begin(), names.end(), IsNamedStream);
}

bool RemoveFolderEntry(const std::wstring& path, const Entry& entry, EraseObserver& observer) {
    std::wstring bare = WithoutBackslash(path);
    Checked checked;
    OnHandle on;
    UniqueFile folder = OpenChecked(bare, entry, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                                    kOpenEntry, checked, on);
    if (!folder) return false;
    if (on.link) return DeleteThrough(folder.get(), bare, checked);
    if (!(on.attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    std::vector<UniqueFile> streams;
    std::vector<StreamZeros> plan;
    bool leftInFreeSpace = false;
    bool overwritten =
        ReadyNamedStreams(folder.get(), on.attributes, streams, plan, leftInFreeSpace) && WriteAll(plan);
    NoteFreeSpace(&observer, leftInFreeSpace, checked);
    if (!overwritten) return false;
    bool cleared = (on.attributes & ~kHarmlessAttributes) != 0;
    if (cleared && !SetAttributes(folder.get(), 0)) return false;
    if (DeleteThrough(folder.get(), bare, checked)) return true;
    if (cleared) SetAttributes(folder.get(), on.attributes);
    return false;
}

}  // namespace engine

bool WipeFile(const std::string& path) {
    std::wstring system;
    if (!TrySystemPath(path, system)) return false;
    return engine::WipeEntry(system, engine::Inspect(system), nullptr) == ItemOutcome::Erased;
}

bool WipeFile(const std::string& path, EraseObserver& observer) {
    return WipeFileItem(path, ItemIdentity(), observer) == ItemOutcome::Erased;
}

ItemOutcome WipeFileItem(const std::string& path, const ItemIdentity& added, EraseObserver& observer) {
    std::wstring system;
    if (!TrySystemPath(path, system)) return ItemOutcome::Stayed;
    engine::Entry entry = engine::Inspect(system);
    if (!entry.exists) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ItemOutcome::NotFound
                                                                              : ItemOutcome::Stayed;
    }
    return engine::WipeEntry(system, entry, &observer, added);
}

}  // namespace vx
