// The data module of the main program.
#include "app/DataMsg.h"

#include <gtest/gtest.h>

#include "classlib/SysUtils.h"
#include "system/uChangeRecords.h"
#include "tests/support/TestSupport.h"

namespace {

// The administrators-only store of the switches, at a test key of its own for each test.
struct TGuardedStore {
    testsupport::TestRegKey key;
    TGuardedStore() { uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, key.Sub(L"Records")); }
    ~TGuardedStore() { uChangeRecords::SetSealKeyLocation(nullptr, L""); }
};

TEST(DataModule, RegistrySettingsLoadAndSave) {
    TGuardedStore store;
    testsupport::TempDir dir;
    classlib::TMemIniFile ini(dir.File(L"config.ini"));
    ini.SetText(L"[Users]\r\nAllUsers=0\r\n[General]\r\nScanLevel=7\r\n"
                L"CleanMode=2\r\nCreateRestore=0\r\nLastCheck=45000.5\r\n");
    ASSERT_TRUE(uChangeRecords::SetGuardedList(L"Users", {L"alice", L"bob"}));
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
    // Other users' hives: the switch goes to the administrators-only store, not to the file.
    EXPECT_TRUE(uChangeRecords::GuardedSwitch(L"AllUsers"));
    EXPECT_FALSE(back.ValueExists(L"Users", L"AllUsers"));
    EXPECT_FALSE(back.SectionExists(L"UserList"));
    // Every user's hive: no list of specified users is kept beside it.
    EXPECT_TRUE(uChangeRecords::GuardedList(L"Users").empty());
    EXPECT_TRUE(back.ReadBool(L"General", L"CreateRestore", false));
    EXPECT_EQ(back.ReadInteger(L"General", L"ScanLevel", -1), 0);
}

// The registry cleaner's switch for every user's hive, and its list of specified users, widen what the
// elevated program changes beyond the user who writes config.ini: the file's keys are ignored, only the
// administrators' store counts.
TEST(DataModule, AllUsersWrittenIntoConfigIniByTheUserIsIgnored) {
    TGuardedStore store;
    testsupport::TempDir dir;
    classlib::TMemIniFile ini(dir.File(L"config.ini"));
    ini.SetText(L"[Users]\r\nAllUsers=1\r\n[UserList]\r\nalice=1\r\n");
    ASSERT_TRUE(uChangeRecords::SetGuardedList(L"Users", {L"bob"}));
    Tdm1 dm;
    dm.Settings = &ini;
    dm.DataFolder = dir.Path() + L"\\";
    dm.InitRegistryConfig();
    dm.LoadRegistrySettings();
    EXPECT_FALSE(dm.RegConfig.AllUsers);
    EXPECT_EQ(dm.RegConfig.Users.Items(), std::vector<std::wstring>{L"bob"});
    // The store's switch, as the settings save it, is what counts.
    ASSERT_TRUE(uChangeRecords::SetGuardedSwitch(L"AllUsers", true));
    dm.LoadRegistrySettings();
    EXPECT_TRUE(dm.RegConfig.AllUsers);
    ini.WriteBool(L"Users", L"AllUsers", false);
    dm.LoadRegistrySettings();
    EXPECT_TRUE(dm.RegConfig.AllUsers);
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

namespace {

// Every exclusion counts: a cap would let the cleaner remove what the user excluded.
TEST(DataModule, EveryExclusionLineIsKeptAndUsed) {
    testsupport::TempDir dir;
    std::string text;
    for (int i = 0; i < 600; ++i) text += "Folder=C:\\keep\\" + std::to_string(i) + "\r\n";
    text += "folder=C:\\lower\r\nCookie=example.org\r\nCustomFolder=D:\\junk\r\n";
    dir.WriteBytes(L"exclusions.dat", text);
    classlib::TMemIniFile ini(dir.File(L"config.ini"));
    Tdm1 dm;
    dm.Settings = &ini;
    dm.DataFolder = dir.Path() + L"\\";
    dm.InitRegistryConfig();
    dm.LoadCleanSettings(46000);
    // The hand-written "folder=" line is honoured too: an exclusion is never dropped over a letter case.
    EXPECT_EQ(dm.CleanConfig.Exclusions.Count(), 601);
    EXPECT_EQ(dm.CleanConfig.Exclusions[599], L"C:\\keep\\599");
    EXPECT_EQ(dm.CleanConfig.Cookies.Count(), 1);
    EXPECT_EQ(dm.CleanConfig.CustomFolders.Count(), 1);
    ASSERT_TRUE(dm.SaveExclusions());
    classlib::TStringList back;
    ASSERT_TRUE(ExclusionList::LoadExclusionFile(dm.ExclusionFileName(), back));
    EXPECT_EQ(back.Count(), 603);
    // Written back in the one spelling every reader takes.
    EXPECT_EQ(back[600], L"Folder=C:\\lower");
}

TEST(DataModule, CleanSettingsAndTheExpiryOfTheFailedRemovals) {
    struct Case {
        double minutesAgo;
        bool kept;
    } cases[] = {{30, true}, {120, false}};
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const double now = 46000.5;
        const std::wstring last = classlib::FloatToStrInvariant(now - c.minutesAgo / 1440.0);
        const std::wstring path = dir.WriteBytes(
            L"config.ini", classlib::WideToUtf8(L"[Clean]\r\nCommonLastTime=" + last +
                                                L"\r\nHistoryCommonClean=2,5\r\n[CheckedTypes]\r\ntmp=1\r\n"));
        dir.WriteBytes(L"FailToRemove.dat", "C:\\x\r\n");
        classlib::TMemIniFile ini(path);
        Tdm1 dm;
        dm.Settings = &ini;
        dm.DataFolder = dir.Path() + L"\\";
        dm.LoadCleanSettings(now);
        EXPECT_EQ(testsupport::PathExists(dir.File(L"FailToRemove.dat")), c.kept) << c.minutesAgo;
        EXPECT_EQ(dm.CleanConfig.HistoryCommonClean, 2621440);
        ASSERT_EQ(dm.CleanConfig.CheckedTypes.Count(), 1);
        dm.CleanConfig.CheckedTypes.Add(L"log=0");
        dm.SaveCleanSettings();
        classlib::TMemIniFile back(path);
        EXPECT_EQ(back.ReadString(L"CheckedTypes", L"log", L""), L"0");
        EXPECT_EQ(back.ReadString(L"Clean", L"HistoryCommonClean", L""), L"2.5");
        // Unchanged since loading: the stored time stays as it was written.
        EXPECT_EQ(back.ReadString(L"Clean", L"CommonLastTime", L""), last);
    }
}

}  // namespace

namespace {

std::string Utf16WithBom(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

TEST(DataModule, LanguageReachesTheSharedStyles) {
    testsupport::TempDir dir;
    const std::wstring lang = dir.WriteBytes(L"Languages\\Second.ini", Utf16WithBom(
        L"[Translation]\r\nDefaultFont=Arial\r\nDefaultFontSize=11\r\nDefaultCharSet=RUSSIAN_CHARSET\r\n"
        L"[GUI]\r\nButtonMinimize=Klein\r\nButtonMenu=Men\u00fc\r\n"));
    kelm::TKelmFormStyle form(nullptr);
    kelm::TKelmEditStyle edit(nullptr);
    kelm::TKelmFontStyle fonts(nullptr);
    fonts.FontSelect.SetStyle(classlib::fsBold);
    Tdm1 dm;
    dm.FormStyle = &form;
    dm.EditStyles = {&edit};
    dm.FontStyles = {{&fonts, 2}};
    dm.SetLanguageFile(lang);
    EXPECT_EQ(form.BtnMinHint, L"Klein");
    EXPECT_EQ(form.BtnMenuHint, L"Men\u00fc");
    EXPECT_EQ(form.BtnCloseHint, L"Close") << "a key the language lacks keeps the English text";
    EXPECT_EQ(form.BtnMaxHint, L"Maximize");
    EXPECT_EQ(edit.FontEdit.Name(), L"Arial");
    EXPECT_EQ(edit.FontEdit.Size(), 11);
    EXPECT_EQ(edit.FontEdit.Charset(), 204);
    for (const classlib::TFont* f : {&fonts.FontNormal, &fonts.FontOver, &fonts.FontDown, &fonts.FontDisable,
                                     &fonts.FontFocus}) {
        EXPECT_EQ(f->Name(), L"Arial");
        EXPECT_EQ(f->Size(), 11);
        EXPECT_EQ(f->Charset(), 204);
    }
    EXPECT_EQ(fonts.FontSelect.Size(), 13) << "bold fonts get the style's offset";
    EXPECT_EQ(fonts.FontSelect.Name(), L"Arial");
}

TEST(DataModule, ItsOwnSharedStylesAreFilledAndTakeTheLanguage) {
    testsupport::TempDir dir;
    const std::wstring lang = dir.WriteBytes(L"Languages\\Second.ini", Utf16WithBom(
        L"[Translation]\r\nDefaultFont=Arial\r\nDefaultFontSize=11\r\nDefaultCharSet=RUSSIAN_CHARSET\r\n"));
    Tdm1 dm;
    // Made with the data module in the designed look.
    for (kelm::TKelmFontStyle* fs : {dm.fs1, dm.fslink, dm.fslinkblod, dm.fsscanbtn, dm.fscancelbtn, dm.fstab,
                                     dm.fstabsmall, dm.fstabnew, dm.fsdiskerase}) {
        ASSERT_NE(fs, nullptr);
        EXPECT_EQ(fs->FontNormal.Name(), L"Tahoma");
    }
    EXPECT_NE(dm.fslink->FontNormal.Color(), dm.fs1->FontNormal.Color()) << "links in their own colour";
    for (kelm::TKelmEditStyle* e : {dm.fsedit1, dm.fsedit2}) EXPECT_FALSE(e->ImgEdit.Empty());
    for (kelm::TKelmScrollStyle* sb : {dm.sbars1, dm.sbarsh}) EXPECT_FALSE(sb->ImgSlider.Empty());
    EXPECT_FALSE(dm.ccstyle1->ImgCheckBox.Empty());
    ASSERT_NE(dm.cbbstyle1, nullptr);
    ASSERT_NE(dm.menustyle1, nullptr);
    // The language reaches every one of them, the bold scan button font with its offset.
    dm.SetLanguageFile(lang);
    for (const auto& s : dm.FontStyles) {
        EXPECT_EQ(s.Style->FontNormal.Name(), L"Arial");
        EXPECT_EQ(s.Style->FontDown.Charset(), 204);
    }
    EXPECT_EQ(dm.FontStyles.size(), 9u);
    EXPECT_EQ(dm.fs1->FontNormal.Size(), 11);
    EXPECT_EQ(dm.fsscanbtn->FontNormal.Size(), 13);
    EXPECT_EQ(dm.fsedit1->FontEdit.Name(), L"Arial");
    EXPECT_EQ(dm.fsedit2->FontEdit.Size(), 11);
}

}  // namespace
