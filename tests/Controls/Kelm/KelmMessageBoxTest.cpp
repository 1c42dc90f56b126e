// The skinned message box: results 1, 6 and 7 on every path (buttons, close box, Esc, Enter, arrows,
// the system close command, a timer message), a call while a box is open, and a frame that grows
// with its text.
#include <gtest/gtest.h>
#include <functional>
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmMessageBox.h"
#include "KelmTestKit.h"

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
    EXPECT_EQ(sizes[1].cy, std::max<int>(box->ImgMsg.Height() + 3 * ext.cy + 2 * aw + 10 + btnH, box->ImgForm.Height()));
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
