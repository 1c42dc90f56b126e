// The file shredder page on a test host: adding paths (dialog, drop, "-shred"), refusals, shredding
// on the engine's worker, hard links and folder links.
#include <gtest/gtest.h>
#include <windows.h>
#include <commdlg.h>
#include <cstdlib>
#include <shlobj.h>

#include <windows.h>

#include "app/DialogSeam.h"
#include "app/privacy/UFileShredder.h"
#include "app/shell/PageKit.h"
#include "engines/IgnoreDirList.h"
#include "public/PublicFuns.h"
#include "tests/support/InputDriver.h"
#include "tests/app/TestPageWindow.h"
#include "tests/app/privacy/PrivacyShot.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/TestSupport.h"

using EraseFile::TDirFileInfo;

namespace {

bool Exists(const std::wstring& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::wstring> Paths(TFrmFileShredder* page) {
    std::vector<std::wstring> out;
    for (const auto& e : page->List()->Items) out.push_back(e->Path);
    return out;
}

TDirFileInfo* Entry(TFrmFileShredder* page, int row) {
    return static_cast<TDirFileInfo*>(page->lvfile->GetItem(row)->Data);
}

DWORD LinkCount(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return ok ? info.nNumberOfLinks : 0;
}

// Holds the engine's worker at the n-th file, before that file is reported or touched, until the
// test lets it go; the page's thread stays free meanwhile.
struct WorkerGate {
    WorkerGate(TFrmFileShredder* page, int at) {
        reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        auto previous = page->Engine()->OnProgress;
        page->Engine()->OnProgress = [this, previous, at](std::int32_t total, std::int32_t number, bool top,
                                                          TDirFileInfo* item) {
            if (number == at) {
                SetEvent(reached);
                WaitForSingleObject(go, 60000);
            }
            if (previous) previous(total, number, top, item);
        };
    }
    ~WorkerGate() {
        SetEvent(go);
        CloseHandle(reached);
        CloseHandle(go);
    }
    // Pumps meanwhile: the worker's messages about the files before are sent to this thread.
    bool Reached() const {
        return kelmtest::PumpUntil([this] { return WaitForSingleObject(reached, 0) == WAIT_OBJECT_0; }, 30000);
    }
    void Release() const { SetEvent(go); }
    HANDLE reached, go;
};

void Shred(TFrmFileShredder* page) {
    page->StartShred();
    page->WaitForEnd();
    ASSERT_FALSE(page->Running());
}

}  // namespace

TEST(ShredderPage, AddsPathsOnceAndRefusesProtectedAndNetworkPaths) {
    testsupport::TempDir dir;
    const std::wstring a = dir.WriteBytes(L"a.txt", "alpha");
    const std::wstring b = dir.WriteBytes(L"b.txt", "beta");
    const std::wstring folder = dir.File(L"sub");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmFileShredder>();
    w.Host.DefaultAnswer = IDYES;   // "Shred" asks first
    EXPECT_FALSE(page->btnErase->Enabled());

    page->AddFiles({a, a, folder + L"\\"});
    EXPECT_EQ(Paths(page), (std::vector<std::wstring>{a, folder}));
    EXPECT_TRUE(Entry(page, 1)->IsFolder);
    EXPECT_EQ(Entry(page, 0)->Name, L"a.txt");
    EXPECT_EQ(page->lvfile->GetItem(1)->ImageIndex, 1);
    EXPECT_TRUE(page->btnErase->Enabled());
    // The same path in another letter case is another entry.
    std::wstring upper = a;
    for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
    page->AddFiles({upper});
    EXPECT_EQ(page->List()->GetCount(), 3);

    // A network path is skipped with its message; the paths after it are still taken.
    page->AddFiles({L"\\\\server\\share\\x.txt", b});
    EXPECT_TRUE(w.Host.ShowedBoxContaining(L"Can't scrub network path."));
    EXPECT_EQ(Paths(page).back(), b);

    // The Windows folder ends the call: nothing after it is added.
    const std::wstring c = dir.WriteBytes(L"c.txt", "gamma");
    const std::wstring windows = PublicFuns::GetWindowsFolder();
    ASSERT_TRUE(IgnoreDirList::IsProtectedFolder(windows));
    const int before = page->List()->GetCount();
    page->AddFiles({windows, c});
    EXPECT_TRUE(w.Host.ShowedBoxContaining(L"includes important system paths"));
    EXPECT_EQ(page->List()->GetCount(), before);
    // "Add Folders": the chosen folder is listed once; a drive root is refused as well.
    std::wstring chosen;
    DialogSeam::SetHandler([&](const DialogSeam::TDialogRequest& req, DialogSeam::TDialogAnswer& ans) {
        if (req.Kind != DialogSeam::TDialogKind::Folder) return false;
        ans.Result = 1;
        ans.Path = chosen;
        return true;
    });
    const std::wstring other = dir.File(L"other");
    ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
    chosen = other + L"\\";
    testinput::Click(*page->btnaddfolder);
    EXPECT_EQ(Paths(page).back(), other);
    EXPECT_TRUE(Entry(page, page->List()->GetCount() - 1)->IsFolder);
    chosen = L"C:\\";
    testinput::Click(*page->btnaddfolder);
    DialogSeam::SetHandler(nullptr);
    EXPECT_EQ(page->List()->GetCount(), before + 1);
    EXPECT_EQ(w.Host.Boxes.back().Type, 1);

    // Remove takes the selected rows with their entries: a row clicked, then "Remove".
    EXPECT_FALSE(page->btndelitem->Enabled()) << "nothing selected";
    testinput::Click(*page->lvfile, testinput::RowPoint(*page->lvfile, 0));
    ASSERT_TRUE(page->lvfile->GetItem(0)->Selected);
    EXPECT_TRUE(page->btndelitem->Enabled());
    testinput::Click(*page->btndelitem);
    EXPECT_EQ(page->List()->GetCount(), before);
    EXPECT_EQ(page->lvfile->GetItemCount(), before);
}

// "Add Files" takes every file chosen in the one dialog; a cancelled dialog adds nothing.
TEST(ShredderPage, AddFilesTakesEveryChosenFile) {
    testsupport::TempDir dir;
    const std::wstring a = dir.WriteBytes(L"a.txt", "alpha");
    const std::wstring b = dir.WriteBytes(L"b.txt", "beta");
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmFileShredder>();
    w.Host.DefaultAnswer = IDYES;   // "Shred" asks first
    bool multi = false, cancel = true;
    DialogSeam::SetHandler([&](const DialogSeam::TDialogRequest& req, DialogSeam::TDialogAnswer& ans) {
        if (req.Kind != DialogSeam::TDialogKind::OpenFile) return false;
        multi = req.MultiSelect;
        ans.Result = cancel ? 2 : 1;
        if (!cancel) ans.Paths = {a, b};
        return true;
    });
    testinput::Click(*page->btnaddfile);
    EXPECT_EQ(page->List()->GetCount(), 0);
    cancel = false;
    testinput::Click(*page->btnaddfile);
    DialogSeam::SetHandler(nullptr);
    EXPECT_TRUE(multi);
    EXPECT_EQ(Paths(page), (std::vector<std::wstring>{a, b}));
}

// A shortcut chosen in the open dialog is listed as itself: the dialog does not follow links, so
// the file a shortcut points to is never listed (nor shredded) in its place.
TEST(ShredderPage, TheOpenDialogDoesNotFollowShortcuts) {
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmFileShredder>();
    w.Host.DefaultAnswer = IDYES;   // "Shred" asks first
    DWORD flags = 0;
    int asked = 0;
    DialogSeam::SetHandler([&](const DialogSeam::TDialogRequest& req, DialogSeam::TDialogAnswer& ans) {
        if (req.Kind != DialogSeam::TDialogKind::OpenFile) return false;
        ++asked;
        flags = req.Flags;
        ans.Result = 2;
        return true;
    });
    testinput::Click(*page->btnaddfile);
    DialogSeam::SetHandler(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(flags & OFN_NODEREFERENCELINKS);
    EXPECT_TRUE(flags & OFN_ALLOWMULTISELECT);
}

namespace {
// The system's dialog window (class #32770) this thread shows, owned by Owner; null while none is.
struct TOwnedDialog {
    HWND Owner = nullptr, Found = nullptr;
};
BOOL CALLBACK FindOwnedDialog(HWND w, LPARAM p) {
    auto* d = reinterpret_cast<TOwnedDialog*>(p);
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    if (IsWindowVisible(w) && std::wstring(cls) == L"#32770" && GetWindow(w, GW_OWNER) == d->Owner) {
        d->Found = w;
        return FALSE;
    }
    return TRUE;
}
HWND ShownDialogOwnedBy(HWND owner) {
    TOwnedDialog d;
    d.Owner = owner;
    EnumThreadWindows(GetCurrentThreadId(), FindOwnedDialog, reinterpret_cast<LPARAM>(&d));
    return d.Found;
}
}  // namespace

// "Add Files" opens the open dialog centred over the main window it belongs to (it came up at that
// window's top-left corner): the window and its rectangle are handed over with the request, and the
// system's dialog itself, shown from a click, comes up with its middle on the window's middle.
TEST(ShredderPage, TheOpenDialogComesUpCentredOverTheMainWindow) {
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmFileShredder>();
    const HWND mainWindow = w.Window().Handle();
    // Away from the screen's corner, so that a dialog at the window's corner is told from a centred one.
    SetWindowPos(mainWindow, nullptr, 120, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    kelmtest::Pump(50);
    RECT windowRect{};
    GetWindowRect(mainWindow, &windowRect);
    DialogSeam::TDialogRequest asked;
    int asks = 0;
    DialogSeam::SetHandler([&](const DialogSeam::TDialogRequest& req, DialogSeam::TDialogAnswer& ans) {
        if (req.Kind != DialogSeam::TDialogKind::OpenFile) return false;
        ++asks;
        asked = req;
        ans.Result = 2;
        return true;
    });
    testinput::Click(*page->btnaddfile);
    DialogSeam::SetHandler(nullptr);
    ASSERT_EQ(asks, 1);
    EXPECT_EQ(asked.Owner, mainWindow);
    EXPECT_TRUE(EqualRect(&asked.CentreOver, &windowRect)) << "centred over the main window as it stands";

    // The system's own dialog, from the same click: its middle on the window's middle.
    RECT dialogRect{};
    bool seen = false;
    testinput::WhenReady([&] { return ShownDialogOwnedBy(mainWindow) != nullptr; },
                         [&] {
                             const HWND d = ShownDialogOwnedBy(mainWindow);
                             seen = true;
                             testinput::Settle(2000);
                             GetWindowRect(d, &dialogRect);
                             RECT both = windowRect;
                             UnionRect(&both, &both, &dialogRect);
                             kelmtest::SaveResult(kelmtest::GrabScreen(both), L"shredder_open_dialog_centred.png");
                             PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
                         });
    testinput::Click(*page->btnaddfile);
    ASSERT_TRUE(seen) << "the open dialog came up";
    EXPECT_EQ(page->List()->GetCount(), 0) << "cancelled: nothing added";
    const int midX = (windowRect.left + windowRect.right) / 2, midY = (windowRect.top + windowRect.bottom) / 2;
    EXPECT_LE(std::abs((dialogRect.left + dialogRect.right) / 2 - midX), 1)
        << "dialog at " << dialogRect.left << "," << dialogRect.top << "; window at " << windowRect.left << ","
        << windowRect.top;
    EXPECT_LE(std::abs((dialogRect.top + dialogRect.bottom) / 2 - midY), 1);
}

TEST(ShredderPage, ShredPathAndDroppedFilesComeFromTheHost) {
    testsupport::TempDir dir;
    const std::wstring given = dir.WriteBytes(L"given.txt", "x");
    const std::wstring dropped = dir.WriteBytes(L"dropped.txt", "y");
    apptest::TTestPageWindow w(710, 485);
    w.Host.ShredPath = given;
    auto* page = w.Make<TFrmFileShredder>();
    EXPECT_EQ(Paths(page), (std::vector<std::wstring>{given}));
    EXPECT_TRUE(w.Host.ShredPath.empty());   // taken once

    // A later start's hand-over and a drop while the page is shown.
    w.Host.ShredPath = dir.File(L"missing.txt");   // does not exist: nothing is listed
    w.Host.DroppedFiles = {dropped, given};
    page->TakeHostFiles();
    EXPECT_EQ(Paths(page), (std::vector<std::wstring>{given, dropped}));
    EXPECT_TRUE(w.Host.DroppedFiles.empty());
}

TEST(ShredderPage, ShredsFilesAndFoldersAndReportsTheResult) {
    testsupport::TempDir dir;
    const std::wstring file = dir.WriteFile(L"secret.bin", 10000);
    const std::wstring folder = dir.File(L"tree");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\inner").c_str(), nullptr));
    dir.WriteFile(L"tree\\one.txt", 100);
    dir.WriteFile(L"tree\\inner\\two.txt", 5000);
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmFileShredder>();
    w.Host.DefaultAnswer = IDYES;   // "Shred" asks first
    page->AddFiles({file, folder});
    Shot(w, L"privacy_shredder_listed.png");
    Shred(page);
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Exists(folder));
    EXPECT_EQ(page->Engine()->ErasedCount, 3);
    EXPECT_EQ(page->Engine()->FailedCount, 0);
    EXPECT_EQ(page->ResultText(), L"Completed! Files shredded: 3. Files that failed to shred: 0.");
    for (int i = 0; i < page->lvfile->GetItemCount(); ++i) EXPECT_EQ(Entry(page, i)->State, EraseFile::esErased);
    EXPECT_FALSE(page->btnErase->Enabled());   // everything is shredded
    EXPECT_TRUE(page->btnaddfile->Visible());
    Shot(w, L"privacy_shredder_done.png");
    // A new file makes "Shred" available again.
    page->AddFiles({dir.WriteBytes(L"next.txt", "n")});
    EXPECT_TRUE(page->btnErase->Enabled());
}

// A file with a second hard link loses only the name that was listed: the data stays with the
// other name, unchanged.
TEST(ShredderPage, AHardLinkedFileLosesOnlyItsName) {
    testsupport::TempDir dir;
    const std::wstring keep = dir.WriteFile(L"keep.bin", 8192);
    const std::wstring link = dir.File(L"link.bin");
    ASSERT_TRUE(testsupport::MakeHardLink(link, keep));
    ASSERT_EQ(LinkCount(keep), 2u);   // the link really shares the data
    const std::string before = testsupport::ReadBytes(keep);
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmFileShredder>();
    w.Host.DefaultAnswer = IDYES;   // "Shred" asks first
    page->AddFiles({link});
    Shred(page);
    EXPECT_FALSE(Exists(link));
    EXPECT_EQ(testsupport::ReadBytes(keep), before);
    EXPECT_EQ(LinkCount(keep), 1u);
    EXPECT_TRUE(Entry(page, 0)->NameOnly);
    EXPECT_EQ(page->Engine()->ErasedCount, 0);   // nothing was destroyed
}

// A folder holding a junction to a folder outside it: the shred never enters the junction.
// Wine does not report directory junctions as reparse points, so the junction is a folder that
// the file-system seam reports as one (a mount point); its contents stand for the outside folder.
TEST(ShredderPage, AJunctionInsideAShreddedFolderIsNeverFollowed) {
    testsupport::TempDir dir;
    testsupport::ScopedFakeFileSystem fs;
    const std::wstring folder = dir.File(L"victim");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\junction").c_str(), nullptr));
    const std::wstring outside = dir.WriteFile(L"victim\\junction\\precious.doc", 3000);
    const std::string before = testsupport::ReadBytes(outside);
    dir.WriteFile(L"victim\\junk.tmp", 100);
    fs->MarkLink(folder + L"\\junction", IO_REPARSE_TAG_MOUNT_POINT);
    ASSERT_NE(FileSystemSeam::PathAttributes(folder + L"\\junction") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmFileShredder>();
    w.Host.DefaultAnswer = IDYES;   // "Shred" asks first
    page->AddFiles({folder});
    Shred(page);
    EXPECT_EQ(testsupport::ReadBytes(outside), before);
    EXPECT_FALSE(Exists(dir.File(L"victim\\junk.tmp")));
    EXPECT_EQ(page->Engine()->ErasedCount, 1);
}

// Paths handed over while a shred runs (a drop, a later start's "-shred") are not shredded by that
// run: they wait and are listed, unshredded, once it ended.
TEST(ShredderPage, PathsHandedOverDuringARunAreListedAfterIt) {
    testsupport::TempDir dir;
    const std::wstring first = dir.WriteFile(L"first.bin", 5000);
    const std::wstring late = dir.WriteFile(L"late.bin", 5000);
    const std::wstring given = dir.WriteFile(L"given.bin", 5000);
    const std::string lateBytes = testsupport::ReadBytes(late);
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmFileShredder>();
    w.Host.DefaultAnswer = IDYES;   // "Shred" asks first
    page->AddFiles({first});
    WorkerGate gate(page, 1);
    page->StartShred();
    ASSERT_TRUE(gate.Reached());
    ASSERT_TRUE(page->Running());
    w.Host.DroppedFiles = {late};
    w.Host.ShredPath = given;
    page->TakeHostFiles();
    EXPECT_EQ(Paths(page), (std::vector<std::wstring>{first}));
    EXPECT_EQ(page->Waiting(), (std::vector<std::wstring>{given, late}));
    gate.Release();
    page->WaitForEnd();
    ASSERT_FALSE(page->Running());
    EXPECT_FALSE(Exists(first));
    EXPECT_EQ(testsupport::ReadBytes(late), lateBytes);
    EXPECT_TRUE(Exists(given));
    EXPECT_EQ(page->Engine()->ErasedCount, 1);
    EXPECT_EQ(Paths(page), (std::vector<std::wstring>{first, given, late}));
    EXPECT_EQ(Entry(page, 1)->State, EraseFile::esNone);
    EXPECT_EQ(Entry(page, 2)->State, EraseFile::esNone);
    EXPECT_TRUE(page->Waiting().empty());
    EXPECT_TRUE(page->btnErase->Enabled());
}

// "Stop" pressed while the second of three files is about to be shredded: the first is shredded,
// the second shows "Aborted" and counts as failed, the third keeps "None", and the result line is
// the orange cancelled one.
TEST(ShredderPage, StopDuringARunAbortsTheCurrentEntryAndLeavesTheRest) {
    testsupport::TempDir dir;
    const std::wstring a = dir.WriteFile(L"a.bin", 5000);
    const std::wstring b = dir.WriteFile(L"b.bin", 5000);
    const std::wstring c = dir.WriteFile(L"c.bin", 5000);
    const std::string bBytes = testsupport::ReadBytes(b), cBytes = testsupport::ReadBytes(c);
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmFileShredder>();
    w.Host.DefaultAnswer = IDYES;   // "Shred" asks first
    page->AddFiles({a, b, c});
    WorkerGate gate(page, 2);
    testinput::Click(*page->btnErase);
    ASSERT_TRUE(gate.Reached());
    ASSERT_TRUE(page->Running());
    EXPECT_EQ(page->btnErase->Caption(), L"Stop");
    Shot(w, L"privacy_shredder_running.png");
    testinput::Click(*page->btnErase);   // "Stop"
    EXPECT_TRUE(page->CancelledByUser());
    gate.Release();
    page->WaitForEnd();
    ASSERT_FALSE(page->Running());
    EXPECT_FALSE(Exists(a));
    EXPECT_EQ(testsupport::ReadBytes(b), bBytes);
    EXPECT_EQ(testsupport::ReadBytes(c), cBytes);
    EXPECT_EQ(Entry(page, 0)->State, EraseFile::esErased);
    EXPECT_EQ(Entry(page, 1)->State, EraseFile::esCancelled);
    EXPECT_EQ(TFrmFileShredder::StateText(Entry(page, 1)->State), L"Aborted");
    EXPECT_EQ(Entry(page, 2)->State, EraseFile::esNone);
    EXPECT_EQ(page->Engine()->ErasedCount, 1);
    EXPECT_EQ(page->Engine()->FailedCount, 1);
    EXPECT_EQ(page->ResultText(), L"Canceled! Files shredded: 1. Files that failed to shred: 1.");
    EXPECT_EQ(page->btnErase->Caption(), L"Shred");
    Shot(w, L"privacy_shredder_stopped.png");
}

// Files the host says may come from a lower integrity level are listed unticked, with tick boxes;
// "Shred" leaves them alone (and off the list) unless the user ticks them.
TEST(ShredderPage, UnverifiedHandOversAreListedUntickedAndNotShredded) {
    testsupport::TempDir dir;
    const std::wstring mine = dir.WriteFile(L"mine.bin", 2000);
    const std::wstring handed = dir.WriteFile(L"handed.bin", 2000);
    const std::wstring ticked = dir.WriteFile(L"ticked.bin", 2000);
    const std::string handedBytes = testsupport::ReadBytes(handed);
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmFileShredder>();
    w.Host.DefaultAnswer = IDYES;   // "Shred" asks first
    page->AddFiles({mine});
    EXPECT_FALSE(page->lvfile->ShowCheckBox());
    w.Host.HandedUnverified = true;
    w.Host.DroppedFiles = {handed, ticked};
    page->TakeHostFiles();
    ASSERT_EQ(Paths(page), (std::vector<std::wstring>{mine, handed, ticked}));
    EXPECT_TRUE(Entry(page, 0)->Checked);
    EXPECT_FALSE(Entry(page, 1)->Checked);
    EXPECT_FALSE(Entry(page, 2)->Checked);
    EXPECT_TRUE(page->lvfile->ShowCheckBox());
    EXPECT_TRUE(page->lvfile->GetItem(0)->Checked);
    EXPECT_FALSE(page->lvfile->GetItem(1)->Checked);
    Shot(w, L"privacy_shredder_unticked.png");
    page->lvfile->GetItem(2)->SetChecked(true);   // the user ticks one
    Shred(page);
    EXPECT_FALSE(Exists(mine));
    EXPECT_FALSE(Exists(ticked));
    EXPECT_EQ(testsupport::ReadBytes(handed), handedBytes);
    EXPECT_EQ(Paths(page), (std::vector<std::wstring>{mine, ticked}));
    EXPECT_EQ(page->Engine()->ErasedCount, 2);
}

namespace {

// "Shred" clicked: the page asks first, naming how many ticked entries go (a ticked folder counts
// once); No leaves every file and the list as they were, Yes shreds.
TEST(ShredderPage, ShredAsksWithTheCountFirstAndNoLeavesEverything) {
    testsupport::TempDir dir;
    const std::wstring a = dir.WriteFile(L"a.bin", 3000);
    const std::wstring b = dir.WriteFile(L"b.bin", 3000);
    const std::wstring folder = dir.File(L"tree");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    dir.WriteFile(L"tree\\inner.txt", 100);
    const std::string aBytes = testsupport::ReadBytes(a);
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmFileShredder>();
    page->AddFiles({a, b, folder});
    struct Case {
        int answer;
        bool shredded;
    } cases[] = {{IDNO, false}, {IDYES, true}};
    for (const Case& c : cases) {
        w.Host.Boxes.clear();
        w.Host.Answers = {c.answer};
        testinput::Click(*page->btnErase);
        page->WaitForEnd();
        ASSERT_EQ(w.Host.Boxes.size(), 1u) << c.answer;
        const auto& box = w.Host.Boxes[0];
        EXPECT_EQ(box.Type, 3);
        EXPECT_EQ(box.Buttons, 3);
        EXPECT_EQ(classlib::WideToUtf8(box.Text),
                  "Shred 3 files and folders now? Shredded files cannot be restored.");
        EXPECT_EQ(Exists(a), !c.shredded) << c.answer;
        EXPECT_EQ(Exists(folder), !c.shredded) << c.answer;
        if (!c.shredded) {
            EXPECT_EQ(testsupport::ReadBytes(a), aBytes);
            EXPECT_EQ(Paths(page), (std::vector<std::wstring>{a, b, folder}));
            EXPECT_EQ(Entry(page, 0)->State, EraseFile::esNone);
            EXPECT_TRUE(page->btnErase->Enabled());
            Shot(w, L"privacy_shredder_confirm_no.png");
        }
    }
    EXPECT_EQ(page->Engine()->ErasedCount, 3);
}

// "Add Files" opens the dialog in the user's documents folder (its default place in the profile),
// not in the program's folder or wherever the process happens to stand.
TEST(ShredderPage, AddFilesStartsInTheUsersDocuments) {
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmFileShredder>();
    std::wstring initial = L"(not asked)";
    DialogSeam::SetHandler([&](const DialogSeam::TDialogRequest& req, DialogSeam::TDialogAnswer& ans) {
        if (req.Kind != DialogSeam::TDialogKind::OpenFile) return false;
        initial = req.InitialPath;
        ans.Result = 2;
        return true;
    });
    testinput::Click(*page->btnaddfile);
    DialogSeam::SetHandler(nullptr);
    PWSTR known = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT_PATH, nullptr, &known)));
    const std::wstring documents = known;
    CoTaskMemFree(known);
    EXPECT_EQ(classlib::WideToUtf8(initial), classlib::WideToUtf8(documents));
    EXPECT_NE(classlib::LowerCase(initial).find(L"documents"), std::wstring::npos) << classlib::WideToUtf8(initial);
}

}  // namespace

// An empty list says how files come into it: the note stands in the list while nothing is listed,
// goes when a file is added with "Add Files", and comes back when the last entry is removed (the list
// was a blank white area with nothing to say what to do).
TEST(ShredderPage, AnEmptyListSaysHowFilesComeIntoIt) {
    testsupport::TempDir dir;
    const std::wstring a = dir.WriteBytes(L"a.txt", "alpha");
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmFileShredder>();
    kelm::TKelmListView* list = page->lvfile;
    // Where the note's letters fall, below the height of a first row: drawn alone on white.
    const RECT at = list->GetRootRect();
    classlib::TBitmap32 note(list->Width(), list->Height());
    note.Clear(0xFFFFFFFF);
    PageKit::DrawEmptyNote(note, list->Font(), RECT{0, 0, note.Width(), note.Height()}, TFrmFileShredder::EmptyNote());
    auto inked = [](classlib::TColor32 c) {
        return std::min({int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)}) < 180;
    };
    std::vector<POINT> letters;
    for (int y = list->HeaderHeight() + 25 - 3; y < note.Height(); ++y)
        for (int x = 0; x < note.Width(); ++x)
            if (inked(note.Pixel(x, y))) letters.push_back(POINT{x, y});
    ASSERT_GT(letters.size(), 50u);
    // The part of those letters the page shows.
    auto shown = [&](const wchar_t* name) {
        Shot(w, name);
        const classlib::TBitmap32& buf = *w.Window().frame->BackBuffer;
        size_t on = 0;
        for (const POINT& p : letters) on += inked(buf.Pixel(at.left + p.x, at.top + p.y)) ? 1 : 0;
        return double(on) / double(letters.size());
    };
    EXPECT_GT(shown(L"shredder_empty_note.png"), 0.9) << "the empty list says nothing";
    DialogSeam::SetHandler([&](const DialogSeam::TDialogRequest& req, DialogSeam::TDialogAnswer& ans) {
        if (req.Kind != DialogSeam::TDialogKind::OpenFile) return false;
        ans.Result = 1;
        ans.Paths = {a};
        return true;
    });
    testinput::Click(*page->btnaddfile);
    DialogSeam::SetHandler(nullptr);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_LT(shown(L"shredder_one_file.png"), 0.2) << "the note stays over a listed file";
    testinput::Click(*list, testinput::RowPoint(*list, 0));
    testinput::Click(*page->btndelitem);
    ASSERT_EQ(list->GetItemCount(), 0);
    EXPECT_GT(shown(L"shredder_emptied.png"), 0.9) << "the emptied list says nothing";
}
