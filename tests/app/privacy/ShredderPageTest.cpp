// The file shredder page on a test host: adding paths (dialog, drop, "-shred"), refusals, shredding
// on the engine's worker, hard links and folder links.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/pages/UFileShredder.h"
#include "engines/IgnoreDirList.h"
#include "public/PublicFuns.h"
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
    // "Add Folders" refuses a drive root as well.
    page->AddFolder(L"C:\\");
    EXPECT_EQ(page->List()->GetCount(), before);
    EXPECT_EQ(w.Host.Boxes.back().Type, 1);

    // Remove takes the selected rows with their entries.
    page->lvfile->GetItem(0)->SetSelected(true);
    page->UpdateButtons();
    EXPECT_TRUE(page->btndelitem->Enabled());
    page->RemoveSelected();
    EXPECT_EQ(page->List()->GetCount(), before - 1);
    EXPECT_EQ(page->lvfile->GetItemCount(), before - 1);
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
    page->AddFiles({file, folder});
    Shot(w, L"privacy_shredder_listed.png");
    Shred(page);
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Exists(folder));
    EXPECT_EQ(page->Engine()->ErasedCount, 3);
    EXPECT_EQ(page->Engine()->FailedCount, 0);
    EXPECT_EQ(page->ResultText(), L"Completed! Successful in shredding 3 files but failed to shred 0 files.");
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
    page->AddFiles({folder});
    Shred(page);
    EXPECT_EQ(testsupport::ReadBytes(outside), before);
    EXPECT_FALSE(Exists(dir.File(L"victim\\junk.tmp")));
    EXPECT_EQ(page->Engine()->ErasedCount, 1);
}
