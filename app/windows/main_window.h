// The main window: the selection list, its buttons and status bars, and the
// start-up sequence that decides how a run goes.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/operations/free_space_wipe.h"
#include "app/operations/recycle_bin.h"
#include "app/operations/selection_list.h"
#include "app/operations/settings_store.h"
#include "common/handoff_block.h"
#include "common/win_handles.h"
#include "ui/form.h"

class TForm1 : public ui::Form {
public:
    enum Id {
        Panel2 = 100, ListView1, StatusBar1, Label3, StatusBar2, Panel3, Button1, Button2, Button3, Button4,
        Panel1, Panel4, Button7, Button6, Button5, Panel5, Panel6, Image1, Button8, Button9,
    };

    TForm1();
    ~TForm1() override;

    // The selection list and its counts ("File" and "Folder" rows).
    vx::SelectionList& List() { return list_; }
    int FileCount() const { return list_.FileCount(); }
    int FolderCount() const { return list_.FolderCount(); }

    // The settings record, as loaded and as it will be saved.
    vx::Settings& Settings() { return settings_; }

    // Selection list and totals.
    bool AddFileItem(const std::string& path, int count);
    bool AddFolderItem(const std::string& path, int count);
    void UpdateTotals();
    // After items were added: says once when some were refused because
    // this build cannot reach them as named.
    void ReportRefusedItems();

    // Erasing. The question names the item of the first row, or counts
    // several and names the drive and share roots among them: those in the
    // list, or `roots` for items not in it yet.
    bool ConfirmErase(int count);
    bool ConfirmErase(int count, const std::vector<std::string>& roots);
    // After a run: says where what compressed or encrypted files held
    // before still lies (the free space of `volumes`) and offers to wipe it.
    void OfferFreeSpaceWipe(const std::vector<std::string>& volumes);
    // After a run: names the rows it left untouched, which stay in the list.
    void ReportUntouchedRows(const std::vector<std::string>& notFound, const std::vector<std::string>& notTheAdded);

    // Settings, password and Explorer integration.
    void LoadSettings();
    void SaveSettings();
    bool AskPassword();
    bool ApplyExplorerIntegration(bool enable);

    // Hand-off from the Explorer command.
    void RunHandOff(vx::HandOffReader& block);

    // The free-space wipe of a folder's drive, asked about first, or once
    // the user has said yes; false when it was cancelled. The volume is
    // looked up once for the question, the wipe and what its end says.
    bool ConfirmFreeSpaceWipe(const vx::FreeSpaceVolume& volume);
    // The wipe's own question, after `why`: the free space of `volumes`,
    // and what it `writes` there (FreeSpaceWrites of each), with a Help
    // button that opens the page on the wipe.
    bool AskFreeSpaceWipe(const std::string& why, const std::string& volumes, const std::string& writes);
    void WipeFreeSpace(const std::string& folder);
    bool RunFreeSpaceWipe(const std::string& folder);
    bool RunFreeSpaceWipe(const vx::FreeSpaceVolume& volume);

    // The erase of the user's Recycle Bin, asked about first, what stayed
    // told at the end, and the wipe offered where old clusters now lie.
    bool ConfirmBinErase(const vx::RecycleBin& bin);
    void EraseRecycleBin();
    void ReportBinErase(const vx::RecycleBin& bin, const vx::BinEraseOutcome& outcome);

    // Handlers, named after control and event.
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void ListView1Click();
    void AddDroppedItems(HDROP drop);

protected:
    void Loaded() override;
    void FormCreate() override;
    bool FormClose() override;
    void Command(int id, int code) override;
    LRESULT Notify(const NMHDR& header) override;
    bool Dispatch(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void Resized() override;

private:
    void ShowHint(const std::string& hint);
    // The folder browser; false when nothing usable was chosen.
    bool ChooseFolder(const char* title, std::string& path);

    void FitPathColumn();
    void FillBannerFromPicture();

    vx::SelectionList list_;
    vx::Settings settings_;
    vx::UniqueGdiObject banner_;
    vx::UniqueGdiObject bannerFill_;  // the banner's last column, for the rest of the banner
    SIZE startSize_ = {};  // the smallest the window may be made
};

// What the wipe writes on one volume, as its question says it: "4.0 MB of
// zeros into the free space of drive Q:".
std::string FreeSpaceWrites(uint64_t freeBytes, const std::string& volume);

// The program's main window.
extern TForm1* Form1;
