// The tune-up page on a test host over rules whose tweaks live below a test key: the first show ticks
// what is not yet optimised, "Optimize" writes the ticked values only, "System Default" writes the
// defaults of the ticked ones back exactly, and the ignore list file is kept as the page found it.
#include <windows.h>

#include <gtest/gtest.h>


#include "Controls/Kelm/KelmGaussianBlur.h"
#include "app/tuneup/uFrmOptimizer.h"
#include "classlib/Classes.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "classlib/Thread.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/InputDriver.h"
#include "tests/support/TestSupport.h"

using namespace kelm;
using OptUtility::TOptItem;

namespace {

std::wstring Rules(const testsupport::TestRegKey& k) {
    const std::wstring key = k.Path();
    return L"[Root]\r\nCount=2\r\n"
           L"[Root0]\r\nName=BootSpeedup\r\nCount=2\r\n"
           L"[Root1]\r\nName=SystemSpeedup\r\nCount=1\r\n"
           L"[BootSpeedup0]\r\nTranName=TimeOut\r\nDefaultTran=Shorten the wait for programs at shutdown\r\nCount=1\r\nOS=[osAll]\r\n"
           L"RootKey0=HKEY_CURRENT_USER\r\nKey0=" + key + L"\r\nValue0=WaitToKillAppTimeout\r\nData0=10000\r\n"
           L"Default0=[20000]\r\nKeyType0=1\r\n"
           L"[BootSpeedup1]\r\nTranName=Icons\r\nDefaultTran=Keep more icons in the icon cache\r\nCount=1\r\nOS=[osAll]\r\n"
           L"RootKey0=HKEY_CURRENT_USER\r\nKey0=" + key + L"\\Icons\r\nValue0=Max Cached Icons\r\nData0=2000\r\n"
           L"Default0=[nil]\r\nKeyType0=1\r\n"
           L"[SystemSpeedup0]\r\nTranName=OptMemory\r\nDefaultTran=Let the system lock more memory for input and output\r\nCount=1\r\nOS=[osAll]\r\n"
           L"RootKey0=HKEY_CURRENT_USER\r\nKey0=" + key + L"\r\nValue0=TestTweakValue\r\nData0=7\r\n"
           L"Default0=[0]\r\nKeyType0=2\r\n";
}

std::wstring Text(const testsupport::TestRegKey& k, const std::wstring& rel, const std::wstring& name) {
    wchar_t buf[256] = {};
    DWORD size = sizeof buf;
    const std::wstring key = rel.empty() ? k.Path() : k.Sub(rel);
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY, nullptr, buf, &size) != ERROR_SUCCESS)
        return L"(none)";
    return buf;
}

DWORD Dword(const testsupport::TestRegKey& k, const std::wstring& name) {
    DWORD v = 0xFFFFFFFF, size = sizeof v;
    RegGetValueW(HKEY_CURRENT_USER, k.Path().c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &v, &size);
    return v;
}

class OptimizerPage : public ::testing::Test {
protected:
    void SetUp() override {
        classlib::CheckSynchronize();
        const std::wstring rules = Rules(key_);
        TFrmOptimizer::SetRulesSource([rules] { return rules; });
        // Only the rule items: the two coded items change the adapter and disk settings of the machine.
        TFrmOptimizer::SetEngineSetup([](OptUtility::TOptSettingsHelper& e) {
            e.CheckStaticIP = false;
            std::erase_if(e.Items, [](const auto& i) { return i->Name == L"StaticIP" || i->Name == L"DisableIDECheck"; });
        });
        OptUtility::OptIgnoreList().Clear();
        // The Windows defaults stand before the page opens.
        key_.SetString(L"", L"WaitToKillAppTimeout", L"20000");
        key_.SetDword(L"", L"TestTweakValue", 0);
    }
    void TearDown() override {
        TFrmOptimizer::SetRulesSource(nullptr);
        TFrmOptimizer::SetEngineSetup(nullptr);
        OptUtility::OptIgnoreList().Clear();
    }
    TKelmTVItem* Node(TFrmOptimizer* page, const std::wstring& name) {
        for (TKelmTVItem* n : page->ItemNodes())
            if (static_cast<TOptItem*>(n->Data)->Name == name) return n;
        return nullptr;
    }
    classlib::ScopedOsFacts os_{10, 0, false};
    testsupport::TestRegKey key_;
};

TEST_F(OptimizerPage, OptimizeWritesTickedValuesAndSystemDefaultRestoresThem) {
    apptest::TTestPageWindow window(710, 490);
    auto* page = window.Make<TFrmOptimizer>();
    kelmtest::Pump(300);   // the first listing comes 100 ms after the first show
    ASSERT_EQ(page->ItemNodes().size(), 3u);
    EXPECT_EQ(page->tvopt->GetCount(), 2) << "two categories";
    EXPECT_EQ(page->CountChecked(true), 3) << "everything not optimised starts ticked";
    EXPECT_EQ(page->LastPostedCount(), 3);
    EXPECT_TRUE(page->btnoptimize->Enabled());
    EXPECT_FALSE(window.Screenshot(L"tune_optimizer.png").empty());

    // Icons stays as it is.
    TKelmTVItem* icons = Node(page, L"Icons");
    ASSERT_NE(icons, nullptr);
    testinput::Click(*page->tvopt, testinput::NodeCheckPoint(*page->tvopt, icons));
    EXPECT_EQ(icons->CheckState, csUnchecked);
    EXPECT_FALSE(static_cast<TOptItem*>(icons->Data)->Selected) << "the tick reaches the item";
    const int before = window.Host.MainSettingsValue.TotalOptimizeCount;
    testinput::Click(*page->btnoptimize);
    EXPECT_EQ(Text(key_, L"", L"WaitToKillAppTimeout"), L"10000");
    EXPECT_EQ(Dword(key_, L"TestTweakValue"), 7u);
    EXPECT_EQ(Text(key_, L"Icons", L"Max Cached Icons"), L"(none)") << "an unticked item is not written";
    EXPECT_EQ(window.Host.MainSettingsValue.TotalOptimizeCount, before + 2);
    {
        classlib::TMemIniFile disk(window.Host.Ini()->FileName());   // on disk at once, not only at exit
        EXPECT_EQ(disk.ReadInteger(L"CleanHistory", L"TotalOptimizeCount", -1), before + 2);
    }
    EXPECT_TRUE(static_cast<TOptItem*>(Node(page, L"TimeOut")->Data)->Optimized);
    EXPECT_EQ(page->CountChecked(true), 0);
    EXPECT_FALSE(window.Screenshot(L"tune_optimizer_done.png").empty());

    // System Default for the ticked ones: exactly the state before.
    testinput::Click(*page->btnDefault);
    EXPECT_EQ(Text(key_, L"", L"WaitToKillAppTimeout"), L"20000");
    EXPECT_EQ(Dword(key_, L"TestTweakValue"), 0u);
    EXPECT_EQ(Text(key_, L"Icons", L"Max Cached Icons"), L"(none)");
    EXPECT_FALSE(static_cast<TOptItem*>(Node(page, L"TimeOut")->Data)->Optimized);
}

// The line above the list counts the items in words that fit the count: one item, or several, to
// optimise, then optimised by a click on "Optimize".
TEST_F(OptimizerPage, TheCountDecidesTheSummarysWording) {
    struct Case {
        const char* what;
        bool othersOptimised;   // the two value tweaks stand optimised before the page opens
        const wchar_t* listed;
        const wchar_t* done;
    };
    const Case cases[] = {
        {"three to optimise", false, L" The following 3 items can be optimized.", L"3 items have been optimized."},
        {"one to optimise", true, L" The following 1 item can be optimized.", L"1 item has been optimized."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        key_.SetString(L"", L"WaitToKillAppTimeout", c.othersOptimised ? L"10000" : L"20000");
        key_.SetDword(L"", L"TestTweakValue", c.othersOptimised ? 7 : 0);
        RegDeleteTreeW(HKEY_CURRENT_USER, key_.Sub(L"Icons").c_str());   // the icon cache's tweak not made
        RegDeleteKeyW(HKEY_CURRENT_USER, key_.Sub(L"Icons").c_str());
        apptest::TTestPageWindow window(710, 490);
        auto* page = window.Make<TFrmOptimizer>();
        kelmtest::Pump(300);   // the first listing comes 100 ms after the first show
        EXPECT_EQ(page->lblinfo->GetText(), c.listed);
        testinput::Click(*page->btnoptimize);
        EXPECT_EQ(page->lblinfo->GetText(), c.done);
    }
}

// The window made larger after the page showed: "Optimize" and "System Default" follow its right
// edge, where the user looks for them, and a click there does their work.
TEST_F(OptimizerPage, ButtonsFollowTheWindowsRightEdge) {
    apptest::TTestPageWindow window(710, 490);
    auto* page = window.Make<TFrmOptimizer>();
    kelmtest::Pump(300);   // the first listing comes 100 ms after the first show
    ASSERT_EQ(page->CountChecked(true), 3);
    window.Resize(710 + 300, 490 + 100);
    EXPECT_FALSE(window.Screenshot(L"tune_optimizer_wide.png").empty());
    EXPECT_EQ(page->btnoptimize->Left() + page->btnoptimize->Width(), page->pantop->Width() - 20);
    EXPECT_EQ(page->btnDefault->Left() + page->btnDefault->Width(), page->pnlbottom->Width() - 30);
    // A click 20 pixels inside the buttons' right ends, at their height.
    testinput::Click(*page->pantop, POINT{page->pantop->Width() - 40, page->btnoptimize->Top() + page->btnoptimize->Height() / 2});
    EXPECT_EQ(Text(key_, L"", L"WaitToKillAppTimeout"), L"10000") << "Optimize took the click";
    testinput::Click(*page->pnlbottom, POINT{page->pnlbottom->Width() - 50, page->btnDefault->Top() + page->btnDefault->Height() / 2});
    EXPECT_EQ(Text(key_, L"", L"WaitToKillAppTimeout"), L"20000") << "System Default took the click";
}

// An item whose caption is longer than its row: the caption is cut short (its whole text the row's
// hint) and the item's state stands whole at the row's end, where the user reads it; a short caption
// keeps its state right after it. Judged on the screen's pixels.
TEST_F(OptimizerPage, AnItemsStateStaysWholeBesideALongCaption) {
    const std::wstring longText = L"Increase the number of connections a program may keep to one server, so that web "
                                  L"pages and online videos load faster on slow lines";
    const std::wstring rules = Rules(key_);
    TFrmOptimizer::SetRulesSource([rules, longText] {
        std::wstring r = rules;
        const std::wstring from = L"DefaultTran=Shorten the wait for programs at shutdown";
        r.replace(r.find(from), from.size(), L"DefaultTran=" + longText);
        return r;
    });
    apptest::TTestPageWindow window(710, 490);
    auto* page = window.Make<TFrmOptimizer>();
    kelmtest::Pump(300);
    TKelmTVItem* longRow = Node(page, L"TimeOut");
    TKelmTVItem* shortRow = Node(page, L"Icons");
    ASSERT_NE(longRow, nullptr);
    ASSERT_NE(shortRow, nullptr);
    ASSERT_EQ(longRow->Caption, longText);
    UpdateWindow(page->tvopt->Handle());
    RECT list{};
    GetWindowRect(page->tvopt->Handle(), &list);
    const classlib::TBitmap32 shot = kelmtest::GrabScreen(list);
    ASSERT_FALSE(shot.Empty());
    // The columns of a row (list coordinates) that hold the state's orange ("Unoptimized").
    auto stateColumns = [&](const TKelmTVItem* row, int from, int to) {
        int n = 0;
        for (int x = std::max(0, from); x < std::min(to, shot.Width()); ++x)
            for (int y = std::max<int>(0, row->ItemRect.top); y < std::min<int>(row->ItemRect.bottom, shot.Height()); ++y) {
                const classlib::TColor32 c = shot.Pixel(x, y);
                const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                if (r > 190 && g > 70 && g < 160 && b < 90) {
                    ++n;
                    break;
                }
            }
        return n;
    };
    const RECT row = longRow->ItemRect;
    ASSERT_GT(row.right - row.left, 300);
    // The caption stops short of the state's room; the state is drawn in it, whole: its last
    // columns are in the row, and it does not run on into the row's last pixels.
    EXPECT_LE(longRow->TextRect.right, row.right - longRow->RightSpace);
    const int wordWidth = kelm::TextExtentOf(&page->Font(), L"Unoptimized").cx;
    EXPECT_GE(stateColumns(longRow, row.right - longRow->RightSpace, row.right), wordWidth * 2 / 3)
        << "the state of the long item is shown whole at the row's end";
    EXPECT_EQ(stateColumns(longRow, row.right - 3, row.right), 0);
    // The short caption's state follows it closely, far from the row's end.
    const int shortEnd = shortRow->TextRect.left + kelm::TextExtentOf(&page->Font(), shortRow->Caption).cx;
    EXPECT_GE(stateColumns(shortRow, shortEnd, shortEnd + wordWidth + 20), wordWidth * 2 / 3);
    EXPECT_EQ(stateColumns(shortRow, row.right - longRow->RightSpace, row.right), 0);
    // Pointed at, the long row shows its whole caption as its hint.
    testinput::MoveTo(*page->tvopt, POINT{(row.left + row.right) / 2, (row.top + row.bottom) / 2});
    EXPECT_EQ(page->tvopt->Hint, longText);
    EXPECT_FALSE(window.Screenshot(L"tune_optimizer_long_caption.png").empty());
}

// Optimised and still ticked while the page stays shown: a second "Optimize" (for an item ticked
// since) applies and counts only that item; the ones optimised before are neither written again nor
// counted again.
TEST_F(OptimizerPage, ItemsOptimisedWhileThePageStaysShownAreNeitherAppliedNorCountedAgain) {
    apptest::TTestPageWindow window(710, 490);
    auto* page = window.Make<TFrmOptimizer>();
    kelmtest::Pump(300);   // the first listing comes 100 ms after the first show
    TKelmTVItem* icons = Node(page, L"Icons");
    ASSERT_NE(icons, nullptr);
    testinput::Click(*page->tvopt, testinput::NodeCheckPoint(*page->tvopt, icons));
    const int before = window.Host.MainSettingsValue.TotalOptimizeCount;
    testinput::Click(*page->btnoptimize);
    ASSERT_EQ(window.Host.MainSettingsValue.TotalOptimizeCount, before + 2);
    ASSERT_EQ(Text(key_, L"", L"WaitToKillAppTimeout"), L"10000");

    // The optimised text value given a blank in front, which the check still reads as the tuned
    // value: a second write of that item would take the blank away.
    key_.SetString(L"", L"WaitToKillAppTimeout", L" 10000");

    // Still shown: Icons ticked now, the two optimised items still ticked; "Optimize" again.
    icons = Node(page, L"Icons");
    ASSERT_NE(icons, nullptr);
    testinput::Click(*page->tvopt, testinput::NodeCheckPoint(*page->tvopt, icons));
    ASSERT_EQ(page->CountChecked(false), 3);
    ASSERT_EQ(page->CountChecked(true), 1);
    ASSERT_TRUE(page->btnoptimize->Enabled());
    testinput::Click(*page->btnoptimize);
    EXPECT_EQ(Text(key_, L"Icons", L"Max Cached Icons"), L"2000");
    EXPECT_EQ(Text(key_, L"", L"WaitToKillAppTimeout"), L" 10000") << "an item optimised before was written again";
    EXPECT_EQ(window.Host.MainSettingsValue.TotalOptimizeCount, before + 3);
    EXPECT_EQ(page->lblinfo->GetText(), L"1 item has been optimized.");
    EXPECT_EQ(page->CountChecked(true), 0);
}

TEST_F(OptimizerPage, NothingTickedAndTheIgnoreListFile) {
    apptest::TTestPageWindow window(710, 490);
    {
        classlib::TStringList lines;
        lines.Add(L"TimeOut");
        ASSERT_TRUE(lines.SaveToFile(window.Host.DataFolder() + L"OptIgnoreList.txt"));
    }
    auto* page = window.Make<TFrmOptimizer>();
    kelmtest::Pump(300);
    EXPECT_EQ(OptUtility::OptIgnoreList().IndexOf(L"timeout"), 0) << "read at creation";
    testinput::Click(*page->btnnone);
    EXPECT_EQ(page->CountChecked(true), 0);
    // With nothing ticked "Optimize" is disabled: a click on it changes nothing.
    EXPECT_FALSE(page->btnoptimize->Enabled());
    testinput::Click(*page->btnoptimize);
    EXPECT_TRUE(window.Host.Boxes.empty());
    EXPECT_EQ(Text(key_, L"", L"WaitToKillAppTimeout"), L"20000");
    // "Select All" ticks every item again, "Select None" unticks them; "System Default" follows.
    testinput::Click(*page->btnall);
    EXPECT_EQ(page->CountChecked(false), static_cast<int>(page->Engine()->GetCount()));
    EXPECT_TRUE(page->btnDefault->Enabled());
    testinput::Click(*page->btnnone);
    EXPECT_EQ(page->CountChecked(false), 0);
    EXPECT_FALSE(page->btnDefault->Enabled());
    // Without "Optimize" the list goes back to the file unchanged.
    page->SaveAndFree();
    EXPECT_EQ(page->Engine(), nullptr);
    classlib::TStringList lines;
    ASSERT_TRUE(lines.LoadFromFile(window.Host.DataFolder() + L"OptIgnoreList.txt"));
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines[0], L"TimeOut");
}

}  // namespace
