// Closing the real main window while the disk eraser runs: the close (by the frame's close button
// and by a window message) is refused and turns into a stop of the wiping library; the window closes
// by itself once the library reports the stop. Without a run the window closes at once.
#include "tests/app/e2e/MainWindowFixture.h"

#include "app/privacy/uDiskErase.h"
#include "app/privacy/uTabPrivacy.h"
#include "system/uDiskEraserLib.h"
#include "tests/support/TestHttpServer.h"

using namespace e2e;

namespace {

int g_action = 0;
int g_stops = 0;
int __stdcall FAction() { return g_action; }
int __stdcall FStop() {
    ++g_stops;
    return 1;
}

class CloseGuard : public MainWindowE2e {
protected:
    void SetUp() override {
        MainWindowE2e::SetUp();
        // The usage record sent while the window closes goes to a port where nothing listens.
        int deadPort = 0;
        {
            httptest::TestHttpServer gone;
            deadPort = gone.Port();
        }
        key.SetString(L"", L"StatsHost", L"http://127.0.0.1:" + std::to_wstring(deadPort));
        g_action = 0;
        g_stops = 0;
    }
    void TearDown() override {
        uDiskEraserLib::Eraser() = uDiskEraserLib::TEraserFunctions{};
        MainWindowE2e::TearDown();
    }
    // Opens the window on the disk eraser page, the library replaced by the test's two functions.
    TFrmDiskErase* OpenEraser() {
        Open();
        main->btnprivacy->SetBtnStatus(kelm::bsSelect);
        kelmtest::Pump(200);
        EXPECT_NE(main->Privacy, nullptr);
        if (!main->Privacy) return nullptr;
        main->Privacy->SelectTab(1);
        kelmtest::Pump(100);
        TFrmDiskErase* page = main->Privacy->DiskErase();
        EXPECT_NE(page, nullptr);
        auto& f = uDiskEraserLib::Eraser();
        f.GetCurAction = FAction;
        f.StopErase = FStop;
        return page;
    }
};

struct TCloseWay {
    const char* name;
    void (*close)(TFrmKQMain*);
};
const TCloseWay kWays[] = {
    {"close button", [](TFrmKQMain* m) { testinput::Click(*m->dfrm1->BtnClose); }},
    {"window message", [](TFrmKQMain* m) { SendMessageW(m->Handle(), WM_CLOSE, 0, 0); }},
    {"tray exit", [](TFrmKQMain* m) { SendMessageW(m->Handle(), msg::WM_KQ_TRAY_EXIT, 0, 0); }},
};

TEST_F(CloseGuard, AClosingDuringAnEraseStopsTheLibraryAndClosesWhenItReportsTheStop) {
    for (const TCloseWay& way : kWays) {
        SCOPED_TRACE(way.name);
        TFrmDiskErase* page = OpenEraser();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(main->Visible());
        g_action = 3;   // erasing
        g_stops = 0;
        way.close(main);
        kelmtest::Pump(100);
        EXPECT_TRUE(main->Visible()) << "the close is refused during the run";
        EXPECT_EQ(g_stops, 1) << "the library is told to stop";
        // The library stops and says so: the page closes the main window itself.
        g_action = 0;
        SendMessageW(page->Handle(), msg::WM_DISKERASE_STOP, 0, 0);
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return !main->Visible(); }, 30000));
        EXPECT_EQ(g_stops, 1);
        delete main;
        main = nullptr;
        uDiskEraserLib::Eraser() = uDiskEraserLib::TEraserFunctions{};
    }
}

TEST_F(CloseGuard, TheOtherActionsOfTheLibraryLeaveTheCloseAlone) {
    // Idle (0) and analysing (1): nothing to stop, the window closes at once.
    for (int action : {0, 1}) {
        SCOPED_TRACE(action);
        ASSERT_NE(OpenEraser(), nullptr);
        g_action = action;
        testinput::Click(*main->dfrm1->BtnClose);
        kelmtest::Pump(100);
        EXPECT_FALSE(main->Visible());
        EXPECT_EQ(g_stops, 0);
        delete main;
        main = nullptr;
        uDiskEraserLib::Eraser() = uDiskEraserLib::TEraserFunctions{};
    }
}

}  // namespace
