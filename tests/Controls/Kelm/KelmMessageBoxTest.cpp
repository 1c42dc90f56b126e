// The skinned message box: results 1, 6 and 7 on every path (buttons, close box, Esc, Enter, arrows,
// Tab, the system close command, a timer message), a call while a box is open, and a frame that grows
// with its text.
#include <gtest/gtest.h>
#include <functional>
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmMessageBox.h"
#include "KelmTestKit.h"
#include "tests/support/ForeignFront.h"
#include "tests/support/InputDriver.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {

std::function<void()> g_whileModal;

void CALLBACK RunWhileModal(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    if (g_whileModal) g_whileModal();
}

// Runs Action from inside the box's modal loop, shortly after it starts.
void Soon(std::function<void()> action)
{
    g_whileModal = std::move(action);
    SetTimer(nullptr, 0, 60, RunWhileModal);
}

class TOwner : public TForm {
public:
    TOwner() : TForm(nullptr, L"TCorvaneMsgOwner")
    {
        BorderStyle = TBorderStyle::bsNone;
        SetBounds(100, 100, 500, 400);
        box = new TKelmMessageBox(this);
        ApplyDefaultSkin(*box);
        FinishLoading();
    }
    TKelmMessageBox* box;
};

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

}  // namespace

TEST(KelmMessageBox, EveryPathReturnsItsResult)
{
    auto* owner = new TOwner();
    owner->Show();
    TKelmMessageBox* box = owner->box;
    auto rootWnd = [&] { return box->Form()->Root()->Handle(); };
    auto clickButton = [&](int which) {
        return [&, which] {
            POINT p = Centre(which == 1 ? box->Button1Rect() : box->Button2Rect());
            PostClick(rootWnd(), p.x, p.y);
        };
    };
    auto key = [&](std::vector<WORD> keys) {
        return [&, keys] {
            for (WORD k : keys) PostKey(box->Form()->Handle(), k);
        };
    };
    auto closeBox = [&] {
        POINT p = Centre(box->CloseRect());
        PostClick(rootWnd(), p.x, p.y);
    };
    struct Case {
        const char* path;
        std::uint16_t buttons;
        std::function<void()> act;
        int result;
    };
    const Case cases[] = {
        {"OK button", 4, clickButton(1), 1},
        {"OK close box", 4, closeBox, 1},
        {"OK Esc", 4, key({VK_ESCAPE}), 1},
        {"OK Enter", 4, key({VK_RETURN}), 1},
        {"OK arrows change nothing", 4, key({VK_LEFT, VK_RETURN}), 1},
        {"Yes", 3, clickButton(2), 6},
        {"No", 3, clickButton(1), 7},
        {"Yes/No close box", 3, closeBox, 7},
        {"Yes/No Esc", 3, key({VK_ESCAPE}), 7},
        {"Enter right after opening", 3, key({VK_RETURN}), 6},
        {"Enter after one arrow", 3, key({VK_RIGHT, VK_RETURN}), 7},
        {"Enter after two arrows", 3, key({VK_LEFT, VK_DOWN, VK_RETURN}), 6},
        // Tab leaves Yes as the arrows do (a Tab pressed to leave the box then Enter said Yes).
        {"Enter after Tab", 3, key({VK_TAB, VK_RETURN}), 7},
        {"Enter after two Tabs", 3, key({VK_TAB, VK_TAB, VK_RETURN}), 6},
        {"Enter after Tab and an arrow", 3, key({VK_TAB, VK_UP, VK_RETURN}), 6},
        {"OK Tab changes nothing", 4, key({VK_TAB, VK_RETURN}), 1},
        {"system close", 3, [&] { PostMessageW(box->Form()->Handle(), WM_CLOSE, 0, 0); }, 7},
        {"timer message", 4, [&] { SetTimer(box->Form()->Handle(), 7, 10, nullptr); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Soon(c.act);
        EXPECT_EQ(box->ShowMsg(L"Corvane", L"Remove the selected entries?", 3, c.buttons, owner), c.result);
        EXPECT_FALSE(box->Showing());
    }
    delete owner;
}

TEST(KelmMessageBox, PressMoveOffAndReleaseKeepsTheBoxOpen)
{
    auto* owner = new TOwner();
    owner->Show();
    TKelmMessageBox* box = owner->box;
    bool stillOpen = false;
    Soon([&] {
        HWND h = box->Form()->Root()->Handle();
        POINT p = Centre(box->Button1Rect());
        PostMove(h, p.x, p.y);
        PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        PostMove(h, p.x, p.y + 60, MK_LBUTTON);
        PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y + 60));
        Pump(30);
        stillOpen = box->Showing() && IsWindowVisible(box->Form()->Handle());
        // A second call while the box is open returns 7 at once and shows nothing new.
        EXPECT_EQ(box->ShowMsg(L"Again", L"Second box", 2, 4, owner), 7);
        // Keep a screenshot of the open box with the button hovered.
        PostMove(h, p.x, p.y);
        RECT wr;
        GetWindowRect(box->Form()->Handle(), &wr);
        SaveResult(GrabScreen(wr), L"kelm_message_box_screen.png");
        SaveResult(*box->Form()->Root()->BackBuffer, L"kelm_message_box_buffer.png");
        PostKey(box->Form()->Handle(), VK_ESCAPE);
    });
    EXPECT_EQ(box->ShowMsg(L"Corvane", L"Clean 42 files now?", 3, 3, owner), 7);
    EXPECT_TRUE(stillOpen);
    delete owner;
}

TEST(KelmMessageBox, TheBoxGrowsWithItsTextAndCentresOverItsOwner)
{
    auto* owner = new TOwner();
    owner->Show();
    TKelmMessageBox* box = owner->box;
    SIZE sizes[2];
    RECT where{};
    const std::wstring texts[2] = {L"Short.", std::wstring(40, L'W') + L" a much longer message text"};
    for (int i = 0; i < 2; ++i) {
        Soon([&, i] {
            GetWindowRect(box->Form()->Handle(), &where);
            PostKey(box->Form()->Handle(), VK_ESCAPE);
        });
        box->ShowMsg(L"Corvane", texts[i], 2, 4, owner);
        sizes[i] = SIZE{box->Content().Width(), box->Content().Height()};
    }
    EXPECT_GT(sizes[1].cx, sizes[0].cx);
    const SIZE ext = TextExtentOf(&box->FontMsg, texts[1]);
    const int btnH = 26, aw = box->AlphaWidth;
    EXPECT_EQ(sizes[1].cx, std::max<int>(box->ImgMsg.Width() + ext.cx / 3 + 2 * aw + 10, box->ImgForm.Width()));
    // At least the height three rows of text are given; more where the rows the text wraps to need it.
    EXPECT_GE(sizes[1].cy, std::max<int>(box->ImgMsg.Height() + 3 * ext.cy + 2 * aw + 10 + btnH, box->ImgForm.Height()));
    EXPECT_EQ(where.left, 100 + (500 - sizes[1].cx) / 2);
    EXPECT_EQ(where.top, 100 + (400 - sizes[1].cy) / 2);
    delete owner;
}

// An error of several lines (what failed, why, what to do) wraps to more rows than three: the box
// grows by them, so its last line stands above the button and nothing is cut.
TEST(KelmMessageBox, ATextOfSeveralLinesShowsWhole)
{
    auto* owner = new TOwner();
    owner->Show();
    TKelmMessageBox* box = owner->box;
    const std::wstring text =
        L"Failure to create restore point.\r\nReason: An internal error occurred.\r\nMake sure System Protection is "
        L"turned on for the system drive and that it has free space, then try again.";
    Soon([&] {
        SaveResult(*box->Form()->Root()->BackBuffer, L"kelm_message_box_error_lines.png");
        PostKey(box->Form()->Handle(), VK_ESCAPE);
    });
    box->ShowMsg(L"Error", text, 1, 4, owner);
    const SIZE ext = TextExtentOf(&box->FontMsg, text);
    const int aw = box->AlphaWidth, W = box->Content().Width();
    const int left = aw + box->IconLeftFix + 4 + box->ImgMsg.Width() / 4 + 2, right = W - aw - box->TxtRightFix - 4;
    const int rows = (WrappedTextHeight(&box->FontMsg, text, right - left) + ext.cy - 1) / ext.cy;
    ASSERT_GT(rows, 3) << "the case needs a text of more than three rows";
    const int textTop = aw + box->CaptionHeight + 4 + ext.cy / 2;
    EXPECT_LE(textTop + rows * ext.cy, box->Button1Rect().top);
    delete owner;
}

// A message of three lines (what failed, why, what to do) keeps clear of the OK button below it in
// the program's own look: its last line, a descender in it too, ends at least four pixels above the
// button (it touched the button: the box was as tall as three rows and the button, no more).
TEST(KelmMessageBox, ThreeLinesKeepClearOfTheButton)
{
    auto* owner = new TOwner();
    owner->Show();
    TKelmMessageBox* box = owner->box;
    const std::wstring text = L"The check for a new version failed: the update server could not be reached.\r\n"
                              L"Check the connection to the internet and try again later.\r\n"
                              L"The newest version is also on https://www.example.com/download.html";
    TBitmap32 shot;
    Soon([&] {
        shot.Assign(*box->Form()->Root()->BackBuffer);
        SaveResult(shot, L"kelm_message_box_three_lines.png");
        PostKey(box->Form()->Handle(), VK_ESCAPE);
    });
    box->ShowMsg(L"Error", text, 1, 4, owner);
    ASSERT_FALSE(shot.Empty());
    const SIZE ext = TextExtentOf(&box->FontMsg, text);
    const int aw = box->AlphaWidth, W = box->Content().Width();
    const int left = aw + box->IconLeftFix + 4 + box->ImgMsg.Width() / 4 + 2, right = W - aw - box->TxtRightFix - 4;
    ASSERT_EQ((WrappedTextHeight(&box->FontMsg, text, right - left) + ext.cy - 1) / ext.cy, 3)
        << "the case needs a text of three rows";
    const RECT ok = box->Button1Rect();
    ASSERT_GT(ok.top, 0);
    // The lowest row of dark ink between the text's edges above the button.
    int lowest = -1;
    for (int y = aw + box->CaptionHeight; y < ok.top; ++y)
        for (int x = left; x < right; ++x) {
            const TColor32 c = shot.Pixel(x, y);
            if (((c >> 16) & 0xFF) < 140 && ((c >> 8) & 0xFF) < 140 && (c & 0xFF) < 140) {
                lowest = y;
                break;
            }
        }
    ASSERT_GE(lowest, 0) << "the text is drawn";
    EXPECT_GE(ok.top - (lowest + 1), 4) << "the last line ends " << ok.top - (lowest + 1) << " pixels above the button";
    delete owner;
}

// A sentence without line breaks wraps at the box's width to one, two, three or more rows; every row
// stands above the buttons, with room between (the third row of a long question reached into the
// Yes and No buttons and was covered by them). A text of one or two rows keeps the box's height.
TEST(KelmMessageBox, EveryRowOfTheTextStandsAboveTheButtons)
{
    auto* owner = new TOwner();
    owner->Show();
    TKelmMessageBox* box = owner->box;
    const struct {
        const wchar_t* Name;
        std::wstring Text;
        int Buttons;
    } cases[] = {
        {L"one_row", L"Short.", 4},
        {L"two_rows", L"Do you want to delete those select files?", 3},
        {L"three_rows", L"One or all selected drives seem to be solid state. Defragmentation may reduce its lifetime. "
                       L"Are you sure you want to continue?", 3},
        {L"many_rows", L"The entry could not be switched and was left as it is. " + std::wstring(L"Another sentence of "
                      L"the same reason follows here to make it long. ") + L"And one more sentence for the end of it.", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Soon([&] {
            SaveResult(*box->Form()->Root()->BackBuffer, std::wstring(L"kelm_message_box_rows_") + c.Name + L".png");
            PostKey(box->Form()->Handle(), VK_ESCAPE);
        });
        box->ShowMsg(L"Confirm", c.Text, 3, c.Buttons, owner);
        const SIZE ext = TextExtentOf(&box->FontMsg, c.Text);
        const int aw = box->AlphaWidth, W = box->Content().Width();
        const int left = aw + box->IconLeftFix + 4 + box->ImgMsg.Width() / 4 + 2, right = W - aw - box->TxtRightFix - 4;
        const int rows = (WrappedTextHeight(&box->FontMsg, c.Text, right - left) + ext.cy - 1) / ext.cy;
        const int textTop = aw + box->CaptionHeight + 4 + ext.cy / 2;
        const RECT button = box->Button1Rect();
        ASSERT_GE(button.top, 0);
        EXPECT_LE(textTop + rows * (ext.cy + 2) + 4, button.top) << rows << " rows";
        if (rows <= 2) {
            EXPECT_EQ(box->Content().Height(),
                      std::max<int>(box->ImgMsg.Height() + 3 * ext.cy + 2 * aw + 10 + 26, box->ImgForm.Height()));
        }
    }
    delete owner;
}

// ---- the keyboard of a box shown while another window is in front ----

namespace {

using testsupport::TForeignFront;
using testsupport::TKeyCount;

// A key pressed and released through the system's own input queue: it goes where the system sends
// keys (the focus of the window in front), not to a window the test chose.
bool SystemKey(WORD vk)
{
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    const bool sent = SendInput(2, in, sizeof(INPUT)) == 2;
    testinput::Settle(3000);
    return sent;
}

// The last resort against a box that never shows or never answers: after a generous while the box
// is closed, so the modal loop ends and the case fails instead of the test program hanging.
TKelmMessageBox* g_guarded = nullptr;
bool g_guardFired = false;
void CALLBACK GuardTick(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    g_guardFired = true;
    if (g_guarded && g_guarded->Form() && g_guarded->Form()->HandleAllocated())
        PostMessageW(g_guarded->Form()->Handle(), WM_CLOSE, 0, 0);
}

// A point of the box's text, away from its buttons and caption, on the screen.
POINT TextPoint(TKelmMessageBox& box)
{
    RECT wr;
    GetWindowRect(box.Form()->Handle(), &wr);
    return POINT{wr.left + box.AlphaWidth + 60, wr.top + box.AlphaWidth + box.CaptionHeight + 20};
}

}  // namespace

// The system's keyboard input reaches the focused window of the window in front (what the cases
// below rely on to tell whether the box has the keyboard).
TEST(KelmMessageBox, SystemKeysReachTheWindowInFront)
{
    TKeyCount count;
    HWND wnd = testsupport::KeyCountingWindow(0, 200, 200, 200, 100, &count);
    SetForegroundWindow(wnd);
    ::SetFocus(wnd);
    testinput::Settle(2000);
    ASSERT_EQ(GetForegroundWindow(), wnd);
    ASSERT_TRUE(SystemKey(VK_F5));
    EXPECT_EQ(count.Downs, 1);
    DestroyWindow(wnd);
}

// The box takes the keyboard when it shows, whether its own window or another program's window (an
// always-on-top one, as the tray's floating window) was in front, and again after a click into it:
// Enter and Esc from the system's keyboard answer it. Every wait is bounded: a box the keys do not
// reach is closed by the test after a while (and the case fails), so nothing hangs.
TEST(KelmMessageBox, TheBoxTakesTheKeyboardFromTheWindowInFront)
{
    auto* owner = new TOwner();
    owner->Show();
    TKelmMessageBox* box = owner->box;
    TForeignFront foreign;
    ASSERT_NE(foreign.Wnd(), nullptr);
    struct Case {
        const char* name;
        bool foreignInFront;
        bool clickFirst;
        WORD key;
        int result;
    };
    const Case cases[] = {
        {"own window in front, Enter", false, false, VK_RETURN, 6},
        {"own window in front, Esc", false, false, VK_ESCAPE, 7},
        {"own window in front, click then Enter", false, true, VK_RETURN, 6},
        {"other program's window in front, Enter", true, false, VK_RETURN, 6},
        {"other program's window in front, Esc", true, false, VK_ESCAPE, 7},
        {"other program's window in front, click then Enter", true, true, VK_RETURN, 6},
        {"other program's window in front, click then Esc", true, true, VK_ESCAPE, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window in front, brought there by a click as a user brings it.
        HWND front = c.foreignInFront ? foreign.Wnd() : owner->Handle();
        RECT fr;
        GetWindowRect(front, &fr);
        testinput::SystemClick(POINT{(fr.left + fr.right) / 2, (fr.top + fr.bottom) / 2});
        ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == front; }, 5000))
            << "a click did not bring the window to the front; the case cannot be made here";
        const int foreignKeys = foreign.KeysSeen();
        bool acted = false, forced = false;
        HWND boxWnd = nullptr, foregroundWhenShown = nullptr;
        testinput::WhenReady(
            [&] { return box->Showing() && box->Form() && IsWindowVisible(box->Form()->Handle()); },
            [&] {
                acted = true;
                boxWnd = box->Form()->Handle();
                foregroundWhenShown = GetForegroundWindow();
                // Answered: the box's loop ends once this action returns.
                auto answered = [&] { return box->Form()->ModalResult() != mrNone; };
                if (c.clickFirst) testinput::SystemClick(TextPoint(*box));
                if (!answered()) SystemKey(c.key);
                // The key did not answer the box: it is closed here so that the loop ends.
                if (!answered()) {
                    forced = true;
                    PostMessageW(boxWnd, WM_CLOSE, 0, 0);
                }
            });
        g_guarded = box;
        g_guardFired = false;
        const UINT_PTR guard = SetTimer(nullptr, 0, 20000, GuardTick);
        const int result = box->ShowMsg(L"Error", L"Failure to create restore point.", 1, 3, owner);
        KillTimer(nullptr, guard);
        ASSERT_FALSE(g_guardFired) << "the box neither showed nor closed";
        EXPECT_TRUE(acted) << "the box did not show";
        EXPECT_FALSE(forced) << "Enter or Esc did not reach the box";
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(foregroundWhenShown, boxWnd) << "the box is not the window in front once shown";
        EXPECT_EQ(foreign.KeysSeen(), foreignKeys) << "the key went to the other program's window";
        EXPECT_FALSE(box->Showing());
    }
    delete owner;
}
