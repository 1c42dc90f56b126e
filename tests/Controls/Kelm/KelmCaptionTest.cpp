// The window frame's caption buttons, moving, edge sizing and skin picture: the button cells each
// state draws, and a skinned window under Xvfb that is moved by its caption, sized from each edge
// within its limits, minimised, maximised, restored and closed through its close query.
#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <thread>
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "KelmTestKit.h"
#include "tests/support/InputDriver.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {

// A strip whose cells are told apart by their red channel (cell i has red 10 * (i + 1)).
TBitmap32 StripOfWidth(int width, int height, int cells)
{
    TBitmap32 s(width, height);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) s.SetPixel(x, y, Color32Of(10 * (x * cells / width + 1), 0, 0));
    return s;
}

class TFrameHost : public TForm {
public:
    explicit TFrameHost(bool skinned = true) : TForm(nullptr, L"TCorvaneKelmCaptionHost")
    {
        BorderStyle = TBorderStyle::bsNone;
        SetBounds(60, 60, 360, 240);
        frame = new TKelmForm(this);
        frame->SetParent(this);
        style = new TKelmFormStyle(this);
        if (skinned) ApplyDefaultSkin(*frame, *style);
        frame->SetCaption(L"Corvane frame test");
        frame->SupportReSize = true;
        frame->FormBtns = FormBtn(WbiMenu) | FormBtn(WbiMinimize) | FormBtn(WbiMaximize) | FormBtn(WbiSkin);
    }
    TKelmForm* frame;
    TKelmFormStyle* style;
};

RECT WindowRect(HWND h)
{
    RECT r;
    GetWindowRect(h, &r);
    return r;
}

POINT Centre(const TControl* c)
{
    return POINT{c->Left() + c->Width() / 2, c->Top() + c->Height() / 2};
}

}  // namespace

TEST(KelmCaption, ButtonSizeFollowsTheStripAndTheStateCount)
{
    struct Case {
        int stripWidth, count, expectWidth;
    };
    const Case cases[] = {{60, 3, 20}, {60, 4, 15}, {62, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stripWidth * 10 + c.count);
        auto* host = new TFrameHost(false);
        host->style->SetImgBtnClose(StripOfWidth(c.stripWidth, 18, c.count == 4 && c.stripWidth == 62 ? 1 : c.count));
        host->style->BtnCaptionStateCount = c.count;
        host->frame->SetFormStyle(host->style);
        host->FinishLoading();
        ASSERT_NE(host->frame->BtnClose, nullptr);
        EXPECT_EQ(host->frame->BtnClose->Width(), c.expectWidth) << "a strip that does not divide keeps the old size";
        delete host;
    }
}

TEST(KelmCaption, EachButtonStateDrawsItsCell)
{
    struct Case {
        int count;
        bool enabled, over, pressed;
        int cell;  // expected cell
    };
    const Case cases[] = {
        {3, true, false, false, 0}, {3, true, true, false, 1}, {3, true, true, true, 2},
        {3, false, false, false, 0}, {4, false, false, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count * 100 + c.enabled * 10 + c.over + c.pressed * 2);
        auto* host = new TFrameHost(false);
        host->style->SetImgBtnClose(StripOfWidth(20 * c.count, 18, c.count));
        host->style->BtnCaptionStateCount = c.count;
        host->frame->SetFormStyle(host->style);
        host->FinishLoading();
        TDFButton* b = host->frame->BtnClose;
        ASSERT_NE(b, nullptr);
        b->SetEnabled(c.enabled);
        b->MouseInControl = c.over;
        b->MousePressed = c.pressed;
        b->Redraw();
        RECT r = b->GetRootRect();
        EXPECT_EQ(RedOf(host->frame->BackBuffer->Pixel(r.left + 3, r.top + 3)), 10u * (c.cell + 1));
        delete host;
    }
}

TEST(KelmCaption, ButtonsLineUpFromTheRightAndTheTitleStopsBeforeThem)
{
    auto* host = new TFrameHost();
    host->FinishLoading();
    TKelmForm* f = host->frame;
    ASSERT_TRUE(f->BtnClose && f->BtnMax && f->BtnRestore && f->BtnMin && f->BtnMenu && f->BtnSkin);
    const TKelmPadding m = f->GetFormSplit();
    EXPECT_EQ(f->BtnClose->Left(), 360 - m.Left - f->BtnClose->Width() - 4);
    EXPECT_EQ(f->BtnMax->Left(), f->BtnClose->Left() - f->BtnMax->Width());
    EXPECT_EQ(f->BtnRestore->Left(), f->BtnMax->Left());
    EXPECT_TRUE(f->BtnMax->Visible());
    EXPECT_FALSE(f->BtnRestore->Visible());
    EXPECT_EQ(f->BtnMin->Left(), f->BtnMax->Left() - f->BtnMin->Width());
    EXPECT_EQ(f->BtnMenu->Left(), f->BtnMin->Left() - f->BtnMenu->Width());
    EXPECT_EQ(f->BtnSkin->Left(), f->BtnMenu->Left() - f->BtnSkin->Width());
    EXPECT_EQ(f->TitleRect().right, f->BtnSkin->Left());
    // A window with only the close button uses the single-button strip.
    f->FormBtns = 0;
    f->RebuildFrame();
    ASSERT_NE(f->BtnClose, nullptr);
    EXPECT_EQ(f->BtnMin, nullptr);
    EXPECT_EQ(f->BtnMax, nullptr);
    delete host;
}

// A caption button shows its hint while the pointer is on it, below the button; moving off it or
// pressing it takes the hint away. A button without a hint shows none.
TEST(KelmCaption, APointerOnACaptionButtonShowsItsHintUntilItLeavesOrPresses)
{
    auto* host = new TFrameHost();
    host->style->BtnSkinHint = L"Change Theme";
    host->style->BtnCloseHint = L"Close";
    host->style->BtnMinHint.clear();
    int skin = 0;
    host->frame->OnBtnSkinClick = [&](TObject*) { ++skin; };
    host->FinishLoading();
    ShowWindow(host->Handle(), SW_SHOWNOACTIVATE);
    TKelmForm* f = host->frame;
    ASSERT_TRUE(f->BtnSkin && f->BtnClose && f->BtnMin);
    THintWindow& hint = Application().HintWindow();
    Application().CancelHint();
    const POINT away{f->Width() / 2, f->Height() / 2};
    const struct {
        TDFButton* Button;
        const wchar_t* Text;
    } cases[] = {{f->BtnSkin, L"Change Theme"}, {f->BtnClose, L"Close"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.Text)));
        testinput::MoveTo(*c.Button, testinput::Center(*c.Button));
        ASSERT_TRUE(hint.Showing());
        EXPECT_EQ(hint.Text(), c.Text);
        RECT hr;
        GetWindowRect(hint.Handle(), &hr);
        EXPECT_GE(hr.top, testinput::ScreenPoint(*c.Button, POINT{0, c.Button->Height()}).y) << "below the button";
        testinput::MoveTo(*f, away);
        EXPECT_FALSE(hint.Showing()) << "gone once the pointer left the button";
    }
    // A press takes it away; the click still counts.
    testinput::MoveTo(*f->BtnSkin, testinput::Center(*f->BtnSkin));
    ASSERT_TRUE(hint.Showing());
    testinput::Press(*f->BtnSkin, testinput::Center(*f->BtnSkin));
    EXPECT_FALSE(hint.Showing());
    testinput::Release(*f->BtnSkin, testinput::Center(*f->BtnSkin));
    EXPECT_EQ(skin, 1);
    testinput::MoveTo(*f, away);
    // No hint, none shown.
    testinput::MoveTo(*f->BtnMin, testinput::Center(*f->BtnMin));
    EXPECT_FALSE(hint.Showing());
    testinput::MoveTo(*f, away);
    delete host;
    EXPECT_FALSE(hint.Showing());
}

TEST(KelmCaption, CaptionDoubleClickLogoAndMenuEvents)
{
    auto* host = new TFrameHost();
    host->frame->ImgLogo = std::make_unique<TBitmap32>(16, 16);
    host->frame->ImgLogo->Clear(0xFFFFFFFF);
    int logo = 0, menu = 0, skin = 0, maxed = 0;
    host->frame->OnLogoClick = [&](TObject*) { ++logo; };
    host->frame->OnBtnMenuClick = [&](TObject* s) { menu += s == host->frame->BtnMenu; };
    host->frame->OnBtnSkinClick = [&](TObject* s) { skin += s == host->frame->BtnSkin; };
    bool swapped = false;
    int restored = 0;
    host->frame->OnKelmFormMax = [&](TObject*) {
        ++maxed;
        swapped = IsZoomed(host->Handle()) && host->frame->BtnRestore->Visible() && !host->frame->BtnMax->Visible();
    };
    host->frame->OnKelmFormRestore = [&](TObject*) { ++restored; };
    host->FinishLoading();
    ShowWindow(host->Handle(), SW_SHOWNOACTIVATE);
    HWND h = host->frame->Handle();
    RECT lr = host->frame->LogoRect();
    ASSERT_NE(lr.left, -1);
    // Press on the logo, move off, release: no logo click; press and release on it: one.
    PostMove(h, lr.left + 4, lr.top + 4);
    EXPECT_TRUE(host->frame->LogoHot());
    PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(lr.left + 4, lr.top + 4));
    PostMove(h, 150, 120, MK_LBUTTON);
    PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(150, 120));
    Pump();
    EXPECT_EQ(logo, 0);
    PostClick(h, lr.left + 4, lr.top + 4);
    EXPECT_EQ(logo, 1);
    POINT mp = Centre(host->frame->BtnMenu), sp = Centre(host->frame->BtnSkin);
    PostClick(h, mp.x, mp.y);
    PostClick(h, sp.x, sp.y);
    EXPECT_EQ(menu, 1);
    EXPECT_EQ(skin, 1);
    // A double click in the caption band maximises; the next one restores. Sent, not posted: Wine
    // without a window manager restores a maximised managed window when it next reads X events.
    SendMessageW(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(150, 20));
    EXPECT_EQ(maxed, 1);
    EXPECT_TRUE(swapped) << "maximised, with the restore button in the maximise button's place";
    SendMessageW(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(150, 20));
    EXPECT_EQ(restored, 1);
    EXPECT_FALSE(IsZoomed(host->Handle()));
    EXPECT_TRUE(host->frame->BtnMax->Visible());
    // Without the maximise button a double click does nothing special.
    host->frame->FormBtns = FormBtn(WbiMinimize);
    host->frame->RebuildFrame();
    PostMessageW(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(150, 20));
    Pump(50);
    EXPECT_FALSE(IsZoomed(host->Handle()));
    delete host;
}

TEST(KelmCaption, MenuButtonDropsItsMenuBelowItselfAfterTheEvent)
{
    auto* host = new TFrameHost();
    TKelmPopupMenu* menu = MakeTestMenu(host, L"Settings");
    auto* second = new TKelmMenuItem();
    second->SetCaption(L"Check for updates");
    menu->Add(second);
    host->frame->SetBtnPopuMenu(menu);
    bool shownAtEvent = true;
    int events = 0;
    host->frame->OnBtnMenuClick = [&](TObject*) {
        ++events;
        shownAtEvent = menu->Shown();
    };
    host->FinishLoading();
    ShowWindow(host->Handle(), SW_SHOWNOACTIVATE);
    Pump();
    ASSERT_NE(host->frame->BtnMenu, nullptr);
    const RECT br = host->frame->BtnMenu->GetRootRect();
    POINT corner{br.left, br.bottom};
    ClientToScreen(host->frame->Handle(), &corner);
    const POINT mp = Centre(host->frame->BtnMenu);
    PostClick(host->frame->Handle(), mp.x, mp.y);
    ASSERT_TRUE(PumpUntil([&] { return menu->Shown(); }, 30000));
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(shownAtEvent) << "the event comes before the menu";
    HWND level = menu->Level(0).Form ? menu->Level(0).Form->Handle() : nullptr;
    ASSERT_TRUE(level && IsWindowVisible(level));
    RECT lr;
    GetWindowRect(level, &lr);
    const TKelmPadding& o = menu->MenuStyle()->OutAlphaBox;
    EXPECT_EQ(lr.left + o.Left, corner.x) << "the menu's picture starts at the button's bottom-left corner";
    EXPECT_EQ(lr.top + o.Top, corner.y);
    RECT shot;
    GetWindowRect(host->Handle(), &shot);
    UnionRect(&shot, &shot, &lr);
    SaveResult(GrabScreen(shot), L"kelm_frame_menu_button_open.png");
    menu->CloseMenu(true);
    Pump();
    // The frame lets go of a menu that goes away; the button then only fires its event.
    delete menu;
    EXPECT_EQ(host->frame->BtnPopuMenu(), nullptr);
    PostClick(host->frame->Handle(), mp.x, mp.y);
    EXPECT_EQ(events, 2);
    delete host;
}

TEST(KelmCaption, SkinPictureModesFillTheInnerBox)
{
    TBitmap32 pic(4, 4);
    pic.Clear(0xFF336699);
    struct Case {
        TSkinDrawMode mode;
        TColor32 at;  // expected pixel in the middle of the inner box
    };
    const Case cases[] = {{SmStretch, 0xFF336699}, {SmTile, 0xFF336699}, {SmCrop, 0}, {SmAuto, 0xFF336699}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        auto* host = new TFrameHost(false);
        host->frame->SetUseSkin(true);
        host->frame->SetColor(clNone);
        host->frame->SetSkinPic(&pic);
        host->frame->SetSkinDrawMode(c.mode);
        host->FinishLoading();
        EXPECT_EQ(host->frame->BackBuffer->Pixel(180, 120), c.at);
        EXPECT_EQ(host->frame->BackBuffer->Pixel(1, 1), 0xFF336699u);
        delete host;
    }
}

TEST(KelmCaption, LoadImgFormFromFileTakesAPngAndIgnoresAMissingFile)
{
    TKelmFormStyle style(nullptr);
    style.LoadImgFormFromFile(L"C:\\tests\\no-such-frame.png");
    EXPECT_TRUE(style.ImgForm.Empty());
    TBitmap32 img(12, 10);
    img.Clear(0x80102030);
    std::wstring path = SaveResult(img, L"kelm_frame_image_input.png");
    ASSERT_FALSE(path.empty());
    style.LoadImgFormFromFile(path);
    ASSERT_EQ(style.ImgForm.Width(), 12);
    EXPECT_EQ(style.ImgForm.Pixel(5, 5), 0x80102030u);
    EXPECT_EQ(style.ImgForm.DrawMode, TDrawMode::dmBlend);
}

TEST(KelmCaption, ASkinnedWindowIsMovedSizedMinimisedRestoredAndClosed)
{
    auto* host = new TFrameHost();
    host->frame->Constraints.MinWidth = 300;
    host->frame->Constraints.MinHeight = 200;
    int minimised = 0, queries = 0, sized = 0;
    bool allowClose = false;
    host->frame->OnMinimize = [&](TObject*) { ++minimised; };
    host->frame->OnKelmCloseQuery = [&](TObject*, bool& can) {
        ++queries;
        can = allowClose;
    };
    host->frame->OnUserChangeFormSize = [&](TObject*) { ++sized; };
    host->FinishLoading();
    Application().MainForm = host;
    host->Show();
    Pump(100);
    HWND wnd = host->Handle(), h = host->frame->Handle();
    const TKelmPadding m = host->frame->GetFormSplit();

    // Moving by a caption drag: real input from a helper thread while this thread runs the loop.
    RECT before = WindowRect(wnd);
    std::atomic<bool> done{false}, sent{false};
    std::thread mover([&] {
        auto input = [](DWORD flags, int x, int y) {
            INPUT in{};
            in.type = INPUT_MOUSE;
            in.mi.dx = x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
            in.mi.dy = y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
            in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
            SendInput(1, &in, sizeof(in));
            Sleep(40);
        };
        const int x = before.left + 120, y = before.top + m.Top + 12;
        input(0, x, y);
        input(MOUSEEVENTF_LEFTDOWN, x, y);
        for (int i = 1; i <= 8; ++i) input(0, x + 5 * i, y + 4 * i);
        input(MOUSEEVENTF_LEFTUP, x + 40, y + 32);
        sent = true;
        for (int i = 0; i < 1500 && !done; ++i) Sleep(20);
        if (!done) {  // a move loop that missed the release ends by Escape
            INPUT k{};
            k.type = INPUT_KEYBOARD;
            k.ki.wVk = VK_ESCAPE;
            SendInput(1, &k, sizeof(k));
            k.ki.dwFlags = KEYEVENTF_KEYUP;
            SendInput(1, &k, sizeof(k));
        }
    });
    // Every input is in before the drag is judged; the Escape above is only a net for a lost release.
    PumpUntil([&] { return sent && WindowRect(wnd).left != before.left; }, 30000);
    Pump(200);
    done = true;
    mover.join();
    RECT moved = WindowRect(wnd);
    // The window follows the pointer from where the drag began (the first move with the button).
    EXPECT_NEAR(moved.left - before.left, 35, 5);
    EXPECT_NEAR(moved.top - before.top, 28, 4);
    Pump(50);

    // Sizing from each edge: a press at the edge and a drag, within the minimum size.
    struct Edge {
        const char* name;
        int x, y, dx, dy;      // press point and drag
        int dw, dh, dl, dt;    // expected change of width, height, left, top
    };
    auto sizeFrom = [&](const Edge& e) {
        SCOPED_TRACE(e.name);
        RECT r0 = WindowRect(wnd);
        PostMove(h, e.x, e.y);
        PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(e.x, e.y));
        PostMove(h, e.x + e.dx, e.y + e.dy, MK_LBUTTON);
        PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(e.x + e.dx, e.y + e.dy));
        Pump(20);
        RECT r1 = WindowRect(wnd);
        EXPECT_EQ((r1.right - r1.left) - (r0.right - r0.left), e.dw);
        EXPECT_EQ((r1.bottom - r1.top) - (r0.bottom - r0.top), e.dh);
        EXPECT_EQ(r1.left - r0.left, e.dl);
        EXPECT_EQ(r1.top - r0.top, e.dt);
        EXPECT_EQ(host->frame->BackBuffer->Width(), r1.right - r1.left);
    };
    const int W = 360, H = 240;
    const Edge grow[] = {
        // Pressed on the box's edge line, so the edge follows the pointer exactly.
        {"right", W - m.Right, H / 2, 30, 0, 30, 0, 0, 0},
        {"bottom", W / 2, H - m.Bottom, 0, 20, 0, 20, 0, 0},
        {"left", m.Left, H / 2, -20, 0, 20, 0, -20, 0},
        {"top", W / 2 + 40, m.Top, 0, -10, 0, 10, 0, -10},
    };
    for (const Edge& e : grow) sizeFrom(e);
    EXPECT_GE(sized, 4);
    // Shrinking below the minimum width is refused.
    RECT r = WindowRect(wnd);
    const int w = r.right - r.left, hh = r.bottom - r.top;
    sizeFrom(Edge{"right below minimum", w - m.Right, hh / 2, -200, 0, 0, 0, 0, 0});
    EXPECT_EQ(Screen().Cursor, crDefault);

    // A screenshot of the skinned window as the screen shows it, and of the buffer it presented.
    Pump(100);
    RECT shotArea = WindowRect(wnd);
    InflateRect(&shotArea, 10, 10);
    TBitmap32 shot = GrabScreen(shotArea);
    EXPECT_FALSE(SaveResult(shot, L"kelm_frame_window_screen.png").empty());
    EXPECT_FALSE(SaveResult(*host->frame->BackBuffer, L"kelm_frame_window_buffer.png").empty());
    EXPECT_TRUE(HasContent(*host->frame->BackBuffer));

    // Minimise by its button: one event; restore; maximise and restore by the buttons.
    POINT p = Centre(host->frame->BtnMin);
    PostClick(h, p.x, p.y);
    PumpUntil([&] { return IsIconic(wnd) != FALSE; });
    EXPECT_TRUE(IsIconic(wnd));
    EXPECT_EQ(minimised, 1);
    SendMessageW(wnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    PumpUntil([&] { return !IsIconic(wnd); });
    EXPECT_FALSE(IsIconic(wnd));
    // Maximise and restore by the buttons, sent (see the double-click test for why).
    p = Centre(host->frame->BtnMax);
    SendClick(h, p.x, p.y);
    EXPECT_TRUE(IsZoomed(wnd));
    ASSERT_TRUE(host->frame->BtnRestore->Visible());
    p = Centre(host->frame->BtnRestore);
    SendClick(h, p.x, p.y);
    EXPECT_FALSE(IsZoomed(wnd));
    Pump(100);

    // Close through the close query: refused first, then allowed.
    p = Centre(host->frame->BtnClose);
    PostClick(h, p.x, p.y);
    EXPECT_EQ(queries, 1);
    EXPECT_TRUE(IsWindowVisible(wnd));
    allowClose = true;
    PostClick(h, p.x, p.y);
    EXPECT_EQ(queries, 2);
    EXPECT_FALSE(IsWindowVisible(wnd));
    EXPECT_TRUE(Application().Terminated());
    Application().ClearTerminated();
    Application().MainForm = nullptr;
    delete host;
}
