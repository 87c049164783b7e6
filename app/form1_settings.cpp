// The main window's settings record, password gate and Options command.
#include "form1.h"

#include "ui/application.h"
#include "explorer_integration.h"
#include "form6.h"
#include "form7.h"
#include "settings_store.h"

void TForm1::LoadSettings() {
    // A store whose key cannot be had reads as all defaults: the program
    // still has to reach the gate and its window.
    vx::Settings s = vx::LoadSettingsFrom(vx::SettingsStore());
    PasswordEnabled = s.passwordEnabled;
    ExplorerEnabled = s.explorerEnabled;
    Password = s.password;
    MenuCaption = s.menuCaption;
}

void TForm1::SaveSettings() {
    {
        vx::SettingsStore store;
        // A failed write throws past here, so a close in progress is
        // abandoned and the switch is not applied.
        vx::SaveSettingsTo(store, {PasswordEnabled, ExplorerEnabled, Password, MenuCaption});
    }
    ApplyExplorerIntegration(ExplorerEnabled);
}

bool TForm1::ApplyExplorerIntegration(bool enable) {
    return vx::ApplyExplorerIntegration(enable, MenuCaption, vx::ProgramPath());
}

bool TForm1::AskPassword() {
    if (!PasswordEnabled) return true;
    int result;
    std::string entered;
    {
        ui::Serving<TForm7> form(Form7, Handle(), false);
        result = form->ShowModal();
        entered = form->Text(TForm7::Edit1);
    }
    // One attempt; case and blanks count.
    if (result == IDOK && entered == Password) return true;
    ui::ShowMessageBox(Handle(), "Error: Incorrect Password!", "Vornimax", MB_ICONERROR);
    ui::app.Terminate();
    return false;
}

void TForm1::Button5Click() {
    bool passwordOn, explorerOn;
    std::string password, caption;
    {
        ui::Serving<TForm6> form(Form6, Handle(), false);
        form->SetChecked(TForm6::CheckBox1, PasswordEnabled);
        form->SetChecked(TForm6::CheckBox2, ExplorerEnabled);
        // Setting the boxes runs their change handlers, so a stored password
        // opens with "Enable Password" ticked.
        form->SetText(TForm6::Edit1, Password);
        form->SetText(TForm6::Edit2, Password);
        form->SetText(TForm6::Edit3, MenuCaption);
        if (form->ShowModal() != IDOK) return;
        passwordOn = form->Checked(TForm6::CheckBox1);
        explorerOn = form->Checked(TForm6::CheckBox2);
        password = form->Text(TForm6::Edit1);
        caption = form->Text(TForm6::Edit3);
    }
    PasswordEnabled = passwordOn;
    ExplorerEnabled = explorerOn;
    Password = passwordOn ? password : std::string();
    // With the integration off, an edited caption is dropped and the stored
    // one kept for the next time it is switched on.
    if (explorerOn) MenuCaption = caption;
    SaveSettings();
}
