// A section shell on a test host, without the main window: its pages are made on the shell's own
// host when their tab is first chosen, and a drive change reaches every page made so far.
#include <gtest/gtest.h>

#include "app/shell/SectionShell.h"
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

namespace {

// A page whose close question answers what the test says and counts how often it was asked.
class TGuardPage : public TPageFrame {
public:
    TGuardPage(classlib::TComponent* owner, IPageHost& host) : TPageFrame(owner, L"FrmGuard", &host) {}
    bool Allow = true;
    int Asked = 0;
    bool CloseQuery() override {
        ++Asked;
        return Allow;
    }
};

class TGuardShell : public TSectionShell {
public:
    TGuardShell(classlib::TComponent* owner, IPageHost& host, int* remembered)
        : TSectionShell(owner, L"FrmGuardShell", kTabs, remembered, L"Tahoma", host) {}

protected:
    TPageFrame* MakePage(int /*index*/) override { return new TGuardPage(this, Host()); }
};

}  // namespace

// The shell asks every page made so far (each refusing page is asked, so each starts its own stop).
TEST(SectionShell, CloseQueryAsksEveryMadePage) {
    apptest::TTestPageWindow window;
    int remembered = 0;
    auto* shell = window.Make<TGuardShell>(&remembered);
    EXPECT_TRUE(shell->CloseQuery()) << "no page made yet";
    shell->SelectTab(0);
    shell->SelectTab(2);
    shell->SelectTab(3);
    auto page = [&](int i) { return dynamic_cast<TGuardPage*>(shell->Pages[i]); };
    ASSERT_TRUE(page(0) && page(2) && page(3));
    EXPECT_TRUE(shell->CloseQuery());
    page(0)->Allow = false;
    page(2)->Allow = false;
    EXPECT_FALSE(shell->CloseQuery());
    EXPECT_EQ(page(0)->Asked, 2);
    EXPECT_EQ(page(2)->Asked, 2);
    EXPECT_EQ(page(3)->Asked, 2);
}

// The saved transparency reaches the work and menu panels when the shell applies its language (as
// the main window has it do when it makes the shell).
TEST(SectionShell, SavedTransparencyIsAppliedToBothPanels) {
    apptest::TTestPageWindow window;
    window.Host.Settings().Alpha = 231;
    int remembered = 0;
    auto* shell = window.Make<TTestShell>(&remembered);
    shell->ApplyLanguage();
    EXPECT_EQ(shell->pnlwork->Alpha(), 231);
    EXPECT_EQ(shell->pnlmenu->Alpha(), 231);
}
