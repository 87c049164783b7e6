// The cost of one context menu to Explorer's thread, with the real VXMEx.dll
// registered and created through COM the way Explorer does:
//   menu_bench menu FOLDER N ROUNDS   median milliseconds of one menu (create,
//                                     Initialize, QueryContextMenu, release)
//                                     for the first N files of FOLDER
//   menu_bench invoke FOLDER ROUNDS   milliseconds InvokeCommand holds the
//                                     thread for one file (the hand-off runs
//                                     on, VXMain acknowledges and is answered
//                                     No) and
//                                     that VXMain takes from its start to its
//                                     first window: medians, then bests
// FOLDER holds files named 1, 2, 3, ...
#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/shellext/shellext_support.h"

using namespace vxtest;

namespace {

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Best(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

std::vector<std::string> Names(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back(std::to_string(i));
    return names;
}

int MenuCost(const std::string& folder, int count, int rounds) {
    ShellSelection shell(folder, Names(count));
    if (!shell.data()) return 1;
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        vx::UniqueMenu menu(CreatePopupMenu());
        double start = Now();
        {
            vx::ComPtr<IContextMenu> handler = CreateHandler(L"*", shell.folder(), shell.data());
            if (!handler || handler->QueryContextMenu(menu.get(), 0, 1, 2, CMF_NORMAL) != MAKE_HRESULT(0, 0, 1))
                return 1;
        }
        times.push_back(Now() - start);
    }
    std::printf("%.3f\n", Median(times));
    return 0;
}

// Answers VXMain's question with No and waits until that VXMain has ended.
bool AnswerNo() {
    HWND question = nullptr;
    if (!WaitUntil([&] { return (question = FindWindowW(L"#32770", L"Vornimax")) != nullptr; })) return false;
    DWORD processId = 0;
    GetWindowThreadProcessId(question, &processId);
    vx::UniqueHandle program(OpenProcess(SYNCHRONIZE, FALSE, processId));
    AnswerMessageBox(question, IDNO);
    return WaitForSingleObject(program.get(), 20000) == WAIT_OBJECT_0;
}

int InvokeAgainstStart(const std::string& folder, int rounds) {
    ShellSelection shell(folder, Names(1));
    if (!shell.data()) return 1;
    std::string mainProgram = BuildPath("app/VXMain.exe");
    std::vector<double> invokes, starts;
    // One hand-off through the handler: how long InvokeCommand holds the
    // thread; VXMain, once it asks, is answered No.
    auto invoke = [&]() -> bool {
        vx::ComPtr<IContextMenu> handler = CreateHandler(L"*", shell.folder(), shell.data());
        vx::UniqueMenu menu(CreatePopupMenu());
        if (!handler || handler->QueryContextMenu(menu.get(), 0, 1, 2, CMF_NORMAL) != MAKE_HRESULT(0, 0, 1))
            return false;
        CMINVOKECOMMANDINFO info = {};
        info.cbSize = sizeof info;
        info.lpVerb = MAKEINTRESOURCEA(0);
        info.nShow = SW_SHOWNORMAL;
        double start = Now();
        handler->InvokeCommand(&info);
        invokes.push_back(Now() - start);
        return AnswerNo();
    };
    // The same program started plainly, until its main window shows; it is
    // ended without closing, so that it saves no settings.
    auto startPlainly = [&]() -> bool {
        double start = Now();
        Process program(mainProgram);
        if (!FindTopWindow(program.id(), "TForm1", nullptr, 20000)) return false;
        starts.push_back(Now() - start);
        return true;
    };
    // In turn, each first every other round.
    for (int round = 0; round < rounds; ++round) {
        bool ok = round % 2 == 0 ? invoke() && startPlainly() : startPlainly() && invoke();
        if (!ok) return 1;
    }
    std::printf("%.3f %.3f %.3f %.3f\n", Median(invokes), Median(starts), Best(invokes), Best(starts));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    vx::ComInitialization com;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) return 2;
    // The handler's two values, as the Options switch leaves them; removed
    // again at the end with the registration.
    RegisteredExtension registered;
    if (FAILED(registered.result())) return 1;
    ShellMenuValues values;
    values.Set(L"MenuCap", L"&Delete by Vornimax");
    values.Set(L"MainPath", vx::Wide(BuildPath("app/VXMain.exe")));
    std::string folder = args[1];
    if (folder.back() != '\\') folder += '\\';
    if (args[0] == "menu" && args.size() == 4) return MenuCost(folder, std::stoi(args[2]), std::stoi(args[3]));
    if (args[0] == "invoke" && args.size() == 3) return InvokeAgainstStart(folder, std::stoi(args[2]));
    return 2;
}
