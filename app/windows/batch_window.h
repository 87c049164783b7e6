// The adding / preparing progress window, and the batch it runs: items
// taken one by one with their name shown, a Cancel button, and the main
// window disabled for the whole batch.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ui/form.h"

class TForm8 : public ui::Form {
public:
    enum Id { Label2 = 100, Label1, ProgressBar1, Button1 };

    TForm8();
    bool CancelRequested = false;

    // "&Cancel": only raises the flag; the batch looks at it before its
    // next item.
    void Button1Click();

protected:
    void Command(int id, int code) override;
};

// The window while a batch runs; nullptr otherwise.
extern TForm8* Form8;

// Runs a batch of `count` items under a new TForm8 showing `text`: for each
// item, stops if Cancel was clicked, shows nameOf(i) in Label1, advances the
// bar, lets pending messages through, then calls work(i). However the batch
// ends, even by an exception, the window is destroyed and `mainWindow` is
// enabled again. Returns false when the batch was cancelled.
bool RunItemBatch(HWND mainWindow, const std::string& text, size_t count,
                  const std::function<std::string(size_t)>& nameOf, const std::function<void(size_t)>& work);
