// A folder of our own in the data folder, checked through its handle when it is used: held open
// without delete sharing, refused when it is a link or leads elsewhere, and files in it only when
// they lie inside it. This Wine neither reports directory links as reparse points nor resolves them
// in final paths, so links are shown by the file-system fake (a folder reported as a link) and by
// PathAtUse's fake (final paths below a folder reported below another).
#include <gtest/gtest.h>

#include <windows.h>

#include "classlib/SysUtils.h"
#include "public/OwnFolderAtUse.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/Junction.h"
#include "tests/support/TestSupport.h"

using namespace OwnFolderAtUse;

TEST(OwnFolderAtUse, PathsAreComparedByWholeComponents) {
    EXPECT_TRUE(SamePath(L"C:\\Data\\RegProtect\\", L"c:\\data\\regprotect"));
    EXPECT_TRUE(SamePath(L"C:\\Data\\x\\..\\RegProtect", L"C:\\Data\\RegProtect"));
    EXPECT_FALSE(SamePath(L"C:\\Data\\RegProtect2", L"C:\\Data\\RegProtect"));
    EXPECT_TRUE(InsidePath(L"C:\\Data\\RegProtect\\a.reg", L"C:\\Data\\RegProtect\\"));
    EXPECT_FALSE(InsidePath(L"C:\\Data\\RegProtectX\\a.reg", L"C:\\Data\\RegProtect"));
    EXPECT_FALSE(InsidePath(L"C:\\Data\\RegProtect\\..\\a.reg", L"C:\\Data\\RegProtect"));
    EXPECT_FALSE(InsidePath(L"C:\\Data\\RegProtect", L"C:\\Data\\RegProtect"));
}

TEST(OwnFolderAtUse, APlainFolderIsMadeHeldAndGivesItsOwnFilesOnly) {
    testsupport::TempDir dir;
    const std::wstring path = dir.File(L"RegProtect");
    TOwnFolder folder(path, true);
    ASSERT_TRUE(folder.Valid());
    EXPECT_EQ(folder.Path(), path + L"\\");
    HANDLE f = folder.OpenFile(L"a.reg", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    EXPECT_TRUE(classlib::FileExists(path + L"\\a.reg"));
    dir.WriteBytes(L"outside.reg", "x");
    for (const wchar_t* name : {L"..\\outside.reg", L"sub\\a.reg", L"C:a.reg", L"", L".."})
        EXPECT_EQ(folder.OpenFile(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE)
            << classlib::WideToUtf8(name);
    // Held without delete sharing: it cannot be renamed away (and something else put in its place).
    EXPECT_FALSE(MoveFileW(path.c_str(), dir.File(L"Moved").c_str()));
    EXPECT_FALSE(TOwnFolder(dir.File(L"missing"), false).Valid());
}

TEST(OwnFolderAtUse, AFolderThatIsALinkOrLeadsElsewhereIsRefused) {
    testsupport::TempDir dir;
    const std::wstring folder = dir.File(L"RegProtect"), elsewhere = dir.File(L"Elsewhere");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    ASSERT_TRUE(TOwnFolder(folder, false).Valid()) << "the plain folder is used";
    {
        testsupport::ScopedFakeFileSystem files;
        files->MarkLink(folder, IO_REPARSE_TAG_MOUNT_POINT);
        EXPECT_FALSE(TOwnFolder(folder, true).Valid()) << "a junction placed as the folder";
    }
    testsupport::ScopedFakePathAtUse paths;
    paths.fake->Redirect(folder, elsewhere);
    EXPECT_FALSE(TOwnFolder(folder, true).Valid()) << "a link not reported as one still leads elsewhere";
    paths.fake->Clear();
    // A file of the folder that leads out of it (a link inside the folder).
    paths.fake->Redirect(folder + L"\\out.reg", elsewhere + L"\\out.reg");
    dir.WriteBytes(L"RegProtect\\out.reg", "x");
    TOwnFolder own(folder, false);
    ASSERT_TRUE(own.Valid());
    EXPECT_EQ(own.OpenFile(L"out.reg", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
}

TEST(OwnFolderAtUse, ARealJunctionIsRefusedWhereThePlatformMakesOne) {
    testsupport::TempDir dir;
    const std::wstring link = dir.File(L"RegProtect"), target = dir.File(L"Elsewhere");
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    if (!testsupport::MakeJunction(link, target))
        GTEST_SKIP() << "the platform makes no junction here (shown with the fakes above)";
    EXPECT_FALSE(TOwnFolder(link, true).Valid());
}
