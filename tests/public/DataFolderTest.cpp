// The data folder held for the program's life: refused when it is a link or leads elsewhere, held
// so that it cannot be renamed away, and every file written by name below it checked through its
// handle. This Wine makes no junctions, so a folder swapped for one is shown by the path fake (its
// final paths reported below another folder) and by the file-system fake (a folder reported as a
// link).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "public/DataFolder.h"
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
