// The settings dialog in the real main window, judged by what the cleaners do next: a file and a
// file type excluded on the exclusion page keep their planted files through the next junk clean,
// and a folder added on the clean settings page is scanned by the advanced clean.
#include "tests/app/e2e/MainWindowFixture.h"

#include "app/cleaner/uAdvancedClean.h"
#include "app/cleaner/uCommonClean.h"
#include "app/dialogs/uInput.h"
#include "app/cleaner/uTabSysClean.h"
#include "app/settings/UExclusion.h"
#include "app/settings/UGeneral.h"
#include "app/settings/UGobleSettings.h"
#include "app/settings/USettingClean.h"
#include "public/EnvironmentStrings.h"
#include "tests/support/FatVolume.h"

#include <functional>
#include <set>

using namespace e2e;
using kelm::TKelmTVItem;

namespace {

void WriteSized(const std::wstring& path, size_t size) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << classlib::WideToUtf8(path);
    const std::string bytes(size, 'k');
    DWORD w = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &w, nullptr);
    CloseHandle(h);
}

void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
            else DeleteFileW(path.c_str());
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
}

class SettingsE2e : public MainWindowE2e {
protected:
    void SetUp() override {
        MainWindowE2e::SetUp();
        // In the user's temporary folder as the clean knows it (below the profile folder).
        plantRoot = classlib::IncludeTrailingBackslash(EnvironmentStrings::Value(L"TEMP")) +
                    testsupport::UniqueName(L"CorvaneE2eJunk");
        ASSERT_FALSE(testsupport::OnLinuxRoot(plantRoot)) << "plants only on the prefix's C: drive";
        ASSERT_EQ(towupper(plantRoot[0]), L'C');
        advRoot = L"C:\\ADV" + std::to_wstring(GetCurrentProcessId() % 100000);
    }
    void TearDown() override {
        MainWindowE2e::TearDown();
        TFrminput::SetAnswerHook(nullptr);
        TFrmGobleSettings::SetShowHook(nullptr);
        DiskScaner::SetVolumeOpener(nullptr);
        DiskScaner::SetPrivilegeRequest(nullptr);
        RemoveTree(plantRoot);
        RemoveTree(advRoot);
    }
    // Runs the settings dialog from the frame's menu with Edit doing the changes, then Save.
    void EditSettings(const std::function<void(TFrmGobleSettings&)>& edit) {
        int opened = 0;
        TFrmGobleSettings::SetShowHook([&](TFrmGobleSettings& d) {
            ++opened;
            edit(d);
            testinput::Click(*d.btnok);
        });
        testinput::Click(*main->dfrm1->BtnMenu);
        ASSERT_TRUE(main->pmsys->Shown());
        ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, L"pmSettings"));
        TFrmGobleSettings::SetShowHook(nullptr);
        ASSERT_EQ(opened, 1);
        ASSERT_EQ(main->SettingsDialog(), nullptr) << "closed by Save";
    }
    static TKelmTVItem* Category(TFrmCommon& page, const std::wstring& tranName) {
        for (int i = 0; i < page.Engine()->GetCount(); ++i)
            if (page.Engine()->GetItem(i)->TranName == tranName) return page.FindCategoryNode(i);
        return nullptr;
    }
    // The entries listed below the planted folder (upper case paths).
    static std::set<std::wstring> ListedBelow(TFrmCommon& page, const std::wstring& folder) {
        std::set<std::wstring> out;
        const std::wstring prefix = classlib::UpperCase(folder + L"\\");
        for (int i = 0; i < page.Engine()->GetCount(); ++i) {
            TKelmTVItem* c = page.FindCategoryNode(i);
            for (int j = 0; c && j < c->GetCount(); ++j)
                if (TTrashItem* e = page.EntryOf(c->GetItem(j))) {
                    const std::wstring p = classlib::UpperCase(e->FullPath);
                    if (p.rfind(prefix, 0) == 0) out.insert(p);
                }
        }
        return out;
    }
    std::wstring plantRoot, advRoot;
};

// A file excluded by its path and a type excluded by its mask keep their planted files through the
// junk clean that removes the planted file beside them.
TEST_F(SettingsE2e, ExclusionsAddedInTheDialogKeepTheirFilesThroughTheJunkClean) {
    ASSERT_TRUE(classlib::ForceDirectories(plantRoot));
    const std::wstring keepFile = plantRoot + L"\\keep-by-path.tmp";
    const std::wstring keepType = plantRoot + L"\\kept.corvkeep";
    const std::wstring drop = plantRoot + L"\\drop.tmp";
    for (const auto& f : {keepFile, keepType, drop}) WriteSized(f, 1500);

    Open();
    TFrminput::SetAnswerHook([](const std::wstring&, const std::wstring&, std::wstring& text) {
        text = L"*.corvkeep";
        return true;
    });
    EditSettings([&](TFrmGobleSettings& d) {
        testinput::Click(*d.Tabs[TFrmGobleSettings::tabExclusion]);
        dialogPath = keepFile;
        d.Exclusion->RootButtonClicked(TFrmExclusion::rootFile);
        dialogPath.clear();
        d.Exclusion->RootButtonClicked(TFrmExclusion::rootType);
        kelmtest::Pump(50);
        RECT r;
        GetWindowRect(d.Handle(), &r);
        kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_settings_exclusions.png");
    });
    TFrminput::SetAnswerHook(nullptr);
    // Stored, and known to the engines at once.
    const std::wstring saved = classlib::UpperCase(testsupport::ReadUtf16File(main->DataFolder() + L"exclusions.dat"));
    EXPECT_NE(saved.find(L"*.CORVKEEP"), std::wstring::npos) << "exclusions.dat";
    EXPECT_NE(saved.find(classlib::UpperCase(keepFile)), std::wstring::npos) << "exclusions.dat";
    EXPECT_GE(main->DataModule()->CleanConfig.Exclusions.IndexOf(L"*.corvkeep"), 0);

    // The junk files page: the user's temporary files only.
    main->btnsysclean->SetBtnStatus(kelm::bsSelect);
    kelmtest::Pump(200);
    ASSERT_NE(main->Clean, nullptr);
    main->Clean->SelectTab(1);
    kelmtest::Pump(100);
    auto* page = dynamic_cast<TFrmCommon*>(main->Clean->Pages[1]);
    ASSERT_NE(page, nullptr);
    page->SelectItems(1);
    ASSERT_NE(Category(*page, L"UserTemp"), nullptr);
    page->ClickCheck(Category(*page, L"UserTemp"), kelm::csChecked);
    page->StartScan();
    ASSERT_TRUE(kelmtest::PumpUntil(
        [&] { return !page->Engine()->Busy && !page->Scanning() && page->ViewState() == TFrmCommon::kViewScanResult; }, 120000));
    const auto listed = ListedBelow(*page, plantRoot);
    EXPECT_EQ(listed, std::set<std::wstring>{classlib::UpperCase(drop)}) << "the excluded files are not listed";
    Shot(L"e2e_settings_junk_scanned");
    // Only what lies below the planted folder stays ticked: nothing else of the prefix goes.
    for (int i = 0; i < page->Engine()->GetCount(); ++i) {
        TKelmTVItem* c = page->FindCategoryNode(i);
        for (int j = 0; c && j < c->GetCount(); ++j) {
            TTrashItem* e = page->EntryOf(c->GetItem(j));
            const bool mine = e && classlib::UpperCase(e->FullPath).rfind(classlib::UpperCase(plantRoot + L"\\"), 0) == 0;
            page->ClickCheck(c->GetItem(j), mine ? kelm::csChecked : kelm::csUnchecked);
        }
    }
    page->StartClean();
    ASSERT_TRUE(kelmtest::PumpUntil(
        [&] { return !page->Engine()->Busy && page->ViewState() == TFrmCommon::kViewCleanResult; }, 120000));
    EXPECT_FALSE(testsupport::PathExists(drop)) << "the planted file beside them is cleaned";
    EXPECT_TRUE(testsupport::PathExists(keepFile)) << "excluded by its path";
    EXPECT_TRUE(testsupport::PathExists(keepType)) << "excluded by its type";
}

// A folder added on the clean settings page is scanned by the advanced clean: its files are listed
// as the user's own, whatever their type; the same file name elsewhere is not.
TEST_F(SettingsE2e, ACustomFolderAddedInTheDialogIsScannedByTheAdvancedClean) {
    using testsupport::FatFile;
    using testsupport::FatFolder;
    const std::vector<testsupport::TNode> tree{
        FatFolder("CUSTOM", {FatFile("ANY.DAT", 900), FatFile("NOTE.TXT", 20)}),
        FatFolder("OTHER", {FatFile("ANY.DAT", 500)}),
    };
    std::map<std::wstring, size_t> planted;
    testsupport::PlantFatTree(advRoot, tree, planted);
    const std::string rootName = classlib::WideToUtf8(advRoot.substr(3));
    auto image = std::make_shared<const std::vector<std::uint8_t>>(
        testsupport::TFatImage({FatFolder(rootName.c_str(), tree)}).Bytes());
    DiskScaner::SetPrivilegeRequest([](const std::wstring&) { return true; });
    DiskScaner::SetVolumeOpener([image](wchar_t drive) -> std::unique_ptr<DiskScaner::IVolumeReader> {
        if (towupper(drive) != L'C') return nullptr;   // C: reads as the planted tree, no other drive
        return std::make_unique<testsupport::TMemoryVolume>(image, nullptr);
    });

    Open("[General]\r\nLanguage=English\r\nLocations=Local Hard Drives(C:\\)\r\n");
    answer = IDYES;   // "remove all files in ... ?" when the folder is added
    const std::wstring custom = advRoot + L"\\CUSTOM";
    EditSettings([&](TFrmGobleSettings& d) {
        testinput::Click(*d.Tabs[TFrmGobleSettings::tabClean]);
        dialogPath = custom;
        testinput::Click(*d.Clean->btnadd);
        dialogPath.clear();
        EXPECT_TRUE(d.Clean->IsFolderListed(custom));
        kelmtest::Pump(50);
        RECT r;
        GetWindowRect(d.Handle(), &r);
        kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_settings_custom_folder.png");
    });
    EXPECT_GE(main->DataModule()->CleanConfig.CustomFolders.Count(), 1);

    main->btnsysclean->SetBtnStatus(kelm::bsSelect);
    kelmtest::Pump(200);
    ASSERT_NE(main->Clean, nullptr);
    main->Clean->SelectTab(2);
    kelmtest::Pump(100);
    auto* page = dynamic_cast<TFrmadvdc*>(main->Clean->Pages[2]);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return page->Scanner() != nullptr && page->cbbdir->GetCount() > 0; }, 10000));
    page->StartScan();
    ASSERT_TRUE(kelmtest::PumpUntil(
        [&] { return page->ViewState() == TFrmadvdc::kScanResult && page->Scanner()->State == 0 && !main->Busy; }, 60000));
    std::map<std::wstring, kelm::TKelmLvItem*> rows;
    for (int i = 0; i < page->vtfiles->GetItemCount(); ++i)
        if (auto* f = page->ItemOf(page->vtfiles->GetItem(i))) rows[classlib::UpperCase(f->Folder + f->Name)] = page->vtfiles->GetItem(i);
    const std::wstring up = classlib::UpperCase(advRoot);
    for (const wchar_t* rel : {L"\\CUSTOM\\ANY.DAT", L"\\CUSTOM\\NOTE.TXT"}) {
        SCOPED_TRACE(classlib::WideToUtf8(rel));
        ASSERT_EQ(rows.count(up + rel), 1u) << "the custom folder's file is listed";
        EXPECT_EQ(rows[up + rel]->SubItems[3]->Caption, L"User Define");
    }
    EXPECT_EQ(rows.count(up + L"\\OTHER\\ANY.DAT"), 0u) << "outside the custom folder a .dat file is no junk";
    Shot(L"e2e_settings_advclean_custom");
}

}  // namespace

namespace {

// One window of the thread: kept, and the search ended, when it is a shown standard dialog (a window
// callback of the system's calling convention, which a lambda lacks in the 32-bit build).
BOOL CALLBACK KeepShownSystemDialog(HWND w, LPARAM p) {
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    if (wcscmp(cls, L"#32770") == 0 && IsWindowVisible(w)) {
        *reinterpret_cast<HWND*>(p) = w;
        return FALSE;
    }
    return TRUE;
}

// A shown standard dialog (class #32770) of this thread; null when none.
HWND ShownSystemDialog() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &KeepShownSystemDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

POINT MiddleOf(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace

// The system's own save dialog opened from the settings dialog ("Make Portable Version") and
// cancelled with the mouse: the settings dialog is still the window in front, shown and taking
// input, over the main window that stays shaded and disabled behind it; its Cancel then closes it
// and gives the main window back. (The file dialog was owned by the main window, which it enabled
// and brought over the settings dialog when it closed: the settings dialog vanished behind it with
// its modal loop still running, and the shaded window took no input.)
TEST_F(SettingsE2e, TheSystemFileDialogFromTheSettingsLeavesTheSettingsInFront) {
    Open();
    DialogSeam::SetHandler([this](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
        dialogs.push_back(r);
        if (r.Kind == DialogSeam::TDialogKind::SaveFile) return false;   // the system's dialog
        a.Result = IDOK;
        return true;
    });
    bool acted = false, fileDialogShown = false, cancelled = false;
    bool settingsShown = false, settingsEnabled = false, mainEnabled = true, settingsAtItsMiddle = false;
    HWND fileOwner = nullptr, settingsWnd = nullptr;
    testinput::WhenReady(
        [&] {
            TFrmGobleSettings* d = main->SettingsDialog();
            return d && d->HandleAllocated() && IsWindowVisible(d->Handle()) && d->General;
        },
        [&] {
            acted = true;
            TFrmGobleSettings* d = main->SettingsDialog();
            settingsWnd = d->Handle();
            testinput::Settle();
            // Inside the save dialog's own loop: its Cancel button clicked with the mouse.
            testinput::WhenReady([&] { return ShownSystemDialog() != nullptr; },
                                 [&] {
                                     HWND dlg = ShownSystemDialog();
                                     fileDialogShown = true;
                                     fileOwner = GetWindow(dlg, GW_OWNER);
                                     if (HWND cancel = GetDlgItem(dlg, IDCANCEL)) testinput::SystemClick(MiddleOf(cancel));
                                     cancelled = !IsWindow(dlg) || !IsWindowVisible(dlg);
                                     if (!cancelled) PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
                                 });
            testinput::Click(*d->General->btnmakeportable);
            testinput::Settle();
            kelmtest::Pump(200);
            settingsShown = IsWindowVisible(settingsWnd) != FALSE;
            settingsEnabled = IsWindowEnabled(settingsWnd) != FALSE;
            mainEnabled = IsWindowEnabled(main->Handle()) != FALSE;
            // What the screen shows at the settings dialog's middle is the dialog.
            settingsAtItsMiddle = GetAncestor(WindowFromPoint(MiddleOf(settingsWnd)), GA_ROOT) == settingsWnd;
            RECT r{};
            GetWindowRect(main->Handle(), &r);
            kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_settings_after_file_dialog.png");
            if (testinput::ActionPending() || !settingsShown) PostMessageW(settingsWnd, WM_CLOSE, 0, 0);
            testinput::Click(*d->btnCancel);
        });
    testinput::Click(*main->dfrm1->BtnMenu);
    ASSERT_TRUE(main->pmsys->Shown());
    ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, L"pmSettings"));
    ASSERT_TRUE(acted) << "the settings dialog did not show";
    ASSERT_TRUE(fileDialogShown) << "the system's save dialog did not show";
    EXPECT_TRUE(cancelled) << "its Cancel button did not close it";
    EXPECT_EQ(fileOwner, settingsWnd) << "the save dialog belongs to the settings dialog";
    EXPECT_TRUE(settingsShown);
    EXPECT_TRUE(settingsEnabled) << "the settings dialog takes input again";
    EXPECT_FALSE(mainEnabled) << "the main window stays disabled behind the settings dialog";
    EXPECT_TRUE(settingsAtItsMiddle) << "the settings dialog is hidden behind another window";
    EXPECT_EQ(main->SettingsDialog(), nullptr) << "its Cancel closed it";
    EXPECT_TRUE(IsWindowEnabled(main->Handle()));
    EXPECT_FALSE(main->MaskShown());
}
