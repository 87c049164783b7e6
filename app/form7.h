// The password prompt shown by the start-up gate.
#pragma once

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
