// VXMain: the program entry.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include "app/windows/free_space_window.h"
#include "app/windows/main_window.h"
#include "common/win_handles.h"
#include "ui/application.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using ui::app;
    try {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_TAB_CLASSES};
        InitCommonControlsEx(&controls);
        // The folder browser and the open dialog need OLE on this thread.
        vx::ComInitialization ole(vx::ComInitialization::Kind::Ole);
        app.Initialize(instance);
        app.SetTitle("Vornimax");
        RemoveLeftoverFillShowingProgress();  // a free-space wipe that a crash cut short
        vx::RemoveLeftoverTraces();
        TForm1 form;
        Form1 = &form;
        form.Create();  // runs FormCreate, a whole hand-off run included
        app.SetMainForm(&form);
        app.showMainForm = false;
        app.Run();
        Form1 = nullptr;
    } catch (...) {
        app.ShowCurrentException();
    }
    return 0;
}
