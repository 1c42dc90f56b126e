// The real main window maximised and restored with its own caption buttons, by the system's clicks,
// while the user goes from tool to tool.
#include "tests/app/e2e/MainWindowFixture.h"

#include "app/cleaner/uTabSysClean.h"
#include "app/privacy/uTabPrivacy.h"
#include "app/tuneup/UTabsysTune.h"
#include "public/Messages.h"

using namespace e2e;

namespace {

POINT ScreenCenter(classlib::TControl& c) { return testinput::ScreenPoint(c, testinput::Center(c)); }

// A tool page chosen by a click on its tab while the window is maximised: restored, the window takes
// back the size and place it had (after the file shredder and the disk eraser it stayed as large as
// the screen, its caption buttons beyond the screen's edge).
TEST_F(MainWindowE2e, RestoredToItsSizeAfterToolsWereChosenMaximised) {
    struct TCase {
        const char* name;
        unsigned openFirst;   // a page of the same section, opened before the window is maximised
        int tab;              // the tab then clicked
    };
    const TCase cases[] = {{"file shredder", msg::PAGE_PRIVACY_ERASE, 2}, {"disk eraser", msg::PAGE_PRIVACY_ERASE, 1},
                           {"password generator", msg::PAGE_PRIVACY_ERASE, 3}, {"system slimming", msg::PAGE_REG_CLEAN, 3},
                           {"large files", msg::PAGE_REG_CLEAN, 4}, {"advanced clean", msg::PAGE_REG_CLEAN, 2},
                           {"tune-up", msg::PAGE_CONTEXT_MENU, 0}, {"registry defragmenter", msg::PAGE_CONTEXT_MENU, 2},
                           {"disk defragmenter", msg::PAGE_CONTEXT_MENU, 1}};
    Open();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Send(msg::WM_KQ_SHOW_PAGE, c.openFirst);
        kelmtest::Pump(100);
        TSectionShell* section = c.openFirst / 1000 == 6 ? static_cast<TSectionShell*>(main->Privacy)
                                 : c.openFirst / 1000 == 4 ? static_cast<TSectionShell*>(main->Clean)
                                                           : static_cast<TSectionShell*>(main->Tune);
        ASSERT_NE(section, nullptr);
        RECT normal{};
        GetWindowRect(main->Handle(), &normal);
        testinput::SystemClick(ScreenCenter(*main->dfrm1->BtnMax));
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return IsZoomed(main->Handle()) != FALSE; }, 5000)) << "maximised";
        kelmtest::Pump(100);
        testinput::SystemClick(ScreenCenter(*section->Tabs[c.tab]));
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return section->Pages[c.tab] && section->Pages[c.tab]->Visible(); }, 10000))
            << "the tool shows";
        kelmtest::Pump(200);
        ASSERT_TRUE(main->dfrm1->BtnRestore->Visible());
        testinput::SystemClick(ScreenCenter(*main->dfrm1->BtnRestore));
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return !IsZoomed(main->Handle()); }, 5000)) << "restored";
        kelmtest::Pump(200);
        RECT restored{};
        GetWindowRect(main->Handle(), &restored);
        EXPECT_EQ(restored.right - restored.left, normal.right - normal.left);
        EXPECT_EQ(restored.bottom - restored.top, normal.bottom - normal.top);
        EXPECT_EQ(restored.left, normal.left);
        EXPECT_EQ(restored.top, normal.top);
        if (restored.right - restored.left != normal.right - normal.left) {
            // The next case starts from the window's first size.
            MoveWindow(main->Handle(), normal.left, normal.top, normal.right - normal.left, normal.bottom - normal.top, TRUE);
            kelmtest::Pump(100);
        }
    }
    Shot(L"e2e_restored_after_tools");
}

}  // namespace
