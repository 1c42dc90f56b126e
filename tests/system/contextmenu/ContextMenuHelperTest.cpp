// Context-menu engine against verbs, handlers and "New" entries the test plants below
// HKEY_CLASSES_ROOT of its own prefix (all named with the test marker and removed at the end).
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/RegExport.h"
#include "public/PublicFuns.h"
#include "public/UServicesFun.h"
#include "system/uChangeRecords.h"
#include "system/uContextMenuHelper.h"
#include "tests/support/TestSupport.h"

using namespace uContextMenuHelper;
using classlib::TMemIniFile;

namespace {

constexpr const wchar_t* kRecycle = L"CLSID\\{645FF040-5081-101B-9F08-00AA002F954E}";

// Keys of HKEY_CLASSES_ROOT the test plants; each is removed with its subkeys at the end, from the
// merged view and from both real hives.
class ClassesKeys {
public:
    ~ClassesKeys() {
        for (const auto& k : keys_) {
            RegDeleteTreeW(HKEY_CLASSES_ROOT, k.c_str()), RegDeleteKeyW(HKEY_CLASSES_ROOT, k.c_str());
            for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
                const std::wstring real = L"Software\\Classes\\" + k;
                RegDeleteTreeW(hive, real.c_str()), RegDeleteKeyW(hive, real.c_str());
            }
        }
    }
    // Removed at the end (plant the deepest first or the top key only).
    void Own(const std::wstring& key) { keys_.push_back(key); }
    void Set(const std::wstring& key, const std::wstring& name, DWORD type, const void* data, DWORD size) {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                  nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        if (type != REG_NONE || data) RegSetValueExW(h, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(h);
    }
    void Str(const std::wstring& key, const std::wstring& name, const std::wstring& value, DWORD type = REG_SZ) {
        Set(key, name, type, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    void Key(const std::wstring& key) { Set(key, L"", REG_NONE, nullptr, 0); }
private:
    std::vector<std::wstring> keys_;
};

// A key of one real hive's Software\Classes.
std::wstring Real(const std::wstring& key) { return L"Software\\Classes\\" + key; }

// Makes the key in one real hive (with no value unless Name is given).
void SetReal(HKEY hive, const std::wstring& key, const wchar_t* name = nullptr, const std::wstring& value = L"") {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(hive, Real(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &h,
                              nullptr),
              ERROR_SUCCESS);
    if (name)
        RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
}

bool RealKeyExists(HKEY hive, const std::wstring& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(hive, Real(key).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

// The values and subkeys of a real hive's key; -1 each when it does not open.
std::pair<long, long> RealKeyContent(HKEY hive, const std::wstring& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(hive, Real(key).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return {-1, -1};
    DWORD subKeys = 0, values = 0;
    RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(h);
    return {static_cast<long>(values), static_cast<long>(subKeys)};
}

bool ClassesKeyExists(const std::wstring& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

std::wstring ExportText(const std::wstring& key) {
    RegExport::TRegExportBuffer buffer;
    EXPECT_TRUE(buffer.AppendKey(HKEY_CLASSES_ROOT, key));
    return buffer.Text();
}

class ContextMenus : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = testsupport::UniqueName();
        ini_ = std::make_unique<TMemIniFile>(dir_.File(L"ContextMenu.ini"));
        uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, sealKey_.Sub(L"Records"));
    }
    void TearDown() override { uChangeRecords::SetSealKeyLocation(nullptr, L""); }
    TContextMenuItem* Find(TContextMenuHelper& h, const std::wstring& id) {
        for (int i = 0; i < h.GetCount(); ++i)
            if (h.GetItem(i)->Id == id) return h.GetItem(i);
        return nullptr;
    }
    std::vector<TContextMenuItem*> Ours(TContextMenuHelper& h) {
        std::vector<TContextMenuItem*> out;
        for (int i = 0; i < h.GetCount(); ++i)
            if (classlib::ContainsText(h.GetItem(i)->Key, name_)) out.push_back(h.GetItem(i));
        return out;
    }
    TMemIniFile IniOnDisk() const { return TMemIniFile(dir_.File(L"ContextMenu.ini")); }
    // A verb of every file named after the test, with Caption and a command that runs Program (a
    // path that is not there), owned by the test: its key; Exported gets its export as made.
    std::wstring MakeVerb(const std::wstring& caption, const std::wstring& program, std::wstring& exported) {
        const std::wstring verb = L"*\\shell\\" + name_;
        keys_.Own(verb);
        keys_.Str(verb, L"", caption);
        keys_.Str(verb + L"\\command", L"", L"\"" + program + L"\"");
        exported = ExportText(verb);
        return verb;
    }

    testsupport::TempDir dir_;
    testsupport::TestRegKey sealKey_;
    std::wstring name_;
    std::unique_ptr<TMemIniFile> ini_;
    ClassesKeys keys_;
};

// Verbs, handlers (also of the recycle bin, listed twice) and "New" entries made by the test are
// listed with their fields; entries of Windows and the hidden forms are not.
TEST_F(ContextMenus, ListsVerbsHandlersAndNewEntries) {
    const std::wstring guid = L"{C0A7E5E1-1111-4222-8333-" + std::wstring(L"0123456789AB") + L"}";
    keys_.Own(L"CLSID\\" + guid);
    keys_.Str(L"CLSID\\" + guid + L"\\InprocServer32", L"", L"C:\\missing\\corvane\\ext.dll");

    const std::wstring verb = L"*\\shell\\" + name_;
    keys_.Own(verb);
    keys_.Str(verb, L"", L"Corvane Test Verb");
    keys_.Str(verb, L"Icon", L"C:\\missing\\corvane\\tool.ico");
    keys_.Str(verb + L"\\command", L"", L"\"C:\\missing\\corvane\\tool.exe\" \"%1\"");
    const std::wstring noCommand = L"*\\shell\\" + name_ + L"NoCmd";
    keys_.Own(noCommand);
    keys_.Str(noCommand, L"", L"No command");
    const std::wstring system = L"Drive\\shell\\" + name_ + L"Sys";
    keys_.Own(system);
    const std::wstring systemLib = testsupport::SystemFolder() + L"\\shell32.dll";
    keys_.Str(system + L"\\command", L"", systemLib + L" %1");

    const std::wstring handler = L"Directory\\shellex\\ContextMenuHandlers\\" + name_ + L"H";
    keys_.Own(handler);
    keys_.Str(handler, L"", guid);
    const std::wstring byGuid = L"Folder\\shellex\\ContextMenuHandlers\\" + guid;
    keys_.Own(byGuid);
    keys_.Str(byGuid, L"", L"C:\\missing\\corvane\\x.dll");
    const std::wstring recycle = std::wstring(kRecycle) + L"\\shellex\\ContextMenuHandlers\\" + name_ + L"R";
    keys_.Own(recycle);
    keys_.Str(recycle, L"", guid);

    const std::wstring ext = L"." + classlib::LowerCase(name_);
    const std::wstring type = name_ + L".Doc";
    keys_.Own(ext);
    keys_.Own(type);
    keys_.Str(ext, L"", type);
    keys_.Str(type, L"", L"Corvane Test Document " + name_);
    keys_.Str(type + L"\\DefaultIcon", L"", L"\"C:\\missing\\corvane\\doc.exe\",3");
    keys_.Str(ext + L"\\ShellNew", L"NullFile", L"");
    const std::wstring extSub = ext + L"x";
    keys_.Own(extSub);
    keys_.Str(extSub, L"", type);
    keys_.Str(extSub + L"\\ShellNew", L"FileName", L"template.doc");
    keys_.Key(extSub + L"\\ShellNew\\Sub");

    TContextMenuHelper helper(ini_.get());
    int begins = 0, ends = 0;
    helper.OnBegin = [&](TContextMenuHelper*) { ++begins; };
    helper.OnEnd = [&](TContextMenuHelper*) { ++ends; };
    helper.Refresh();
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);

    TContextMenuItem* v = Find(helper, L"Corvane Test Verb-All");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->IsVerb);
    EXPECT_TRUE(v->Enabled);
    EXPECT_EQ(v->Key, verb);
    EXPECT_EQ(v->File, L"C:\\missing\\corvane\\tool.exe") << "a verb whose program is missing is listed";
    EXPECT_EQ(v->Command, L"\"C:\\missing\\corvane\\tool.exe\" \"%1\"");
    EXPECT_EQ(v->Icon, L"C:\\missing\\corvane\\tool.ico");
    EXPECT_EQ(v->Location, mlAll);

    TContextMenuItem* h = Find(helper, name_ + L"H-Dir");
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->IsVerb);
    EXPECT_EQ(h->Command, guid);
    EXPECT_EQ(h->File, L"C:\\missing\\corvane\\ext.dll");
    EXPECT_NE(Find(helper, name_ + L"R-Recycle"), nullptr);
    EXPECT_NE(Find(helper, name_ + L"R-Background"), nullptr) << "recycle-bin entries are listed twice";

    TContextMenuItem* n = Find(helper, L"Corvane Test Document " + name_ + L"-New");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Name, L"New - Corvane Test Document " + name_);
    EXPECT_EQ(n->Key, ext + L"\\ShellNew");
    EXPECT_EQ(n->File, L"C:\\missing\\corvane\\doc.exe");
    EXPECT_EQ(n->ShellNew.IconIndex, 3);
    EXPECT_TRUE(n->ShellNew.NullFile);
    EXPECT_TRUE(n->ShellNew.NoSubKeys);

    // Hidden: no command, a handler named by its class, a ShellNew key with subkeys.
    for (TContextMenuItem* item : Ours(helper)) {
        EXPECT_NE(item->Key, noCommand);
        EXPECT_NE(item->Key, extSub + L"\\ShellNew");
        EXPECT_NE(item->Key, system);
    }
    for (int i = 0; i < helper.GetCount(); ++i)
        EXPECT_FALSE(classlib::ContainsText(helper.GetItem(i)->Key, guid)) << "a handler under its class name";
    EXPECT_EQ(Ours(helper).size(), 5u);

    // Windows' own programs stay hidden: what the prefix lists by itself names none of them.
    UServicesFun::TFileInfo info;
    ASSERT_TRUE(UServicesFun::GetFileInfo(systemLib, info, L""));
    ASSERT_TRUE(classlib::ContainsText(info.CompanyName, L"microsoft corporation"))
        << "the system library names its maker as Windows' own files do";
    EXPECT_TRUE(IsSystemFile(systemLib));
    for (int i = 0; i < helper.GetCount(); ++i)
        EXPECT_FALSE(IsSystemFile(helper.GetItem(i)->File)) << classlib::WideToUtf8(helper.GetItem(i)->Key);
}

TEST(ContextMenuRules, SystemFileTestAndSuffixes) {
    EXPECT_FALSE(IsSystemFile(L""));
    EXPECT_FALSE(IsSystemFile(L"C:\\missing\\corvane\\x.exe")) << "a missing drive path is not Windows'";
    EXPECT_TRUE(IsSystemFile(L"systemLib.exe")) << "no drive path and no version texts";
    testsupport::TempDir dir;
    EXPECT_TRUE(IsSystemFile(dir.WriteFile(L"plain.exe", 10))) << "an existing file without version texts";
    EXPECT_EQ(LocationSuffix(3), L"-Dirve");
    EXPECT_EQ(LocationSuffix(9), L"-New");
    EXPECT_EQ(LocationSuffix(10), L"");
    EXPECT_TRUE(IsMenuKey(L"*\\shell\\x", mlAll));
    EXPECT_TRUE(IsMenuKey(L".abc\\ShellNew", mlNew));
    EXPECT_TRUE(IsMenuKey(L".abc\\sub\\ShellNew", mlNew));
    EXPECT_FALSE(IsMenuKey(L"CLSID\\{1}\\InprocServer32", mlAll));
    EXPECT_FALSE(IsMenuKey(L"*\\shell\\x\\command", mlAll));
    EXPECT_FALSE(IsMenuKey(L"exefile\\shell\\open", mlNew));
    EXPECT_FALSE(IsMenuKey(L".abc\\ShellNew\\..\\..\\CLSID", mlNew));
}

// Switching off saves the whole key and deletes it; the entry is listed again from ContextMenu.ini;
// switching on gives the key back so exactly that a new export is the same text, binary data and
// every other type included.
TEST_F(ContextMenus, OffOnCycleGivesBackTheKeyExactly) {
    const std::wstring verb = L"Directory\\Background\\shell\\" + name_;
    keys_.Own(verb);
    keys_.Str(verb, L"", L"Corvane \"quoted\" \\ verb " + name_);
    keys_.Str(verb, L"Icon", L"%SystemRoot%\\x.ico,2", REG_EXPAND_SZ);
    keys_.Str(verb + L"\\command", L"", L"\"C:\\missing\\corvane\\bg.exe\" -x");
    BYTE bytes[301];
    for (int i = 0; i < 301; ++i) bytes[i] = static_cast<BYTE>(i * 37);
    keys_.Set(verb, L"Blob", REG_BINARY, bytes, sizeof bytes);
    const wchar_t multi[] = L"one\0two\0";
    keys_.Set(verb, L"Multi", REG_MULTI_SZ, multi, sizeof multi);
    const wchar_t unterminated[] = {L'a', L'b'};
    keys_.Set(verb, L"NoNul", REG_SZ, unterminated, sizeof unterminated);
    DWORD d = 0xDEADBEEF;
    keys_.Set(verb, L"Dword", REG_DWORD, &d, 4);
    unsigned long long q = 0x0102030405060708ull;
    keys_.Set(verb + L"\\command\\deeper", L"Q", REG_QWORD, &q, 8);
    keys_.Set(verb, L"Empty", REG_NONE, bytes, 0);
    const std::wstring before = ExportText(verb);

    TContextMenuHelper helper(ini_.get());
    helper.Refresh();
    const std::wstring id = L"Corvane \"quoted\" \\ verb " + name_ + L"-Background";
    TContextMenuItem* item = Find(helper, id);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(helper.SetItemEnabled(item, false, false));
    EXPECT_FALSE(item->Enabled);
    EXPECT_FALSE(ClassesKeyExists(verb));

    TMemIniFile disk = IniOnDisk();   // on disk at once, under the entry's full key path
    const std::wstring section = L"HKEY_CLASSES_ROOT\\" + verb;
    EXPECT_EQ(disk.ReadString(section, L"DisplayName", L""), item->Name);
    EXPECT_EQ(disk.ReadString(section, L"Key", L""), verb);
    EXPECT_EQ(disk.ReadString(section, L"ExeFile", L""), L"C:\\missing\\corvane\\bg.exe");
    EXPECT_EQ(disk.ReadInteger(section, L"Type", -1), mlBackground);
    EXPECT_EQ(disk.ReadString(section, L"ExeStr", L""), L"\"C:\\missing\\corvane\\bg.exe\" -x");
    // Texts are kept encoded, so that any name round-trips.
    EXPECT_EQ(uChangeRecords::DecodeText(disk.ReadString(section, L"Icon", L"")), L"%SystemRoot%\\x.ico,2");
    EXPECT_EQ(disk.ReadString(section, L"HaveCommand", L""), L"1");
    const std::wstring backup = uChangeRecords::DecodeText(disk.ReadString(section, L"Backup", L""));
    ASSERT_TRUE(testsupport::PathExists(backup));
    EXPECT_EQ(testsupport::ReadUtf16File(backup), before) << "the backup is the registry cleaner's export";

    helper.Refresh();
    item = Find(helper, id);
    ASSERT_NE(item, nullptr) << "listed again from ContextMenu.ini";
    EXPECT_FALSE(item->Enabled);
    ASSERT_TRUE(helper.SetItemEnabled(item, true, false));
    EXPECT_TRUE(item->Enabled);
    EXPECT_EQ(ExportText(verb), before);
    EXPECT_FALSE(IniOnDisk().SectionExists(section));
    EXPECT_FALSE(testsupport::PathExists(backup));
}

// Two entries of one caption in one place keep a record each (keyed by their key path): switched
// off together and on again, both keys come back exactly.
TEST_F(ContextMenus, TwoEntriesOfOneNameBothComeBack) {
    const std::wstring caption = L"Corvane Twin " + name_;
    const std::wstring a = L"*\\shell\\" + name_ + L"A", b = L"*\\shell\\" + name_ + L"B";
    for (const std::wstring& k : {a, b}) {
        keys_.Own(k);
        keys_.Str(k, L"", caption);
        keys_.Str(k + L"\\command", L"", L"\"C:\\missing\\corvane\\" + k.substr(k.size() - 1) + L".exe\" \"%1\"");
    }
    const std::wstring beforeA = ExportText(a), beforeB = ExportText(b);
    TContextMenuHelper helper(ini_.get());
    helper.Refresh();
    TContextMenuItem* item = Find(helper, caption + L"-All");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(helper.SetItemEnabled(item, false, true));
    EXPECT_FALSE(ClassesKeyExists(a));
    EXPECT_FALSE(ClassesKeyExists(b));
    TMemIniFile disk = IniOnDisk();
    EXPECT_EQ(disk.ReadString(L"HKEY_CLASSES_ROOT\\" + a, L"Key", L""), a);
    EXPECT_EQ(disk.ReadString(L"HKEY_CLASSES_ROOT\\" + b, L"Key", L""), b);

    helper.Refresh();   // both listed again (off) from their own records
    std::vector<TContextMenuItem*> off = Ours(helper);
    ASSERT_EQ(off.size(), 2u);
    for (TContextMenuItem* i : off) EXPECT_FALSE(i->Enabled);
    ASSERT_TRUE(helper.SetItemEnabled(off[0], true, true));
    EXPECT_EQ(ExportText(a), beforeA);
    EXPECT_EQ(ExportText(b), beforeB);
    classlib::TStringList sections;
    IniOnDisk().ReadSections(sections);
    EXPECT_EQ(sections.Count(), 0);
}

// A "New" entry's binary data keeps its bytes through an off/on cycle (odd length, no text in it).
TEST_F(ContextMenus, NewEntryDataKeepsItsBytes) {
    const std::wstring ext = L"." + classlib::LowerCase(name_);
    const std::wstring type = name_ + L".Bin";
    keys_.Own(ext);
    keys_.Own(type);
    keys_.Str(ext, L"", type);
    keys_.Str(type, L"", L"Corvane Binary " + name_);
    const BYTE data[] = {0x00, 0xFF, 0x10, 0x00, 0x7F, 0xD8, 0x00};
    keys_.Set(ext + L"\\ShellNew", L"Data", REG_BINARY, data, sizeof data);
    const std::wstring before = ExportText(ext + L"\\ShellNew");

    TContextMenuHelper helper(ini_.get());
    helper.Refresh();
    TContextMenuItem* item = Find(helper, L"Corvane Binary " + name_ + L"-New");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(helper.SetItemEnabled(item, false, false));
    EXPECT_FALSE(ClassesKeyExists(ext + L"\\ShellNew"));
    EXPECT_TRUE(ClassesKeyExists(ext)) << "only the ShellNew key goes";
    ASSERT_TRUE(helper.SetItemEnabled(item, true, false));
    EXPECT_EQ(ExportText(ext + L"\\ShellNew"), before);
}

// Without a place for the backup nothing is deleted.
TEST_F(ContextMenus, NoBackupMeansNothingDeleted) {
    const std::wstring verb = L"*\\shell\\" + name_;
    keys_.Own(verb);
    keys_.Str(verb + L"\\command", L"", L"C:\\missing\\corvane\\t.exe");
    TContextMenuHelper helper(ini_.get());
    helper.BackupFolder.clear();
    helper.Refresh();
    TContextMenuItem* item = Find(helper, name_ + L"-All");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(helper.SetItemEnabled(item, false, false));
    EXPECT_TRUE(item->Enabled);
    EXPECT_TRUE(ClassesKeyExists(verb + L"\\command"));
    EXPECT_FALSE(IniOnDisk().SectionExists(name_ + L"-All"));
}

// An entry of ContextMenu.ini without an export is written back from its fields, and only into a
// menu key: a section that names another key writes nothing. A record of that older form does not
// say whose the key was: it goes to the user's own classes, never to the machine's.
TEST_F(ContextMenus, EntriesWithoutExportAreWrittenBackOnlyIntoMenuKeys) {
    const std::wstring verb = L"exefile\\shell\\" + name_;
    const std::wstring clsid = L"CLSID\\{" + name_ + L"}\\InprocServer32";
    keys_.Own(verb);
    keys_.Own(L"CLSID\\{" + name_ + L"}");
    ini_->SetText(L"[" + name_ + L"]\r\nDisplayName=" + name_ + L"\r\nKey=" + verb +
                  L"\r\nExeFile=C:\\missing\\e.exe\r\nType=7\r\nExeStr=\"C:\\missing\\e.exe\" %1\r\nIcon=e.ico\r\n"
                  L"HaveCommand=1\r\n"
                  L"[Evil]\r\nDisplayName=Evil\r\nKey=" + clsid + L"\r\nExeFile=C:\\e.dll\r\nType=0\r\nExeStr=C:\\e.dll\r\n");
    // Both as this program would have written them.
    ASSERT_TRUE(uChangeRecords::SealSection(*ini_, name_));
    ASSERT_TRUE(uChangeRecords::SealSection(*ini_, L"Evil"));
    TContextMenuHelper helper(ini_.get());
    helper.Refresh();
    TContextMenuItem* item = Find(helper, name_ + L"-Exe");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->Enabled);
    ASSERT_TRUE(helper.SetItemEnabled(item, true, false));
    EXPECT_EQ(PublicFuns::RegReadStringEx(HKEY_CURRENT_USER, Real(verb + L"\\command"), L""),
              L"\"C:\\missing\\e.exe\" %1");
    EXPECT_EQ(PublicFuns::RegReadStringEx(HKEY_CURRENT_USER, Real(verb), L"Icon"), L"e.ico");
    EXPECT_FALSE(RealKeyExists(HKEY_LOCAL_MACHINE, verb)) << "nothing of the machine's is written";
    EXPECT_FALSE(ini_->SectionExists(name_));

    TContextMenuItem* evil = Find(helper, L"Evil-All");
    ASSERT_NE(evil, nullptr);
    EXPECT_FALSE(helper.SetItemEnabled(evil, true, false));
    EXPECT_FALSE(ClassesKeyExists(clsid));
    EXPECT_TRUE(ini_->SectionExists(L"Evil"));
}

// A key of an entry below the user's classes may have been swapped for a registry link into the
// machine's keys by any process of the user: switching the entry on again writes nothing there.
TEST_F(ContextMenus, AnEntryIsNeverWrittenBackThroughALinkIntoTheMachinesKeys) {
    const std::wstring verb = L"exefile\\shell\\" + name_;
    testsupport::TestRegKey machine(HKEY_LOCAL_MACHINE);
    machine.CreateKey(L"Target");
    ini_->SetText(L"[" + name_ + L"]\r\nDisplayName=" + name_ + L"\r\nKey=" + verb +
                  L"\r\nExeFile=C:\\missing\\e.exe\r\nType=7\r\nExeStr=\"C:\\missing\\e.exe\" %1\r\nIcon=e.ico\r\n"
                  L"HaveCommand=1\r\n");
    ASSERT_TRUE(uChangeRecords::SealSection(*ini_, name_));
    HKEY link = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Real(verb).c_str(), 0, nullptr,
                              REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE, KEY_ALL_ACCESS | KEY_CREATE_LINK | KEY_WOW64_64KEY,
                              nullptr, &link, nullptr),
              ERROR_SUCCESS);
    const std::wstring target = L"\\Registry\\Machine\\" + machine.Sub(L"Target");
    RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.c_str()),
                   static_cast<DWORD>(target.size() * sizeof(wchar_t)));
    RegCloseKey(link);
    struct TLink {
        std::wstring path;
        ~TLink() {
            using Fn = LONG(NTAPI*)(HANDLE);
            auto del = reinterpret_cast<Fn>(
                reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
            HKEY k = nullptr;
            if (del && RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), REG_OPTION_OPEN_LINK, DELETE | KEY_WOW64_64KEY, &k) ==
                           ERROR_SUCCESS) {
                del(k);
                RegCloseKey(k);
            }
        }
    } planted{Real(verb)};
    TContextMenuHelper helper(ini_.get());
    helper.Refresh();
    TContextMenuItem* item = Find(helper, name_ + L"-Exe");
    ASSERT_NE(item, nullptr);
    helper.SetItemEnabled(item, true, false);
    EXPECT_FALSE(machine.KeyExists(L"Target\\command")) << "nothing of the entry is written into the machine's keys";
    EXPECT_EQ(PublicFuns::RegReadStringEx(HKEY_LOCAL_MACHINE, machine.Sub(L"Target"), L"Icon"), L"");
}

// Switching entries of one name on touches only those that are off: one that is on keeps its
// command's type and bytes.
TEST_F(ContextMenus, EntriesAlreadyOnAreLeftAlone) {
    const std::wstring caption = L"Corvane Same " + name_;
    const std::wstring a = L"*\\shell\\" + name_ + L"A", b = L"*\\shell\\" + name_ + L"B";
    for (const std::wstring& k : {a, b}) {
        keys_.Own(k);
        keys_.Str(k, L"", caption);
    }
    keys_.Str(a + L"\\command", L"", L"\"C:\\missing\\corvane\\a.exe\" \"%1\"");
    keys_.Str(b + L"\\command", L"", L"\"%ProgramFiles%\\corvane\\b.exe\" \"%1\"", REG_EXPAND_SZ);
    const std::wstring beforeB = ExportText(b);
    TContextMenuHelper helper(ini_.get());
    helper.Refresh();
    std::vector<TContextMenuItem*> ours = Ours(helper);
    ASSERT_EQ(ours.size(), 2u);
    TContextMenuItem* itemA = classlib::SameText(ours[0]->Key, a) ? ours[0] : ours[1];
    ASSERT_TRUE(helper.SetItemEnabled(itemA, false, false));
    ASSERT_FALSE(ClassesKeyExists(a));
    ASSERT_TRUE(helper.SetItemEnabled(itemA, true, true));
    EXPECT_TRUE(ClassesKeyExists(a));
    EXPECT_EQ(ExportText(b), beforeB);
}

// A record is on disk before the key goes and followed only when this program wrote it and its
// export: a record whose key is still there was never carried out and goes; a planted record or
// an altered export writes nothing.
TEST_F(ContextMenus, RecordsAreWrittenFirstAndCheckedBeforeUse) {
    const std::wstring verb = L"*\\shell\\" + name_ + L" [x]";
    keys_.Own(verb);
    keys_.Str(verb, L"", L"Corvane Rec " + name_);
    keys_.Str(verb + L"\\command", L"", L"\"C:\\missing\\corvane\\r.exe\"");
    const std::wstring before = ExportText(verb);
    TContextMenuHelper helper(ini_.get());
    helper.Refresh();
    TContextMenuItem* item = Find(helper, L"Corvane Rec " + name_ + L"-All");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(helper.SetItemEnabled(item, false, false));
    const std::wstring section = item->Record;
    ASSERT_FALSE(section.empty());
    EXPECT_EQ(IniOnDisk().ReadString(section, L"Done", L""), L"1");
    const std::wstring backup = item->Backup;

    // As a killed run leaves it: the record not done, the key back where it was.
    keys_.Str(verb, L"", L"Corvane Rec " + name_);
    keys_.Str(verb + L"\\command", L"", L"\"C:\\missing\\corvane\\r.exe\"");
    ini_->WriteString(section, L"Done", L"0");
    ASSERT_TRUE(uChangeRecords::SealSection(*ini_, section));
    helper.Refresh();
    EXPECT_FALSE(ini_->SectionExists(section));
    EXPECT_FALSE(IniOnDisk().SectionExists(section));
    EXPECT_FALSE(testsupport::PathExists(backup));

    // Off again; then the export is altered: nothing is written back.
    item = Find(helper, L"Corvane Rec " + name_ + L"-All");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(helper.SetItemEnabled(item, false, false));
    ASSERT_FALSE(ClassesKeyExists(verb));
    const std::wstring text = testsupport::ReadUtf16File(item->Backup);
    const std::wstring evil = classlib::StringReplace(text, L"r.exe", L"q.exe", true, true);
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(evil.data()), evil.size() * 2);
    HANDLE h = CreateFileW(item->Backup.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    EXPECT_FALSE(helper.SetItemEnabled(item, true, false));
    EXPECT_FALSE(ClassesKeyExists(verb));
    // The export as it was: back exactly.
    h = CreateFileW(item->Backup.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    bytes.assign("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    ASSERT_TRUE(helper.SetItemEnabled(item, true, false));
    EXPECT_EQ(ExportText(verb), before);

    // A planted record (no seal) is never followed.
    ini_->SetText(L"[Planted]\r\nDisplayName=Planted\r\nKey=" + verb + L"x\r\nExeFile=C:\\e.exe\r\nType=0\r\n"
                  L"ExeStr=C:\\e.exe\r\nHaveCommand=1\r\n");
    keys_.Own(verb + L"x");
    helper.Refresh();
    TContextMenuItem* planted = Find(helper, L"Planted-All");
    ASSERT_NE(planted, nullptr);
    EXPECT_FALSE(helper.SetItemEnabled(planted, true, false));
    EXPECT_FALSE(ClassesKeyExists(verb + L"x"));
}

// A record that is not done whose key is still there is what a killed switch off leaves; one that
// names a file outside the backup folder ("/" and ".." that Windows resolves) must never make the
// listing delete it, sealed or not, and an unsealed one is only listed and stays as it is.
TEST_F(ContextMenus, ListingDeletesNothingOutsideTheBackupFolder) {
    const std::wstring verb = L"*\\shell\\" + name_;
    keys_.Own(verb);
    keys_.Str(verb + L"\\command", L"", L"\"C:\\missing\\corvane\\v.exe\"");
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "unsealed");
        const std::wstring victim = dir_.WriteBytes(L"victim.txt", "keep");
        TContextMenuHelper helper(ini_.get());
        ASSERT_TRUE(CreateDirectoryW(helper.BackupFolder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        const std::wstring backup = helper.BackupFolder + L"x/../../victim.txt";
        ASSERT_EQ(testsupport::ReadBytes(backup), "keep") << "the path leads to the victim";
        ini_->SetText(L"[Rec]\r\nDisplayName=Rec\r\nKey=" + verb + L"\r\nExeFile=C:\\v.exe\r\nType=0\r\n"
                      L"ExeStr=C:\\v.exe\r\nBackup=" + backup + L"\r\nDone=0\r\n");
        if (sealed) {
            ASSERT_TRUE(uChangeRecords::SealSection(*ini_, L"Rec"));
        }
        helper.Refresh();
        EXPECT_EQ(testsupport::ReadBytes(victim), "keep");
        EXPECT_EQ(ini_->SectionExists(L"Rec"), !sealed) << "only this program's record is taken up";
        if (!sealed) {
            EXPECT_EQ(ini_->ReadString(L"Rec", L"Done", L""), L"0");
        }
    }
}

std::wstring g_exportFile;
bool g_exportWritten = false;

// Switching on imports the very bytes whose seal was checked: the export cannot be rewritten
// between the check and the import, and the key comes back exactly.
TEST_F(ContextMenus, ExportIsImportedFromTheBytesChecked) {
    std::wstring before;
    const std::wstring verb = MakeVerb(L"Corvane Bytes " + name_, L"C:\\missing\\corvane\\b.exe", before);
    TContextMenuHelper helper(ini_.get());
    helper.Refresh();
    TContextMenuItem* item = Find(helper, L"Corvane Bytes " + name_ + L"-All");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(helper.SetItemEnabled(item, false, false));
    // The record's seal is that of the bytes on disk.
    std::string onDisk = testsupport::ReadBytes(item->Backup);
    EXPECT_EQ(ini_->ReadString(item->Record, L"ExportSeal", L""),
              uChangeRecords::SealOf(uChangeRecords::BytesToHex(onDisk)));
    g_exportFile = item->Backup;
    g_exportWritten = false;
    TContextMenuHelper::StepHook = [](const char* step) {
        if (std::string(step) != "checked") return;
        const std::wstring evil = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n";
        HANDLE h = CreateFileW(g_exportFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        g_exportWritten = WriteFile(h, evil.data(), static_cast<DWORD>(evil.size() * 2), &written, nullptr) && written > 0;
        CloseHandle(h);
    };
    const bool on = helper.SetItemEnabled(item, true, false);
    TContextMenuHelper::StepHook = nullptr;
    ASSERT_TRUE(on);
    EXPECT_FALSE(g_exportWritten) << "the export is held without write sharing";
    EXPECT_EQ(ExportText(verb), before);
}

// Under Wine 8 the merged view is the machine's classes alone (the user's are not merged in), so
// the tests plant each hive's key by its real name; the listing still reads the merged view.
// A key held in both real hives is saved from both, deleted from both and comes back to both, each
// hive with its own values.
TEST_F(ContextMenus, AKeyInBothHivesGoesFromBothAndComesBackToBoth) {
    const std::wstring verb = L"*\\shell\\" + name_;
    keys_.Own(verb);
    const std::wstring caption = L"Corvane Both " + name_;
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const std::wstring whose = hive == HKEY_CURRENT_USER ? L"user" : L"machine";
        SetReal(hive, verb, L"", caption);
        SetReal(hive, verb, L"Whose", whose);
        SetReal(hive, verb + L"\\command", L"", L"\"C:\\missing\\corvane\\" + whose + L".exe\" \"%1\"");
    }
    const std::wstring before = ExportText(verb);
    ASSERT_NE(before.find(L"[HKEY_CURRENT_USER\\Software\\Classes\\" + verb + L"]"), std::wstring::npos) << before;
    ASSERT_NE(before.find(L"[HKEY_LOCAL_MACHINE\\Software\\Classes\\" + verb + L"]"), std::wstring::npos) << before;

    TContextMenuHelper helper(ini_.get());
    helper.Refresh();
    TContextMenuItem* item = Find(helper, caption + L"-All");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Hive, HKEY_CURRENT_USER) << "found where the merged view looks first";
    ASSERT_TRUE(helper.SetItemEnabled(item, false, false));
    EXPECT_FALSE(RealKeyExists(HKEY_CURRENT_USER, verb));
    EXPECT_FALSE(RealKeyExists(HKEY_LOCAL_MACHINE, verb));
    EXPECT_FALSE(ClassesKeyExists(verb));
    EXPECT_EQ(testsupport::ReadUtf16File(item->Backup), before);
    EXPECT_EQ(uChangeRecords::DecodeText(IniOnDisk().ReadString(item->Record, L"Hive", L"")), L"HKEY_CURRENT_USER");

    // Listed again from its record, switched on: each hive has its own key back.
    TMemIniFile again(dir_.File(L"ContextMenu.ini"));
    TContextMenuHelper later(&again);
    later.Refresh();
    item = Find(later, caption + L"-All");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->Enabled);
    ASSERT_TRUE(later.SetItemEnabled(item, true, false));
    EXPECT_EQ(PublicFuns::RegReadStringEx(HKEY_CURRENT_USER, Real(verb), L"Whose"), L"user");
    EXPECT_EQ(PublicFuns::RegReadStringEx(HKEY_LOCAL_MACHINE, Real(verb), L"Whose"), L"machine");
    EXPECT_EQ(ExportText(verb), before);
}

// An entry of the machine's classes is written back into the machine's classes even when a process
// of the user has since made an empty key of the same name in the user's classes, which the merged
// view would give the write to. Checked with the entry listed (its hive known from the listing) and
// listed again from its record.
TEST_F(ContextMenus, AMachineEntryIsNotWrittenThroughAUserTwin) {
    for (const bool fromRecord : {false, true}) {
        SCOPED_TRACE(fromRecord ? "listed again from its record" : "as listed");
        const std::wstring verb = L"Directory\\shell\\" + name_ + (fromRecord ? L"R" : L"L");
        keys_.Own(verb);
        const std::wstring caption = L"Corvane Machine " + name_ + (fromRecord ? L"R" : L"L");
        const std::wstring command = L"\"C:\\missing\\corvane\\m.exe\" \"%1\"";
        SetReal(HKEY_LOCAL_MACHINE, verb, L"", caption);
        SetReal(HKEY_LOCAL_MACHINE, verb + L"\\command", L"", command);
        ASSERT_FALSE(RealKeyExists(HKEY_CURRENT_USER, verb));

        TMemIniFile ini(dir_.File(L"ContextMenu.ini"));
        TContextMenuHelper helper(&ini);
        helper.Refresh();
        TContextMenuItem* item = Find(helper, caption + L"-Dir");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Hive, HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(helper.SetItemEnabled(item, false, false));
        ASSERT_FALSE(RealKeyExists(HKEY_LOCAL_MACHINE, verb));
        // Its export is gone: the entry is written from its record's fields.
        ASSERT_TRUE(DeleteFileW(item->Backup.c_str()));
        // The user's twin, which the merged view would now find first.
        SetReal(HKEY_CURRENT_USER, verb);
        ASSERT_EQ(ClassKeyHive(verb), HKEY_CURRENT_USER);

        TMemIniFile again(dir_.File(L"ContextMenu.ini"));
        TContextMenuHelper later(&again);
        TContextMenuHelper& switching = fromRecord ? later : helper;
        if (fromRecord) {
            later.Refresh();
            item = Find(later, caption + L"-Dir");
            ASSERT_NE(item, nullptr) << "the twin does not hide the switched-off entry";
            EXPECT_FALSE(item->Enabled);
            EXPECT_EQ(item->Hive, HKEY_LOCAL_MACHINE);
        }
        ASSERT_TRUE(switching.SetItemEnabled(item, true, false));
        EXPECT_EQ(PublicFuns::RegReadStringEx(HKEY_LOCAL_MACHINE, Real(verb), L""), caption);
        EXPECT_EQ(PublicFuns::RegReadStringEx(HKEY_LOCAL_MACHINE, Real(verb + L"\\command"), L""), command);
        EXPECT_EQ(RealKeyContent(HKEY_CURRENT_USER, verb), std::make_pair(0L, 0L)) << "the twin stays empty";
    }
}

// Copies of ContextMenu.ini that a killed writer left are swept when the list is read.
TEST_F(ContextMenus, AbandonedTemporariesAreSwept) {
    const std::wstring temp = dir_.WriteBytes(L"ContextMenu.ini.4194300.1.tmp", "[x]\r\n");
    ASSERT_TRUE(testsupport::PathExists(temp));
    TContextMenuHelper helper(ini_.get());
    helper.Refresh();
    EXPECT_FALSE(testsupport::PathExists(temp));
}

}  // namespace

// A record (with its export) copied aside by another process of the user and put back after the
// entry was switched on and then removed by the user is listed, but never followed: the entry is
// not written back. The export of a switch off names the real hive of the key, never the merged
// view, and the entry comes back there.
TEST_F(ContextMenus, ARecordPutBackAfterItWasFollowedIsNeverFollowedAgain) {
    const std::wstring verb = L"*\\shell\\" + name_;
    keys_.Own(verb);
    keys_.Str(verb, L"", L"Corvane Fresh " + name_);
    keys_.Str(verb + L"\\command", L"", L"\"C:\\missing\\corvane\\f.exe\"");
    const std::wstring id = L"Corvane Fresh " + name_ + L"-All";
    TContextMenuHelper helper(ini_.get());
    helper.Refresh();
    TContextMenuItem* item = Find(helper, id);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(helper.SetItemEnabled(item, false, false));
    const std::wstring backup = item->Backup;
    const std::string exportAside = testsupport::ReadBytes(backup);
    const std::string recordAside = testsupport::ReadBytes(dir_.File(L"ContextMenu.ini"));
    const std::wstring exportText = testsupport::ReadUtf16File(backup);
    EXPECT_EQ(exportText.find(L"HKEY_CLASSES_ROOT"), std::wstring::npos) << exportText;
    EXPECT_NE(exportText.find(L"[HKEY_LOCAL_MACHINE\\Software\\Classes\\" + verb + L"]"), std::wstring::npos) << exportText;

    ASSERT_TRUE(helper.SetItemEnabled(item, true, false));
    ASSERT_TRUE(ClassesKeyExists(verb));
    // The user removes the entry; the copies are put back.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, verb.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, verb.c_str());
    ASSERT_FALSE(ClassesKeyExists(verb));
    ASSERT_TRUE(classlib::WriteFileBytes(backup, exportAside));
    ASSERT_TRUE(classlib::WriteFileBytes(dir_.File(L"ContextMenu.ini"), recordAside));

    TMemIniFile again(dir_.File(L"ContextMenu.ini"));
    TContextMenuHelper later(&again);
    later.Refresh();
    TContextMenuItem* listed = Find(later, id);
    ASSERT_NE(listed, nullptr) << "listed as it stands";
    EXPECT_FALSE(later.SetItemEnabled(listed, true, false));
    EXPECT_FALSE(ClassesKeyExists(verb)) << "nothing written back from a record that is not the latest";
}

namespace {

// A key name with "=", ";", brackets and characters beyond the basic plane, under a caption far
// longer than a file name may be: the entry is switched off (its export named within the limits of
// a file name), listed again from its record by a helper made anew, and comes back exactly.
TEST_F(ContextMenus, OddAndLongNamesGoOffAndComeBackExactly) {
    const std::wstring verb = L"*\\shell\\" + name_ + L" a=b;c [x] \x03A9\x03BC\x03AD\x03B3\x03B1 \xD834\xDD1E";
    std::wstring caption = L"Corvane Long \x65E5\x672C " + name_ + L" ";
    while (caption.size() < 300) caption += L"\xD834\xDD1E=;[]x";
    keys_.Own(verb);
    keys_.Str(verb, L"", caption);
    keys_.Str(verb + L"\\command", L"", L"\"C:\\missing\\corvane\\o.exe\" \"%1\"");
    const std::wstring before = ExportText(verb);
    const std::wstring id = caption + L"-All";
    {
        TContextMenuHelper helper(ini_.get());
        helper.Refresh();
        TContextMenuItem* item = Find(helper, id);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(helper.SetItemEnabled(item, false, false)) << "switched off whatever its caption";
        EXPECT_FALSE(helper.RecordFailed);
        EXPECT_FALSE(ClassesKeyExists(verb));
        ASSERT_TRUE(testsupport::PathExists(item->Backup));
        EXPECT_LE(classlib::ExtractFileName(item->Backup).size(), 255u);
    }
    TMemIniFile again(dir_.File(L"ContextMenu.ini"));
    TContextMenuHelper later(&again);
    later.Refresh();
    TContextMenuItem* item = Find(later, id);
    ASSERT_NE(item, nullptr) << "listed again from its record";
    EXPECT_FALSE(item->Enabled);
    EXPECT_EQ(item->Name, caption);
    EXPECT_EQ(item->Key, verb);
    ASSERT_TRUE(later.SetItemEnabled(item, true, false));
    EXPECT_EQ(ExportText(verb), before);
}

// Stopped after the key went but before its record was marked done, the next listing offers the
// entry as switched off, from its record, and it comes back exactly.
TEST_F(ContextMenus, AStopAfterTheKeyWentOffersItBack) {
    std::wstring before;
    const std::wstring verb = MakeVerb(L"Corvane Stop " + name_, L"C:\\missing\\corvane\\s.exe", before);
    const std::wstring id = L"Corvane Stop " + name_ + L"-All";
    std::wstring section;
    {
        TContextMenuHelper helper(ini_.get());
        helper.Refresh();
        TContextMenuItem* item = Find(helper, id);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(helper.SetItemEnabled(item, false, false));
        section = item->Record;
    }
    // As the stop leaves it: the key gone, the record on disk not marked done.
    ini_->WriteString(section, L"Done", L"0");
    ASSERT_TRUE(uChangeRecords::SealSection(*ini_, section));
    ASSERT_TRUE(uChangeRecords::SaveNow(ini_.get()));
    TMemIniFile again(dir_.File(L"ContextMenu.ini"));
    TContextMenuHelper later(&again);
    later.Refresh();
    EXPECT_EQ(IniOnDisk().ReadString(section, L"Done", L""), L"1") << "marked done on the next start";
    TContextMenuItem* item = Find(later, id);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->Enabled);
    ASSERT_TRUE(later.SetItemEnabled(item, true, false));
    EXPECT_EQ(ExportText(verb), before);
}

// An entry that was made again after it was switched off (the list still shows it off) is never
// overwritten by switching it on: the key stays as it is now, the record and its export stay, and
// the helper says why. Once that key is gone, the entry comes back as it was switched off.
TEST_F(ContextMenus, SwitchingOnNeverOverwritesAnEntryMadeAgain) {
    std::wstring before;
    const std::wstring verb = MakeVerb(L"Corvane Again " + name_, L"C:\\missing\\corvane\\a.exe", before);
    TContextMenuHelper helper(ini_.get());
    helper.Refresh();
    TContextMenuItem* item = Find(helper, L"Corvane Again " + name_ + L"-All");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(helper.SetItemEnabled(item, false, false));
    const std::wstring backup = item->Backup, section = item->Record;
    ASSERT_FALSE(ClassesKeyExists(verb));

    keys_.Str(verb + L"\\command", L"", L"\"C:\\missing\\corvane\\mine.exe\"");
    const std::wstring made = ExportText(verb);
    EXPECT_FALSE(helper.SetItemEnabled(item, true, false));
    EXPECT_TRUE(helper.ExistsNow);
    EXPECT_FALSE(item->Enabled);
    EXPECT_EQ(ExportText(verb), made) << "the key as it was made again";
    EXPECT_TRUE(IniOnDisk().SectionExists(section));
    EXPECT_TRUE(testsupport::PathExists(backup));

    RegDeleteTreeW(HKEY_CLASSES_ROOT, verb.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, verb.c_str());
    ASSERT_TRUE(helper.SetItemEnabled(item, true, false));
    EXPECT_FALSE(helper.ExistsNow);
    EXPECT_EQ(ExportText(verb), before);
    EXPECT_FALSE(IniOnDisk().SectionExists(section));
}

}  // namespace

namespace {

// ContextMenu.ini held by another program when the record is to be written: nothing is deleted, no
// export is left behind, and the helper says that the record could not be written.
TEST_F(ContextMenus, ARecordFileHeldElsewhereMeansNothingDeleted) {
    std::wstring before;
    const std::wstring verb = MakeVerb(L"Corvane Held " + name_, L"C:\\missing\\corvane\\h.exe", before);
    TContextMenuHelper helper(ini_.get());
    helper.Refresh();
    TContextMenuItem* item = Find(helper, L"Corvane Held " + name_ + L"-All");
    ASSERT_NE(item, nullptr);
    const std::wstring file = dir_.WriteBytes(L"ContextMenu.ini", "");
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The platform keeps the file from a second opener (proved before it is relied on).
    HANDLE second = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_EQ(second, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(helper.SetItemEnabled(item, false, false));
    CloseHandle(held);
    EXPECT_TRUE(helper.RecordFailed);
    EXPECT_TRUE(item->Enabled);
    EXPECT_EQ(ExportText(verb), before);
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((helper.BackupFolder + L"*.reg").c_str(), &fd);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "no export left behind";
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

}  // namespace
