// The Options window ("Options"): password protection on the first tab,
// the Explorer integration on the second, what the free-space wipe reaches
// on the third.
#pragma once

#include <windows.h>

#include <string>

#include "app/operations/settings_store.h"

#include "ui/form.h"

// The entries of the Options window, by role.
enum class OptionsEntry { None, Password, PasswordAgain, MenuCaption };

struct OptionsEntryProblem {
    const char* message = nullptr;  // nullptr: the entries can be taken
    OptionsEntry entry = OptionsEntry::None;  // the entry the message is about
};

class TForm6 : public ui::Form {
public:
    enum Id {
        PageControl1 = 100, TabSheet1, Label1, CheckBox1, Label2, Edit1, Label3, Edit2,
        TabSheet2, Label4, CheckBox2, Label5, Edit3, Panel1, Button1, Button2,
        TabSheet3, Label6, CheckBox3,
    };

    TForm6();

    void Edit1Change();
    void Edit2Change();
    void Button1Click();

protected:
    void Loaded() override;
    void Command(int id, int code) override;
    LRESULT Notify(const NMHDR& header) override;

private:
    void ShowSheet(int index);
    // Shows the sheet of an entry and puts the focus into it, its text
    // selected, so that the user can put it right at once.
    void FocusEntry(OptionsEntry entry);
};

// The Options window while it is open; nullptr otherwise.
extern TForm6* Form6;

// Shows `settings` in a new Options window owned by `owner`. OK takes the
// entries into `settings` and returns true; any other way out changes
// nothing. With the password off, the password is cleared; with the
// integration off, an edited caption is dropped and the stored one kept for
// the next time it is switched on.
bool EditOptions(HWND owner, vx::Settings& settings);

// What is wrong with the entries of the Options window, checked in a fixed
// order. A box that is not ticked has its entries ignored; "empty" means no
// characters at all.
OptionsEntryProblem OptionsEntryError(bool passwordOn, const std::string& password, const std::string& again,
                                      bool explorerOn, const std::string& caption);
