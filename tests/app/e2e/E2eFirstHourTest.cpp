// What a new user meets first, in the real main window: the about box opened from the ≡ menu with
// the mouse shows its content on the screen (the screen's own pixels, not a drawing of the controls).
#include "tests/app/e2e/MainWindowFixture.h"

#include "Controls/Kelm/KelmPopupMenu.h"
#include "app/dialogs/UAbout.h"

using namespace e2e;

namespace {

// The share of a picture's pixels that are (nearly) black.
double BlackShare(const classlib::TBitmap32& shot) {
    if (shot.Empty()) return 1.0;
    int64_t black = 0;
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x) {
            const classlib::TColor32 c = shot.Pixel(x, y);
            if (((c >> 16) & 0xFF) < 24 && ((c >> 8) & 0xFF) < 24 && (c & 0xFF) < 24) ++black;
        }
    return static_cast<double>(black) / (static_cast<double>(shot.Width()) * shot.Height());
}

// A point of a control on the screen.
POINT ScreenCenter(classlib::TControl& c) { return testinput::ScreenPoint(c, testinput::Center(c)); }

// ≡ -> About with the mouse: the box shows its white work area, its title and its logo on the
// screen once it has faded in, and Esc closes it.
TEST_F(MainWindowE2e, AboutBoxFromTheMenuIsDrawnOnTheScreen) {
    Open();
    Tfrmabout* about = nullptr;
    classlib::TBitmap32 shot;
    double black = 1.0;
    classlib::TColor32 work = 0;
    HWND aboutWindow = nullptr;   // the box's window: the box itself is freed once it closes
    testinput::WhenReady(
        [&] {
            for (int i = 0; i < main->ComponentCount() && !about; ++i)
                about = dynamic_cast<Tfrmabout*>(main->Components(i));
            return about && about->HandleAllocated() && IsWindowVisible(about->Handle()) &&
                   !(GetWindowLongPtrW(about->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
        },
        [&] {
            testinput::Settle();
            kelmtest::Pump(200);
            aboutWindow = about->Handle();
            RECT r{};
            GetWindowRect(aboutWindow, &r);
            shot = kelmtest::GrabScreen(r);
            black = BlackShare(shot);
            // A point of the white work area, right of the texts and below the logo.
            const POINT p = testinput::ScreenPoint(*about->pnlwork, POINT{about->pnlwork->Width() - 6,
                                                                         about->pnlwork->Height() - 40});
            work = shot.Empty() ? 0 : shot.Pixel(p.x - r.left, p.y - r.top);
            kelmtest::SaveResult(shot, L"e2e_about_box_from_menu.png");
            testinput::Focus(*about);
            testinput::Key(VK_ESCAPE);
        });
    testinput::SystemClick(ScreenCenter(*main->dfrm1->BtnMenu));
    ASSERT_TRUE(main->pmsys->Shown()) << "the ≡ button opens the menu";
    ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, L"pmAbout"));
    ASSERT_FALSE(testinput::ActionPending()) << "the about box did not show";
    ASSERT_FALSE(shot.Empty());
    EXPECT_LT(black, 0.2) << "the box is black on the screen";
    EXPECT_TRUE(kelmtest::HasContent(shot, 0.2));
    EXPECT_EQ(work & 0x00FFFFFF, 0x00FFFFFFu) << std::hex << work;
    EXPECT_FALSE(aboutWindow && IsWindow(aboutWindow) && IsWindowVisible(aboutWindow));
    EXPECT_FALSE(main->MaskShown());
}

}  // namespace
