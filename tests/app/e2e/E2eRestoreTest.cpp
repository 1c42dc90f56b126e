// A real registry cleaner fix undone from the restore dialog of the real main window: App Paths
// entries of programs that do not exist, planted by the test, are fixed by the registry cleaner
// (after its automatic backup); the Restore button lists that backup with its problem count, and
// restoring it gives the keys back exactly; removing it then deletes the file and its record.
#include "tests/support/InputDriver.h"
#include "tests/app/e2e/MainWindowFixture.h"
#include "tests/app/e2e/ScreenMessageBox.h"

#include <algorithm>
#include <functional>

#include "app/cleaner/uRegistryClean.h"
#include "app/dialogs/uRestore.h"
#include "app/cleaner/uTabSysClean.h"
#include "classlib/IniFiles.h"
#include "engines/RegCleanFacade.h"
#include "engines/RegExport.h"
#include "engines/RegScannerExport.h"
#include "public/SysRestore.h"

using namespace e2e;

namespace {

const std::wstring kAppPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// Two App Paths keys of missing programs, with values of several types; removed at the end.
struct TPlantedAppPaths {
    std::vector<std::wstring> Keys;
    explicit TPlantedAppPaths(const std::wstring& missingFolder) {
        for (int i = 0; i < 2; ++i) {
            const std::wstring name = testsupport::UniqueName(L"CorvaneE2eRestore") + std::to_wstring(i) + L".exe";
            Keys.push_back(kAppPaths + name);
            HKEY k = nullptr;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Keys.back().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                nullptr, &k, nullptr) != ERROR_SUCCESS)
                continue;
            const std::wstring exe = missingFolder + L"\\" + name, expand = L"%SystemRoot%\\" + name;
            const DWORD flags = 0x20u + i;
            const BYTE blob[] = {9, 8, 0, 0xFF};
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
        }
    }
    std::wstring Export() const {
        RegExport::TRegExportBuffer b;
        for (const auto& k : Keys) b.AppendKey(HKEY_LOCAL_MACHINE, k);
        return b.Text();
    }
    bool IsPlanted(const TResultData& r) const {
        for (const auto& k : Keys)
            if (r.RootKey == HKEY_LOCAL_MACHINE &&
                classlib::LowerCase(r.Key).find(classlib::LowerCase(k.substr(kAppPaths.size()))) != std::wstring::npos)
                return true;
        return false;
    }
};

// Runs Act on the restore dialog once it is up and has listed what it lists; a click on the main
// window's Restore button shows the dialog modally, so Act runs inside its modal loop.
bool g_acted = false;
void WithRestoreDialog(TFrmKQMain& main, std::function<void(TFrmRestore&)> act) {
    g_acted = false;
    testinput::WhenReady(
        [] {
            TFrmRestore* d = TFrmRestore::Current();
            return d && d->Visible() && d->RestorePointsLoaded();
        },
        [act] {
            g_acted = true;
            act(*TFrmRestore::Current());
        });
    testinput::Click(*main.BtnRestore);
}

// A click on the row (the dialog's list selects one row at a time).
void ClickRow(TFrmRestore& d, kelm::TKelmLvItem* row) {
    testinput::Click(*d.lv1, testinput::RowPoint(*d.lv1, d.lv1->IndexOf(row)));
    EXPECT_TRUE(row->Selected);
}

kelm::TKelmLvItem* RowOfFile(TFrmRestore& d, const std::wstring& file) {
    for (int i = 0; i < d.lv1->GetItemCount(); ++i)
        if (auto* e = static_cast<TRestoreData*>(d.lv1->GetItem(i)->Data); e && classlib::SameText(e->FileName, file))
            return d.lv1->GetItem(i);
    return nullptr;
}

TEST_F(MainWindowE2e, ARegistryCleanerFixIsRestoredFromTheRestoreDialogAndItsBackupRemoved) {
    testsupport::TempDir missing;
    TPlantedAppPaths planted(missing.Path());
    const std::wstring before = planted.Export();
    ASSERT_NE(before.find(L"\"Blob\"=hex:09,08,00,FF"), std::wstring::npos) << classlib::WideToUtf8(before);

    // The registry cleaner finds and fixes the planted entries (only those are ticked).
    Open();
    answer = IDNO;
    main->btnsysclean->SetBtnStatus(kelm::bsSelect);
    kelmtest::Pump(200);
    ASSERT_NE(main->Clean, nullptr);
    main->Clean->SelectTab(0);
    kelmtest::Pump(100);
    auto* page = dynamic_cast<TFrmRegClean*>(main->Clean->Pages[0]);
    ASSERT_NE(page, nullptr);
    for (int i = 0; i < kScanTypeCount; ++i) page->SetCategoryTicked(static_cast<TScanType>(i), i == _AppPath);
    page->StartScan();
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !page->Scanning() && !RegScannerExport::IsRegBusy() && page->State() == 1; },
                                    60000));
    int planteds = 0;
    for (int i = 0; i < page->lvrc->GetItemCount(); ++i) {
        kelm::TKelmLvItem* row = page->lvrc->GetItem(i);
        if (TResultData* r = page->ResultOf(row)) {
            row->SetChecked(planted.IsPlanted(*r));
            planteds += planted.IsPlanted(*r);
            if (page->lvrc->OnItemCheck) page->lvrc->OnItemCheck(page->lvrc, row);
        }
    }
    ASSERT_GE(planteds, 2);
    testinput::Click(*page->btnScan);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return page->State() == 2 && !RegCleanFacade::IsRegBusy(); }, 30000));
    ASSERT_NE(planted.Export(), before) << "the fix changed the keys";
    std::wstring backup;
    RegCleanFacade::GetRegBackupName(backup);
    ASSERT_FALSE(backup.empty());
    const std::wstring file = main->DataFolder() + L"Backup\\" + backup + L".reg";
    ASSERT_TRUE(testsupport::PathExists(file));
    // The record counts the entries the clean removed, each once (as the running total does).
    RegCleanFacade::TRegCleanStats stats;
    RegCleanFacade::GetRegCleanStats(stats);
    const int removedEntries = stats.RemovedSafeCount + stats.RemovedUnsafeCount;
    ASSERT_GE(removedEntries, static_cast<int>(planted.Keys.size()));
    ASSERT_EQ(classlib::TMemIniFile(main->DataFolder() + L"config.ini").ReadString(L"RestoreData", backup, L""),
              std::to_wstring(removedEntries));

    // Restore: the backup is listed as the cleaner's with its problem count; restoring it gives the
    // keys back exactly.
    answer = IDOK;
    int listedProblems = -1;
    std::wstring listedKind;
    WithRestoreDialog(*main, [&](TFrmRestore& d) {
        kelm::TKelmLvItem* row = RowOfFile(d, file);
        if (!row) {
            d.SetModalResult(classlib::mrCancel);
            return;
        }
        listedKind = row->GetSubItem(0)->Caption;
        listedProblems = static_cast<TRestoreData*>(row->Data)->Problems;
        EXPECT_EQ(row->GetSubItem(1)->Caption, std::to_wstring(removedEntries));
        ClickRow(d, row);
        kelmtest::Pump(100);
        RECT r;
        GetWindowRect(d.Handle(), &r);
        kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_restore_dialog_listed.png");
        testinput::Click(*d.btnrestore);
    });
    ASSERT_TRUE(g_acted) << "the restore dialog came up";
    EXPECT_EQ(listedKind, L"Automatic backup");
    EXPECT_EQ(listedProblems, removedEntries);
    EXPECT_NE(DialogTexts().find(L"Restore Complete"), std::wstring::npos) << classlib::WideToUtf8(DialogTexts());
    EXPECT_EQ(planted.Export(), before) << "the keys are back as they were";

    // Remove: confirmed, the file and its record go together.
    answer = IDYES;
    bool removed = false;
    WithRestoreDialog(*main, [&](TFrmRestore& d) {
        kelm::TKelmLvItem* row = RowOfFile(d, file);
        if (row) {
            ClickRow(d, row);
            testinput::Click(*d.btnremove);
            removed = RowOfFile(d, file) == nullptr;
        }
        testinput::Click(*d.btnclose);
    });
    ASSERT_TRUE(g_acted);
    EXPECT_TRUE(removed) << "the row goes";
    EXPECT_FALSE(testsupport::PathExists(file));
    EXPECT_EQ(classlib::TMemIniFile(main->DataFolder() + L"config.ini").ReadString(L"RestoreData", backup, L"(none)"),
              L"(none)");
    EXPECT_EQ(planted.Export(), before) << "removing a backup changes no key";
}

// The WMI class of System Restore answering one point the system made (the platform's own class
// answers none); the restore client stays the system's.
class TOnePointWmi : public USysRestoreFuns::IRestoreWmi {
public:
    bool ListPoints(std::vector<USysRestoreFuns::TWmiRestorePoint>& points) override {
        points.push_back({L"Before the printer driver", 0, 100, 5, L"20261201093000.000000+000"});
        return true;
    }
    bool Restore(std::uint32_t, std::int32_t& ret) override { return (ret = -1), false; }
    bool Enable(const std::wstring&, bool, std::int32_t& ret) override { return (ret = -1), false; }
    void Sleep(DWORD) override {}
};

struct TRestoreBackendReset {
    ~TRestoreBackendReset() { USysRestoreFuns::SetRestoreBackend(nullptr, nullptr); }
};

// The System Restore tab of the restore dialog lists only the points the system reports: on this
// platform none (it listed one point without a description, dated "now"). A point the system lists
// but cannot remove (the platform's restore client only names the function: calling it ended the
// program) is kept, and the user is told that removing is not offered here. Tab, row and buttons are
// clicked.
TEST_F(MainWindowE2e, TheSystemRestoreTabListsOnlyRealPointsAndARemovalTheSystemLacksIsTold) {
    TRestoreBackendReset reset;
    Open();
    int listed = -1;
    WithRestoreDialog(*main, [&](TFrmRestore& d) {
        testinput::Click(*d.btnSysBK);
        kelmtest::Pump(100);
        EXPECT_TRUE(d.ShowingRestorePoints());
        listed = d.lv1->GetItemCount();
        RECT r;
        GetWindowRect(d.Handle(), &r);
        kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_restore_points_platform.png");
        testinput::Click(*d.btnclose);
    });
    ASSERT_TRUE(g_acted) << "the restore dialog came up";
    EXPECT_EQ(listed, 0) << "the platform reports no restore point";

    USysRestoreFuns::SetRestoreBackend(nullptr, std::make_shared<TOnePointWmi>());
    answers = {IDYES};   // remove it? yes
    answer = IDOK;
    TScreenMessageBoxes boxes(*main, dialogs, answers, answer, L"e2e_restore_point_not_removed_box");
    std::wstring description;
    bool stillListed = false;
    WithRestoreDialog(*main, [&](TFrmRestore& d) {
        testinput::Click(*d.btnSysBK);
        kelmtest::Pump(100);
        if (d.lv1->GetItemCount() != 1) {
            testinput::Click(*d.btnclose);
            return;
        }
        kelm::TKelmLvItem* row = d.lv1->GetItem(0);
        description = row->GetSubItem(0)->Caption;
        ClickRow(d, row);
        testinput::Click(*d.btnremove);
        kelmtest::Pump(100);
        stillListed = d.lv1->GetItemCount() == 1;
        RECT r;
        GetWindowRect(d.Handle(), &r);
        kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_restore_point_kept.png");
        testinput::Click(*d.btnclose);
    });
    ASSERT_TRUE(g_acted);
    EXPECT_EQ(description, L"Before the printer driver");
    EXPECT_TRUE(stillListed) << "a point that was not removed stays listed";
    EXPECT_EQ(boxes.Kept(), 1) << "the refusal was shown on the screen";
    EXPECT_NE(DialogTexts().find(L"Can not remove the restore point, error message: System Restore on this computer "
                                 L"does not offer removing restore points."),
              std::wstring::npos)
        << classlib::WideToUtf8(DialogTexts());
    EXPECT_TRUE(IsWindow(main->Handle())) << "the program goes on";
}

// The darkest channel value drawn over a button in its dialog's picture: its caption's ink.
int DarkestInk(TFrmRestore& d, kelm::TKelmButton& b) {
    const classlib::TBitmap32* buf = d.dfrm1->BackBuffer.get();
    if (!buf) return -1;
    const RECT r = b.GetRootRect();
    int darkest = 255;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const classlib::TColor32 c = buf->Pixel(x, y);
            darkest = std::min({darkest, static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                                static_cast<int>(c & 0xFF)});
        }
    return darkest;
}

// On the System Restore tab without a point, Restore and Remove are unusable and look it (their
// captions grey, where they were drawn as usable and a click did nothing); a click on either does
// nothing. With a point listed and clicked they are usable and drawn so.
TEST_F(MainWindowE2e, RestoreAndRemoveAreGreyOnAnEmptySystemRestoreTab) {
    TRestoreBackendReset reset;
    Open();
    struct TSeen {
        bool restoreOn = true, removeOn = true;
        int restoreInk = -1, removeInk = -1, closeInk = -1;
        size_t boxes = 0;
        int rows = -1;
    } empty, listed;
    auto look = [](TFrmRestore& d, TSeen& s) {
        s.restoreOn = d.btnrestore->Enabled();
        s.removeOn = d.btnremove->Enabled();
        s.restoreInk = DarkestInk(d, *d.btnrestore);
        s.removeInk = DarkestInk(d, *d.btnremove);
        s.closeInk = DarkestInk(d, *d.btnclose);
        s.rows = d.lv1->GetItemCount();
    };
    WithRestoreDialog(*main, [&](TFrmRestore& d) {
        testinput::Click(*d.btnSysBK);
        kelmtest::Pump(100);
        look(d, empty);
        dialogs.clear();
        testinput::Click(*d.btnrestore);
        testinput::Click(*d.btnremove);
        kelmtest::Pump(100);
        empty.boxes = dialogs.size();
        RECT r;
        GetWindowRect(d.Handle(), &r);
        kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_restore_empty_points_grey.png");
        testinput::Click(*d.btnclose);
    });
    ASSERT_TRUE(g_acted) << "the restore dialog came up";
    ASSERT_EQ(empty.rows, 0) << "the platform reports no restore point";
    EXPECT_FALSE(empty.restoreOn);
    EXPECT_FALSE(empty.removeOn);
    EXPECT_EQ(empty.boxes, 0u) << "a click on them does nothing";
    ASSERT_LT(empty.closeInk, 0x60) << "a usable button's caption is dark";
    EXPECT_GE(empty.restoreInk, 0x90) << "Restore is drawn as unusable";
    EXPECT_GE(empty.removeInk, 0x90) << "Remove is drawn as unusable";

    USysRestoreFuns::SetRestoreBackend(nullptr, std::make_shared<TOnePointWmi>());
    WithRestoreDialog(*main, [&](TFrmRestore& d) {
        testinput::Click(*d.btnSysBK);
        kelmtest::Pump(100);
        if (d.lv1->GetItemCount() == 1) ClickRow(d, d.lv1->GetItem(0));
        kelmtest::Pump(50);
        look(d, listed);
        RECT r;
        GetWindowRect(d.Handle(), &r);
        kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_restore_point_selected.png");
        testinput::Click(*d.btnclose);
    });
    ASSERT_TRUE(g_acted);
    ASSERT_EQ(listed.rows, 1);
    EXPECT_TRUE(listed.restoreOn);
    EXPECT_TRUE(listed.removeOn);
    EXPECT_LT(listed.restoreInk, 0x60);
    EXPECT_LT(listed.removeInk, 0x60);
}

}  // namespace
