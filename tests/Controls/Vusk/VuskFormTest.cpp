// The skinned form frame on real windows: size from the frame image, key-colour region, fade in
// only on its own timer, hiding at once (no fade out, also when Esc closes a modal dialog), shadow
// window geometry, colour background, caption button layout, maximise and restore, close query,
// mouse sizing and system-driven resizing.
#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include "Controls/Vusk/VuskForm.h"
#include "Controls/Vusk/VuskPopupMenu.h"
#include "classlib/OsFacts.h"
#include "tests/Controls/Vusk/VuskTestSkins.h"
#include "tests/support/InputDriver.h"
#include "tests/Controls/Kelm/KelmTestKit.h"

using namespace vusk;
using namespace classlib;

namespace {

constexpr TColor kFuchsia = 0xFF00FF;

bool PumpUntil(const std::function<bool()>& done, DWORD ms = 5000)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (done()) return true;
        if (GetTickCount() - start > ms) return false;
        Sleep(5);
    }
}

struct Dialog {
    TForm* host;
    TVuskForm* frame;
    Dialog()
    {
        host = new TForm(nullptr, L"TCorvaneVuskDialog");
        host->BorderStyle = TBorderStyle::bsNone;
        host->SetBounds(150, 120, 300, 200);
        frame = new TVuskForm(host);
        frame->SetParent(host);
        frame->FormBtns = 0;
        frame->ImgBtnSingleClose = vusktest::CaptionStrip(20, 0);
    }
    ~Dialog() { delete host; }
    HWND Wnd() { return host->Handle(); }
    RECT WindowRect()
    {
        RECT r;
        GetWindowRect(Wnd(), &r);
        return r;
    }
    bool Layered() { return (GetWindowLongPtrW(Wnd(), GWL_EXSTYLE) & WS_EX_LAYERED) != 0; }
};

// Counts, while it lives, how often a window of this thread was made layered (the style changes the
// system sends the window): a fade makes the window layered to lower its alpha.
class LayeredWatch {
public:
    explicit LayeredWatch(HWND w) : wnd_(w)
    {
        self_ = this;
        hook_ = SetWindowsHookExW(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
    }
    ~LayeredWatch()
    {
        UnhookWindowsHookEx(hook_);
        self_ = nullptr;
    }
    int Made() const { return made_; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM w, LPARAM l)
    {
        const auto* c = reinterpret_cast<const CWPSTRUCT*>(l);
        if (code == HC_ACTION && self_ && c->hwnd == self_->wnd_ && c->message == WM_STYLECHANGED &&
            c->wParam == static_cast<WPARAM>(GWL_EXSTYLE)) {
            const auto* st = reinterpret_cast<const STYLESTRUCT*>(c->lParam);
            if ((st->styleNew & WS_EX_LAYERED) && !(st->styleOld & WS_EX_LAYERED)) ++self_->made_;
        }
        return CallNextHookEx(nullptr, code, w, l);
    }
    static inline LayeredWatch* self_ = nullptr;
    HWND wnd_;
    HHOOK hook_ = nullptr;
    int made_ = 0;
};

// Counts the paints a window of this thread (or a child of it) is handed after its layered style was
// taken away: a window that leaves the layered mode shows nothing of itself until it is painted again.
class PaintAfterLayeredWatch {
public:
    explicit PaintAfterLayeredWatch(HWND w) : wnd_(w)
    {
        self_ = this;
        style_ = SetWindowsHookExW(WH_CALLWNDPROC, Style, nullptr, GetCurrentThreadId());
        paint_ = SetWindowsHookExW(WH_GETMESSAGE, Paint, nullptr, GetCurrentThreadId());
    }
    ~PaintAfterLayeredWatch()
    {
        UnhookWindowsHookEx(style_);
        UnhookWindowsHookEx(paint_);
        self_ = nullptr;
    }
    bool Left() const { return left_; }
    int Paints() const { return paints_; }

private:
    static LRESULT CALLBACK Style(int code, WPARAM w, LPARAM l)
    {
        const auto* c = reinterpret_cast<const CWPSTRUCT*>(l);
        if (code == HC_ACTION && self_ && c->hwnd == self_->wnd_ && c->message == WM_STYLECHANGED &&
            c->wParam == static_cast<WPARAM>(GWL_EXSTYLE)) {
            const auto* st = reinterpret_cast<const STYLESTRUCT*>(c->lParam);
            if (!(st->styleNew & WS_EX_LAYERED) && (st->styleOld & WS_EX_LAYERED)) {
                self_->left_ = true;
                self_->paints_ = 0;
            }
        }
        return CallNextHookEx(nullptr, code, w, l);
    }
    static LRESULT CALLBACK Paint(int code, WPARAM w, LPARAM l)
    {
        const auto* m = reinterpret_cast<const MSG*>(l);
        if (code == HC_ACTION && w == PM_REMOVE && self_ && self_->left_ && m->message == WM_PAINT &&
            (m->hwnd == self_->wnd_ || IsChild(self_->wnd_, m->hwnd)))
            ++self_->paints_;
        return CallNextHookEx(nullptr, code, w, l);
    }
    static inline PaintAfterLayeredWatch* self_ = nullptr;
    HWND wnd_;
    HHOOK style_ = nullptr, paint_ = nullptr;
    bool left_ = false;
    int paints_ = 0;
};

}  // namespace

TEST(VuskForm, KeyedFrameGivesSizeRegionAndFades)
{
    Dialog d;
    const TPngImage img = vusktest::KeyedFrame(749, 476, 14, 30);
    d.frame->ImgForm = img;
    d.frame->FormKillColor = kFuchsia;
    d.frame->ImgBorder = vusktest::ShadowImage(48, 16);
    d.frame->BoderSplit = TVuskPadding{16, 16, 32, 32};
    d.host->FinishLoading();

    RECT r = d.WindowRect();
    EXPECT_EQ(r.right - r.left, 749);
    EXPECT_EQ(r.bottom - r.top, 476);
    EXPECT_EQ(d.frame->Width(), 749);
    EXPECT_EQ(d.frame->Height(), 476);
    EXPECT_EQ(d.frame->NormalBitmap().Width(), 749);

    // Every key-colour pixel of the frame lies outside the window's region, every other inside.
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(d.Wnd(), rgn), ERROR);
    int keyPixels = 0;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) {
            const bool key = (img.Pixel(x, y) & 0xFFFFFF) == 0xFF00FF;
            keyPixels += key;
            ASSERT_EQ(PtInRegion(rgn, x, y) != 0, !key) << x << "," << y;
        }
    DeleteObject(rgn);
    EXPECT_GT(keyPixels, 100);

    // The fade starts layered at alpha 0; a timer message that is not the fade's own runs nothing.
    EXPECT_TRUE(d.Layered());
    SendMessageW(d.Wnd(), WM_TIMER, 7, 0);
    EXPECT_EQ(d.frame->FadeSteps(), 0);
    EXPECT_TRUE(d.Layered());
    {
        PaintAfterLayeredWatch paints(d.Wnd());
        ShowWindow(d.Wnd(), SW_SHOWNOACTIVATE);
        ASSERT_TRUE(PumpUntil([&] { return d.frame->FadeSteps() > 0; }));
        // The window that leaves the layered mode is painted again (else it stays black on the screen).
        ASSERT_TRUE(paints.Left());
        EXPECT_TRUE(PumpUntil([&] { return paints.Paints() > 0; }, 1000)) << "not painted after the fade";
    }
    EXPECT_EQ(d.frame->FadeSteps(), 1);
    EXPECT_FALSE(d.Layered());             // the fade ends with a non-layered window
    EXPECT_TRUE(d.frame->BorderShown());   // and the shadow shown

    // Hiding goes at once, with no fade out: the window is never made layered on the way, and ends
    // hidden, not layered, with the shadow gone.
    d.host->Show();
    {
        LayeredWatch watch(d.Wnd());
        d.host->Hide();
        EXPECT_EQ(watch.Made(), 0) << "hiding faded the window out";
    }
    EXPECT_FALSE(IsWindowVisible(d.Wnd()));
    EXPECT_FALSE(d.Layered());
    EXPECT_FALSE(d.frame->BorderShown());
    ASSERT_TRUE(d.frame->BorderForm());
    EXPECT_FALSE(IsWindowVisible(d.frame->BorderForm()->Handle()));
}

TEST(VuskForm, ShadowWindowGeometryFollowsTheHost)
{
    Dialog d;
    d.frame->ImgForm = vusktest::KeyedFrame(510, 334, 6, 30);
    d.frame->ShadowWidth = 27;
    d.frame->ImgBorder = vusktest::ShadowImage(81, 27);
    d.frame->BoderSplit = TVuskPadding{27, 27, 54, 54};
    d.host->FinishLoading();
    ShowWindow(d.Wnd(), SW_SHOWNOACTIVATE);
    ASSERT_TRUE(PumpUntil([&] { return d.frame->BorderShown(); }));
    ASSERT_TRUE(d.frame->BorderForm());
    HWND shadow = d.frame->BorderForm()->Handle();
    EXPECT_TRUE(IsWindowVisible(shadow));
    EXPECT_TRUE(GetWindowLongPtrW(shadow, GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_TRUE(GetWindowLongPtrW(shadow, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    // Owned with the host, not by it (an owned window would always lie above the host).
    EXPECT_EQ(GetWindow(shadow, GW_OWNER), GetWindow(d.Wnd(), GW_OWNER));
    RECT h = d.WindowRect(), s;
    GetWindowRect(shadow, &s);
    EXPECT_EQ(s.right - s.left, 564);
    EXPECT_EQ(s.bottom - s.top, 388);
    EXPECT_EQ(s.left, h.left - 27);
    EXPECT_EQ(s.top, h.top - 27);
    // The shadow's own picture: transparent at its outer edge, shaded near the form.
    const TBitmap32& px = d.frame->ShadowBitmap();
    EXPECT_EQ(AlphaOf(px.Pixel(0, 0)), 0u);
    EXPECT_GT(AlphaOf(px.Pixel(26, 200)), 50u);
    // Moving the host moves the shadow with it.
    SetWindowPos(d.Wnd(), nullptr, h.left + 40, h.top + 25, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    PumpUntil([] { return true; });
    GetWindowRect(shadow, &s);
    EXPECT_EQ(s.left, h.left + 40 - 27);
    EXPECT_EQ(s.top, h.top + 25 - 27);
}

TEST(VuskForm, SkinColourWithoutFrameImageFillsTheWholeBitmap)
{
    Dialog d;
    d.frame->SetSkinColor(0x00406080);
    d.frame->AlphaAnimationEffect = false;
    d.host->FinishLoading();
    const TBitmap32& bmp = d.frame->NormalBitmap();
    ASSERT_EQ(bmp.Width(), 300);
    ASSERT_EQ(bmp.Height(), 200);
    for (POINT p : {POINT{0, 0}, POINT{299, 199}, POINT{150, 100}}) EXPECT_EQ(bmp.Pixel(p.x, p.y), 0xFF806040u);
    d.frame->SetSkinColor(0x00102030);
    EXPECT_EQ(d.frame->NormalBitmap().Pixel(299, 199), 0xFF302010u);
    TBitmap32 shot;
    RenderControl(d.frame, shot);
    EXPECT_EQ(shot.Pixel(10, 150), 0xFF302010u);
}

TEST(VuskForm, CaptionButtonLayout)
{
    struct Case { TVuskFormBtns btns; int rightFix; int closeRight; bool skinLeftOfMax; };
    const TVuskFormBtns maxSkin = FormBtn(TVuskFormBtn::WbiMaximize) | FormBtn(TVuskFormBtn::WbiSkin);
    const Case cases[] = {{0, 4, 300, false}, {maxSkin, 0, 296, true}};
    for (const Case& c : cases) {
        Dialog d;
        d.frame->AlphaAnimationEffect = false;
        d.frame->SetSkinColor(0x00808080);
        d.frame->FormBtns = c.btns;
        d.frame->BtnRightFix = c.rightFix;
        d.frame->BtnMargin = 2;
        d.frame->ImgBtnClose = vusktest::CaptionStrip(22, 0);
        d.frame->ImgBtnMax = vusktest::CaptionStrip(22, 2);
        d.frame->ImgBtnRestore = vusktest::CaptionStrip(22, 3);
        d.frame->ImgBtnSkin = vusktest::CaptionStrip(22, 5);
        d.host->FinishLoading();
        RECT close = d.frame->ButtonRect(TVuskForm::biClose);
        EXPECT_EQ(close.right, c.closeRight);
        EXPECT_EQ(close.top, 0);
        TVuskCaptionBtn* cb = d.frame->Button(TVuskForm::biClose);
        ASSERT_TRUE(cb);
        // Without other buttons the single close image is used.
        EXPECT_EQ(cb->Width(), c.btns == 0 ? 20 : 22);
        if (c.skinLeftOfMax) {
            RECT mx = d.frame->ButtonRect(TVuskForm::biMax), sk = d.frame->ButtonRect(TVuskForm::biSkin);
            EXPECT_EQ(mx.right, close.left - 2);
            EXPECT_EQ(sk.right, mx.left - 2);
            // Maximising hides the maximise button and shows restore in its place; restoring
            // brings the window back.
            RECT before = d.WindowRect();
            d.frame->Maximize();
            EXPECT_EQ(d.frame->FormState(), TVuskFormState::WisMax);
            EXPECT_FALSE(d.frame->Button(TVuskForm::biMax)->Visible());
            ASSERT_TRUE(d.frame->Button(TVuskForm::biRestore)->Visible());
            EXPECT_EQ(d.frame->Button(TVuskForm::biRestore)->Left(), d.frame->ButtonRect(TVuskForm::biMax).left);
            d.frame->Restore();
            RECT after = d.WindowRect();
            EXPECT_EQ(d.frame->FormState(), TVuskFormState::WisNormal);
            EXPECT_TRUE(EqualRect(&before, &after));
            EXPECT_TRUE(d.frame->Button(TVuskForm::biMax)->Visible());
        }
    }
}

TEST(VuskForm, MenuButtonDropsItsMenuBelowItselfAfterTheEvent)
{
    Dialog d;
    d.frame->AlphaAnimationEffect = false;
    d.frame->SetSkinColor(0x00808080);
    d.frame->FormBtns = FormBtn(TVuskFormBtn::WbiMenu);
    d.frame->ImgBtnClose = vusktest::CaptionStrip(22, 0);
    d.frame->ImgBtnMenu = vusktest::CaptionStrip(22, 4);
    auto* menu = new TVuskPopupMenu(d.host);
    menu->ImgBack = vusktest::AlphaFrame(40, 8, 0, 0xFFF4F6FA);
    menu->ImgSplit = TVuskPadding{12, 12, 28, 28};
    menu->ImgItem = vusktest::ButtonStrip(40, 22, 4);
    menu->ItemSplit = TVuskPadding{6, 0, 34, 0};
    menu->BeginLoading();
    menu->FinishLoading();
    for (const wchar_t* c : {L"Settings", L"Check for updates", L"About"}) {
        auto* i = new TVuskMenuItem;
        i->Caption = c;
        menu->AddItem(i, -1);
    }
    d.frame->SetBtnPopuMenu(menu);
    int events = 0;
    bool openAtEvent = true;
    d.frame->OnBtnMenuClick = [&](TObject* s) {
        events += s == d.frame->Button(TVuskForm::biMenu);
        openAtEvent = menu->IsOpen();
    };
    d.host->FinishLoading();
    d.host->Show();
    PumpUntil([] { return false; }, 100);
    TVuskCaptionBtn* b = d.frame->Button(TVuskForm::biMenu);
    ASSERT_TRUE(b);
    const POINT corner = b->ClientToScreen(POINT{0, b->Height()});
    b->Click();
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(openAtEvent) << "the event comes before the menu";
    ASSERT_TRUE(menu->IsOpen());
    ASSERT_TRUE(menu->LevelForm(0));
    RECT lr;
    GetWindowRect(menu->LevelForm(0)->Handle(), &lr);
    EXPECT_EQ(lr.left, corner.x);
    EXPECT_EQ(lr.top, corner.y);
    PumpUntil([] { return false; }, 100);
    RECT shot = d.WindowRect();
    UnionRect(&shot, &shot, &lr);
    TBitmap32 grab(shot.right - shot.left, shot.bottom - shot.top);
    HDC screen = GetDC(nullptr);
    BitBlt(grab.Handle(), 0, 0, grab.Width(), grab.Height(), screen, shot.left, shot.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
    GdiFlush();
    EXPECT_TRUE(vusktest::SaveOpaque(grab, L"vusk_frame_menu_button_open.png"));
    menu->CloseMenu();
    // The frame lets go of a menu that goes away; the button then only fires its event.
    delete menu;
    EXPECT_EQ(d.frame->BtnPopuMenu(), nullptr);
    b->Click();
    EXPECT_EQ(events, 2);
}

TEST(VuskForm, CloseQueryAndParentCheck)
{
    Dialog d;
    d.frame->AlphaAnimationEffect = false;
    d.frame->SetSkinColor(0x00808080);
    bool allow = false;
    int asked = 0;
    d.frame->OnVuskCloseQuery = [&](TObject*, bool& canClose) {
        ++asked;
        canClose = allow;
    };
    d.host->FinishLoading();
    d.host->Show();
    TVuskCaptionBtn* close = d.frame->Button(TVuskForm::biClose);
    ASSERT_TRUE(close);
    close->Click();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(IsWindowVisible(d.Wnd()));
    allow = true;
    close->Click();
    EXPECT_FALSE(IsWindowVisible(d.Wnd()));
    // Only a form may carry the frame.
    TVuskForm stray(nullptr);
    EXPECT_THROW(stray.SetParent(d.frame), std::invalid_argument);
}

TEST(VuskForm, MouseSizingKeepsLimits)
{
    Dialog d;
    d.frame->AlphaAnimationEffect = false;
    d.frame->SupportResize = true;
    d.frame->ImgForm = vusktest::AlphaFrame(64, 8, 30);
    d.frame->FormSplit = TVuskPadding{16, 30, 48, 48};
    d.host->FinishLoading();
    EXPECT_EQ(d.frame->MinFormWidth, 32);
    struct Zone { int x, y, zone; };
    for (Zone z : {Zone{2, 2, HTTOPLEFT}, Zone{298, 2, HTTOPRIGHT}, Zone{2, 100, HTLEFT}, Zone{298, 100, HTRIGHT},
                   Zone{150, 198, HTBOTTOM}, Zone{150, 100, HTCLIENT}})
        EXPECT_EQ(d.frame->HitZone(z.x, z.y), z.zone) << z.x << "," << z.y;
    // Right border: follows the mouse; below the minimum the last width stays.
    EXPECT_TRUE(d.frame->ResizeMouseMove(0, 298, 100));
    EXPECT_EQ(d.frame->Cursor, crSizeWE);
    EXPECT_TRUE(d.frame->ResizeMouseMove(ssLeft, 350, 100));
    EXPECT_EQ(d.WindowRect().right - d.WindowRect().left, 350);
    EXPECT_EQ(d.frame->NormalBitmap().Width(), 350);
    EXPECT_FALSE(d.frame->ResizeMouseMove(ssLeft, 20, 100));
    EXPECT_EQ(d.WindowRect().right - d.WindowRect().left, 350);
    // Left border: the left edge moves with the mouse, the right edge stays.
    RECT before = d.WindowRect();
    EXPECT_TRUE(d.frame->ResizeMouseMove(0, 2, 100));
    EXPECT_TRUE(d.frame->ResizeMouseMove(ssLeft, 30, 100));
    RECT after = d.WindowRect();
    EXPECT_EQ(after.left, before.left + 30);
    EXPECT_EQ(after.right, before.right);
}

TEST(VuskForm, SystemDrivenResizeRefreshesTheDisplayAtOnce)
{
    ScopedOsFacts win10(10, 0, false);
    Dialog d;
    d.frame->AlphaAnimationEffect = false;
    d.frame->SupportResize = true;
    d.frame->SupportWin7AutoSize = true;
    d.frame->ImgForm = vusktest::AlphaFrame(64, 8, 30, 0xFF2C64B4);
    d.frame->FormSplit = TVuskPadding{16, 30, 48, 48};
    d.host->FinishLoading();
    TBitmap32 shot;
    RenderControl(d.frame, shot);  // first paint: the display holds the 300 x 200 picture
    ASSERT_EQ(d.frame->DisplayBitmap().Width(), 300);
    SetWindowPos(d.Wnd(), nullptr, 0, 0, 420, 260, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Before any paint the display already has the new size and the rebuilt picture: the caption
    // band runs to the new right edge and the body fills the new bottom rows.
    const TBitmap32& disp = d.frame->DisplayBitmap();
    ASSERT_EQ(disp.Width(), 420);
    ASSERT_EQ(disp.Height(), 260);
    EXPECT_EQ(disp.Pixel(380, 15), d.frame->NormalBitmap().Pixel(380, 15));
    EXPECT_EQ(disp.Pixel(380, 15), 0xFF2C64B4u);
    EXPECT_EQ(disp.Pixel(200, 240), 0xFFF0F3F8u);
    RECT r = d.WindowRect();
    EXPECT_EQ(r.right - r.left, 420);
}

TEST(VuskForm, SkinPictureWithOverlayAlsoWithoutFrameImage)
{
    Dialog d;
    d.frame->AlphaAnimationEffect = false;
    d.frame->ImgShadowForm = vusktest::Solid(30, 30, 0x80000000);
    d.frame->FormSplit = TVuskPadding{10, 10, 20, 20};
    d.host->FinishLoading();
    // No frame image: no overlay until a page sets the picture.
    EXPECT_EQ(d.frame->NormalBitmap().Pixel(150, 100), 0u);
    TPicture pic;
    pic.SetPng(vusktest::Solid(100, 100, 0xFF808080));  // smaller than the form: stretched over it
    d.frame->SkinPicture.Assign(pic);
    d.frame->UpdateSkinBackground(false);
    // The picture with the half-black overlay on top, over the whole form.
    for (POINT p : {POINT{0, 0}, POINT{150, 100}, POINT{299, 199}})
        EXPECT_EQ(d.frame->NormalBitmap().Pixel(p.x, p.y), 0xFF404040u) << p.x << "," << p.y;
    EXPECT_EQ(d.frame->DisplayBitmap().Pixel(299, 199), 0xFF404040u);
}

TEST(VuskForm, SystemMinimiseShowsACaptionUntilFocusComesBack)
{
    Dialog d;
    d.frame->SetSkinColor(0x00808080);
    d.frame->ImgBorder = vusktest::ShadowImage(48, 16);
    d.frame->BoderSplit = TVuskPadding{16, 16, 32, 32};
    d.host->FinishLoading();
    ShowWindow(d.Wnd(), SW_SHOWNOACTIVATE);
    ASSERT_TRUE(PumpUntil([&] { return d.frame->BorderShown(); }));
    SendMessageW(d.Wnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(GetWindowLongW(d.Wnd(), GWL_STYLE) & WS_CAPTION);
    EXPECT_FALSE(d.frame->BorderShown());
    ShowWindow(d.Wnd(), SW_RESTORE);
    SendMessageW(d.Wnd(), WM_SETFOCUS, 0, 0);
    EXPECT_FALSE(GetWindowLongW(d.Wnd(), GWL_STYLE) & WS_CAPTION);
    EXPECT_TRUE(GetWindowLongW(d.Wnd(), GWL_STYLE) & WS_POPUP);
    // The fade step that follows shows the shadow again.
    ASSERT_TRUE(PumpUntil([&] { return d.frame->BorderShown(); }));
}

// A skinned dialog with its shadow frame, owned by a shown main window of the application (as the
// program's dialogs are); the dialog goes first, then the application has no main window again.
struct OwnedDialog {
    TForm mainForm{nullptr, L"TCorvaneVuskTestMain"};
    std::unique_ptr<Dialog> dialog;
    OwnedDialog(int mainWidth, int mainHeight)
    {
        mainForm.BorderStyle = TBorderStyle::bsNone;
        mainForm.SetBounds(10, 10, mainWidth, mainHeight);
        mainForm.FinishLoading();
        Application().MainForm = &mainForm;
        mainForm.Show();
        dialog = std::make_unique<Dialog>();
        dialog->frame->SetSkinColor(0x00808080);
        dialog->frame->ImgBorder = vusktest::ShadowImage(48, 16);
        dialog->frame->BoderSplit = TVuskPadding{16, 16, 32, 32};
        dialog->host->OwnerWindow = mainForm.Handle();
    }
    ~OwnedDialog()
    {
        dialog.reset();
        Application().MainForm = nullptr;
    }
};

TEST(VuskForm, DialogFadesInAgainEachTimeItIsShown)
{
    OwnedDialog owned(120, 80);
    Dialog& d = *owned.dialog;
    d.host->FinishLoading();
    for (int round = 0; round < 2; ++round) {
        const int before = d.frame->FadeSteps();
        d.host->Show();
        ASSERT_TRUE(PumpUntil([&] { return d.frame->FadeSteps() > before && d.frame->BorderShown(); })) << round;
        EXPECT_FALSE(d.Layered());
        d.host->Hide();
        EXPECT_FALSE(d.frame->BorderShown());
        EXPECT_FALSE(d.Layered());
        PumpUntil([] { return true; });
    }
}

// Esc, pressed in a modal skinned dialog once its fade-in is over, ends the modal loop on the key
// itself: no further message is taken from the queue (no timer, no fade step) before ShowModal
// returns; the window is hidden then, never made layered on the way out (no fade out), its shadow
// gone, and its owner takes input again.
TEST(VuskForm, EscClosesAModalDialogAtOnce)
{
    OwnedDialog owned(400, 300);
    TForm& mainForm = owned.mainForm;
    {
        Dialog& d = *owned.dialog;
        d.host->KeyNavigation = true;
        d.host->FinishLoading();
        ASSERT_TRUE(d.frame->AlphaAnimationEffect);   // the fade is on, as in the program's dialogs

        std::unique_ptr<LayeredWatch> watch;
        bool escHandled = false;
        int takenAfterEsc = 0;
        Application().OnMessage = [&](MSG&, bool&) { takenAfterEsc += escHandled; };
        testinput::WhenReady([&] { return IsWindowVisible(d.Wnd()) && d.frame->FadeSteps() > 0 && d.frame->BorderShown(); },
                             [&] {
                                 EXPECT_FALSE(IsWindowEnabled(mainForm.Handle())) << "the owner waits for the dialog";
                                 watch = std::make_unique<LayeredWatch>(d.Wnd());
                                 testinput::Key(VK_ESCAPE);
                                 escHandled = true;
                             });
        const int result = d.host->ShowModal();
        Application().OnMessage = nullptr;
        const int madeLayered = watch ? watch->Made() : -1;
        watch.reset();

        EXPECT_FALSE(testinput::ActionPending());
        EXPECT_EQ(result, mrCancel);
        EXPECT_EQ(takenAfterEsc, 0) << "the dialog waited for another message after Esc";
        EXPECT_EQ(madeLayered, 0) << "the dialog faded out";
        EXPECT_FALSE(IsWindowVisible(d.Wnd()));
        EXPECT_FALSE(d.Layered());
        EXPECT_FALSE(d.frame->BorderShown());
        ASSERT_TRUE(d.frame->BorderForm());
        EXPECT_FALSE(IsWindowVisible(d.frame->BorderForm()->Handle()));
        EXPECT_TRUE(IsWindowEnabled(mainForm.Handle()));
    }
}

namespace {
// The last resort against a dialog that never shows: after a generous while its modal loop is
// ended, so the case fails instead of the test program hanging.
TForm* g_guardedDialog = nullptr;
void CALLBACK EndGuardedDialog(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    if (g_guardedDialog && g_guardedDialog->ModalResult() == mrNone) g_guardedDialog->SetModalResult(mrAbort);
}
}  // namespace

// A skinned dialog that a click opens fades in and then shows its picture on the screen, read from
// the screen itself: its shadow, shown when the fade ends, lies below it (the shadow's clear middle
// was shown over the whole dialog, black where its alpha is not blended, as under Wine without a
// compositor).
TEST(VuskForm, AFadedInDialogShowsOnTheScreenAboveItsShadow)
{
    OwnedDialog owned(600, 450);
    Dialog& d = *owned.dialog;
    d.host->KeyNavigation = true;
    d.host->FinishLoading();
    ASSERT_TRUE(d.frame->AlphaAnimationEffect);
    int result = -1;
    owned.mainForm.OnClick = [&](TObject*) { result = d.host->ShowModal(); };
    TBitmap32 shot;
    RECT at{};
    testinput::WhenReady(
        [&] { return IsWindowVisible(d.Wnd()) && d.frame->FadeSteps() > 0 && d.frame->BorderShown(); },
        [&] {
            testinput::Settle();
            kelmtest::Pump(200);
            at = d.WindowRect();
            shot = kelmtest::GrabScreen(at);
            kelmtest::SaveResult(shot, L"vusk_faded_dialog_screen.png");
            testinput::Key(VK_ESCAPE);
            // Should Esc not end the dialog, it is ended here so that nothing waits for ever.
            if (d.host->ModalResult() == mrNone) d.host->SetModalResult(mrAbort);
        });
    g_guardedDialog = d.host;
    const UINT_PTR guard = SetTimer(nullptr, 0, 20000, EndGuardedDialog);
    testinput::SystemClick(POINT{40, 420});
    KillTimer(nullptr, guard);
    g_guardedDialog = nullptr;
    ASSERT_FALSE(testinput::ActionPending()) << "the click did not open the dialog";
    EXPECT_EQ(result, mrCancel);
    ASSERT_FALSE(shot.Empty());
    // The grey skin over the dialog's middle, not black.
    int grey = 0, black = 0;
    for (int y = shot.Height() / 4; y < shot.Height() * 3 / 4; ++y)
        for (int x = shot.Width() / 4; x < shot.Width() * 3 / 4; ++x) {
            const TColor32 c = shot.Pixel(x, y);
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            if (r < 24 && g < 24 && b < 24) ++black;
            else if (std::abs(r - 0x80) < 12 && std::abs(g - 0x80) < 12 && std::abs(b - 0x80) < 12) ++grey;
        }
    const int all = (shot.Width() / 2) * (shot.Height() / 2);
    EXPECT_EQ(black, 0);
    EXPECT_GT(grey, all * 9 / 10) << grey << " of " << all;
}
