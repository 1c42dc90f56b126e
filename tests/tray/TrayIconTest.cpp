// The notification-area icon component: icons of its image list by index, the animation through
// the list, the menu a right-button release pops, and forgetting a freed list or menu. The shell
// is a fake that records the calls; the icon states are kept as pictures in the test results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "classlib/Forms.h"
#include "classlib/ImgList.h"
#include "classlib/Timer.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tray/VuskTrayIcon.h"

using namespace classlib;
using VuskTrayIcon::TVuskTrayIcon;

namespace {

// A 16 x 16 round icon picture of one colour with transparent corners.
TBitmap32 Disc(TColor32 colour)
{
    TBitmap32 b(16, 16);
    b.Clear(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int dx = 2 * x - 15, dy = 2 * y - 15;
            if (dx * dx + dy * dy <= 15 * 15) b.SetPixel(x, y, colour);
        }
    return b;
}

// The icon drawn over white, 16 x 16.
TBitmap32 Drawn(HICON icon)
{
    TBitmap32 b(16, 16);
    b.Clear(0xFFFFFFFF);
    if (icon) DrawIconEx(b.Handle(), 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL);
    GdiFlush();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) b.SetPixel(x, y, b.Pixel(x, y) | 0xFF000000u);
    return b;
}

struct Fixture : ::testing::Test {
    TForm* owner = new TForm(nullptr, L"TCorvaneTrayIconTestHost");
    TVuskTrayIcon* icon = nullptr;
    TImageList* list = nullptr;
    std::vector<DWORD> calls;
    std::vector<HICON> shown;
    const TColor32 colours[3] = {0xFF2C9A40u, 0xFFE47100u, 0xFFD02020u};

    void SetUp() override
    {
        icon = new TVuskTrayIcon(owner);
        icon->TaskbarWaitMs = 0;
        icon->ShellNotify = [this](DWORD m, NOTIFYICONDATAW& d) {
            calls.push_back(m);
            shown.push_back(d.hIcon);
            return true;
        };
        list = new TImageList(owner, 16, 16);
        for (TColor32 c : colours) list->Add(Disc(c));
    }
    void TearDown() override { delete owner; }
    TColor32 Middle(HICON h) { return Drawn(h).Pixel(8, 8); }
};

TEST_F(Fixture, SetIconIndexShowsThatIconOfTheImageList)
{
    icon->SetActive(true);
    ASSERT_TRUE(icon->Active());
    HICON program = icon->ShownIcon();
    ASSERT_NE(program, nullptr);
    calls.clear();
    // Without a list the index is only stored.
    icon->SetIconIndex(1);
    EXPECT_EQ(icon->IconIndex(), 1);
    EXPECT_EQ(icon->ShownIcon(), program);
    icon->SetImageList(list);
    for (int i : {1, 2, 0}) {
        icon->SetIconIndex(i);
        EXPECT_EQ(Middle(icon->ShownIcon()), colours[i]) << i;
        EXPECT_EQ(icon->Data().hIcon, icon->ShownIcon());
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), static_cast<DWORD>(NIM_MODIFY));
        EXPECT_EQ(shown.back(), icon->ShownIcon());
    }
    // An index outside the list keeps the icon shown.
    HICON before = icon->ShownIcon();
    icon->SetIconIndex(7);
    EXPECT_EQ(icon->IconIndex(), 7);
    EXPECT_EQ(icon->ShownIcon(), before);
    // Not active: the block changes, the shell hears nothing.
    icon->SetActive(false);
    calls.clear();
    icon->SetIconIndex(1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Middle(icon->Data().hIcon), colours[1]);

    // The states as pictures: the program's icon and the three of the list.
    TBitmap32 sheet(4 * 24, 24);
    sheet.Clear(0xFFFFFFFF);
    sheet.Draw(4, 4, Drawn(program));
    for (int i = 0; i < 3; ++i) {
        icon->SetIconIndex(i);
        sheet.Draw(28 + 24 * i, 4, Drawn(icon->ShownIcon()));
    }
    EXPECT_FALSE(kelmtest::SaveResult(sheet, L"tray_icon_states.png").empty());
}

TEST_F(Fixture, TheAnimationStepsThroughTheListWhileTheIconShows)
{
    icon->SetImageList(list);
    int animates = 0;
    icon->OnAnimate = [&](TObject* s) {
        EXPECT_EQ(s, icon);
        ++animates;
    };
    EXPECT_EQ(icon->AnimateTimerObject()->Interval(), 1000u);
    EXPECT_FALSE(icon->AnimateTimerObject()->Enabled());
    icon->SetAnimate(true);
    EXPECT_FALSE(icon->AnimateTimerObject()->Enabled()) << "no icon shows yet";
    icon->SetIconIndex(0);
    HICON first = icon->ShownIcon();
    icon->SetActive(true);
    EXPECT_TRUE(icon->AnimateTimerObject()->Enabled());
    EXPECT_EQ(icon->ShownIcon(), first) << "while animating the animation's icon stays";
    std::vector<TColor32> seen;
    TBitmap32 frames(4 * 24, 24);
    frames.Clear(0xFFFFFFFF);
    for (int tick = 0; tick < 4; ++tick) {
        icon->AnimateTimerObject()->Fire();
        seen.push_back(Middle(icon->ShownIcon()));
        frames.Draw(4 + 24 * tick, 4, Drawn(icon->ShownIcon()));
    }
    EXPECT_EQ(animates, 4);
    EXPECT_EQ(seen, (std::vector<TColor32>{colours[1], colours[2], colours[0], colours[1]}));
    EXPECT_FALSE(kelmtest::SaveResult(frames, L"tray_icon_animation.png").empty());
    icon->SetActive(false);
    EXPECT_FALSE(icon->AnimateTimerObject()->Enabled());
    icon->SetActive(true);
    icon->SetAnimate(false);
    EXPECT_FALSE(icon->AnimateTimerObject()->Enabled());
    // Without a list a tick only reports.
    icon->SetImageList(nullptr);
    const int before = icon->IconIndex();
    icon->AnimateTimer();
    EXPECT_EQ(animates, 5);
    EXPECT_EQ(icon->IconIndex(), before);
}

TEST_F(Fixture, ARightButtonReleasePopsTheMenuAfterTheMouseEvent)
{
    auto* style = new kelm::TKelmPopupMenuStyle(owner);
    auto* fonts = new kelm::TKelmFontStyle(owner);
    auto* menu = new kelm::TKelmPopupMenu(owner);
    kelm::ApplyDefaultSkin(*menu, *style, *fonts);
    auto* item = new kelm::TKelmMenuItem();
    item->SetCaption(L"Exit");
    menu->Add(item);
    owner->FinishLoading();
    std::vector<std::string> order;
    icon->OnMouseUp = [&](TObject*, TMouseButton b, TShiftState, int, int) {
        order.push_back(b == TMouseButton::mbRight ? "up right" : "up");
        order.push_back(menu->Shown() ? "menu open" : "menu closed");
    };
    SetCursorPos(400, 300);
    // Without a menu: only the event.
    SendMessageW(icon->Handle(), VuskTrayIcon::kCallbackMessage, 0, WM_RBUTTONUP);
    EXPECT_FALSE(menu->Shown());
    icon->SetPopupMenu(menu);
    SendMessageW(icon->Handle(), VuskTrayIcon::kCallbackMessage, 0, WM_RBUTTONUP);
    kelmtest::Pump(50);
    EXPECT_TRUE(menu->Shown());
    EXPECT_EQ(order, (std::vector<std::string>{"up right", "menu closed", "up right", "menu closed"}));
    RECT r{};
    GetWindowRect(menu->Level(0).Form->Handle(), &r);
    const kelm::TKelmPadding& o = style->OutAlphaBox;
    EXPECT_EQ(r.left + o.Left, 400);
    EXPECT_EQ(r.top + o.Top, 300);
    menu->CloseMenu(true);
    // A left release pops nothing.
    SendMessageW(icon->Handle(), VuskTrayIcon::kCallbackMessage, 0, WM_LBUTTONUP);
    EXPECT_FALSE(menu->Shown());
    // Freed menu and list are forgotten.
    icon->SetImageList(list);
    delete menu;
    EXPECT_EQ(icon->PopupMenu(), nullptr);
    delete list;
    list = nullptr;
    EXPECT_EQ(icon->ImageList(), nullptr);
    SendMessageW(icon->Handle(), VuskTrayIcon::kCallbackMessage, 0, WM_RBUTTONUP);
    icon->AnimateTimer();
}

}  // namespace
