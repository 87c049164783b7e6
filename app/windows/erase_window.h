// The erase progress window: erases the rows of a selection list one by one
// and shows how far it got.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/operations/recycle_bin.h"
#include "app/operations/selection_list.h"
#include "ui/form.h"

class TForm4 : public ui::Form {
public:
    enum Id { Animate1 = 100, L1, Button1, L2, ProgressBar1, L3, ProgressBar2, Label1, Label2 };

    TForm4();

    // Borrowed from the main window for one run.
    vx::SelectionList* ListItems = nullptr;
    bool CancelRequested = false;
    // The volumes whose free space holds what the run's files held before
    // (see EraseObserver::LeftInFreeSpace), each once, in the order met.
    std::vector<std::string> LeftInFreeSpace;
    // The rows the run left untouched, by their paths, in the order met:
    // nothing was at the path, or it led to another entry than the one
    // added.
    std::vector<std::string> NotFound;
    std::vector<std::string> NotTheAdded;

    // Erases every row in order; erased rows leave the list, failed rows
    // stay. False when the run was cancelled.
    bool EraseListItems();
    // Erases the items of the user's Recycle Bin, each as one row.
    vx::BinEraseOutcome EraseBinItems(const vx::RecycleBin& bin);
    // Erases one folder tree, asking through TForm5 when a file resists.
    bool EraseFolder(const std::string& path);
    // Puts a text into one of the status lines and counts. A line changes
    // once per file, faster than anyone reads: the window repaints its
    // lines a few times a second and when the run ends.
    void ShowLine(int id, const std::string& text);

protected:
    void FormCreate() override;
    // A close request from the system is refused: the run ends by itself.
    bool FormClose() override;
    void Command(int id, int code) override;
};

// The window while an erase runs; nullptr otherwise.
extern TForm4* Form4;

// What a run leaves to be said once its window is gone: the window's
// LeftInFreeSpace, NotFound and NotTheAdded.
struct EraseRunEnd {
    std::vector<std::string> leftInFreeSpace;
    std::vector<std::string> notFound;
    std::vector<std::string> notTheAdded;
};

// The caller's side of an erase run: creates TForm4 on `list`, shows it,
// disables `mainWindow`, erases, frees the window and enables the main
// window again, whatever happens.
EraseRunEnd RunEraseWindow(HWND mainWindow, vx::SelectionList& list);

// The same for the items of the Recycle Bin; `leftInFreeSpace` gets the
// window's LeftInFreeSpace.
vx::BinEraseOutcome RunBinEraseWindow(HWND mainWindow, const vx::RecycleBin& bin,
                                      std::vector<std::string>& leftInFreeSpace);
