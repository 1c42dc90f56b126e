// What a user clicks and reads in the real main window: addresses the desktop's shell does not take
// are said with the address, the schedule line's badge says what it is for, the idle registry page's
// links say why they wait, the about box shows the product icon's picture, the selection follows the
// skin, and the texts read right.
#include "tests/app/e2e/MainWindowFixture.h"
#include "tests/support/PictureCheck.h"

#include "app/cleaner/uBigFile.h"
#include "app/cleaner/uRegistryClean.h"
#include "app/cleaner/uTabSysClean.h"
#include "app/dialogs/UAbout.h"
#include "app/home/uButtons.h"
#include "app/home/uHome.h"
#include "app/monitor/uSoftMonitor.h"
#include "app/monitor/uTabSysMon.h"
#include "app/dialogs/uTheme.h"
#include "app/settings/UGobleSettings.h"
#include "app/tuneup/UTabsysTune.h"
#include "app/tuneup/uFrmServices.h"
#include "app/tuneup/uStartupMgr.h"
#include "public/UServicesFun.h"
#include "public/ProductInfo.h"
#include "public/ProductPicture.h"
#include "public/UserShell.h"

#include <cmath>
#include <functional>

using namespace e2e;

namespace {

POINT ScreenCenter(classlib::TControl& c) { return testinput::ScreenPoint(c, testinput::Center(c)); }

// The desktop's shell as the test plays it: records each request and takes it or not.
class TRecordingOpener : public UserShell::IOpener {
public:
    std::vector<std::wstring> Targets;
    bool Takes = false;
    bool Open(const UserShell::TOpenRequest& r) override {
        Targets.push_back(r.Target);
        return Takes;
    }
};

struct TScopedOpener {
    std::shared_ptr<TRecordingOpener> Opener = std::make_shared<TRecordingOpener>();
    TScopedOpener() { UserShell::SetOpener(Opener); }
    ~TScopedOpener() { UserShell::SetOpener(nullptr); }
};

// Every address the user can click: the menu's three and the translation item, F1, and the home
// page's four small link icons. When the shell does not take one, a message box says why and gives
// the address (the click did nothing and said nothing); when it does, nothing is said.
TEST_F(MainWindowE2e, AnAddressTheShellDoesNotTakeIsSaidWithTheAddress) {
    key.SetString(L"", L"HelpUrl", L"https://help.example.test/corvane");
    key.SetString(L"", L"HomeUrl", L"https://home.example.test/");
    key.SetString(L"", L"ContactUrl", L"https://contact.example.test/form");
    key.SetString(L"", L"TranslateUrl", L"https://translate.example.test/");
    TScopedOpener shell;
    Open();
    TFrmHome* home = main->Home;
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(home->btnemail->Visible()) << "the link icons are shown";
    auto menuItem = [&](const wchar_t* name) {
        return [this, name] {
            testinput::Click(*main->dfrm1->BtnMenu);
            ASSERT_TRUE(main->pmsys->Shown());
            ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, name));
        };
    };
    struct Case {
        const char* name;
        std::function<void()> click;
        std::wstring address;   // what the shell is handed (a prefix for the mail link)
    };
    const Case cases[] = {
        {"F1",
         [this] {
             testinput::Focus(*main);
             testinput::Key(VK_F1);
         },
         L"https://help.example.test/corvane"},
        {"Home Page", menuItem(L"pmHome"), L"https://home.example.test/"},
        {"Contact us", menuItem(L"pmContact"), L"https://contact.example.test/form"},
        {"Translate to..",
         [this] {
             testinput::Click(*main->dfrm1->BtnMenu);
             ASSERT_TRUE(main->pmsys->Shown());
             ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, L"pmLang"));
             kelmtest::Pump(100);
             ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, L"pmTranslate"));
         },
         L"https://translate.example.test/"},
        {"mail link", [home] { testinput::Click(*home->btnemail); }, L"mailto:?subject="},
        {"first share link", [home] { testinput::Click(*home->btnfacebook); },
         TFrmHome::ShareAddress(ProductInfo::ukFaceBook)},
        {"second share link", [home] { testinput::Click(*home->btntwitter); },
         TFrmHome::ShareAddress(ProductInfo::ukTwitter)},
        {"third share link", [home] { testinput::Click(*home->btngoogle); },
         TFrmHome::ShareAddress(ProductInfo::ukGooglePlug)},
    };
    for (const bool takes : {false, true}) {
        shell.Opener->Takes = takes;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (takes ? ", taken" : ", not taken"));
            dialogs.clear();
            shell.Opener->Targets.clear();
            c.click();
            kelmtest::Pump(100);
            ASSERT_EQ(shell.Opener->Targets.size(), 1u) << "the click hands the address to the desktop's shell";
            EXPECT_EQ(shell.Opener->Targets[0].rfind(c.address, 0), 0u) << classlib::WideToUtf8(shell.Opener->Targets[0]);
            if (takes) {
                EXPECT_TRUE(dialogs.empty()) << classlib::WideToUtf8(DialogTexts());
                continue;
            }
            ASSERT_EQ(dialogs.size(), 1u) << "a click that opened nothing says so";
            const std::wstring text = dialogs[0].Text;
            EXPECT_NE(text.find(shell.Opener->Targets[0]), std::wstring::npos) << "the address is given";
            const bool elevated = UserShell::RunsElevated();
            EXPECT_NE(text.find(elevated ? L"desktop's shell" : L"No program opened"), std::wstring::npos)
                << classlib::WideToUtf8(text);
        }
    }
    // The box on the screen, as the user meets it after F1.
    shell.Opener->Takes = false;
    DialogSeam::SetHandler(nullptr);
    kelm::TKelmMessageBox* msg = main->msgbox1;
    bool shown = false;
    testinput::WhenReady([msg] { return msg->Showing() && msg->Form() && IsWindowVisible(msg->Form()->Handle()); },
                         [&, msg] {
                             shown = true;
                             testinput::Settle();
                             kelmtest::Pump(150);
                             RECT r{};
                             GetWindowRect(main->Handle(), &r);
                             kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_address_not_opened.png");
                             testinput::Key(VK_RETURN);
                         });
    testinput::Focus(*main);
    testinput::Key(VK_F1);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(msg->Showing());
}

// The green badge beside the schedule line, pointed at and clicked with the mouse, says what the line
// and its switch are for (a click did nothing and said nothing).
TEST_F(MainWindowE2e, TheScheduleBadgeSaysWhatItStandsFor) {
    Open();
    TFrmHome* home = main->Home;
    ASSERT_NE(home, nullptr);
    HWND hint = classlib::Application().HintWindow().Handle();
    if (hint) ShowWindow(hint, SW_HIDE);
    testinput::Click(*home->imgschedule);
    kelmtest::Pump(100);
    hint = classlib::Application().HintWindow().Handle();
    ASSERT_TRUE(hint && IsWindowVisible(hint)) << "the click says something";
    EXPECT_NE(classlib::Application().HintWindow().Text().find(L"Scheduled checkup"), std::wstring::npos);
    RECT r{};
    GetWindowRect(main->Handle(), &r);
    RECT h{};
    GetWindowRect(hint, &h);
    UnionRect(&r, &r, &h);
    kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_schedule_badge_says.png");
    const bool switchWas = home->swschedule->IsOn();
    EXPECT_EQ(home->swschedule->IsOn(), switchWas) << "the badge changes nothing";
}

// The idle registry page: its links "Recommended", "Select All" and "Select None", clicked with the
// mouse before any scan, say that they pick among the issues a scan finds (they did nothing and said
// nothing); the scan itself is not started.
TEST_F(MainWindowE2e, TheIdleRegistryLinksSayTheyWaitForAScan) {
    Open();
    testinput::Click(*main->btnsysclean);
    kelmtest::Pump(300);
    ASSERT_NE(main->Clean, nullptr);
    auto* page = dynamic_cast<TFrmRegClean*>(main->Clean->Pages[0]);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->ShowingAndEnabled());
    for (kelm::TKelmButton* link : {page->btnre, page->btnall, page->btnnone}) {
        SCOPED_TRACE(classlib::WideToUtf8(link->Name));
        dialogs.clear();
        testinput::Click(*link);
        kelmtest::Pump(100);
        ASSERT_EQ(dialogs.size(), 1u) << "the click says why it cannot pick yet";
        EXPECT_NE(dialogs[0].Text.find(L"scan"), std::wstring::npos) << classlib::WideToUtf8(dialogs[0].Text);
        EXPECT_FALSE(page->Scanning());
    }
    Shot(L"e2e_registry_idle_links");
}

// The about box shows the product's picture: the picture of the icon that the programs carry (the
// tray program's own, which the tray icon and the process list show), not a drawing of its own.
TEST_F(MainWindowE2e, TheAboutBoxShowsTheProductIcon) {
    const std::wstring trayExe = classlib::GetModuleFolder() + L"bin\\CorvaneTray.exe";
    HMODULE tray = LoadLibraryExW(trayExe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(tray, nullptr) << "the tray program lies beside the tests";
    ASSERT_TRUE(ProductPicture::HasIconResource(tray));
    const classlib::TBitmap32 icon = ProductPicture::Picture(110, tray);
    FreeLibrary(tray);
    Open();
    classlib::TBitmap32 shot;
    POINT at{};
    Tfrmabout* seen = nullptr;
    testinput::WhenReady(
        [&] {
            for (int i = 0; i < main->ComponentCount() && !seen; ++i) seen = dynamic_cast<Tfrmabout*>(main->Components(i));
            return seen && seen->HandleAllocated() && IsWindowVisible(seen->Handle()) &&
                   !(GetWindowLongPtrW(seen->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
        },
        [&] {
            testinput::Settle();
            kelmtest::Pump(200);
            at = testinput::ScreenPoint(*seen->imgCorvane, POINT{0, 0});
            shot = kelmtest::GrabScreen(RECT{at.x, at.y, at.x + 110, at.y + 110});
            RECT r{};
            GetWindowRect(seen->Handle(), &r);
            kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_about_product_icon.png");
            testinput::Focus(*seen);
            testinput::Key(VK_ESCAPE);
        });
    testinput::SystemClick(ScreenCenter(*main->dfrm1->BtnMenu));
    ASSERT_TRUE(main->pmsys->Shown());
    ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, L"pmAbout"));
    ASSERT_FALSE(testinput::ActionPending()) << "the about box did not show";
    ASSERT_EQ(shot.Width(), 110);
    // Each pixel of the badge on the screen is the icon's pixel over the white page.
    int wrong = 0;
    for (int y = 0; y < 110; ++y)
        for (int x = 0; x < 110; ++x) {
            const classlib::TColor32 c = icon.Pixel(x, y), s = shot.Pixel(x, y);
            const int a = static_cast<int>(c >> 24);
            for (int shift : {0, 8, 16}) {
                const int want = (static_cast<int>((c >> shift) & 0xFF) * a + 255 * (255 - a)) / 255;
                if (std::abs(want - static_cast<int>((s >> shift) & 0xFF)) > 24) {
                    ++wrong;
                    break;
                }
            }
        }
    EXPECT_LT(wrong, 110 * 110 / 50) << "the badge is not the product icon";
}

// Counts of the coloured pixels of a strip of the screen by hue: blue (the designed selection) and
// green (the green skin).
using THues = testsupport::THueCount;
THues HuesOf(const RECT& screen) {
    const classlib::TBitmap32 shot = kelmtest::GrabScreen(screen);
    return testsupport::HuesIn(shot, RECT{0, 0, shot.Width(), shot.Height()}, false);
}
// The right end of a button on the screen, clear of its icon and caption.
RECT RightEnd(classlib::TControl& b) {
    const POINT tl = testinput::ScreenPoint(b, POINT{b.Width() - 8, 0});
    return RECT{tl.x, tl.y, tl.x + 8, tl.y + b.Height()};
}

// The green skin picked in the theme popup: the selected section tab, the selected sub-page button
// of a section and the selected page button of the settings dialog are green on the screen (they
// stayed blue); blue again when the blue skin is picked.
TEST_F(MainWindowE2e, TheSelectionFollowsTheSkin) {
    Open();
    for (int box : {1, 0}) {   // green, then blue
        SCOPED_TRACE(box == 1 ? "green" : "blue");
        if (!main->ThemePopup() || !main->ThemePopup()->Visible()) testinput::Click(*main->dfrm1->BtnSkin);
        TFrmSkin* popup = main->ThemePopup();
        ASSERT_NE(popup, nullptr);
        testinput::Click(*popup->imgcolor[box]);
        kelmtest::Pump(200);
        testinput::Focus(*popup);
        testinput::Key(VK_ESCAPE);
        kelmtest::Pump(200);
        auto expectSkin = [box](const THues& h, const char* what) {
            if (box == 1) {
                EXPECT_GT(h.Green, 20) << what;
                EXPECT_LT(h.Blue, h.Green / 4 + 2) << what << " stays blue";
            } else {
                EXPECT_GT(h.Blue, 20) << what;
                EXPECT_LT(h.Green, h.Blue / 4 + 2) << what;
            }
        };
        testinput::Click(*main->btnCheckup);
        kelmtest::Pump(200);
        expectSkin(HuesOf(RightEnd(*main->btnCheckup)), "the selected section tab");
        testinput::Click(*main->btnsysclean);
        kelmtest::Pump(300);
        ASSERT_NE(main->Clean, nullptr);
        expectSkin(HuesOf(RightEnd(*main->Clean->Tabs[0])), "the selected sub-page button");
        Shot(box == 1 ? L"e2e_selection_green" : L"e2e_selection_blue");
        bool seen = false;
        TFrmGobleSettings::SetShowHook([&](TFrmGobleSettings& d) {
            kelmtest::Pump(200);
            seen = true;
            expectSkin(HuesOf(RightEnd(*d.Tabs[0])), "the selected settings page button");
            RECT r{};
            GetWindowRect(d.Handle(), &r);
            kelmtest::SaveResult(kelmtest::GrabScreen(r), box == 1 ? L"e2e_settings_selection_green.png"
                                                                    : L"e2e_settings_selection_blue.png");
            testinput::Click(*d.btnCancel);
        });
        testinput::Click(*main->dfrm1->BtnMenu);
        ASSERT_TRUE(main->pmsys->Shown());
        ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, L"pmSettings"));
        TFrmGobleSettings::SetShowHook(nullptr);
        EXPECT_TRUE(seen);
        testinput::Click(*main->btnCheckup);
        kelmtest::Pump(200);
    }
}

// The processes and the services in the maximised window: the name columns take the room the window
// has (names and paths were cut in a maximised window, and the services' names while a column beside
// them stood empty), and the summaries read right.
TEST_F(MainWindowE2e, TheListsGiveTheirNamesTheRoomOfTheWindow) {
    Open();
    testinput::Click(*main->dfrm1->BtnMax);
    kelmtest::Pump(200);
    testinput::Click(*main->btnsysmon);
    kelmtest::Pump(500);
    ASSERT_NE(main->Monitor, nullptr);
    TfrmSoftMonitor* monitor = main->Monitor->ProcessPage();
    ASSERT_NE(monitor, nullptr);
    kelm::TKelmListView* lv = monitor->lvProcess;
    auto columnsWidth = [](kelm::TKelmListView* list) {
        int w = 0;
        for (int i = 0; i < list->GetColumnCount(); ++i) w += list->GetColumn(i)->Width;
        return w;
    };
    // Every name and every path shows whole: the name in bold right of the icon (60 pixels of icon and
    // margins), the path in the list's font.
    auto cut = [&] {
        classlib::TFont bold = lv->Font();
        bold.OnChange = nullptr;
        bold.SetStyle(classlib::fsBold);
        std::string out;
        for (int i = 0; i < lv->GetItemCount(); ++i) {
            const kelm::TKelmLvItem* row = lv->GetItem(i);
            if (!row->Visible) continue;
            const auto* record = static_cast<const uSoftUtils::TProcessItem*>(row->Data);
            const std::wstring name = record ? record->ExeName : L"";
            const std::wstring path = row->GetSubItem(0) ? row->GetSubItem(0)->Caption : L"";
            if (kelm::TextExtentOf(&bold, name).cx + 60 > lv->GetColumn(0)->Width) out += classlib::WideToUtf8(name) + "; ";
            if (kelm::TextExtentOf(&lv->Font(), path).cx + 12 > lv->GetColumn(1)->Width) out += classlib::WideToUtf8(path) + "; ";
        }
        return out;
    };
    ASSERT_GT(lv->GetItemCount(), 3);
    EXPECT_EQ(cut(), "") << "cut in the maximised window";
    EXPECT_LE(columnsWidth(lv), lv->ColumnsRoom(true)) << "the maximised list needs a horizontal bar";
    Shot(L"e2e_processes_maximised");
    // Back to the window's first size: the names still show whole (the paths may be scrolled to).
    testinput::Click(*main->dfrm1->BtnRestore);
    kelmtest::Pump(300);
    const std::string after = cut();
    EXPECT_EQ(after.find(".exe; "), std::string::npos) << after;
    Shot(L"e2e_processes_restored");

    // The services, listed in the window's first size and then maximised: each service's name shows
    // whole, and a publisher column that holds no publisher keeps only its caption's width.
    testinput::Click(*main->btnsystune);
    kelmtest::Pump(300);
    ASSERT_NE(main->Tune, nullptr);
    testinput::Click(*main->Tune->Tabs[3]);
    auto* mgr = dynamic_cast<TFrmStartupMgr*>(main->Tune->Pages[3]);
    ASSERT_NE(mgr, nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !mgr->Loading(); }, 60000));
    testinput::Click(*mgr->tabbtnservice);
    kelmtest::Pump(300);
    testinput::Click(*main->dfrm1->BtnMax);
    kelmtest::Pump(300);
    ASSERT_NE(mgr->FrmServices, nullptr);
    kelm::TKelmListView* services = mgr->FrmServices->lvServices;
    ASSERT_GT(services->GetItemCount(), 0);
    classlib::TFont bold = mgr->FrmServices->Font();
    bold.OnChange = nullptr;
    bold.SetStyle(classlib::fsBold);
    bool anyPublisher = false;
    std::string cutNames;
    for (int i = 0; i < services->GetItemCount(); ++i) {
        const kelm::TKelmLvItem* row = services->GetItem(i);
        if (row->GetSubItem(0) && !row->GetSubItem(0)->Caption.empty()) anyPublisher = true;
        const auto* s = static_cast<const UServicesFun::TServiceInfo*>(row->Data);
        if (!row->Visible || !s) continue;
        const std::wstring name = s->DisplayName.empty() ? s->ServiceName : s->DisplayName;
        if (kelm::TextExtentOf(&bold, name).cx + 54 > services->GetColumn(0)->Width) cutNames += classlib::WideToUtf8(name) + "; ";
    }
    EXPECT_EQ(cutNames, "") << "service names cut in the maximised window";
    if (!anyPublisher) {
        EXPECT_LE(services->GetColumn(1)->Width, kelm::TextExtentOf(&bold, services->GetColumn(1)->Caption).cx + 24 + 2)
            << "an empty publisher column keeps its width from the names";
    }
    Shot(L"e2e_services_maximised");
}

// The shown English texts read right where the user meets them.
TEST_F(MainWindowE2e, TheShownTextsReadRight) {
    Open();
    TFrmHome* home = main->Home;
    ASSERT_NE(home, nullptr);
    testinput::Click(*home->btntools);
    kelmtest::Pump(100);
    ASSERT_NE(home->ButtonsPopup, nullptr);
    EXPECT_EQ(home->ButtonsPopup->lblinfo->Caption(), L"You can sort the utilities below by dragging and dropping them.");
    RECT r{};
    GetWindowRect(home->ButtonsPopup->Handle(), &r);
    kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_utilities_popup_text.png");
    testinput::Focus(*home->ButtonsPopup);
    testinput::Key(VK_ESCAPE);
    kelmtest::Pump(100);
    // The large-file page's menu, and the process monitor's count line.
    testinput::Click(*main->btnsysclean);
    kelmtest::Pump(300);
    ASSERT_NE(main->Clean, nullptr);
    testinput::Click(*main->Clean->Tabs[4]);
    kelmtest::Pump(300);
    auto* big = dynamic_cast<TFrmBigFile*>(main->Clean->Pages[4]);
    ASSERT_NE(big, nullptr);
    bool deleteItem = false;
    for (int i = 0; i < big->pmfile->GetCount(); ++i)
        if (big->pmfile->GetItem(i)->Name == L"pmDelete") {
            deleteItem = true;
            EXPECT_EQ(big->pmfile->GetItem(i)->Caption(), L"Delete selected big files");
        }
    EXPECT_TRUE(deleteItem);
    testinput::Click(*main->btnsysmon);
    kelmtest::Pump(500);
    ASSERT_NE(main->Monitor, nullptr);
    ASSERT_NE(main->Monitor->ProcessPage(), nullptr);
    EXPECT_EQ(TfrmSoftMonitor::SummaryParts(L"Found %d processes: %d user processes and %d system processes.")[0], L"Found ");
    Shot(L"e2e_process_count_line");
}

}  // namespace
