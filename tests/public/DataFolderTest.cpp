// The data folder held for the program's life: refused when it is a link or leads elsewhere, held
// so that it cannot be renamed away, and every file written by name below it checked through its
// handle. This Wine makes no junctions, so a folder swapped for one is shown by the path fake (its
// final paths reported below another folder) and by the file-system fake (a folder reported as a
// link).
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <userenv.h>

#include <string>
#include <vector>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "public/DataFolder.h"
#include "public/PathAtUse.h"
#include "public/PublicFuns.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/TestSupport.h"

TEST(DataFolder, AHeldFolderCannotBeRenamedAndItsFilesAreWritten) {
    testsupport::TempDir dir;
    const std::wstring data = dir.File(L"Data") + L"\\", program = dir.File(L"Program") + L"\\";
    ASSERT_TRUE(classlib::ForceDirectories(data));
    {
        DataFolder::THeldDataFolder held(data, program);
        ASSERT_TRUE(held.Valid());
        EXPECT_FALSE(MoveFileW(dir.File(L"Data").c_str(), dir.File(L"Swapped").c_str()))
            << "held without delete sharing: nothing can be put in its place while the program runs";
        ASSERT_TRUE(classlib::WriteFileBytes(data + L"config.ini", "[Main]\r\n"));
        EXPECT_EQ(testsupport::ReadBytes(data + L"config.ini"), "[Main]\r\n");
    }
    EXPECT_TRUE(MoveFileW(dir.File(L"Data").c_str(), dir.File(L"Swapped").c_str())) << "released when it goes";
}

TEST(DataFolder, ALinkAtTheFolderOrOnTheWayIsRefusedAtTheStart) {
    testsupport::TempDir dir;
    const std::wstring data = dir.File(L"Data"), elsewhere = dir.File(L"Elsewhere");
    ASSERT_TRUE(CreateDirectoryW(data.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    {
        testsupport::ScopedFakeFileSystem files;
        files->MarkLink(data, IO_REPARSE_TAG_MOUNT_POINT);
        EXPECT_FALSE(DataFolder::THeldDataFolder(data, dir.File(L"Program")).Valid()) << "a junction as the folder";
    }
    testsupport::ScopedFakePathAtUse paths;
    paths.fake->Redirect(data, elsewhere);
    EXPECT_FALSE(DataFolder::THeldDataFolder(data, dir.File(L"Program")).Valid()) << "a link on the way";
    // The program folder as data folder (the portable copy) is the administrators' own: not judged.
    EXPECT_TRUE(DataFolder::THeldDataFolder(data, data).Valid());
    EXPECT_NE(DataFolder::RefusedText(data).find(data), std::wstring::npos);
}

TEST(DataFolder, AFileBelowItIsNeverWrittenThroughASubfolderThatLeadsElsewhere) {
    testsupport::TempDir dir;
    const std::wstring data = dir.File(L"Data") + L"\\", themes = data + L"MoreThemes";
    const std::wstring outside = dir.File(L"Outside");
    ASSERT_TRUE(classlib::ForceDirectories(themes));
    ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
    dir.WriteBytes(L"Data\\MoreThemes\\Themes.txt", "ours");
    dir.WriteBytes(L"Outside\\Themes.txt", "theirs");
    DataFolder::THeldDataFolder held(data, dir.File(L"Program"));
    ASSERT_TRUE(held.Valid());
    testsupport::ScopedFakePathAtUse paths;
    // The theme folder swapped for a junction to a folder of somebody else's while the program ran.
    paths.fake->Redirect(themes, outside);
    EXPECT_FALSE(classlib::WriteFileBytes(themes + L"\\Themes.txt", "downloaded"));
    {
        classlib::TMemIniFile ini(themes + L"\\Themes.txt");
        ini.WriteString(L"A", L"b", L"c");
        EXPECT_FALSE(ini.UpdateFile()) << "the settings writer refuses it too";
    }
    EXPECT_EQ(testsupport::ReadBytes(themes + L"\\Themes.txt"), "ours") << "nothing written, nothing emptied";
    EXPECT_EQ(testsupport::ReadBytes(outside + L"\\Themes.txt"), "theirs");
    // The files the refused writes made on their way (the file written beside the target first) are
    // taken away again: no empty file is left where the link led.
    EXPECT_EQ(testsupport::NamesIn(themes), std::vector<std::wstring>{L"Themes.txt"});
    // A new file refused at its own name is taken away as well.
    EXPECT_FALSE(classlib::WriteFileBytes(themes + L"\\New.txt", "downloaded"));
    {
        classlib::TMemIniFile ini(themes + L"\\NewSettings.ini");
        ini.WriteString(L"A", L"b", L"c");
        EXPECT_FALSE(ini.UpdateFile());
    }
    EXPECT_EQ(testsupport::NamesIn(themes), std::vector<std::wstring>{L"Themes.txt"});
    // Files elsewhere are not the data folder's business, and its own plain files are still written.
    const std::wstring other = dir.File(L"Other.txt");
    paths.fake->Redirect(dir.File(L"Other.txt"), outside + L"\\Other.txt");
    EXPECT_TRUE(classlib::WriteFileBytes(other, "x"));
    EXPECT_TRUE(classlib::WriteFileBytes(data + L"config.ini", "[Main]\r\n"));
}

// Folders below the held data folder are made from it, one level at a time: a folder on the way that
// is a link, or whose final path leads elsewhere, is refused and nothing is made through it.
TEST(DataFolder, FoldersBelowItAreMadeThroughTheHeldFolderAndNeverThroughALink) {
    testsupport::TempDir dir;
    const std::wstring data = dir.File(L"Data") + L"\\", elsewhere = dir.File(L"Elsewhere");
    ASSERT_TRUE(classlib::ForceDirectories(data));
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    DataFolder::THeldDataFolder held(data, dir.File(L"Program"));
    ASSERT_TRUE(held.Valid());
    EXPECT_TRUE(DataFolder::MakeFolder(data + L"Backup\\2024\\Daily\\"));
    EXPECT_TRUE(classlib::DirectoryExists(data + L"Backup\\2024\\Daily"));
    EXPECT_TRUE(DataFolder::MakeFolder(data + L"Backup\\2024")) << "a folder that is there already";
    // A folder on the way that leads elsewhere (a junction, which this Wine shows only through the fake).
    ASSERT_TRUE(CreateDirectoryW((data + L"Swapped").c_str(), nullptr));
    {
        testsupport::ScopedFakePathAtUse paths;
        paths.fake->Redirect(data + L"Swapped", elsewhere);
        EXPECT_FALSE(DataFolder::MakeFolder(data + L"Swapped\\Inner"));
    }
    {
        testsupport::ScopedFakeFileSystem files;
        files->MarkLink(data + L"Swapped", IO_REPARSE_TAG_MOUNT_POINT);
        EXPECT_FALSE(DataFolder::MakeFolder(data + L"Swapped\\Inner"));
    }
    EXPECT_FALSE(classlib::DirectoryExists(elsewhere + L"\\Inner"));
    EXPECT_FALSE(classlib::DirectoryExists(data + L"Swapped\\Inner")) << "refused before anything below was made";
}

// The elevated programs keep their data below the user's profile folder, whatever the user's own
// folder values say: any process of the user can point User Shell Folders\AppData elsewhere.
TEST(DataFolder, ARedirectedApplicationDataValueDoesNotMoveTheDataFolder) {
    const std::wstring before = PublicFuns::AppDataFolder();
    ASSERT_FALSE(before.empty());
    testsupport::TempDir dir;
    const std::wstring elsewhere = dir.File(L"Redirected");
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    const wchar_t* usf = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    wchar_t old[MAX_PATH] = {};
    DWORD oldSize = sizeof old, oldType = 0;
    const bool had = RegGetValueW(HKEY_CURRENT_USER, usf, L"AppData", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ |
                                  RRF_NOEXPAND, &oldType, old, &oldSize) == ERROR_SUCCESS;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, usf, L"AppData", REG_EXPAND_SZ, elsewhere.c_str(),
                              static_cast<DWORD>((elsewhere.size() + 1) * 2)),
              ERROR_SUCCESS);
    wchar_t shell[MAX_PATH] = {};
    const HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, shell);
    const std::wstring after = PublicFuns::AppDataFolder();
    const std::wstring data = DataFolder::ChooseDataFolder(dir.File(L"Program"), after);
    if (had) RegSetKeyValueW(HKEY_CURRENT_USER, usf, L"AppData", oldType, old, oldSize);
    else RegDeleteKeyValueW(HKEY_CURRENT_USER, usf, L"AppData");
    // The shell's lookup follows the value (what the data folder followed before).
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(PathAtUse::IsSameOrInside(shell, elsewhere)) << classlib::WideToUtf8(shell);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(PathAtUse::IsSameOrInside(data, elsewhere)) << classlib::WideToUtf8(data);
    wchar_t profile[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    ASSERT_TRUE(GetUserProfileDirectoryW(token, profile, &size));
    CloseHandle(token);
    EXPECT_TRUE(PathAtUse::IsInside(after, profile)) << classlib::WideToUtf8(after);
}
