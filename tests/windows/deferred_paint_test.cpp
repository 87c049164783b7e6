// Controls whose painting waits for the form's timer: what a caller reads,
// what the control holds, and that waiting never shows a hidden control.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include "app/windows/erase_window.h"
#include "test_support.h"
#include "ui/application.h"

using namespace vxtest;

namespace {

int BarPosition(TForm4& form, int id) { return static_cast<int>(SendMessageA(form.Item(id), PBM_GETPOS, 0, 0)); }

}  // namespace

TEST(DeferredPainting, ChangesCountAtOnceAndReachTheControlsByTheNextPaint) {
    TForm4 form;
    form.Create();
    form.Show();
    form.SetProgressRange(TForm4::ProgressBar1, 3);

    form.ShowText(TForm4::L1, "first & second");
    form.ShowText(TForm4::L2, "gone");
    for (int i = 0; i < 5; ++i) form.StepProgress(TForm4::ProgressBar1);
    // The form's answers are current; the controls wait for the paint.
    EXPECT_EQ(form.Text(TForm4::L1), "first & second");
    EXPECT_EQ(form.ProgressPosition(TForm4::ProgressBar1), 3);  // held at its end
    EXPECT_EQ(WindowText(form.Item(TForm4::L1)), "L1");
    EXPECT_EQ(BarPosition(form, TForm4::ProgressBar1), 0);

    // Hiding a waiting control sticks once it is painted; a hidden bar is
    // stepped at once and stays hidden.
    form.SetVisible(TForm4::L2, false);
    form.StepProgress(TForm4::ProgressBar2);
    EXPECT_EQ(BarPosition(form, TForm4::ProgressBar2), 1);

    EXPECT_TRUE(WaitUntil([&] { return WindowText(form.Item(TForm4::L1)) == "first & second"; }, 2000));
    EXPECT_EQ(BarPosition(form, TForm4::ProgressBar1), 3);
    EXPECT_TRUE(IsWindowVisible(form.Item(TForm4::L1)));
    EXPECT_TRUE(IsWindowVisible(form.Item(TForm4::ProgressBar1)));
    EXPECT_EQ(WindowText(form.Item(TForm4::L2)), "gone");
    form.PaintDeferred();  // what the timer does next time
    EXPECT_FALSE(IsWindowVisible(form.Item(TForm4::L2)));
    EXPECT_FALSE(IsWindowVisible(form.Item(TForm4::ProgressBar2)));

    // A text set outright replaces one still waiting.
    form.ShowText(TForm4::L1, "waiting");
    form.SetText(TForm4::L1, "set");
    form.PaintDeferred();
    EXPECT_EQ(WindowText(form.Item(TForm4::L1)), "set");
    EXPECT_EQ(form.Text(TForm4::L1), "set");
}
