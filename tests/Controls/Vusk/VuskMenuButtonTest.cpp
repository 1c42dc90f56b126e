// The Vusk look of the split button: parts cut from the strip, hover, press and click per part.
#include <gtest/gtest.h>

#include "Controls/Vusk/VuskMenuButton.h"
#include "Controls/Vusk/VuskPopupMenu.h"
#include "classlib/Forms.h"
#include "classlib/ImgList.h"

using namespace vusk;

namespace {

TPngImage Strip(int cellW, int h, int cells)
{
    TPngImage p;
    p.CreateBlank(classlib::COLOR_RGBALPHA, 8, cellW * cells, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < cellW * cells; ++x)
            p.SetPixel(x, y, 0xFF000000u | static_cast<unsigned>(10 * (x / cellW + 1)) << 16 | static_cast<unsigned>(x % cellW));
    return p;
}

struct Host {
    classlib::TForm* form = new classlib::TForm(nullptr, L"TCorvaneVuskTestHost");
    TVuskMenuButton* btn;
    TVuskPopupMenu* menu;
    int lefts = 0, rights = 0;
    Host()
    {
        form->SetBounds(30, 30, 300, 120);
        btn = new TVuskMenuButton(form);
        btn->SetParent(form);
        btn->SetBounds(10, 10, 60, 20);
        btn->ImgButton = Strip(150, 30, 4);
        btn->BtnStateCount = 4;
        btn->ButtonSplitX = 124;
        menu = new TVuskPopupMenu(form);
        btn->BtnMenu = menu;
        btn->SetCaption(L"Allow");
        btn->OnLeftBtnClick = [this](classlib::TObject*) { ++lefts; };
        btn->OnRightBtnClick = [this](classlib::TObject*) { ++rights; };
    }
    ~Host() { delete form; }
};

TEST(VuskMenuButton, SplitPngAtCutsColumnsWithTheirAlpha) {
    TPngImage p = Strip(10, 4, 2), l, r;
    ASSERT_TRUE(SplitPngAt(p, 7, l, r));
    EXPECT_EQ(l.Width(), 7);
    EXPECT_EQ(r.Width(), 13);
    EXPECT_EQ(l.Pixel(6, 2), p.Pixel(6, 2));
    EXPECT_EQ(r.Pixel(0, 1), p.Pixel(7, 1));
    EXPECT_FALSE(SplitPngAt(p, 21, l, r));
    EXPECT_FALSE(SplitPngAt(TPngImage(), 1, l, r));
}

TEST(VuskMenuButton, BeforeLoadingNoPartIsHoveredAndNothingFires) {
    Host h;
    EXPECT_EQ(h.btn->LeftRect().left, -1);
    h.btn->MouseMove(0, 5, 5);
    h.btn->MouseDown(classlib::TMouseButton::mbLeft, 0, 5, 5);
    h.btn->MouseUp(classlib::TMouseButton::mbLeft, 0, 5, 5);
    EXPECT_EQ(h.lefts + h.rights, 0);
}

TEST(VuskMenuButton, PartsHoverPressAndClickOnTheirOwn) {
    Host h;
    h.form->FinishLoading();
    // The size of one cell, whatever the form gave it.
    EXPECT_EQ(h.btn->Width(), 150);
    EXPECT_EQ(h.btn->Height(), 30);
    EXPECT_EQ(h.btn->LeftRect().right, 124);
    EXPECT_EQ(h.btn->RightRect().left, 124);
    EXPECT_EQ(h.btn->RightRect().right, 150);
    EXPECT_EQ(h.btn->LeftPiece(), 0);
    h.btn->MouseMove(0, 20, 10);
    EXPECT_EQ(h.btn->LeftPiece(), 1);
    EXPECT_EQ(h.btn->RightPiece(), 0);
    h.btn->MouseDown(classlib::TMouseButton::mbLeft, 0, 20, 10);
    EXPECT_EQ(h.btn->LeftPiece(), 2);
    h.btn->MouseUp(classlib::TMouseButton::mbLeft, 0, 20, 10);
    EXPECT_EQ(h.lefts, 1);
    // A press on the left part released over the right part fires nothing, and the reverse.
    h.btn->MouseDown(classlib::TMouseButton::mbLeft, 0, 20, 10);
    h.btn->MouseMove(0, 130, 10);
    EXPECT_TRUE(h.btn->Parts().RightOver);
    h.btn->MouseUp(classlib::TMouseButton::mbLeft, 0, 130, 10);
    EXPECT_EQ(h.lefts, 1);
    EXPECT_EQ(h.rights, 0);
    h.btn->MouseDown(classlib::TMouseButton::mbLeft, 0, 130, 10);
    h.btn->MouseMove(0, 20, 10);
    h.btn->MouseUp(classlib::TMouseButton::mbLeft, 0, 20, 10);
    EXPECT_EQ(h.lefts, 1);
    EXPECT_EQ(h.rights, 0);
    h.btn->DoMouseLeave();
    EXPECT_FALSE(h.btn->Parts().LeftOver || h.btn->Parts().RightOver);
    h.btn->SetEnabled(false);
    EXPECT_EQ(h.btn->LeftPiece(), 3);
    // Without a menu no pictures are drawn.
    h.btn->BtnMenu = nullptr;
    EXPECT_EQ(h.btn->LeftPiece(), -1);
}

}  // namespace

namespace {

// The first column where two paintings of the button differ (-1 when none does).
int FirstDifferentColumn(const TBitmap32& a, const TBitmap32& b)
{
    for (int x = 0; x < a.Width(); ++x)
        for (int y = 0; y < a.Height(); ++y)
            if (a.Pixel(x, y) != b.Pixel(x, y)) return x;
    return -1;
}

TBitmap32 Painted(TVuskMenuButton* btn)
{
    TBitmap32 out(btn->Width(), btn->Height());
    out.Clear(0);
    btn->PaintTo(out, POINT{0, 0});
    return out;
}

}  // namespace

// The icon of ImageList/ImgIndex is drawn 2 pixels from the left edge, centred in height, and the
// caption's box starts after it (the centred caption moves by half the icon's width and 2 pixels).
TEST(VuskMenuButton, TheIconGoesBeforeTheCaption) {
    Host h;
    h.form->FinishLoading();
    auto* icons = new classlib::TImageList(h.form, 16, 16);
    TBitmap32 green(16, 16);
    green.Clear(0xFF20C040);
    icons->Add(green);
    const std::wstring caption = h.btn->Caption();
    h.btn->SetCaption(L"");
    const TBitmap32 bare = Painted(h.btn);
    h.btn->SetCaption(caption);
    const TBitmap32 plain = Painted(h.btn);
    const int textLeft = FirstDifferentColumn(bare, plain);
    ASSERT_GT(textLeft, 2);
    EXPECT_FALSE(h.btn->CaptionCut());

    h.btn->SetImageList(icons);
    h.btn->SetImgIndex(0);
    const TBitmap32 withIcon = Painted(h.btn);
    EXPECT_EQ(withIcon.Pixel(2, 7), 0xFF20C040u);
    EXPECT_EQ(withIcon.Pixel(17, 22), 0xFF20C040u);
    EXPECT_NE(withIcon.Pixel(1, 7), 0xFF20C040u);
    EXPECT_NE(withIcon.Pixel(18, 15), 0xFF20C040u);
    h.btn->SetCaption(L"");
    const TBitmap32 iconOnly = Painted(h.btn);
    h.btn->SetCaption(caption);
    const int movedLeft = FirstDifferentColumn(iconOnly, withIcon);
    EXPECT_NEAR(movedLeft - textLeft, (16 + 2) / 2, 1);
    // Some caption fits without the icon and is cut with it: the icon narrows the caption's box.
    bool narrowed = false;
    for (std::wstring text = L"W"; text.size() < 40 && !narrowed; text += L"W") {
        h.btn->SetCaption(text);
        h.btn->SetImageList(nullptr);
        Painted(h.btn);
        const bool cutWithout = h.btn->CaptionCut();
        h.btn->SetImageList(icons);
        Painted(h.btn);
        narrowed = !cutWithout && h.btn->CaptionCut();
    }
    EXPECT_TRUE(narrowed);
    // An index outside the list draws no icon; a freed list is forgotten.
    h.btn->SetCaption(L"");
    h.btn->SetImgIndex(1);
    EXPECT_EQ(Painted(h.btn).Pixel(10, 15), bare.Pixel(10, 15));
    h.btn->SetImgIndex(0);
    delete icons;
    EXPECT_EQ(h.btn->ImageList(), nullptr);
    EXPECT_EQ(Painted(h.btn).Pixel(10, 15), bare.Pixel(10, 15));
}
