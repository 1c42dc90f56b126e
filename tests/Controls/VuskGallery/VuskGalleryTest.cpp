// A gallery dialog that shows every Vusk control of the first set on a skinned frame, on the real
// screen, and keeps a screenshot of the screen area and a rendering of the dialog in the results.
#include <gtest/gtest.h>
#include "Controls/Vusk/VuskAlphaPanel.h"
#include "Controls/Vusk/VuskAnimator.h"
#include "Controls/Vusk/VuskForm.h"
#include "Controls/Vusk/VuskImage.h"
#include "Controls/Vusk/VuskImageList.h"
#include "Controls/Vusk/VuskLabel.h"
#include "Controls/Vusk/VuskPanel.h"
#include "Controls/Vusk/VuskPngButton.h"
#include "Controls/Vusk/VuskProgress.h"
#include "tests/Controls/Vusk/VuskTestSkins.h"
#include "tests/Controls/VuskGallery/VuskGalleryCells.h"

using namespace vusk;
using namespace classlib;
using vusktest::Solid;

namespace {

// Handles this thread's messages for at least ms milliseconds. Timer ticks and paints reach the
// windows only through such a loop, so the animator, the progress bars and the first drawing of
// the dialog make progress while the test waits here.
void Pump(int ms)
{
    DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32. The time is tested between batches only, so a slow handler can stretch the wait.
    while (GetTickCount() - start < static_cast<DWORD>(ms)) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        // Gives up the processor between batches, so waiting does not spin and the loop ends up to
        // about 10 ms late.
        Sleep(10);
    }
}

// Builds a label on parent, with x and y in that parent's coordinates, and hands it to owner. The
// 10 by 10 size is only a starting value; a caller that needs a certain width sets the bounds
// again, as the cut label below does.
TVuskLabel* Label(TComponent* owner, TWinControl* parent, int x, int y, const std::wstring& text, TColor color = 0x303030,
                  bool bold = false)
{
    auto* l = new TVuskLabel(owner);
    l->SetParent(parent);
    l->SetBounds(x, y, 10, 10);
    l->SetTransparent(true);
    l->SetParentFont(false);
    l->Font().SetName(L"Tahoma");
    l->Font().SetSize(9);
    l->Font().SetColor(color);
    if (bold) l->Font().SetStyle(fsBold);
    l->SetCaption(text);
    return l;
}

TVuskPngButton* Button(TComponent* owner, TWinControl* parent, const std::wstring& name, int x, int y, const std::wstring& caption)
{
    auto* b = new TVuskPngButton(owner);
    b->Name = name;
    b->SetParent(parent);
    b->SetBounds(x, y, 96, 28);
    b->SetImgButton(vusktest::ButtonStrip(40, 28, 6));
    b->SetButtonStateCount(6);
    // These are cut points, not margins: with cells 40 wide, 8 and 32 leave ends of 8 columns each
    // and 24 columns between them to fill the rest of a 96-pixel button.
    b->ImgSplit = TVuskPadding{8, 0, 32, 0};
    for (TFont* f : {&b->FontNormal, &b->FontOver, &b->FontDown, &b->FontDisable, &b->FontSelect, &b->FontFocus}) {
        f->SetName(L"Tahoma");
        f->SetSize(9);
        f->SetColor(clWhite);
    }
    // Must follow the loop, which sets all six state fonts to white; before it, the grey would be
    // overwritten.
    b->FontDisable.SetColor(0x404040);
    b->SetCaption(caption);
    return b;
}

}  // namespace

// Builds the whole dialog first, then sets the states, shows it and pumps messages, and only then
// checks and captures it. The three pictures come from different sources: the controls' own
// rendering, that rendering laid over the shadow bitmap, and the window's surface.
TEST(VuskGallery, EveryControlOnASkinnedDialog)
{
    auto* host = new TForm(nullptr, L"TCorvaneVuskGallery");
    host->BorderStyle = TBorderStyle::bsNone;
    host->SetBounds(80, 60, 640, 420);
    auto* frame = new TVuskForm(host);
    frame->SetParent(host);
    frame->SupportResize = true;
    frame->ImgForm = vusktest::AlphaFrame(96, 3, 34);
    // Cut at 20 and 76 across and at 34 and 76 down, the 96-pixel picture keeps 20 pixels left,
    // right and below, and 34 above, the same as CaptionHeight.
    frame->FormSplit = TVuskPadding{20, 34, 76, 76};
    frame->ImgBorder = vusktest::ShadowImage(48, 14);
    // The 48-pixel shadow picture cut at 14 and 34 leaves edges of 14 pixels on every side, equal
    // to ShadowWidth. Change the three together.
    frame->BoderSplit = TVuskPadding{14, 14, 34, 34};
    frame->ShadowWidth = 14;
    frame->ImgLogo = vusktest::DiscStrip(18, 1);
    frame->ImgGrip = Solid(10, 10, 0x80204060);
    frame->CaptionHeight = 34;
    frame->CaptionFont.SetName(L"Tahoma");
    frame->CaptionFont.SetSize(10);
    frame->CaptionFont.SetStyle(fsBold);
    frame->CaptionFont.SetColor(clWhite);
    frame->SetCaption(L"Vusk gallery");
    frame->FormBtns = FormBtn(TVuskFormBtn::WbiMenu) | FormBtn(TVuskFormBtn::WbiMinimize) |
                      FormBtn(TVuskFormBtn::WbiMaximize) | FormBtn(TVuskFormBtn::WbiSkin);
    frame->ImgBtnClose = vusktest::CaptionStrip(24, 0);
    frame->ImgBtnMin = vusktest::CaptionStrip(24, 1);
    frame->ImgBtnMax = vusktest::CaptionStrip(24, 2);
    frame->ImgBtnRestore = vusktest::CaptionStrip(24, 3);
    frame->ImgBtnMenu = vusktest::CaptionStrip(24, 4);
    frame->ImgBtnSkin = vusktest::CaptionStrip(24, 5);
    frame->BtnTopFix = 5;
    frame->BtnMargin = 2;

    Label(host, frame, 16, 46, L"Labels, buttons and tabs", 0x603010, true);
    Label(host, frame, 16, 66, L"A plain transparent label on the frame.");
    auto* cut = Label(host, frame, 16, 84, L"A label whose caption is cut");
    cut->SetEllipsisPosition(TEllipsisPosition::epEndEllipsis);
    cut->SetBounds(16, 84, 110, 16);

    auto* push = Button(host, frame, L"btnPush", 16, 108, L"Push");
    push->SetGraph(vusktest::DiscStrip(16, 1));
    Button(host, frame, L"btnLong", 118, 108, L"Caption too long to fit");
    auto* off = Button(host, frame, L"btnOff", 220, 108, L"Disabled");
    std::vector<TVuskPngButton*> tabs;
    // The tabs start at 116-pixel, 216-pixel style steps of 100 and are 96 wide, so 4 pixels stay
    // free between them. The shared GroupIndex puts them in one group, of which the second is
    // selected later.
    for (int i = 0; i < 3; ++i) {
        auto* t = Button(host, frame, L"tab" + std::to_wstring(i), 16 + i * 100, 146, L"Tab " + std::to_wstring(i + 1));
        t->CanSelect = true;
        t->ButtonTab = true;
        t->GroupIndex = 1;
        tabs.push_back(t);
    }

    // Picture panel with a transparent animator, a label and two progress bars on it.
    auto* panel = new TVuskPanel(host);
    panel->SetParent(frame);
    panel->SetBounds(16, 186, 300, 130);
    panel->SetPicture(TVuskPanelState::WpsNormal, vusktest::Gradient(300, 130, 0xFF2A5A9A, 0xFFE8C060));
    Label(host, panel, 70, 12, L"Panel, animator and progress", clWhite, true);
    auto* ani = new TVuskAnimator(host);
    ani->SetParent(panel);
    ani->SetBounds(12, 8, 48, 48);
    ani->SetTransparent(true);
    ani->ImgAni = vusktest::SpinnerStrip(48, 8);
    ani->FrameCount = 8;
    ani->DrawInterval = 100;
    ani->SetStatus(TVuskAniState::WaRuning);
    auto* bar = new TVuskProgress(host);
    bar->SetParent(panel);
    bar->SetBounds(12, 70, 276, 14);
    bar->SetTransparent(true);
    bar->ImgBack = Solid(30, 14, 0x60FFFFFF);
    bar->ImgFront = Solid(30, 14, 0xFF30B050);
    bar->ImgLoad = Solid(30, 14, 0x9030B050);
    bar->ImgAni = Solid(24, 14, 0x70FFFFFF);
    bar->ImgSplit = TVuskPadding{4, 0, 26, 0};
    bar->SetAniActive(true);
    auto* vbar = new TVuskProgress(host);
    vbar->SetParent(panel);
    vbar->SetKind(TVuskProgressKind::WpVer);
    vbar->SetBounds(270, 92, 14, 34);
    vbar->SetTransparent(true);
    vbar->ImgBack = Solid(14, 30, 0x60FFFFFF);
    vbar->ImgFront = Solid(14, 30, 0xFFE05030);
    // The same cuts as the horizontal bars, turned to run along the height: 4 rows at each end and
    // 22 between them.
    vbar->ImgSplit = TVuskPadding{0, 4, 0, 26};
    auto* hbar2 = new TVuskProgress(host);
    hbar2->SetParent(panel);
    hbar2->SetBounds(12, 100, 240, 14);
    hbar2->SetTransparent(true);
    hbar2->ImgBack = Solid(30, 14, 0x40000000);
    hbar2->ImgFront = Solid(30, 14, 0xFF3060D0);
    hbar2->ImgSplit = TVuskPadding{4, 0, 26, 0};

    // Alpha panel card with an image, an image-list glyph button and a label.
    auto* card = new TVuskAlphaPanel(host);
    card->SetParent(frame);
    card->SetBounds(336, 46, 284, 270);
    card->SetImgBack(vusktest::AlphaFrame(40, 8, 0, 0xFFFFFFFF));
    card->SetImgSplit(TVuskPadding{10, 10, 30, 30});
    card->SetAlpha(190);
    Label(host, card, 14, 12, L"Alpha panel, image and image list", 0x603010, true);
    auto* img = new TVuskImage(host);
    img->SetParent(card);
    img->SetBounds(14, 36, 120, 90);
    img->SetStretch(true);
    img->SetCenter(true);
    img->SetTransparent(true);
    img->SetPng(vusktest::Gradient(160, 90, 0xFFC03030, 0xFF3030C0));
    auto* list = new TVuskImageList(host);
    list->SetImage(vusktest::DiscStrip(24, 6));
    list->ImgWidth = 24;
    auto* glyph = Button(host, card, L"btnGlyph", 150, 36, L"Glyph");
    glyph->SetImgList(list);
    glyph->ImgIndex = 2;
    auto* topGlyph = Button(host, card, L"btnTop", 150, 76, L"");
    topGlyph->SetGraph(vusktest::DiscStrip(20, 3));
    topGlyph->SetOffsets(2, 0, 0, 0);
    topGlyph->SetLayout(TVuskLayout::wlGlphyTop);
    Label(host, card, 14, 140, L"Image list cells:");
    auto* cells = new TVuskImage(host);
    cells->SetParent(card);
    cells->SetBounds(14, 160, 172, 30);
    cells->SetTransparent(true);
    // The callback holds the bare list pointer, so the list must outlive any painting of this
    // image; both have host as owner. At a step of 28, six cells of 24 end at 5 * 28 + 24 = 164,
    // inside the 172-pixel width.
    cells->OnAfterPaint = [list](TObject*, TBitmap32& canvas) {
        for (int i = 0; i < list->GetCount(); ++i) list->Draw(canvas, i * 28, 2, i);
    };

    host->FinishLoading();
    off->SetEnabled(false);
    tabs[1]->SetBtnStatus(TVuskBtnStatus::bsSelect);
    // The load value is kept above the position, 80 against 55, so the two parts of the bar end at
    // different places.
    bar->SetLoadValue(80);
    bar->SetPosition(55);
    vbar->SetPosition(70);
    hbar2->SetPosition(30);
    frame->UpdateSkinBackground(true);
    // Shows the window without activating it, so the test does not take the focus from another
    // window.
    ShowWindow(host->Handle(), SW_SHOWNOACTIVATE);
    Pump(700);
    // Hover the push button so one button shows its over state.
    push->MouseEnter();
    Pump(100);

    EXPECT_EQ(ani->Status(), TVuskAniState::WaRuning);
    EXPECT_TRUE(ani->Timer()->Enabled());
    EXPECT_TRUE(frame->BorderShown());
    EXPECT_FALSE(GetWindowLongPtrW(host->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_EQ(tabs[1]->BtnStatus(), TVuskBtnStatus::bsSelect);

    // The call creates one level at a time, so the parent comes first. The results are ignored
    // because an existing folder also counts as a failure.
    CreateDirectoryW(L"C:\\tests", nullptr);
    CreateDirectoryW(L"C:\\tests\\results", nullptr);
    // The dialog as the controls render it.
    TBitmap32 render;
    // This bitmap keeps its alpha for the cell walk below. That walk meets at least 22 controls
    // built here, 9 directly on the frame, 6 with the panel and 7 with the card, so its limit of
    // more than 20 fails if a branch is skipped.
    RenderControl(frame, render);
    TPngImage png;
    png.AssignFrom(render);
    // Opaque alpha is forced on the picture to be saved, not on render, where the cell check still
    // has to find transparent pixels.
    for (int y = 0; y < png.Height(); ++y)
        for (int x = 0; x < png.Width(); ++x) png.SetPixel(x, y, png.Pixel(x, y) | 0xFF000000);
    EXPECT_TRUE(png.SaveToFile(L"C:\\tests\\results\\vusk_gallery_render.png"));
    // No control draws a fully transparent or black cell.
    EXPECT_GT(vuskgallery::ExpectNoEmptyOrBlackCells(frame, render), 20);
    // The dialog over its shadow, from the frame's own bitmaps (the shadow window is layered).
    {
        // The shadow bitmap reaches ShadowWidth beyond the dialog on each side, hence the shift by
        // s when the body is laid on it.
        const TBitmap32& sh = frame->ShadowBitmap();
        const int s = frame->ShadowWidth;
        TBitmap32 both(sh.Width(), sh.Height());
        both.Clear(0xFFD8DCE0);
        AlphaBlendPremultiplied(both, 0, 0, sh);
        const TBitmap32& body = frame->NormalBitmap();
        // The frame's own bitmap serves as the mask: where its alpha is 0, as outside rounded
        // corners, the shadow stays visible. It is read with render's coordinates, so both must
        // have the same size.
        for (int y = 0; y < render.Height(); ++y)
            for (int x = 0; x < render.Width(); ++x)
                if (AlphaOf(body.Pixel(x, y)) != 0) both.SetPixel(x + s, y + s, render.Pixel(x, y) | 0xFF000000);
        TPngImage withShadow;
        withShadow.AssignFrom(both);
        EXPECT_TRUE(withShadow.SaveToFile(L"C:\\tests\\results\\vusk_gallery_with_shadow.png"));
    }
    // The dialog's window as the display shows it (read back from the window's surface).
    RECT wr;
    GetWindowRect(host->Handle(), &wr);
    TBitmap32 screen(wr.right - wr.left, wr.bottom - wr.top);
    // This DC covers the client area only; the borderless style makes that the whole window, so
    // the size from GetWindowRect fits. The later comparison at 320, 370 lies below the panel and
    // the card, which both end at 316, on bare frame.
    HDC sdc = GetDC(host->Handle());
    BitBlt(screen.Handle(), 0, 0, screen.Width(), screen.Height(), sdc, 0, 0, SRCCOPY);
    ReleaseDC(host->Handle(), sdc);
    // GDI may hold drawing calls back in a batch, so the copy is completed before its pixels are
    // read directly.
    GdiFlush();
    TPngImage shot;
    shot.AssignFrom(screen);
    // A copy from a window surface carries no dependable alpha, so it is set to opaque here, and
    // the comparison below masks it out.
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x) shot.SetPixel(x, y, shot.Pixel(x, y) | 0xFF000000);
    EXPECT_TRUE(shot.SaveToFile(L"C:\\tests\\results\\vusk_gallery_screen.png"));
    // The rendered dialog and the screen agree in the middle of the frame body.
    EXPECT_EQ(render.Pixel(320, 370) & 0xFFFFFF, screen.Pixel(320, 370) & 0xFFFFFF);
    // The components were created with host as owner, so this one delete ends the dialog. The
    // checks in this test body are EXPECT, not ASSERT, so a failed one still gets here.
    delete host;
}
