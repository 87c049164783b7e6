// The hand-off run: the selection passed from the Explorer command.
#include "form1.h"

void TForm1::RunHandOff(const std::string&) {}
