// The main window's selection list: adding, removing and the totals.
#include "form1.h"

#include <shellapi.h>

bool TForm1::AddFileItem(const std::string& path, int count) { return list_.AddFile(path, count); }

bool TForm1::AddFolderItem(const std::string& path, int count) { return list_.AddFolder(path, count); }

void TForm1::UpdateTotals() {
    SetStatusText(StatusBar1, 0, std::to_string(FileCount()) + " Files");
    SetStatusText(StatusBar1, 1, std::to_string(FolderCount()) + " Folders");
}

void TForm1::Button1Click() {}

void TForm1::Button2Click() {}

void TForm1::Button3Click() { UpdateTotals(); }

void TForm1::ListView1Click() { UpdateTotals(); }

void TForm1::AddDroppedItems(HDROP drop) { DragFinish(drop); }
