// The large file finder page on a test host. The drive letter R: of the test
// prefix holds a copy of the files of ntfs512.img (make-images.sh maps it, with sparse files around
// the 10 MiB floor under R:\Big), and the raw volume of R: is that image, read through the volume
// seam; every other drive reads as unreadable raw, so the page would walk it, but the tests choose
// only R:. The Linux root's drive is removed by the scripts and must not be offered.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/DialogSeam.h"
#include "app/SystemWork.h"
#include "app/cleaner/uBigFile.h"
#include "tests/app/SteppingScanClock.h"
#include "app/cleaner/uTabSysClean.h"
#include "app/cleaner/ubfConfig.h"
#include "classlib/SysUtils.h"
#include "system/DiskScaner.h"
#include "system/FolderWalkScaner.h"
#include "tests/app/UsersDocuments.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/CellCheck.h"
#include "public/PathAtUse.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/GateAfterStop.h"
#include "tests/support/InputDriver.h"
#include "tests/support/MusicLeftOut.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/support/TestSupport.h"
#include "tests/app/NoSystemWork.h"
#include "tests/app/TestPageHost.h"
#include "tests/app/TestPageWindow.h"

using namespace classlib;
using namespace kelmtest;
using uFastFindHelper::TFileItem;

namespace {

const std::wstring kImage = L"C:\\tests\\images\\ntfs512.img";

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
std::string Narrow(const std::wstring& w) { return WideToUtf8(w); }

using apptest::NoSystemWork;

// Every file below Folder as path -> size (no reparse point is entered).
void ListTree(const std::wstring& folder, std::map<std::wstring, int64_t>& out) {
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[path + L"\\"] = -1;
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) ListTree(path, out);
        } else {
            out[path] = (static_cast<int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

// A reader that holds every read past the boot sector until Gate is set.
class TGatedReader : public DiskScaner::IVolumeReader {
public:
    TGatedReader(std::unique_ptr<DiskScaner::IVolumeReader> inner, HANDLE gate) : inner_(std::move(inner)), gate_(gate) {}
    bool IsOpen() const override { return inner_->IsOpen(); }
    DWORD Read(void* b, DWORD n, int64_t at) override {
        if (at != 0) WaitForSingleObject(gate_, INFINITE);
        return inner_->Read(b, n, at);
    }
    int64_t Size() const override { return inner_->Size(); }

private:
    std::unique_ptr<DiskScaner::IVolumeReader> inner_;
    HANDLE gate_;
};

// What the exclusions dialog showed while it was up, and the page that opened it.
TFrmBigFile* g_page = nullptr;
std::vector<std::wstring> g_rowPaths;
bool g_removeWasEnabled = true;

// Runs inside the dialog's modal loop: notes its rows, keeps a screenshot, checks the first row,
// clicks "Remove" and closes the dialog.
void DriveExclusionsDialog() {
    TFrmBFConfig* dlg = g_page ? g_page->ExConfig : nullptr;
    if (!dlg) return;
    for (int i = 0; i < dlg->lstfile->GetItemCount(); ++i) g_rowPaths.push_back(dlg->lstfile->GetItem(i)->UserText);
    g_removeWasEnabled = dlg->BtnRemove->Enabled();
    RECT r;
    GetWindowRect(dlg->Handle(), &r);
    SaveResult(GrabScreen(r), L"bigfile_exclusions_screen.png");
    if (dlg->dfrm1->BackBuffer) {
        EXPECT_TRUE(HasContent(*dlg->dfrm1->BackBuffer, 0.2));
        SaveResult(*dlg->dfrm1->BackBuffer, L"bigfile_exclusions_buffer.png");
    }
    if (dlg->lstfile->GetItemCount() > 0) dlg->lstfile->GetItem(0)->SetChecked(true);
    dlg->UpdateButtons();
    EXPECT_TRUE(dlg->BtnRemove->Enabled());
    testinput::Click(*dlg->BtnRemove);
    dlg->SetModalResult(classlib::mrOk);
}

// R: holds copies of the image's files, so the IDs of the files on R: are not the record numbers
// the raw scan of the image read (on a real volume they are the same). The items take the IDs of
// the copies, as a scan of R: itself would have given them, so the delete knows the listed files.
void AdoptIdsOfTheCopies(uFastFindHelper::TScanHelper& h) {
    for (int i = 0; i < h.GetItemCount(); ++i) {
        uFastFindHelper::TFileItem* item = h.GetItem(i);
        const std::wstring path = item->Folder + item->Name;
        HANDLE f = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (f == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(f, &info)) {
            item->Identity.FileId = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
            item->Identity.FileIdBits = 64;
        }
        CloseHandle(f);
    }
}

class BigFilePage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Exists(L"R:\\Big\\exact.avi") || !Exists(kImage))
            GTEST_SKIP() << "R: is not mapped to the image's files (make-images.sh needs ntfs-3g and FUSE)";
        // The scripts remove the prefix's link to the Linux root before any test runs.
        ASSERT_FALSE(testsupport::LinuxRootMapped()) << "the Linux root must not be a drive of the test prefix";
        SystemWork::SetApi(std::make_shared<NoSystemWork>());
        DialogSeam::SetHandler([this](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
            dialogs.push_back(r);
            a.Result = r.Kind == DialogSeam::TDialogKind::MessageBox ? answer : 1;
            a.Path = savePath;
            return true;
        });
        DiskScaner::SetPrivilegeRequest([](const std::wstring&) { return true; });
        DiskScaner::SetVolumeOpener([this](wchar_t drive) -> std::unique_ptr<DiskScaner::IVolumeReader> {
            if (towupper(drive) != L'R') return nullptr;
            auto reader = DiskScaner::OpenVolumeReader(kImage);
            if (gate) return std::make_unique<TGatedReader>(std::move(reader), gate);
            return reader;
        });
        prog = dir.Path() + L"\\";
        CreateDirectoryW((prog + L"Languages").c_str(), nullptr);
        CopyFileW((GetModuleFolder() + L"bin\\Languages\\English.ini").c_str(), (prog + L"Languages\\English.ini").c_str(),
                  FALSE);
    }
    void TearDown() override {
        window.reset();
        DialogSeam::SetHandler(nullptr);
        DiskScaner::SetVolumeOpener(nullptr);
        DiskScaner::SetPrivilegeRequest(nullptr);
        SystemWork::SetApi(nullptr);
        if (gate) CloseHandle(gate);
    }
    // Makes the large file finder on a test host in English, as the Cleaner section makes it, and
    // waits for the page's drive list. ListFile, when given, is the data folder's list of ignored
    // files before the page is made. Message boxes are logged with the dialogs and get Answer.
    TFrmBigFile* OpenPage(const std::string& locations = "Local Hard Drives(R:\\ )", const std::string& listFile = {}) {
        window.reset();
        window = std::make_unique<apptest::TTestPageWindow>(
            710, 490, prog, "[General]\r\nLanguage=English\r\nLocationsBig=" + locations + "\r\n");
        window->Host.UseLanguage(prog + L"Languages\\English.ini");
        window->Host.Answer = [this](const apptest::TLoggedBox& b) {
            DialogSeam::TDialogRequest r;
            r.Kind = DialogSeam::TDialogKind::MessageBox;
            r.Text = b.Text;
            r.Type = b.Type;
            r.Buttons = b.Buttons;
            dialogs.push_back(r);
            return answer;
        };
        if (!listFile.empty()) classlib::WriteFileBytes(window->Host.DataFolder() + L"bigfileList.txt", listFile);
        auto* page = window->Make<TFrmBigFile>();
        if (!page || !PumpUntil([&] { return page->Scanner() && page->cbbdir->Enabled(); }, 10000)) return nullptr;
        page->ShellRun = [this](const std::wstring& f, const std::wstring& p) { shell.push_back(f + L"|" + p); };
        return page;
    }
    // "Search", or "Search again" once rows are listed (the main button deletes then).
    bool Search(TFrmBigFile& page) {
        testinput::Click(page.vtfiles->GetItemCount() > 0 ? *page.btnrescan : *page.btnScan);
        return PumpUntil([&] { return !page.Searching() && page.Scanner()->State == 0; }, 60000);
    }
    // Listed rows as folder + name -> size.
    static std::map<std::wstring, int64_t> Rows(const TFrmBigFile& page) {
        std::map<std::wstring, int64_t> rows;
        for (int i = 0; i < page.vtfiles->GetItemCount(); ++i) {
            auto* item = static_cast<TFileItem*>(page.vtfiles->GetItem(i)->Data);
            rows[item->Folder + item->Name] = item->Size;
        }
        return rows;
    }
    // A click on the row's check box (the rows of these tests all fit on screen; they are laid out
    // as they are painted).
    static void ClickBox(TFrmBigFile& page, kelm::TKelmLvItem* row) {
        ASSERT_NE(row, nullptr);
        UpdateWindow(page.vtfiles->Handle());
        const bool was = row->Checked;
        testinput::Click(*page.vtfiles, testinput::RowCheckPoint(*page.vtfiles, page.vtfiles->IndexOf(row)));
        EXPECT_NE(row->Checked, was) << "a click on the box turns the check";
    }
    // A click on row Index selects it alone, a right click there opens the menu, then the menu item
    // of that name.
    static void ChooseFromMenu(TFrmBigFile& page, int index, const std::wstring& name) {
        UpdateWindow(page.vtfiles->Handle());
        testinput::Click(*page.vtfiles, testinput::RowPoint(*page.vtfiles, index));
        testinput::RightClick(*page.vtfiles, testinput::RowPoint(*page.vtfiles, index));
        EXPECT_TRUE(testinput::ClickMenuItem(*page.pmfile, name)) << Narrow(name);
    }
    static kelm::TKelmLvItem* RowOf(const TFrmBigFile& page, const std::wstring& path) {
        for (int i = 0; i < page.vtfiles->GetItemCount(); ++i) {
            auto* item = static_cast<TFileItem*>(page.vtfiles->GetItem(i)->Data);
            if (item->Folder + item->Name == path) return page.vtfiles->GetItem(i);
        }
        return nullptr;
    }
    void Shot(const std::wstring& name) {
        EXPECT_FALSE(window->Screenshot(name + L"_screen.png").empty());
        EXPECT_TRUE(HasContent(window->Window().Buf()));
        SaveResult(window->Window().Buf(), name + L"_buffer.png");
    }
    std::wstring Data() const { return window->Host.DataFolder(); }
    std::wstring MessageTexts() const {
        std::wstring all;
        for (const auto& d : dialogs)
            if (d.Kind == DialogSeam::TDialogKind::MessageBox) all += d.Text + L"\n";
        return all;
    }

    testsupport::TempDir dir;
    std::wstring prog, savePath;
    std::vector<std::wstring> shell;   // what the page opened through the shell: file|params
    int answer = 6;   // Yes
    HANDLE gate = nullptr;   // when set, reads of R: past its boot sector wait for it
    std::vector<DialogSeam::TDialogRequest> dialogs;
    std::unique_ptr<apptest::TTestPageWindow> window;
};

// The search lists every file of 10 MiB or more, read raw from the volume or, where the volume
// cannot be read raw, by walking its folders: one byte less is not listed, nor a kind of file that is
// never listed; nothing is checked afterwards, and the result text gives the count, size and time.
TEST_F(BigFilePage, ListsFilesOfTenMiBAndMoreReadRawOrByWalking) {
    TFrmBigFile* page = OpenPage();
    ASSERT_NE(page, nullptr) << "the Cleaner section's fifth tab opens the large file finder";
    for (const auto& d : page->Drives()) EXPECT_FALSE(testsupport::OnLinuxRoot({d->Letter, L':'}));
    ASSERT_EQ(page->cbbdir->GetCount(), static_cast<int>(page->Drives().size()));
    for (const auto& d : page->Drives()) EXPECT_EQ(d->Checked, d->Letter == L'R') << char(d->Letter);
    EXPECT_EQ(page->cbbdir->Text(), L"Local Hard Drives(R:\\ )");
    Shot(L"bigfile_idle");

    struct Case {
        const char* what;
        int kind;   // the file-system kind the drive is given before the search
    };
    for (const Case& c : {Case{"raw volume", DiskScaner::fskNtfs}, Case{"folder walk", DiskScaner::fskNone}}) {
        SCOPED_TRACE(c.what);
        page->Scanner()->FindDrive(L'R')->FileSystemKind = c.kind;
        ASSERT_TRUE(Search(*page));
        EXPECT_EQ(page->ChosenDrives().size(), 1u);
        EXPECT_EQ(page->g1->Max(), 100);
        const auto rows = Rows(*page);
        const std::map<std::wstring, int64_t> expected{
            {L"R:\\Big\\exact.avi", 10485760},  {L"R:\\Big\\movie.mkv", 30 << 20}, {L"R:\\Big\\held.iso", 12 << 20},
            {L"R:\\Big\\keep.mp4", 15 << 20},   {L"R:\\sparse.bin", 50 << 20},
        };
        EXPECT_EQ(rows, expected);
        // Largest first; nothing checked; "Delete" waits for a check.
        for (int i = 1; i < page->vtfiles->GetItemCount(); ++i)
            EXPECT_GE(static_cast<TFileItem*>(page->vtfiles->GetItem(i - 1)->Data)->Size,
                      static_cast<TFileItem*>(page->vtfiles->GetItem(i)->Data)->Size);
        for (int i = 0; i < page->vtfiles->GetItemCount(); ++i) EXPECT_FALSE(page->vtfiles->GetItem(i)->Checked);
        EXPECT_EQ(page->btnScan->Caption(), L"Delete");
        EXPECT_FALSE(page->btnScan->Enabled());
        EXPECT_TRUE(page->btnrescan->Visible());
        EXPECT_TRUE(page->pht1->Visible());
        EXPECT_FALSE(window->Host.Busy);
        const std::wstring text = page->lblinfo->GetText();
        EXPECT_EQ(text.rfind(L"5 big files found, taking 117.0 MB of disk space. Duration: ", 0), 0u) << Narrow(text);
        ASSERT_NE(RowOf(*page, L"R:\\Big\\exact.avi"), nullptr);
        const auto* exact = RowOf(*page, L"R:\\Big\\exact.avi");
        EXPECT_EQ(exact->Caption, L"exact.avi");
        EXPECT_EQ(exact->GetSubItem(0)->Caption, L"10.0 MB");
        EXPECT_EQ(exact->GetSubItem(2)->Caption, L".avi");
        EXPECT_EQ(exact->GetSubItem(3)->Caption, L"R:\\Big\\");
    }

    // Checking two rows: the text gives their count and size, and "Delete" is offered.
    ClickBox(*page, RowOf(*page, L"R:\\Big\\exact.avi"));
    ClickBox(*page, RowOf(*page, L"R:\\Big\\keep.mp4"));
    EXPECT_TRUE(page->btnScan->Enabled());
    EXPECT_TRUE(page->btnignore->Enabled());
    EXPECT_EQ(page->lblinfo->GetText(), L"You have 2 files selected, the deletion of which will help you get 25.0 MB Disk space.");
    Shot(L"bigfile_results");
    ChooseFromMenu(*page, 0, L"pmInvert");
    EXPECT_EQ(page->lblinfo->GetText(), L"You have 3 files selected, the deletion of which will help you get 92.0 MB Disk space.");
    ChooseFromMenu(*page, 0, L"pmNone");
    EXPECT_FALSE(page->btnScan->Enabled());
    for (int i = 0; i < page->vtfiles->GetItemCount(); ++i) EXPECT_FALSE(page->vtfiles->GetItem(i)->Checked);
    // A double click on a row opens Explorer at its file.
    testinput::DoubleClick(*page->vtfiles, testinput::RowPoint(*page->vtfiles, 1));
    {
        auto* item = static_cast<TFileItem*>(page->vtfiles->GetItem(1)->Data);
        EXPECT_EQ(shell, (std::vector<std::wstring>{L"explorer|/e, /select, \"" + item->Folder + item->Name + L"\""}));
    }
    shell.clear();

    // The row menu: what is enabled when it opens, and its items act on the rows.
    auto menu = [&] {
        std::map<std::wstring, bool> enabled;
        bool canShow = false;
        page->pmfile->OnBeforPopup(page->pmfile, canShow);
        EXPECT_TRUE(canShow);
        for (int i = 0; i < page->pmfile->GetCount(); ++i) enabled[page->pmfile->GetItem(i)->Name] = page->pmfile->GetItem(i)->Enabled;
        return enabled;
    };
    page->vtfiles->ClearSelection();
    auto enabled = menu();
    EXPECT_FALSE(enabled[L"pmDelete"]);
    EXPECT_FALSE(enabled[L"pmIgnore"]);
    EXPECT_FALSE(enabled[L"pmGo"]);
    EXPECT_TRUE(enabled[L"pmAll1"]);
    EXPECT_TRUE(enabled[L"pmExport"]);
    page->vtfiles->GetItem(0)->SetSelected(true);
    enabled = menu();
    EXPECT_TRUE(enabled[L"pmIgnore"]);
    EXPECT_TRUE(enabled[L"pmGo"]);
    testinput::RightClick(*page->vtfiles, testinput::RowPoint(*page->vtfiles, 0));
    ASSERT_TRUE(testinput::ClickMenuItem(*page->pmfile, L"pmAll1"));
    EXPECT_TRUE(menu()[L"pmDelete"]);
    EXPECT_EQ(page->lblinfo->GetText(), L"You have 5 files selected, the deletion of which will help you get 117.0 MB Disk space.");
    ChooseFromMenu(*page, 0, L"pmNone");

    // Header clicks: the first click on a column sorts it descending, the next one ascending.
    struct Sort {
        int column;
        const wchar_t* first;
    };
    for (const Sort& c : {Sort{0, L"sparse.bin"}, Sort{0, L"exact.avi"}, Sort{1, L"sparse.bin"}, Sort{1, L"exact.avi"},
                          Sort{4, L"exact.avi"}, Sort{4, L"sparse.bin"}}) {
        testinput::Click(*page->vtfiles, testinput::ColumnHeadPoint(*page->vtfiles, c.column));
        std::wstring first = page->vtfiles->GetItem(0)->Caption;
        if (c.column == 4) first = static_cast<TFileItem*>(page->vtfiles->GetItem(0)->Data)->Folder == L"R:\\" ? L"sparse.bin" : L"exact.avi";
        EXPECT_EQ(first, c.first) << c.column;
    }

    // The export: one line per row in the list's order, a name without extension gets ".txt".
    savePath = dir.File(L"big report");
    answer = 7;
    testinput::Click(*page->btnExport);
    // The save dialog opens in the user's documents, not in the program's folder.
    EXPECT_EQ(apptest::LastSaveProposal(dialogs), apptest::UsersDocuments(L"QeltOrbix_BigFilesReport.txt"));
    std::string expected;
    for (int i = 0; i < page->vtfiles->GetItemCount(); ++i) {
        auto* item = static_cast<TFileItem*>(page->vtfiles->GetItem(i)->Data);
        expected += Narrow(item->Folder + item->Name) + "\r\n";
    }
    EXPECT_EQ(testsupport::ReadBytes(savePath + L".txt"), expected);
    EXPECT_NE(MessageTexts().find(L"exported to " + savePath + L".txt"), std::wstring::npos);
    EXPECT_TRUE(shell.empty()) << "answered No: the report is not opened";
    // The menu's export, answered Yes, opens the report.
    savePath = dir.File(L"menu report.txt");
    answer = 6;
    ChooseFromMenu(*page, 0, L"pmExport");
    EXPECT_EQ(testsupport::ReadBytes(savePath), expected);
    EXPECT_EQ(shell, (std::vector<std::wstring>{savePath + L"|"}));

    // Another long job keeps the search from starting.
    dialogs.clear();
    window->Host.Busy = true;
    testinput::Click(*page->btnrescan);
    EXPECT_FALSE(page->Searching());
    EXPECT_EQ(MessageTexts(), L"Please wait for another scanning finish.\n");
    window->Host.Busy = false;
}

// The search leaves out the never-listed kinds, the system's folders and every System Volume
// Information folder, and asks for 10 MiB at least.
TEST_F(BigFilePage, FilterLeavesOutSystemFoldersAndNeverListedKinds) {
    TFrmBigFile* page = OpenPage();
    ASSERT_NE(page, nullptr);
    page->IgnoreList.Add(L"R:\\Big\\keep.mp4");
    page->BuildFilter();
    EXPECT_EQ(page->Scanner()->MinSize, 10485760);
    ASSERT_TRUE(page->Filter().Masks.has_value());
    EXPECT_EQ(*page->Filter().Masks, std::vector<std::wstring>{L"*.*"});
    std::map<std::wstring, int> kinds;
    for (const auto& x : page->Filter().Exclusions) kinds[LowerCase(x.Text)] = x.Kind;
    wchar_t windir[MAX_PATH] = {};
    GetWindowsDirectoryW(windir, MAX_PATH);
    // Both program folders, the 32-bit one too (a 64-bit process's variables name only the other).
    auto known = [](REFKNOWNFOLDERID id) {
        PWSTR raw = nullptr;
        std::wstring path = SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &raw)) && raw ? raw : L"";
        CoTaskMemFree(raw);
        return LowerCase(path);
    };
    const std::wstring programs = known(FOLDERID_ProgramFiles), programsX86 = known(FOLDERID_ProgramFilesX86);
    ASSERT_FALSE(programsX86.empty());
    ASSERT_NE(programs, programsX86) << "the prefix has two program folders";
    struct Case {
        std::wstring text;
        int kind;
    };
    const Case cases[] = {
        {L"r:\\big\\keep.mp4", 1},
        {LowerCase(std::wstring(windir) + L"\\"), 0},
        {L"c:\\system volume information\\", 0},
        {L"r:\\system volume information\\", 0},
        {programs + L"\\", 0},
        {programsX86 + L"\\", 0},
        {L"*.msi", 2},
        {L"*.sys", 2},
        {L"*.dll", 2},
    };
    for (const Case& c : cases) {
        auto it = kinds.find(c.text);
        ASSERT_NE(it, kinds.end()) << Narrow(c.text);
        EXPECT_EQ(it->second, c.kind) << Narrow(c.text);
    }
    for (const auto& [text, kind] : kinds) EXPECT_EQ(text.find(L'%'), std::wstring::npos) << Narrow(text);
    EXPECT_EQ(std::count_if(page->Filter().Exclusions.begin(), page->Filter().Exclusions.end(),
                            [](const auto& x) { return x.Kind == 2; }),
              54);
}

// Makes a file of Size bytes (its length set, its content never read by the search).
void MakeSized(const std::wstring& path, int64_t size) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << Narrow(path);
    LARGE_INTEGER at;
    at.QuadPart = size;
    EXPECT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h));
    CloseHandle(h);
}

// Files a user keeps in Documents and Downloads are found on C:, whose volume cannot be read raw
// here (no reader is put in its place, as the program meets it) and is walked folder by folder: a
// 30 MB video and a 15 MB archive are listed, and the result line says what was found. The user's
// folders are those below the test's profile folder (the prefix's own lead to the Linux home,
// outside the profile folder, and are not entered).
TEST_F(BigFilePage, FindsLargeFilesInTheUsersFoldersOfADriveItWalks) {
    DiskScaner::SetVolumeOpener(nullptr);
    DiskScaner::SetPrivilegeRequest(nullptr);
    testsupport::TempDir profileDir;
    auto places = std::make_shared<testsupport::TTestPlaces>();
    places->Profile = profileDir.Path();
    testsupport::ScopedPlaces scoped(places);
    const std::wstring documents = places->KnownFolder(FOLDERID_Documents);
    const std::wstring downloads = places->KnownFolder(FOLDERID_Downloads);
    ASSERT_TRUE(ForceDirectories(documents));
    ASSERT_TRUE(ForceDirectories(downloads));
    const std::wstring video = documents + L"\\" + testsupport::UniqueName(L"holiday") + L".mp4";
    const std::wstring archive = downloads + L"\\" + testsupport::UniqueName(L"photos") + L".zip";
    MakeSized(video, 30LL << 20);
    MakeSized(archive, 15LL << 20);
    struct Remove {
        std::vector<std::wstring> paths;
        ~Remove() {
            for (const auto& p : paths) DeleteFileW(p.c_str());
        }
    } remove{{video, archive}};

    TFrmBigFile* page = OpenPage("Local Hard Drives(C:\\ )");
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->Scanner()->FindDrive(L'C'), nullptr);
    ASSERT_TRUE(Search(*page));
    const auto rows = Rows(*page);
    // Under Wine the shell folders are links to the user's home, several to the same place: a file
    // is listed once, under whichever of them led to it first.
    const std::vector<std::wstring> shellFolders = FolderWalkScaner::UserShellFolders(L'C');
    auto listed = [&](const std::wstring& path) {
        const std::wstring name = path.substr(path.rfind(L'\\') + 1);
        for (const auto& [p, size] : rows) {
            if (SameText(p, path)) return size;
            for (const std::wstring& folder : shellFolders)
                if (SameText(p, folder + name)) return size;
        }
        return int64_t(-1);
    };
    std::wstring all;
    for (const auto& [p, size] : rows) all += p + L"\n";
    EXPECT_EQ(listed(video), 30LL << 20) << Narrow(video) << "\n" << Narrow(all);
    EXPECT_EQ(listed(archive), 15LL << 20) << Narrow(archive);
    int times = 0;
    for (const auto& [p, size] : rows) times += p.ends_with(video.substr(video.rfind(L'\\')));
    EXPECT_EQ(times, 1) << "listed once";
    EXPECT_EQ(page->lblinfo->GetText().rfind(std::to_wstring(rows.size()) + L" big files found", 0), 0u)
        << Narrow(page->lblinfo->GetText());
    Shot(L"bigfile_users_folders");
}

// A user folder whose default place leads outside the profile folder is not entered, and the page
// says so after the search: the caution strip names the folder and why, on as many lines as it takes.
// (The folder is a link only through the seam: this Wine makes no junctions.)
TEST_F(BigFilePage, AUserFolderTheSearchLeavesOutIsNamedWithItsReason) {
    DiskScaner::SetVolumeOpener(nullptr);
    DiskScaner::SetPrivilegeRequest(nullptr);
    testsupport::TMusicLeftOut left;
    const std::wstring& music = left.Music;
    ASSERT_TRUE(DirectoryExists(music));
    ASSERT_EQ(left.LeftOutByTheWalk().size(), 1u) << "the precondition: the walk refuses the folder";

    TFrmBigFile* page = OpenPage("Local Hard Drives(C:\\ )");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Search(*page));
    ASSERT_TRUE(page->pht1->Visible());
    EXPECT_EQ(page->Scanner()->FindDrive(L'C')->FileSystemKind, DiskScaner::fskNone) << "walked";
    EXPECT_EQ(page->Scanner()->LeftOutPlaces().size(), 1u);
    const std::wstring hint = page->pht1->HintStr();
    EXPECT_NE(hint.find(L"Left out of the scan: " + music + L" ("), std::wstring::npos) << Narrow(hint);
    EXPECT_NE(hint.find(L"be cautious"), std::wstring::npos) << "the caution stays: " << Narrow(hint);
    EXPECT_GT(page->pht1->Height(), 30) << "more than one line";
    for (const auto& [path, size] : Rows(*page)) EXPECT_FALSE(PathAtUse::IsSameOrInside(path, left.Elsewhere.Path()));
    Shot(L"bigfile_left_out");
}

// The Cleaner section's tab buttons leave the page and come back to it after a search: the strip
// still names the folder the search left out, on the lines it takes, and the columns keep the widths
// the results gave them (the strip fell back to the caution alone in a band of the old height, and
// the columns to their designed widths, which cut the name and the time).
TEST_F(BigFilePage, TheLeftOutPlacesAndTheColumnsStayWhenTheSectionShowsThePageAgain) {
    DiskScaner::SetVolumeOpener(nullptr);
    DiskScaner::SetPrivilegeRequest(nullptr);
    testsupport::TMusicLeftOut left;
    ASSERT_EQ(left.LeftOutByTheWalk().size(), 1u) << "the precondition: the walk refuses the folder";
    // A file of a long name in the profile's documents, listed by the walk.
    const std::wstring documents = left.Places->KnownFolder(FOLDERID_Documents);
    ASSERT_TRUE(ForceDirectories(documents));
    const std::wstring video = documents + L"\\" + testsupport::UniqueName(L"holiday-video-copy-of-the-long-name") + L".mp4";
    MakeSized(video, 11LL << 20);
    struct Remove {
        std::wstring path;
        ~Remove() { DeleteFileW(path.c_str()); }
    } remove{video};

    window = std::make_unique<apptest::TTestPageWindow>(
        880, 490, prog, "[General]\r\nLanguage=English\r\nLocationsBig=Local Hard Drives(C:\\ )\r\n");
    window->Host.UseLanguage(prog + L"Languages\\English.ini");
    int remembered = -1;
    auto* shell = window->Make<TFrmTabSysClean>(&remembered);
    testinput::Click(*shell->Tabs[4]);
    auto* page = dynamic_cast<TFrmBigFile*>(shell->Pages[4]);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return page->Scanner() && page->cbbdir->Enabled(); }, 10000));
    ASSERT_TRUE(Search(*page));
    ASSERT_TRUE(page->pht1->Visible());
    ASSERT_GT(page->vtfiles->GetItemCount(), 0);
    const std::wstring hint = page->pht1->HintStr();
    ASSERT_NE(hint.find(L"Left out of the scan: " + left.Music), std::wstring::npos) << Narrow(hint);
    const int height = page->pht1->Height();
    std::vector<int> widths;
    for (int c = 0; c < page->vtfiles->GetColumnCount(); ++c) widths.push_back(page->vtfiles->GetColumn(c)->Width);

    testinput::Click(*shell->Tabs[2]);
    ASSERT_FALSE(page->Visible());
    testinput::Click(*shell->Tabs[4]);
    ASSERT_TRUE(page->Visible());
    EXPECT_EQ(page->pht1->HintStr(), hint);
    EXPECT_EQ(page->pht1->Height(), height);
    ASSERT_EQ(page->vtfiles->GetColumnCount(), static_cast<int>(widths.size()));
    for (int c = 0; c < page->vtfiles->GetColumnCount(); ++c) EXPECT_EQ(page->vtfiles->GetColumn(c)->Width, widths[c]) << c;
    Shot(L"bigfile_shown_again");
}

// A search that finds nothing says so in its result line (the count, the size and the time) instead
// of the page's slogan, and a second click on "Search" searches again and says so again.
// The headline is wider than its line at the default size: it wraps onto a second line above the
// search location, where its end is drawn (it was cut). In a wider window it takes one line again,
// at the bar's designed place.
TEST_F(BigFilePage, TheHeadlineWrapsWhereItIsCutAndTakesOneLineWhenThereIsRoom) {
    TFrmBigFile* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->lblinfo->Visible());
    EXPECT_TRUE(page->InfoLine.Wrapped());
    Pump(50);
    const RECT r = page->lblinfo->GetRootRect();
    EXPECT_LE(page->lblinfo->Top() + page->lblinfo->Height(), page->cbbdir->Top()) << "clear of the drive box";
    EXPECT_GT(testsupport::CountInk(window->Window().Buf(), RECT{r.left, r.top + 16, r.right, r.bottom}), 10)
        << "the second line of the headline";
    EXPECT_FALSE(page->lblinfo->ShowHint) << "shown whole";
    Shot(L"bigfile_headline");

    window->Resize(710 + 250, 490);
    EXPECT_FALSE(page->InfoLine.Wrapped());
    EXPECT_EQ(page->lblinfo->Top(), 12) << "the bar's one-line place";
    EXPECT_EQ(page->lblinfo->Height(), 22);
    Shot(L"bigfile_headline_wide");
}

// The pixels of the band in the middle of the list where an empty list draws its text, as the
// window shows them.
std::vector<classlib::TColor32> ListMiddleOf(apptest::TTestPageWindow& window, TFrmBigFile& page) {
    const RECT r = page.vtfiles->GetRootRect();
    const int mid = (r.top + r.bottom) / 2;
    std::vector<classlib::TColor32> band;
    for (int y = mid - 12; y < mid + 16; ++y)
        for (int x = r.left; x < r.right; ++x) band.push_back(window.Window().Buf().PixelS(x, y));
    return band;
}

TEST_F(BigFilePage, ASearchThatFindsNothingSaysSo) {
    auto ListMiddle = [this](TFrmBigFile& page) { return ListMiddleOf(*window, page); };
    TFrmBigFile* page = OpenPage();
    ASSERT_NE(page, nullptr);
    const std::wstring slogan = page->lblinfo->GetText();
    EXPECT_EQ(page->EmptyListText(), L"The Fastest Scanning Speed In The World !") << "before a search";
    Pump(50);
    const std::vector<classlib::TColor32> slogan_band = ListMiddle(*page);
    ASSERT_TRUE(Search(*page));
    ASSERT_GT(page->vtfiles->GetItemCount(), 0);
    for (const auto& [path, size] : Rows(*page)) page->IgnoreList.Add(path);
    for (int click = 0; click < 2; ++click) {
        SCOPED_TRACE(click == 0 ? "Search again" : "a second click on Search");
        ASSERT_TRUE(Search(*page));
        EXPECT_EQ(page->vtfiles->GetItemCount(), 0);
        const std::wstring line = page->lblinfo->GetText();
        EXPECT_NE(line, slogan);
        EXPECT_EQ(line.rfind(L"0 big files found, taking ", 0), 0u) << Narrow(line);
        EXPECT_NE(line.find(L"Duration: "), std::wstring::npos) << Narrow(line);
        EXPECT_TRUE(page->btnScan->Visible());
        EXPECT_TRUE(page->btnScan->Enabled()) << "Search can be clicked again";
        EXPECT_EQ(page->btnScan->Caption(), L"Search");
        // The empty list says what the search came to, not the page's slogan, on the screen too.
        EXPECT_EQ(page->EmptyListText(), L"No file of 10 MB or more was found on the drives searched.");
        Pump(50);
        EXPECT_TRUE(ListMiddle(*page) != slogan_band) << "the list still shows the slogan";
    }
    Shot(L"bigfile_nothing_found");
}

// The duration of a search is measured from the click to the list shown, through the scan clock, and
// written as a user reads it (one decimal under ten seconds, never 0 for a search that took time).
TEST_F(BigFilePage, TheDurationIsTheSearchsOwnFromClickToList) {
    TFrmBigFile* page = OpenPage();
    ASSERT_NE(page, nullptr);
    apptest::TSteppingScanClock clock;
    const struct {
        std::int64_t ms;
        const wchar_t* shown;
    } cases[] = {{3800, L"Duration: 3.8 second(s)"}, {12400, L"Duration: 12 second(s)"}, {40, L"Duration: 0.1 second(s)"}};
    for (const auto& c : cases) {
        clock.Step = c.ms;   // the clock moves this far between the click and the end
        ASSERT_TRUE(Search(*page));
        EXPECT_EQ(page->DurationMs(), c.ms);
        const std::wstring line = page->lblinfo->GetText();
        EXPECT_NE(line.find(c.shown), std::wstring::npos) << Narrow(line);
    }
    Shot(L"bigfile_duration");
}

// Ignoring keeps a file out of the next search and puts it in bigfileList.txt; the exclusions dialog
// shows the list (latest first), drops entries whose files are gone, and its "Remove" lets the file be
// found again.
TEST_F(BigFilePage, IgnoredFilesStayOutUntilTheDialogRemovesThem) {
    TFrmBigFile* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->IgnoreList.Count(), 0);
    ASSERT_TRUE(Search(*page));
    ASSERT_NE(RowOf(*page, L"R:\\Big\\movie.mkv"), nullptr);
    ClickBox(*page, RowOf(*page, L"R:\\Big\\movie.mkv"));
    testinput::Click(*page->btnignore);
    EXPECT_EQ(RowOf(*page, L"R:\\Big\\movie.mkv"), nullptr);
    EXPECT_EQ(page->vtfiles->GetItemCount(), 4);
    // A path already on the list: the row goes, the path is not added twice.
    page->IgnoreList.Add(L"r:\\big\\KEEP.mp4");
    ChooseFromMenu(*page, page->vtfiles->IndexOf(RowOf(*page, L"R:\\Big\\keep.mp4")), L"pmIgnore");
    EXPECT_EQ(RowOf(*page, L"R:\\Big\\keep.mp4"), nullptr);
    EXPECT_EQ(page->IgnoreList.Count(), 2);
    page->IgnoreList.Add(L"R:\\Big\\gone.avi");   // a file that does not exist
    page->SaveSettings();
    EXPECT_EQ(testsupport::ReadBytes(Data() + L"bigfileList.txt"), "R:\\Big\\movie.mkv\r\nr:\\big\\KEEP.mp4\r\nR:\\Big\\gone.avi\r\n");

    ASSERT_TRUE(Search(*page));
    EXPECT_EQ(RowOf(*page, L"R:\\Big\\movie.mkv"), nullptr);
    EXPECT_EQ(RowOf(*page, L"R:\\Big\\keep.mp4"), nullptr);
    EXPECT_EQ(page->vtfiles->GetItemCount(), 3);

    // The dialog, opened modally from the page's button and driven while it is up.
    g_page = page;
    g_rowPaths.clear();
    testinput::WhenReady([&] { return page->ExConfig && IsWindowVisible(page->ExConfig->Handle()); }, &DriveExclusionsDialog);
    testinput::Click(*page->BtnExConfig);
    EXPECT_FALSE(testinput::ActionPending()) << "the button opens the dialog";
    EXPECT_EQ(page->ExConfig, nullptr);
    // Latest first, the missing file left out (and off the list).
    EXPECT_EQ(g_rowPaths, (std::vector<std::wstring>{L"r:\\big\\KEEP.mp4", L"R:\\Big\\movie.mkv"}));
    EXPECT_FALSE(g_removeWasEnabled) << "nothing checked yet";
    ASSERT_EQ(page->IgnoreList.Count(), 1);
    EXPECT_EQ(page->IgnoreList[0], L"R:\\Big\\movie.mkv");
    ASSERT_TRUE(Search(*page));
    EXPECT_NE(RowOf(*page, L"R:\\Big\\keep.mp4"), nullptr) << "found again after its removal from the list";
    EXPECT_EQ(RowOf(*page, L"R:\\Big\\movie.mkv"), nullptr);
    page->SaveSettings();
    EXPECT_EQ(testsupport::ReadBytes(Data() + L"bigfileList.txt"), "R:\\Big\\movie.mkv\r\n");
    EXPECT_NE(testsupport::ReadBytes(Data() + L"config.ini").find("LocationsBig="), std::string::npos);
}

// Rows taken off the list by the user leave the line's count and size: after ignoring all rows but
// one, the line gives that row and its size (not the search's total); once the last row goes, the
// line and the empty list say nothing was found no longer, they say where the files went.
TEST_F(BigFilePage, RowsTakenOffTheListLeaveItsCountAndSize) {
    TFrmBigFile* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Search(*page));
    const int found = page->vtfiles->GetItemCount();
    ASSERT_GT(found, 2);
    kelm::TKelmLvItem* last = page->vtfiles->GetItem(found - 1);
    for (int i = 0; i < found - 1; ++i) ClickBox(*page, page->vtfiles->GetItem(i));
    testinput::Click(*page->btnignore);
    ASSERT_EQ(page->vtfiles->GetItemCount(), 1);
    const std::wstring line = page->lblinfo->GetText();
    EXPECT_EQ(line.rfind(L"1 big file found, taking " + last->GetSubItem(0)->Caption + L" of disk space.", 0), 0u)
        << Narrow(line);

    ClickBox(*page, page->vtfiles->GetItem(0));
    testinput::Click(*page->btnignore);
    ASSERT_EQ(page->vtfiles->GetItemCount(), 0);
    EXPECT_EQ(page->lblinfo->GetText(), L"Regularly delete useless big files which occupying Disk space in order to "
                                        L"release more Disk space!");
    EXPECT_EQ(page->EmptyListText(), L"Every file the search listed has been deleted or ignored.");
    EXPECT_TRUE(page->btnScan->Enabled());
    EXPECT_EQ(page->btnScan->Caption(), L"Search");
    Shot(L"bigfile_all_rows_ignored");
    // A new search that finds nothing says so again.
    page->SaveSettings();
    ASSERT_TRUE(Search(*page));
    EXPECT_EQ(page->vtfiles->GetItemCount(), 0);
    EXPECT_EQ(page->EmptyListText(), L"No file of 10 MB or more was found on the drives searched.");
}

// The caution strip closed with its cross gives its room to the list, on the screen too: none of
// the strip's colour is left where it stood.
TEST_F(BigFilePage, TheCautionStripsCrossLeavesNothingOfItOnTheScreen) {
    TFrmBigFile* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Search(*page));
    ASSERT_TRUE(page->pht1->Visible());
    Pump(100);
    const POINT at = testinput::ScreenPoint(*page->pht1, POINT{0, 0});
    const RECT place{at.x, at.y, at.x + page->pht1->Width(), at.y + page->pht1->Height()};
    const classlib::TBitmap32 before = GrabScreen(place);
    const classlib::TColor32 strip = before.Pixel(page->pht1->Width() / 2, 2) & 0x00FFFFFF;
    auto share = [&](const classlib::TBitmap32& shot) {
        int n = 0;
        for (int y = 0; y < shot.Height(); ++y)
            for (int x = 0; x < shot.Width(); ++x) n += (shot.Pixel(x, y) & 0x00FFFFFF) == strip;
        return static_cast<double>(n) / (static_cast<double>(shot.Width()) * shot.Height());
    };
    ASSERT_GT(share(before), 0.5) << "the strip's own colour, read while it shows";
    const RECT cross = page->pht1->CloseRect(), root = page->pht1->GetRootRect();
    testinput::Click(*page->pht1, POINT{(cross.left + cross.right) / 2 - root.left, (cross.top + cross.bottom) / 2 - root.top});
    ASSERT_FALSE(page->pht1->Visible()) << "the cross closes the strip";
    Pump(150);
    const classlib::TBitmap32 after = GrabScreen(place);
    SaveResult(after, L"bigfile_strip_closed_place.png");
    EXPECT_LT(share(after), 0.05) << "the strip is still drawn where it stood";
}

// The list file is read when the page is made; a path the system's code page cannot hold is kept
// whole (the file is then written in Unicode), and an empty list is still written.
TEST_F(BigFilePage, ListFileKeepsEveryPath) {
    TFrmBigFile* page = OpenPage("Local Hard Drives(R:\\ )", "R:\\Big\\movie.mkv\r\nC:\\Old\\a.iso\r\n");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->IgnoreList.Count(), 2);
    EXPECT_EQ(page->IgnoreList[1], L"C:\\Old\\a.iso");
    const std::wstring odd = L"C:\\\u03A9mega\\\u4E2D.bin";
    page->IgnoreList.Add(odd);
    ASSERT_TRUE(page->SaveIgnoreList());
    page->IgnoreList.Clear();
    page->LoadIgnoreList();
    ASSERT_EQ(page->IgnoreList.Count(), 3);
    EXPECT_EQ(page->IgnoreList[2], odd);
    page->IgnoreList.Clear();
    page->SaveSettings();
    EXPECT_TRUE(Exists(Data() + L"bigfileList.txt"));
    page->LoadIgnoreList();
    EXPECT_EQ(page->IgnoreList.Count(), 0);
}

// A search in progress shows its progress and keeps other long jobs out; a stop ends it at once with
// what was found so far, and the page searches again normally.
TEST_F(BigFilePage, StopEndsTheSearchAndTheNextOneRunsNormally) {
    TFrmBigFile* page = OpenPage();
    ASSERT_NE(page, nullptr);
    gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Pump(50);
    const std::vector<classlib::TColor32> sloganBand = ListMiddleOf(*window, *page);
    testinput::Click(*page->btnScan);
    ASSERT_TRUE(page->Searching());
    EXPECT_TRUE(window->Host.Busy) << "other pages wait while this one searches";
    EXPECT_TRUE(page->btncancel->Visible());
    EXPECT_FALSE(page->btnScan->Visible());
    EXPECT_TRUE(page->g1->Visible());
    EXPECT_FALSE(page->cbbdir->Visible());
    EXPECT_EQ(page->lblinfo->GetText(), L"Searching in drive: R:");
    Shot(L"bigfile_searching");
    {
        testsupport::TGateAfterStop opener(gate, page->Scanner()->Stopped);
        testinput::Click(*page->btncancel);
    }
    EXPECT_FALSE(page->Searching());
    EXPECT_FALSE(window->Host.Busy);
    EXPECT_TRUE(page->Scanner()->Stopped);
    EXPECT_EQ(page->vtfiles->GetItemCount(), 0) << "the volume was not read to its end: nothing was filtered yet";
    EXPECT_EQ(page->EmptyListText(), L"The search was stopped before it found a large file.");
    Pump(50);
    EXPECT_TRUE(ListMiddleOf(*window, *page) != sloganBand) << "the empty list still shows the slogan";
    EXPECT_TRUE(page->btnScan->Visible());
    EXPECT_TRUE(page->btnScan->Enabled());
    EXPECT_EQ(page->btnScan->Caption(), L"Search");
    EXPECT_FALSE(page->btncancel->Visible());
    EXPECT_FALSE(page->g1->Visible());
    EXPECT_TRUE(page->cbbdir->Visible());
    ASSERT_TRUE(Search(*page));
    EXPECT_EQ(page->vtfiles->GetItemCount(), 5);
}

// Two drives one after the other: the prefix's C:, which cannot be read raw and is walked, then R:.
// The progress runs to 200, both drives' files are listed, and nothing in the Windows folder is.
TEST_F(BigFilePage, SearchesTheChosenDrivesOneAfterTheOther) {
    TFrmBigFile* page = OpenPage("Local Hard Drives(C:\\; R:\\ )");
    ASSERT_NE(page, nullptr);
    std::vector<wchar_t> chosen;
    for (const auto& d : page->Drives())
        if (d->Checked) chosen.push_back(d->Letter);
    ASSERT_EQ(chosen, (std::vector<wchar_t>{L'C', L'R'}));
    ASSERT_EQ(page->Scanner()->FindDrive(L'C')->FileSystemKind, DiskScaner::fskNone);
    ASSERT_TRUE(Search(*page));
    EXPECT_EQ(page->g1->Max(), 200);
    EXPECT_EQ(page->ScannedDrives(), 1);
    EXPECT_FALSE(window->Host.Busy);
    const auto rows = Rows(*page);
    wchar_t windir[MAX_PATH] = {};
    GetWindowsDirectoryW(windir, MAX_PATH);
    const std::wstring windows = LowerCase(std::wstring(windir) + L"\\");
    for (const auto& [path, size] : rows) {
        EXPECT_NE(LowerCase(path).rfind(windows, 0), 0u) << Narrow(path);
        EXPECT_GE(size, 10485760) << Narrow(path);
        EXPECT_TRUE(path.rfind(L"C:\\", 0) == 0 || path.rfind(L"R:\\", 0) == 0) << Narrow(path);
    }
    for (const wchar_t* p : {L"R:\\Big\\exact.avi", L"R:\\sparse.bin", L"C:\\tests\\images\\ntfs512.tree\\Big\\exact.avi"})
        EXPECT_EQ(rows.count(p), 1u) << Narrow(p);
    for (const wchar_t* p : {L"R:\\Big\\short.avi", L"R:\\Big\\setup.msi", L"C:\\tests\\images\\ntfs512.img",
                             L"C:\\tests\\images\\ntfs512.tree\\Big\\short.avi"})
        EXPECT_EQ(rows.count(p), 0u) << Narrow(p);
}

// A listed file replaced under its name between the search and the delete is not the file that was
// listed: it stays, unticked, the delete counts it as failed and says that it changed (not that it
// is in use). A listed file gone since the search leaves the list without counting as deleted and
// without a word. (Both files are put back as they were afterwards.)
TEST_F(BigFilePage, DeleteLeavesAFileReplacedSinceTheSearch) {
    TFrmBigFile* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Search(*page));
    AdoptIdsOfTheCopies(*page->Scanner());
    std::vector<std::pair<std::wstring, int64_t>> plain;
    for (const auto& [p, s] : Rows(*page))
        if (p != L"R:\\Big\\exact.avi" && p != L"R:\\Big\\movie.mkv" && p != L"R:\\Big\\held.iso") plain.emplace_back(p, s);
    ASSERT_GE(plain.size(), 2u);
    const auto [path, size] = plain[0];
    const std::wstring vanished = plain[1].first;
    ClickBox(*page, RowOf(*page, path));
    ClickBox(*page, RowOf(*page, vanished));
    const std::wstring keep = dir.Path() + L"\\vanished";
    ASSERT_TRUE(CopyFileW(vanished.c_str(), keep.c_str(), FALSE));
    struct TPutBack {
        std::wstring Path, Copy;
        ~TPutBack() {
            if (!Exists(Path)) CopyFileW(Copy.c_str(), Path.c_str(), TRUE);
        }
    } putBack{vanished, keep};
    ASSERT_TRUE(DeleteFileW(vanished.c_str()));
    ASSERT_TRUE(DeleteFileW(path.c_str()));
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, "another file", 12, &written, nullptr);
    CloseHandle(h);
    answer = 6;
    dialogs.clear();
    testinput::Click(*page->btnScan);
    EXPECT_EQ(page->LastDeleted(), 0) << "the file gone since the search was counted as deleted";
    EXPECT_EQ(page->LastFailed(), 1);
    EXPECT_TRUE(Exists(path)) << "the file now under the name is another one";
    ASSERT_NE(RowOf(*page, path), nullptr);
    EXPECT_FALSE(RowOf(*page, path)->Checked) << "the changed file stays ticked for the next delete";
    EXPECT_EQ(RowOf(*page, vanished), nullptr);
    EXPECT_NE(MessageTexts().find(L"The file " + path + L" changed since the search, so it was left alone."), std::wstring::npos)
        << Narrow(MessageTexts());
    EXPECT_EQ(MessageTexts().find(L"may be it was using"), std::wstring::npos) << Narrow(MessageTexts());
    // Back to the listed size for the tests after this one.
    h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end{};
    end.QuadPart = size;
    EXPECT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h));
    CloseHandle(h);
}

// Deleting removes only the checked files, each through the safe delete; a file another program holds
// open is reported by name, counted as failed and stays listed; everything else on R: is unchanged.
TEST_F(BigFilePage, ZDeleteRemovesOnlyCheckedFiles) {
    TFrmBigFile* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Search(*page));
    AdoptIdsOfTheCopies(*page->Scanner());
    std::map<std::wstring, int64_t> before;
    ListTree(L"R:", before);
    const std::wstring held = L"R:\\Big\\held.iso";
    HANDLE h = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HANDLE probe = CreateFileW(held.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(probe, INVALID_HANDLE_VALUE) << "the open handle must keep the file from being deleted";
    const std::set<std::wstring> ticked{L"R:\\Big\\exact.avi", L"R:\\Big\\movie.mkv", held};
    for (const auto& p : ticked) ClickBox(*page, RowOf(*page, p));
    // The delete really takes files from R:; they are put back at the end (with their times), so a
    // repeated or shuffled run finds R: as the image lists it.
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    for (const auto& p : ticked) {
        const std::wstring copy = dir.Path() + L"\\kept" + std::to_wstring(saved.size());
        ASSERT_TRUE(CopyFileW(p.c_str(), copy.c_str(), FALSE)) << Narrow(p);
        saved.emplace_back(p, copy);
    }
    struct TPutBack {
        std::vector<std::pair<std::wstring, std::wstring>>& Files;
        ~TPutBack() {
            for (const auto& [path, copy] : Files)
                if (!Exists(path)) CopyFileW(copy.c_str(), path.c_str(), TRUE);
        }
    } putBack{saved};

    // "No" deletes nothing.
    answer = 7;
    testinput::Click(*page->btnScan);
    EXPECT_TRUE(Exists(L"R:\\Big\\exact.avi"));
    EXPECT_EQ(page->vtfiles->GetItemCount(), 5);

    answer = 6;
    dialogs.clear();
    testinput::Click(*page->btnScan);
    CloseHandle(h);
    EXPECT_EQ(page->LastDeleted(), 2);
    EXPECT_EQ(page->LastFailed(), 1);
    EXPECT_NE(MessageTexts().find(L"Can not delete the file: " + held + L", may be it was using by other application."),
              std::wstring::npos)
        << Narrow(MessageTexts());
    EXPECT_FALSE(Exists(L"R:\\Big\\exact.avi"));
    EXPECT_FALSE(Exists(L"R:\\Big\\movie.mkv"));
    ASSERT_NE(RowOf(*page, held), nullptr);
    EXPECT_TRUE(RowOf(*page, held)->Checked);
    EXPECT_EQ(page->vtfiles->GetItemCount(), 3);
    EXPECT_EQ(page->Scanner()->GetItemCount(), 3);
    std::map<std::wstring, int64_t> after;
    ListTree(L"R:", after);
    before.erase(L"R:\\Big\\exact.avi");
    before.erase(L"R:\\Big\\movie.mkv");
    EXPECT_EQ(after, before) << "every other file is as it was";
    EXPECT_TRUE(page->btnScan->Enabled()) << "a row is still checked";
    EXPECT_EQ(page->lblinfo->GetText(), L"You have 1 file selected, the deletion of which will help you get 12.0 MB Disk space.");
    Shot(L"bigfile_deleted");
}


}  // namespace

namespace {

// The exclusions dialog on its own: three existing files show three rows, the list's last entry
// first; "Select All" and "Remove" empty the list; an empty list leaves every button disabled.
TEST(BigFileExclusions, RowsFollowTheListAndRemoveEmptiesIt) {
    testsupport::TempDir files;
    classlib::TStringList list;
    for (const wchar_t* name : {L"one.iso", L"two.mkv", L"three.avi"}) list.Add(files.WriteFile(name, 2048));
    apptest::TTestPageHost host;
    auto* dlg = new TFrmBFConfig(nullptr, host);
    dlg->IgnoreList = &list;
    dlg->FormShow();
    ASSERT_EQ(dlg->lstfile->GetItemCount(), 3);
    EXPECT_EQ(dlg->lstfile->GetItem(0)->Caption, L"three.avi");
    EXPECT_EQ(dlg->lstfile->GetItem(2)->Caption, L"one.iso");
    EXPECT_EQ(dlg->lstfile->GetItem(0)->GetSubItem(0)->Caption, L"2.0 KB");
    EXPECT_EQ(dlg->lstfile->GetItem(0)->GetSubItem(1)->Caption, L".avi");
    EXPECT_EQ(dlg->lstfile->GetItem(0)->GetSubItem(2)->Caption, files.Path() + L"\\");
    EXPECT_TRUE(dlg->btnall->Enabled());
    EXPECT_FALSE(dlg->BtnRemove->Enabled());
    testinput::Click(*dlg->btnall);
    EXPECT_TRUE(dlg->BtnRemove->Enabled());
    testinput::Click(*dlg->btnnone);
    EXPECT_FALSE(dlg->BtnRemove->Enabled());
    testinput::Click(*dlg->btnall);
    testinput::Click(*dlg->BtnRemove);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(dlg->lstfile->GetItemCount(), 0);
    for (kelm::TKelmButton* b : {dlg->btnall, dlg->btnnone, dlg->BtnRemove}) EXPECT_FALSE(b->Enabled()) << Narrow(b->Name);
    delete dlg;
}

}  // namespace
