#include <gtest/gtest.h>

#include <vector>

#include "CleanTestKit.h"
#include "app/dialogs/uBRThread.h"
#include "engines/RegCleanFacade.h"
#include "engines/RegCleaner.h"
#include "engines/RegExport.h"
#include "public/Messages.h"
#include "tests/support/TestSupport.h"

using namespace regcleantest;

namespace {

std::wstring SystemTool(const wchar_t* name) {
    wchar_t buf[MAX_PATH];
    GetSystemDirectoryW(buf, MAX_PATH);
    return std::wstring(buf) + L"\\" + name;
}

int RegExportTo(const std::wstring& key, const std::wstring& file) {
    return RunProcess(L"\"" + SystemTool(L"reg.exe") + L"\" export \"" + key + L"\" \"" + file + L"\" /y /reg:64");
}

}  // namespace

// A planted subtree with every value type, subkeys, an empty key and names with quotes and non-Latin
// letters in the 64-bit view: clean it with backup, check it is gone, import the backup with the
// Windows folder's Registry Editor and compare the registry with Wine's own export from before.
TEST(RegCleanRoundTrip, BackupRestoresTheRegistryExactly) {
    testsupport::TestRegKey reg(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY);
    testsupport::TempDir dir;
    const DWORD dw = 0x12345678;
    const unsigned long long qw = 0x1122334455667788ull;
    const wchar_t multi[] = L"eins\0zwei\0\0";
    std::vector<BYTE> big(1280);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i);
    const BYTE none[] = {9, 8, 7};
    const wchar_t lines[] = L"Zeile 1\r\nZeile 2";

    reg.SetString(L"Tree", L"", L"Standard");
    reg.SetString(L"Tree", L"Pfad", L"C:\\Programme\\\"x\"\\a.exe");
    reg.SetString(L"Tree", L"Exp", L"%SystemRoot%\\system32", REG_EXPAND_SZ);
    reg.SetBinary(L"Tree", L"Multi", multi, sizeof(multi), REG_MULTI_SZ);
    reg.SetDword(L"Tree", L"Dw", dw);
    reg.SetBinary(L"Tree", L"Qw", &qw, sizeof(qw), REG_QWORD);
    reg.SetBinary(L"Tree", L"Big", big.data(), static_cast<DWORD>(big.size()));
    reg.SetBinary(L"Tree", L"Nichts", none, sizeof(none), REG_NONE);
    reg.SetBinary(L"Tree", L"Zeilen", lines, sizeof(lines), REG_SZ);
    reg.SetString(L"Tree", L"Na\"me\\mit", L"Wert \"in\" \\ Zeichen");
    reg.SetString(L"Tree\\Ключ \"quoted\"", L"Имя", L"значение 日本語");
    reg.CreateKey(L"Tree\\Ключ \"quoted\"\\Leer");
    reg.SetDword(L"Other", L"Einzel", 1);
    reg.SetDword(L"Other", L"Bleibt", 2);

    const std::wstring full = L"HKEY_LOCAL_MACHINE\\" + reg.Path();
    const std::wstring before = dir.File(L"before.reg"), after = dir.File(L"after.reg");
    ASSERT_EQ(RegExportTo(full, before), 0);

    TResultData value, key;
    value.RootKey = key.RootKey = HKEY_LOCAL_MACHINE;
    value.Key = reg.Sub(L"Other");
    value.ValueName = L"Einzel";
    value.Kind = kRemoveValue;
    key.Key = reg.Sub(L"Tree");
    key.Kind = kRemoveKey;
    value.Checked = key.Checked = value.Safe = key.Safe = true;
    std::vector<TResultData*> list{&value, &key};

    TCleanWindow wnd;
    ASSERT_TRUE(RegCleanFacade::InitRegClean(wnd.Handle(), dir.Path(), list, true, false, true));
    RegCleanFacade::StartRegClean();
    ASSERT_TRUE(PumpUntil([&] { return wnd.Ended(); }));
    RegCleanFacade::RegCleanerObj()->WaitFor();
    EXPECT_EQ(wnd.Sequence(), L"2030 2032:0 2032:1 2031");
    RegCleanFacade::TRegCleanStats stats;
    RegCleanFacade::GetRegCleanStats(stats);
    EXPECT_EQ(stats.RemovedSafeCount, 2);
    EXPECT_EQ(stats.FailedCount, 0);
    EXPECT_FALSE(reg.KeyExists(L"Tree"));
    ASSERT_EQ(RegExportTo(full, after), 0);
    EXPECT_NE(ReadBytes(before), ReadBytes(after));

    std::wstring name;
    RegCleanFacade::GetRegBackupName(name);
    ASSERT_FALSE(name.empty());
    std::wstring backup = dir.File(L"Backup\\" + name + L".reg");
    ASSERT_EQ(RunProcess(L"\"" + RegExport::RegistryEditorPath() + L"\" /s \"" + backup + L"\""), 0);
    ASSERT_EQ(RegExportTo(full, after), 0);
    EXPECT_EQ(ReadBytes(before), ReadBytes(after));

    // The program's own restore, which never hands the file to the registry editor, puts back the
    // same registry too.
    ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, reg.Sub(L"Tree").c_str()), ERROR_SUCCESS);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, reg.Sub(L"Tree").c_str());
    ASSERT_FALSE(reg.KeyExists(L"Tree"));
    ASSERT_EQ(RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, reg.Sub(L"Other").c_str(), L"Einzel"), ERROR_SUCCESS);
    ASSERT_EQ(RegExportTo(full, after), 0);
    ASSERT_NE(ReadBytes(before), ReadBytes(after));
    uBRThread::TBackThread restore(dir.File(L"Backup"), backup, false);
    ASSERT_EQ(restore.Run(), 0u);
    ASSERT_EQ(RegExportTo(full, after), 0);
    EXPECT_EQ(ReadBytes(before), ReadBytes(after));
    RegCleanFacade::FinalizeRegClean();
}

// Value findings with awkward names and data, one key: each is saved before it goes, each removal is
// counted once, the neighbours in the key stay, and the backup puts every value back exactly (the
// empty default value, a name holding backslashes, a value named "@", lists, expandable text,
// eight-byte numbers and long binary data).
TEST(RegCleanRoundTrip, AwkwardValueFindingsComeBackExactly) {
    testsupport::TestRegKey reg(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY);
    testsupport::TempDir dir;
    const unsigned long long qw = 0x0102030405060708ull;
    const wchar_t list[] = L"eins\0\0drei\0\0";
    std::vector<BYTE> blob(40000);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<BYTE>(i * 31 + 7);
    reg.SetString(L"K", L"", L"");
    reg.SetString(L"K", L"a\\b\\\\c", L"x\\y");
    reg.SetString(L"K", L"@", L"at");
    reg.SetBinary(L"K", L"Liste ü", list, sizeof(list), REG_MULTI_SZ);
    reg.SetString(L"K", L"Пуť", L"%ProgramFiles%\\日本", REG_EXPAND_SZ);
    reg.SetBinary(L"K", L"Qw", &qw, sizeof(qw), REG_QWORD);
    reg.SetBinary(L"K", L"Blob", blob.data(), static_cast<DWORD>(blob.size()));
    reg.SetString(L"K", L"Bleibt", L"unberührt");

    const std::wstring full = L"HKEY_LOCAL_MACHINE\\" + reg.Path();
    const std::wstring before = dir.File(L"before.reg"), after = dir.File(L"after.reg");
    ASSERT_EQ(RegExportTo(full, before), 0);

    const std::vector<std::wstring> names{L"", L"a\\b\\\\c", L"@", L"Liste ü", L"Пуť", L"Qw", L"Blob"};
    std::vector<TResultData> findings(names.size());
    std::vector<TResultData*> ticked;
    for (size_t i = 0; i < names.size(); ++i) {
        findings[i].RootKey = HKEY_LOCAL_MACHINE;
        findings[i].Key = reg.Sub(L"K");
        findings[i].ValueName = names[i];
        findings[i].Kind = kRemoveValue;
        findings[i].Checked = findings[i].Safe = true;
        ticked.push_back(&findings[i]);
    }
    TCleanWindow wnd;
    ASSERT_TRUE(RegCleanFacade::InitRegClean(wnd.Handle(), dir.Path(), ticked, true, false, true));
    RegCleanFacade::StartRegClean();
    ASSERT_TRUE(PumpUntil([&] { return wnd.Ended(); }));
    RegCleanFacade::RegCleanerObj()->WaitFor();
    RegCleanFacade::TRegCleanStats stats;
    RegCleanFacade::GetRegCleanStats(stats);
    EXPECT_EQ(stats.RemovedSafeCount, static_cast<int>(names.size()));
    EXPECT_EQ(stats.FailedCount, 0);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, reg.Sub(L"K").c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
    for (const std::wstring& name : names)
        EXPECT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND)
            << testing::PrintToString(name);
    EXPECT_EQ(RegQueryValueExW(key, L"Bleibt", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);

    std::wstring name;
    RegCleanFacade::GetRegBackupName(name);
    ASSERT_FALSE(name.empty());
    const std::wstring backup = dir.File(L"Backup\\" + name + L".reg");
    uBRThread::TBackThread restore(dir.File(L"Backup"), backup, false);
    ASSERT_EQ(restore.Run(), 0u);
    ASSERT_EQ(RegExportTo(full, after), 0);
    EXPECT_EQ(ReadBytes(before), ReadBytes(after));
    RegCleanFacade::FinalizeRegClean();
}
