#include "test_support.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vxtest {

std::string BuildPath(const std::string& relative) {
    std::string path = std::string("Z:") + VX_BUILD_DIR + "/" + relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

namespace {

void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA data;
    vx::UniqueFind find(FindFirstFileA((folder + "*").c_str(), &data));
    if (find) {
        do {
            std::string name = data.cFileName;
            if (name == "." || name == "..") continue;
            std::string full = folder + name;
            SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link)
                RemoveTree(full + "\\");
            else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryA(full.c_str());
            else
                DeleteFileA(full.c_str());
        } while (FindNextFileA(find.get(), &data));
    }
    find.reset();
    RemoveDirectoryA(folder.c_str());
}

}  // namespace

TempDir::TempDir() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    static unsigned counter = 0;
    for (;;) {
        path_ = std::string(base) + "vxt" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter++) +
                "\\";
        if (CreateDirectoryA(path_.c_str(), nullptr)) break;
        if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create " + path_);
    }
}

TempDir::~TempDir() { RemoveTree(path_); }

void WriteFileBytes(const std::string& path, const std::string& content) {
    vx::UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) throw std::runtime_error("cannot write " + path);
    DWORD written = 0;
    if (!content.empty()) WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void MakeFolder(const std::string& path) { CreateDirectoryA(path.c_str(), nullptr); }

Process::Process(const std::string& commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_))
        throw std::runtime_error("cannot start " + commandLine);
}

Process::~Process() {
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

DWORD Process::WaitExit(DWORD milliseconds) {
    if (WaitForSingleObject(info_.hProcess, milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

namespace {

struct Search {
    DWORD processId;
    const char* className;
    const char* caption;
    bool visibleOnly;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lp) {
    auto* s = reinterpret_cast<Search*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != s->processId) return TRUE;
    if (s->visibleOnly && !IsWindowVisible(hwnd)) return TRUE;
    char text[256];
    if (s->className) {
        GetClassNameA(hwnd, text, sizeof text);
        if (lstrcmpA(text, s->className) != 0) return TRUE;
    }
    if (s->caption && WindowText(hwnd) != s->caption) return TRUE;
    s->found.push_back(hwnd);
    return TRUE;
}

}  // namespace

HWND FindTopWindow(DWORD processId, const char* className, const char* caption, DWORD milliseconds) {
    if (!processId) processId = GetCurrentProcessId();
    DWORD start = GetTickCount();
    do {
        Search s{processId, className, caption, false, {}};
        EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&s));
        for (HWND h : s.found)
            if (IsWindowVisible(h)) return h;
        Sleep(20);
    } while (GetTickCount() - start < milliseconds);
    return nullptr;
}

std::vector<HWND> VisibleWindows(DWORD processId) {
    Search s{processId, nullptr, nullptr, true, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

std::string WindowText(HWND hwnd) {
    char text[2048] = {};
    // WM_GETTEXT, unlike GetWindowText, also reads controls of other processes.
    SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000, nullptr);
    return text;
}

namespace {

struct ChildSearch {
    int id;
    const char* className;
    const std::string* text;
    HWND found;
};

BOOL CALLBACK MatchChild(HWND hwnd, LPARAM lp) {
    auto* s = reinterpret_cast<ChildSearch*>(lp);
    if (s->text) {
        char cls[64];
        GetClassNameA(hwnd, cls, sizeof cls);
        if (lstrcmpiA(cls, s->className) == 0 && WindowText(hwnd) == *s->text) {
            s->found = hwnd;
            return FALSE;
        }
    } else if (GetDlgCtrlID(hwnd) == s->id) {
        s->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindChild(HWND parent, int id) {
    ChildSearch s{id, nullptr, nullptr, nullptr};
    EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

HWND FindChildByText(HWND parent, const char* className, const std::string& text) {
    ChildSearch s{0, className, &text, nullptr};
    EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

RECT ChildRect(HWND child) {
    RECT rc;
    GetWindowRect(child, &rc);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

std::string MessageBoxText(HWND box) {
    HWND text = GetDlgItem(box, 0xFFFF);
    return text ? WindowText(text) : std::string();
}

void Click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

WindowWatcher::WindowWatcher(const char* className, const char* caption, std::function<void(HWND)> act,
                             DWORD milliseconds) {
    std::string cls = className ? className : "";
    std::string cap = caption ? caption : "";
    bool anyClass = className == nullptr, anyCaption = caption == nullptr;
    thread_ = std::thread([=] {
        HWND hwnd = FindTopWindow(0, anyClass ? nullptr : cls.c_str(), anyCaption ? nullptr : cap.c_str(),
                                  milliseconds);
        if (!hwnd) return;
        Sleep(50);  // let the window finish showing and enter its loop
        found_ = true;
        act(hwnd);
    });
}

WindowWatcher::~WindowWatcher() {
    if (!joined_) thread_.join();
}

bool WindowWatcher::found() {
    if (!joined_) {
        thread_.join();
        joined_ = true;
    }
    return found_;
}

bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds) {
    DWORD start = GetTickCount();
    while (!done()) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (GetTickCount() - start > milliseconds) return false;
        Sleep(10);
    }
    return true;
}

}  // namespace vxtest
