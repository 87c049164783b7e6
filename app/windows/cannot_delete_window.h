// The cannot-delete prompt: names a file of a folder tree that could not be
// wiped and the folder that holds it, and asks Try Again, Skip or Stop.
#pragma once

#include <windows.h>

#include <string>

#include "app/operations/erase_engine.h"
#include "ui/form.h"

class TForm5 : public ui::Form {
public:
    enum Id { Label1 = 100, Image1, Button1, Button2, Button3, Label2 };

    TForm5();

protected:
    void Loaded() override;
};

// The prompt while it is shown; nullptr otherwise.
extern TForm5* Form5;

// Asks about one file on a new prompt owned by `owner` (the erase window,
// which it stays above) and frees it again: Try Again, Skip, or Stop (also
// for Esc and any other way of closing it).
vx::CannotDeleteAnswer AskCannotDelete(HWND owner, const std::string& fileName, const std::string& folderName);
