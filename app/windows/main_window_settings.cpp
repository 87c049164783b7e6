// The main window's settings record, password gate and Options command.
#include "main_window.h"

#include "app/operations/explorer_integration.h"
#include "app/operations/settings_store.h"
#include "app/windows/options_window.h"
#include "app/windows/password_window.h"
#include "ui/application.h"

void TForm1::LoadSettings() {
    // A store whose key cannot be had reads as all defaults: the program
    // still has to reach the gate and its window.
    settings_ = vx::LoadSettingsFrom(vx::SettingsStore());
}

void TForm1::SaveSettings() {
    {
        vx::SettingsStore store;
        // A failed write throws past here, so a close in progress is
        // abandoned and the switch is not applied.
        vx::SaveSettingsTo(store, settings_);
    }
    ApplyExplorerIntegration(settings_.explorerEnabled);
}

bool TForm1::ApplyExplorerIntegration(bool enable) {
    return vx::ApplyExplorerIntegration(enable, settings_.menuCaption, vx::ProgramPath());
}

bool TForm1::AskPassword() {
    if (!settings_.passwordEnabled) return true;
    // One attempt; case and blanks count.
    std::optional<std::string> entered = PromptForPassword(Handle());
    if (entered && *entered == settings_.password) return true;
    ui::ShowMessageBox(Handle(), "Error: Incorrect Password!", "Vornimax", MB_ICONERROR);
    ui::app.Terminate();
    return false;
}

void TForm1::Button5Click() {
    if (EditOptions(Handle(), settings_)) SaveSettings();
}
