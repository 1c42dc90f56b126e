// The message box answered without a human: a thread timer finds the open dialog and posts keys or
// mouse clicks to its window, and the tests check the modal result, the layout and re-entry.
#include <gtest/gtest.h>
#include <functional>
#include <vector>
#include "Controls/Vusk/VuskImage.h"
#include "Controls/Vusk/VuskLabel.h"
#include "Controls/Vusk/VuskMsgBox.h"
#include "Controls/Vusk/VuskPngButton.h"
#include "tests/Controls/Vusk/VuskTestSkins.h"
#include "tests/support/InputDriver.h"

using namespace vusk;
using namespace classlib;

namespace {

// The size of one state cell in the button strip; the layout test expects a laid-out button to be
// exactly BtnW wide.
constexpr int BtnW = 72, BtnH = 26;

// Four icons side by side, each a disc of its own colour.
TPngImage IconStrip(int size)
{
    // The order matters: the layout test shows an mtError box and expects the red of cell 1.
    static const std::uint32_t colours[4] = {0xFFE0A020, 0xFFD03030, 0xFF3070D0, 0xFF30A060};
    TPngImage p = vusktest::Solid(size * 4, size, 0);
    for (int i = 0; i < 4; ++i)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Doubled coordinates put the centre between the two middle pixels, so the disc is
                // symmetric for an even size. With size 32, the top pixel at x = 15 gives dx = -1,
                // dy = -31 and 962 <= 1024, so it is painted; the corner gives 961 + 961 = 1922
                // and stays transparent.
                int dx = 2 * x + 1 - size, dy = 2 * y + 1 - size;
                if (dx * dx + dy * dy <= size * size) p.SetPixel(i * size + x, y, colours[i]);
            }
    return p;
}

// A message box with test skins, loaded and ready to show. Only Yes, No and OK get captions here,
// so a test that shows another kind sees the box's own default. Passing false leaves the icon
// strip unset.
struct Box {
    TVuskMsgBox box{nullptr};
    explicit Box(bool withIcons = true)
    {
        box.SetImgBtn(vusktest::ButtonStrip(BtnW, BtnH, 4));
        if (withIcons) box.SetImgMsg(IconStrip(32));
        box.SetBtnCaptionYes(L"Yes");
        box.SetBtnCaptionNo(L"No");
        box.SetBtnCaptionOk(L"OK");
        box.BeginLoading();  // as a stored form loads it
        box.FinishLoading();
    }
};

// Runs Action once the box's dialog is up (from a thread timer inside the modal loop).
std::function<void(TMessageForm*)> g_action;
// Set only while ShowAndAnswer runs and not owned. Both timer callbacks do nothing more than stop
// their timer or return when it is null.
TVuskMsgBox* g_box = nullptr;
// Makes the action run once per dialog, even when the action itself pumps messages and another
// tick arrives meanwhile.
bool g_acted = false;

// The timer has no window, so the dialog's own message loop dispatches this call on the test's
// thread. Each tick polls until the form exists, has a handle and is visible; only then can posted
// input reach it.
void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    TMessageForm* f = g_box ? g_box->ShowingForm() : nullptr;
    if (!f || !f->HandleAllocated() || !IsWindowVisible(f->Handle()) || g_acted) return;
    // Set before the action runs. KillTimer does not remove a WM_TIMER already in the queue, and
    // an action that calls ProcessMessages would otherwise be entered again.
    g_acted = true;
    KillTimer(nullptr, id);
    g_action(f);
}

// A failing test must not hang: this closes the dialog with a result no button gives.
void CALLBACK CloseStuckBox(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    // This also ends a dialog whose action ran but whose input did not close it, for example after
    // a failed ASSERT in the action skipped the answer. The -1 then fails any test that compares
    // the result.
    if (g_box && g_box->ShowingForm()) g_box->ShowingForm()->SetModalResult(-1);
}

// Shows the box and blocks until it is answered, returning the modal result. The action runs
// inside this call, so it may capture the test's locals by reference. The state is global, so
// calls must not be nested; a test that needs a second dialog call makes it on the box directly.
int ShowAndAnswer(TVuskMsgBox& box, const std::wstring& msg, TMsgDlgType type, TMsgDlgButtons buttons,
        std::function<void(TMessageForm*)> action, TCustomForm* owner = nullptr)
{
    g_box = &box;
    g_action = std::move(action);
    g_acted = false;
    // With no window the id argument is ignored and SetTimer returns a new id, which is the one
    // the callback and the KillTimer calls below must use.
    UINT_PTR t = SetTimer(nullptr, 0, 20, OnTimer);
    UINT_PTR guard = SetTimer(nullptr, 0, 5000, CloseStuckBox);
    int r = box.MessageDlg(L"Corvane", msg, type, buttons, owner);
    // Usually OnTimer has already stopped this timer, and the second call just fails. It matters
    // when the dialog closed before the action could run.
    KillTimer(nullptr, t);
    KillTimer(nullptr, guard);
    // Many checks live inside the action, so a box that never appeared would otherwise let such a
    // test pass without checking anything.
    EXPECT_TRUE(g_acted);
    g_box = nullptr;
    return r;
}

// Collects the buttons in the order of the form's control list. Tests treat this order as the
// button order, so index 0 is the first button shown. The pointers belong to the form and are good
// only while it lives.
std::vector<TVuskPngButton*> ButtonsOf(TMessageForm* f)
{
    std::vector<TVuskPngButton*> v;
    for (int i = 0; i < f->ControlCount(); ++i)
        if (auto* b = dynamic_cast<TVuskPngButton*>(f->Controls(i))) v.push_back(b);
    return v;
}

// Posted, not sent, so the key is handled by the dialog's loop after the action has returned,
// unless the action pumps messages itself.
void PostKey(TMessageForm* f, WORD key) { PostMessageW(f->Handle(), WM_KEYDOWN, key, 1); }

// Clicks 10 pixels inside the button's corner, in the form's client coordinates, because the
// messages go to the form's window. An index out of range fails the ASSERT and posts nothing; the
// dialog then stays open until the guard timer closes it.
void ClickButton(TMessageForm* f, int index)
{
    auto v = ButtonsOf(f);
    ASSERT_LT(size_t(index), v.size());
    LPARAM at = MAKELPARAM(v[size_t(index)]->Left() + 10, v[size_t(index)]->Top() + 10);
    PostMessageW(f->Handle(), WM_MOUSEMOVE, 0, at);
    PostMessageW(f->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(f->Handle(), WM_LBUTTONUP, 0, at);
}

void SaveShot(TMessageForm* f, const wchar_t* name)
{
    // CreateDirectoryW makes one level at a time, so the parent comes first. It fails when the
    // folder exists, which is fine here.
    CreateDirectoryW(L"C:\\tests", nullptr);
    CreateDirectoryW(L"C:\\tests\\results", nullptr);
    RECT wr;
    GetWindowRect(f->Handle(), &wr);
    // Forces the frame and client to be painted now; the action may run while paint messages are
    // still waiting, and the copy would miss them.
    RedrawWindow(f->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_FRAME | RDW_ERASE);
    TBitmap32 screen(wr.right - wr.left, wr.bottom - wr.top);
    // The window DC starts at the window's outer corner, so the shot includes the frame and
    // matches the size taken from GetWindowRect.
    HDC sdc = GetWindowDC(f->Handle());
    BitBlt(screen.Handle(), 0, 0, screen.Width(), screen.Height(), sdc, 0, 0, SRCCOPY);
    ReleaseDC(f->Handle(), sdc);
    // Finishes batched GDI drawing before the bitmap's pixels are read directly.
    GdiFlush();
    TPngImage shot;
    shot.AssignFrom(screen);
    // BitBlt from a window gives no usable alpha, so each pixel is made opaque; otherwise the
    // saved picture could look empty.
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x) shot.SetPixel(x, y, shot.Pixel(x, y) | 0xFF000000);
    EXPECT_TRUE(shot.SaveToFile(std::wstring(L"C:\\tests\\results\\") + name));
}

// The number in a click answer is the index into ButtonsOf.
enum class Answer { Enter, Escape, Click0, Click1, Click2 };

}  // namespace

TEST(VuskMsgBox, ReturnsTheResultOfEachAnswer)
{
    const auto Yes = MsgBtn(TMsgDlgBtn::mbYes), No = MsgBtn(TMsgDlgBtn::mbNo), Ok = MsgBtn(TMsgDlgBtn::mbOK);
    // In these rows Enter gives the first button's result and Escape the last one's: Yes and No
    // give mrYes and mrNo, and a lone OK gives mrOk both ways. With no buttons Escape gives
    // mrCancel.
    struct Case {
        const char* name;
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        Answer answer;
        int expected;
    } cases[] = {
        {"ok enter", TMsgDlgType::mtError, Ok, Answer::Enter, mrOk},
        {"ok escape", TMsgDlgType::mtError, Ok, Answer::Escape, mrOk},
        {"ok click", TMsgDlgType::mtError, Ok, Answer::Click0, mrOk},
        {"yes/no enter", TMsgDlgType::mtConfirmation, Yes | No, Answer::Enter, mrYes},
        {"yes/no escape", TMsgDlgType::mtConfirmation, Yes | No, Answer::Escape, mrNo},
        {"yes/no click yes", TMsgDlgType::mtConfirmation, Yes | No, Answer::Click0, mrYes},
        {"yes/no click no", TMsgDlgType::mtConfirmation, Yes | No, Answer::Click1, mrNo},
        {"yes/no/ok click ok", TMsgDlgType::mtWarning, Yes | No | Ok, Answer::Click2, mrOk},
        {"abort/retry/ignore escape", TMsgDlgType::mtWarning,
         MsgBtn(TMsgDlgBtn::mbAbort) | MsgBtn(TMsgDlgBtn::mbRetry) | MsgBtn(TMsgDlgBtn::mbIgnore), Answer::Escape, mrIgnore},
        {"yes-to-all/close click", TMsgDlgType::mtInformation,
         MsgBtn(TMsgDlgBtn::mbYesToAll) | MsgBtn(TMsgDlgBtn::mbClose), Answer::Click1, mrClose},
        {"no buttons escape", TMsgDlgType::mtInformation, 0, Answer::Escape, mrCancel},
        {"custom enter", TMsgDlgType::mtCustom, Yes | No, Answer::Enter, mrYes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Box b;
        int r = ShowAndAnswer(b.box, L"Delete the selected entries?", c.type, c.buttons, [&](TMessageForm* f) {
            switch (c.answer) {
            case Answer::Enter: PostKey(f, VK_RETURN); break;
            case Answer::Escape: PostKey(f, VK_ESCAPE); break;
            case Answer::Click0: ClickButton(f, 0); break;
            case Answer::Click1: ClickButton(f, 1); break;
            case Answer::Click2: ClickButton(f, 2); break;
            }
        });
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(b.box.ShowingForm(), nullptr);
    }
}

// Esc from the keyboard ends the box's modal loop on the key itself: no further message (a timer,
// an animation step) is waited for before the answer comes back, and the owner takes input again.
TEST(VuskMsgBox, EscFromTheKeyboardClosesTheBoxAtOnce)
{
    TForm owner(nullptr, L"TCorvaneMsgBoxOwner");
    owner.SetBounds(40, 40, 500, 360);
    owner.FinishLoading();
    owner.Show();
    Box b;
    bool escHandled = false;
    int takenAfterEsc = 0;
    HWND boxWnd = nullptr;
    // Counts messages the application takes once escHandled is set, adding 0 before that and 1
    // after. Messages taken while Key itself runs are not counted, as the flag is set after it
    // returns.
    Application().OnMessage = [&](MSG&, bool&) { takenAfterEsc += escHandled; };
    const int r = ShowAndAnswer(b.box, L"Delete the selected entries?", TMsgDlgType::mtConfirmation,
                                MsgBtn(TMsgDlgBtn::mbYes) | MsgBtn(TMsgDlgBtn::mbNo),
                                [&](TMessageForm* f) {
                                    boxWnd = f->Handle();
                                    EXPECT_FALSE(IsWindowEnabled(owner.Handle())) << "the owner waits for the box";
                                    testinput::Key(VK_ESCAPE);
                                    escHandled = true;
                                },
                                &owner);
    // The handler captures this test's locals by reference, so it must be removed before they go
    // out of scope.
    Application().OnMessage = nullptr;
    EXPECT_EQ(r, mrNo);
    EXPECT_EQ(takenAfterEsc, 0) << "the box waited for another message after Esc";
    EXPECT_EQ(b.box.ShowingForm(), nullptr);
    // Passes whether the box's window was destroyed or only hidden.
    EXPECT_FALSE(boxWnd && IsWindow(boxWnd) && IsWindowVisible(boxWnd));
    EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
}

TEST(VuskMsgBox, EnterWithoutButtonsDoesNotClose)
{
    Box b;
    int r = ShowAndAnswer(b.box, L"Working...", TMsgDlgType::mtInformation, 0, [](TMessageForm* f) {
        PostKey(f, VK_RETURN);
        // Handles the posted Enter right here, inside the action, so that the checks below see its
        // effect.
        Application().ProcessMessages();
        // Still open after Enter: no button to take a result from; Escape ends it as a cancel.
        EXPECT_EQ(f->ModalResult(), mrNone);
        EXPECT_TRUE(IsWindowVisible(f->Handle()));
        PostKey(f, VK_ESCAPE);
    });
    EXPECT_EQ(r, mrCancel);
}

TEST(VuskMsgBox, LaysOutIconTextAndCentredButtons)
{
    Box b;
    // Only compared with null after the call, since the form may be gone by then.
    TMessageForm* seen = nullptr;
    int r = ShowAndAnswer(b.box, L"The file can't be larger than 5M", TMsgDlgType::mtError, MsgBtn(TMsgDlgBtn::mbOK),
                [&](TMessageForm* f) {
                    seen = f;
                    ASSERT_NE(f->Image, nullptr);
                    EXPECT_EQ(f->Image->Name, L"Image");
                    EXPECT_EQ(f->Image->Width(), 32);
                    ASSERT_NE(f->Message, nullptr);
                    EXPECT_EQ(f->Message->Name, L"Message");
                    // One line, text to the right of the icon.
                    EXPECT_GT(f->Message->Left(), f->Image->Left() + f->Image->Width());
                    EXPECT_LT(f->Message->Height(), 32);
                    auto v = ButtonsOf(f);
                    ASSERT_EQ(v.size(), 1u);
                    EXPECT_EQ(v[0]->Width(), BtnW);
                    EXPECT_EQ(v[0]->Caption(), L"OK");
                    // One pixel of slack, because both halves are integer divisions.
                    EXPECT_NEAR(v[0]->Left() + v[0]->Width() / 2, f->ClientWidth() / 2, 1);
                    EXPECT_GE(v[0]->Top(), f->Image->Top() + f->Image->Height());
                    EXPECT_LE(v[0]->Top() + v[0]->Height(), f->ClientHeight());
                    // The icon cell drawn is the error icon (red disc, second cell).
                    TBitmap32 render;
                    RenderControl(f, render);
                    // The middle of the 32-pixel icon. Red D0 is 208 and green 30 is 48, so the
                    // error disc passes both limits; the amber disc has a high red too (224), but
                    // its green of 160 fails the second.
                    TColor32 px = render.Pixel(f->Image->Left() + 16, f->Image->Top() + 16);
                    EXPECT_GT(RedOf(px), 180u);
                    EXPECT_LT(GreenOf(px), 80u);
                    SaveShot(f, L"vusk_msgbox_error_ok.png");
                    PostKey(f, VK_RETURN);
                });
    EXPECT_EQ(r, mrOk);
    EXPECT_NE(seen, nullptr);
}

TEST(VuskMsgBox, CustomOrIconlessBoxTakesNoIconRoom)
{
    // Two separate reasons for no icon: a custom type although the strip is there, and a warning
    // without a strip.
    for (bool icons : {true, false}) {
        SCOPED_TRACE(icons ? "custom type" : "no icon strip");
        Box b(icons);
        ShowAndAnswer(b.box, L"Plain text", icons ? TMsgDlgType::mtCustom : TMsgDlgType::mtWarning, MsgBtn(TMsgDlgBtn::mbOK),
            [&](TMessageForm* f) {
                EXPECT_EQ(f->Image, nullptr);
                // The text starts one spacing from the client's left edge (no icon, no margin).
                EXPECT_GT(f->Message->Left(), 0);
                EXPECT_LT(f->Message->Left(), 40);
                EXPECT_LE(f->Message->Left() + f->Message->Width(), f->ClientWidth());
                PostKey(f, VK_ESCAPE);
            });
    }
    EXPECT_EQ(Box(true).box.IconOf(TMsgDlgType::mtCustom), nullptr);
    EXPECT_EQ(Box(false).box.IconOf(TMsgDlgType::mtError), nullptr);
}

TEST(VuskMsgBox, LongTextWrapsAtTwiceTheButtonRowAndEveryKindHasItsCaption)
{
    Box b;
    std::wstring text;
    for (int i = 0; i < 12; ++i) text += L"Corvane cleans the junk files of this computer. ";
    ShowAndAnswer(b.box, text, TMsgDlgType::mtInformation, MsgBtn(TMsgDlgBtn::mbOK) | MsgBtn(TMsgDlgBtn::mbRetry),
        [&](TMessageForm* f) {
            auto v = ButtonsOf(f);
            ASSERT_EQ(v.size(), 2u);
            EXPECT_EQ(v[0]->Caption(), L"OK");
            EXPECT_EQ(v[1]->Caption(), L"Retry");
            // From the first button's left edge to the last one's right edge, gap included. With a
            // gap of 8 the row is 72 + 8 + 72 = 152, so the text may be at most 304 wide.
            const int groupW = v[1]->Left() + v[1]->Width() - v[0]->Left();
            EXPECT_LE(f->Message->Width(), 2 * groupW);
            EXPECT_GT(f->Message->Height(), 3 * 13);
            EXPECT_GE(v[0]->Top(), f->Message->Top() + f->Message->Height());
            SaveShot(f, L"vusk_msgbox_wrapped.png");
            PostKey(f, VK_ESCAPE);
        });
}

TEST(VuskMsgBox, ASecondCallWhileOpenReturnsCancelAndCentresOnOwner)
{
    Box b;
    TForm owner(nullptr);
    owner.BorderStyle = TBorderStyle::bsNone;
    owner.SetBounds(100, 80, 600, 400);
    owner.HandleNeeded();
    // A start value that differs from mrCancel, so the check at the end fails if the inner call
    // never ran.
    int inner = -100;
    int r = ShowAndAnswer(b.box, L"Yes or no?", TMsgDlgType::mtConfirmation, MsgBtn(TMsgDlgBtn::mbYes) | MsgBtn(TMsgDlgBtn::mbNo),
                [&](TMessageForm* f) {
                    EXPECT_EQ(f->Left(), 100 + (600 - f->Width()) / 2);
                    EXPECT_EQ(f->Top(), 80 + (400 - f->Height()) / 2);
                    // Called while the first dialog is still in its modal loop. It must return at
                    // once without opening or replacing a form, or the click below would not reach
                    // the first one.
                    inner = b.box.MessageDlg(L"again", L"again", TMsgDlgType::mtError, MsgBtn(TMsgDlgBtn::mbOK));
                    EXPECT_EQ(b.box.ShowingForm(), f);
                    ClickButton(f, 1);
                },
                &owner);
    EXPECT_EQ(inner, mrCancel);
    EXPECT_EQ(r, mrNo);
}

TEST(VuskMsgBox, EveryButtonKindShowsItsDefaultCaptionInOrder)
{
    TVuskMsgBox box(nullptr);  // no captions set by a form or a language
    box.SetImgBtn(vusktest::ButtonStrip(BtnW, BtnH, 4));
    box.BeginLoading();
    box.FinishLoading();
    // Indexed by the value of TMsgDlgBtn, so the strings must stay in the order of that enum.
    static const wchar_t* const expected[MsgDlgBtnCount] = {L"Yes", L"No", L"OK", L"Cancel", L"Abort", L"Retry",
                                                            L"Ignore", L"All", L"No to All", L"Yes to All", L"Help", L"Close"};
    // One bit per kind: a count of 12 gives the mask 0xFFF, which asks for them all.
    ShowAndAnswer(box, L"All kinds", TMsgDlgType::mtWarning, (1u << MsgDlgBtnCount) - 1, [&](TMessageForm* f) {
        auto v = ButtonsOf(f);
        ASSERT_EQ(v.size(), size_t(MsgDlgBtnCount));
        for (int k = 0; k < MsgDlgBtnCount; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(v[size_t(k)]->Caption(), expected[k]);
            EXPECT_EQ(v[size_t(k)]->ModalResult, MsgDlgBtnResult(static_cast<TMsgDlgBtn>(k)));
        }
        PostKey(f, VK_ESCAPE);
    });
    // A caption set by a stored form or a language replaces the default of its kind only.
    box.SetBtnCaptionOk(L"Fine");
    EXPECT_EQ(box.BtnCaption(TMsgDlgBtn::mbOK), L"Fine");
    EXPECT_EQ(box.BtnCaption(TMsgDlgBtn::mbRetry), L"Retry");
}

TEST(VuskMsgBox, WearsTheSkinnedFrameOfItsResource)
{
    // Reports composition as off whatever the machine's setting, so the frame measured below does
    // not depend on it. The source is global and is cleared at the end of the test.
    SetDwmCompositionSource([] { return false; });
    // Declared before the box, so it is destroyed after it and the box's pointer to it stays good.
    TVuskNcResource res(nullptr);
    res.FormCaption.Height = 30;
    res.FormCaption.ImgBkgr = vusktest::Solid(16, 30, 0xFF2C64B4);
    res.FormCaption.Font.SetColor(clWhite);
    res.FormCaption.Font.SetStyle(fsBold);
    res.FormBorder.ShowNotDWM = false;
    res.FormBorder.Left = res.FormBorder.Top = res.FormBorder.Right = res.FormBorder.Bottom = 1;
    res.FormBorder.SetColorBkgr(RGB(0x1E, 0x3C, 0x6E));
    res.FormClient.ColorBkgr = clWhite;
    res.BtnClose.ImgBtn = vusktest::CaptionStrip(20, 0);
    res.FormLogo.ImgBtn = vusktest::Solid(16 * 3, 16, 0xFFE0A020);
    res.BeginLoading();
    res.FinishLoading();
    Box b;
    b.box.SetResource(&res);
    EXPECT_FALSE(b.box.Resizeable());
    int r = ShowAndAnswer(b.box, L"The file can't be larger than 5M", TMsgDlgType::mtError,
        MsgBtn(TMsgDlgBtn::mbOK) | MsgBtn(TMsgDlgBtn::mbRetry), [&](TMessageForm* f) {
            ASSERT_TRUE(b.box.Hooked());
            EXPECT_EQ(b.box.Host(), f);
            RECT c, w;
            GetClientRect(f->Handle(), &c);
            GetWindowRect(f->Handle(), &w);
            POINT o{0, 0};
            ClientToScreen(f->Handle(), &o);
            // The client origin in screen coordinates minus the window's top is the height of the
            // frame above the client, here 31.
            EXPECT_EQ(o.y - w.top, 1 + 30);  // border, then the caption band
            EXPECT_EQ(o.x - w.left, 1);
            // The whole laid-out client area is kept under the band: the buttons stay inside it.
            auto v = ButtonsOf(f);
            ASSERT_EQ(v.size(), 2u);
            EXPECT_LE(v[0]->Top() + v[0]->Height(), c.bottom);
            EXPECT_LE(v[1]->Left() + v[1]->Width(), c.right);
            EXPECT_EQ(v[1]->Caption(), L"Retry");
            // Sizing zones are off: the edge answers nowhere; the close button answers close.
            EXPECT_EQ(SendMessageW(f->Handle(), WM_NCHITTEST, 0, MAKELPARAM(w.right - 1, (w.top + w.bottom) / 2)), HTNOWHERE);
            SaveShot(f, L"vusk_msgbox_skinned.png");
            PostKey(f, VK_RETURN);
        });
    EXPECT_EQ(r, mrOk);
    // The skin is attached to the dialog only while it is open; after the call the box holds no
    // host and can be shown again.
    EXPECT_FALSE(b.box.Hooked());
    EXPECT_EQ(b.box.Host(), nullptr);
    SetDwmCompositionSource(nullptr);
}
