// Wiping deletion, delete-on-reboot and drive-root extraction of the cleaning code's helper unit.
#include <gtest/gtest.h>
#include <windows.h>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/pubfun.h"
#include "tests/support/TestSupport.h"

using testsupport::TempDir;

namespace {
int CountEntries(const std::wstring& folder)
{
    // Hidden entries count too, but a folder that cannot be searched gives 0 just like an empty
    // one, so 0 does not prove that the folder exists.
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do {
        if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..")) ++n;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return n;
}
}  // namespace

TEST(pubfun, WipeAndDeleteFileOverwritesToBlockSizeThenRemoves)
{
    TempDir dir;
    const std::wstring file = dir.WriteFile(L"secret.txt", 5000);
    // The read-only attribute makes the wipe prove that it can still open, overwrite and remove
    // such a file.
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    std::string seen;
    // The observer reads the file under the name it is handed, while it still exists. It holds a
    // reference to the local string, so it is taken out again right after the call.
    pubfun::SetWipeObserver([&](const std::wstring& name) { classlib::ReadFileBytes(name, seen); });
    EXPECT_TRUE(pubfun::WipeAndDeleteFile(file));
    pubfun::SetWipeObserver(nullptr);

    // The 5000 bytes have grown to 8192, the next multiple of 4096, so the slack behind the old
    // end is overwritten as well.
    ASSERT_EQ(seen.size(), 8192u);
    for (unsigned char c : seen) ASSERT_LE(c, 8) << "overwrite bytes lie between 0 and 8";
    EXPECT_FALSE(classlib::FileExists(file));
    EXPECT_EQ(CountEntries(dir.Path()), 0) << "no renamed copy is left behind";
}

TEST(pubfun, WipeAndDeleteFileOfAHeldFileFailsAndKeepsIt)
{
    TempDir dir;
    const std::wstring file = dir.WriteFile(L"held.txt", 5000);
    std::string before;
    classlib::ReadFileBytes(file, before);
    // This handle shares reading only: the wipe cannot get write or delete access while it is
    // open.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(pubfun::WipeAndDeleteFile(file));
    CloseHandle(h);
    std::string after;
    ASSERT_TRUE(classlib::ReadFileBytes(file, after));
    EXPECT_EQ(after, before);
}

TEST(pubfun, ForceDeleteFileNtHasNoFallback)
{
    TempDir dir;
    // A file that is not there counts as deleted.
    EXPECT_TRUE(pubfun::ForceDeleteFileNt(dir.File(L"none")));
    const std::wstring f = dir.WriteFile(L"f.bin", 10);
    EXPECT_TRUE(pubfun::ForceDeleteFileNt(f));
    EXPECT_FALSE(classlib::FileExists(f));
}

TEST(pubfun, DeleteFileOnRebootRefusesWhereItCannotWork)
{
    TempDir dir;
    EXPECT_FALSE(pubfun::DeleteFileOnReboot(dir.File(L"none")));
    const std::wstring f = dir.WriteFile(L"f.bin", 10);
    auto facts = std::make_shared<classlib::FixedOsFacts>();
    facts->Version = {4, 10, 0, VER_PLATFORM_WIN32_WINDOWS};
    classlib::SetOsFacts(facts);
    EXPECT_FALSE(pubfun::DeleteFileOnReboot(f));
    // The facts object is shared, so changing it here takes effect without setting it again.
    // Clearing the last error first proves that the 50 comes from the refused call.
    facts->Version.PlatformId = VER_PLATFORM_WIN32s;
    SetLastError(0);
    EXPECT_FALSE(pubfun::DeleteFileOnReboot(f));
    EXPECT_EQ(GetLastError(), 50u);
    classlib::SetOsFacts(nullptr);
    EXPECT_TRUE(classlib::FileExists(f));
}

TEST(pubfun, ExtractDriveRoots)
{
    classlib::TStringList list;
    list.Add(L"kept");
    pubfun::ExtractDriveRoots(&list, L"copy C:\\a to d:\\b; not x: or 1:\\");
    // Roots are appended behind what the list holds, with their letter case kept. "x:" lacks the
    // backslash and is passed over, while "1:\" is taken although no letter stands before the
    // colon.
    EXPECT_EQ(list.CommaText(), L"kept,C:\\,d:\\,1:\\");
    pubfun::ExtractDriveRoots(&list, L"   ");
    EXPECT_EQ(list.Count(), 4);
    pubfun::ExtractDriveRoots(nullptr, L"C:\\");  // no list: nothing happens
}

TEST(pubfun, JunkMasks)
{
    const std::wstring safe = classlib::LowerCase(pubfun::SafeJunkMasks);
    const std::wstring space = classlib::LowerCase(pubfun::SpaceJunkMasks);
    EXPECT_NE(safe.find(L"*.tmp"), std::wstring::npos);
    EXPECT_NE(safe.find(L"chklist.ms"), std::wstring::npos);
    EXPECT_NE(space.find(L"thumbs.db"), std::wstring::npos);
    EXPECT_EQ(space.find(L"*.tmp"), std::wstring::npos);
}
