// The registry cleaner page on a test host: invalid App Paths entries that
// the test plants are scanned, shown, fixed after a backup, and the backup gives them back; a stop in
// the middle of a scan; the category ticks and the totals in config.ini.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "app/DialogSeam.h"
#include "app/SystemWork.h"
#include "app/cleaner/uCustom.h"
#include "app/cleaner/uRegistryClean.h"
#include "app/cleaner/uTabSysClean.h"
#include "classlib/DateUtils.h"
#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/RegCleanFacade.h"
#include "engines/RegExport.h"
#include "engines/RegScannerExport.h"
#include "engines/RegScanDefine.h"
#include "public/GlobalFuncs.h"
#include "public/Messages.h"
#include "public/ProductInfo.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "tests/app/UsersDocuments.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/NoSystemWork.h"
#include "tests/app/TestPageWindow.h"
#include "app/AppArt.h"
#include "tests/support/InputDriver.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/PictureCheck.h"
#include "tests/support/TestSupport.h"

using namespace classlib;
using namespace kelmtest;

namespace {

using apptest::NoSystemWork;

const std::wstring kAppPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// App Paths keys of programs that do not exist, made by the test and removed when it ends (both
// views, as a prefix may keep them apart).
class TPlantedAppPaths {
public:
    explicit TPlantedAppPaths(const std::wstring& missingFolder) {
        for (int i = 0; i < 2; ++i) {
            const std::wstring name = testsupport::UniqueName(L"CorvaneRegPage") + std::to_wstring(i) + L".exe";
            Keys.push_back(kAppPaths + name);
            HKEY k = nullptr;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Keys.back().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                nullptr, &k, nullptr) != ERROR_SUCCESS)
                continue;
            const std::wstring exe = missingFolder + L"\\" + name;
            const std::wstring expand = L"%SystemRoot%\\" + name;
            const DWORD flags = 0x10u + i;
            const BYTE blob[] = {0, 1, 2, 0xFE, 0xFF};
            RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(exe.c_str()),
                           static_cast<DWORD>((exe.size() + 1) * 2));
            RegSetValueExW(k, L"Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand.c_str()),
                           static_cast<DWORD>((expand.size() + 1) * 2));
            RegSetValueExW(k, L"Flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), 4);
            RegSetValueExW(k, L"Blob", 0, REG_BINARY, blob, sizeof blob);
            RegCloseKey(k);
        }
    }
    ~TPlantedAppPaths() {
        for (const auto& k : Keys) {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, k.c_str());
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, k.c_str(), KEY_WOW64_64KEY, 0);
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, k.c_str(), KEY_WOW64_32KEY, 0);
        }
    }
    // The registry editor's export of the planted keys (empty headers for keys that are gone).
    std::wstring Export() const {
        RegExport::TRegExportBuffer b;
        for (const auto& k : Keys) b.AppendKey(HKEY_LOCAL_MACHINE, k);
        return b.Text();
    }
    bool AnyExists() const {
        for (const auto& k : Keys) {
            HKEY h = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, k.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) == ERROR_SUCCESS) {
                RegCloseKey(h);
                return true;
            }
        }
        return false;
    }
    // A planted key still has its unnamed value (the missing program, which the fix removes; the
    // key's other values keep it alive).
    bool AnyDefaultValue() const {
        for (const auto& k : Keys)
            if (RegGetValueW(HKEY_LOCAL_MACHINE, k.c_str(), nullptr, RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY, nullptr, nullptr,
                             nullptr) == ERROR_SUCCESS)
                return true;
        return false;
    }
    bool IsPlanted(const TResultData& r) const {
        for (const auto& k : Keys)
            if (r.RootKey == HKEY_LOCAL_MACHINE && LowerCase(r.Key).find(LowerCase(k.substr(kAppPaths.size()))) != std::wstring::npos)
                return true;
        return false;
    }
    std::vector<std::wstring> Keys;
};

class RegCleanPage : public ::testing::Test {
protected:
    void SetUp() override {
        SystemWork::SetApi(std::make_shared<NoSystemWork>());
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path();
        loc.View = key.View();
        ProductInfo::SetProductKeyLocation(loc);
        DialogSeam::SetHandler([this](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
            dialogs.push_back(r);
            a.Result = r.Kind == DialogSeam::TDialogKind::MessageBox ? 7 : 1;
            a.Path = savePath;
            return true;
        });
        prog = dir.Path() + L"\\";
        CreateDirectoryW((prog + L"Languages").c_str(), nullptr);
        CopyFileW((GetModuleFolder() + L"bin\\Languages\\English.ini").c_str(), (prog + L"Languages\\English.ini").c_str(),
                  FALSE);
    }
    void TearDown() override {
        window.reset();
        DialogSeam::SetHandler(nullptr);
        SystemWork::SetApi(nullptr);
        ProductInfo::ResetProductKeyLocation();
    }
    // Makes the registry cleaner page on a test host that starts from config.ini Config, in English,
    // as the Cleaner section makes it; its message boxes are logged with the dialogs and answered No.
    TFrmRegClean* OpenPage(const std::string& config = "[General]\r\nLanguage=English\r\n") {
        window.reset();
        window = std::make_unique<apptest::TTestPageWindow>(710, 490, prog, config);
        window->Host.UseLanguage(prog + L"Languages\\English.ini");
        window->Host.Answer = [this](const apptest::TLoggedBox& b) {
            DialogSeam::TDialogRequest r;
            r.Kind = DialogSeam::TDialogKind::MessageBox;
            r.Text = b.Text;
            r.Type = b.Type;
            r.Buttons = b.Buttons;
            dialogs.push_back(r);
            return 7;
        };
        return window->Make<TFrmRegClean>();
    }
    // Scans only the App Paths category, started as the user starts it ("Start Scan" before any
    // findings, "Scan Again" once there are some), and waits for the end of the scan.
    bool ScanAppPaths(TFrmRegClean& page) {
        for (int i = 0; i < kScanTypeCount; ++i) page.SetCategoryTicked(static_cast<TScanType>(i), i == _AppPath);
        if (page.btnrescan->Visible())
            testinput::Click(*page.btnrescan);
        else
            testinput::Click(*page.btnScan);
        return PumpUntil([&] { return !page.Scanning() && !RegScannerExport::IsRegBusy() && page.State() == 1; }, 60000);
    }
    int PlantedFindings(const TFrmRegClean& page, const TPlantedAppPaths& planted) {
        int n = 0;
        for (const auto& r : page.Results()) n += planted.IsPlanted(*r);
        return n;
    }
    // Only the planted findings stay ticked (the prefix's own entries are left alone): "Select
    // None", then a click on each planted finding's box, the list wheeled from its top down to it.
    void TickOnlyPlanted(TFrmRegClean& page, const TPlantedAppPaths& planted) {
        testinput::Click(*page.btnnone);
        testinput::Focus(*page.lvrc);
        testinput::Wheel(*page.lvrc, testinput::Center(*page.lvrc), 200);
        const auto shown = [&](kelm::TKelmLvItem* row) {
            UpdateWindow(page.lvrc->Handle());
            const RECT r = row->CheckRect;
            return r.bottom > r.top && r.top >= 0 && r.bottom <= page.lvrc->Height();
        };
        for (int i = 0; i < page.lvrc->GetItemCount(); ++i) {
            kelm::TKelmLvItem* row = page.lvrc->GetItem(i);
            TResultData* r = page.ResultOf(row);
            if (!r || !planted.IsPlanted(*r)) continue;
            for (int turn = 0; turn < 400 && !shown(row); ++turn) testinput::Wheel(*page.lvrc, testinput::Center(*page.lvrc), -1);
            ASSERT_TRUE(shown(row)) << "the wheel brings row " << i << " on screen";
            testinput::Click(*page.lvrc, testinput::RowCheckPoint(*page.lvrc, i));
            ASSERT_TRUE(row->Checked) << "a click on the box of row " << i;
        }
        for (const auto& r : page.Results()) EXPECT_EQ(r->Checked, planted.IsPlanted(*r));
    }
    void Shot(const std::wstring& name) {
        EXPECT_FALSE(window->Screenshot(name + L"_screen.png").empty());
        EXPECT_TRUE(HasContent(window->Window().Buf()));
        SaveResult(window->Window().Buf(), name + L"_buffer.png");
    }
    // Both result lines show their whole text within the room up to the buttons: on one line, or
    // wrapped onto a second line that is drawn on screen (ink of the line's colour in its lower half),
    // never cut. The shared layout check judges the boxes and the texts; the ink is looked for here.
    void ExpectWholeResultLines(TFrmRegClean& page) {
        page.panaltop->Redraw();
        Pump(100);
        std::string faults;
        for (const std::string& f : testsupport::LayoutFaults(*page.panaltop)) faults += f + "\n";
        EXPECT_EQ(faults, "") << "the result lines and the buttons keep apart and show whole";
        RECT bar{};
        GetWindowRect(page.panaltop->Handle(), &bar);
        const classlib::TBitmap32 shot = GrabScreen(bar);
        for (kelm::TKelmLabel* line : {page.lblstat, page.lblinfo}) {
            const std::wstring& text = line->Caption();
            ASSERT_FALSE(text.empty());
            const SIZE one = kelm::TextExtentOf(&line->Font(), text);
            if (one.cx <= line->Width() - 4) continue;
            EXPECT_TRUE(line->WordBreak()) << WideToUtf8(text);
            const classlib::TColor c = line->Font().Color();
            const classlib::TColor32 want = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
            int ink = 0;
            for (int y = line->Top() + one.cy + 1; y < line->Top() + line->Height() && y < shot.Height(); ++y)
                for (int x = line->Left(); x < line->Left() + line->Width() && x < shot.Width(); ++x) {
                    const classlib::TColor32 p = shot.Pixel(x, y);
                    int d = 0;
                    for (int shift : {0, 8, 16})
                        d += std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF));
                    ink += d < 90;
                }
            EXPECT_GT(ink, 20) << "the second line is drawn: " << WideToUtf8(text);
        }
    }
    std::wstring Config(const std::wstring& section, const std::wstring& name) {
        return window->Host.Ini()->ReadString(section, name, L"");
    }
    std::wstring MessageTexts() const {
        std::wstring all;
        for (const auto& d : dialogs)
            if (d.Kind == DialogSeam::TDialogKind::MessageBox) all += d.Text + L"\n";
        return all;
    }

    testsupport::TempDir dir, missing;
    testsupport::TestRegKey key;
    std::wstring prog, savePath;
    std::vector<DialogSeam::TDialogRequest> dialogs;
    std::unique_ptr<apptest::TTestPageWindow> window;
};

// Planted invalid entries are found, grouped under their category, fixed after a backup, counted in
// config.ini, and the backup imported by the Registry Editor gives the same keys back.
TEST_F(RegCleanPage, PlantedEntriesAreFixedAfterABackupThatRestoresThem) {
    TPlantedAppPaths planted(missing.Path());
    ASSERT_TRUE(planted.AnyExists());
    ASSERT_TRUE(planted.AnyDefaultValue());
    const std::wstring before = planted.Export();
    ASSERT_NE(before.find(L"\"Blob\"=hex:00,01,02,FE,FF"), std::wstring::npos) << before;

    TFrmRegClean* page = OpenPage();
    ASSERT_NE(page, nullptr) << "the Cleaner section's registry tab opens the registry cleaner page";
    ASSERT_TRUE(ScanAppPaths(*page));
    EXPECT_FALSE(page->Cancelled());
    EXPECT_EQ(PlantedFindings(*page, planted), static_cast<int>(planted.Keys.size()))
        << "each planted key listed once, though this registry may show it in both views";
    // Grouped: the category row comes first, every finding row below it belongs to it.
    ASSERT_GT(page->lvrc->GetItemCount(), 2);
    TEntry* cat = page->CategoryOf(page->lvrc->GetItem(0));
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->ScanType, _AppPath);
    EXPECT_EQ(page->lvrc->GetItemCount(), 1 + static_cast<int>(page->Results().size()));
    EXPECT_NE(cat->Reserved1.find(L"issues were found."), std::wstring::npos);
    EXPECT_TRUE(page->lvrc->ShowCheckBox());
    EXPECT_EQ(page->btnScan->Caption(), L"Start Clean");
    EXPECT_TRUE(page->btnrescan->Visible());
    EXPECT_NE(page->lblstat->Caption().find(L"problems were found"), std::wstring::npos);
    TickOnlyPlanted(*page, planted);
    Shot(L"regclean_scanned");
    ExpectWholeResultLines(*page);

    // Export of the findings: a name without extension gets ".txt"; one category line, then the paths.
    savePath = dir.File(L"report");
    testinput::RightClick(*page->lvrc, testinput::RowPoint(*page->lvrc, 0));
    ASSERT_TRUE(testinput::ClickMenuItem(*page->pmrc, L"Export to .."));
    // The save dialog opens in the user's documents, not in the program's folder.
    EXPECT_EQ(apptest::LastSaveProposal(dialogs), apptest::UsersDocuments(L"Halvren_Report.txt"));
    const std::string report = testsupport::ReadBytes(savePath + L".txt");
    EXPECT_NE(report.find("Application Paths\r\n"), std::string::npos);
    EXPECT_NE(LowerCase(Utf8ToWide(report)).find(LowerCase(L"    HKEY_LOCAL_MACHINE\\" + planted.Keys[0])), std::wstring::npos);
    EXPECT_NE(MessageTexts().find(L"has been exported to " + savePath + L".txt"), std::wstring::npos);

    const int planteds = PlantedFindings(*page, planted);
    const int total = static_cast<int>(page->Results().size());
    testinput::Click(*page->btnScan);
    ASSERT_TRUE(PumpUntil([&] { return page->State() == 2 && !RegCleanFacade::IsRegBusy(); }, 30000));
    EXPECT_FALSE(planted.AnyDefaultValue());
    EXPECT_NE(planted.Export(), before);
    EXPECT_EQ(PlantedFindings(*page, planted), 0);
    EXPECT_EQ(static_cast<int>(page->Results().size()), total - planteds) << "the unticked findings stay";
    EXPECT_EQ(page->LastProcessedCount(), planteds);
    EXPECT_EQ(page->lblstat->Caption(), L"Cleanup is completed!");
    EXPECT_EQ(page->lblinfo->Caption(), std::to_wstring(total) + L" problems found, " + std::to_wstring(planteds) +
                                            L" problems have been solved.");
    Shot(L"regclean_fixed");

    // config.ini: the restore entry under the backup's name, the clean time and the total.
    std::wstring backup;
    RegCleanFacade::GetRegBackupName(backup);
    ASSERT_FALSE(backup.empty());
    // Both count the entries the clean removed, each once: a key this registry shows in both views
    // is one entry, however many findings named it, and the page listed it once, so the line
    // "... problems have been solved" above tells what was removed.
    RegCleanFacade::TRegCleanStats stats;
    RegCleanFacade::GetRegCleanStats(stats);
    const int removed = stats.RemovedSafeCount + stats.RemovedUnsafeCount;
    EXPECT_GE(removed, static_cast<int>(planted.Keys.size()));
    EXPECT_EQ(removed, planteds);
    EXPECT_EQ(Config(L"RestoreData", backup), std::to_wstring(removed));
    EXPECT_FALSE(Config(L"Clean", L"LastTime").empty());
    EXPECT_EQ(Config(L"CleanHistory", L"TotalRegErrors"), std::to_wstring(removed));

    // The Registry Editor imports the backup; the keys come back exactly as they were.
    const std::wstring file = window->Host.DataFolder() + L"Backup\\" + backup + L".reg";
    const std::wstring text = testsupport::ReadUtf16File(file);
    for (const auto& k : planted.Keys) EXPECT_NE(LowerCase(text).find(LowerCase(L"[HKEY_LOCAL_MACHINE\\" + k + L"]")), std::wstring::npos);
    std::wstring cmd = L"\"" + RegExport::RegistryEditorPath() + L"\" /s \"" + file + L"\"";
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, 60000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(planted.Export(), before);
}

// A stop in the middle of a scan: the page is usable again at once and nothing was changed.
TEST_F(RegCleanPage, StopInTheMiddleOfAScanChangesNothing) {
    TPlantedAppPaths planted(missing.Path());
    const std::wstring before = planted.Export();
    TFrmRegClean* page = OpenPage();
    ASSERT_NE(page, nullptr);
    for (int i = 0; i < kScanTypeCount; ++i) page->SetCategoryTicked(static_cast<TScanType>(i), true);
    testinput::Click(*page->btnScan);
    ASSERT_TRUE(PumpUntil([&] { return page->Scanning(); }, 10000));
    EXPECT_TRUE(page->btncancel->Visible());
    EXPECT_FALSE(page->btnScan->Visible());
    EXPECT_TRUE(window->Host.Busy) << "other pages wait while this one scans";
    EXPECT_TRUE(page->g1->Visible()) << "the progress bar shows while scanning";
    EXPECT_FALSE(page->lvrc->ShowCheckBox());
    EXPECT_FALSE(page->btnCustom->Enabled());
    Shot(L"regclean_scanning");
    testinput::Click(*page->btncancel);
    ASSERT_TRUE(PumpUntil([&] { return !page->Scanning() && !RegScannerExport::IsRegBusy(); }, 30000));
    EXPECT_TRUE(page->Cancelled());
    EXPECT_EQ(page->State(), 1);
    EXPECT_FALSE(window->Host.Busy);
    EXPECT_FALSE(page->g1->Visible());
    EXPECT_TRUE(page->btnScan->Visible());
    EXPECT_TRUE(page->btnScan->Enabled());
    EXPECT_FALSE(page->btncancel->Visible());
    EXPECT_EQ(page->lblstat->Caption(), L"The scan has been canceled!");
    EXPECT_EQ(planted.Export(), before);
    Shot(L"regclean_stopped");
    // The page scans again normally.
    ASSERT_TRUE(ScanAppPaths(*page));
    EXPECT_FALSE(page->Cancelled());
    EXPECT_GE(PlantedFindings(*page, planted), 2);
    EXPECT_EQ(planted.Export(), before);

    // Ignoring a finding removes it and keeps it out of the next scan, through the exclusion lines.
    kelm::TKelmLvItem* first = nullptr;
    for (int i = 0; i < page->lvrc->GetItemCount() && !first; ++i)
        if (const TResultData* r = page->ResultOf(page->lvrc->GetItem(i)); r && planted.IsPlanted(*r)) first = page->lvrc->GetItem(i);
    ASSERT_NE(first, nullptr);
    const TResultData ignored = *page->ResultOf(first);
    const int count = static_cast<int>(page->Results().size());
    testinput::RightClick(*page->lvrc, testinput::RowPoint(*page->lvrc, page->lvrc->IndexOf(first)));
    ASSERT_TRUE(testinput::ClickMenuItem(*page->pmrc, L"Ignore this entry"));
    EXPECT_EQ(static_cast<int>(page->Results().size()), count - 1);
    const std::wstring line = L"Key=HKEY_LOCAL_MACHINE\\" + ignored.Key;
    EXPECT_GE(window->Host.DataModule()->ExclusionLines.IndexOf(line), 0) << line;
    ASSERT_TRUE(ScanAppPaths(*page));
    for (const auto& r : page->Results())
        EXPECT_FALSE(r->RootKey == ignored.RootKey && LowerCase(r->Key) == LowerCase(ignored.Key)) << r->Key;
    EXPECT_EQ(planted.Export(), before);
}

// The findings of a scan: the animator says "attention", each finding row opens its reason line
// (green when safe, orange when not) and closes it again, a category row closes and opens its
// findings, the category under the mouse shows its summary in grey, and the columns are translated.
// The path column of a finding: the key alone for its unnamed value, the key and the value's name
// otherwise, and the user in words when the finding lies in another user's profile.
TEST(RegCleanFindingPath, TheUnnamedValueAndTheUserAreShownInWords) {
    auto finding = [](const std::wstring& value, const std::wstring& detail) {
        TResultData r;
        r.RootKey = HKEY_CURRENT_USER;
        r.Key = L"Software\\Corvane\\";
        r.ValueName = value;
        r.Detail = detail;
        return r;
    };
    const struct {
        TResultData r;
        const wchar_t* shown;
    } cases[] = {
        {finding(RegScanDefine::DefaultValueText(), L""), L"HKEY_CURRENT_USER\\Software\\Corvane"},
        {finding(L"", L""), L"HKEY_CURRENT_USER\\Software\\Corvane"},
        {finding(L"Tool", L""), L"HKEY_CURRENT_USER\\Software\\Corvane\\Tool"},
        {finding(RegScanDefine::DefaultValueText(), L"root"), L"HKEY_CURRENT_USER\\Software\\Corvane  (user root)"},
    };
    for (const auto& c : cases) EXPECT_EQ(FindingPathText(c.r), c.shown);
}

// The key being scanned fits its line: whole when it fits, else its root and as many of its last
// names as fit (a long key was handed to the line whole and cut at its end, where the scan moves).
TEST(RegCleanScannedKey, ShownAsItsLineHoldsIt) {
    TFont font;
    font.SetName(L"Tahoma");
    font.SetSize(9);
    const std::wstring key = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    const std::wstring lastTwo = L"HKEY_LOCAL_MACHINE\\...\\CurrentVersion\\Uninstall";
    const std::wstring lastOne = L"HKEY_LOCAL_MACHINE\\...\\Uninstall";
    auto width = [&](const std::wstring& t) { return kelm::TextExtentOf(&font, t).cx; };
    ASSERT_LT(width(lastOne), width(lastTwo));
    ASSERT_LT(width(lastTwo), width(key));
    const struct {
        std::wstring key;
        int room;
        std::wstring shown;
    } cases[] = {
        {key, width(key), key},
        {key, width(lastTwo), lastTwo},
        {key, width(lastTwo) - 1, lastOne},
        {key, width(lastOne) - 1, key},  // not even the last name fits: the line cuts it, the hint holds it
        {L"HKEY_CURRENT_USER", 10, L"HKEY_CURRENT_USER"},
        {L"", 0, L""},
    };
    for (const auto& c : cases) EXPECT_EQ(ScannedKeyThatFits(font, c.key, c.room), c.shown) << c.room;
}

TEST_F(RegCleanPage, FindingRowsOpenReasonLinesAndCategoriesClose) {
    TPlantedAppPaths planted(missing.Path());
    TFrmRegClean* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ScanAppPaths(*page));
    ASSERT_GE(PlantedFindings(*page, planted), 2);
    EXPECT_EQ(page->ani1->Status(), kelm::Wainfo);
    const int findings = static_cast<int>(page->Results().size());
    ASSERT_EQ(page->lvrc->GetItemCount(), 1 + findings);
    EXPECT_EQ(page->lvrc->GetColumn(0)->Caption, L"Problem");
    EXPECT_EQ(page->lvrc->GetColumn(1)->Caption, L"Registry key");
    // The planted programs' paths are their keys' unnamed values: the path column shows the key, not
    // "(Default)" joined to it, nor an internal field after a bar.
    for (int i = 1; i <= findings; ++i) {
        const std::wstring path = page->lvrc->GetItem(i)->GetSubItem(0)->Caption;
        EXPECT_EQ(path.find(L"(Default)"), std::wstring::npos) << classlib::WideToUtf8(path);
        EXPECT_EQ(path.find(L'|'), std::wstring::npos) << classlib::WideToUtf8(path);
    }

    // A finding opens its reason line right below it; the line is no finding of its own.
    kelm::TKelmLvItem* row = page->lvrc->GetItem(1);
    const TResultData* r = page->ResultOf(row);
    ASSERT_NE(r, nullptr);
    page->ToggleRow(row);
    ASSERT_EQ(page->lvrc->GetItemCount(), 2 + findings);
    kelm::TKelmLvItem* reason = page->lvrc->GetItem(2);
    EXPECT_EQ(page->ReasonOf(reason), r);
    EXPECT_EQ(page->ResultOf(reason), nullptr);
    EXPECT_TRUE(page->ReasonShown(r));
    // The reason is drawn in the colour of its kind.
    page->lvrc->Redraw();
    Pump(100);
    const classlib::TColor32 want = r->Safe ? 0xFF316D1E : 0xFFE47100;
    const RECT rr = reason->ItemRect;
    ASSERT_FALSE(kelm::LvRectEmpty(rr));
    const classlib::TBitmap32 list = GrabScreen([&] {
        RECT s{};
        GetWindowRect(page->lvrc->Handle(), &s);
        return s;
    }());
    // Text pixels near the wanted colour (glyph edges may be smoothed), none near the other one.
    const classlib::TColor32 other = r->Safe ? 0xFFE47100 : 0xFF316D1E;
    auto closeTo = [](classlib::TColor32 a, classlib::TColor32 b) {
        int d = 0;
        for (int shift : {0, 8, 16}) d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        return d < 60;
    };
    int coloured = 0, wrong = 0;
    for (int y = rr.top; y < rr.bottom && y < list.Height(); ++y)
        for (int x = rr.left + 60; x < rr.right && x < list.Width(); ++x) {
            coloured += closeTo(list.Pixel(x, y), want);
            wrong += closeTo(list.Pixel(x, y), other);
        }
    EXPECT_GT(coloured, 5) << "reason text in " << (r->Safe ? "green" : "orange");
    EXPECT_EQ(wrong, 0);
    int leftOfText = 0;
    for (int y = rr.top; y < rr.bottom && y < list.Height(); ++y)
        for (int x = rr.left; x < rr.left + 58 && x < list.Width(); ++x) leftOfText += closeTo(list.Pixel(x, y), want);
    EXPECT_EQ(leftOfText, 0) << "the reason starts 60 pixels in";
    Shot(L"regclean_reason_open");
    page->ToggleRow(page->lvrc->GetItem(1));
    EXPECT_EQ(page->lvrc->GetItemCount(), 1 + findings);
    EXPECT_FALSE(page->ReasonShown(r));

    // The category row closes and opens its findings.
    page->ToggleRow(page->lvrc->GetItem(0));
    EXPECT_FALSE(page->CategoryOpen(_AppPath));
    EXPECT_EQ(page->lvrc->GetItemCount(), 1);
    Shot(L"regclean_category_closed");
    page->ToggleRow(page->lvrc->GetItem(0));
    EXPECT_EQ(page->lvrc->GetItemCount(), 1 + findings);

    // The mouse over the category row: its summary is drawn there, and only there.
    kelm::TKelmLvItem* cat = page->lvrc->GetItem(0);
    const RECT cr = cat->ItemRect;
    testinput::MoveTo(*page->lvrc, POINT{(cr.left + cr.right) / 2, (cr.top + cr.bottom) / 2});
    ASSERT_TRUE(PumpUntil([&] { return page->lvrc->MouseItemOver() == cat; }, 30000));
    EXPECT_EQ(page->SummaryShownOn(cat), page->CategoryOf(cat)->Summary);
    EXPECT_FALSE(page->SummaryShownOn(cat).empty());
    EXPECT_TRUE(page->SummaryShownOn(page->lvrc->GetItem(1)).empty());
    Shot(L"regclean_category_hot");

    // Translated column captions.
    const std::wstring lang = prog + L"Languages\\Test.ini";
    {
        classlib::TStringList l;
        l.SetText(L"[Translation]\r\nFrmRegClean.lvrc.Columns[0]=Befund\r\nFrmRegClean.lvrc.Columns[1]=Schl\u00fcssel\r\n");
        ASSERT_TRUE(l.SaveToFile(lang, true));
    }
    window->Host.UseLanguage(lang);
    page->ApplyLanguage();
    EXPECT_EQ(page->lvrc->GetColumn(0)->Caption, L"Befund");
    EXPECT_EQ(page->lvrc->GetColumn(1)->Caption, L"Schl\u00fcssel");
    window->Host.UseLanguage(prog + L"Languages\\English.ini");
}

// The category state icons while a scan reports its categories: the current one spins through the
// sixteen spinner pictures, one that ended gets the done picture, and at the end the last one too.
// Driven by the scanner's own messages (the scan itself is the real one's, run first).
TEST_F(RegCleanPage, CategorySpinnerAndDoneIcons) {
    TFrmRegClean* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ScanAppPaths(*page));   // leaves the scanner finished, not aborted
    for (int i = 0; i < kScanTypeCount; ++i) page->SetCategoryTicked(static_cast<TScanType>(i), i == _AppPath || i == _Fonts || i == _MRU);
    auto notify = [&](WPARAM code, LPARAM arg) { SendMessageW(page->Handle(), msg::WM_REGSCAN_NOTIFY, code, arg); };
    auto entry = [&](TScanType t) { return page->Categories()[t].get(); };
    notify(msg::REGSCAN_STARTED, 0);
    EXPECT_TRUE(page->Scanning());
    EXPECT_EQ(page->ani1->Status(), kelm::WaRuning);
    EXPECT_TRUE(page->tmr1->Enabled());
    EXPECT_EQ(page->tmr1->Interval(), 200u);
    EXPECT_EQ(page->lvrc->GetItemCount(), 3) << "categories stay closed while scanning";
    notify(msg::REGSCAN_CATEGORY, _AppPath);
    EXPECT_EQ(page->CurrentEntry(), entry(_AppPath));
    EXPECT_EQ(entry(_AppPath)->Frame, -1);
    for (int step = 1; step <= 16; ++step) {
        page->AnimateCurrentCategory(false);
        EXPECT_EQ(entry(_AppPath)->Frame, step);
    }
    page->AnimateCurrentCategory(false);
    EXPECT_EQ(entry(_AppPath)->Frame, 1) << "the spinner goes round";
    page->AnimateCurrentCategory(false);
    page->AnimateCurrentCategory(false);
    notify(msg::REGSCAN_CATEGORY, _Fonts);
    EXPECT_EQ(entry(_AppPath)->Frame, 0) << "the category that ended is done";
    EXPECT_EQ(page->CurrentEntry(), entry(_Fonts));
    for (int step = 0; step < 5; ++step) page->AnimateCurrentCategory(false);
    EXPECT_EQ(entry(_Fonts)->Frame, 5);
    EXPECT_EQ(entry(_MRU)->Frame, -1) << "a category not reached has no icon";
    page->lvrc->Redraw();
    Shot(L"regclean_scanning_spinner");
    notify(msg::REGSCAN_ENDED, 0);
    EXPECT_FALSE(page->Scanning());
    EXPECT_FALSE(page->tmr1->Enabled());
    EXPECT_EQ(entry(_Fonts)->Frame, 0);
    EXPECT_EQ(entry(_MRU)->Frame, -1);
    EXPECT_EQ(page->ani1->Status(), kelm::WaComplete) << "no findings";
    page->lvrc->Redraw();
    Shot(L"regclean_scanned_done_icons");
}

// A category the scanner should never report is recorded in debug.log through the assertion hook,
// and the page goes on.
TEST_F(RegCleanPage, AnImpossibleCategoryIsRecordedInTheDebugLog) {
    testsupport::TempDir logs;
    GlobalFuncs::SetLogFolder(logs.Path() + L"\\");
    TFrmRegClean* page = OpenPage();
    ASSERT_NE(page, nullptr);
    SendMessageW(page->Handle(), msg::WM_REGSCAN_NOTIFY, msg::REGSCAN_CATEGORY, 99);
    const std::wstring log = GlobalFuncs::DebugLogFile();
    GlobalFuncs::SetLogFolder(L"");
    classlib::TStringList lines;
    ASSERT_TRUE(lines.LoadFromFile(log)) << WideToUtf8(log);
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_NE(lines[0].find(L"the registry scan reported a category it does not have"), std::wstring::npos)
        << WideToUtf8(lines[0]);
    EXPECT_NE(lines[0].find(L"uRegistryClean.cpp"), std::wstring::npos);
    EXPECT_EQ(page->CurrentEntry(), nullptr);
}

// A clean whose backup cannot be written removes nothing and says so; no restore entry is written.
TEST_F(RegCleanPage, CleanWithoutABackupRemovesNothingAndSaysSo) {
    TPlantedAppPaths planted(missing.Path());
    const std::wstring before = planted.Export();
    TFrmRegClean* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ScanAppPaths(*page));
    TickOnlyPlanted(*page, planted);
    const int planteds = PlantedFindings(*page, planted);
    ASSERT_GE(planteds, 2);
    RemoveDirectoryW((window->Host.DataFolder() + L"Backup").c_str());
    // A file where the backup folder belongs, in the page's data folder.
    ASSERT_TRUE(classlib::WriteFileBytes(window->Host.DataFolder() + L"Backup", "not a folder"));
    ASSERT_TRUE(testsupport::PathExists(window->Host.DataFolder() + L"Backup"));
    ASSERT_EQ(page->btnScan->Caption(), L"Start Clean");
    testinput::Click(*page->btnScan);
    ASSERT_TRUE(PumpUntil([&] { return page->State() == 2 && !RegCleanFacade::IsRegBusy(); }, 30000));
    EXPECT_EQ(planted.Export(), before);
    // Nothing was solved, and the findings stay on the page, still ticked, for another try.
    EXPECT_EQ(page->LastProcessedCount(), 0);
    EXPECT_EQ(PlantedFindings(*page, planted), planteds);
    EXPECT_EQ(page->SkipList().Count(), 0);
    EXPECT_EQ(page->lblinfo->Caption(), L"The backup could not be written, so no registry entry was removed.");
    EXPECT_EQ(Config(L"CleanHistory", L"TotalRegErrors"), L"0");
    EXPECT_NE(MessageTexts().find(L"The backup could not be written, so no registry entry was removed."),
              std::wstring::npos)
        << MessageTexts();
    TStringList restore;
    window->Host.Ini()->ReadSection(L"RestoreData", restore);
    EXPECT_EQ(restore.Count(), 0);
}

// The category ticks: defaults without [Type] or with every category off, the stored ticks
// otherwise, written back by the page.
TEST_F(RegCleanPage, CategoryTicksComeFromAndGoToTheTypeSection) {
    struct Case {
        const char* type;
        std::vector<int> unticked;
    };
    std::string allOff = "[Type]\r\n";
    for (int i = 0; i < kScanTypeCount; ++i) allOff += std::string(WideToUtf8(ScanTypeKeys[i])) + "=0\r\n";
    const Case cases[] = {
        {"", {_IEUrl, _EMPTY}},
        {allOff.c_str(), {_IEUrl, _EMPTY}},
        {"[Type]\r\nActivex=0\r\nIEUrlHistory=1\r\n", {_ACTIVEX, _EMPTY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TFrmRegClean* page = OpenPage(std::string("[General]\r\nLanguage=English\r\n") + c.type);
        ASSERT_NE(page, nullptr);
        for (int i = 0; i < kScanTypeCount; ++i) {
            const bool off = std::find(c.unticked.begin(), c.unticked.end(), i) != c.unticked.end();
            EXPECT_EQ(page->Categories()[i]->Checked, !off) << i;
        }
        // One row per ticked category before any scan.
        EXPECT_EQ(page->lvrc->GetItemCount(), kScanTypeCount - static_cast<int>(c.unticked.size()));
        page->SetCategoryTicked(_Fonts, false);
        page->SaveSettings();
        EXPECT_EQ(Config(L"Type", L"Fonts"), L"0");
        EXPECT_EQ(Config(L"Type", L"Activex"), page->Categories()[_ACTIVEX]->Checked ? L"1" : L"0");
        window.reset();
    }
}

}  // namespace

namespace {

// The idle advice follows the time of the last clean; another page's scan keeps this one from starting.
TEST_F(RegCleanPage, IdleAdviceFollowsTheLastCleanTime) {
    struct Case {
        int days;                 // -1: never cleaned
        int state;
        TColor colour;
        const wchar_t* info;
        kelm::TKelmAniState picture;
    };
    const Case cases[] = {
        {-1, 0, 0x282828, L"Regularly cleaning your registry makes your Windows system more stable and faster.", kelm::WaStart},
        {7, 3, 0x1E6D31, L"Keeping your registry clean is a good habit", kelm::WaComplete},
        {8, 3, 0x0071E4, L"8 days have passed since the last time", kelm::Wainfo},
        {30, 3, 0x0615B1, L"30 days have passed since the last time", kelm::WaWarning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        std::string config = "[General]\r\nLanguage=English\r\n";
        if (c.days >= 0)
            config += "[Clean]\r\nLastTime=" + WideToUtf8(DateTimeToStrInvariant(Now() - c.days)) + "\r\n";
        TFrmRegClean* page = OpenPage(config);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->State(), c.state);
        EXPECT_EQ(page->lblstat->Font().Color(), c.colour);
        EXPECT_EQ(page->ani1->Status(), c.picture);
        EXPECT_EQ(page->lblinfo->Caption().rfind(c.info, 0), 0u) << page->lblinfo->Caption();
        if (c.days >= 0) EXPECT_EQ(page->lblstat->Caption().rfind(L"The last time you cleaned the registry at: ", 0), 0u);
        EXPECT_EQ(page->btnScan->Caption(), L"Start Scan");
        // Clickable without findings: a click says that a scan comes first.
        EXPECT_TRUE(page->btnall->Enabled());
        if (c.days == 8) Shot(L"regclean_idle");
        if (c.days == -1) Shot(L"regclean_idle_never");
        if (c.days == 7) Shot(L"regclean_idle_good");
        if (c.days == 30) Shot(L"regclean_idle_overdue");
        if (c.days == 30) {
            window->Host.Busy = true;
            dialogs.clear();
            testinput::Click(*page->btnScan);
            Pump(100);
            EXPECT_FALSE(page->Scanning());
            EXPECT_FALSE(RegScannerExport::IsRegBusy());
            EXPECT_EQ(MessageTexts(), L"Please wait for another scanning finish.\n");
            window->Host.Busy = false;
        }
        window.reset();
    }
}

}  // namespace

namespace {

// The dialog the "Custom" link opened, among the page's components while it is up.
TFrmCustom* OpenCustomDialog(const TFrmRegClean& page) {
    for (int i = 0; i < page.ComponentCount(); ++i)
        if (auto* d = dynamic_cast<TFrmCustom*>(page.Components(i)); d && IsWindowVisible(d->Handle())) return d;
    return nullptr;
}

// A click on the page's "Custom" link; Act runs on the dialog inside its modal loop and must close it.
void WithCustomDialog(TFrmRegClean& page, std::function<void(TFrmCustom&)> act) {
    bool acted = false;
    testinput::WhenReady([&page] { return OpenCustomDialog(page) != nullptr; },
                         [&page, &acted, act] {
                             acted = true;
                             act(*OpenCustomDialog(page));
                         });
    testinput::Click(*page.btnCustom);
    EXPECT_TRUE(acted) << "the Custom link opens the dialog";
    EXPECT_EQ(OpenCustomDialog(page), nullptr) << "the dialog is closed and freed";
}

// The result lines use the room the window gives them: at the default size each reaches to its
// button and shows the whole text as its hint where it is cut; once the window is wider, "Start
// Clean", "Scan Again" and "Custom" keep their distance from the right edge, a click reaches
// "Custom" at its new place, and the lines grow with the window until the texts show whole.
TEST_F(RegCleanPage, ResultLinesAndButtonsFollowTheWindowsWidth) {
    TPlantedAppPaths planted(missing.Path());
    TFrmRegClean* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ScanAppPaths(*page));
    ASSERT_TRUE(page->btnrescan->Visible());
    EXPECT_EQ(page->lblstat->Left() + page->lblstat->Width(), page->btnScan->Left() - 10) << "the status line reaches the button";
    EXPECT_EQ(page->lblinfo->Left() + page->lblinfo->Width(), page->btnrescan->Left() - 10);
    for (kelm::TKelmLabel* line : {page->lblstat, page->lblinfo}) {
        Pump(50);
        if (line->ShowHint) EXPECT_EQ(line->Hint, line->Caption()) << "a cut line shows itself whole as its hint";
    }
    const int right = page->panaltop->Width();
    const int scanGap = right - page->btnScan->Left(), rescanGap = right - page->btnrescan->Left();
    const int customGap = page->pnlbottom->Width() - page->btnCustom->Left();
    const int statWidth = page->lblstat->Width(), infoWidth = page->lblinfo->Width();
    const int problemWidth = page->lvrc->GetColumn(0)->Width, keyWidth = page->lvrc->GetColumn(1)->Width;
    EXPECT_EQ(problemWidth + keyWidth, page->lvrc->Width() - 30) << "the designed columns at the default size";

    window->Resize(710 + 300, 490 + 40);
    ASSERT_EQ(page->panaltop->Width(), right + 300) << "the page follows the window";
    EXPECT_EQ(page->panaltop->Width() - page->btnScan->Left(), scanGap);
    EXPECT_EQ(page->panaltop->Width() - page->btnrescan->Left(), rescanGap);
    EXPECT_EQ(page->pnlbottom->Width() - page->btnCustom->Left(), customGap);
    EXPECT_EQ(page->lblstat->Width(), statWidth + 300);
    EXPECT_EQ(page->lblinfo->Width(), infoWidth + 300);
    // The key column takes the new width; the problem column keeps its own.
    EXPECT_EQ(page->lvrc->GetColumn(0)->Width, problemWidth);
    EXPECT_EQ(page->lvrc->GetColumn(1)->Width, keyWidth + 300);
    Pump(50);
    const RECT keyHead = page->lvrc->GetColumn(1)->HeadRect;
    EXPECT_EQ(keyHead.right - keyHead.left, keyWidth + 300) << "the header shows the whole column";
    Shot(L"regclean_widened");
    for (kelm::TKelmLabel* line : {page->lblstat, page->lblinfo})
        EXPECT_FALSE(line->ShowHint) << "shown whole: " << std::string(line->Caption().begin(), line->Caption().end());
    // The button is where it is drawn: a click there opens the areas dialog.
    bool opened = false;
    WithCustomDialog(*page, [&](TFrmCustom& dlg) {
        opened = true;
        testinput::Click(*dlg.btnCancel);
    });
    EXPECT_TRUE(opened);
}

// The custom areas dialog, opened by the "Custom" link: OK with nothing ticked is refused, Cancel
// keeps the page's areas, "Recommended" gives the first-start choice, and a change drops the page's
// findings.
TEST_F(RegCleanPage, CustomAreasDialogChangesTheAreasOnlyOnOk) {
    TPlantedAppPaths planted(missing.Path());
    TFrmRegClean* page = OpenPage("[General]\r\nLanguage=English\r\n[Type]\r\nActivex=0\r\n");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ScanAppPaths(*page));
    ASSERT_FALSE(page->Results().empty());
    auto ticks = [&] {
        std::vector<bool> t;
        for (const auto& e : page->Categories()) t.push_back(e->Checked);
        return t;
    };
    const std::vector<bool> before = ticks();

    // Nothing ticked: refused with the message, nothing changes; then Cancel.
    dialogs.clear();
    WithCustomDialog(*page, [&](TFrmCustom& dlg) {
        ASSERT_EQ(dlg.lvtype->GetItemCount(), kScanTypeCount);
        EXPECT_EQ(dlg.lvtype->GetItem(_AppPath)->Caption, L"Application Paths");
        EXPECT_TRUE(dlg.lvtype->GetItem(_AppPath)->Checked);
        // Each area's summary says what it checks, not its name again.
        for (int i = 0; i < dlg.lvtype->GetItemCount(); ++i) {
            const kelm::TKelmLvItem* row = dlg.lvtype->GetItem(i);
            EXPECT_NE(row->GetSubItem(0)->Caption, row->Caption) << i;
            EXPECT_EQ(row->GetSubItem(0)->Caption, AreaSummary(i));
        }
        EXPECT_EQ(dlg.lvtype->GetItem(_AppPath)->GetSubItem(0)->Caption, L"Program paths that lead to missing files");
        RECT r;
        GetWindowRect(dlg.Handle(), &r);
        SaveResult(GrabScreen(r), L"regclean_custom_screen.png");
        EXPECT_TRUE(dlg.dfrm1->BackBuffer && HasContent(*dlg.dfrm1->BackBuffer, 0.2));
        if (dlg.dfrm1->BackBuffer) SaveResult(*dlg.dfrm1->BackBuffer, L"regclean_custom_buffer.png");
        testinput::Click(*dlg.btnnone);
        testinput::Click(*dlg.btnok);
        EXPECT_EQ(MessageTexts(), L"You should to choose at least a area to scan.\n");
        EXPECT_EQ(dlg.ModalResult(), classlib::mrNone);
        EXPECT_FALSE(dlg.Changed);
        testinput::Click(*dlg.btnCancel);
    });
    EXPECT_EQ(ticks(), before);
    EXPECT_FALSE(page->Results().empty()) << "no change keeps the findings";

    // OK without a change keeps the findings too.
    WithCustomDialog(*page, [&](TFrmCustom& dlg) {
        testinput::Click(*dlg.btnok);
        EXPECT_FALSE(dlg.Changed);
    });
    EXPECT_EQ(ticks(), before);
    EXPECT_FALSE(page->Results().empty());

    // "Recommended" gives the first-start ticks; the change drops the findings.
    WithCustomDialog(*page, [&](TFrmCustom& dlg) {
        testinput::Click(*dlg.btnre);
        testinput::Click(*dlg.btnok);
        EXPECT_TRUE(dlg.Changed);
    });
    for (int i = 0; i < kScanTypeCount; ++i) EXPECT_EQ(page->Categories()[i]->Checked, i != _IEUrl && i != _EMPTY) << i;
    EXPECT_TRUE(page->Results().empty());
    EXPECT_EQ(page->lblstat->Caption(), L"You have changed the areas!");
    EXPECT_EQ(page->lvrc->GetItemCount(), kScanTypeCount - 2);
    EXPECT_EQ(page->btnScan->Caption(), L"Start Scan");

    // "Select All" ticks every area, a row's box unticks one by the mouse, and Enter (with the focus
    // still in the list) is OK.
    WithCustomDialog(*page, [&](TFrmCustom& dlg) {
        testinput::Click(*dlg.btnall);
        testinput::Click(*dlg.lvtype, testinput::RowCheckPoint(*dlg.lvtype, 0));
        EXPECT_FALSE(dlg.lvtype->GetItem(0)->Checked);
        testinput::Key(VK_RETURN);
        EXPECT_EQ(dlg.ModalResult(), classlib::mrOk);
        if (dlg.ModalResult() != classlib::mrOk) testinput::Click(*dlg.btnCancel);
    });
    for (int i = 0; i < kScanTypeCount; ++i) EXPECT_EQ(page->Categories()[i]->Checked, i != 0) << i;
}

}  // namespace

namespace {

kelm::TKelmMenuItem* MenuItem(const TFrmRegClean& page, const std::wstring& name) {
    for (int i = 0; i < page.pmrc->GetCount(); ++i)
        if (page.pmrc->GetItem(i)->Name == name) return page.pmrc->GetItem(i);
    return nullptr;
}

// The list's right-button menu is the toolkit's skinned menu: its six entries in order, the entry
// actions only on a finding, the selections only with findings, and each entry acting on the
// finding the menu was opened on, also after the list was rebuilt.
TEST_F(RegCleanPage, RowMenuActsOnTheFindingItWasOpenedOn) {
    TPlantedAppPaths planted(missing.Path());
    TFrmRegClean* page = OpenPage();
    ASSERT_NE(page, nullptr);
    auto enabled = [&] {
        std::wstring names;
        for (int i = 0; i < page->pmrc->GetCount(); ++i)
            if (page->pmrc->GetItem(i)->Enabled) names += page->pmrc->GetItem(i)->Name + L" ";
        return names;
    };
    std::vector<std::wstring> jumps;
    page->JumpToKey = [&](const std::wstring& k, const std::wstring& v) {
        jumps.push_back(k + L"|" + v);
        return true;
    };
    // Before a scan there are only category rows: nothing to act on.
    testinput::RightClick(*page->lvrc, testinput::RowPoint(*page->lvrc, 0));
    ASSERT_TRUE(page->pmrc->Shown());
    const std::wstring order[] = {L"pmIgnore", L"pmRcRec", L"pmAll", L"pmNone", L"pmGoReg", L"pmExport"};
    const std::wstring captions[] = {L"Ignore this entry", L"Select Safe Entries", L"Select All", L"Select None",
                                     L"Open in Registry editor..", L"Export to .."};
    const int images[] = {-1, 0, -1, -1, 1, -1};
    ASSERT_EQ(page->pmrc->GetCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(page->pmrc->GetItem(i)->Name, order[i]);
        EXPECT_EQ(page->pmrc->GetItem(i)->Caption(), captions[i]);
        EXPECT_EQ(page->pmrc->GetItem(i)->ImageIndex, images[i]);
    }
    EXPECT_EQ(enabled(), L"");
    page->pmrc->CloseMenu(false);

    ASSERT_TRUE(ScanAppPaths(*page));
    TickOnlyPlanted(*page, planted);
    kelm::TKelmLvItem* row = nullptr;
    for (int i = 0; i < page->lvrc->GetItemCount() && !row; ++i)
        if (const TResultData* r = page->ResultOf(page->lvrc->GetItem(i)); r && planted.IsPlanted(*r)) row = page->lvrc->GetItem(i);
    ASSERT_NE(row, nullptr);
    const TResultData* finding = page->ResultOf(row);
    const int rowIndex = page->lvrc->IndexOf(row);
    const int rows = page->lvrc->GetItemCount();
    // A right click on the finding opens the menu there and leaves the row closed.
    testinput::RightClick(*page->lvrc, testinput::RowPoint(*page->lvrc, rowIndex));
    ASSERT_TRUE(page->pmrc->Shown());
    EXPECT_EQ(page->lvrc->GetItemCount(), rows);
    EXPECT_FALSE(page->ReasonShown(finding));
    EXPECT_EQ(enabled(), L"pmIgnore pmRcRec pmAll pmNone pmGoReg pmExport ");
    RECT w;
    GetWindowRect(window->Window().Handle(), &w);
    EXPECT_FALSE(SaveResult(GrabScreen(w), L"regclean_row_menu_screen.png").empty());
    page->pmrc->CloseMenu(false);
    EXPECT_FALSE(page->pmrc->Shown());

    // On a category row only the selections apply.
    testinput::RightClick(*page->lvrc, testinput::RowPoint(*page->lvrc, 0));
    EXPECT_EQ(enabled(), L"pmRcRec pmAll pmNone pmExport ");
    EXPECT_TRUE(page->CategoryOpen(_AppPath));
    page->pmrc->CloseMenu(false);

    // Opened on the finding, then the selections rebuild the list; the entry still means that finding.
    const std::wstring key = finding->Key, value = finding->ValueName;
    const size_t count = page->Results().size();
    struct TCase {
        const wchar_t* Item;
        std::function<void()> Check;
    };
    savePath = dir.File(L"menu-report.txt");
    const TCase cases[] = {
        {L"pmNone", [&] { for (const auto& r : page->Results()) EXPECT_FALSE(r->Checked); }},
        {L"pmRcRec", [&] { for (const auto& r : page->Results()) EXPECT_EQ(r->Checked, r->Safe); }},
        {L"pmAll", [&] { for (const auto& r : page->Results()) EXPECT_TRUE(r->Checked); }},
        {L"pmGoReg", [&] { EXPECT_EQ(jumps, std::vector<std::wstring>{L"HKEY_LOCAL_MACHINE\\" + key + L"|" + value}); }},
        {L"pmExport", [&] {
             const std::string report = testsupport::ReadBytes(savePath);
             EXPECT_NE(LowerCase(Utf8ToWide(report)).find(LowerCase(L"HKEY_LOCAL_MACHINE\\" + key)), std::wstring::npos);
         }},
        {L"pmIgnore", [&] {
             ASSERT_EQ(page->Results().size(), count - 1);
             for (const auto& r : page->Results()) EXPECT_NE(r->Key, key);
         }},
    };
    for (const TCase& c : cases) {
        int at = -1;
        for (int i = 0; i < page->lvrc->GetItemCount(); ++i)
            if (const TResultData* r = page->ResultOf(page->lvrc->GetItem(i)); r && r->Key == key) at = i;
        ASSERT_GE(at, 0) << c.Item;
        testinput::RightClick(*page->lvrc, testinput::RowPoint(*page->lvrc, at));
        ASSERT_TRUE(testinput::ClickMenuItem(*page->pmrc, c.Item));
        EXPECT_FALSE(page->pmrc->Shown());
        c.Check();
    }
    EXPECT_GE(window->Host.DataModule()->ExclusionLines.IndexOf(L"Key=HKEY_LOCAL_MACHINE\\" + key), 0);
    const int exclusions = window->Host.DataModule()->ExclusionLines.Count();
    // Opened on a category row, the greyed "Ignore this entry" does nothing when clicked.
    const size_t after = page->Results().size();
    testinput::RightClick(*page->lvrc, testinput::RowPoint(*page->lvrc, 0));
    ASSERT_FALSE(MenuItem(*page, L"pmIgnore")->Enabled);
    ASSERT_TRUE(testinput::ClickMenuItem(*page->pmrc, L"pmIgnore"));
    EXPECT_EQ(page->Results().size(), after);
    EXPECT_EQ(window->Host.DataModule()->ExclusionLines.Count(), exclusions);
}

// The rows as the mouse reaches them: a click opens a finding's reason line and closes it again, a
// click on a category's box unticks its findings (the list is rebuilt under the pointer), and a
// double click on a finding opens the Registry Editor at its key and value.
TEST_F(RegCleanPage, RowsAnswerClicksAndDoubleClicks) {
    TPlantedAppPaths planted(missing.Path());
    TFrmRegClean* page = OpenPage();
    ASSERT_NE(page, nullptr);
    std::vector<std::wstring> jumps;
    page->JumpToKey = [&](const std::wstring& k, const std::wstring& v) {
        jumps.push_back(k + L"|" + v);
        return true;
    };
    ASSERT_TRUE(ScanAppPaths(*page));
    ASSERT_GE(PlantedFindings(*page, planted), 2);
    const int findings = static_cast<int>(page->Results().size());
    const TResultData* r = page->ResultOf(page->lvrc->GetItem(1));
    ASSERT_NE(r, nullptr);

    testinput::Click(*page->lvrc, testinput::RowPoint(*page->lvrc, 1));
    EXPECT_TRUE(page->ReasonShown(r));
    EXPECT_EQ(page->lvrc->GetItemCount(), 2 + findings);
    Shot(L"regclean_click_reason");
    testinput::Click(*page->lvrc, testinput::RowPoint(*page->lvrc, 1));
    EXPECT_FALSE(page->ReasonShown(r));

    testinput::Click(*page->lvrc, testinput::RowCheckPoint(*page->lvrc, 0));
    for (const auto& x : page->Results()) EXPECT_FALSE(x->Checked);
    EXPECT_FALSE(page->lvrc->GetItem(0)->Checked);
    testinput::Click(*page->lvrc, testinput::RowCheckPoint(*page->lvrc, 0));
    for (const auto& x : page->Results()) EXPECT_TRUE(x->Checked);

    testinput::DoubleClick(*page->lvrc, testinput::RowPoint(*page->lvrc, 1));
    EXPECT_EQ(jumps, std::vector<std::wstring>{L"HKEY_LOCAL_MACHINE\\" + r->Key + L"|" + r->ValueName});
}

// The links below the list tick the findings: "Select None" none, "Recommended" the safe ones,
// "Select All" every one; the category rows follow.
TEST_F(RegCleanPage, BottomLinksTickTheFindings) {
    TPlantedAppPaths planted(missing.Path());
    TFrmRegClean* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ScanAppPaths(*page));
    ASSERT_GE(PlantedFindings(*page, planted), 2);
    struct TCase {
        kelm::TKelmButton* Link;
        std::function<bool(const TResultData&)> Ticked;
    };
    const TCase cases[] = {
        {page->btnnone, [](const TResultData&) { return false; }},
        {page->btnre, [](const TResultData& r) { return r.Safe; }},
        {page->btnall, [](const TResultData&) { return true; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Link->Caption()));
        ASSERT_TRUE(c.Link->Enabled());
        testinput::Click(*c.Link);
        for (const auto& r : page->Results()) EXPECT_EQ(r->Checked, c.Ticked(*r)) << WideToUtf8(r->Key);
        for (int i = 0; i < page->lvrc->GetItemCount(); ++i)
            if (const TResultData* r = page->ResultOf(page->lvrc->GetItem(i))) EXPECT_EQ(page->lvrc->GetItem(i)->Checked, r->Checked);
    }
}

}  // namespace

// Every registry category shows the drawing of its thing before its caption, on the page and in the
// custom areas dialog (on screen, compared with the picture rendered from the icon set).
TEST_F(RegCleanPage, CategoriesShowTheirDrawings) {
    if (!AppArt::HasIconSet()) GTEST_SKIP() << "this build has no icon set (scripts/fetch-icon-set.sh)";
    const char* const pictures[kScanTypeCount] = {
        "registry.activex",   "registry.software",    "registry.app_paths",   "registry.file_types",
        "registry.help_files", "registry.firewall",   "registry.fonts",       "registry.shared_dll",
        "registry.mru",       "registry.uninstall",   "registry.start_menu",  "registry.startup",
        "registry.sound",     "registry.url_history", "registry.ifeo",        "registry.empty_key",
        "registry.applications", "registry.services", "registry.mui_cache",   "registry.context_menu"};
    TFrmRegClean* page = OpenPage();
    ASSERT_NE(page, nullptr);
    for (int i = 0; i < kScanTypeCount; ++i) page->SetCategoryTicked(static_cast<TScanType>(i), true);
    page->lvrc->Redraw();
    Pump(150);
    // Each row's picture at the start of the row: the list's own rows on screen.
    auto expectRows = [&](kelm::TKelmListView& list, auto scanTypeOf) {
        const POINT origin = testinput::ScreenPoint(list, POINT{0, 0});
        const TBitmap32 screen = GrabScreen(RECT{origin.x, origin.y, origin.x + list.Width(), origin.y + list.Height()});
        int looked = 0;
        for (int i = 0; i < list.GetItemCount(); ++i) {
            kelm::TKelmLvItem* row = list.GetItem(i);
            const int type = scanTypeOf(row, i);
            const RECT r = row->ItemRect;
            if (type < 0 || r.top < 0 || r.bottom > list.Height()) continue;
            SCOPED_TRACE(pictures[type]);
            const testsupport::TPictureFound found =
                testsupport::FindPicture(screen, RECT{r.left, r.top, r.left + 60, r.bottom - 16}, AppArt::SetPicture(pictures[type], 16));
            EXPECT_GE(found.Share, 0.9);
            ++looked;
        }
        EXPECT_GE(looked, 5) << "rows on screen";
    };
    expectRows(*page->lvrc, [&](kelm::TKelmLvItem* row, int) {
        const TEntry* e = page->CategoryOf(row);
        return e ? static_cast<int>(e->ScanType) : -1;
    });
    Shot(L"regclean_categories");
    WithCustomDialog(*page, [&](TFrmCustom& dlg) {
        Pump(100);
        expectRows(*dlg.lvtype, [](kelm::TKelmLvItem*, int i) { return i; });
        RECT r;
        GetWindowRect(dlg.Handle(), &r);
        SaveResult(GrabScreen(r), L"regclean_custom_categories_screen.png");
        testinput::Click(*dlg.btnCancel);
    });
}
