// The non-client painter on a plain form: the caption band's height, the frame it reports, the hit
// code of every zone and button, what the caption buttons do, growing only once, and the skin
// resource's own pieces (nine-slice drawing, button cells, form encoding).
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "Controls/Vusk/VuskNcPaintor.h"
#include "tests/Controls/Vusk/VuskTestSkins.h"

using namespace vusk;
using namespace classlib;

namespace {

constexpr int Caption = 30, Btn = 20, Border = 2;
constexpr std::uint32_t BandColour = 0xFF2C64B4, BorderColour = 0xFF102850;

// Composition off, as on the test machine and on systems without it: the border counts.
struct NoDwm {
    NoDwm() { SetDwmCompositionSource([] { return false; }); }
    ~NoDwm() { SetDwmCompositionSource(nullptr); }
};

void Skin(TVuskNcResource& r)
{
    r.FormCaption.Height = Caption;
    r.FormCaption.ImgBkgr = vusktest::Solid(16, Caption, BandColour);
    r.FormCaption.Font.SetColor(clWhite);
    r.FormCaption.Font.SetStyle(fsBold);
    r.FormBorder.ShowNotDWM = false;
    r.FormBorder.Left = r.FormBorder.Top = r.FormBorder.Right = r.FormBorder.Bottom = Border;
    r.FormBorder.SetColorBkgr(RGB(0x10, 0x28, 0x50));  // BorderColour
    r.FormClient.ColorBkgr = clWhite;
    r.FormClient.ImgBkgr = vusktest::Gradient(64, 64, 0xFFFFFFFF, 0xFFE4ECF6);  // painted by the painter
    r.FormLogo.ImgBtn = vusktest::Solid(16 * 3, 16, 0xFFE0A020);
    r.BtnClose.ImgBtn = vusktest::CaptionStrip(Btn, 0);
    r.BtnMinimize.ImgBtn = vusktest::CaptionStrip(Btn, 1);
    r.BtnMaximize.ImgBtn = vusktest::CaptionStrip(Btn, 2);
    r.BtnMaximize.ImgRestore = vusktest::CaptionStrip(Btn, 3);
    r.BtnMenu.ImgBtn = vusktest::CaptionStrip(Btn, 4);
    r.BtnMenu.Hint = L"Menu";
    r.BeginLoading();
    r.FinishLoading();
}

struct Host {
    NoDwm noDwm;
    TVuskNcResource res{nullptr};
    TForm form{nullptr};
    TVuskNcPaintor* paintor;
    int closes = 0;
    std::vector<UINT> reached;  // messages that got through to the form's own procedure
    Host()
    {
        auto own = form.WindowProc;
        form.WindowProc = [this, own](TMessage& m) {
            reached.push_back(m.Msg);
            own(m);
        };
        Skin(res);
        form.BorderStyle = TBorderStyle::bsNone;
        form.SetCaption(L"Corvane settings");
        form.SetBounds(200, 150, 320, 200);
        form.OnClose = [this](TObject*, TCloseAction& a) {
            ++closes;
            a = TCloseAction::caNone;
        };
        paintor = new TVuskNcPaintor(&form);  // attaches itself to its owner form
        paintor->SetShowBtns(NcBtn(TVuskNcBtnEnum::wnbCaption) | NcBtn(TVuskNcBtnEnum::wnbLogo) |
                             NcBtn(TVuskNcBtnEnum::wnbMenu) | NcBtn(TVuskNcBtnEnum::wnbMinimize) |
                             NcBtn(TVuskNcBtnEnum::wnbMaximize) | NcBtn(TVuskNcBtnEnum::wnbClose));
        paintor->SetResource(&res);
        form.FinishLoading();  // as a stored form ends loading: the painter takes the window over
        form.Show();
        vusktest::Pump();
    }
    HWND Wnd() { return form.Handle(); }
    POINT Screen(POINT windowPoint)
    {
        RECT wr;
        GetWindowRect(Wnd(), &wr);
        return POINT{wr.left + windowPoint.x, wr.top + windowPoint.y};
    }
    int Hit(POINT windowPoint)
    {
        POINT s = Screen(windowPoint);
        return int(SendMessageW(Wnd(), WM_NCHITTEST, 0, MAKELPARAM(s.x, s.y)));
    }
    RECT ButtonRect(TVuskNcBtnEnum kind)
    {
        paintor->LayoutButtons();
        for (auto& r : paintor->ButtonList())
            if (r->Btn->Kind() == kind) return r->Rect;
        return RECT{-1, -1, -1, -1};
    }
    POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    void Press(POINT windowPoint, UINT msg)
    {
        POINT s = Screen(windowPoint);
        SendMessageW(Wnd(), msg, WPARAM(HTNOWHERE), MAKELPARAM(s.x, s.y));
    }
    void SaveShot(const wchar_t* name)
    {
        RedrawWindow(Wnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_FRAME | RDW_ERASE);
        vusktest::Pump(3);
        RECT wr;
        GetWindowRect(Wnd(), &wr);
        TBitmap32 shot(wr.right - wr.left, wr.bottom - wr.top);
        HDC dc = GetWindowDC(Wnd());
        BitBlt(shot.Handle(), 0, 0, shot.Width(), shot.Height(), dc, 0, 0, SRCCOPY);
        ReleaseDC(Wnd(), dc);
        GdiFlush();
        EXPECT_TRUE(vusktest::SaveOpaque(shot, name));
    }
};

RECT ClientInWindow(HWND wnd)
{
    RECT c, w;
    GetClientRect(wnd, &c);
    GetWindowRect(wnd, &w);
    POINT o{0, 0};
    ClientToScreen(wnd, &o);
    OffsetRect(&c, o.x - w.left, o.y - w.top);
    return c;
}

}  // namespace

TEST(VuskNcPaintor, PlainFormGetsACaptionBandAndItsFrameOnce)
{
    Host h;
    ASSERT_TRUE(h.paintor->Hooked());
    EXPECT_EQ(h.paintor->Host(), &h.form);
    // A borderless form grows by the whole band; the client area lies below it, inside the border.
    EXPECT_EQ(h.form.Height(), 200 + Caption);
    const RECT c = ClientInWindow(h.Wnd());
    EXPECT_EQ(c.top, Border + Caption);
    EXPECT_EQ(c.left, Border);
    EXPECT_EQ(c.right, 320 - Border);
    EXPECT_EQ(c.bottom, 200 + Caption - Border);
    EXPECT_EQ(h.paintor->CaptionRect().bottom - h.paintor->CaptionRect().top, Caption);
    // Re-assigning the resource (another one, then the first again) re-styles but never grows again.
    TVuskNcResource other(nullptr);
    Skin(other);
    h.paintor->SetResource(&other);
    h.paintor->SetResource(&h.res);
    vusktest::Pump();
    EXPECT_EQ(h.form.Height(), 200 + Caption);
    // No resource: the form keeps its own frame again.
    h.paintor->SetResource(nullptr);
    EXPECT_FALSE(h.paintor->Hooked());
    h.paintor->SetResource(&h.res);
    EXPECT_EQ(h.form.Height(), 200 + Caption);
    // The window bitmap holds the band's colour, the border's colour and the close glyph.
    h.SaveShot(L"vusk_ncpaintor_form.png");
    const TBitmap32& bmp = h.paintor->WindowBitmap();
    ASSERT_EQ(bmp.Width(), 320);
    const TColor32 band = bmp.Pixel(160, Border + 3);
    EXPECT_EQ(band & 0xFFFFFF, BandColour & 0xFFFFFF);
    EXPECT_EQ(bmp.Pixel(0, 100) & 0xFFFFFF, BorderColour & 0xFFFFFF);
    const RECT close = h.ButtonRect(TVuskNcBtnEnum::wnbClose);
    EXPECT_EQ(close.right, 320 - Border - h.res.BtnRightFix);
    EXPECT_EQ(close.right - close.left, Btn);
    EXPECT_EQ(close.top, Border + (Caption - Btn) / 2);
    int white = 0;
    for (int y = close.top; y < close.bottom; ++y)
        for (int x = close.left; x < close.right; ++x)
            if ((bmp.Pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) ++white;
    EXPECT_GT(white, 10);
    // The caption text box follows the logo and is as wide as the text.
    const RECT logo = h.ButtonRect(TVuskNcBtnEnum::wnbLogo), text = h.ButtonRect(TVuskNcBtnEnum::wnbCaption);
    EXPECT_EQ(logo.left, Border + 4);
    EXPECT_EQ(text.left, logo.right + 4);
    EXPECT_GT(text.right - text.left, 50);
}

TEST(VuskNcPaintor, HitCodesOfZonesAndButtons)
{
    Host h;
    const RECT c = ClientInWindow(h.Wnd());
    const int W = h.form.Width(), H = h.form.Height();
    struct Case {
        const char* name;
        POINT at;
        int code;
    } cases[] = {
        {"client middle", {W / 2, H / 2}, HTCLIENT},
        {"client's outer 5 pixels are the bottom zone", {W / 2, c.bottom - 3}, HTBOTTOM},
        {"caption band away from the buttons", {W / 2, Border + Caption / 2}, HTCAPTION},
        {"top edge", {W / 2, 0}, HTTOP},
        {"top-left corner", {1, 1}, HTTOPLEFT},
        {"left edge", {0, H / 2}, HTLEFT},
        {"bottom-left corner", {1, H - 1}, HTBOTTOMLEFT},
        {"bottom edge", {W / 2, H - 1}, HTBOTTOM},
        {"bottom-right corner", {W - 1, H - 1}, HTBOTTOMRIGHT},
        {"right edge", {W - 1, H / 2}, HTRIGHT},
        {"top-right corner", {W - 1, 1}, HTTOPRIGHT},
        {"close button", h.Centre(h.ButtonRect(TVuskNcBtnEnum::wnbClose)), HTCLOSE},
        {"maximise button", h.Centre(h.ButtonRect(TVuskNcBtnEnum::wnbMaximize)), HTMAXBUTTON},
        {"minimise button", h.Centre(h.ButtonRect(TVuskNcBtnEnum::wnbMinimize)), HTMINBUTTON},
        {"menu button", h.Centre(h.ButtonRect(TVuskNcBtnEnum::wnbMenu)), HTVUSKMENU},
        {"logo", h.Centre(h.ButtonRect(TVuskNcBtnEnum::wnbLogo)), HTMENU},
        {"caption text", h.Centre(h.ButtonRect(TVuskNcBtnEnum::wnbCaption)), HTVUSKCAPTION},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(h.Hit(k.at), k.code);
    }
    // A window that cannot be resized answers nowhere for every sizing zone, and drops its maximise box.
    h.paintor->SetResizeable(false);
    EXPECT_FALSE(GetWindowLongW(h.Wnd(), GWL_STYLE) & WS_MAXIMIZEBOX);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const bool sizing = k.code >= HTLEFT && k.code <= HTBOTTOMRIGHT;
        EXPECT_EQ(h.Hit(k.at), sizing ? HTNOWHERE : k.code);
    }
    // Extension buttons sit left of the resource's right group and answer their own code.
    EXPECT_EQ(NcBtnHitCode(TVuskNcBtnEnum::wnbNULL), HTVUSKEXTEN);
    EXPECT_EQ(NcBtnHitCode(TVuskNcBtnEnum::wnbSkin), HTVUSKSKIN);
    EXPECT_EQ(NcBtnHitCode(TVuskNcBtnEnum::wnbCustom1), HTVUSKCUSTOM1);
}

TEST(VuskNcPaintor, CaptionButtonsActOnReleaseOverThePressedButton)
{
    Host h;
    const POINT close = h.Centre(h.ButtonRect(TVuskNcBtnEnum::wnbClose));
    // Pressed on close, released elsewhere: nothing.
    h.Press(close, WM_NCLBUTTONDOWN);
    EXPECT_NE(h.paintor->PressedButton(), nullptr);
    h.Press(POINT{h.form.Width() / 2, Border + Caption / 2}, WM_NCLBUTTONUP);
    EXPECT_EQ(h.closes, 0);
    EXPECT_EQ(h.paintor->PressedButton(), nullptr);
    // Pressed and released on close: the form is asked to close.
    h.Press(close, WM_NCLBUTTONDOWN);
    h.Press(close, WM_NCLBUTTONUP);
    EXPECT_EQ(h.closes, 1);
    // The menu button reports through the click event, with its own record.
    PDrawBtnRect clicked = nullptr;
    h.paintor->OnButtonClick = [&](TVuskCoustomPaintor* s, PDrawBtnRect r) {
        EXPECT_EQ(s, h.paintor);
        clicked = r;
    };
    const POINT menu = h.Centre(h.ButtonRect(TVuskNcBtnEnum::wnbMenu));
    h.Press(menu, WM_NCLBUTTONDOWN);
    h.Press(menu, WM_NCLBUTTONUP);
    ASSERT_NE(clicked, nullptr);
    EXPECT_EQ(clicked->Btn, &h.res.BtnMenu);
    EXPECT_EQ(h.closes, 1);
    // Moving over a button makes it hot and asks for its hint; leaving the frame clears it.
    // The real pointer may already rest on the button (an earlier test left it there) and have made
    // it hot while the window was shown: the frame is left first, so the move starts from nothing.
    SendMessageW(h.Wnd(), WM_NCMOUSELEAVE, 0, 0);
    ASSERT_EQ(h.paintor->HotButton(), nullptr);
    POINT s = h.Screen(menu);
    SetCursorPos(s.x, s.y);
    SendMessageW(h.Wnd(), WM_NCMOUSEMOVE, HTNOWHERE, MAKELPARAM(s.x, s.y));
    EXPECT_EQ(h.paintor->HotButton(), clicked);
    ASSERT_NE(h.res.HintWnd(), nullptr);
    EXPECT_TRUE(h.res.HintWnd()->Pending());
    EXPECT_EQ(h.res.HintWnd()->Text(), L"Menu");
    SendMessageW(h.Wnd(), WM_NCMOUSELEAVE, 0, 0);
    EXPECT_EQ(h.paintor->HotButton(), nullptr);
    EXPECT_FALSE(h.res.HintWnd()->Pending());
    // Maximise, then the same button restores.
    const POINT max = h.Centre(h.ButtonRect(TVuskNcBtnEnum::wnbMaximize));
    h.Press(max, WM_NCLBUTTONDOWN);
    h.Press(max, WM_NCLBUTTONUP);
    vusktest::Pump();
    EXPECT_TRUE(IsZoomed(h.Wnd()));
    EXPECT_EQ(h.paintor->FrameWidths().left, 0);  // no border while maximised
    const POINT restore = h.Centre(h.ButtonRect(TVuskNcBtnEnum::wnbMaximize));
    h.Press(restore, WM_NCLBUTTONDOWN);
    h.Press(restore, WM_NCLBUTTONUP);
    vusktest::Pump();
    EXPECT_FALSE(IsZoomed(h.Wnd()));
}

TEST(VuskNcPaintor, ThemeCaptionMessagesAndFreedResourceNeverReachTheForm)
{
    Host h;
    auto count = [&](UINT msg) { return std::count(h.reached.begin(), h.reached.end(), msg); };
    h.reached.clear();
    SendMessageW(h.Wnd(), 0xAE, 0, 0);
    SendMessageW(h.Wnd(), 0xAF, 0, 0);
    SendMessageW(h.Wnd(), WM_NCACTIVATE, FALSE, 0);
    EXPECT_EQ(count(0xAE) + count(0xAF), 0);
    EXPECT_EQ(count(WM_NCACTIVATE), 0);
    // A button code stays with the painter; a caption code is passed on.
    POINT s = h.Screen(h.Centre(h.ButtonRect(TVuskNcBtnEnum::wnbClose)));
    SendMessageW(h.Wnd(), WM_NCHITTEST, 0, MAKELPARAM(s.x, s.y));
    EXPECT_EQ(count(WM_NCHITTEST), 0);
    s = h.Screen(POINT{h.form.Width() / 2, Border + Caption / 2});
    EXPECT_EQ(SendMessageW(h.Wnd(), WM_NCHITTEST, 0, MAKELPARAM(s.x, s.y)), HTCAPTION);
    EXPECT_EQ(count(WM_NCHITTEST), 1);
    // A resource freed while in use unhooks the painter instead of leaving it pointing at nothing.
    {
        auto* temp = new TVuskNcResource(nullptr);
        Skin(*temp);
        h.paintor->SetResource(temp);
        delete temp;
    }
    EXPECT_EQ(h.paintor->Resource(), nullptr);
    EXPECT_FALSE(h.paintor->Hooked());
    SendMessageW(h.Wnd(), WM_NCPAINT, 1, 0);  // handled by the form's own procedure, no crash
}

TEST(VuskNcResource, NineSliceKeepsMarginsAndCentreEndsAtHeightMinusBottom)
{
    // A 12 x 12 picture: a red top band of 2 rows, a blue bottom band of 4 rows, green in between.
    TPngImage p = vusktest::Solid(12, 12, 0xFF00FF00);
    for (int x = 0; x < 12; ++x) {
        for (int y = 0; y < 2; ++y) p.SetPixel(x, y, 0xFFFF0000);
        for (int y = 8; y < 12; ++y) p.SetPixel(x, y, 0xFF0000FF);
    }
    TBitmap32 canvas(40, 30);
    canvas.Clear(0);
    DrawNineSlice(canvas, RECT{0, 0, 40, 30}, p, TVuskPadding{3, 2, 3, 4});
    EXPECT_EQ(canvas.Pixel(20, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(canvas.Pixel(20, 2) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(canvas.Pixel(20, 25) & 0xFFFFFF, 0x00FF00u);  // the centre ends at 30 - 4
    EXPECT_EQ(canvas.Pixel(20, 26) & 0xFFFFFF, 0x0000FFu);
    // An empty picture or an empty rectangle draws nothing.
    TBitmap32 untouched(10, 10);
    untouched.Clear(0x12345678);
    TPngImage empty;
    DrawNineSlice(untouched, RECT{0, 0, 10, 10}, empty, TVuskPadding{});
    DrawNineSlice(untouched, RECT{5, 5, 5, 9}, p, TVuskPadding{});
    EXPECT_EQ(untouched.Pixel(5, 5), 0x12345678u);
}

TEST(VuskNcResource, ButtonCellsAndSizes)
{
    TVuskNcResource r(nullptr);
    r.BtnClose.ImgBtn = vusktest::CaptionStrip(Btn, 0);
    r.BtnMinimize.ImgBtn = vusktest::Solid(31, 10, 0xFF000000);  // not a multiple of three: no cells
    r.BtnMaximize.ImgBtn = vusktest::CaptionStrip(Btn, 2);
    r.BtnMaximize.ImgRestore = vusktest::CaptionStrip(Btn, 3);
    r.BeginLoading();
    r.FinishLoading();
    EXPECT_EQ(r.BtnClose.GetBtnWidth(), Btn);
    EXPECT_EQ(r.BtnClose.GetBtnHeight(), Btn);
    EXPECT_EQ(r.BtnClose.GetCell(7), r.BtnClose.GetCell(0));  // out of range: the normal cell
    EXPECT_EQ(r.BtnMinimize.GetBtnWidth(), 0);
    EXPECT_EQ(r.BtnSkin.GetBtnWidth(), 0);  // no picture
    EXPECT_EQ(r.CaptionText.GetBtnWidth(), 1);
    EXPECT_EQ(r.CaptionText.GetBtnHeight(), 16);
    EXPECT_NE(r.BtnMaximize.GetCell(11), r.BtnMaximize.GetCell(1));
    EXPECT_NE(r.BtnMaximize.GetCell(11), nullptr);
    EXPECT_EQ(r.BtnMaximize.GetCell(15), r.BtnMaximize.GetCell(10));
    // Without a picture the caption is a solid band of its colour.
    TBitmap32 band(30, 10);
    band.Clear(0);
    r.FormCaption.SetColorBkgr(RGB(10, 20, 30));
    r.FormCaption.Draw(band, RECT{0, 0, 30, 10});
    EXPECT_EQ(band.Pixel(15, 5) & 0xFFFFFF, 0x0A141Eu);
}

TEST(VuskNcResource, FormEncoding)
{
    struct Case {
        const wchar_t* in;
        const char* out;
    } cases[] = {
        {L"a b", "a+b"},
        {L"Az09!$'()*-._@", "Az09!$'()*-._@"},
        {L"~", "%7e"},
        {L"x=1&y=2", "x%3d1%26y%3d2"},
        {L"\n", "%0a"},
        {L"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(URLEncode(c.in), c.out) << c.out;
    if (GetACP() == 1252) {
        EXPECT_EQ(URLEncode(L"\u00e9"), "%e9");
    }
}
