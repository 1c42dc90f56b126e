// The data module lives in the main program; its source is compiled into this test directly.
#include "app/DataMsg.cpp"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

TEST(DataModule, RegistrySettingsLoadAndSave) {
    testsupport::TempDir dir;
    classlib::TMemIniFile ini(dir.File(L"config.ini"));
    ini.SetText(L"[Users]\r\nAllUsers=0\r\n[UserList]\r\nalice=1\r\nbob=1\r\n[General]\r\nScanLevel=7\r\n"
                L"CleanMode=2\r\nCreateRestore=0\r\nLastCheck=45000.5\r\n");
    dir.WriteBytes(L"exclusions.dat", "Folder=C:\\x\r\nKey=HKEY_CURRENT_USER\\Software\\Skip\r\n");
    Tdm1 dm;
    dm.Settings = &ini;
    dm.DataFolder = dir.Path() + L"\\";
    dm.InitRegistryConfig();
    dm.LoadRegistrySettings();
    EXPECT_EQ(dm.RegConfig.DataFolder, dm.DataFolder);
    ASSERT_EQ(dm.RegConfig.Users.Count(), 2);
    EXPECT_EQ(dm.RegConfig.ScanLevel, slNormal);  // out of range
    EXPECT_EQ(dm.RegConfig.CleanMode, 2);
    EXPECT_FALSE(dm.RegConfig.MakeBackup);
    EXPECT_TRUE(dm.RegConfig.BackupHint);
    EXPECT_DOUBLE_EQ(dm.RegConfig.LastCheck, 45000.5);
    ASSERT_EQ(dm.RegConfig.Exclusions.Count(), 1);
    EXPECT_EQ(dm.RegConfig.Exclusions[0], L"HKEY_CURRENT_USER\\Software\\Skip");

    dm.RegConfig.AllUsers = true;
    dm.RegConfig.MakeBackup = true;
    dm.SaveRegistrySettings();
    classlib::TMemIniFile back(dir.File(L"config.ini"));
    EXPECT_TRUE(back.ReadBool(L"Users", L"AllUsers", false));
    EXPECT_FALSE(back.SectionExists(L"UserList"));
    EXPECT_TRUE(back.ReadBool(L"General", L"CreateRestore", false));
    EXPECT_EQ(back.ReadInteger(L"General", L"ScanLevel", -1), 0);
}

// The tray and notice programs write config.ini too: saving the registry settings keeps their keys,
// and their next save keeps the data module's.
TEST(DataModule, SavingKeepsWhatOtherProgramsWrote) {
    testsupport::TempDir dir;
    const std::wstring path = dir.WriteBytes(L"config.ini", "[General]\r\nCleanMode=1\r\n[Tray]\r\nShowIcon=1\r\n");
    classlib::TMemIniFile mainIni(path);
    Tdm1 dm;
    dm.Settings = &mainIni;
    dm.DataFolder = dir.Path() + L"\\";
    dm.InitRegistryConfig();
    dm.LoadRegistrySettings();

    classlib::TMemIniFile tray(path);
    tray.WriteBool(L"Tray", L"ShowIcon", false);
    tray.WriteString(L"Tray", L"Skin", L"Blue");
    ASSERT_TRUE(tray.UpdateFile());

    dm.RegConfig.CleanMode = 3;
    dm.SaveRegistrySettings();
    classlib::TMemIniFile back(path);
    EXPECT_EQ(back.ReadInteger(L"General", L"CleanMode", 0), 3);
    EXPECT_FALSE(back.ReadBool(L"Tray", L"ShowIcon", true));
    EXPECT_EQ(back.ReadString(L"Tray", L"Skin", L""), L"Blue");

    tray.WriteString(L"Tray", L"Skin", L"Red");
    ASSERT_TRUE(tray.UpdateFile());
    back.Rename(path, true);
    EXPECT_EQ(back.ReadInteger(L"General", L"CleanMode", 0), 3);
    EXPECT_EQ(back.ReadString(L"Tray", L"Skin", L""), L"Red");
}

TEST(DataModule, IgnoredEntryReachesTheScanSettings) {
    testsupport::TempDir dir;
    Tdm1 dm;
    dm.DataFolder = dir.Path() + L"\\";
    dm.LoadExclusions();
    dm.ExclusionLines.Add(L"Key=HKEY_LOCAL_MACHINE\\Software\\Ignored");
    dm.ExclusionLines.Add(L"Cookie=*keep*");
    dm.RefreshExclusions();
    ASSERT_EQ(dm.RegConfig.Exclusions.Count(), 1);
    EXPECT_EQ(dm.Derived.Cookies.Count(), 1);
    ASSERT_TRUE(dm.SaveExclusions());
    Tdm1 again;
    again.DataFolder = dm.DataFolder;
    again.LoadExclusions();
    EXPECT_EQ(again.ExclusionLines.Count(), 2);
    EXPECT_EQ(again.Derived.CleanExclusions.Count(), 1);
}

}  // namespace
