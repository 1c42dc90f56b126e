// The process monitor page on the machine's real process list: a command interpreter the test
// starts (waiting on a pipe nobody writes to) is listed, sorted by every column both ways through
// clicks on the header, and ended through the row's drop-down button and its menu. The page reads a
// sampler of the test's own, refreshed by the test, so the figures do not move while the order is
// checked. The user's actions go through the input driver: the list's own hit testing decides.
#include <gtest/gtest.h>

#include <cmath>

#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmScrollBar.h"
#include "app/monitor/uSoftMonitor.h"
#include "classlib/SysUtils.h"
#include "public/UserShell.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/InputDriver.h"

namespace {

using classlib::TBitmap32;
using kelm::TKelmLvItem;
using uSoftUtils::TProcessItem;

// A process of the test's own: cmd.exe reading commands from a pipe that stays empty.
struct DummyProcess {
    PROCESS_INFORMATION pi{};
    HANDLE writeEnd = nullptr;
    DummyProcess() {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE readEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return;
        SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
        wchar_t sys[MAX_PATH];
        GetSystemDirectoryW(sys, MAX_PATH);
        std::wstring cmd = L"\"" + std::wstring(sys) + L"\\cmd.exe\" /q /k";
        STARTUPINFOW si{sizeof si};
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = readEnd;
        si.hStdOutput = si.hStdError = INVALID_HANDLE_VALUE;
        CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
        CloseHandle(readEnd);
    }
    ~DummyProcess() {
        if (pi.hProcess) {
            if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 0);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        if (writeEnd) CloseHandle(writeEnd);
    }
    bool Running() const { return pi.hProcess && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; }
};

struct ProcessPage : ::testing::Test {
    apptest::TTestPageWindow window{699, 485};
    uSoftware::TSoftware sampler;
    TfrmSoftMonitor* page = nullptr;

    void SetUp() override {
        page = window.Make<TfrmSoftMonitor>();
        page->tmrload->SetEnabled(false);
        page->Sampler = &sampler;
        sampler.ShowDetails = true;
    }
    void Round() {
        sampler.Update();
        page->RefreshProcesses();
        kelmtest::Pump(20);
    }
    const TProcessItem& At(int i) const { return *page->RecordOf(page->lvProcess->GetItem(i)); }

    // The header scrolls sideways with the rows: the page is narrower than its columns. A header
    // counts as shown when most of it is on screen, its middle left of the vertical bar.
    bool HeadShown(int column) const {
        const kelm::TKelmListView* lv = page->lvProcess;
        const kelm::TKelmLvHeadItem* c = lv->GetColumn(column);
        const int right = lv->Width() - (lv->VerScrollBar() && lv->VerScrollBar()->Visible() ? lv->VerScrollBar()->Width() : 0);
        const RECT& r = c->HeadRect;
        return r.left >= 0 && (r.right - r.left) * 4 >= c->Width * 3 && (r.left + r.right) / 2 < right;
    }
    // The horizontal bar's thumb dragged to one end of its track.
    void ScrollSideways(bool toEnd) {
        kelm::TKelmScrollBar* bar = page->lvProcess->HorScrollBar();
        ASSERT_TRUE(bar && bar->Visible()) << "the columns are wider than the page";
        bar->Layout();
        const RECT thumb = bar->PartRect(kelm::TKelmScrollBar::spThumb), track = bar->TrackRect();
        const POINT from{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
        testinput::Drag(*bar, from, POINT{toEnd ? track.right + 30 : track.left - 30, from.y});
        kelmtest::Pump(20);
    }
    // A click on a column's header, as a user makes it: the list scrolled first when the header
    // lies beyond the page's edge.
    void ClickHead(int column) {
        if (!HeadShown(column)) ScrollSideways(page->lvProcess->GetColumn(column)->HeadRect.left > 0);
        ASSERT_TRUE(HeadShown(column)) << "column " << column;
        testinput::Click(*page->lvProcess, testinput::ColumnHeadPoint(*page->lvProcess, column));
    }
    // The middle of a row's drop-down button (the last column's left edge, the row's middle), the
    // row wheeled into view first.
    POINT DropButtonPoint(DWORD processId) {
        kelm::TKelmListView* lv = page->lvProcess;
        testinput::Focus(*lv);
        const int bottom = lv->Height() - (lv->HorScrollBar() && lv->HorScrollBar()->Visible() ? lv->HorScrollBar()->Height() : 0);
        for (int i = 0; i < 40; ++i) {
            const TKelmLvItem* row = page->RowOf(processId);
            if (!row) break;
            const RECT r = row->ItemRect;
            if (r.top >= lv->HeaderHeight() && r.bottom <= bottom) break;
            testinput::Wheel(*lv, testinput::Center(*lv), r.top < lv->HeaderHeight() ? 1 : -1);
        }
        const TKelmLvItem* row = page->RowOf(processId);
        if (!row) return POINT{-1, -1};
        return POINT{lv->GetColumn(TfrmSoftMonitor::kColumns - 1)->HeadRect.left + 8, (row->ItemRect.top + row->ItemRect.bottom) / 2};
    }
};

TEST_F(ProcessPage, ListsTheDummyProcessWithItsCellsAndNoTrafficWithoutTheDriver) {
    DummyProcess dummy;
    ASSERT_TRUE(dummy.Running());
    ASSERT_FALSE(sampler.DriverReady()) << "no traffic driver on this machine";
    Round();
    Sleep(300);   // a processor share needs two readings of a process's time
    Round();
    TKelmLvItem* row = page->RowOf(dummy.pi.dwProcessId);
    ASSERT_NE(row, nullptr) << "the started process is listed";
    const TProcessItem* r = page->RecordOf(row);
    EXPECT_EQ(classlib::LowerCase(r->ExeName), L"cmd.exe");
    EXPECT_EQ(row->SubItems.size(), 9u);
    EXPECT_EQ(row->SubItems[0]->Caption, r->ImagePath);
    EXPECT_NE(row->SubItems[1]->Caption.find(L"%"), std::wstring::npos);
    for (int i : {3, 4, 5, 6}) EXPECT_EQ(row->SubItems[static_cast<size_t>(i)]->Caption, L"-") << "traffic cell " << i;
    EXPECT_EQ(row->SubItems[7]->Caption, r->Owner);
    EXPECT_TRUE(page->DetailsEnabled(row));
    // Once started the dummy idles: its share is its own, not this busy process's (a few more
    // rounds only as a safety net for a slow start).
    for (int i = 0; i < 10 && row->SubItems[1]->Caption != L"0.0%"; ++i) {
        Sleep(300);
        Round();
        row = page->RowOf(dummy.pi.dwProcessId);
        ASSERT_NE(row, nullptr);
    }
    EXPECT_EQ(row->SubItems[1]->Caption, L"0.0%");
    // Our own process is listed too, with its memory (never "0.00 KB").
    TKelmLvItem* own = page->RowOf(GetCurrentProcessId());
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->SubItems[2]->Caption, L"0.00 KB");
    EXPECT_NE(own->SubItems[2]->Caption, L"-");
    EXPECT_NE(row->SubItems[2]->Caption, L"0.00 KB");
    // Every figure column shows its whole caption, the sort arrow's room kept.
    const int arrow = page->lvProcess->ImgHeaderArrow.Width() / 2;
    for (int i = 2; i < 9; ++i) {
        const auto* c = page->lvProcess->GetColumn(i);
        EXPECT_GE(c->Width, kelm::TextExtentOf(&page->lvProcess->HeaderFont, c->Caption).cx + 10 + arrow) << i;
        EXPECT_GE(c->Width, 70) << i;
    }
    window.Screenshot(L"monitor_process_page.png");
}

// The first fill, before the sampler's first round, already shows a processor figure for the
// processes the system gives one (the share over each one's life so far), never "-" for all of them.
TEST_F(ProcessPage, TheFirstFillShowsProcessorFiguresBeforeAnyRound) {
    page->RefreshProcesses();
    kelmtest::Pump(20);
    TKelmLvItem* own = page->RowOf(GetCurrentProcessId());
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->SubItems[1]->Caption.find(L"%"), std::wstring::npos) << classlib::WideToUtf8(own->SubItems[1]->Caption);
    int figures = 0;
    for (int i = 0; i < page->lvProcess->GetItemCount(); ++i)
        figures += page->lvProcess->GetItem(i)->SubItems[1]->Caption != L"-";
    EXPECT_GE(figures * 2, page->lvProcess->GetItemCount()) << "most rows have their figure at once";
}

// The traffic-rule badge sits on the icon's lower right corner only while the traffic driver holds a
// rule for the process (no driver ships, so the flag is set here as the sampler would set it).
TEST_F(ProcessPage, TheTrafficRuleBadgeMarksAProcessWithARule) {
    Round();
    TKelmLvItem* row = page->RowOf(GetCurrentProcessId());
    ASSERT_NE(row, nullptr);
    TProcessItem* record = nullptr;
    for (const auto& item : sampler.SnapshotProcesses())
        if (item->ProcessId == GetCurrentProcessId()) record = item.get();
    ASSERT_NE(record, nullptr);
    const RECT kept = row->ItemRect;
    row->ItemRect = RECT{0, 0, 600, 45};
    auto draw = [&] {
        TBitmap32 b(600, 45);
        b.Clear(0xFFFFFFFF);
        page->DrawFirstColumn(b, row);
        return b;
    };
    record->RuleFlag = false;
    const TBitmap32 plain = draw();
    record->RuleFlag = true;
    const TBitmap32 marked = draw();
    record->RuleFlag = false;
    row->ItemRect = kept;
    kelmtest::SaveResult(marked, L"monitor_process_rule_badge.png");
    // Badge at (24, 29) .. (40, 45): its orange ring, its white bar; nothing else changed.
    const classlib::TColor32 ring = marked.Pixel(32, 31);
    EXPECT_GT(classlib::RedOf(ring), 0xC0);
    EXPECT_LT(classlib::BlueOf(ring), 0x40);
    EXPECT_EQ(marked.Pixel(32, 37), 0xFFFFFFFFu);
    EXPECT_EQ(plain.Pixel(32, 31), 0xFFFFFFFFu);
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 600; ++x)
            if (x < 24 || x >= 40 || y < 29) {
                ASSERT_EQ(marked.Pixel(x, y), plain.Pixel(x, y)) << x << "," << y;
            }
}

TEST_F(ProcessPage, SortsByEveryColumnBothWaysWithTiesByProcessId) {
    DummyProcess a, b;  // two processes of the same name
    ASSERT_TRUE(a.Running() && b.Running());
    Round();
    ASSERT_GE(page->lvProcess->GetItemCount(), 3);
    const auto text = [](const std::wstring& s) { return classlib::LowerCase(s); };
    const auto key = [&](int column, const TProcessItem& r) -> std::pair<std::wstring, long double> {
        switch (column) {
        case 0: return {text(r.ExeName), 0};
        case 1: return {text(r.ImagePath), 0};
        case 2: return {L"", std::floor(r.CpuUsage)};
        case 3: return {L"", static_cast<long double>(r.PrivateBytes)};
        case 4: return {L"", static_cast<long double>(r.LastRecv)};
        case 5: return {L"", static_cast<long double>(r.LastSent)};
        case 6: return {L"", static_cast<long double>(r.RecvPerRound)};
        case 7: return {L"", static_cast<long double>(r.SentPerRound)};
        default: return {text(r.Owner), 0};
        }
    };
    // Orders and checks every pair of neighbours (the ordinal comparison of lower-cased texts).
    const auto ordered = [&](int column, bool descending) {
        for (int i = 0; i + 1 < page->lvProcess->GetItemCount(); ++i) {
            const TProcessItem &x = At(i), &y = At(i + 1);
            const auto kx = key(column, x), ky = key(column, y);
            const int c = CompareStringOrdinal(kx.first.c_str(), -1, ky.first.c_str(), -1, TRUE) - 2;
            int cmp = c != 0 ? c : (kx.second < ky.second ? -1 : kx.second > ky.second ? 1 : 0);
            if (descending) cmp = -cmp;
            if (cmp > 0 || (cmp == 0 && x.ProcessId > y.ProcessId)) {
                ADD_FAILURE() << "column " << column << (descending ? " descending" : " ascending") << ", rows " << i
                              << " and " << i + 1;
                return;
            }
        }
    };
    // At first: by name, ascending (the first column's state 2).
    EXPECT_EQ(page->lvProcess->GetColumn(0)->SortArrow, 2);
    ordered(0, false);
    for (int column = 0; column < TfrmSoftMonitor::kColumns - 1; ++column) {
        ClickHead(column);
        ordered(column, true);
        EXPECT_EQ(page->lvProcess->GetColumn(column)->SortArrow, 1);
        Round();  // the refresh keeps the order of the kept state
        ordered(column, true);
        ClickHead(column);
        ordered(column, false);
        EXPECT_EQ(page->lvProcess->GetColumn(column)->SortArrow, 2);
        Round();
        ordered(column, false);
        for (int other = 0; other < TfrmSoftMonitor::kColumns; ++other)
            if (other != column) {
                EXPECT_EQ(page->lvProcess->GetColumn(other)->SortArrow, 0);
            }
    }
    // The button column does not sort.
    ClickHead(TfrmSoftMonitor::kColumns - 1);
    EXPECT_EQ(page->lvProcess->GetColumn(TfrmSoftMonitor::kColumns - 1)->SortArrow, 0);
    ordered(TfrmSoftMonitor::kColumns - 2, false);
    // The two of the same name keep the order of their identifiers both ways.
    ClickHead(0);
    ClickHead(0);
    int ia = page->lvProcess->IndexOf(page->RowOf(a.pi.dwProcessId)), ib = page->lvProcess->IndexOf(page->RowOf(b.pi.dwProcessId));
    EXPECT_EQ(ia < ib, a.pi.dwProcessId < b.pi.dwProcessId);
    ClickHead(0);
    ia = page->lvProcess->IndexOf(page->RowOf(a.pi.dwProcessId));
    ib = page->lvProcess->IndexOf(page->RowOf(b.pi.dwProcessId));
    EXPECT_EQ(ia < ib, a.pi.dwProcessId < b.pi.dwProcessId);
}

// The drop-down button sits in the last column, beyond the page's edge until the list is scrolled
// sideways; a press and release on it opens the row menu, a click elsewhere on the row does not.
TEST_F(ProcessPage, TheRowsDropDownEndsTheDummyAndRefusesOurOwnProcess) {
    DummyProcess dummy;
    ASSERT_TRUE(dummy.Running());
    Round();
    ASSERT_NE(page->RowOf(GetCurrentProcessId()), nullptr);
    ASSERT_NE(page->RowOf(dummy.pi.dwProcessId), nullptr);
    ScrollSideways(true);
    ASSERT_TRUE(HeadShown(TfrmSoftMonitor::kColumns - 1)) << "the button column is reached by scrolling";

    const auto openMenu = [&](DWORD processId) {
        const POINT at = DropButtonPoint(processId);
        testinput::Click(*page->lvProcess, at);
        return page->dpmn1->Shown();
    };
    // A click on the row away from the button opens nothing.
    const POINT own = DropButtonPoint(GetCurrentProcessId());
    testinput::Click(*page->lvProcess, POINT{own.x - 60, own.y});
    EXPECT_FALSE(page->dpmn1->Shown());

    ASSERT_TRUE(openMenu(GetCurrentProcessId())) << "the button's press and release open the row menu";
    kelm::TKelmMenuItem* details = testinput::ShownMenuItem(*page->dpmn1, L"Detailed Info...");
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->Enabled) << "a process with a path offers its properties";
    window.Screenshot(L"monitor_process_row_menu.png");
    {
        // The menu opened from the rightmost column stays on the page (it opens to the click's left).
        RECT menu{}, shown{};
        ASSERT_NE(page->dpmn1->Level(0).Form, nullptr);
        GetWindowRect(page->dpmn1->Level(0).Form->Handle(), &menu);
        GetWindowRect(page->Handle(), &shown);
        EXPECT_GE(menu.left, shown.left);
        EXPECT_LE(menu.right, shown.right) << "menu " << menu.left << ".." << menu.right << ", page to " << shown.right;
        EXPECT_LE(menu.bottom, shown.bottom);
    }
    ASSERT_TRUE(testinput::ClickMenuItem(*page->dpmn1, L"End Process"));
    ASSERT_EQ(window.Host.Boxes.size(), 1u) << "our own process is refused with a message";
    EXPECT_NE(window.Host.Boxes[0].Text.find(L"own process"), std::wstring::npos);

    ASSERT_TRUE(openMenu(dummy.pi.dwProcessId));
    ASSERT_TRUE(testinput::ClickMenuItem(*page->dpmn1, L"End Process"));
    EXPECT_EQ(window.Host.Boxes.size(), 1u) << "no failure message";
    EXPECT_EQ(WaitForSingleObject(dummy.pi.hProcess, 5000), WAIT_OBJECT_0) << "the process ended";
    Round();
    EXPECT_EQ(page->RowOf(dummy.pi.dwProcessId), nullptr) << "the next refresh drops the row";
}

// "Detailed Info..." of the row menu hands the process's program file to the system's properties
// sheet (the sheet itself is not opened here).
TEST_F(ProcessPage, DetailedInfoHandsTheProgramFileToThePropertiesSheet) {
    Round();
    ASSERT_NE(page->RowOf(GetCurrentProcessId()), nullptr);
    ScrollSideways(true);
    ASSERT_TRUE(HeadShown(TfrmSoftMonitor::kColumns - 1));
    std::vector<std::pair<HWND, std::wstring>> shown;
    auto& show = TfrmSoftMonitor::ShowFileProperties();
    const auto real = show;
    show = [&](HWND owner, const std::wstring& file) { shown.emplace_back(owner, file); };
    testinput::Click(*page->lvProcess, DropButtonPoint(GetCurrentProcessId()));
    ASSERT_TRUE(page->dpmn1->Shown());
    ASSERT_TRUE(testinput::ClickMenuItem(*page->dpmn1, L"Detailed Info..."));
    show = real;
    EXPECT_FALSE(page->dpmn1->Shown());
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, window.Host.OwnerWindow());
    EXPECT_EQ(classlib::LowerCase(shown[0].second), classlib::LowerCase(own));
    EXPECT_TRUE(window.Host.Boxes.empty());
    // The sheet itself is a verb on a document: handed to the user's own shell (recorded here), never
    // looked up by this elevated process.
    struct TRecorder : UserShell::IOpener {
        std::vector<UserShell::TOpenRequest> Got;
        bool Open(const UserShell::TOpenRequest& r) override {
            Got.push_back(r);
            return true;
        }
    };
    auto recorder = std::make_shared<TRecorder>();
    UserShell::SetOpener(recorder);
    real(window.Host.OwnerWindow(), own);
    UserShell::SetOpener(nullptr);
    ASSERT_EQ(recorder->Got.size(), 1u);
    EXPECT_EQ(recorder->Got[0].Verb, L"properties");
    EXPECT_EQ(recorder->Got[0].Target, own);
}

TEST_F(ProcessPage, SummaryCountsMatchTheListAndHiddenSystemRowsStillCount) {
    DummyProcess dummy;
    Round();
    const int n = page->lvProcess->GetItemCount();
    int system = 0, hidden = 0;
    for (int i = 0; i < n; ++i) {
        system += At(i).IsSystem ? 1 : 0;
        hidden += page->lvProcess->GetItem(i)->Visible ? 0 : 1;
    }
    const auto c = page->Counts();
    EXPECT_EQ(c.Total, n);
    EXPECT_EQ(c.System, system);
    EXPECT_EQ(c.User, n - system);
    EXPECT_EQ(hidden, system) << "system rows hidden while the box is unchecked";
    EXPECT_EQ(n, static_cast<int>(sampler.SnapshotProcesses().size()));
    testinput::Click(*page->ckSys);
    ASSERT_TRUE(page->ckSys->Checked());
    for (int i = 0; i < n; ++i) EXPECT_TRUE(page->lvProcess->GetItem(i)->Visible);
    testinput::Click(*page->ckSys);
    for (int i = 0; i < n; ++i) EXPECT_EQ(page->lvProcess->GetItem(i)->Visible, !At(i).IsSystem);
    EXPECT_EQ(page->Counts().Total, n);
}

TEST(ProcessPageSummary, TextSplitsAroundItsThreeNumbersOrFallsBackToEnglish) {
    struct Case {
        std::wstring translated;
        std::vector<std::wstring> parts;
    };
    const Case cases[] = {
        {L"Found %d processes: %d user processes and %d system processes.",
         {L"Found ", L" processes: ", L" user processes and ", L" system processes."}},
        {L"%d / %d / %d", {L"", L" / ", L" / ", L""}},
        {L"No numbers here", {L"Found ", L" processes: ", L" user processes and ", L" system processes."}},
        {L"Only %d and %d", {L"Found ", L" processes: ", L" user processes and ", L" system processes."}},
    };
    for (const Case& c : cases) EXPECT_EQ(TfrmSoftMonitor::SummaryParts(c.translated), c.parts);
}

}  // namespace
