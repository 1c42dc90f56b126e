// The root frame and the drawing model: loading order, partial presents of changed controls,
// nothing presented while minimised or loading, synthetic mouse input with capture, enter and leave,
// and a screenshot of a layered test form.
#include <gtest/gtest.h>
#include <windowsx.h>
#include <string>
#include <vector>
#include "Controls/Kelm/DefaultSkin.h"
#include "Controls/Kelm/KelmCells.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "classlib/PngImage.h"

using namespace classlib;
using namespace kelm;

namespace {

std::vector<std::wstring>* g_loadLog = nullptr;

// A windowless control painting a flat colour (darker while hovered, red while pressed).
class TProbeBox : public TKelmGraphicControl {
public:
    TProbeBox(TComponent* owner, const std::wstring& name, TColor32 color) : TKelmGraphicControl(owner), color_(color)
    {
        Name = name;
    }
    void SetColor32(TColor32 c)
    {
        if (c == color_) return;
        color_ = c;
        Redraw();
    }
    void Draw(TBitmap32& buf) override
    {
        TColor32 c = MousePressed ? 0xFFFF0000 : MouseInControl ? 0xFF000080 : color_;
        buf.FillRectS(GetRootRect(), c);
        ++draws;
    }
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }
    int draws = 0;
    bool loadedCalled = false;
protected:
    void Loaded() override
    {
        TKelmGraphicControl::Loaded();
        loadedCalled = true;
        if (g_loadLog) g_loadLog->push_back(Name);
    }
private:
    TColor32 color_;
};

// A windowed container painting a flat colour.
class TProbePanel : public TKelmParentControl {
public:
    TProbePanel(TComponent* owner, TColor32 color) : TKelmParentControl(owner), color_(color) {}
    void Draw(TBitmap32& buf) override { buf.FillRectS(GetRootRect(), color_); }
private:
    TColor32 color_;
};

class TTestForm : public TForm {
public:
    TTestForm() : TForm(nullptr, L"TCorvaneKelmTestForm")
    {
        BorderStyle = TBorderStyle::bsNone;
        SetBounds(40, 40, 200, 120);
        frame = new TKelmForm(this);
        frame->SetParent(this);
        frame->SetColor(0x00804020);
        box = new TProbeBox(this, L"box", 0xFF00FF00);
        box->SetBounds(10, 40, 30, 20);
        box->SetParent(frame);
        panel = new TProbePanel(this, 0xFFFFFF00);
        panel->SetBounds(60, 40, 80, 60);
        panel->SetParent(frame);
        inner = new TProbeBox(this, L"inner", 0xFF0000FF);
        inner->SetBounds(5, 5, 20, 20);
        inner->SetParent(panel);
    }
    TKelmForm* frame;
    TProbeBox* box;
    TProbePanel* panel;
    TProbeBox* inner;
};

struct Spy {
    std::vector<TPresentRecord> records;
    Spy() { SetPresentSpy([this](const TPresentRecord& r) { records.push_back(r); }); }
    ~Spy() { SetPresentSpy(nullptr); }
};

LPARAM Pt(int x, int y) { return MAKELPARAM(x, y); }

}  // namespace

TEST(KelmFrame, LoadedRunsInCreationOrderAndTheFramePresentsAfterAll)
{
    std::vector<std::wstring> log;
    g_loadLog = &log;
    Spy spy;
    auto* form = new TTestForm();
    EXPECT_TRUE(form->box->IsLoading());
    EXPECT_TRUE(spy.records.empty());
    form->box->SetColor32(0xFF123456);  // a change while loading presents nothing
    EXPECT_TRUE(spy.records.empty());
    EXPECT_EQ(form->box->draws, 0);
    form->FinishLoading();
    g_loadLog = nullptr;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], L"box");
    EXPECT_EQ(log[1], L"inner");
    ASSERT_FALSE(spy.records.empty());
    EXPECT_FALSE(spy.records.back().Partial);
    EXPECT_EQ(spy.records.back().Size.cx, 200);
    // The frame's colour fills the buffer; the controls are drawn over it.
    const TBitmap32& buf = *form->frame->BackBuffer;
    EXPECT_EQ(buf.Pixel(1, 1), 0xFF204080u);
    EXPECT_EQ(buf.Pixel(15, 45), 0xFF123456u);
    EXPECT_EQ(buf.Pixel(70, 50), 0xFF0000FFu);  // inner box inside the panel
    EXPECT_EQ(buf.Pixel(100, 90), 0xFFFFFF00u);
    EXPECT_TRUE(GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
    delete form;
}

TEST(KelmFrame, AChangedControlPresentsOnlyItsOwnRectangle)
{
    auto* form = CreateLoaded<TTestForm>();
    ShowWindow(form->Handle(), SW_SHOWNOACTIVATE);
    Spy spy;
    form->box->SetColor32(0xFFABCDEF);
    form->inner->SetColor32(0xFF00FFFF);
    if (UseVistaPresent()) {
        ASSERT_EQ(spy.records.size(), 2u);
        EXPECT_TRUE(spy.records[0].Partial);
        EXPECT_EQ(spy.records[0].Dirty.left, 10);
        EXPECT_EQ(spy.records[0].Dirty.top, 40);
        EXPECT_EQ(spy.records[0].Dirty.right, 40);
        EXPECT_EQ(spy.records[0].Dirty.bottom, 60);
        // The inner box's rectangle in root coordinates: panel origin plus its own.
        EXPECT_EQ(spy.records[1].Dirty.left, 65);
        EXPECT_EQ(spy.records[1].Dirty.top, 45);
        EXPECT_EQ(spy.records[1].Dirty.right, 85);
        EXPECT_EQ(spy.records[1].Dirty.bottom, 65);
    } else {
        EXPECT_EQ(spy.records.size(), 2u);
    }
    const TBitmap32& handed = *spy.records.back().Pixels;
    EXPECT_EQ(handed.Pixel(12, 42), 0xFFABCDEFu);
    // Redrawing the panel presents the panel once, its children drawn under the present lock.
    spy.records.clear();
    form->panel->Redraw();
    ASSERT_EQ(spy.records.size(), 1u);
    if (UseVistaPresent()) EXPECT_EQ(spy.records[0].Dirty.right - spy.records[0].Dirty.left, 80);
    delete form;
}

TEST(KelmFrame, PresentsHeldByALockGoOutOnceCoveringWhatWasAskedFor)
{
    // Nested locks: the changes of two controls go to the screen once, at the outermost end, as the
    // rectangle covering both (not the whole window); a whole present asked for meanwhile wins.
    auto* form = CreateLoaded<TTestForm>();
    ShowWindow(form->Handle(), SW_SHOWNOACTIVATE);
    struct TCase {
        const char* name;
        bool wholeToo;
    };
    for (const TCase& c : {TCase{"two controls", false}, TCase{"two controls and the whole window", true}}) {
        SCOPED_TRACE(c.name);
        Spy spy;
        form->frame->LockPresent();
        form->frame->LockPresent();
        form->box->SetColor32(c.wholeToo ? 0xFF111111 : 0xFF222222);
        form->frame->UnlockPresent();
        form->inner->SetColor32(c.wholeToo ? 0xFF333333 : 0xFF444444);
        if (c.wholeToo) form->frame->PresentAll();
        EXPECT_TRUE(spy.records.empty()) << "nothing goes out while a lock is held";
        form->frame->UnlockPresent();
        ASSERT_EQ(spy.records.size(), 1u);
        const TPresentRecord& r = spy.records[0];
        if (c.wholeToo || !UseVistaPresent()) {
            EXPECT_FALSE(r.Partial);
        } else {
            EXPECT_TRUE(r.Partial);
            // box (10,40)-(40,60) and inner (65,45)-(85,65) in the frame's coordinates.
            EXPECT_EQ(r.Dirty.left, 10);
            EXPECT_EQ(r.Dirty.top, 40);
            EXPECT_EQ(r.Dirty.right, 85);
            EXPECT_EQ(r.Dirty.bottom, 65);
        }
        EXPECT_EQ(r.Pixels->Pixel(12, 42), form->frame->BackBuffer->Pixel(12, 42));
        EXPECT_EQ(r.Pixels->Pixel(70, 50), form->frame->BackBuffer->Pixel(70, 50));
    }
    delete form;
}

TEST(KelmFrame, NoGhostOfTheOldPictureAndHiddenControlsAreErased)
{
    auto* form = CreateLoaded<TTestForm>();
    ShowWindow(form->Handle(), SW_SHOWNOACTIVATE);
    const TBitmap32& buf = *form->frame->BackBuffer;
    form->box->SetBounds(10, 40, 30, 20);
    form->box->SetColor32(0x80FFFFFF);  // half transparent: drawn over the restored snapshot
    TColor32 once = buf.Pixel(15, 45);
    form->box->SetColor32(0x80FFFFFE);
    form->box->SetColor32(0x80FFFFFF);
    EXPECT_EQ(buf.Pixel(15, 45), once);
    form->box->Hide();
    EXPECT_EQ(buf.Pixel(15, 45), 0xFF204080u);
    form->box->EraseWhenHidden = false;
    form->box->Show();
    form->box->EraseWhenHidden = false;
    TColor32 shown = buf.Pixel(15, 45);
    form->box->Hide();
    EXPECT_EQ(buf.Pixel(15, 45), shown);  // left in the buffer until the container is redrawn
    delete form;
}

// A control made smaller while hidden gives back what lay beneath it within its new rectangle only:
// its snapshot, taken at the larger size, laid its old picture past its edges (a section shown
// after the window was maximised and restored drew a band over the window's frame).
TEST(KelmFrame, WhatLayBeneathComesBackWithinTheControlOnly)
{
    auto* form = CreateLoaded<TTestForm>();
    ShowWindow(form->Handle(), SW_SHOWNOACTIVATE);
    TBitmap32& buf = *form->frame->BackBuffer;
    form->panel->Redraw();
    form->panel->Hide();
    form->panel->SetBounds(60, 40, 40, 30);
    buf.SetPixelS(120, 90, 0xFF123456);   // drawn since, beside the smaller control
    form->panel->Redraw();                // hidden: what lay beneath it comes back
    EXPECT_EQ(buf.Pixel(120, 90), 0xFF123456u) << "the old snapshot was laid past the control's edges";
    delete form;
}

// A control under a hidden container that is asked to redraw (a hidden page's refresh timer) draws
// nothing: what is shown in its place stays (its snapshot was laid over the page shown there, and
// past the window's edge when the hidden page had not been laid out again after a restore).
TEST(KelmFrame, AControlUnderAHiddenContainerDrawsNothing)
{
    auto* form = CreateLoaded<TTestForm>();
    ShowWindow(form->Handle(), SW_SHOWNOACTIVATE);
    TBitmap32& buf = *form->frame->BackBuffer;
    auto* sub = new TProbePanel(form, 0xFF00FFFF);
    sub->SetBounds(30, 30, 30, 20);
    sub->SetParent(form->panel);
    form->panel->Redraw();
    form->panel->Hide();
    const RECT r = sub->GetRootRect();
    buf.FillRectS(r, 0xFF123456);   // what is shown there now
    sub->Redraw();
    EXPECT_EQ(buf.Pixel(r.left + 2, r.top + 2), 0xFF123456u) << "the hidden page's control drew over what is shown";
    delete form;
}

// A control that redraws when its size changes, as the window's new size reaches it: nothing goes to
// the screen at the old size (a picture of the old size handed to the system sizes the window back).
TEST(KelmFrame, AControlRedrawnInItsResizePresentsNothingAtTheOldSize)
{
    auto* form = CreateLoaded<TTestForm>();
    ShowWindow(form->Handle(), SW_SHOWNOACTIVATE);
    form->panel->SetAlign(TAlign::alClient);
    int resized = 0;
    Spy spy;
    for (const SIZE size : {SIZE{300, 200}, SIZE{200, 120}}) {
        spy.records.clear();
        const int before = resized;
        form->panel->OnResize = [&](TObject*) {
            ++resized;
            form->panel->Redraw();
        };
        SetWindowPos(form->Handle(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_GT(resized, before) << "the panel follows the window's size";
        RECT wr{};
        GetWindowRect(form->Handle(), &wr);
        EXPECT_EQ(wr.right - wr.left, size.cx);
        EXPECT_EQ(wr.bottom - wr.top, size.cy);
        ASSERT_FALSE(spy.records.empty());
        for (const TPresentRecord& r : spy.records) {
            EXPECT_EQ(r.Size.cx, size.cx);
            EXPECT_EQ(r.Size.cy, size.cy);
        }
    }
    delete form;
}

TEST(KelmFrame, NothingPresentsWhileMinimised)
{
    auto* form = CreateLoaded<TTestForm>();
    ShowWindow(form->Handle(), SW_SHOWNOACTIVATE);
    ShowWindow(form->Handle(), SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(form->Handle()));
    Spy spy;
    form->box->SetColor32(0xFF010203);
    form->frame->UpdateLayeredForm();
    EXPECT_TRUE(spy.records.empty());
    ShowWindow(form->Handle(), SW_RESTORE);
    ASSERT_FALSE(spy.records.empty());
    EXPECT_EQ(spy.records.back().Pixels->Pixel(15, 45), 0xFF010203u);
    delete form;
}

TEST(KelmFrame, ThePresentedCopyIsPremultipliedAndTheBufferStaysStraight)
{
    auto* form = CreateLoaded<TTestForm>();
    form->frame->NeedFix = true;
    form->box->SetColor32(0x80FF0000);
    Spy spy;
    form->frame->UpdateLayeredForm();
    form->frame->UpdateLayeredForm();
    ASSERT_EQ(spy.records.size(), 2u);
    TColor32 straight = form->frame->BackBuffer->Pixel(15, 45);
    EXPECT_EQ(spy.records[0].Pixels->Pixel(15, 45), spy.records[1].Pixels->Pixel(15, 45));
    EXPECT_EQ(form->frame->BackBuffer->Pixel(15, 45), straight);
    delete form;
}

TEST(KelmFrame, FrameOnAnythingButAFormIsRefused)
{
    TForm host(nullptr);
    TProbePanel panel(&host, 0);
    TKelmForm* frame = new TKelmForm(nullptr);
    try {
        frame->SetParent(&panel);
        FAIL() << "no exception";
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "A Paretn control must TForm");
    }
    delete frame;
}

TEST(KelmFrame, MouseReachesTheRightControlWithCaptureEnterAndLeave)
{
    auto* form = CreateLoaded<TTestForm>();
    HWND root = form->frame->Handle();
    HWND panel = form->panel->Handle();
    int clicks = 0;
    form->box->Onclick = [&](TObject*) { ++clicks; };
    SendMessageW(root, WM_MOUSEMOVE, 0, Pt(15, 45));
    EXPECT_TRUE(form->box->MouseInControl);
    EXPECT_EQ(MouseControl(), form->box);
    EXPECT_EQ(form->frame->BackBuffer->Pixel(15, 45), 0xFF000080u);  // hover look drawn
    SendMessageW(root, WM_MOUSEMOVE, 0, Pt(5, 5));
    EXPECT_FALSE(form->box->MouseInControl);
    EXPECT_EQ(MouseControl(), form->frame);
    // Press inside, drag out, release outside: no click, capture kept meanwhile.
    SendMessageW(root, WM_LBUTTONDOWN, MK_LBUTTON, Pt(15, 45));
    EXPECT_TRUE(form->box->MousePressed);
    EXPECT_EQ(CaptureControl(), form->box);
    SendMessageW(root, WM_MOUSEMOVE, MK_LBUTTON, Pt(150, 10));
    EXPECT_EQ(CaptureControl(), form->box);
    SendMessageW(root, WM_LBUTTONUP, 0, Pt(150, 10));
    EXPECT_FALSE(form->box->MousePressed);
    EXPECT_EQ(CaptureControl(), nullptr);
    EXPECT_EQ(clicks, 0);
    // Release exactly on the right edge does not click; inside does.
    SendMessageW(root, WM_LBUTTONDOWN, MK_LBUTTON, Pt(15, 45));
    SendMessageW(root, WM_LBUTTONUP, 0, Pt(40, 45));
    EXPECT_EQ(clicks, 0);
    SendMessageW(root, WM_LBUTTONDOWN, MK_LBUTTON, Pt(15, 45));
    SendMessageW(root, WM_LBUTTONUP, 0, Pt(39, 59));
    EXPECT_EQ(clicks, 1);
    // Windowless child of a windowed container: routed through the container's window.
    SendMessageW(panel, WM_MOUSEMOVE, 0, Pt(10, 10));
    EXPECT_TRUE(form->inner->MouseInControl);
    SendMessageW(panel, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(form->inner->MouseInControl);
    // Disabled controls are skipped: the container gets the message.
    form->box->SetEnabled(false);
    SendMessageW(root, WM_MOUSEMOVE, 0, Pt(15, 45));
    EXPECT_FALSE(form->box->MouseInControl);
    delete form;
}

TEST(KelmFrame, KeysWheelAndDialogCodesReachTheWindowedControl)
{
    class TKeyProbe : public TProbePanel {
    public:
        using TProbePanel::TProbePanel;
    protected:
        UINT DlgCode() const override { return DLGC_WANTARROWS; }
    };
    auto* form = new TTestForm();
    auto* keys = new TKeyProbe(form, 0xFF808080);
    keys->SetBounds(150, 5, 20, 20);
    keys->SetParent(form->frame);
    form->FinishLoading();
    std::vector<WORD> down;
    std::wstring typed;
    int wheel = 0;
    keys->OnKeyDown = [&](TObject*, WORD& k, TShiftState) {
        down.push_back(k);
        if (k == VK_LEFT) k = 0;
    };
    keys->OnKeyPress = [&](TObject*, wchar_t& c) { typed += c; };
    form->frame->OnMouseWheel = [&](TObject*, TShiftState, int d, POINT, bool& handled) {
        wheel += d;
        handled = true;
    };
    HWND h = keys->Handle();
    SendMessageW(h, WM_KEYDOWN, VK_LEFT, 0);
    SendMessageW(h, WM_CHAR, L'q', 0);
    EXPECT_EQ(SendMessageW(h, WM_GETDLGCODE, 0, 0), static_cast<LRESULT>(DLGC_WANTARROWS));
    SendMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);  // unhandled: goes to the parent
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0], VK_LEFT);
    EXPECT_EQ(typed, L"q");
    EXPECT_EQ(wheel, WHEEL_DELTA);
    // The window procedure can be swapped and restored.
    auto saved = keys->WindowProc;
    int seen = 0;
    keys->WindowProc = [&](TMessage& m) {
        if (m.Msg == WM_KEYDOWN) ++seen;
        saved(m);
    };
    SendMessageW(h, WM_KEYDOWN, 'A', 0);
    keys->WindowProc = saved;
    SendMessageW(h, WM_KEYDOWN, 'B', 0);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(down.size(), 3u);
    delete form;
}

TEST(KelmFrame, ScreenshotOfALayeredTestForm)
{
    class TSkinButton : public TKelmGraphicControl {
    public:
        TSkinButton(TComponent* o, int state) : TKelmGraphicControl(o), state_(state) {}
        void Draw(TBitmap32& buf) override
        {
            static TBitmap32 strip = defaultskin::ButtonStrip(80, 26, 4);
            RECT r = GetRootRect();
            DrawStripCell(buf, strip, 4, state_, r);
            TFont f;
            f.SetColor(0x202020);
            DrawTextOnBmp32(buf, &f, r, L"Button " + std::to_wstring(state_), 81940);
        }
    private:
        int state_;
    };
    auto* form = new TTestForm();
    form->SetBounds(100, 100, 320, 200);
    form->frame->SetCaption(L"Corvane Kelm test form");
    form->frame->CaptionFont.SetColor(clWhite);
    TKelmPadding cuts;
    TBitmap32 frameImg = defaultskin::FrameImage(64, 64, cuts);
    form->frame->OnAfterFormDraw = [&](TObject*, TBitmap32& buf) {
        buf.Clear(0);
        DrawNineSlice(buf, frameImg, cuts, buf.BoundsRect());
    };
    for (int i = 0; i < 4; ++i) {
        auto* b = new TSkinButton(form, i);
        b->SetBounds(20 + (i % 2) * 150, 150 - (i / 2) * 36, 80, 26);
        b->SetParent(form->frame);
    }
    form->FinishLoading();
    ShowWindow(form->Handle(), SW_SHOWNOACTIVATE);
    for (int i = 0; i < 20; ++i) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        Sleep(10);
    }
    EXPECT_TRUE(GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    const TBitmap32& buf = *form->frame->BackBuffer;
    EXPECT_EQ(AlphaOf(buf.Pixel(0, 0)), 0u);          // rounded corner left transparent
    EXPECT_EQ(AlphaOf(buf.Pixel(160, 100)), 255u);    // body opaque
    TPngImage png;
    png.AssignFrom(buf);
    CreateDirectoryW(L"C:\\tests\\results", nullptr);
    EXPECT_TRUE(png.SaveToFile(L"C:\\tests\\results\\kelm_test_form.png"));
    delete form;
}
