// The advanced clean page on a test host. The raw volume of C: that the
// scanner reads is a small FAT volume the test builds in memory, holding exactly the tree the test
// plants under C:\ (the same files, the same sizes): the scan can therefore find nothing but planted
// files, and the clean deletes the real files on C:. No other drive letter can be read by the
// scanner while the test runs (the volume seam answers only C:).
#include <gtest/gtest.h>
#include <windows.h>
#include <knownfolders.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "Controls/Kelm/KelmScrollBar.h"
#include "app/DataMsg.h"
#include "app/DialogSeam.h"
#include "app/SystemWork.h"
#include "app/cleaner/uAdvSettings.h"
#include "app/cleaner/uAdvancedClean.h"
#include "app/dialogs/uInput.h"
#include "tests/app/SteppingScanClock.h"
#include "app/cleaner/uTabSysClean.h"
#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "tests/app/UsersDocuments.h"
#include "tests/support/CellCheck.h"
#include "tests/support/FatVolume.h"
#include "public/ProductInfo.h"
#include "system/DiskScaner.h"
#include "system/FolderWalkScaner.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/MusicLeftOut.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/GateAfterStop.h"
#include "tests/support/InputDriver.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/support/TestSupport.h"
#include "tests/app/NoSystemWork.h"
#include "tests/app/TestPageWindow.h"

using namespace classlib;
using namespace kelmtest;

namespace {

using apptest::NoSystemWork;

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

using testsupport::TFatImage;
using testsupport::TMemoryVolume;
using testsupport::TNode;


void Plant(const std::wstring& folder, const std::vector<TNode>& nodes, std::map<std::wstring, size_t>& files) {
    testsupport::PlantFatTree(folder, nodes, files);
}

// Every file below Folder (path -> size), the real listing.
void Listing(const std::wstring& folder, std::map<std::wstring, int64_t>& out) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Listing(folder + L"\\" + name, out);
        else out[UpperCase(folder + L"\\" + name)] = (int64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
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

// Writes the bytes as the whole content of the file (made when missing).
void Overwrite(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

TNode File(const char* name, size_t size) { return testsupport::FatFile(name, size); }
TNode Dir(const char* name, std::vector<TNode> children) { return testsupport::FatFolder(name, std::move(children)); }

class AdvCleanPage : public ::testing::Test {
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
            a.Result = r.Kind == DialogSeam::TDialogKind::MessageBox ? (r.Buttons == 3 ? answer : 1) : 1;
            a.Path = savePath;
            return true;
        });
        prog = dir.Path() + L"\\";
        CreateDirectoryW((prog + L"Languages").c_str(), nullptr);
        CopyFileW((GetModuleFolder() + L"bin\\Languages\\English.ini").c_str(), (prog + L"Languages\\English.ini").c_str(), FALSE);
        // The planted tree: one 8.3 folder of its own in the root of C:.
        rootName = "ADV" + std::to_string(GetCurrentProcessId() % 100000);
        root = L"C:\\" + Utf8ToWide(rootName);
    }
    void TearDown() override {
        window.reset();
        DiskScaner::SetVolumeOpener(nullptr);
        DiskScaner::SetPrivilegeRequest(nullptr);
        TFrminput::SetAnswerHook(nullptr);
        DialogSeam::SetHandler(nullptr);
        SystemWork::SetApi(nullptr);
        ProductInfo::ResetProductKeyLocation();
        RemoveTree(root);
        if (gate) CloseHandle(gate);
    }
    // Plants the tree on C: and makes the scanner read C: as a FAT volume holding just that tree.
    void PlantTree(const std::vector<TNode>& tree) {
        Plant(root, tree, planted);
        auto image = std::make_shared<const std::vector<uint8_t>>(TFatImage({Dir(rootName.c_str(), tree)}).Bytes());
        DiskScaner::SetPrivilegeRequest([](const std::wstring&) { return true; });
        DiskScaner::SetVolumeOpener([this, image](wchar_t drive) -> std::unique_ptr<DiskScaner::IVolumeReader> {
            if (towupper(drive) != L'C') return nullptr;   // no other drive can be read
            return std::make_unique<TMemoryVolume>(image, gate);
        });
    }
    // Makes the advanced clean page on a test host that starts from config.ini Config, in English, as
    // the Cleaner section makes it; its message boxes are logged with the dialogs and answered as the
    // dialog seam answers them.
    TFrmadvdc* OpenPage(const std::string& config = "[General]\r\nLanguage=English\r\nLocations=Local Hard Drives(C:\\)\r\n") {
        window.reset();
        window = std::make_unique<apptest::TTestPageWindow>(710, 490, prog, config);
        window->Host.UseLanguage(prog + L"Languages\\English.ini");
        window->Host.Answer = [this](const apptest::TLoggedBox& b) {
            DialogSeam::TDialogRequest r;
            r.Kind = DialogSeam::TDialogKind::MessageBox;
            r.Text = b.Text;
            r.Buttons = static_cast<decltype(r.Buttons)>(b.Buttons);
            r.Type = static_cast<decltype(r.Type)>(b.Type);
            dialogs.push_back(r);
            return b.Buttons == 3 ? answer : 1;
        };
        auto* page = window->Make<TFrmadvdc>();
        if (page) page->ShellRun = [this](const std::wstring& f, const std::wstring& p) { shell.push_back(f + L"|" + p); };
        if (page && !PumpUntil([&] { return page->Scanner() != nullptr && page->cbbdir->GetCount() > 0; }, 10000)) return nullptr;
        return page;
    }
    // "Start Scan", or "Scan Again" once rows are listed (the main button cleans then).
    bool Scan(TFrmadvdc& page) {
        testinput::Click(page.btnrescan->Visible() ? *page.btnrescan : *page.btnScan);
        return PumpUntil([&] { return page.ViewState() == TFrmadvdc::kScanResult && page.Scanner()->State == 0 && !window->Host.Busy; },
                         60000);
    }
    // Found rows: upper-case path -> row.
    std::map<std::wstring, kelm::TKelmLvItem*> Rows(TFrmadvdc& page) {
        std::map<std::wstring, kelm::TKelmLvItem*> rows;
        for (int i = 0; i < page.vtfiles->GetItemCount(); ++i)
            if (auto* f = page.ItemOf(page.vtfiles->GetItem(i))) rows[UpperCase(f->Folder + f->Name)] = page.vtfiles->GetItem(i);
        return rows;
    }
    std::wstring P(const std::wstring& rel) { return UpperCase(root + L"\\" + rel); }
    // The user's profile folder as the page knows it (the places' seam) while the returned guard lives.
    std::unique_ptr<testsupport::ScopedPlaces> ProfileAt(const std::wstring& folder) {
        auto places = std::make_shared<testsupport::TTestPlaces>();
        places->Profile = folder;
        return std::make_unique<testsupport::ScopedPlaces>(places);
    }
    TJunkType* TypeOf(TFrmadvdc& page, const std::wstring& mask) {
        for (auto& t : page.Types())
            if (LowerCase(t->Mask) == LowerCase(mask)) return t.get();
        return nullptr;
    }
    void Shot(const std::wstring& name) {
        EXPECT_FALSE(window->Screenshot(name + L"_screen.png").empty());
        EXPECT_TRUE(HasContent(window->Window().Buf()));
    }
    std::wstring Messages() const {
        std::wstring all;
        for (const auto& d : dialogs)
            if (d.Kind == DialogSeam::TDialogKind::MessageBox) all += d.Text + L"\n";
        return all;
    }

    testsupport::TempDir dir;
    testsupport::TestRegKey key;
    std::wstring prog, savePath, root;
    std::vector<std::wstring> shell;   // what the page opened through the shell: file|params
    std::string rootName;
    std::map<std::wstring, size_t> planted;
    std::vector<DialogSeam::TDialogRequest> dialogs;
    int answer = IDYES;
    HANDLE gate = nullptr;
    std::unique_ptr<apptest::TTestPageWindow> window;
};

// Chooses an item of the row menu (a system menu, run in its own loop) opened by a right click on row Row.
void ChooseFromRowMenu(TFrmadvdc& page, int row, const std::wstring& caption) {
    testinput::WhenReady(&testinput::SystemMenuShown, [caption] { testinput::ClickSystemMenuItem(caption); });
    testinput::RightClick(*page.vtfiles, testinput::RowPoint(*page.vtfiles, row));
    EXPECT_FALSE(testinput::ActionPending()) << "the right click opens the menu";
}

}  // namespace

// Junk planted at every depth and of every level is found with its level and texts; only ticked
// rows are cleaned, a file that cannot be deleted now counts as failed, and every other file stays.
TEST_F(AdvCleanPage, FindsPlantedJunkAndCleansOnlyTickedFiles) {
    PlantTree({
        File("JUNK.TMP", 1000),                   // level 0, top of the tree
        File("NOTES.TXT", 10),                    // no type
        File("OLD.LOG", 20),                      // a type that is not checked
        Dir("A", {File("THUMBS.DB", 3000),     // level 1 by the lists
                     File("SAVE.BAK", 2500),      // a type the test checks
                     File("KEEP.TMP", 700),       // found, unticked: stays
                     File("LOCKED.TMP", 600),     // found, ticked, in use while cleaning
                     File("DATA.BAK", 40),        // a built-in exclusion
                     Dir("B", {Dir("C", {File("DEEP.TMP", 1500)})})}),
        Dir("USER", {File("DATA.XYZ", 800)}),  // a type the user added
        Dir("CUSTOM", {File("ANY.DAT", 900), File("EMPTY.TXT", 0)}),   // a custom folder
    });
    std::map<std::wstring, int64_t> before;
    Listing(root, before);
    ASSERT_EQ(before.size(), planted.size());
    // The planted tree stands for the user's own profile folder: what the user's type and the custom
    // folder find there is listed ticked.
    const auto profile = ProfileAt(root);

    TFrmadvdc* page = OpenPage();
    ASSERT_NE(page, nullptr) << "the Cleaner section's advanced tab opens the page and lists the drives";
    // C: is the drive the saved locations name: listed and the only one ticked (every drive is
    // listed, and a test prefix may have more of them).
    int c = -1, ticked = 0;
    for (int i = 0; i < page->cbbdir->GetCount(); ++i) {
        if (static_cast<TDriveItem*>(page->cbbdir->GetItem(i)->Data)->Letter == L'C') c = i;
        if (page->cbbdir->GetItem(i)->Checked) ++ticked;
    }
    ASSERT_GE(c, 0);
    EXPECT_TRUE(page->cbbdir->GetItem(c)->Checked);
    EXPECT_EQ(ticked, 1);
    EXPECT_EQ(page->cbbdir->Text(), L"Local Hard Drives(C:\\ )") << "the final \";\" is cut, its space stays";
    ASSERT_EQ(page->Types().size(), 43u) << "without Types.lst the built-in types";
    ASSERT_NE(TypeOf(*page, L"*.bak"), nullptr);
    TypeOf(*page, L"*.bak")->Checked = true;
    ASSERT_FALSE(TypeOf(*page, L"*.log")->Checked);
    auto user = std::make_unique<TJunkType>();
    user->Mask = L"*.xyz";
    user->Summary = L"Test junk";
    user->LSummary = L"Junk of the test";
    user->Level = 2;
    page->Types().push_back(std::move(user));
    window->Host.DataModule()->ExclusionLines.Add(L"CustomFolder=" + root + L"\\CUSTOM\\");
    window->Host.DataModule()->RefreshExclusions();

    ASSERT_TRUE(Scan(*page));
    auto rows = Rows(*page);
    struct Expect { const wchar_t* path; int image; const wchar_t* type; };
    const Expect found[] = {
        {L"JUNK.TMP", 0, L"Temporary file"},     {L"A\\THUMBS.DB", 1, L"Index file"},
        {L"A\\SAVE.BAK", 1, L"Backup file"},     {L"A\\KEEP.TMP", 0, L"Temporary file"},
        {L"A\\LOCKED.TMP", 0, L"Temporary file"}, {L"A\\B\\C\\DEEP.TMP", 0, L"Temporary file"},
        {L"USER\\DATA.XYZ", 2, L"Test junk"},    {L"CUSTOM\\ANY.DAT", 2, L"User Define"},
        {L"CUSTOM\\EMPTY.TXT", 2, L"User Define"},
    };
    for (const Expect& e : found) {
        SCOPED_TRACE(Narrow(e.path));
        auto it = rows.find(P(e.path));
        ASSERT_NE(it, rows.end()) << "not found";
        EXPECT_EQ(it->second->ImageIndex, e.image);
        ASSERT_EQ(it->second->SubItems.size(), 4u);
        EXPECT_EQ(it->second->SubItems[3]->Caption, e.type);
        EXPECT_EQ(page->ItemOf(it->second)->Size, static_cast<int64_t>(planted[root + L"\\" + e.path]));
        EXPECT_TRUE(it->second->Checked) << "files are found checked";
    }
    EXPECT_EQ(rows.size(), std::size(found)) << "nothing else: no text file, no unchecked type, no exclusion";

    // A right click on a row opens the row menu (the system's menu, run in its own loop): a helper
    // waits for the menu window to show and closes it again.
    {
        std::atomic<bool> menuShown{false};
        std::thread closer([&] {
            for (int i = 0; i < 1000 && !menuShown; ++i) {
                HWND menu = FindWindowW(L"#32768", nullptr);
                if (menu && IsWindowVisible(menu)) {
                    menuShown = true;
                    PostMessageW(menu, WM_CANCELMODE, 0, 0);
                } else {
                    Sleep(15);
                }
            }
        });
        const int at = page->vtfiles->IndexOf(rows[P(L"JUNK.TMP")]);
        testinput::RightClick(*page->vtfiles, testinput::RowPoint(*page->vtfiles, at));
        closer.join();
        EXPECT_TRUE(menuShown) << "a right click on a row opens its menu";
    }
    EXPECT_EQ(page->ItemOf(rows[P(L"CUSTOM\\ANY.DAT")])->Extra2, L"User Define (Unknown.)");
    EXPECT_EQ(page->ItemOf(rows[P(L"JUNK.TMP")])->Extra2, L"Temporary file created by programs. (This item can be securely deleted.)");
    EXPECT_EQ(rows[P(L"A\\SAVE.BAK")]->SubItems[0]->Caption, L"2.4 KB");
    EXPECT_EQ(page->btnScan->Caption(), L"Start Clean");
    EXPECT_TRUE(page->btnrescan->Visible());
    EXPECT_NE(page->lblinfo->GetText().find(L"9 files were found, a total of "), std::wstring::npos) << Narrow(page->lblinfo->GetText());
    EXPECT_EQ(page->ResultCount(), 9);
    Shot(L"advclean_found");

    // Export: one line per row, ".txt" added.
    savePath = dir.File(L"advreport");
    ChooseFromRowMenu(*page, 0, L"Export to ..");
    // The save dialog opens in the user's documents, not in the program's folder.
    EXPECT_EQ(apptest::LastSaveProposal(dialogs), apptest::UsersDocuments(L"QeltOrbix_ADVReport.txt"));
    const std::string report = testsupport::ReadBytes(savePath + L".txt");
    EXPECT_NE(UpperCase(Utf8ToWide(report)).find(P(L"A\\B\\C\\DEEP.TMP") + L"\r\n"), std::wstring::npos);
    EXPECT_NE(Messages().find(L"has been exported to " + savePath + L".txt"), std::wstring::npos);
    EXPECT_EQ(shell, (std::vector<std::wstring>{savePath + L".txt|"})) << "answered Yes: the report is opened";
    shell.clear();

    // A size header click sorts descending first (the header shows no arrow yet), then ascending.
    auto sizes = [&] {
        std::vector<int64_t> v;
        for (int i = 0; i < page->vtfiles->GetItemCount(); ++i) v.push_back(page->ItemOf(page->vtfiles->GetItem(i))->Size);
        return v;
    };
    kelm::TKelmLvHeadItem* sizeColumn = page->vtfiles->GetColumn(1);
    EXPECT_EQ(sizeColumn->SortArrow, 0);
    testinput::Click(*page->vtfiles, testinput::ColumnHeadPoint(*page->vtfiles, 1));
    EXPECT_TRUE(sizeColumn->CanSort);
    auto v = sizes();
    EXPECT_TRUE(std::is_sorted(v.rbegin(), v.rend()));
    EXPECT_EQ(v.front(), 3000);
    UpdateWindow(page->vtfiles->Handle());
    testinput::Click(*page->vtfiles, testinput::ColumnHeadPoint(*page->vtfiles, 1));
    v = sizes();
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));

    // A double click on a row opens Explorer at its file.
    UpdateWindow(page->vtfiles->Handle());
    {
        const int at = page->vtfiles->IndexOf(rows[P(L"A\\SAVE.BAK")]);
        testinput::DoubleClick(*page->vtfiles, testinput::RowPoint(*page->vtfiles, at));
        EXPECT_EQ(shell, (std::vector<std::wstring>{L"explorer|/e, /select, " + root + L"\\A\\SAVE.BAK"}));
    }

    // "Select None" and "Select All" below the list.
    testinput::Click(*page->btnnone);
    for (const auto& [path, row] : rows) EXPECT_FALSE(row->Checked) << Narrow(path);
    testinput::Click(*page->btnall);
    for (const auto& [path, row] : rows) {
        EXPECT_TRUE(row->Checked) << Narrow(path);
        EXPECT_TRUE(page->ItemOf(row)->Checked) << Narrow(path);
    }
    UpdateWindow(page->vtfiles->Handle());

    // KEEP.TMP is unticked; LOCKED.TMP is held open without sharing while the clean runs.
    kelm::TKelmLvItem* keep = rows[P(L"A\\KEEP.TMP")];
    ASSERT_TRUE(keep->Checked);
    testinput::Click(*page->vtfiles, testinput::RowCheckPoint(*page->vtfiles, page->vtfiles->IndexOf(keep)));
    ASSERT_FALSE(keep->Checked) << "a click on the check box";
    HANDLE lock = CreateFileW((root + L"\\A\\LOCKED.TMP").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    ASSERT_FALSE(DeleteFileW((root + L"\\A\\LOCKED.TMP").c_str())) << "the open file cannot be deleted here";
    window->Host.Settings().TotalTrashBytes = 5 * 1048576;   // a total that shows in the file's megabytes
    const int64_t trashBefore = window->Host.Settings().TotalTrashBytes;
    testinput::Click(*page->btnScan);
    ASSERT_TRUE(PumpUntil([&] { return page->ViewState() == TFrmadvdc::kCleanResult && page->Scanner()->State == 0; }, 30000));
    CloseHandle(lock);

    const std::vector<std::wstring> removed = {L"JUNK.TMP", L"A\\THUMBS.DB", L"A\\SAVE.BAK", L"A\\B\\C\\DEEP.TMP",
                                               L"USER\\DATA.XYZ", L"CUSTOM\\ANY.DAT", L"CUSTOM\\EMPTY.TXT"};
    int64_t freed = 0;
    std::map<std::wstring, int64_t> expected = before;
    for (const auto& r : removed) {
        freed += before[P(r)];
        expected.erase(P(r));
    }
    std::map<std::wstring, int64_t> after;
    Listing(root, after);
    EXPECT_EQ(after, expected) << "only the ticked files are gone; the locked one is still there";
    EXPECT_EQ(page->HandledCount(), 7);
    EXPECT_EQ(page->FailedCount(), 1) << "the file in use is a failure, not a removal";
    EXPECT_EQ(page->FreedBytes(), freed);
    EXPECT_EQ(window->Host.Settings().TotalTrashBytes, trashBefore + freed);
    // The total is in config.ini at once, not only when the program exits.
    EXPECT_NEAR(classlib::TMemIniFile(window->Host.Ini()->FileName()).ReadFloat(L"CleanHistory", L"TotalTrashSize", -1),
                std::round(double(trashBefore + freed) / 1048576.0 * 100.0) / 100.0, 1e-9);
    // Nothing is scheduled for the next start (the system would delete by name then, in a folder the
    // user can write), so no such delete is promised: the strip says how many files were in use.
    EXPECT_EQ(page->InUseCount(), 1);
    EXPECT_TRUE(page->HintShown());
    EXPECT_EQ(page->pht1->HintStr(), L"1 file is in use and was not removed; it stays in the list.");
    EXPECT_NE(page->lblinfo->GetText().find(L"7 files were removed, free disk space: "), std::wstring::npos)
        << Narrow(page->lblinfo->GetText());
    rows = Rows(*page);
    ASSERT_EQ(rows.size(), 2u) << "the unticked row and the file in use stay listed";
    EXPECT_EQ(rows.count(P(L"A\\KEEP.TMP")), 1u);
    EXPECT_EQ(rows.count(P(L"A\\LOCKED.TMP")), 1u);
    EXPECT_EQ(page->ResultCount(), 2);
    Shot(L"advclean_cleaned");

    // Ignoring the unticked row keeps that file out of the next scan.
    UpdateWindow(page->vtfiles->Handle());
    const int keepAt = page->vtfiles->IndexOf(rows[P(L"A\\KEEP.TMP")]);
    testinput::Click(*page->vtfiles, testinput::RowPoint(*page->vtfiles, keepAt));
    ChooseFromRowMenu(*page, keepAt, L"Ignore this item");
    EXPECT_EQ(page->vtfiles->GetItemCount(), 1);
    // The line counts what is still listed: the one file left, and its size (not the scan's total).
    const std::wstring left = L"1 file was found, a total of " + rows[P(L"A\\LOCKED.TMP")]->GetSubItem(0)->Caption + L".";
    EXPECT_NE(page->lblinfo->GetText().find(left), std::wstring::npos) << Narrow(page->lblinfo->GetText());
    EXPECT_GE(window->Host.DataModule()->ExclusionLines.IndexOf(L"File=" + root + L"\\A\\KEEP.TMP"), 0);
    ASSERT_TRUE(Scan(*page));
    rows = Rows(*page);
    EXPECT_EQ(rows.count(P(L"A\\KEEP.TMP")), 0u);
    EXPECT_EQ(rows.count(P(L"A\\LOCKED.TMP")), 1u) << "still on disk, found again";
    std::map<std::wstring, int64_t> last;
    Listing(root, last);
    EXPECT_EQ(last, expected) << "a scan changes nothing";
}

// A custom folder's files pass the same exclusions as the files a type finds: a file the user
// ignored and a type the user excluded stay out, and so does a sibling folder whose name begins with
// the custom folder's. A file replaced or written to between the scan and the clean is not the file
// that was listed: it stays on disk, counted as failed, listed unticked, and the strip says so (it
// promises no delete at the next start).
// Over a row's details the pointer shows the row's long type text as the list's hint; over a cut
// cell the list shows that cell's whole text instead, and over the name nothing of the page's.
TEST_F(AdvCleanPage, TheRowsLongTypeTextShowsAsHintOverItsDetails) {
    PlantTree({
        File("JUNK.TMP", 1000),
        Dir("FOLDERAA", {Dir("FOLDERBB", {Dir("FOLDERCC", {Dir("FOLDERDD", {Dir("FOLDEREE", {File("THUMBS.DB", 3000)})})})})}),
    });
    TFrmadvdc* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Scan(*page));
    auto rows = Rows(*page);
    ASSERT_EQ(rows.size(), 2u);
    kelm::TKelmListView& list = *page->vtfiles;
    kelm::TKelmLvItem* junk = rows[P(L"JUNK.TMP")];
    kelm::TKelmLvItem* deep = rows[P(L"FOLDERAA\\FOLDERBB\\FOLDERCC\\FOLDERDD\\FOLDEREE\\THUMBS.DB")];
    ASSERT_TRUE(junk && deep);
    ASSERT_EQ(deep->SubItems.size(), 4u);
    ASSERT_TRUE(deep->SubItems[1]->Truncated) << "precondition: the deep folder is cut in its column";
    ASSERT_FALSE(junk->SubItems[0]->Truncated);
    auto shown = [] {
        const HWND h = classlib::Application().HintWindow().Handle();
        return h && IsWindowVisible(h) ? classlib::Application().HintWindow().Text() : std::wstring();
    };
    auto over = [&](kelm::TKelmLvItem* row, int cell) {
        const RECT r = cell < 0 ? row->TextRect : row->SubItems[static_cast<size_t>(cell)]->SubRect;
        testinput::MoveTo(list, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        Pump(100);
    };
    struct Step {
        const char* where;
        kelm::TKelmLvItem* row;
        int cell;   // -1 the name, else the detail's index
        std::wstring hint;   // empty: none shown
    };
    const std::wstring junkText = L"Temporary file created by programs. (This item can be securely deleted.)";
    const std::wstring deepText = L"Index file created by system in order to improve the picture browsing speed. (For more space.)";
    const Step steps[] = {
        {"the size of a temporary file", junk, 0, junkText},
        {"its type", junk, 3, junkText},
        {"the cut folder of the other row", deep, 1, deep->SubItems[1]->Caption},
        {"that row's size, coming from the cut cell", deep, 0, deepText},
        {"the name of the first row", junk, -1, L""},
        {"the time of the first row", junk, 2, junkText},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.where);
        over(st.row, st.cell);
        EXPECT_EQ(shown(), st.hint);
        if (st.cell == 0 && st.row == junk) Shot(L"advclean_row_hint");
    }
    // Leaving the list takes the hint down.
    testinput::MoveOff(list, POINT{-40, -40});
    Pump(100);
    EXPECT_EQ(shown(), L"");
}

TEST_F(AdvCleanPage, CustomFolderKeepsExclusionsAndTheCleanDeletesOnlyTheListedFiles) {
    PlantTree({
        File("JUNK.TMP", 100),
        File("REPL.TMP", 110),                              // replaced after the scan
        Dir("CUST", {File("ANY.DAT", 900), File("IGNORED.DAT", 50), File("SKIP.ABC", 60),
                        File("CHANGED.DAT", 70)}),          // written to after the scan
        Dir("CUSTOMX", {File("OTHER.DAT", 80)}),         // a sibling with a longer name
    });
    std::map<std::wstring, int64_t> before;
    Listing(root, before);
    const auto profile = ProfileAt(root);   // the custom folder lies in the user's own profile folder
    TFrmadvdc* page = OpenPage();
    ASSERT_NE(page, nullptr);
    auto& lines = window->Host.DataModule()->ExclusionLines;
    lines.Add(L"CustomFolder=" + root + L"\\CUST");
    lines.Add(L"File=" + root + L"\\CUST\\IGNORED.DAT");   // as the page's own Ignore writes it
    lines.Add(L"Type=*.abc");
    window->Host.DataModule()->RefreshExclusions();

    ASSERT_TRUE(Scan(*page));
    auto rows = Rows(*page);
    std::set<std::wstring> listed;
    for (const auto& [path, row] : rows) listed.insert(path);
    EXPECT_EQ(listed, (std::set<std::wstring>{P(L"JUNK.TMP"), P(L"REPL.TMP"), P(L"CUST\\ANY.DAT"), P(L"CUST\\CHANGED.DAT")}));
    for (const wchar_t* custom : {L"CUST\\ANY.DAT", L"CUST\\CHANGED.DAT"}) {
        ASSERT_EQ(rows.count(P(custom)), 1u);
        EXPECT_EQ(rows[P(custom)]->ImageIndex, 2);
        EXPECT_EQ(rows[P(custom)]->SubItems[3]->Caption, L"User Define");
    }

    // After the scan: REPL.TMP is another file of the same size, CHANGED.DAT was written to.
    ASSERT_TRUE(DeleteFileW((root + L"\\REPL.TMP").c_str()));
    Overwrite(root + L"\\REPL.TMP", std::string(110, 'r'));
    Overwrite(root + L"\\CUST\\CHANGED.DAT", std::string(70, 'c'));
    testinput::Click(*page->btnScan);
    ASSERT_TRUE(PumpUntil([&] { return page->ViewState() == TFrmadvdc::kCleanResult && page->Scanner()->State == 0; }, 30000));

    std::map<std::wstring, int64_t> after, expected = before;
    Listing(root, after);
    expected.erase(P(L"JUNK.TMP"));
    expected.erase(P(L"CUST\\ANY.DAT"));
    EXPECT_EQ(after, expected) << "only the listed files that were still the listed ones are gone";
    EXPECT_EQ(testsupport::ReadBytes(root + L"\\REPL.TMP"), std::string(110, 'r'));
    EXPECT_EQ(testsupport::ReadBytes(root + L"\\CUST\\CHANGED.DAT"), std::string(70, 'c'));
    EXPECT_EQ(page->HandledCount(), 2);
    EXPECT_EQ(page->FailedCount(), 2);
    EXPECT_TRUE(page->HintShown()) << "the files left alone were not said";
    EXPECT_EQ(page->pht1->HintStr(), L"2 files changed since the scan and were left alone; they stay in the list unticked.");
    EXPECT_EQ(page->Scanner()->Failures.size(), 2u);
    for (const auto& f : page->Scanner()->Failures) EXPECT_FALSE(f.Reason.empty()) << Narrow(f.Path);
    rows = Rows(*page);
    ASSERT_EQ(rows.size(), 2u) << "the changed files stay listed";
    for (const auto& [path, row] : rows) EXPECT_FALSE(row->Checked) << Narrow(path);
    Shot(L"advclean_custom_cleaned");
}

// The custom folders and the user's own types are read from the data folder, which any process of the
// user can write, and the clean runs with administrator rights: what only they find is listed ticked
// inside the user's profile folder alone. Elsewhere it is listed unticked and stays until the user
// ticks it; what the built-in types find is ticked wherever it lies.
TEST_F(AdvCleanPage, WhatOnlyTheUsersSettingsFindOutsideTheProfileIsListedUnticked) {
    PlantTree({
        File("JUNK.TMP", 100),                                   // a built-in type, outside the profile
        Dir("OUT", {File("DATA.XYZ", 200)}),                  // the user's type, outside
        Dir("CUSTOM", {File("ANY.DAT", 300)}),                // a custom folder outside
        Dir("HOME", {File("MINE.XYZ", 400),                   // the user's type inside the profile
                        File("OLD.TMP", 500),                    // a built-in type inside
                        Dir("CUST", {File("OWN.DAT", 600)})}),   // a custom folder inside
    });
    std::map<std::wstring, int64_t> before;
    Listing(root, before);
    const auto profile = ProfileAt(root + L"\\HOME");
    TFrmadvdc* page = OpenPage();
    ASSERT_NE(page, nullptr);
    auto user = std::make_unique<TJunkType>();
    user->Mask = L"*.xyz";
    user->Summary = L"Planted type";
    user->Level = 2;
    page->Types().push_back(std::move(user));
    auto& lines = window->Host.DataModule()->ExclusionLines;
    lines.Add(L"CustomFolder=" + root + L"\\CUSTOM\\");
    lines.Add(L"CustomFolder=" + root + L"\\HOME\\CUST\\");
    window->Host.DataModule()->RefreshExclusions();

    ASSERT_TRUE(Scan(*page));
    auto rows = Rows(*page);
    const struct {
        const wchar_t* path;
        bool ticked;
    } expect[] = {
        {L"JUNK.TMP", true},      {L"OUT\\DATA.XYZ", false},   {L"CUSTOM\\ANY.DAT", false},
        {L"HOME\\MINE.XYZ", true}, {L"HOME\\OLD.TMP", true}, {L"HOME\\CUST\\OWN.DAT", true},
    };
    ASSERT_EQ(rows.size(), std::size(expect));
    for (const auto& e : expect) {
        SCOPED_TRACE(Narrow(e.path));
        ASSERT_EQ(rows.count(P(e.path)), 1u) << "listed";
        EXPECT_EQ(rows[P(e.path)]->Checked, e.ticked);
        EXPECT_EQ(page->ItemOf(rows[P(e.path)])->Checked, e.ticked);
    }
    Shot(L"advclean_outside_profile_unticked");

    // The clean takes the ticked rows only.
    testinput::Click(*page->btnScan);
    ASSERT_TRUE(PumpUntil([&] { return page->ViewState() == TFrmadvdc::kCleanResult && page->Scanner()->State == 0; }, 30000));
    std::map<std::wstring, int64_t> after, expected = before;
    Listing(root, after);
    for (const auto& e : expect)
        if (e.ticked) expected.erase(P(e.path));
    EXPECT_EQ(after, expected) << "what the user did not tick is still there";
    rows = Rows(*page);
    ASSERT_EQ(rows.size(), 2u) << "the unticked rows stay listed";

    // A row the user ticks goes with the next clean.
    UpdateWindow(page->vtfiles->Handle());
    kelm::TKelmLvItem* custom = rows[P(L"CUSTOM\\ANY.DAT")];
    ASSERT_NE(custom, nullptr);
    testinput::Click(*page->vtfiles, testinput::RowCheckPoint(*page->vtfiles, page->vtfiles->IndexOf(custom)));
    ASSERT_TRUE(custom->Checked) << "a click on the check box";
    testinput::Click(*page->btnScan);
    ASSERT_TRUE(PumpUntil([&] { return page->vtfiles->GetItemCount() == 1 && page->Scanner()->State == 0; }, 30000));
    EXPECT_EQ(GetFileAttributesW((root + L"\\CUSTOM\\ANY.DAT").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW((root + L"\\OUT\\DATA.XYZ").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Without drives, without ticks, with another job running: the page says so and starts nothing.
TEST_F(AdvCleanPage, RefusesToStartWithoutWorkOrWhileBusy) {
    PlantTree({File("ONE.TMP", 100)});
    TFrmadvdc* page = OpenPage();
    ASSERT_NE(page, nullptr);
    window->Host.Busy = true;
    testinput::Click(*page->btnScan);
    EXPECT_NE(Messages().find(L"Please wait for another scanning finish."), std::wstring::npos);
    window->Host.Busy = false;
    EXPECT_EQ(page->ViewState(), TFrmadvdc::kIdle);

    // Unticking the only ticked drive (a click on its box in the drive list) leaves it ticked.
    ASSERT_TRUE(testinput::ClickComboRowCheck(*page->cbbdir, 0));
    EXPECT_TRUE(page->cbbdir->GetItem(0)->Checked);
    testinput::CloseComboList(*page->cbbdir);
    ASSERT_TRUE(Scan(*page));
    ASSERT_EQ(page->vtfiles->GetItemCount(), 1);
    testinput::Click(*page->btnnone);
    EXPECT_FALSE(page->vtfiles->GetItem(0)->Checked);
    dialogs.clear();
    ASSERT_EQ(page->btnScan->Caption(), L"Start Clean");
    testinput::Click(*page->btnScan);
    EXPECT_NE(Messages().find(L"You should to choose one or more files for cleanup."), std::wstring::npos);
    EXPECT_TRUE(FileExists(root + L"\\ONE.TMP"));
    ChooseFromRowMenu(*page, 0, L"Invert Selection");
    EXPECT_TRUE(page->vtfiles->GetItem(0)->Checked);
    EXPECT_TRUE(page->ItemOf(page->vtfiles->GetItem(0))->Checked);
}

// Every row the scan listed ignored by the user: the files are still on disk, so the page does not
// call the computer clean nor say that nothing was found; it says the files found are ignored.
TEST_F(AdvCleanPage, IgnoringEveryRowIsNotACleanComputer) {
    PlantTree({File("ONE.TMP", 100), File("TWO.TMP", 200)});
    TFrmadvdc* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Scan(*page));
    ASSERT_EQ(page->vtfiles->GetItemCount(), 2);
    for (int left = 2; left > 0; --left) {
        UpdateWindow(page->vtfiles->Handle());
        testinput::Click(*page->vtfiles, testinput::RowPoint(*page->vtfiles, 0));
        ChooseFromRowMenu(*page, 0, L"Ignore this item");
        ASSERT_EQ(page->vtfiles->GetItemCount(), left - 1);
    }
    const std::wstring line = page->lblinfo->GetText();
    EXPECT_EQ(line.find(L"Congratulation"), std::wstring::npos) << Narrow(line);
    EXPECT_EQ(line.rfind(L"Nothing is left to clean: the files the scan found are ignored.", 0), 0u) << Narrow(line);
    EXPECT_EQ(page->EmptyListText(), L"Every file the scan listed has been ignored.");
    EXPECT_TRUE(FileExists(root + L"\\ONE.TMP"));
    EXPECT_TRUE(FileExists(root + L"\\TWO.TMP"));
    Shot(L"advclean_all_ignored");
    // The next scan leaves them out and says it found nothing.
    ASSERT_TRUE(Scan(*page));
    EXPECT_EQ(page->vtfiles->GetItemCount(), 0);
    EXPECT_EQ(page->EmptyListText(), L"No junk files of the ticked types were found.");
}

// Cancel while the volume is read: the busy flag is cleared, nothing is listed, the advice to scan
// again is shown, and the page scans normally afterwards.
TEST_F(AdvCleanPage, CancelledScanAdvisesToScanAgain) {
    PlantTree({File("ONE.TMP", 100)});
    TFrmadvdc* page = OpenPage();
    ASSERT_NE(page, nullptr);
    gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    testinput::Click(*page->btnScan);
    ASSERT_TRUE(PumpUntil([&] { return page->Scanner()->State == 1; }, 10000));
    EXPECT_TRUE(window->Host.Busy);
    EXPECT_TRUE(page->btncancel->Visible());
    EXPECT_FALSE(page->btnScan->Visible());
    EXPECT_FALSE(page->btnadvanced->Enabled());
    EXPECT_TRUE(page->g1->Visible());
    EXPECT_EQ(page->g1->Max(), 200);
    {
        testsupport::TGateAfterStop opener(gate, page->Scanner()->Stopped);
        testinput::Click(*page->btncancel);
        ASSERT_TRUE(PumpUntil([&] { return page->ViewState() == TFrmadvdc::kScanResult && page->Scanner()->State == 0; }, 30000));
    }
    EXPECT_FALSE(window->Host.Busy);
    EXPECT_EQ(page->vtfiles->GetItemCount(), 0);
    EXPECT_EQ(page->lblinfo->GetText().rfind(L"We suggest you scan again immediately to find useless files.", 0), 0u)
        << Narrow(page->lblinfo->GetText());
    EXPECT_EQ(page->EmptyListText(), L"The scan was stopped before it found junk files.");
    EXPECT_TRUE(page->btnScan->Visible());
    EXPECT_EQ(page->btnScan->Caption(), L"Start Scan");
    EXPECT_TRUE(FileExists(root + L"\\ONE.TMP"));
    ASSERT_TRUE(Scan(*page));
    EXPECT_EQ(page->vtfiles->GetItemCount(), 1);

}

// The result line says how long the scan took, from the click to its end, as a user reads it: a
// scan of less than a second is never "0.0" seconds.
TEST_F(AdvCleanPage, TheScansDurationIsSaidFromTheClickToItsEnd) {
    PlantTree({File("ONE.TMP", 100)});
    TFrmadvdc* page = OpenPage();
    ASSERT_NE(page, nullptr);
    apptest::TSteppingScanClock clock;
    const struct {
        std::int64_t ms;
        const wchar_t* shown;
    } cases[] = {{3800, L"Duration: 3.8 seconds."}, {40, L"Duration: 0.1 seconds."}, {12400, L"Duration: 12 seconds."}};
    for (const auto& c : cases) {
        clock.Step = c.ms;   // the clock moves this far between the click and the end
        ASSERT_TRUE(Scan(*page));
        const std::wstring line = page->lblinfo->GetText();
        EXPECT_NE(line.find(c.shown), std::wstring::npos) << Narrow(line);
    }
}

// Where no volume can be read raw (C: under Wine, with no reader put in its place), the drive list
// still offers the drive, as the large-file page does; its drop-down opens with it, the last ticked
// drive stays ticked, and a scan walks the drive's folders and finds the junk planted there.
TEST_F(AdvCleanPage, ADriveThatCannotBeReadRawIsListedAndWalked) {
    Plant(root, {File("JUNK.TMP", 1000), Dir("A", {File("DEEP.TMP", 1500)})}, planted);
    TFrmadvdc* page = OpenPage();
    ASSERT_NE(page, nullptr) << "the drive list is filled";
    ASSERT_NE(page->Scanner()->FindDrive(L'C'), nullptr);
    EXPECT_EQ(page->Scanner()->FindDrive(L'C')->FileSystemKind, DiskScaner::fskNone);
    EXPECT_EQ(page->cbbdir->Text(), L"Local Hard Drives(C:\\ )");
    int c = -1;
    for (int i = 0; i < page->cbbdir->GetCount(); ++i)
        if (static_cast<TDriveItem*>(page->cbbdir->GetItem(i)->Data)->Letter == L'C') c = i;
    ASSERT_GE(c, 0);
    ASSERT_TRUE(testinput::ClickComboRowCheck(*page->cbbdir, c)) << "the drop-down opens with the drive";
    EXPECT_TRUE(page->cbbdir->GetItem(c)->Checked) << "the last ticked drive stays ticked";
    testinput::CloseComboList(*page->cbbdir);
    // The headline is wider than its line at the default size: it wraps onto a second line above
    // the scan location, where its end is drawn (it was cut).
    EXPECT_TRUE(page->InfoLine.Wrapped());
    {
        Pump(50);
        const RECT r = page->lblinfo->GetRootRect();
        EXPECT_LE(page->lblinfo->Top() + page->lblinfo->Height(), page->cbbdir->Top()) << "clear of the drive box";
        EXPECT_GT(testsupport::CountInk(window->Window().Buf(), RECT{r.left, r.top + 17, r.right, r.bottom}), 10)
            << "the second line of the headline";
        EXPECT_FALSE(page->lblinfo->ShowHint) << "shown whole";
        Shot(L"advclean_idle");
    }
    // The window made wider: "Start Scan" keeps its distance from the right edge, the info line
    // grows (the headline fits one line again, at the designed place), and the click of the scan
    // below reaches the button at its new place.
    const int gap = page->pantop->Width() - page->btnScan->Left(), info = page->lblinfo->Width();
    window->Resize(710 + 250, 490);
    EXPECT_EQ(page->pantop->Width() - page->btnScan->Left(), gap);
    EXPECT_EQ(page->lblinfo->Width(), info + 250);
    EXPECT_FALSE(page->InfoLine.Wrapped());
    EXPECT_EQ(page->lblinfo->Top(), 12) << "the bar's one-line place";
    EXPECT_EQ(page->lblinfo->Height(), 24);
    Shot(L"advclean_idle_wide");
    ASSERT_TRUE(Scan(*page));
    EXPECT_TRUE(dialogs.empty()) << Narrow(Messages());
    const auto rows = Rows(*page);
    EXPECT_EQ(rows.count(P(L"JUNK.TMP")), 1u);
    EXPECT_EQ(rows.count(P(L"A\\DEEP.TMP")), 1u);
    Shot(L"advclean_walked");
}

// A walk that leaves a user folder out (its default place leads outside the profile folder; a link
// only through the seam, as this Wine makes no junctions) and finds nothing: the result does not call
// the computer clean but says what was checked, and the strip names the folder with why. The only
// type ticked is one no file has, so nothing else of the drive is found.
TEST_F(AdvCleanPage, AWalkThatLeavesAPlaceOutDoesNotCallTheComputerClean) {
    testsupport::TMusicLeftOut left;
    const std::wstring& music = left.Music;
    ASSERT_TRUE(DirectoryExists(music));
    ASSERT_EQ(left.LeftOutByTheWalk().size(), 1u) << "the precondition: the walk refuses the folder";

    TFrmadvdc* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->Types().empty());
    for (auto& t : page->Types()) t->Checked = false;
    page->Types().front()->Mask = L"*.corvane-none-such";
    page->Types().front()->Checked = true;
    ASSERT_TRUE(Scan(*page));
    EXPECT_EQ(page->vtfiles->GetItemCount(), 0);
    const std::wstring line = page->lblinfo->GetText();
    EXPECT_EQ(line.rfind(L"No junk files were found in the places checked.", 0), 0u) << Narrow(line);
    EXPECT_EQ(line.find(L"clean."), std::wstring::npos) << Narrow(line);
    ASSERT_TRUE(page->pht1->Visible());
    EXPECT_NE(page->pht1->HintStr().find(L"Left out of the scan: " + music + L" ("), std::wstring::npos)
        << Narrow(page->pht1->HintStr());
    EXPECT_EQ(page->pht1->HintStr(), page->LeftOutText());
    EXPECT_EQ(page->EmptyListText(), L"No junk files of the ticked types were found.") << "not the page's slogan";
    Shot(L"advclean_left_out");

    // Once the folder lies in the profile again nothing is left out: the result is the clean one.
    left.Links.fake->Clear();
    ASSERT_TRUE(Scan(*page));
    EXPECT_EQ(page->LeftOutText(), L"");
    EXPECT_FALSE(page->pht1->Visible());
    EXPECT_EQ(page->lblinfo->GetText().rfind(L"Congratulations! Your computer is clean.", 0), 0u)
        << Narrow(page->lblinfo->GetText());
}

// The settings dialog: the type grid, its checks, the add questions with their refusals, and OK.
TEST_F(AdvCleanPage, SettingsDialogRefusesInvalidTypesAndStoresOnlyAtOk) {
    PlantTree({File("ONE.TMP", 100)});
    TFrmadvdc* page = OpenPage();
    ASSERT_NE(page, nullptr);
    TJunkTypeList& types = page->Types();
    ASSERT_EQ(types.size(), 43u);

    auto dlg = std::make_unique<TFrmAdvSettings>(&window->Window(), window->Host);
    dlg->Types = &types;
    dlg->ShowTypes();
    ASSERT_EQ(dlg->groupfile->GetCount(), 43);
    dlg->Show();
    Pump(100);

    // The two answers of the input dialog (mask, then summary), taken in turn.
    std::vector<std::pair<bool, std::wstring>> answers;
    TFrminput::SetAnswerHook([&](const std::wstring&, const std::wstring&, std::wstring& text) {
        if (answers.empty()) return false;
        auto a = answers.front();
        answers.erase(answers.begin());
        text = a.second;
        return a.first;
    });
    struct Case {
        const wchar_t* mask;
        const wchar_t* summary;   // nullptr: not asked
        const wchar_t* message;   // nullptr: no message
        bool added;
    };
    const Case cases[] = {
        {L"*.TMP", nullptr, L"*.TMP already exist in list.", false},
        {L"c:*.tmp", nullptr, L"c:*.tmp is illegal file type.", false},
        {L"..\\*.tmp", nullptr, L"..\\*.tmp is illegal file type.", false},
        {L"dir/x.tmp", nullptr, L"dir/x.tmp is illegal file type.", false},
        {L"a|b", nullptr, L"a|b is illegal file type.", false},
        {L"<x>", nullptr, L"<x> is illegal file type.", false},
        {L"[ab].tmp", nullptr, L"[ab].tmp is illegal file type.", false},
        {L"\"q\".tmp", nullptr, L"\"q\".tmp is illegal file type.", false},
        {L"   ", nullptr, nullptr, false},
        {L"*.new", L"", nullptr, false},
        {L"*.new", L"New junk", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.mask));
        answers = {{true, c.mask}};
        if (c.summary) answers.push_back({true, c.summary});
        dialogs.clear();
        const int count = dlg->groupfile->GetCount();
        testinput::Click(*dlg->btnadd);
        EXPECT_TRUE(answers.empty()) << "asked as expected";
        if (c.message) {
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].Text, c.message);
            EXPECT_EQ(dialogs[0].Type, 1) << "an error box";
        } else {
            EXPECT_TRUE(dialogs.empty());
        }
        EXPECT_EQ(dlg->groupfile->GetCount(), count + (c.added ? 1 : 0));
    }
    EXPECT_EQ(types.size(), 43u) << "nothing reaches the page's list before OK";
    kelm::TKelmCRItem* added = dlg->groupfile->GetItem(43);
    EXPECT_EQ(added->Caption, L"*.new");
    EXPECT_TRUE(added->Checked);

    // Recommended: exactly the 24 level-0 types.
    testinput::Click(*dlg->btnre);
    int checked = 0;
    for (int i = 0; i < dlg->groupfile->GetCount(); ++i) checked += dlg->groupfile->GetItem(i)->Checked;
    EXPECT_EQ(checked, 24);
    EXPECT_FALSE(added->Checked);

    // OK with nothing checked is refused.
    testinput::Click(*dlg->btnnone);
    dialogs.clear();
    testinput::Click(*dlg->btnok);
    EXPECT_FALSE(dlg->Confirmed);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Text, L"You should select a type at least!");

    // Remove the first two types, check the new one, ask for empty files and say No, then Yes.
    testinput::Click(*dlg->btnall);
    // A click on a type's name selects it, a Ctrl click adds one; "Remove" is offered then.
    const auto namePoint = [&](int i) {
        UpdateWindow(dlg->groupfile->Handle());
        const kelm::TKelmCRItem* it = dlg->groupfile->GetItem(i);
        return POINT{it->MarkRect.right + 6, (it->ItemRect.top + it->ItemRect.bottom) / 2};
    };
    EXPECT_FALSE(dlg->btnremove->Enabled());
    testinput::Click(*dlg->groupfile, namePoint(0));
    testinput::Click(*dlg->groupfile, namePoint(1), testinput::TButton::Left, testinput::kCtrl);
    EXPECT_TRUE(dlg->groupfile->GetItem(0)->Selected);
    EXPECT_TRUE(dlg->groupfile->GetItem(1)->Selected);
    EXPECT_TRUE(dlg->groupfile->GetItem(0)->Checked) << "a click beside the box leaves the check";
    ASSERT_TRUE(dlg->btnremove->Enabled());
    testinput::Click(*dlg->btnremove);
    EXPECT_EQ(dlg->groupfile->GetCount(), 42);
    EXPECT_FALSE(dlg->btnremove->Enabled());
    dlg->wcknull->SetChecked(true);
    dlg->Show();
    Pump(200);
    RECT r;
    GetWindowRect(dlg->Handle(), &r);
    EXPECT_FALSE(SaveResult(GrabScreen(r), L"advclean_settings_screen.png").empty());
    EXPECT_EQ(dlg->wckshortcut->Caption(), L"Find invalid shortcuts (slower)");
    // The types run past the group's right edge: its bar brings the last one into view whole.
    {
        kelm::TKelmCRItem* last = dlg->groupfile->GetItem(dlg->groupfile->GetCount() - 1);
        ASSERT_GT(last->ItemRect.right, dlg->groupfile->Width()) << "the fixture's types fill more than one page";
        kelm::TKelmScrollBar* bar = dlg->groupfile->HorScrollBar();
        ASSERT_TRUE(bar && bar->Visible()) << "no way to reach the types past the right edge";
        bar->Layout();
        const RECT thumb = bar->PartRect(kelm::TKelmScrollBar::spThumb), track = bar->TrackRect();
        const POINT from{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
        testinput::Drag(*bar, from, POINT{track.right + 30, from.y});
        Pump(50);
        EXPECT_GT(dlg->groupfile->FirstColumn(), 0);
        EXPECT_GE(last->ItemRect.left, 0);
        EXPECT_LE(last->ItemRect.right, dlg->groupfile->Width());
        GetWindowRect(dlg->Handle(), &r);
        EXPECT_FALSE(SaveResult(GrabScreen(r), L"advclean_settings_scrolled_screen.png").empty());
    }
    // Enter presses the button under the pointer: OK.
    answer = IDNO;
    dialogs.clear();
    testinput::Focus(*dlg);
    testinput::MoveTo(*dlg->btnok, testinput::Center(*dlg->btnok));
    testinput::Key(VK_RETURN);
    dlg->Close();
    EXPECT_FALSE(dlg->Confirmed) << "No keeps the dialog open and takes nothing over";
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].Text.find(L"\"Empty File\" Mode"), std::wstring::npos);
    EXPECT_EQ(types.size(), 42u) << "the type choices are written at OK, before the question";
    answer = IDYES;
    testinput::Click(*dlg->btnok);
    dlg->Close();
    EXPECT_TRUE(dlg->Confirmed);
    ASSERT_EQ(types.size(), 42u);
    EXPECT_EQ(types.front()->Mask, L"*.temp") << "*.diz and *.tmp were removed";
    EXPECT_EQ(types.back()->Mask, L"*.new");
    EXPECT_EQ(types.back()->Level, 2);
    dlg.reset();

    // The page saves the list in its order; the next read gives it back.
    page->SaveSettings();
    ASSERT_TRUE(classlib::FileExists(JunkTypes::TypesFileName(page->DataFolder())));
    TJunkTypeList back;
    JunkTypes::LoadTypes(page->DataFolder(), back);
    ASSERT_EQ(back.size(), 42u);
    EXPECT_EQ(back.front()->Mask, L"*.temp");
    EXPECT_EQ(back.back()->Mask, L"*.new");
    EXPECT_EQ(back.back()->LSummary, L"New junk");
    EXPECT_TRUE(back.back()->Checked);
}

// The sizes as the page shows them.
TEST_F(AdvCleanPage, SizeTexts) {
    for (auto [size, text] : {std::pair<int64_t, const wchar_t*>{1023, L"1,023 Bytes"}, {1024, L"1.0 KB"},
                              {1073741823, L"1,024.0 MB"}, {1073741824, L"1.0 GB"}})
        EXPECT_EQ(AdvancedClean::SizeText(size), text);
}
