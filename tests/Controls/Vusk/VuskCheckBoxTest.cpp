// The Vusk look of the check box: cells by state, the press toggles, radio items of one parent.
#include <gtest/gtest.h>

#include "Controls/Vusk/VuskCheckBox.h"
#include "classlib/Forms.h"

using namespace vusk;

namespace {

TPngImage Strip(int cellW, int h, int cells)
{
    TPngImage p;
    p.CreateBlank(classlib::COLOR_RGBALPHA, 8, cellW * cells, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < cellW * cells; ++x) p.SetPixel(x, y, 0xFF000000u | static_cast<unsigned>(10 * (x / cellW + 1)) << 16);
    return p;
}

struct Host {
    classlib::TForm* form = new classlib::TForm(nullptr, L"TCorvaneVuskTestHost");
    Host() { form->SetBounds(30, 30, 300, 120); }
    ~Host() { delete form; }
    TVuskCheckBox* Add(int top, bool radio)
    {
        auto* c = new TVuskCheckBox(form);
        c->SetParent(form);
        c->SetBounds(10, top, 150, 20);
        c->SetImgCheckBox(Strip(16, 16, 8));
        c->SetImgRadioBox(Strip(16, 16, 8));
        c->SetRadioItem(radio);
        c->SetCaption(L"Caption");
        return c;
    }
};

TEST(VuskCheckBox, CellsByStateAndTheTickAtThePress) {
    Host h;
    auto* c = h.Add(10, false);
    h.form->FinishLoading();
    ASSERT_EQ(c->CellCount(), 8);
    EXPECT_EQ(c->Height(), 16);   // the cell's height
    EXPECT_EQ(c->CurrentCell(), 0);
    c->DoMouseEnter();
    EXPECT_EQ(c->CurrentCell(), 2);
    c->MouseDown(classlib::TMouseButton::mbRight, 0, 5, 5);
    EXPECT_FALSE(c->Checked);   // the right button changes nothing
    c->MouseDown(classlib::TMouseButton::mbLeft, 0, 5, 5);
    EXPECT_TRUE(c->Checked);    // at the press, not the release
    EXPECT_EQ(c->CurrentCell(), 5);
    c->MouseUp(classlib::TMouseButton::mbLeft, 0, 5, 5);
    EXPECT_EQ(c->CurrentCell(), 3);
    c->DoMouseLeave();
    EXPECT_EQ(c->CurrentCell(), 1);
    c->SetEnabled(false);
    EXPECT_EQ(c->CurrentCell(), 7);
    // A strip that does not divide gives no box.
    TPngImage odd;
    odd.CreateBlank(classlib::COLOR_RGBALPHA, 8, 121, 16);
    c->SetImgCheckBox(odd);
    c->CutCells();
    EXPECT_EQ(c->CurrentCell(), -1);
}

TEST(VuskCheckBox, RadioItemsOfOneParentAndTheCutCaptionHint) {
    Host h;
    auto* a = h.Add(10, true);
    auto* b = h.Add(40, true);
    h.form->FinishLoading();
    int checks = 0;
    a->OnCheck = [&](classlib::TObject*) { ++checks; };
    a->DoMouseEnter();
    a->MouseDown(classlib::TMouseButton::mbLeft, 0, 5, 5);
    a->MouseUp(classlib::TMouseButton::mbLeft, 0, 5, 5);
    EXPECT_TRUE(a->Checked);
    // A ticked radio item stays ticked when clicked.
    a->MouseDown(classlib::TMouseButton::mbLeft, 0, 5, 5);
    a->MouseUp(classlib::TMouseButton::mbLeft, 0, 5, 5);
    EXPECT_TRUE(a->Checked);
    EXPECT_EQ(checks, 1);
    a->DoMouseLeave();
    b->DoMouseEnter();
    b->MouseDown(classlib::TMouseButton::mbLeft, 0, 5, 5);
    EXPECT_TRUE(b->Checked);
    EXPECT_FALSE(a->Checked);
    b->MouseUp(classlib::TMouseButton::mbLeft, 0, 5, 5);
    b->DoMouseLeave();

    // A caption that fits never becomes the hint; once cut, it shows on each later entry.
    h.form->Show();
    a->Redraw();
    EXPECT_FALSE(a->CaptionCut());
    a->DoMouseEnter();
    EXPECT_NE(a->Hint, L"Caption");
    a->DoMouseLeave();
    a->SetBounds(10, 10, 40, 16);
    a->SetCaption(L"A caption far too long for the box");
    a->Redraw();
    EXPECT_TRUE(a->CaptionCut());
    a->Hint.clear();
    a->DoMouseEnter();
    EXPECT_EQ(a->Hint, L"A caption far too long for the box");
    a->DoMouseLeave();
    EXPECT_EQ(a->Hint, L"");
}

}  // namespace
