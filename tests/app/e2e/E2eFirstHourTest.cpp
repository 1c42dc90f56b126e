// What a new user meets first, in the real main window: the about box opened from the ≡ menu with
// the mouse shows its content on the screen (the screen's own pixels, not a drawing of the controls).
#include "tests/app/e2e/MainWindowFixture.h"

#include "Controls/Kelm/KelmMessageBox.h"
#include "app/AppArt.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "app/dialogs/UAbout.h"
#include "app/dialogs/UChangeHeader.h"
#include "app/dialogs/uTheme.h"
#include "app/home/uButtons.h"
#include "app/home/uHome.h"
#include "app/home/uTools.h"
#include "app/privacy/UFileShredder.h"
#include "app/privacy/uTabPrivacy.h"
#include "app/settings/UGobleSettings.h"
#include "app/settings/UGeneral.h"
#include "app/settings/uTraySetting.h"
#include "tests/support/ScopedPlaces.h"

#include <cmath>
#include <functional>
#include <set>

using namespace e2e;

namespace {

// The about box opened from the menu once it is on the screen and drawn (its window no longer
// layered while it comes up); null before.
Tfrmabout* ShownAboutBox(TFrmKQMain& main) {
    Tfrmabout* about = nullptr;
    for (int i = 0; i < main.ComponentCount() && !about; ++i) about = dynamic_cast<Tfrmabout*>(main.Components(i));
    const bool shown = about && about->HandleAllocated() && IsWindowVisible(about->Handle()) &&
                       !(GetWindowLongPtrW(about->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
    return shown ? about : nullptr;
}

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

// The hue of an RGB colour in degrees (0 for a grey).
double Hue(std::uint32_t rgb) {
    const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
    if (d <= 0) return 0;
    double h = hi == r ? std::fmod((g - b) / d, 6.0) : hi == g ? (b - r) / d + 2 : (r - g) / d + 4;
    h *= 60;
    return h < 0 ? h + 360 : h;
}
double HueDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 360 - d);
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
        [&] { return (about = ShownAboutBox(*main)) != nullptr; },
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

// A colour chosen in the theme popup reaches the program's message box as it reaches every dialog:
// green, then back to blue, the box that asks about an unsaved setting shows its caption band in the
// theme's colour on the screen (it kept the designed blue under green), and Esc answers it.
TEST_F(MainWindowE2e, TheMessageBoxWearsTheThemeChosenInThePopup) {
    Open();
    DialogSeam::SetHandler(nullptr);   // the program's own box, shown on the screen
    for (int box : {1, 0}) {   // green, then blue
        SCOPED_TRACE(box);
        if (!main->ThemePopup() || !main->ThemePopup()->Visible()) testinput::Click(*main->dfrm1->BtnSkin);
        TFrmSkin* popup = main->ThemePopup();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(popup->Visible());
        testinput::Click(*popup->imgcolor[box]);
        const classlib::TColor fill = TFrmSkin::kColorBoxes[box].Fill;   // BGR
        const std::uint32_t theme = ((fill & 0xFF) << 16) | (fill & 0xFF00) | ((fill >> 16) & 0xFF);
        std::uint32_t band = 0;
        bool asked = false;
        TFrmGobleSettings::SetShowHook([&](TFrmGobleSettings& d) {
            d.SelectTab(TFrmGobleSettings::tabTray);
            kelmtest::Pump(100);
            ASSERT_NE(d.Tray, nullptr);
            testinput::Click(*d.Tray->ckbx3);   // a change left unsaved
            kelm::TKelmMessageBox* msg = main->msgbox1;
            testinput::WhenReady(
                [msg] { return msg->Showing() && msg->Form() && IsWindowVisible(msg->Form()->Handle()); },
                [&, msg] {
                    asked = true;
                    testinput::Settle();
                    kelmtest::Pump(150);
                    RECT r{};
                    GetWindowRect(msg->Form()->Handle(), &r);
                    const classlib::TBitmap32 shot = kelmtest::GrabScreen(r);
                    // Left of the close button, above the caption's text line.
                    const POINT at{msg->CloseRect().left - 8, msg->CloseRect().top + 3};
                    if (!shot.Empty()) band = shot.Pixel(at.x, at.y) & 0xFFFFFF;
                    kelmtest::SaveResult(shot, L"e2e_message_box_theme_" + std::to_wstring(box) + L".png");
                    testinput::Key(VK_ESCAPE);
                });
            testinput::Click(*d.dfrm1->BtnClose);
        });
        testinput::Click(*main->dfrm1->BtnMenu);
        ASSERT_TRUE(main->pmsys->Shown());
        ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, L"pmSettings"));
        TFrmGobleSettings::SetShowHook(nullptr);
        ASSERT_TRUE(asked) << "closing with a change asks";
        EXPECT_FALSE(main->msgbox1->Showing()) << "Esc answers the box";
        EXPECT_LT(HueDistance(Hue(band), Hue(theme)), 12.0) << std::hex << band << " under the theme " << theme;
        kelmtest::Pump(100);
    }
}

// The home page's share buttons stay at the foot of its right panel when the window is maximised by
// the frame's button and restored again (they kept their top and floated in the middle of the panel).
TEST_F(MainWindowE2e, TheShareButtonsStayAtTheFootOfTheRightPanelThroughAMaximise) {
    Open();
    TFrmHome* home = main->Home;
    ASSERT_NE(home, nullptr);
    auto gap = [&](kelm::TKelmButton* b) { return home->pnlright->Height() - (b->Top() + b->Height()); };
    const int before = gap(home->btnemail);
    ASSERT_GE(before, 0);
    ASSERT_LT(before, 40) << "at the foot in the window's first size";
    const int heightBefore = home->pnlright->Height();
    testinput::Click(*main->dfrm1->BtnMax);
    kelmtest::Pump(200);
    ASSERT_GT(home->pnlright->Height(), heightBefore + 100) << "the window is maximised";
    for (kelm::TKelmButton* b : {home->btnemail, home->btnfacebook, home->btntwitter, home->btngoogle})
        EXPECT_EQ(gap(b), before) << classlib::WideToUtf8(b->Name);
    Shot(L"e2e_home_maximised");
    testinput::Click(*main->dfrm1->BtnRestore);
    kelmtest::Pump(200);
    EXPECT_EQ(home->pnlright->Height(), heightBefore);
    EXPECT_EQ(gap(home->btngoogle), before);
}

// The home page's "More utilities" popup goes with Esc as it goes when another window takes the front
// (Esc did nothing: the popup stayed over the window until a click elsewhere).
TEST_F(MainWindowE2e, TheUtilitiesPopupClosesWithEsc) {
    Open();
    TFrmHome* home = main->Home;
    ASSERT_NE(home, nullptr);
    testinput::Click(*home->btntools);
    kelmtest::Pump(100);
    TFrmButtons* popup = home->ButtonsPopup;
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Visible());
    testinput::Focus(*popup);
    testinput::Key(VK_ESCAPE);
    kelmtest::Pump(100);
    EXPECT_FALSE(popup->Visible()) << "Esc closes the popup";
    EXPECT_TRUE(main->Visible());
}

// The avatar picker opened by a click of the mouse itself on the avatar is drawn on the screen: its
// white page and its caption. It is shown at once, without the fade-in: in the running program the
// fade left it black, or not on the screen at all, once it left the layered mode (as the about box).
TEST_F(MainWindowE2e, TheAvatarPickerIsDrawnOnTheScreen) {
    Open();
    TFrmHome* home = main->Home;
    ASSERT_NE(home, nullptr);
    HWND pickerWindow = nullptr;
    classlib::TBitmap32 shot;
    classlib::TColor32 page = 0;
    bool fades = true;
    auto shownPicker = [&]() -> UChangeHeader::TFrmChangeHeader* {
        HWND w = FindWindowW(L"TFrmChangeHeader", nullptr);
        if (!w || !IsWindowVisible(w) || (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_LAYERED)) return nullptr;
        return dynamic_cast<UChangeHeader::TFrmChangeHeader*>(classlib::FindControl(w));
    };
    testinput::WhenReady([&] { return shownPicker() != nullptr; },
                         [&] {
                             testinput::Settle();
                             kelmtest::Pump(300);
                             UChangeHeader::TFrmChangeHeader* picker = shownPicker();
                             pickerWindow = picker->Handle();
                             RECT r{};
                             GetWindowRect(pickerWindow, &r);
                             shot = kelmtest::GrabScreen(r);
                             kelmtest::SaveResult(shot, L"e2e_avatar_picker_on_screen.png");
                             // A point of the white custom page right of the preview, above the buttons.
                             const POINT p = testinput::ScreenPoint(
                                 *picker->pnlcustom, POINT{picker->pnlcustom->Width() - 8, 8});
                             page = shot.Empty() ? 0 : shot.Pixel(p.x - r.left, p.y - r.top);
                             fades = picker->dfrm1->AlphaAnimationEffect;
                             testinput::Click(*picker->btncancel);
                         });
    testinput::SystemClick(ScreenCenter(*home->btnhead));
    ASSERT_FALSE(testinput::ActionPending()) << "the avatar picker did not show";
    EXPECT_FALSE(fades) << "the picker is shown at once, not faded in";
    ASSERT_FALSE(shot.Empty());
    EXPECT_LT(BlackShare(shot), 0.2) << "the picker is black on the screen";
    EXPECT_TRUE(kelmtest::HasContent(shot, 0.2));
    EXPECT_EQ(page & 0x00FFFFFF, 0x00FFFFFFu) << std::hex << page;
    EXPECT_FALSE(pickerWindow && IsWindow(pickerWindow) && IsWindowVisible(pickerWindow));
}

// The avatar picker opened by a click on the avatar has the keyboard and goes with Esc as its Cancel
// does (it came up without the keyboard, which stayed with the disabled main window: Esc, Tab and
// Enter went nowhere and only the mouse could close it); the main window has the keyboard again.
TEST_F(MainWindowE2e, TheAvatarPickerHasTheKeyboardAndClosesWithEsc) {
    Open();
    TFrmHome* home = main->Home;
    ASSERT_NE(home, nullptr);
    HWND pickerWindow = nullptr;
    bool hadKeyboard = false, closedByEsc = false;
    auto shownPicker = [&]() -> UChangeHeader::TFrmChangeHeader* {
        HWND w = FindWindowW(L"TFrmChangeHeader", nullptr);
        if (!w || !IsWindowVisible(w)) return nullptr;
        return dynamic_cast<UChangeHeader::TFrmChangeHeader*>(classlib::FindControl(w));
    };
    testinput::WhenReady([&] { return shownPicker() != nullptr; },
                         [&] {
                             testinput::Settle();
                             kelmtest::Pump(100);
                             UChangeHeader::TFrmChangeHeader* picker = shownPicker();
                             pickerWindow = picker->Handle();
                             HWND focus = GetFocus();
                             hadKeyboard = focus == pickerWindow || IsChild(pickerWindow, focus);
                             RECT r{};
                             GetWindowRect(pickerWindow, &r);
                             kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_avatar_picker_keyboard.png");
                             testinput::Key(VK_ESCAPE);
                             kelmtest::Pump(100);
                             closedByEsc = !IsWindowVisible(pickerWindow) || picker->ModalResult() != classlib::mrNone;
                             // A picker that stays open is closed by its Cancel, so the test goes on.
                             if (!closedByEsc) testinput::Click(*picker->btncancel);
                         });
    testinput::Click(*home->btnhead);
    ASSERT_FALSE(testinput::ActionPending()) << "the avatar picker did not show";
    EXPECT_TRUE(hadKeyboard) << "the picker has the keyboard when shown";
    EXPECT_TRUE(closedByEsc) << "Esc closes the picker";
    EXPECT_FALSE(pickerWindow && IsWindow(pickerWindow) && IsWindowVisible(pickerWindow));
    HWND focus = GetFocus();
    EXPECT_TRUE(focus == main->Handle() || IsChild(main->Handle(), focus)) << "the main window has the keyboard again";
}

// A tool of the utilities popup opened with the mouse takes its hint away with it: the tool's
// description stayed on the screen, half hidden behind the main window, for as long as the program
// ran (no later move over the popup could end it once the popup had closed).
TEST_F(MainWindowE2e, AToolOpenedFromTheUtilitiesPopupTakesItsHintAway) {
    Open();
    TFrmHome* home = main->Home;
    ASSERT_NE(home, nullptr);
    testinput::Click(*home->btntools);
    kelmtest::Pump(100);
    TFrmButtons* popup = home->ButtonsPopup;
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Visible());
    kelm::TKelmPvItem* shredder = nullptr;
    for (int i = 0; i < popup->pgv1->GetCount() && !shredder; ++i) {
        const auto* t = static_cast<const TToolsData*>(popup->pgv1->GetItem(i)->Data);
        if (t && t->Key == L"FileShredder") shredder = popup->pgv1->GetItem(i);
    }
    ASSERT_NE(shredder, nullptr);
    const RECT tile = shredder->ItemRect;
    const POINT at{(tile.left + tile.right) / 2, (tile.top + tile.bottom) / 2};
    testinput::MoveTo(*popup->pgv1, at);
    kelmtest::Pump(100);
    HWND hint = classlib::Application().HintWindow().Handle();
    ASSERT_TRUE(hint && IsWindowVisible(hint)) << "precondition: the tool's description is up";
    testinput::Click(*popup->pgv1, at);
    kelmtest::Pump(300);
    EXPECT_FALSE(popup->Visible()) << "the popup closes when the tool opens";
    ASSERT_NE(main->Privacy, nullptr);
    ASSERT_NE(main->Privacy->FileShredder(), nullptr);
    EXPECT_TRUE(main->Privacy->FileShredder()->ShowingAndEnabled()) << "the shredder is shown";
    EXPECT_FALSE(IsWindowVisible(hint)) << "the tool's description stayed on the screen";
    const RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    kelmtest::SaveResult(kelmtest::GrabScreen(work), L"e2e_tool_from_popup_no_hint.png");
}

// The nickname edit beside the avatar says what it is for while it is empty: a grey cue stands where
// the name would (a new user met a blank box with nothing to say what it was). A click into it takes
// the cue away for the typing; a name typed and ended with Enter is kept and shown instead of the cue.
TEST_F(MainWindowE2e, TheEmptyNicknameEditSaysWhatItIsFor) {
    Open();
    TFrmHome* home = main->Home;
    ASSERT_NE(home, nullptr);
    kelm::TKelmEdit* edit = home->edtuser;
    ASSERT_TRUE(edit->Text().empty());
    // The text box of the edit on the screen: how far its ink reaches across and how dark it gets.
    struct TInk {
        int Width = 0, Darkest = 255;
    };
    auto ink = [&] {
        kelmtest::Pump(100);
        const POINT tl = testinput::ScreenPoint(*edit, POINT{edit->TextBoxLeft(), 3});
        const POINT br = testinput::ScreenPoint(*edit, POINT{edit->TextBoxRight(), edit->Height() - 3});
        const classlib::TBitmap32 shot = kelmtest::GrabScreen(RECT{tl.x, tl.y, br.x, br.y});
        TInk r;
        int first = -1, last = -1;
        for (int x = 0; x < shot.Width(); ++x)
            for (int y = 0; y < shot.Height(); ++y) {
                const classlib::TColor32 c = shot.Pixel(x, y);
                const int v = std::min({int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)});
                if (v > 230) continue;
                r.Darkest = std::min(r.Darkest, v);
                if (first < 0) first = x;
                last = x;
            }
        r.Width = first < 0 ? 0 : last - first + 1;
        return r;
    };
    const TInk cue = ink();
    RECT er{};
    GetWindowRect(main->Handle(), &er);
    kelmtest::SaveResult(kelmtest::GrabScreen(er), L"e2e_nickname_cue.png");
    EXPECT_GT(cue.Width, 40) << "the empty edit shows its cue";
    EXPECT_GT(cue.Darkest, 110) << "the cue is grey, not a name";
    testinput::Click(*edit, POINT{edit->Width() / 2, edit->Height() / 2});
    ASSERT_TRUE(edit->Focused());
    EXPECT_LE(ink().Width, 3) << "the cue stays while the user types (only the caret may show)";
    testinput::Type(L"Ann");
    testinput::Key(VK_RETURN);
    EXPECT_EQ(main->Settings.NickName, L"Ann");
    EXPECT_FALSE(edit->Focused()) << "Enter leaves the edit";
    const TInk name = ink();
    EXPECT_GT(name.Width, 10);
    EXPECT_LT(name.Width, cue.Width) << "the cue is drawn beside the name";
    EXPECT_LT(name.Darkest, 100) << "the name is drawn in the text's colour";
}

// The theme popup opened by the frame's button has the keyboard and goes with Esc as it goes when
// another window takes the front (Esc did nothing: only a click elsewhere closed it); the main
// window has the keyboard again.
TEST_F(MainWindowE2e, TheThemePopupClosesWithEsc) {
    Open();
    testinput::Click(*main->dfrm1->BtnSkin);
    kelmtest::Pump(100);
    TFrmSkin* popup = main->ThemePopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Visible());
    HWND focus = GetFocus();
    EXPECT_TRUE(focus == popup->Handle() || IsChild(popup->Handle(), focus)) << "the popup has the keyboard when shown";
    Shot(L"e2e_theme_popup");
    testinput::Key(VK_ESCAPE);
    kelmtest::Pump(100);
    EXPECT_FALSE(popup->Visible()) << "Esc closes the popup";
    EXPECT_TRUE(main->Visible());
    focus = GetFocus();
    EXPECT_TRUE(focus == main->Handle() || IsChild(main->Handle(), focus)) << "the main window has the keyboard again";
}

// The grey laid over the window while a dialog is up shows the window's picture below it, also after
// the sections were visited in the maximised window and the window was restored: the home page's
// utilities are seen through it (a rectangle from the middle of the window to its corner was a blank
// white sheet).
TEST_F(MainWindowE2e, TheMaskShowsTheWindowAfterSectionsWereVisitedMaximised) {
    Open();
    TFrmHome* home = main->Home;
    ASSERT_NE(home, nullptr);
    testinput::Click(*main->dfrm1->BtnMax);
    kelmtest::Pump(200);
    for (kelm::TKelmButton* b : {main->btnsysclean, main->btnsystune, main->btnprivacy, main->btnsysmon, main->btnCheckup}) {
        testinput::Click(*b);
        kelmtest::Pump(300);
    }
    testinput::Click(*main->dfrm1->BtnRestore);
    kelmtest::Pump(300);
    // The right part of the utilities, clear of the about box in the middle of the window.
    const POINT tl = testinput::ScreenPoint(*home->pnltools, POINT{home->pnltools->Width() - 110, 0});
    const POINT br = testinput::ScreenPoint(*home->pnltools, POINT{home->pnltools->Width() - 4, 230});
    const RECT tools{tl.x, tl.y, br.x, br.y};
    auto colours = [](const classlib::TBitmap32& b) {
        std::set<std::uint32_t> seen;
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) seen.insert(b.Pixel(x, y) & 0xFFFFFF);
        return seen.size();
    };
    const size_t clear = colours(kelmtest::GrabScreen(tools));
    ASSERT_GT(clear, 20u) << "the utilities are drawn";
    size_t masked = 0;
    Tfrmabout* about = nullptr;
    testinput::WhenReady(
        [&] { return (about = ShownAboutBox(*main)) != nullptr; },
        [&] {
            testinput::Settle();
            kelmtest::Pump(200);
            masked = colours(kelmtest::GrabScreen(tools));
            RECT r{};
            GetWindowRect(main->Handle(), &r);
            kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_mask_after_sections_maximised.png");
            testinput::Focus(*about);
            testinput::Key(VK_ESCAPE);
        });
    testinput::SystemClick(ScreenCenter(*main->dfrm1->BtnMenu));
    ASSERT_TRUE(main->pmsys->Shown());
    ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, L"pmAbout"));
    ASSERT_FALSE(testinput::ActionPending()) << "the about box did not show";
    EXPECT_GT(masked, 10u) << "under the mask the utilities are a blank sheet (" << clear << " colours without it)";
}

// The grey laid over the window while a dialog is up lies exactly where the window's picture was: each
// pixel of the window's left part is that pixel greyed, and the frame's margin around the window stays
// as it was. The mask was drawn six pixels in from the window's edge while its picture was taken from
// inside the frame's wider margin, so the picture came out stretched by two pixels on each side: the
// whole window seemed to jump when a dialog opened, and the grey spilled over the margin.
TEST_F(MainWindowE2e, TheMaskGreysTheWindowWhereItsPictureLies) {
    Open();
    kelmtest::Pump(200);
    RECT wr{};
    GetWindowRect(main->Handle(), &wr);
    const kelm::TKelmPadding m = main->dfrm1->GetFormSplit();
    ASSERT_GT(m.Left, 0);
    // The left part of the window, from its edge to well before the about box in the middle.
    const RECT strip{wr.left, wr.top, wr.left + m.Left + 160, wr.bottom};
    const classlib::TBitmap32 clear = kelmtest::GrabScreen(strip);
    ASSERT_TRUE(kelmtest::HasContent(clear, 0.2));
    classlib::TBitmap32 masked;
    testinput::WhenReady(
        [&] { return ShownAboutBox(*main) != nullptr; },
        [&] {
            testinput::Settle();
            kelmtest::Pump(200);
            masked = kelmtest::GrabScreen(strip);
            kelmtest::SaveResult(kelmtest::GrabScreen(wr), L"e2e_mask_over_window.png");
            testinput::Focus(*ShownAboutBox(*main));
            testinput::Key(VK_ESCAPE);
        });
    testinput::SystemClick(ScreenCenter(*main->dfrm1->BtnMenu));
    ASSERT_TRUE(main->pmsys->Shown());
    ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, L"pmAbout"));
    ASSERT_FALSE(testinput::ActionPending()) << "the about box did not show";
    ASSERT_EQ(masked.Width(), clear.Width());
    ASSERT_EQ(masked.Height(), clear.Height());
    // The mask's colour over each pixel (the picture the mask is made of, blended as the frame blends it).
    const classlib::TColor32 grey = AppArt::MaskPicture().Pixel(0, 0);
    const int alpha = static_cast<int>(grey >> 24);
    auto greyed = [&](classlib::TColor32 c, int shift) {
        const int under = static_cast<int>((c >> shift) & 0xFF), over = static_cast<int>((grey >> shift) & 0xFF);
        return (under * (255 - alpha) + over * alpha) / 255;
    };
    int marginChanged = 0, wrongInside = 0;
    const int top = m.Top, bottom = clear.Height() - m.Bottom;
    for (int y = 0; y < clear.Height(); ++y)
        for (int x = 0; x < clear.Width(); ++x) {
            const classlib::TColor32 a = clear.Pixel(x, y), b = masked.Pixel(x, y);
            if (x < m.Left || y < top || y >= bottom) {
                if ((a & 0xFFFFFF) != (b & 0xFFFFFF)) ++marginChanged;
                continue;
            }
            for (int shift : {0, 8, 16})
                if (std::abs(greyed(a, shift) - static_cast<int>((b >> shift) & 0xFF)) > 6) {
                    ++wrongInside;
                    break;
                }
        }
    EXPECT_EQ(marginChanged, 0) << "the grey spilled over the frame's margin";
    EXPECT_LT(wrongInside, 20) << "under the mask the window's picture is moved or stretched";
}

// A copy below Program Files whose folder other users may still change is not told to install itself
// under Program Files: the General page says that only administrators should be let change its folder.
// Elsewhere the advice to install it there stays.
TEST_F(MainWindowE2e, TheGeneralPageAdvisesWhatFitsWhereTheCopyLies) {
    struct Case {
        const char* name;
        bool belowProgramFiles;
        const wchar_t* advice;
        const wchar_t* notSaid;
    };
    const Case cases[] = {
        {"below Program Files", true, L"only administrators", L"install it under Program Files"},
        {"elsewhere", false, L"install it under Program Files", L"only administrators"},
    };
    // The folder's real access list: this Wine keeps none, so the copy counts as one others may change.
    pathSeam.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto places = std::make_shared<testsupport::TTestPlaces>();
        // The program folder's parent stands for the machine's Program Files folder.
        const std::wstring parent = classlib::ExtractFileDir(dir.Path());
        if (c.belowProgramFiles)
            places->KnownFolders = {{FOLDERID_ProgramFiles, parent}, {FOLDERID_ProgramFilesX86, parent}};
        testsupport::ScopedPlaces scoped(places);
        Open();
        std::wstring reason;
        bool shown = false;
        TFrmGobleSettings::SetShowHook([&](TFrmGobleSettings& d) {
            if (d.General && d.General->lblNotInstalled->Visible()) {
                shown = true;
                reason = d.General->lblNotInstalled->Caption();
            }
            kelmtest::Pump(100);
            Shot(L"e2e_general_not_installed_" + classlib::AnsiToWide(c.belowProgramFiles ? "programfiles" : "elsewhere"));
            testinput::Click(*d.btnCancel);
        });
        testinput::Click(*main->dfrm1->BtnMenu);
        ASSERT_TRUE(main->pmsys->Shown());
        ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, L"pmSettings"));
        TFrmGobleSettings::SetShowHook(nullptr);
        ASSERT_TRUE(shown) << "a portable copy says why its switches are off";
        EXPECT_NE(reason.find(c.advice), std::wstring::npos) << classlib::WideToUtf8(reason);
        EXPECT_EQ(reason.find(c.notSaid), std::wstring::npos) << classlib::WideToUtf8(reason);
        delete main;
        main = nullptr;
    }
}

// A section shown again after the window was maximised and restored while it was hidden draws no
// white band along the window's lower edge: under the process monitor the frame's edge looks as it
// does under the section's own menu beside it (the hidden monitor's refresh drew its list there, at
// the size it had while maximised).
TEST_F(MainWindowE2e, ASectionShownAfterAMaximiseDrawsNoBandAlongTheLowerEdge) {
    Open();
    testinput::Click(*main->dfrm1->BtnMax);
    kelmtest::Pump(200);
    testinput::Click(*main->btnsysmon);
    kelmtest::Pump(300);
    testinput::Click(*main->btnCheckup);
    kelmtest::Pump(200);
    testinput::Click(*main->dfrm1->BtnRestore);
    kelmtest::Pump(300);
    testinput::Click(*main->btnsysmon);
    kelmtest::Pump(300);
    ASSERT_NE(main->Monitor, nullptr);
    RECT r{};
    GetWindowRect(main->Handle(), &r);
    const classlib::TBitmap32 shot = kelmtest::GrabScreen(r);
    ASSERT_FALSE(shot.Empty());
    kelmtest::SaveResult(shot, L"e2e_monitor_after_maximise.png");
    // Two rows inside the frame's lower edge, below the menu (left) and below the page (right).
    const int y = shot.Height() - 3;
    const std::uint32_t underMenu = shot.Pixel(60, y) & 0xFFFFFF, underPage = shot.Pixel(shot.Width() - 200, y) & 0xFFFFFF;
    const std::uint32_t aboveMenu = shot.Pixel(60, y - 1) & 0xFFFFFF, abovePage = shot.Pixel(shot.Width() - 200, y - 1) & 0xFFFFFF;
    EXPECT_EQ(underPage, underMenu) << std::hex << "the edge below the page is " << underPage;
    EXPECT_EQ(abovePage, aboveMenu) << std::hex << "the edge below the page is " << abovePage;
}

// After the window was maximised and restored, every section's page lies inside the window's page
// area again when it is shown: none reaches into the frame's edge below it (the process monitor's
// foot was drawn as a white band across the window's lower edge).
TEST_F(MainWindowE2e, EverySectionFitsThePageAreaAfterAMaximise) {
    Open();
    kelm::TKelmButton* sections[] = {main->btnsysclean, main->btnsystune, main->btnprivacy, main->btnsysmon,
                                     main->btnCheckup};
    testinput::Click(*main->dfrm1->BtnMax);
    kelmtest::Pump(200);
    for (kelm::TKelmButton* b : sections) {
        testinput::Click(*b);
        kelmtest::Pump(300);
    }
    testinput::Click(*main->dfrm1->BtnRestore);
    kelmtest::Pump(300);
    const POINT a = testinput::ScreenPoint(*main->pnlmain, POINT{0, 0});
    const RECT area{a.x, a.y, a.x + main->pnlmain->Width(), a.y + main->pnlmain->Height()};
    for (kelm::TKelmButton* b : sections) {
        testinput::Click(*b);
        kelmtest::Pump(300);
        std::wstring outside;
        std::function<void(classlib::TControl*)> walk = [&](classlib::TControl* c) {
            if (!c->Visible() || c->Width() <= 0 || c->Height() <= 0) return;
            const POINT p = testinput::ScreenPoint(*c, POINT{0, 0});
            if (p.x < area.left || p.y < area.top || p.x + c->Width() > area.right || p.y + c->Height() > area.bottom)
                outside += c->Name + L" " + std::to_wstring(p.y + c->Height() - area.bottom) + L" below; ";
            if (auto* w = dynamic_cast<classlib::TWinControl*>(c))
                for (int i = 0; i < w->ControlCount(); ++i) walk(w->Controls(i));
        };
        for (int i = 0; i < main->pnlmain->ControlCount(); ++i) walk(main->pnlmain->Controls(i));
        EXPECT_TRUE(outside.empty()) << classlib::WideToUtf8(b->Name) << ": " << classlib::WideToUtf8(outside);
        Shot(L"e2e_section_after_maximise_" + b->Name);
    }
    Shot(L"e2e_sections_after_maximise");
}

}  // namespace
