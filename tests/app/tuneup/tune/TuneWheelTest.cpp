// The mouse wheel on the tune-up section: each page hands it to its list or tree when the pointer is
// over it (the startup manager to the list or tree of the tab shown); elsewhere it goes its usual way.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/tuneup/UDefragger.h"
#include "app/tuneup/UDiskDefrag.h"
#include "app/tuneup/UTabsysTune.h"
#include "app/tuneup/uContext.h"
#include "app/tuneup/uFrmOptimizer.h"
#include "app/tuneup/uFrmServices.h"
#include "app/tuneup/uFrmStartup.h"
#include "app/tuneup/uFrmStartupHistory.h"
#include "app/tuneup/uFrmTuneBoot.h"
#include "app/tuneup/uStartupMgr.h"
#include "classlib/Classes.h"
#include "public/PowerSeam.h"
#include "public/TaskSchedulerSeam.h"
#include "system/uDiskDefragHelper.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/FakeTaskBackend.h"

namespace {

// No power action of the defragmenters may reach the machine.
class NoPower : public PowerSeam::IPowerActions {
public:
    // Both calls report success without acting, so a page that asks for a shutdown or a session
    // end goes on as if it had been granted.
    bool ExitSession(UINT, DWORD) override { return true; }
    bool InitiateShutdown(bool, bool) override { return true; }
    // The Windows call behind this returns the previous state, and zero means failure;
    // ES_CONTINUOUS is not zero, so a caller sees success.
    EXECUTION_STATE SetExecutionState(EXECUTION_STATE) override { return ES_CONTINUOUS; }
};

// Holds the substitutes for power, task scheduling and load-failure reports. They are set through
// static or free functions, not on a page, so TearDown has to put each one back or it would carry
// over into later tests.
class TuneWheel : public ::testing::Test {
protected:
    void SetUp() override {
        classlib::CheckSynchronize();
        PowerSeam::SetPowerActions(std::make_shared<NoPower>());
        TaskSchedulerSeam::SetBackend(tasks_);
        TFrmStartupMgr::SetThreadedEngines(false);
        // The test host's folder has no defragmentation library: the page reports it here.
        uDiskDefragHelper::SetLoadFailureReporter([this](HWND, const std::wstring& t) { reported_.push_back(t); });
    }
    void TearDown() override {
        // The reporter captured this fixture's pointer, so it must be gone before the fixture is
        // destroyed.
        uDiskDefragHelper::SetLoadFailureReporter(nullptr);
        TFrmStartupMgr::SetThreadedEngines(true);
        TaskSchedulerSeam::SetBackend(nullptr);
        PowerSeam::SetPowerActions(nullptr);
    }

    // The wheel over the middle of Expected reaches it through the section (which takes the focus);
    // just above it, the section has no target.
    static void ExpectWheelGoesTo(TPageFrame* section, classlib::TWinControl* frameArea, classlib::TWinControl* expected) {
        // A failed ASSERT here leaves only this helper, not the test that called it, so the
        // remaining pages are still checked.
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(section->WheelTarget(), expected);
        ASSERT_TRUE(expected->HandleAllocated() && IsWindowVisible(expected->Handle())) << "the list is shown";
        RECT r{};
        ASSERT_TRUE(GetWindowRect(expected->Handle(), &r));
        const POINT over{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // In screen coordinates, three pixels over the top edge: with r.top at 100 the point is at
        // y = 97, outside the list but in the same column.
        const POINT above{over.x, r.top - 3};
        EXPECT_EQ(WheelTargetAt(section, over), expected);
        EXPECT_EQ(WheelTargetAt(section, above), nullptr);
        // Focus starts away from the list, otherwise the Focused checks below would prove nothing
        // about the routing.
        frameArea->SetFocus();
        ASSERT_FALSE(expected->Focused());
        MSG m{};
        // The message is addressed to the surrounding area, so the list can be reached only by the
        // pointer position, not by the message's own window.
        m.hwnd = frameArea->Handle();
        m.message = WM_MOUSEWHEEL;
        // The high word carries the signed turn: -120 is stored as 0xFF88 and reads back as -120,
        // one notch towards the user.
        m.wParam = MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA));
        m.lParam = MAKELPARAM(above.x, above.y);
        // The miss is tried before the hit, because the hit gives the list the focus and would
        // spoil the check that a miss leaves it alone.
        EXPECT_FALSE(RouteMouseWheel(section, m)) << "off the list the wheel goes its usual way";
        EXPECT_FALSE(expected->Focused());
        m.lParam = MAKELPARAM(over.x, over.y);
        EXPECT_TRUE(RouteMouseWheel(section, m));
        EXPECT_TRUE(expected->Focused());
    }

    std::shared_ptr<testsupport::FakeTaskBackend> tasks_ = std::make_shared<testsupport::FakeTaskBackend>();
    std::vector<std::wstring> reported_;
};

TEST_F(TuneWheel, EachPageAndStartupTabHandsTheWheelToItsListOrTree) {
    apptest::TTestPageWindow window;
    int remembered = 0;
    auto* shell = window.Make<TFrmTabSysTune>(&remembered);
    classlib::TWinControl* area = window.Window().frame;
    // The page is read only after the switch and the pumping; the callers' casts give null for an
    // empty slot or another page type, and their ASSERT then ends the test.
    auto select = [&](int tab) {
        shell->SelectTab(tab);
        kelmtest::Pump(100);
        return shell->Pages[static_cast<size_t>(tab)];
    };
    {
        SCOPED_TRACE("system tune-up");
        auto* page = dynamic_cast<TFrmOptimizer*>(select(0));
        ASSERT_NE(page, nullptr);
        ExpectWheelGoesTo(shell, area, page->tvopt);
    }
    {
        SCOPED_TRACE("disk defragmenter");
        auto* page = dynamic_cast<TFrmDiskDefrag*>(select(1));
        ASSERT_NE(page, nullptr);
        ExpectWheelGoesTo(shell, area, page->lvdrive);
    }
    {
        SCOPED_TRACE("registry defragmenter");
        auto* page = dynamic_cast<TFrmRegDefragger*>(select(2));
        ASSERT_NE(page, nullptr);
        ExpectWheelGoesTo(shell, area, page->vtdefrag);
    }
    {
        auto* mgr = dynamic_cast<TFrmStartupMgr*>(select(3));
        ASSERT_NE(mgr, nullptr);
        // Bounded to 100 rounds, so a load that never finishes cannot hang the test.
        for (int i = 0; i < 100 && mgr->Loading(); ++i) kelmtest::Pump(20);
        for (int tab = 0; tab < 4; ++tab) {
            SCOPED_TRACE("startup manager tab " + std::to_string(tab));
            mgr->ShowPage(tab);
            kelmtest::Pump(80);
            classlib::TWinControl* list = nullptr;
            // A tab whose frame does not exist yields null, which the helper's first assertion
            // reports instead of a crash here.
            switch (tab) {
            case 0: list = mgr->FrmTuneBoot ? mgr->FrmTuneBoot->tvBoot : nullptr; break;
            case 1: list = mgr->FrmStartup ? mgr->FrmStartup->lvstartup : nullptr; break;
            case 2: list = mgr->FrmServices ? mgr->FrmServices->lvServices : nullptr; break;
            default: list = mgr->FrmStartupHistory ? mgr->FrmStartupHistory->tvhis : nullptr; break;
            }
            // The outer section is passed, not the startup manager, so the target has to be found
            // through both levels and change with the tab shown.
            ExpectWheelGoesTo(shell, area, list);
        }
    }
    {
        SCOPED_TRACE("context menu");
        auto* page = dynamic_cast<TFrmContext*>(select(4));
        ASSERT_NE(page, nullptr);
        ExpectWheelGoesTo(shell, area, page->lvContext);
    }
}

}  // namespace
