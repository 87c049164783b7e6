// What the forensic suite runs on a mounted image, as the program does it:
//   vx_forensic_tool erase FOLDER        erases a folder tree with EraseFolder
//   vx_forensic_tool wipe FOLDER         wipes the free space of FOLDER's volume
//   vx_forensic_tool wipe-nofree FOLDER  the same where the volume reports no
//                                        free space and no size (a stand-in)
//   vx_forensic_tool wipe-quota FOLDER   the same where a quota refuses the
//                                        fill after 16 MiB (a stand-in)
//   vx_forensic_tool wipe-crash FOLDER   a wipe that stops dead as the file
//                                        table's phase begins, as at a crash
//   vx_forensic_tool wipe-freeing FOLDER a wipe during which another program
//                                        deletes FOLDER\zqroom.bin as the
//                                        file table's phase begins
//   vx_forensic_tool cleanup -           what VXMain does at its start: removes
//                                        the fills that wipes left recorded
// Exit code 0 when it did all of it; a wipe prints its figures and result.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/operations/erase_engine.h"
#include "app/operations/free_space_wipe.h"
#include "common/text.h"
#include "import_slot.h"

namespace {

class Silent : public vx::EraseObserver, public vx::FreeSpaceObserver {
public:
    bool crashAtFileTable = false;
    std::wstring deleteAtFileTable;  // once, as the file table's phase begins

    void FolderListing() override {}
    void FolderFilesFound(int) override {}
    void FileStarted(const std::string&, const std::string&, int, int) override {}
    void RemovingFolders() override {}
    vx::CannotDeleteAnswer CannotDelete(const std::string&, const std::string&) override {
        return vx::CannotDeleteAnswer::Stop;
    }
    void Progress(vx::FreeSpacePhase phase, uint64_t, uint64_t) override {
        if (crashAtFileTable && phase == vx::FreeSpacePhase::FileTable) TerminateProcess(GetCurrentProcess(), 3);
        if (!deleteAtFileTable.empty() && phase == vx::FreeSpacePhase::FileTable) {
            DeleteFileW(deleteAtFileTable.c_str());
            deleteAtFileTable.clear();
        }
    }
    void Idle() override {}
    bool CancelRequested() override { return false; }
};

BOOL WINAPI NoFreeSpace(LPCWSTR, PULARGE_INTEGER available, PULARGE_INTEGER total, PULARGE_INTEGER free) {
    for (PULARGE_INTEGER value : {available, total, free})
        if (value) value->QuadPart = 0;
    return TRUE;
}

vxtest::ImportSlot* writeSlot = nullptr;
uint64_t quotaLeft = 16u << 20;

// The fill's writes (the marker's is small) count against the quota.
BOOL WINAPI QuotaWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (size >= 4096) {
        if (size > quotaLeft) {
            *written = 0;
            SetLastError(1295);  // ERROR_DISK_QUOTA_EXCEEDED
            return FALSE;
        }
        quotaLeft -= size;
    }
    return reinterpret_cast<decltype(&WriteFile)>(writeSlot->original())(file, data, size, written, overlapped);
}

const char* ResultName(vx::FreeSpaceResult result) {
    switch (result) {
    case vx::FreeSpaceResult::Done: return "wiped";
    case vx::FreeSpaceResult::Incomplete: return "incomplete";
    case vx::FreeSpaceResult::Cancelled: return "cancelled";
    case vx::FreeSpaceResult::Failed: break;
    }
    return "failed";
}

int Run(const std::string& command, const std::string& folder) {
    Silent silent;
    if (command == "erase") return vx::EraseFolder(folder, silent) ? 0 : 1;
    if (command == "cleanup") {
        vx::RemoveLeftoverFill();
        return 0;
    }
    std::unique_ptr<vxtest::ImportSlot> slot;
    if (command == "wipe-nofree") {
        slot = std::make_unique<vxtest::ImportSlot>("GetDiskFreeSpaceExW", reinterpret_cast<void*>(&NoFreeSpace));
    } else if (command == "wipe-quota") {
        slot = std::make_unique<vxtest::ImportSlot>("WriteFile", reinterpret_cast<void*>(&QuotaWrite));
        writeSlot = slot.get();
    } else if (command == "wipe-crash") {
        silent.crashAtFileTable = true;
    } else if (command == "wipe-freeing") {
        silent.deleteAtFileTable = vx::Wide("\\\\?\\" + folder + "\\zqroom.bin");
    } else if (command != "wipe") {
        return 2;
    }
    if (slot && !slot->found()) return 2;
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(folder, silent);
    std::printf("%s: free %llu bytes, written %llu bytes, %llu small files\n", ResultName(outcome.result),
                static_cast<unsigned long long>(outcome.freeBytes),
                static_cast<unsigned long long>(outcome.bytesWritten),
                static_cast<unsigned long long>(outcome.smallFiles));
    if (outcome.result != vx::FreeSpaceResult::Done) std::printf("%s\n", outcome.error.c_str());
    return outcome.result == vx::FreeSpaceResult::Done ? 0 : 1;
}

}  // namespace

int main() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count != 3) return 2;
    int code = Run(vx::Utf8(arguments[1]), vx::Utf8(arguments[2]));
    LocalFree(arguments);
    return code;
}
