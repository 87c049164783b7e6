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
//   vx_forensic_tool wipe-crash-tip FOLDER  a wipe that stops dead right after
//                                        it extended a kept file (a stand-in)
//   vx_forensic_tool wipe-holding FOLDER FILE  a wipe while FILE is held open
//                                        by a program that lets others only read it
//   vx_forensic_tool cleanup -           what VXMain does at its start: removes
//                                        the fills that wipes left recorded and
//                                        mends the traces' phases' leftovers
// Exit code 0 when it did all of it; a wipe prints its figures and result.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/operations/erase_engine.h"
#include "app/operations/free_space_wipe.h"
#include "common/text.h"
#include "common/win_handles.h"
#include "import_slot.h"

namespace {

const char* PhaseName(vx::FreeSpacePhase phase) {
    switch (phase) {
    case vx::FreeSpacePhase::Filling: return "filling";
    case vx::FreeSpacePhase::FileTable: return "file table";
    case vx::FreeSpacePhase::Removing: return "removing";
    case vx::FreeSpacePhase::Counting: return "counting";
    case vx::FreeSpacePhase::Tips: return "tips";
    case vx::FreeSpacePhase::Entries: return "entries";
    }
    return "?";
}

class Silent : public vx::EraseObserver, public vx::FreeSpaceObserver {
public:
    bool crashAtFileTable = false;
    std::wstring deleteAtFileTable;  // once, as the file table's phase begins
    std::string times;  // each phase's time, in the order they ran

    void PhaseChanged(vx::FreeSpacePhase phase) {
        LARGE_INTEGER now, frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        if (running_) {
            char text[64];
            std::snprintf(text, sizeof text, "%s%s %.2f s", times.empty() ? "" : ", ", PhaseName(phase_),
                          double(now.QuadPart - started_.QuadPart) / double(frequency.QuadPart));
            times += text;
        }
        running_ = true;
        phase_ = phase;
        started_ = now;
    }
    void End() {
        if (running_) PhaseChanged(phase_);
        running_ = false;
    }

    void FolderListing() override {}
    void FolderFilesFound(int) override {}
    void FileStarted(const std::string&, const std::string&, int, int) override {}
    void RemovingFolders() override {}
    vx::CannotDeleteAnswer CannotDelete(const std::string&, const std::string&) override {
        return vx::CannotDeleteAnswer::Stop;
    }
    void Progress(vx::FreeSpacePhase phase, uint64_t, uint64_t) override {
        if (!running_ || phase != phase_) PhaseChanged(phase);
        if (crashAtFileTable && phase == vx::FreeSpacePhase::FileTable) TerminateProcess(GetCurrentProcess(), 3);
        if (!deleteAtFileTable.empty() && phase == vx::FreeSpacePhase::FileTable) {
            DeleteFileW(deleteAtFileTable.c_str());
            deleteAtFileTable.clear();
        }
    }
    void Idle() override {}
    bool CancelRequested() override { return false; }

private:
    bool running_ = false;
    vx::FreeSpacePhase phase_ = vx::FreeSpacePhase::Filling;
    LARGE_INTEGER started_ = {};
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

vxtest::ImportSlot* sizeSlot = nullptr;

// Ends the process as a crash would, once a kept file's last cluster has
// been written past its end and before the file gets its size back.
BOOL WINAPI CrashAtCut(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
    if (kind == FileEndOfFileInfo) TerminateProcess(GetCurrentProcess(), 3);
    return reinterpret_cast<decltype(&SetFileInformationByHandle)>(sizeSlot->original())(file, kind, information,
                                                                                         size);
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

int Run(const std::string& command, const std::string& folder, const std::string& held = std::string()) {
    Silent silent;
    if (command == "erase") return vx::EraseFolder(folder, silent) ? 0 : 1;
    if (command == "cleanup") {
        vx::RemoveLeftoverFill();
        vx::RemoveLeftoverTraces();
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
    } else if (command == "wipe-holding") {
    } else if (command == "wipe-crash-tip") {
        slot = std::make_unique<vxtest::ImportSlot>("SetFileInformationByHandle", reinterpret_cast<void*>(&CrashAtCut));
        sizeSlot = slot.get();
    } else if (command != "wipe") {
        return 2;
    }
    if (slot && !slot->found()) return 2;
    vx::UniqueFile holding;
    if (command == "wipe-holding") {
        holding.reset(CreateFileW(vx::Wide(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
        if (!holding) return 2;
    }
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(folder, silent);
    std::printf("%s: free %llu bytes, written %llu bytes, %llu small files\n", ResultName(outcome.result),
                static_cast<unsigned long long>(outcome.freeBytes),
                static_cast<unsigned long long>(outcome.bytesWritten),
                static_cast<unsigned long long>(outcome.smallFiles));
    silent.End();
    std::printf("tips %llu written, %llu left; folders %llu wiped, %llu left; phases: %s\n",
                static_cast<unsigned long long>(outcome.tipsWritten), static_cast<unsigned long long>(outcome.filesLeft),
                static_cast<unsigned long long>(outcome.foldersWiped),
                static_cast<unsigned long long>(outcome.foldersLeft), silent.times.c_str());
    if (outcome.result != vx::FreeSpaceResult::Done) std::printf("%s\n", outcome.error.c_str());
    return outcome.result == vx::FreeSpaceResult::Done ? 0 : 1;
}

}  // namespace

int main() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count < 3 || count > 4) return 2;
    int code = Run(vx::Utf8(arguments[1]), vx::Utf8(arguments[2]), count == 4 ? vx::Utf8(arguments[3]) : "");
    LocalFree(arguments);
    return code;
}
