// A section shell on a test host, without the main window: its pages are made on the shell's own
// host when their tab is first chosen, and a drive change reaches every page made so far.
#include <gtest/gtest.h>

#include "app/pages/SectionShell.h"
#include "tests/app/TestPageWindow.h"

namespace {

// A page that counts the drive-change messages it is given.
class TCountingPage : public TPageFrame {
public:
    TCountingPage(classlib::TComponent* owner, IPageHost& host) : TPageFrame(owner, L"FrmCounting", &host) {}
    int DeviceChanges = 0;
    void WndProc(classlib::TMessage& m) override {
        if (m.Msg == WM_DEVICECHANGE) ++DeviceChanges;
        TPageFrame::WndProc(m);
    }
};

const std::array<TSubTab, 5> kTabs{{
    {L"Tab0", L"First", L"FrmCounting", 0},
    {L"Tab1", L"Second", L"FrmCounting", 1},
    {L"Tab2", L"Third", L"FrmCounting", 2},
    {L"Tab3", L"Fourth", L"FrmCounting", 3},
    {L"Tab4", L"Fifth", L"FrmCounting", 4},
}};

class TTestShell : public TSectionShell {
public:
    TTestShell(classlib::TComponent* owner, IPageHost& host, int* remembered)
        : TSectionShell(owner, L"FrmTestShell", kTabs, remembered, L"Tahoma", host) {}

protected:
    TPageFrame* MakePage(int index) override {
        return index < 2 ? new TCountingPage(this, Host()) : TSectionShell::MakePage(index);
    }
};

}  // namespace

TEST(SectionShell, PagesAreMadeOnTheShellsHostAndHearDriveChanges) {
    apptest::TTestPageWindow window;
    int remembered = 1;
    auto* shell = window.Make<TTestShell>(&remembered);
    shell->SelectTab(0);
    shell->SelectTab(1);
    auto* first = dynamic_cast<TCountingPage*>(shell->Pages[0]);
    auto* second = dynamic_cast<TCountingPage*>(shell->Pages[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(&first->Host(), static_cast<IPageHost*>(&window.Host));
    EXPECT_EQ(shell->Pages[2], nullptr) << "a page is made only when its tab is chosen";

    shell->Perform(WM_DEVICECHANGE, 0x8000, 0);
    EXPECT_EQ(first->DeviceChanges, 1);
    EXPECT_EQ(second->DeviceChanges, 1);
    EXPECT_EQ(remembered, 1);
}
