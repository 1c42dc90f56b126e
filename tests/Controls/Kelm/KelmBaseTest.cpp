// The drawing model's repairs: page redraws and late controls leave no ghosts, covering panels and
// the pages on them draw true without snapshots of what lies beneath them, text draws put the
// previous font back and reuse one work surface, the frame image and its corner cuts, pages get
// their show and hide events and take their controls to a new root, popups get their root one way,
// and the default skin is reached through one place.
#include <gtest/gtest.h>
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmPopup.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmPanel.h"

using namespace classlib;
using namespace kelm;

namespace {

// A windowless or windowed probe painting one flat (possibly half-transparent) colour.
class TFlat : public TKelmGraphicControl {
public:
    TFlat(TComponent* o, TColor32 c) : TKelmGraphicControl(o), color(c) {}
    void Draw(TBitmap32& buf) override { buf.FillRectTS(GetRootRect(), color); }
    TColor32 color;
};

class TFlatPanel : public TKelmParentControl {
public:
    TFlatPanel(TComponent* o, TColor32 c) : TKelmParentControl(o), color(c) {}
    void Draw(TBitmap32& buf) override
    {
        buf.CombineMode = TCombineMode::cmMerge;
        buf.FillRectTS(GetRootRect(), color);
    }
    TColor32 color;
};

class THost : public TForm {
public:
    THost() : TForm(nullptr, L"TCorvaneKelmBaseHost")
    {
        BorderStyle = TBorderStyle::bsNone;
        SetBounds(30, 30, 240, 160);
        frame = new TKelmForm(this);
        frame->SetParent(this);
        frame->SetColor(0x00204060);
        holder = new TFlatPanel(this, 0xFF808080);
        holder->SetBounds(10, 10, 200, 120);
        holder->SetParent(frame);
    }
    TKelmForm* frame;
    TFlatPanel* holder;
};

}  // namespace

TEST(KelmBase, PageRedrawLeavesAHalfTransparentChildUnchanged)
{
    auto* host = new THost();
    auto* page = new TKelmFrameControl(host);
    page->SetBounds(10, 10, 150, 90);
    page->SetParent(host->holder);
    page->Show();
    auto* glass = new TFlatPanel(host, 0x80FFFFFF);
    glass->SetBounds(10, 10, 60, 40);
    glass->SetParent(page);
    host->FinishLoading();
    const TBitmap32& buf = *host->frame->BackBuffer;
    // Root coordinates: holder 10 + page 10 + glass 10.
    const TColor32 first = buf.Pixel(35, 35);
    EXPECT_NE(first, 0xFF808080u) << "the half-transparent child is drawn";
    page->Redraw();
    page->Redraw();
    EXPECT_EQ(buf.Pixel(35, 35), first);
    delete host;
}

TEST(KelmBase, AControlMadeAfterLayoutDrawsOverItsOwnSnapshot)
{
    auto* host = CreateLoaded<THost>();
    auto* late = new TFlat(host, 0x80FF0000);
    late->SetBounds(20, 20, 30, 20);
    late->SetParent(host->holder);
    late->Redraw();
    const TColor32 once = host->frame->BackBuffer->Pixel(35, 35);
    late->Redraw();
    late->Redraw();
    EXPECT_EQ(host->frame->BackBuffer->Pixel(35, 35), once);
    // A windowed control made late is drawn on its first request too.
    auto* latePanel = new TFlatPanel(host, 0xFF00FF00);
    latePanel->SetBounds(100, 20, 20, 20);
    latePanel->SetParent(host->holder);
    latePanel->Redraw();
    EXPECT_EQ(host->frame->BackBuffer->Pixel(115, 35), 0xFF00FF00u);
    delete host;
}

// A white panel covers its rectangle: neither it nor the page on it keeps a copy of what lies
// beneath; hiding the page or the panel, fading the panel and redrawing them again still show
// exactly what lies beneath, with no leftover and no control blended over its own old picture.
TEST(KelmBase, CoveringPanelsAndTheirPagesDrawTrueWithoutSnapshots)
{
    auto* host = new TForm(nullptr, L"TCorvaneKelmBaseHost");
    host->BorderStyle = TBorderStyle::bsNone;
    host->SetBounds(30, 30, 240, 160);
    auto* frame = new TKelmForm(host);
    frame->SetParent(host);
    frame->SetColor(0x00204060);
    auto* panel = new TKelmPanel(host);
    panel->SetBounds(10, 10, 200, 120);
    panel->SetSurfaceColor(0x00FFFFFF);
    panel->SetParent(frame);
    auto* page = new TKelmFrameControl(host);
    page->SetBounds(10, 10, 150, 90);
    page->SetParent(panel);
    page->Show();
    auto* glass = new TFlatPanel(host, 0x80FF0000);
    glass->SetBounds(10, 10, 60, 40);
    glass->SetParent(page);
    auto* mark = new TFlat(host, 0x800000FF);
    mark->SetBounds(80, 10, 20, 20);
    mark->SetParent(page);
    host->FinishLoading();
    const TBitmap32& buf = *frame->BackBuffer;
    // Root coordinates: panel 10 + page 10 + glass 10 (or mark 80).
    const TColor32 fill = buf.Pixel(225, 145), white = 0xFFFFFFFF;
    ASSERT_NE(fill, white);
    EXPECT_FALSE(panel->HasBackground());
    EXPECT_FALSE(page->HasBackground());
    EXPECT_TRUE(glass->HasBackground()) << "a half-transparent control still keeps what lies beneath it";
    const TColor32 glassOnWhite = buf.Pixel(35, 35), markOnWhite = buf.Pixel(105, 35);
    EXPECT_EQ(glassOnWhite, MergePixel(0x80FF0000, white));
    EXPECT_EQ(markOnWhite, MergePixel(0x800000FF, white));
    EXPECT_EQ(buf.Pixel(150, 110), white);

    page->Redraw();
    page->Redraw();
    glass->Redraw();
    mark->Redraw();
    EXPECT_EQ(buf.Pixel(35, 35), glassOnWhite);
    EXPECT_EQ(buf.Pixel(105, 35), markOnWhite);

    page->Hide();
    page->Redraw();
    EXPECT_EQ(buf.Pixel(35, 35), white) << "the hidden page leaves the panel's fill";
    EXPECT_EQ(buf.Pixel(105, 35), white);
    page->Show();
    page->Redraw();
    EXPECT_EQ(buf.Pixel(35, 35), glassOnWhite);

    panel->Hide();
    EXPECT_EQ(buf.Pixel(35, 35), fill) << "the hidden panel leaves the frame's fill";
    EXPECT_EQ(buf.Pixel(150, 110), fill);
    panel->Show();
    EXPECT_EQ(buf.Pixel(35, 35), glassOnWhite);
    EXPECT_EQ(buf.Pixel(150, 110), white);

    // Faded, the panel no longer covers: it is drawn over the frame's fill, once, however often.
    panel->SetAlpha(128);
    const TColor32 faded = buf.Pixel(150, 110);
    EXPECT_NE(faded, white);
    EXPECT_NE(faded, fill);
    TBitmap32 surface(1, 1);
    surface.Clear(white);
    FadeRect(surface, surface.BoundsRect(), 128);
    EXPECT_EQ(faded, MergePixel(surface.Pixel(0, 0), fill)) << "the faded fill lies over the frame's fill";
    panel->Redraw();
    page->Redraw();
    panel->Redraw();
    EXPECT_EQ(buf.Pixel(150, 110), faded);
    panel->SetAlpha(255);
    EXPECT_EQ(buf.Pixel(150, 110), white);
    EXPECT_EQ(buf.Pixel(35, 35), glassOnWhite);
    delete host;
}

TEST(KelmBase, TextDrawsPutThePreviousFontBackAndReuseOneSurface)
{
    TBitmap32 dst(200, 40);
    TFont font;
    font.SetSize(12);
    font.SetColor(clBlack);
    DrawTextOnBmp32(dst, &font, RECT{0, 0, 200, 40}, L"Wide text", 0);
    TBitmap32& work = TextWorkSurface();
    HBITMAP surface = work.BitmapHandle();
    ASSERT_NE(surface, nullptr);
    // The work surface's device context holds its original font again, never the text font.
    EXPECT_NE(GetCurrentObject(work.Handle(), OBJ_FONT), static_cast<HGDIOBJ>(work.Canvas().Font.Handle()));
    DrawTextOnBmp32(dst, &font, RECT{0, 0, 50, 10}, L"small", 0);
    DrawGlowTextOnBmp32(dst, &font, RECT{0, 0, 120, 30}, L"glow", 0, clWhite, 2);
    EXPECT_EQ(work.BitmapHandle(), surface) << "a smaller text reuses the surface";
    bool inked = false;
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 40; ++y) inked |= AlphaOf(dst.Pixel(x, y)) == 255;
    EXPECT_TRUE(inked);
    // A canvas measuring text also selects the previous font back.
    TBitmap32 b(10, 10);
    b.Canvas().Font = font;
    b.Canvas().TextExtent(L"x");
    EXPECT_NE(GetCurrentObject(b.Handle(), OBJ_FONT), static_cast<HGDIOBJ>(b.Canvas().Font.Handle()));
}

namespace {
// A 20 x 20 frame image whose nine parts are told apart by colour; the outer band is 2 pixels.
TBitmap32 NinePartImage()
{
    TBitmap32 img(20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            int col = x < 6 ? 0 : x < 14 ? 1 : 2, row = y < 6 ? 0 : y < 14 ? 1 : 2;
            img.SetPixel(x, y, Color32Of(40 * col + 10, 40 * row + 10, x * 10 + y, 255));
        }
    return img;
}
}  // namespace

TEST(KelmBase, FrameImageIsNineSlicedOverTheWindow)
{
    auto* host = new THost();
    auto* style = new TKelmFormStyle(host);
    style->SetImgForm(NinePartImage());
    style->FormSplit = TKelmPadding{6, 6, 14, 14};
    host->frame->SetFormStyle(style);
    host->frame->SetUseSkin(true);
    host->FinishLoading();
    const TBitmap32& buf = *host->frame->BackBuffer;
    const TBitmap32 img = NinePartImage();
    // Corners keep their size and pixels; the right column starts at W + x2 - iw = 234.
    EXPECT_EQ(buf.Pixel(0, 0), img.Pixel(0, 0));
    EXPECT_EQ(buf.Pixel(239, 159), img.Pixel(19, 19));
    EXPECT_EQ(buf.Pixel(234, 0), img.Pixel(14, 0));
    EXPECT_EQ(buf.Pixel(233, 0) & 0xFFFF0000, img.Pixel(13, 0) & 0xFFFF0000);  // top edge, stretched
    EXPECT_EQ(RedOf(buf.Pixel(5, 80)), 10u);                                    // left edge column
    EXPECT_EQ(GreenOf(buf.Pixel(5, 80)), 50u);
    EXPECT_EQ(RedOf(buf.Pixel(150, 157)), 50u);                                 // bottom edge
    EXPECT_EQ(GreenOf(buf.Pixel(150, 157)), 90u);
    EXPECT_EQ(GreenOf(buf.Pixel(150, 150)), 50u);                               // centre
    delete host;
}

TEST(KelmBase, CornerCutsFollowTheStyle)
{
    struct Case {
        TKelmFormCutPoint cut;
        bool useAlphaCut;
        bool outerCleared, neighbourCleared, innerCopied;
    };
    const Case cases[] = {
        {WcNone, true, false, false, false},
        {WcOne, true, true, false, true},
        {WcThree, true, true, true, false},
        {WcEight, true, true, true, true},
        {WcEight, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cut) * 10 + c.useAlphaCut);
        auto* host = new THost();
        auto* style = new TKelmFormStyle(host);
        TBitmap32 img(20, 20);
        img.Clear(0xFF112233);
        img.SetPixel(2, 2, 0xFFABCDEF);  // the image's own inner top-left corner pixel
        style->SetImgForm(img);
        style->FormSplit = TKelmPadding{6, 6, 14, 14};
        style->OutAlphaBox = TKelmPadding{2, 2, 2, 2};
        style->CutPoint = c.cut;
        style->UseAlphaCut = c.useAlphaCut;
        host->frame->SetFormStyle(style);
        host->frame->SetUseSkin(true);
        // Paint over the frame image: what the cut copies back from the image shows apart.
        host->frame->OnAfterFormDraw = [](TObject*, TBitmap32& buf) { buf.Clear(0xFF445566); };
        host->FinishLoading();
        const TBitmap32& buf = *host->frame->BackBuffer;
        EXPECT_EQ(buf.Pixel(0, 0) == 0, c.outerCleared);
        EXPECT_EQ(buf.Pixel(1, 0) == 0, c.neighbourCleared);
        EXPECT_EQ(buf.Pixel(2, 2) == 0xFFABCDEFu, c.innerCopied);
        delete host;
    }
}

TEST(KelmBase, PagesGetShowAndHideAndTakeTheirControlsToANewRoot)
{
    auto* a = CreateLoaded<THost>();
    auto* b = CreateLoaded<THost>();
    auto* page = new TKelmFrameControl(a);
    int shown = 0, hidden = 0;
    page->OnShow = [&](TObject*) { ++shown; };
    page->OnHide = [&](TObject*) { ++hidden; };
    auto* label = new TFlat(a, 0xFF0000FF);
    label->SetBounds(5, 5, 10, 10);
    label->SetParent(page);
    page->SetBounds(0, 0, 100, 60);
    page->SetParent(a->holder);
    EXPECT_EQ(label->Root, a->frame);
    page->Show();
    page->Hide();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(hidden, 1);
    page->SetParent(b->holder);
    EXPECT_EQ(page->Root, b->frame);
    EXPECT_EQ(label->Root, b->frame) << "the page's control follows it to the other window";
    page->Show();
    label->Redraw();
    EXPECT_EQ(b->frame->BackBuffer->Pixel(17, 17), 0xFF0000FFu);
    page->SetParent(nullptr);
    delete b;
    delete a;
}

TEST(KelmBase, PopupsBelongToTheWindowOfTheirComponentAndCarryARoot)
{
    auto* host = CreateLoaded<THost>();
    auto* comp = new TComponent(host);
    ASSERT_EQ(PopupOwnerForm(comp), host);
    auto* popup = new TKelmPopupForm(nullptr, PopupOwnerForm(comp));
    ASSERT_NE(popup->Root(), nullptr);
    EXPECT_EQ(GetWindow(popup->Handle(), GW_OWNER), host->Handle());
    EXPECT_TRUE(GetWindowLongPtrW(popup->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_EQ(SendMessageW(popup->Handle(), WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);
    // A control placed on the popup's root draws into the popup's own buffer.
    popup->Place(50, 50, 80, 40);
    auto* dot = new TFlat(popup, 0xFF00FF00);
    dot->SetBounds(10, 10, 10, 10);
    dot->SetParent(popup->Root());
    EXPECT_EQ(dot->Root, popup->Root());
    dot->Redraw();
    EXPECT_EQ(popup->Root()->BackBuffer->Pixel(15, 15), 0xFF00FF00u);
    EXPECT_EQ(AlphaOf(popup->Root()->BackBuffer->Pixel(40, 30)), 0u) << "the popup itself is transparent";
    delete popup;
    delete host;
}

// A windowed control whose destructor takes messages, as a page does that waits for its workers
// with a message pump: the pointer moves over it while the window it sits on is being freed.
class TPumpingPanel : public TFlatPanel {
public:
    struct TSeen {
        bool Mouse = false;   // the move reached the control
        bool Redrawn = false; // the root answered it: the control was drawn on its new mouse state
    };
    TPumpingPanel(TComponent* o, TSeen* seen) : TFlatPanel(o, 0xFF808080), seen_(seen) {}
    ~TPumpingPanel() override
    {
        if (!HandleAllocated()) return;
        going_ = true;
        SendMessageW(Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        seen_->Mouse = MouseInControl;
        SendMessageW(Handle(), WM_MOUSELEAVE, 0, 0);
    }
    void Draw(TBitmap32& buf) override
    {
        if (going_) seen_->Redrawn = true;
        TFlatPanel::Draw(buf);
    }

private:
    TSeen* seen_;
    bool going_ = false;
};

// The controls on a frame go while the frame is whole: a mouse message that reaches one of them
// during the window's teardown still finds a working root (it used to reach a root whose own part
// was already gone, and jumped through an empty slot).
TEST(KelmBase, ControlsTakingMessagesWhileTheWindowIsFreedFindAWholeRoot)
{
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "on a panel of the frame" : "on the frame");
        auto* host = CreateLoaded<THost>();
        host->Show();
        TPumpingPanel::TSeen seen;
        auto* probe = new TPumpingPanel(host, &seen);
        probe->SupportMouseOverDown = true;
        probe->SetBounds(20, 20, 60, 40);
        probe->SetParent(nested ? static_cast<TWinControl*>(host->holder) : host->frame);
        ASSERT_TRUE(probe->HandleAllocated());
        ASSERT_EQ(probe->Root, host->frame);
        delete host;
        EXPECT_TRUE(seen.Mouse) << "the move reached the control while it went";
        EXPECT_TRUE(seen.Redrawn) << "the root took the control's new mouse state";
    }
}

TEST(KelmBase, TheDefaultLookComesFromOnePlace)
{
    const defaultskin::TKelmSkinSet& a = defaultskin::Skin();
    EXPECT_EQ(&a, &defaultskin::Skin());
    // Every strip is whole: its cell count divides its width.
    struct Strip {
        const char* name;
        int width, cells;
    };
    const Strip strips[] = {
        {"close", a.BtnClose.Width(), a.CaptionBtnCells}, {"max", a.BtnMax.Width(), a.CaptionBtnCells},
        {"min", a.BtnMin.Width(), a.CaptionBtnCells},     {"restore", a.BtnRestore.Width(), a.CaptionBtnCells},
        {"menu", a.BtnMenu.Width(), a.CaptionBtnCells},   {"skin", a.BtnSkin.Width(), a.CaptionBtnCells},
        {"button", a.Button.Width(), a.ButtonCells},      {"check", a.CheckBox.Width(), a.CheckCells},
        {"radio", a.RadioBox.Width(), a.CheckCells},      {"switch", a.SwitchOn.Width(), a.SwitchCells},
        {"switch ani", a.SwitchAniOff.Width(), a.SwitchFrames}, {"msg button", a.MsgBtn.Width(), 4},
        {"msg close", a.MsgClose.Width(), 3},             {"msg icons", a.MsgIcons.Width(), 4},
        {"progress", a.ProgressFront.Width(), 2},         {"animator", a.AniFrames.Width(), a.AniFrameCount},
        {"status", a.AniStatus.Width(), 4},               {"hint back", a.HintBack.Width(), 3},
        {"blocks", a.Blocks.Width(), a.BlockCells},       {"wait", a.WaitAni.Width(), a.WaitFrames},
    };
    for (const Strip& s : strips) {
        SCOPED_TRACE(s.name);
        EXPECT_GT(s.width, 0);
        EXPECT_EQ(s.width % s.cells, 0);
    }
    // The frame image has a transparent shadow corner and an opaque box inside its band.
    EXPECT_EQ(AlphaOf(a.FormImage.Pixel(0, 0)), 0u);
    EXPECT_EQ(AlphaOf(a.FormImage.Pixel(a.OutAlphaBox.Left + 10, a.OutAlphaBox.Top + 10)), 255u);
    // A frame dressed through the one helper draws the skinned look.
    auto* host = new THost();
    auto* style = new TKelmFormStyle(host);
    ApplyDefaultSkin(*host->frame, *style);
    host->FinishLoading();
    EXPECT_EQ(host->frame->GetFormSplit().Left, a.OutAlphaBox.Left);
    EXPECT_EQ(AlphaOf(host->frame->BackBuffer->Pixel(0, 0)), 0u);
    EXPECT_EQ(AlphaOf(host->frame->BackBuffer->Pixel(120, 100)), 255u);
    delete host;
}
