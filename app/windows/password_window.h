// The password prompt ("Need Password") shown by the start-up gate.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "ui/form.h"

class TForm7 : public ui::Form {
public:
    enum Id { Label1 = 100, Label2, Edit1, Button1, Button2 };

    TForm7();

protected:
    void Loaded() override;
    bool Dispatch(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
};

// The prompt while the gate runs; nullptr otherwise.
extern TForm7* Form7;

// Asks for the password on a new prompt owned by `owner`: what was typed
// when OK (or Enter) ended it, nothing when it was cancelled or closed.
std::optional<std::string> PromptForPassword(HWND owner);
