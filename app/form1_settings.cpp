// The main window's settings record, password gate and Options command.
#include "form1.h"

void TForm1::LoadSettings() {
    PasswordEnabled = false;
    ExplorerEnabled = false;
    Password.clear();
    MenuCaption = "&Delete by Vornimax";
}

void TForm1::SaveSettings() {}

bool TForm1::AskPassword() { return true; }

bool TForm1::ApplyExplorerIntegration(bool) { return false; }

void TForm1::Button5Click() {}
