// The erase engine on its own, for bench/erase.sh:
//   vx_erase_bench wipe FILE        WipeFile on one file
//   vx_erase_bench folder FOLDER    EraseFolder in the progress window
//   vx_erase_bench rows FOLDER      an erase run over every file of FOLDER,
//                                   listed in the main window as Erase runs it;
//                                   also prints the seconds of the list's own
//                                   bookkeeping: its rows and the control's
//   vx_erase_bench loop FOLDER      WipeFile on every file of FOLDER, no list
// Prints the seconds the operation took.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/operations/erase_engine.h"
#include "app/windows/erase_window.h"
#include "app/windows/main_window.h"
#include "common/text.h"
#include "common/win_handles.h"
#include "ui/application.h"

namespace {

double Now() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

// The list's part of a run over `files`: the same rows deleted from the
// front one by one, counted, without the window.
double ListBookkeeping(const std::vector<std::string>& files) {
    vx::SelectionList list;
    for (const auto& f : files) list.AddFile(f, 0);
    double start = Now();
    while (list.Count() > 0) list.RemoveAt(0);
    return Now() - start;
}

std::vector<std::string> FilesOf(const std::string& folder) {
    std::vector<std::string> files;
    WIN32_FIND_DATAW data;
    vx::UniqueFind find(FindFirstFileW(vx::Wide(folder + "\\*").c_str(), &data));
    if (!find) return files;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(folder + "\\" + vx::Utf8(data.cFileName));
    } while (FindNextFileW(find.get(), &data));
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    ui::app.Initialize(GetModuleHandleW(nullptr));
    ui::app.SetTitle("Vornimax");
    std::string mode = argv[1], path = argv[2];
    std::vector<std::string> files;
    if (mode == "rows" || mode == "loop") files = FilesOf(path);
    TForm1 window;
    double listSeconds = 0, controlSeconds = 0;
    if (mode == "rows") {
        listSeconds = ListBookkeeping(files);
        Form1 = &window;
        window.Create();
        for (const auto& f : files) window.AddFileItem(f, 0);
        window.UpdateTotals();
        ui::app.ProcessMessages();
        // The control's part: each deleted row taken out of the list view.
        auto removeRow = window.List().onRemoved;
        window.List().onRemoved = [&](size_t index) {
            double start = Now();
            removeRow(index);
            controlSeconds += Now() - start;
        };
    }

    double start = Now();
    bool ok = true;
    if (mode == "wipe") {
        ok = vx::WipeFile(path);
    } else if (mode == "folder") {
        TForm4 form;
        form.Create();
        form.Show();
        ok = form.EraseFolder(path);
    } else if (mode == "rows") {
        RunEraseWindow(window.Handle(), window.List());
        window.UpdateTotals();
        ok = window.List().Count() == 0;
    } else if (mode == "loop") {
        for (const auto& f : files) ok = vx::WipeFile(f) && ok;
    }
    std::printf("%.3f\n", Now() - start);
    if (mode == "rows") std::printf("%.3f\n", listSeconds + controlSeconds);
    return ok ? 0 : 1;
}
