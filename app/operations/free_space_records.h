// What a free-space wipe leaves to be found again: the fill folder, its
// record in the registry until it is seen gone, and what in it is ours to
// remove, at the wipe's end or at the next start.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/operations/free_space_wipe.h"
#include "common/win_handles.h"

namespace vx::wipe {

// Records a fill folder (as the user names it) beside any older record,
// with the identity of the folder it is made in (IdentityOf).
bool RecordFill(const std::string& fill, const std::string& identity);
void ForgetFill(const std::string& fill);

std::string Hex(DWORD value);

// The names the wipe gives: F (a large file, in the fill folder itself),
// S (a small file) and D (a folder of small files), each with its number.
// Short and in capitals, a valid 8.3 name: one index entry each, so that
// more of them fit in a folder's own record.
bool IsNumbered(const std::wstring& name, wchar_t kind);

// The fill folder's name around a unique part.
std::string FillName(const std::string& unique);

// The marker's bytes, padded with zeros to a cluster.
std::string MarkerBytes(DWORD cluster);

enum class FillRemoval {
    Gone,     // the folder is gone, or was seen gone already
    Stays,    // ours, and some of it could not be deleted, or out of reach now
    NotOurs,  // there, and not wholly ours: left whole
};

// Deletes what the wipe made in a fill folder (in its "\\?\" form, with its
// trailing backslash) when the folder is wholly ours, reporting to
// `observer` when there is one.
FillRemoval RemoveFill(const std::wstring& fill, FreeSpaceObserver* observer, uint64_t expected = 0,
                       const std::string& identity = std::string(), bool mustBeHidden = true);

// The folder is missing from a parent that answers.
bool SeenGone(const std::wstring& fill);

// The lock of a running wipe; none when another holds it.
UniqueHandle HoldWipeLock();

}  // namespace vx::wipe

namespace vx::wipe {

// A kept file whose tip is being written, recorded before it grows: its
// path as the user names it, what it is (volume and file index), the size
// it has and the one it is given, and its times and attributes as they were.
struct TipRecord {
    std::string path;
    std::string identity;
    uint64_t size = 0;
    uint64_t extended = 0;
    FILE_BASIC_INFO basic = {};
};

// The files of one batch, recorded together before any of them grows and
// forgotten once every one has its size back on the disk. Reading gives
// false when there is no record or it cannot be read whole.
bool RecordTips(const std::vector<TipRecord>& tips);
bool RecordedTips(std::vector<TipRecord>& tips);
void ForgetTips();

// The folder whose room for entries is being taken, with the mark every
// name of ours there carries.
bool RecordEntries(const std::string& folder, const std::string& mark);
bool RecordedEntries(std::string& folder, std::string& mark);
void ForgetEntries();

}  // namespace vx::wipe
