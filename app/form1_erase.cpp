// The main window's Erase command.
#include "form1.h"

bool TForm1::ConfirmErase(int) { return false; }

bool TForm1::WipeFile(const std::string&) { return false; }

void TForm1::Button4Click() {}
