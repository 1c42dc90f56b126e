// The test programs must never reach the Linux root that Wine maps to drive Z:.
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/TestSupport.h"

TEST(Sandbox, DriveZIsNotReachable)
{
    EXPECT_EQ(GetFileAttributesW(L"Z:\\"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(L"Z:\\etc\\passwd"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetDriveTypeW(L"Z:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
    EXPECT_FALSE(GetLogicalDrives() & (1u << ('Z' - 'A')));
}

TEST(Sandbox, TempFolderLiesInsideThePrefix)
{
    testsupport::TempDir dir;
    ASSERT_GE(dir.Path().size(), 3u);
    EXPECT_NE(towupper(dir.Path()[0]), L'Z');
    std::wstring f = dir.WriteFile(L"probe.bin", 10);
    EXPECT_NE(GetFileAttributesW(f.c_str()), INVALID_FILE_ATTRIBUTES);
}
