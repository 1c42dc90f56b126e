// The startup manager's tabs in the real main window: a switch from the history to the services is
// presented in one piece, never with the history's header bar over the services' list.
#include "tests/app/e2e/MainWindowFixture.h"

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmPresent.h"
#include "app/tuneup/UTabsysTune.h"
#include "app/tuneup/uFrmServices.h"
#include "app/tuneup/uFrmStartupHistory.h"
#include "app/tuneup/uStartupMgr.h"

using namespace e2e;

namespace {

TEST_F(MainWindowE2e, TabSwitchFromHistoryToServicesIsPresentedWhole) {
    Open();
    Send(msg::WM_KQ_SHOW_PAGE, 5028);
    auto* mgr = dynamic_cast<TFrmStartupMgr*>(main->Tune->Pages[3]);
    ASSERT_NE(mgr, nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !mgr->Loading(); }, 60000));
    testinput::Click(*mgr->TabBtnHis);
    ASSERT_NE(mgr->FrmStartupHistory, nullptr);
    ASSERT_TRUE(mgr->FrmStartupHistory->Visible());
    // Each present of the main window while the tab changes, with the pages shown at that moment.
    struct TSeen {
        bool history, services;
        int selected;
    };
    std::vector<TSeen> seen;
    const HWND mainWnd = main->Handle();
    kelm::SetPresentSpy([&](const kelm::TPresentRecord& r) {
        if (r.Wnd != mainWnd) return;
        int selected = -1;
        kelm::TKelmButton* tabs[] = {mgr->tabbtnup, mgr->TabBtnBoot, mgr->tabbtnservice, mgr->TabBtnHis};
        for (int i = 0; i < 4; ++i)
            if (tabs[i]->BtnStatus() == kelm::bsSelect) selected = i;
        TSeen one;
        one.history = mgr->FrmStartupHistory->Visible();
        one.services = mgr->FrmServices && mgr->FrmServices->Visible();
        one.selected = selected;
        seen.push_back(one);
    });
    testinput::Click(*mgr->tabbtnservice);
    kelmtest::Pump(200);
    kelm::SetPresentSpy(nullptr);
    ASSERT_NE(mgr->FrmServices, nullptr);
    EXPECT_TRUE(mgr->FrmServices->Visible());
    for (size_t i = 0; i < seen.size(); ++i) {
        const TSeen& s = seen[i];
        const bool before = s.history && !s.services, after = !s.history && s.services && s.selected == 2;
        EXPECT_TRUE(before || after) << "present " << i << " showed a page half switched";
    }
    kelmtest::SaveResult(kelmtest::GrabScreen([&] {
        RECT r;
        GetWindowRect(mainWnd, &r);
        return r;
    }()), L"e2e_startup_tab_services.png");
}

}  // namespace
