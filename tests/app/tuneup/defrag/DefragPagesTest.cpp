// The context-menu manager, disk defragmenter and registry defragmenter pages on a test host: entries
// the test plants below HKEY_CLASSES_ROOT, volumes and an engine of the test (and the real library on
// the prefix's drive), and hive lists and replacements through the hive helper's seam. Power actions go
// to a fake; no test restarts or switches anything off.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Controls/Kelm/KelmGaussianBlur.h"
#include "app/tuneup/UDefragger.h"
#include "app/tuneup/UDiskDefrag.h"
#include "app/tuneup/UTabsysTune.h"
#include "app/tuneup/uContext.h"
#include "app/tuneup/uDefProcess.h"
#include "app/tuneup/uFullScreen.h"
#include "classlib/IniFiles.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "engines/RegExport.h"
#include "public/Messages.h"
#include "public/PowerSeam.h"
#include "system/DiskScaner.h"
#include "system/uChangeRecords.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/TestPageWindow.h"
#include "tests/app/VuskWindowCheck.h"
#include "tests/support/EarlierSealKey.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/InputDriver.h"
#include "tests/support/TestSupport.h"

namespace {

class FakePower : public PowerSeam::IPowerActions {
public:
    std::vector<UINT> Exits;
    int Initiates = 0;
    bool ExitSession(UINT flags, DWORD) override {
        Exits.push_back(flags);
        return true;
    }
    bool InitiateShutdown(bool, bool) override {
        ++Initiates;
        return true;
    }
    EXECUTION_STATE SetExecutionState(EXECUTION_STATE) override { return ES_CONTINUOUS; }
};

struct PowerGuard {
    std::shared_ptr<FakePower> Power = std::make_shared<FakePower>();
    PowerGuard() { PowerSeam::SetPowerActions(Power); }
    ~PowerGuard() { PowerSeam::SetPowerActions(nullptr); }
};

// Keeps a picture of the window's back buffer (what the skinned frame shows) in the results.
void Shot(apptest::TTestPageWindow& window, TPageFrame* page, const std::wstring& name) {
    kelmtest::Pump(60);
    page->Redraw();
    kelmtest::Pump(60);
    EXPECT_TRUE(kelmtest::HasContent(window.Window().Buf(), 0.01)) << classlib::WideToUtf8(name);
    EXPECT_FALSE(kelmtest::SaveResult(window.Window().Buf(), name).empty());
}

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        kelmtest::Pump(20);
    }
    return done();
}

// ---- Context-menu manager ------------------------------------------------------------------------

class ClassesKeys {
public:
    ~ClassesKeys() {
        for (const auto& k : keys_) RegDeleteTreeW(HKEY_CLASSES_ROOT, k.c_str()), RegDeleteKeyW(HKEY_CLASSES_ROOT, k.c_str());
    }
    void Own(const std::wstring& key) { keys_.push_back(key); }
    void Str(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                  nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(h);
    }
private:
    std::vector<std::wstring> keys_;
};

bool ClassesKeyExists(const std::wstring& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

std::wstring ExportText(const std::wstring& key) {
    RegExport::TRegExportBuffer buffer;
    EXPECT_TRUE(buffer.AppendKey(HKEY_CLASSES_ROOT, key));
    return buffer.Text();
}

kelm::TKelmLvItem* RowNamed(kelm::TKelmListView* lv, const std::wstring& caption) {
    for (int i = 0; i < lv->GetItemCount(); ++i)
        if (lv->GetItem(i)->Caption == caption) return lv->GetItem(i);
    return nullptr;
}

// Two verbs of one caption in two places and one handler-less verb: one row for the caption; its switch
// takes both keys away (each with a record of its own in ContextMenu.ini, on disk at once) and gives
// both back byte for byte; a switch that fails leaves the row as it was.
TEST(ContextPage, OneRowPerNameSwitchedOffAndOnLosslessly) {
    const std::wstring name = testsupport::UniqueName();
    const std::wstring caption = L"Corvane Page Twin " + name;
    const std::wstring a = L"*\\shell\\" + name + L"A", b = L"Directory\\shell\\" + name + L"B";
    ClassesKeys keys;
    for (const std::wstring& k : {a, b}) {
        keys.Own(k);
        keys.Str(k, L"", caption);
        keys.Str(k, L"Icon", L"C:\\missing\\corvane\\tool.ico");
        keys.Str(k + L"\\command", L"", L"\"C:\\missing\\corvane\\tool.exe\" \"%1\"");
    }
    const std::wstring beforeA = ExportText(a), beforeB = ExportText(b);
    // Another entry of another caption, for the sort.
    const std::wstring other = L"*\\shell\\" + name + L"C";
    keys.Own(other);
    keys.Str(other, L"", L"Corvane Page Apex " + name);
    keys.Str(other + L"\\command", L"", L"\"C:\\missing\\corvane\\tool.exe\" \"%1\"");

    apptest::TTestPageWindow window;
    auto* page = window.Make<TFrmContext>();
    ASSERT_TRUE(WaitFor([&] { return RowNamed(page->lvContext, caption) != nullptr; }));
    int rows = 0;
    for (int i = 0; i < page->lvContext->GetItemCount(); ++i) rows += page->lvContext->GetItem(i)->Caption == caption;
    EXPECT_EQ(rows, 1) << "one row per name";
    kelm::TKelmLvItem* row = RowNamed(page->lvContext, caption);
    EXPECT_EQ(row->GetSubItem(0)->Caption, L"Unknown Company");

    // A click on the row's switch (the zone from column 2's left edge) turns both entries off.
    auto clickSwitch = [&] {
        const RECT sw = page->SwitchRect(row);
        ASSERT_LT(sw.left, sw.right) << "the row is laid out";
        testinput::Click(*page->lvContext, POINT{(sw.left + sw.right) / 2, (sw.top + sw.bottom) / 2});
    };
    clickSwitch();
    EXPECT_FALSE(ClassesKeyExists(a));
    EXPECT_FALSE(ClassesKeyExists(b));
    const std::wstring iniPath = window.Host.DataFolder() + L"ContextMenu.ini";
    {
        classlib::TMemIniFile disk(iniPath);   // written at the change, not only at exit
        EXPECT_EQ(disk.ReadString(L"HKEY_CLASSES_ROOT\\" + a, L"Key", L""), a);
        EXPECT_EQ(disk.ReadString(L"HKEY_CLASSES_ROOT\\" + b, L"Key", L""), b);
        EXPECT_EQ(disk.ReadString(L"HKEY_CLASSES_ROOT\\" + b, L"DisplayName", L""), caption);
    }
    kelmtest::Pump(100);
    Shot(window, page, L"defrag_context_switched_off.png");

    clickSwitch();
    EXPECT_EQ(ExportText(a), beforeA);
    EXPECT_EQ(ExportText(b), beforeB);
    classlib::TMemIniFile disk(iniPath);
    EXPECT_FALSE(disk.SectionExists(L"HKEY_CLASSES_ROOT\\" + a));
    EXPECT_FALSE(disk.SectionExists(L"HKEY_CLASSES_ROOT\\" + b));
    EXPECT_FALSE(page->ToggleRow(nullptr));
    EXPECT_TRUE(window.Host.Boxes.empty());

    // Switched off again, and one of its keys made anew meanwhile: switching it on leaves that key
    // as it is and says why.
    clickSwitch();
    ASSERT_FALSE(ClassesKeyExists(a));
    keys.Str(a, L"", L"Made again " + name);
    const std::wstring madeAgain = ExportText(a);
    clickSwitch();
    EXPECT_EQ(ExportText(a), madeAgain) << "the entry made anew is left as it is";
    ASSERT_EQ(window.Host.Boxes.size(), 1u) << "the refusal is said";
    EXPECT_NE(window.Host.Boxes[0].Text.find(L"made again"), std::wstring::npos);
    window.Host.Boxes.clear();

    // A click on the caption's head sorts the rows by caption, a second click the other way.
    auto captions = [&] {
        std::vector<std::wstring> v;
        for (int i = 0; i < page->lvContext->GetItemCount(); ++i) v.push_back(page->lvContext->GetItem(i)->Caption);
        return v;
    };
    ASSERT_GE(page->lvContext->GetItemCount(), 2);
    testinput::Click(*page->lvContext, testinput::ColumnHeadPoint(*page->lvContext, 0));
    std::vector<std::wstring> once = captions(), up = once, down = once;
    std::sort(up.begin(), up.end());
    std::sort(down.begin(), down.end(), std::greater<>());
    ASSERT_TRUE(once == up || once == down);
    testinput::Click(*page->lvContext, testinput::ColumnHeadPoint(*page->lvContext, 0));
    EXPECT_EQ(captions(), once == up ? down : up);
}

// An entry switched off with a record an earlier build's key sealed (which may have left the machine
// in a full registry backup, so a record forged with it looks genuine): its row says it needs
// confirmation and shows a confirm button in place of its switch; the record is not followed
// meanwhile; a click on the button confirms it (sealed again with the current key), and only then does
// its switch turn it on, byte for byte as it was.
TEST(ContextPage, AnEntryRecordedUnderAnEarlierKeyIsConfirmedBeforeItIsSwitchedOn) {
    testsupport::TestRegKey sealPlace(HKEY_CURRENT_USER);
    uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, sealPlace.Sub(L"Records"));
    struct Back {
        ~Back() { uChangeRecords::SetSealKeyLocation(nullptr, L""); }
    } back;
    const std::wstring name = testsupport::UniqueName();
    const std::wstring caption = L"Corvane Page Earlier " + name;
    const std::wstring key = L"*\\shell\\" + name;
    ClassesKeys keys;
    keys.Own(key);
    keys.Str(key, L"", caption);
    keys.Str(key + L"\\command", L"", L"\"C:\\missing\\corvane\\tool.exe\" \"%1\"");
    const std::wstring before = ExportText(key);

    auto clickAt = [](TFrmContext* page, const RECT& r) {
        ASSERT_LT(r.left, r.right) << "the row is laid out";
        const POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        testinput::MoveTo(*page->lvContext, at);
        testinput::Click(*page->lvContext, at);
    };
    testsupport::TempDir data;
    {
        apptest::TTestPageWindow window(860, 500, {}, {}, data.Path());
        auto* page = window.Make<TFrmContext>();
        ASSERT_TRUE(WaitFor([&] { return RowNamed(page->lvContext, caption) != nullptr; }));
        clickAt(page, page->SwitchRect(RowNamed(page->lvContext, caption)));
        ASSERT_FALSE(ClassesKeyExists(key));
    }

    // A later start, of a build with a new key: the page lists the entries again.
    testsupport::MakeSealKeyAnEarlierBuilds(HKEY_CURRENT_USER, sealPlace.Sub(L"Records"));
    apptest::TTestPageWindow window(860, 500, {}, {}, data.Path());
    auto* page = window.Make<TFrmContext>();
    kelm::TKelmLvItem* row = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (row = RowNamed(page->lvContext, caption)) != nullptr; }));
    EXPECT_TRUE(page->RowNeedsConfirmation(row));
    uContextMenuHelper::TContextMenuItem* item = page->ItemOf(row);
    EXPECT_FALSE(item->Enabled);
    Shot(window, page, L"defrag_context_needs_confirmation.png");
    EXPECT_FALSE(page->Engine()->SetItemEnabled(item, true, true));
    EXPECT_FALSE(ClassesKeyExists(key)) << "not followed unconfirmed";

    // The button shows what the record puts back (the entry's key, its command, the keys its export
    // writes) and confirms only on the user's yes.
    window.Host.Answers = {IDNO};
    clickAt(page, page->ConfirmRect(row));
    ASSERT_EQ(window.Host.Boxes.size(), 1u);
    const std::wstring asked = window.Host.Boxes[0].Text;
    EXPECT_NE(asked.find(L"Software\\Classes\\" + key), std::wstring::npos) << classlib::WideToUtf8(asked);
    EXPECT_NE(asked.find(L"Command: \"C:\\missing\\corvane\\tool.exe\" \"%1\""), std::wstring::npos)
        << classlib::WideToUtf8(asked);
    EXPECT_NE(asked.find(L"Registry keys written:"), std::wstring::npos) << classlib::WideToUtf8(asked);
    EXPECT_TRUE(page->RowNeedsConfirmation(row)) << "declined: not confirmed";
    window.Host.Answers = {IDYES};
    clickAt(page, page->ConfirmRect(row));
    ASSERT_EQ(window.Host.Boxes.size(), 2u);
    EXPECT_FALSE(page->RowNeedsConfirmation(row));
    EXPECT_FALSE(ClassesKeyExists(key)) << "confirming switches nothing on";
    Shot(window, page, L"defrag_context_confirmed.png");
    clickAt(page, page->SwitchRect(row));
    EXPECT_TRUE(item->Enabled);
    EXPECT_EQ(ExportText(key), before);
    EXPECT_EQ(window.Host.Boxes.size(), 2u);
}

// ---- Disk defragmenter ---------------------------------------------------------------------------

using namespace uDiskDefragHelper;

struct FakeEngine {
    std::vector<std::uint8_t> Map;
    std::vector<char> Started;
    int Result = 0;
    // The job keeps running (reporting its first step) until the page asks it to stop.
    bool HoldUntilStopped = false;
};
FakeEngine* g_engine = nullptr;
void __stdcall FakeInit() {}
void __stdcall FakeUnload() {}
int __stdcall FakeValidate(char, int) { return 0; }
int __stdcall FakeStartJob(char letter, int jobType, int, int, TProgressCallback progress, TTerminator terminator,
                           void* item) {
    FakeEngine& e = *g_engine;
    e.Started.push_back(letter);
    std::uint8_t record[kProgressSize] = {};
    std::int32_t op = jobType;
    std::memcpy(record + kOpOffset, &op, 4);
    void* map = e.Map.data();
    std::memcpy(record + kMapPointerOffset, &map, sizeof map);
    const std::uint32_t size = static_cast<std::uint32_t>(e.Map.size());
    std::memcpy(record + kMapSizeOffset, &size, 4);
    for (int i = 0; i < 3; ++i) {
        if (terminator(item)) return 0;
        const double percent = 100.0 * i / 3;
        std::memcpy(record + kPercentOffset, &percent, 8);
        progress(record, item);
        Sleep(20);
        for (int waited = 0; i == 0 && e.HoldUntilStopped && waited < 60000; waited += 10) {
            if (terminator(item)) return 0;
            Sleep(10);
        }
    }
    const std::int32_t done = 1;
    std::memcpy(record + kStatusOffset, &done, 4);
    progress(record, item);
    return e.Result;
}
const TDefragFunctions kFake{&FakeInit, &FakeUnload, &FakeValidate, &FakeStartJob};

// One disk holding the prefix's drive C: (fixed; solid state when asked) and one removable disk of
// another kind that must not be listed.
std::function<std::unique_ptr<DiskInfo::TDiskList>()> Disks(bool solidState, DWORD mediaType = 12) {
    return [solidState, mediaType] {
        auto list = std::make_unique<DiskInfo::TDiskList>();
        auto disk = std::make_unique<DiskInfo::THardDisk>(INVALID_HANDLE_VALUE, 0);
        disk->MediaType = mediaType;
        disk->RotationRate = solidState ? 1 : 7200;
        DiskInfo::TPartition* p = disk->Partitions.Add(1, 1048576, 100ull << 30);
        p->MountPath = L"C:\\";
        p->FileSystem = L"NTFS";
        p->TotalBytes = 100ull << 30;
        p->TotalFreeBytes = 40ull << 30;
        list->Add(std::move(disk));
        return list;
    };
}

class DiskDefragPage : public ::testing::Test {
protected:
    void SetUp() override {
        g_engine = &engine_;
        engine_.Map.assign(2000, 2);
        for (int i = 0; i < 2000; i += 8) engine_.Map[static_cast<size_t>(i)] = 4;   // 12.50 % fragmented
    }
    void TearDown() override { g_engine = nullptr; }
    TFrmDiskDefrag* Make(apptest::TTestPageWindow& w, bool solid, DWORD media = 12, bool fakeEngine = true) {
        auto* page = new TFrmDiskDefrag(&w.Window(), w.Host);
        page->DiskListSource = Disks(solid, media);
        if (fakeEngine) page->EngineForTests = &kFake;
        page->PlaceIn(w.Window().frame);
        page->FormShow();
        kelmtest::Pump(80);
        return page;
    }
    FakeEngine engine_;
    PowerGuard power_;
};

// Analysis fills the map and the fragmented share, states and the saved drive list; an analysis of a
// solid-state volume asks nothing.
TEST_F(DiskDefragPage, AnalysisFillsMapShareAndSavesTheDriveList) {
    apptest::TTestPageWindow window;
    auto* page = Make(window, false);
    ASSERT_EQ(page->lvdrive->GetItemCount(), 1);
    kelm::TKelmLvItem* row = page->lvdrive->GetItem(0);
    EXPECT_TRUE(row->Checked) << "a rotating disk starts checked";
    EXPECT_EQ(row->GetSubItem(0)->Caption, L"NTFS");
    EXPECT_EQ(row->GetSubItem(3)->Caption, L"-");
    // "Analyze" from the menu of the button's arrow part.
    const RECT arrow = page->btnDefrag->RightPart();
    testinput::Click(*page->btnDefrag, POINT{(arrow.left + arrow.right) / 2, (arrow.top + arrow.bottom) / 2});
    ASSERT_TRUE(page->pmfunc->Shown()) << "the arrow part opens the menu";
    // The menu's English texts are spelled as English is (the language keys stay).
    std::vector<std::wstring> shown;
    for (int i = 0; i < page->pmfunc->GetCount(); ++i) shown.push_back(page->pmfunc->GetItem(i)->Caption());
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"Defragment", L"Full Optimisation", L"-", L"Analyze"}));
    ASSERT_TRUE(testinput::ClickMenuItem(*page->pmfunc, L"PmAnlyse"));
    ASSERT_TRUE(WaitFor([&] { return !page->Running(); }));
    EXPECT_EQ(engine_.Started, std::vector<char>{'C'});
    EXPECT_EQ(row->GetSubItem(3)->Caption, L"12.50%");
    EXPECT_EQ(row->GetSubItem(4)->Caption, L"Analyzed");
    EXPECT_TRUE(window.Host.Boxes.empty());
    EXPECT_FALSE(page->btnstop->Visible());
    EXPECT_TRUE(power_.Power->Exits.empty()) << "no shutdown without the box";
    Shot(window, page, L"defrag_disk_analysed.png");
    // Each legend label has its colour key, left of its text: the map's cell of that state.
    std::set<classlib::TColor32> keys;
    for (auto* label : page->Legend) {
        const RECT at = label->GetRootRect();
        const classlib::TColor32 key = window.Window().Buf().PixelS(at.left - 9, at.top + 8);
        EXPECT_NE(key & 0xFFFFFFu, 0xFFFFFFu) << classlib::WideToUtf8(label->Caption());
        keys.insert(key);
    }
    EXPECT_GE(keys.size(), 4u) << "the keys tell the states apart";

    page->SaveAndFree();
    classlib::TMemIniFile disk(window.Host.DataFolder() + L"config.ini");
    EXPECT_EQ(disk.ReadString(L"Defrag", L"DiskDefragList", L"?"), L"C");
}

// Listing and checking by disk kind and saved list, and the solid-state question.
TEST_F(DiskDefragPage, ListingCheckingAndTheSolidStateQuestion) {
    struct Case { bool solid; DWORD media; const wchar_t* saved; int rows; bool checked; };
    for (const Case c : {Case{true, 12, L"", 1, false}, Case{false, 11, L"", 1, true}, Case{false, 12, L"D", 1, false},
                         Case{true, 12, L"D;C", 1, true}, Case{false, 5, L"", 0, false}}) {
        SCOPED_TRACE(std::to_string(c.media) + (c.solid ? " solid" : ""));
        apptest::TTestPageWindow window;
        window.Host.Ini()->WriteString(L"Defrag", L"DiskDefragList", c.saved);
        auto* page = Make(window, c.solid, c.media);
        ASSERT_EQ(page->lvdrive->GetItemCount(), c.rows);
        if (!c.rows) continue;
        EXPECT_EQ(page->lvdrive->GetItem(0)->Checked, c.checked);
    }
    apptest::TTestPageWindow window;
    auto* page = Make(window, true);
    ASSERT_FALSE(page->lvdrive->GetItem(0)->Checked);
    testinput::Click(*page->lvdrive, testinput::RowCheckPoint(*page->lvdrive, 0));
    EXPECT_TRUE(static_cast<TTaskItem*>(page->lvdrive->GetItem(0)->Data)->Checked) << "the tick reaches the job";
    window.Host.Answers = {IDNO};
    const RECT left = page->btnDefrag->LeftPart();
    testinput::Click(*page->btnDefrag, POINT{(left.left + left.right) / 2, (left.top + left.bottom) / 2});
    ASSERT_EQ(window.Host.Boxes.size(), 1u);
    EXPECT_NE(window.Host.Boxes[0].Text.find(L"solid state"), std::wstring::npos);
    EXPECT_TRUE(engine_.Started.empty()) << "\"No\" starts nothing";
    EXPECT_TRUE(page->StartJobs(0)) << "an analysis asks nothing";
    EXPECT_EQ(window.Host.Boxes.size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return !page->Running(); }));
}

// No volume to list: the page's top line says why in its own words (the system reported no disk, as
// under Wine, or no disk holds a volume that can be defragmented), drawn where the introduction
// stands, and "Defragment" offers nothing.
TEST_F(DiskDefragPage, AnEmptyVolumeListSaysWhyInTheTopLine) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<DiskInfo::TDiskList>()> source;
        const wchar_t* start;
    };
    const Case cases[] = {
        {"no disk reported", [] { return std::make_unique<DiskInfo::TDiskList>(); },
         L"No volume can be defragmented: the system did not report any fixed or removable disk"},
        {"no disk list at all", [] { return std::unique_ptr<DiskInfo::TDiskList>(); },
         L"No volume can be defragmented: the system did not report any fixed or removable disk"},
        {"a disk without a lettered volume",
         [] {
             auto list = Disks(false)();
             list->GetDisk(0)->Partitions.GetPartition(0)->MountPath.clear();
             return list;
         },
         L"No volume can be defragmented: no disk holds an NTFS or FAT volume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::TTestPageWindow window(704, 487);   // the page's room in the main window at its first size
        auto* page = new TFrmDiskDefrag(&window.Window(), window.Host);
        page->DiskListSource = c.source;
        page->EngineForTests = &kFake;
        page->PlaceIn(window.Window().frame);
        kelmtest::Pump(80);
        ASSERT_EQ(page->lvdrive->GetItemCount(), 0);
        EXPECT_EQ(page->NoVolumeReason.rfind(c.start, 0), 0u) << classlib::WideToUtf8(page->NoVolumeReason);
        EXPECT_FALSE(page->btnDefrag->Enabled());
        // The columns fit beside the vertical bar: no horizontal bar under the empty list.
        int columns = 0;
        for (int i = 0; i < page->lvdrive->GetColumnCount(); ++i) columns += page->lvdrive->GetColumn(i)->Width;
        EXPECT_LE(columns + GetSystemMetrics(SM_CXVSCROLL), page->lvdrive->Width());
        EXPECT_FALSE(page->lvdrive->HorScrollBar() && page->lvdrive->HorScrollBar()->Visible());
        Shot(window, page, L"defrag_disk_novolume.png");
        // The reason is on the screen: orange text in the top line.
        const RECT line = page->imgtxt->GetRootRect();
        int orange = 0;
        for (int y = line.top; y < line.bottom; ++y)
            for (int x = line.left; x < line.right; ++x) {
                const classlib::TColor32 p = window.Window().Buf().PixelS(x, y);
                orange += classlib::RedOf(p) > 180 && classlib::GreenOf(p) > 70 && classlib::GreenOf(p) < 160 &&
                          classlib::BlueOf(p) < 80;
            }
        EXPECT_GT(orange, 40);
    }
    // With a volume listed the line is the introduction again; made wider, the window gives the
    // status column the room, still without a horizontal bar.
    apptest::TTestPageWindow window;
    auto* page = Make(window, false);
    EXPECT_TRUE(page->NoVolumeReason.empty());
    const int status = page->lvdrive->GetColumn(5)->Width;
    window.Resize(860 + 200, 500);
    EXPECT_EQ(page->lvdrive->GetColumn(5)->Width, status + 200);
    EXPECT_FALSE(page->lvdrive->HorScrollBar() && page->lvdrive->HorScrollBar()->Visible());
}

// After the last job the computer is switched off only when the countdown runs out; Cancel stops it.
// The countdown's own timer is set to an hour, so only the test's steps move it.
TEST_F(DiskDefragPage, ShutdownAfterACountdownThatCanBeCancelled) {
    apptest::TTestPageWindow window;
    auto* page = Make(window, false);
    page->CountdownSeconds = 3;
    page->CountdownStepMs = 3600 * 1000;
    testinput::Click(*page->chkshutdown, POINT{8, page->chkshutdown->Height() / 2});
    ASSERT_TRUE(page->chkshutdown->Checked());
    ASSERT_TRUE(page->StartJobs(1));
    ASSERT_TRUE(WaitFor([&] { return !page->Running(); }, 60000));
    EXPECT_TRUE(page->CountdownRunning());
    EXPECT_TRUE(page->pnlcountdown->Visible());
    EXPECT_NE(page->lblcountdown->Caption().find(L"3 seconds"), std::wstring::npos);
    page->tmrcountdown->Fire();
    EXPECT_EQ(page->CountdownLeft(), 2);
    EXPECT_NE(page->lblcountdown->Caption().find(L"2 seconds"), std::wstring::npos);
    Shot(window, page, L"defrag_disk_countdown.png");
    EXPECT_FALSE(page->btnDefrag->Visible()) << "no new run offered while the countdown runs";
    testinput::Click(*page->btncancelshutdown);
    EXPECT_TRUE(page->btnDefrag->Visible());
    EXPECT_FALSE(page->tmrcountdown->Enabled());
    page->tmrcountdown->Fire();
    EXPECT_TRUE(power_.Power->Exits.empty()) << "cancelled: nothing switched off";
    EXPECT_FALSE(page->pnlcountdown->Visible());

    ASSERT_TRUE(page->StartJobs(1));
    ASSERT_TRUE(WaitFor([&] { return !page->Running(); }, 60000));
    ASSERT_TRUE(page->CountdownRunning());
    page->tmrcountdown->Fire();
    page->tmrcountdown->Fire();
    EXPECT_TRUE(power_.Power->Exits.empty()) << "one second still to go";
    page->tmrcountdown->Fire();
    ASSERT_EQ(power_.Power->Exits.size(), 1u);
    EXPECT_EQ(power_.Power->Exits[0], static_cast<UINT>(EWX_POWEROFF | EWX_FORCE));
    EXPECT_FALSE(page->CountdownRunning());
    EXPECT_EQ(page->lvdrive->GetItem(0)->GetSubItem(4)->Caption, L"Defragmented");
}

// "Stop" during a run ends the job as aborted and offers the button again; a click on the drive's row
// shows that drive's map again after another map was drawn.
TEST_F(DiskDefragPage, StopEndsTheRunAndARowClickShowsItsMap) {
    apptest::TTestPageWindow window;
    auto* page = Make(window, false);
    engine_.HoldUntilStopped = true;
    ASSERT_TRUE(page->StartJobs(0));
    ASSERT_TRUE(WaitFor([&] { return page->btnstop->Visible(); }));
    EXPECT_TRUE(page->Running());
    Shot(window, page, L"defrag_disk_running.png");
    testinput::Click(*page->btnstop);
    ASSERT_TRUE(WaitFor([&] { return !page->Running(); }, 60000));
    kelm::TKelmLvItem* row = page->lvdrive->GetItem(0);
    EXPECT_EQ(static_cast<TTaskItem*>(row->Data)->JobState, jsStopped);
    EXPECT_EQ(row->GetSubItem(4)->Caption, L"Aborted");
    EXPECT_FALSE(page->btnstop->Visible());
    EXPECT_TRUE(page->btnDefrag->Visible());

    // The map of the run is kept with the job: blanked, it comes back with a click on the row.
    auto pixels = [](const classlib::TBitmap32& b) {
        return std::vector<classlib::TColor32>(b.Bits(), b.Bits() + static_cast<size_t>(b.Width()) * b.Height());
    };
    const auto shown = pixels(page->wdmap->Map());
    ASSERT_FALSE(shown.empty());
    std::vector<std::uint8_t> blank(2000, 0);
    page->DrawMap(blank.data(), static_cast<int>(blank.size()));
    ASSERT_NE(pixels(page->wdmap->Map()), shown) << "another map is drawn";
    testinput::Click(*page->lvdrive, testinput::RowPoint(*page->lvdrive, 0));
    EXPECT_EQ(pixels(page->wdmap->Map()), shown);
    // "MFT" of the legend only draws the map again.
    auto* mft = page->Legend.back();
    ASSERT_EQ(mft->Name, L"btnmft");
    testinput::Click(*mft);
    EXPECT_EQ(pixels(page->wdmap->Map()), shown);
    EXPECT_EQ(static_cast<TTaskItem*>(row->Data)->JobState, jsStopped);
}

// The real library under Wine: the job fails with the engine's text in the Status column, and the
// run ends cleanly.
TEST_F(DiskDefragPage, JobUnderWineFailsCleanly) {
    const std::wstring folder = L"C:\\tests\\bin\\";   // where the test script puts the built library
    ASSERT_TRUE(testsupport::PathExists(folder + L"vuskdefrag.dll")) << "the library beside the tests";
    apptest::TTestPageWindow window(860, 500, folder);
    auto* page = Make(window, false, 12, false);
    ASSERT_TRUE(page->Engine()->EngineLoaded());
    const std::int64_t freeBefore = static_cast<TTaskItem*>(page->lvdrive->GetItem(0)->Data)->FreeSize;
    page->StartJobs(1);
    ASSERT_TRUE(WaitFor([&] { return !page->Running(); }, 20000));
    const TTaskItem* job = static_cast<TTaskItem*>(page->lvdrive->GetItem(0)->Data);
    EXPECT_TRUE(job->JobState == jsFailed || job->EngineResult < 0) << job->JobState;
    const std::wstring status = page->lvdrive->GetItem(0)->GetSubItem(4)->Caption;
    EXPECT_NE(status, L"-");
    EXPECT_NE(status, L"Defragmented");
    EXPECT_EQ(job->FreeSize, freeBefore);
    EXPECT_FALSE(page->btnstop->Visible());
    Shot(window, page, L"defrag_disk_wine_failure.png");
}

// The raw volumes of M: (FAT16) and N: (NTFS) are the images scripts/test.sh makes with Sleuth Kit's
// layout beside them (tests/system/defragdll/make-images.sh); they have no folder tree here.
const std::wstring kImages = L"C:\\tests\\defragimages\\";

std::int64_t ImageVolumeBytes(char letter) {
    auto reader = DiskScaner::OpenVolumeReader(L"\\\\.\\" + std::wstring(1, static_cast<wchar_t>(letter)) + L":");
    if (!reader->IsOpen()) return 0;
    return static_cast<std::int64_t>(DiskScaner::ReadBootSectorFacts(*reader).VolumeBytes());
}

// The real library on the two image volumes: the analysis fills the map and the fragmented share of
// each; a defragmentation is refused by Wine, fails cleanly on both and leaves every byte of the
// images as it was; the checked letters are saved.
TEST_F(DiskDefragPage, ImageVolumesAnalysedThenRefusedUnchanged) {
    const std::int64_t fatBytes = ImageVolumeBytes('M'), ntfsBytes = ImageVolumeBytes('N');
    ASSERT_GT(fatBytes, 0) << "M: is not the FAT image (scripts/test.sh maps it with make-images.sh)";
    ASSERT_GT(ntfsBytes, 0) << "N: is not the NTFS image";
    const std::wstring folder = L"C:\\tests\\bin\\";
    ASSERT_TRUE(testsupport::PathExists(folder + L"vuskdefrag.dll")) << "the library beside the tests";
    const std::string fatBefore = testsupport::ReadBytes(kImages + L"frag-fat.img");
    const std::string ntfsBefore = testsupport::ReadBytes(kImages + L"frag-ntfs.img");
    ASSERT_FALSE(fatBefore.empty());
    ASSERT_FALSE(ntfsBefore.empty());

    apptest::TTestPageWindow window(860, 500, folder);
    auto* page = new TFrmDiskDefrag(&window.Window(), window.Host);
    page->DiskListSource = [fatBytes, ntfsBytes] {
        auto list = std::make_unique<DiskInfo::TDiskList>();
        auto disk = std::make_unique<DiskInfo::THardDisk>(INVALID_HANDLE_VALUE, 0);
        disk->MediaType = 12;
        disk->RotationRate = 7200;
        for (const auto& [root, fs, bytes] : {std::tuple{L"M:\\", L"FAT", fatBytes}, std::tuple{L"N:\\", L"NTFS", ntfsBytes}}) {
            DiskInfo::TPartition* p = disk->Partitions.Add(1, 0, static_cast<std::uint64_t>(bytes));
            p->MountPath = root;
            p->FileSystem = fs;
            p->TotalBytes = static_cast<std::uint64_t>(bytes);
            p->TotalFreeBytes = static_cast<std::uint64_t>(bytes) / 2;
        }
        list->Add(std::move(disk));
        return list;
    };
    // Only the two image letters count as reachable: nothing else of this machine is listed.
    page->RootReachable = [](const std::wstring& root) { return root == L"M:\\" || root == L"N:\\"; };
    page->PlaceIn(window.Window().frame);
    page->FormShow();
    kelmtest::Pump(80);
    ASSERT_TRUE(page->Engine()->EngineLoaded());
    ASSERT_EQ(page->lvdrive->GetItemCount(), 2);

    ASSERT_TRUE(page->StartJobs(0));
    ASSERT_TRUE(WaitFor([&] { return !page->Running(); }, 60000));
    for (int i = 0; i < 2; ++i) {
        kelm::TKelmLvItem* row = page->lvdrive->GetItem(i);
        const TTaskItem* job = static_cast<TTaskItem*>(row->Data);
        SCOPED_TRACE(job->Letter);
        EXPECT_EQ(job->JobState, jsAnalysed);
        EXPECT_EQ(job->EngineResult, 0);
        ASSERT_FALSE(job->ClusterMap.empty()) << "the map of the volume";
        const auto fragmented = std::count(job->ClusterMap.begin(), job->ClusterMap.end(), std::uint8_t{4});
        EXPECT_GT(fragmented, 0) << "the files planted in pieces show on the map";
        EXPECT_GT(std::count(job->ClusterMap.begin(), job->ClusterMap.end(), std::uint8_t{0}) +
                      std::count(job->ClusterMap.begin(), job->ClusterMap.end(), std::uint8_t{1}),
                  0);
        EXPECT_EQ(row->GetSubItem(3)->Caption, TFrmDiskDefrag::FragmentedShare(job->ClusterMap));
        EXPECT_NE(row->GetSubItem(3)->Caption, L"-");
        EXPECT_EQ(row->GetSubItem(4)->Caption, L"Analyzed");
    }
    Shot(window, page, L"defrag_disk_images_analysed.png");

    // The first volume's failure does not end the run: the countdown (shutdown asked for) starts only
    // once the second volume is done too.
    page->CountdownSeconds = 30;
    testinput::Click(*page->chkshutdown, POINT{8, page->chkshutdown->Height() / 2});
    ASSERT_TRUE(page->chkshutdown->Checked());
    ASSERT_TRUE(page->StartJobs(1));
    ASSERT_TRUE(WaitFor([&] { return !page->Running(); }, 60000));
    EXPECT_FALSE(page->Engine()->Running) << "the page's run ended with the helper's";
    EXPECT_TRUE(page->CountdownRunning());
    testinput::Click(*page->btncancelshutdown);
    EXPECT_FALSE(page->CountdownRunning());
    testinput::Click(*page->chkshutdown, POINT{8, page->chkshutdown->Height() / 2});
    EXPECT_FALSE(page->chkshutdown->Checked());
    for (int i = 0; i < 2; ++i) {
        const TTaskItem* job = static_cast<TTaskItem*>(page->lvdrive->GetItem(i)->Data);
        SCOPED_TRACE(job->Letter);
        EXPECT_EQ(job->JobState, jsFailed);
        EXPECT_LT(job->EngineResult, 0);
        EXPECT_EQ(page->lvdrive->GetItem(i)->GetSubItem(4)->Caption, job->ErrorText);
    }
    EXPECT_FALSE(page->btnstop->Visible());
    EXPECT_TRUE(power_.Power->Exits.empty());
    Shot(window, page, L"defrag_disk_images_refused.png");
    EXPECT_TRUE(testsupport::ReadBytes(kImages + L"frag-fat.img") == fatBefore) << "the FAT image changed";
    EXPECT_TRUE(testsupport::ReadBytes(kImages + L"frag-ntfs.img") == ntfsBefore) << "the NTFS image changed";

    testinput::Click(*page->lvdrive, testinput::RowCheckPoint(*page->lvdrive, 1));
    EXPECT_FALSE(static_cast<TTaskItem*>(page->lvdrive->GetItem(1)->Data)->Checked);
    page->SaveAndFree();
    EXPECT_EQ(classlib::TMemIniFile(window.Host.DataFolder() + L"config.ini").ReadString(L"Defrag", L"DiskDefragList", L"?"),
              L"M");
}

// The list leaves room for its vertical scroll bar (no horizontal one), and while it has no row it
// says why in its place: first that the entries are being read, then that none was found.
TEST(ContextPage, AnEmptyListSaysWhyAndNeedsNoHorizontalBar) {
    apptest::TTestPageWindow window;
    auto* page = window.Make<TFrmContext>();
    int columns = 0;
    for (int i = 0; i < page->lvContext->GetColumnCount(); ++i) columns += page->lvContext->GetColumn(i)->Width;
    EXPECT_LE(columns + GetSystemMetrics(SM_CXVSCROLL), page->lvContext->Width());
    ASSERT_TRUE(WaitFor([&] { return page->Listed(); }));
    // Every row goes (as a refresh that finds nothing leaves the list): the note takes its place.
    page->lvContext->Clear();
    page->lvContext->Redraw();
    EXPECT_EQ(page->EmptyNote(), L"No context menu entry added by a program was found: there is nothing to switch.");
    Shot(window, page, L"defrag_context_empty.png");
    const RECT r = page->lvContext->GetRootRect();
    int ink = 0;
    for (int y = r.top + 22; y < r.top + 120; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const classlib::TColor32 p = window.Window().Buf().PixelS(x, y);
            ink += classlib::RedOf(p) < 160 && classlib::RedOf(p) == classlib::GreenOf(p);
        }
    EXPECT_GT(ink, 50) << "the note is drawn below the header";
}

// ---- Registry defragmenter -----------------------------------------------------------------------

// Hive list of the test; saves write a file of the size the test gives (its content says which
// "registry state" it was taken from); replacements are recorded with the content handed over.
class FakeHives : public uDefragHelper::IHiveSystem {
public:
    std::vector<std::wstring> Lines;
    std::map<std::wstring, size_t> CopySize;   // by hive file stem
    std::string State = "A";
    LONG ReplaceResult = ERROR_SUCCESS;
    DWORD SaveDelayMs = 0;
    std::vector<std::string> HandedOver;
    std::atomic<int> Saves{0};
    void GetHiveList(classlib::TStringList& list) override {
        list.Clear();
        for (const auto& l : Lines) list.Add(l);
    }
    bool OpenKey(HKEY, const std::wstring& subKey, HKEY& key) override {
        opened_ = subKey;
        return RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key) == ERROR_SUCCESS;
    }
    bool KeyExists(HKEY, const std::wstring&) override { return true; }
    // The copy is saved under a name of the work folder's: the hive is the key opened for the save
    // ("CorvaneTest<stem>").
    bool SaveHive(HKEY, const std::wstring& fileName) override {
        ++Saves;
        Sleep(SaveDelayMs);
        const std::wstring stem = opened_.substr(std::min<size_t>(opened_.size(), std::wcslen(L"CorvaneTest")));
        std::string content(CopySize.count(stem) ? CopySize[stem] : 10, '.');
        content.replace(0, State.size(), State);
        return classlib::WriteFileBytes(fileName, content);
    }
    // Wine cannot load a saved file as an application hive: every copy holds the live key's
    // top-level keys here (the check itself is tested with the hive helper).
    bool TopKeysOfCopy(const std::wstring&, std::vector<std::wstring>& names) override {
        names = {L"Setup"};
        return true;
    }
    bool TopKeysOfKey(HKEY, const std::wstring&, std::vector<std::wstring>& names) override {
        names = {L"Setup"};
        return true;
    }
    LONG ReplaceHive(HKEY, const std::wstring& newFile, const std::wstring&) override {
        std::string bytes;
        classlib::ReadFileBytes(newFile, bytes);
        HandedOver.push_back(bytes.substr(0, State.size()));
        return ReplaceResult;
    }
private:
    std::wstring opened_;
};

class RegDefragPage : public ::testing::Test {
protected:
    void SetUp() override {
        hives_ = std::make_shared<FakeHives>();
        // Two hives, 200 KB and 100 KB, compacted to 180 KB and 99 KB; one whose copy is larger.
        Plant(L"system", 204800, 184320);
        Plant(L"ntuser", 102400, 101376);
        Plant(L"grown", 4096, 5000);
    }
    void Plant(const std::wstring& stem, size_t size, size_t copy) {
        const std::wstring file = dir_.WriteFile(stem + L".dat", size);
        hives_->Lines.push_back(L"\\REGISTRY\\MACHINE\\CorvaneTest" + stem + L"|" + file);
        hives_->CopySize[stem] = copy;
    }
    TFrmRegDefragger* Make(apptest::TTestPageWindow& w) {
        auto* page = new TFrmRegDefragger(&w.Window(), w.Host);
        page->HiveSystem = hives_;
        page->HideMainWindow = false;
        page->ErrorBoxForTests = [this](const std::wstring& t) { errors_.push_back(t); };
        page->PlaceIn(w.Window().frame);
        page->FormShow();
        kelmtest::Pump(50);
        return page;
    }
    testsupport::TempDir dir_;
    testsupport::ScopedFakePathAtUse paths_;   // the work folder, where the copies are made, reads as the administrators' alone
    std::shared_ptr<FakeHives> hives_;
    std::vector<std::wstring> errors_;
    PowerGuard power_;
};

// Analysis lists the hives with sizes and rates and a total row; the replacement hands over copies
// saved after a later registry change, logs each hive, stores the values and asks for the restart.
TEST_F(RegDefragPage, AnalyseThenReplaceWithFreshCopiesAndRestart) {
    apptest::TTestPageWindow window;
    window.Host.Ini()->WriteString(L"Defrag", L"Weight", L"1.5");
    auto* page = Make(window);
    page->LoadStats();
    kelmtest::Pump(50);
    Shot(window, page, L"defrag_registry_empty.png");
    testinput::Click(*page->btnanalysis);
    ASSERT_NE(page->Process(), nullptr);
    kelm::TKelmListView* lv = page->vtdefrag;
    ASSERT_EQ(lv->GetItemCount(), 4);
    EXPECT_EQ(lv->GetItem(0)->Caption, L"\\REGISTRY\\MACHINE\\CorvaneTestsystem");
    EXPECT_EQ(lv->GetItem(0)->GetSubItem(0)->Caption, L"200.0 KB");
    EXPECT_EQ(lv->GetItem(0)->GetSubItem(1)->Caption, L"180.0 KB");
    EXPECT_EQ(lv->GetItem(0)->GetSubItem(2)->Caption, L"10.00%");
    EXPECT_EQ(lv->GetItem(2)->GetSubItem(2)->Caption, L"-22.07%") << "a copy larger than its hive";
    EXPECT_EQ(lv->GetItem(3)->Caption, L"Total:");
    EXPECT_EQ(lv->GetItem(3)->GetSubItem(0)->Caption, L"304.0 KB");
    EXPECT_EQ(page->CurrentSizeSum(), 204800 + 102400 + 4096);
    EXPECT_FALSE(page->btnanalysis->Visible());
    EXPECT_TRUE(page->btndefrag->Visible());
    kelmtest::Pump(50);
    Shot(window, page, L"defrag_registry_analysed.png");

    hives_->State = "B";   // the registry changes after the analysis
    window.Host.Answers = {IDYES};
    testinput::Click(*page->btndefrag);
    ASSERT_EQ(hives_->HandedOver.size(), 3u);
    for (const auto& h : hives_->HandedOver) EXPECT_EQ(h, "B") << "the analysis's copy is never handed over";
    EXPECT_EQ(page->ReplacedCount(), 3);
    EXPECT_NE(page->ReplaceReport().find(L"Replaced: \\REGISTRY\\MACHINE\\CorvaneTestsystem"), std::wstring::npos);
    EXPECT_TRUE(page->RestartAsked());
    ASSERT_EQ(power_.Power->Exits.size(), 1u);
    EXPECT_EQ(power_.Power->Exits[0], static_cast<UINT>(EWX_REBOOT));
    classlib::TMemIniFile disk(window.Host.DataFolder() + L"config.ini");
    double weight = 0;
    ASSERT_TRUE(classlib::TryStrToFloat(disk.ReadString(L"Defrag", L"Weight", L""), weight));
    EXPECT_NEAR(weight, 1.5 + (311296.0 - (184320 + 101376 + 5000)) / 1048576.0, 1e-9);
    EXPECT_GT(page->LastTime(), 0);
    EXPECT_TRUE(page->Closed()) << "the page closes after the restart request";
    EXPECT_FALSE(page->Visible());
    page->btnanalysisClick();   // once per run of the program (the closed page shows no button)
    EXPECT_EQ(hives_->Saves, 6);
}

// The window made larger after the page showed: "Analyse", and "Defrag" after it, keep their place
// at the right edge, where a click reaches them.
TEST_F(RegDefragPage, TheButtonsFollowTheWindowsRightEdge) {
    apptest::TTestPageWindow window;
    auto* page = Make(window);
    const int gap = page->pantop->Width() - (page->btnanalysis->Left() + page->btnanalysis->Width());
    window.Resize(860 + 300, 500 + 100);
    EXPECT_EQ(page->pantop->Width() - (page->btnanalysis->Left() + page->btnanalysis->Width()), gap);
    testinput::Click(*page->pantop, POINT{page->pantop->Width() - gap - 20, page->btnanalysis->Top() + 17});
    ASSERT_NE(page->Process(), nullptr) << "the click at the button's place analyses";
    EXPECT_TRUE(page->btndefrag->Visible());
    EXPECT_EQ(page->pantop->Width() - (page->btndefrag->Left() + page->btndefrag->Width()), gap);
    kelmtest::Pump(50);
    Shot(window, page, L"defrag_registry_wide.png");
}

// A replacement that registers no hive stores nothing and asks for no restart; "No" to the question
// does nothing at all.
TEST_F(RegDefragPage, NothingReplacedMeansNoRestart) {
    apptest::TTestPageWindow window;
    auto* page = Make(window);
    testinput::Click(*page->btnanalysis);
    window.Host.Answers = {IDNO};
    testinput::Click(*page->btndefrag);
    EXPECT_TRUE(hives_->HandedOver.empty());
    hives_->ReplaceResult = ERROR_ACCESS_DENIED;
    window.Host.Answers = {IDYES};
    testinput::Click(*page->btndefrag);
    EXPECT_EQ(hives_->HandedOver.size(), 1u) << "the refused replacement ends the pass";
    EXPECT_EQ(page->ReplacedCount(), 0);
    EXPECT_TRUE(power_.Power->Exits.empty());
    EXPECT_FALSE(page->RestartAsked());
    EXPECT_FALSE(page->Closed()) << "no restart: the page stays, its Defrag still offered";
    EXPECT_TRUE(page->Visible());
    EXPECT_EQ(page->LastTime(), 0);
    classlib::TMemIniFile disk(window.Host.DataFolder() + L"config.ini");
    EXPECT_EQ(disk.ReadString(L"Defrag", L"LastTime", L"none"), L"none");
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(errors_.back(), classlib::SysErrorMessage(ERROR_ACCESS_DENIED));
}

// An analysis that keeps no hive (the system lists none it can read) says why in the top lines,
// lists no total of nothing, and leaves Defrag (which restarts the computer) disabled: a click on it
// asks nothing and restarts nothing.
TEST_F(RegDefragPage, AnAnalysisWithoutHivesSaysWhyAndCannotDefrag) {
    hives_->Lines.clear();
    apptest::TTestPageWindow window;
    auto* page = Make(window);
    testinput::Click(*page->btnanalysis);
    ASSERT_NE(page->Process(), nullptr);
    EXPECT_EQ(page->vtdefrag->GetItemCount(), 0) << "no hive and no \"Total: 0 Bytes\" row";
    EXPECT_NE(page->lblstat->GetText().find(L"No registry hive could be analysed"), std::wstring::npos)
        << classlib::WideToUtf8(page->lblstat->GetText());
    EXPECT_FALSE(page->lblinfo->Caption().empty()) << "the reason";
    EXPECT_FALSE(page->btnanalysis->Visible());
    ASSERT_TRUE(page->btndefrag->Visible());
    EXPECT_FALSE(page->btndefrag->Enabled());
    Shot(window, page, L"defrag_registry_nothing_analysed.png");
    window.Host.Answers = {IDYES};
    const size_t boxes = window.Host.Boxes.size();
    testinput::Click(*page->btndefrag);
    EXPECT_EQ(window.Host.Boxes.size(), boxes) << "a disabled Defrag asks nothing";
    EXPECT_TRUE(hives_->HandedOver.empty());
    EXPECT_TRUE(power_.Power->Exits.empty());
}

// The progress dialog stands on the Vusk controls: its frame, the 28 x 28 animator playing its eight
// frames every 100 ms, the two labels and the image progress bar, which moves as hives are saved.
TEST_F(RegDefragPage, ProgressDialogShowsTheWorkOnTheVuskControls) {
    hives_->SaveDelayMs = 300;
    apptest::TTestPageWindow window;
    auto* page = Make(window);
    bool seen = false;
    testinput::WhenReady(
        [&] {
            TFrmProcess* d = page->Process();
            return d && IsWindowVisible(d->Handle()) && d->pb1->Position() >= 10;
        },
        [&] {
            TFrmProcess& d = *page->Process();
            seen = true;
            EXPECT_EQ(apptest::KelmControlsIn(d, d), 0);
            EXPECT_EQ(apptest::CountOf<vusk::TVuskForm>(d), 1);
            EXPECT_EQ(apptest::CountOf<vusk::TVuskAnimator>(d), 1);
            EXPECT_EQ(apptest::CountOf<vusk::TVuskLabel>(d), 2);
            EXPECT_EQ(apptest::CountOf<vusk::TVuskProgress>(d), 1);
            EXPECT_EQ(d.VuskForm1->Caption(), L"Registry Defragmenter");
            vusk::TVuskAnimator& ani = *d.VuskAnimator1;
            EXPECT_EQ(ani.Width(), 28);
            EXPECT_EQ(ani.Status(), vusk::TVuskAniState::WaRuning);
            EXPECT_EQ(ani.FrameCount, 8);
            ASSERT_NE(ani.Frame(7), nullptr);
            EXPECT_EQ(ani.Frame(7)->Width(), 28);
            EXPECT_EQ(ani.Frame(8), nullptr);
            EXPECT_TRUE(ani.Timer()->Enabled());
            EXPECT_EQ(ani.Timer()->Interval(), 100u);
            const int frame = ani.FrameIndex();
            ani.Tick();
            EXPECT_EQ(ani.FrameIndex(), (frame + 1) % 8);
            EXPECT_EQ(d.pb1->Max(), 3 * 10 + 100);
            EXPECT_GE(d.pb1->Position(), 10);
            const RECT front = d.pb1->GetFrontRect();
            EXPECT_GT(front.right - front.left, 0) << "the bar shows what is done";
            // Both lines are read whole in the dialog's width.
            for (vusk::TVuskLabel* l : {d.lblwait, d.lblinfo})
                EXPECT_LE(kelm::TextExtentOf(&l->Font(), l->Caption()).cx, l->Width()) << classlib::WideToUtf8(l->Caption());
            kelmtest::Pump(200);   // the frame has faded in
            EXPECT_FALSE(kelmtest::SaveResult(apptest::WindowShot(d), L"defrag_registry_progress.png").empty());
        });
    testinput::Click(*page->btnanalysis);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(testinput::ActionPending());
    ASSERT_NE(page->Process(), nullptr);
    EXPECT_EQ(page->Process()->pb1->Position(), page->Process()->pb1->Max()) << "full at the end";
}

namespace {
// The taskbar as the bars see it through their seam: every call with the window it was made for.
struct TaskbarCall {
    HWND Wnd;
    bool Value;   // SetProgressValue; else SetProgressState
    unsigned long long A, B;
};
class SpyTaskbar : public vusk::ITaskbarProgress {
public:
    explicit SpyTaskbar(std::vector<TaskbarCall>* calls) : calls_(calls) {}
    void SetProgressState(HWND w, TState s) override { calls_->push_back({w, false, static_cast<unsigned long long>(s), 0}); }
    void SetProgressValue(HWND w, unsigned long long c, unsigned long long t) override { calls_->push_back({w, true, c, t}); }

private:
    std::vector<TaskbarCall>* calls_;
};
}  // namespace

// The dialog's bar shows the analysis on the taskbar button of the program's main window while the
// dialog is up, and takes it off when the dialog goes (the bar ends full, which would otherwise stay
// on the button for the rest of the run).
TEST_F(RegDefragPage, TheAnalysisShowsOnTheMainWindowsTaskbarButtonWhileTheDialogIsUp) {
    std::vector<TaskbarCall> calls;
    classlib::ScopedOsFacts win10(10, 0, false);
    hives_->SaveDelayMs = 200;
    apptest::TTestPageWindow window;
    struct Restore {
        classlib::TCustomForm* main = classlib::Application().MainForm;
        ~Restore() {
            classlib::Application().MainForm = main;
            vusk::SetTaskbarFactory(nullptr);
        }
    } restore;
    vusk::SetTaskbarFactory([&] { return std::make_unique<SpyTaskbar>(&calls); });
    classlib::Application().MainForm = &window.Window();
    const HWND mainWindow = window.Window().Handle();
    auto* page = Make(window);
    bool seen = false;
    testinput::WhenReady(
        [&] {
            TFrmProcess* d = page->Process();
            return d && IsWindowVisible(d->Handle()) && d->pb1->Position() >= 10;
        },
        [&] {
            seen = true;
            const vusk::TVuskProgress& bar = *page->Process()->pb1;
            ASSERT_FALSE(calls.empty());
            const TaskbarCall& last = calls.back();
            EXPECT_TRUE(last.Value);
            EXPECT_EQ(last.A, static_cast<unsigned long long>(bar.Position())) << "the button shows where the bar stands";
            EXPECT_EQ(last.B, static_cast<unsigned long long>(bar.Max()));
        });
    testinput::Click(*page->btnanalysis);
    EXPECT_TRUE(seen);
    ASSERT_NE(page->Process(), nullptr);
    ASSERT_GE(calls.size(), 4u);
    for (const TaskbarCall& c : calls) EXPECT_EQ(c.Wnd, mainWindow) << "every call is for the main window's button";
    // Off at the start, on as the bar leaves 0, the values rising to the full bar, off at the end.
    EXPECT_FALSE(calls.front().Value);
    EXPECT_EQ(calls.front().A, static_cast<unsigned long long>(vusk::ITaskbarProgress::NoProgress));
    EXPECT_FALSE(calls[1].Value);
    EXPECT_EQ(calls[1].A, static_cast<unsigned long long>(vusk::ITaskbarProgress::Normal));
    unsigned long long before = 0;
    const TaskbarCall* lastValue = nullptr;
    for (const TaskbarCall& c : calls)
        if (c.Value) {
            EXPECT_GE(c.A, before);
            before = c.A;
            lastValue = &c;
        }
    ASSERT_NE(lastValue, nullptr);
    EXPECT_EQ(lastValue->A, 3u * 10 + 100);
    EXPECT_EQ(lastValue->B, 3u * 10 + 100);
    EXPECT_FALSE(calls.back().Value);
    EXPECT_EQ(calls.back().A, static_cast<unsigned long long>(vusk::ITaskbarProgress::NoProgress))
        << "the button is cleared when the dialog goes";
    EXPECT_FALSE(IsWindowVisible(page->Process()->Handle()));
}

// The time limit stops the analysis and waits for its worker before the dialog closes: the page lists
// what has a copy by then and the list does not change afterwards.
TEST_F(RegDefragPage, TimeLimitStopsAndWaitsForTheWorker) {
    for (int i = 0; i < 5; ++i) Plant(L"slow" + std::to_wstring(i), 4096, 4000);
    hives_->SaveDelayMs = 500;   // eight saves take far longer than the time limit
    apptest::TTestPageWindow window;
    auto* page = Make(window);
    page->AnalysisLimitMs = 250;
    testinput::Click(*page->btnanalysis);
    ASSERT_NE(page->Process(), nullptr);
    EXPECT_FALSE(page->Process()->Helper()->Busy) << "the worker has ended";
    const int saves = hives_->Saves;
    EXPECT_LT(saves, 8);
    const auto listed = page->ListedHives().size();
    EXPECT_LT(listed, 8u);
    for (const auto& h : page->Process()->Hives)
        if (!h.CompactFile.empty()) EXPECT_TRUE(testsupport::PathExists(h.CompactFile));
    Sleep(400);
    EXPECT_EQ(hives_->Saves, saves) << "nothing runs after the dialog closed";
}

// The tune-up section makes the three pages on its tabs.
TEST(TuneSection, MakesTheThreePagesOnTheirTabs) {
    std::vector<std::wstring> reported;   // the test host's folder has no engine library
    uDiskDefragHelper::SetLoadFailureReporter([&](HWND, const std::wstring& t) { reported.push_back(t); });
    PowerGuard power;
    apptest::TTestPageWindow window;
    int remembered = 0;
    auto* shell = window.Make<TFrmTabSysTune>(&remembered);
    shell->SelectTab(1);
    EXPECT_NE(dynamic_cast<TFrmDiskDefrag*>(shell->Pages[1]), nullptr);
    shell->SelectTab(2);
    EXPECT_NE(dynamic_cast<TFrmRegDefragger*>(shell->Pages[2]), nullptr);
    shell->SelectTab(4);
    EXPECT_NE(dynamic_cast<TFrmContext*>(shell->Pages[4]), nullptr);
    EXPECT_EQ(reported.size(), 1u) << "the missing library is reported once, the page still stands";
    uDiskDefragHelper::SetLoadFailureReporter(nullptr);
}

// The overlay is a grey copy of the screen, shown on top.
TEST(RegDefragOverlay, GreyCopyOfTheScreen) {
    apptest::TTestPageWindow window;
    TFrmFullSceen overlay(nullptr);
    ASSERT_TRUE(overlay.Greyed()) << "the screen copy was taken and converted";
    ASSERT_GT(overlay.PictureWidth(), 0);
    const auto& px = overlay.Pixels();
    for (size_t i = 0; i + 2 < std::min<size_t>(px.size(), 3 * 2000); i += 3) {
        ASSERT_EQ(px[i], px[i + 1]);
        ASSERT_EQ(px[i], px[i + 2]);
    }
    overlay.Show();
    kelmtest::Pump(100);
    EXPECT_TRUE(GetWindowLongPtrW(overlay.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    const classlib::TBitmap32 shot = kelmtest::GrabScreen(RECT{60, 60, 460, 360});
    EXPECT_FALSE(kelmtest::SaveResult(shot, L"defrag_registry_overlay.png").empty());
}

TEST(RegDefragFormat, HiveSizesAndGreyscale) {
    EXPECT_EQ(FormatHiveSize(1023), L"1,023 Bytes");
    EXPECT_EQ(FormatHiveSize(1024), L"1.0 KB");
    EXPECT_EQ(FormatHiveSize(1048576), L"1.0 MB");
    EXPECT_EQ(FormatHiveSize(1073741824), L"1.0 GB");
    EXPECT_EQ(FormatHiveSize(-5), L"-5 Bytes");
    // Two pixels per row (6 bytes, stride 8): blue, green, red weighted 117/601/306.
    std::uint8_t bits[16] = {255, 0, 0, 0, 255, 0, 0xAA, 0xAA, 0, 0, 255, 255, 255, 255, 0xBB, 0xBB};
    ASSERT_TRUE(ToGreyscale(bits, sizeof bits, 2, 2));
    EXPECT_EQ(bits[0], (255 * 117 + 512) >> 10);
    EXPECT_EQ(bits[3], (255 * 601 + 512) >> 10);
    EXPECT_EQ(bits[8], (255 * 306 + 512) >> 10);
    EXPECT_EQ(bits[11], 255);
    EXPECT_EQ(bits[6], 0xAA) << "the row padding is not touched";
    EXPECT_FALSE(ToGreyscale(bits, 10, 2, 2));
}

}  // namespace
