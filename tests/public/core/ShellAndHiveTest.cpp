/*
 * Checks the shell and registry helpers against real files, shortcuts and keys that the tests make
 * for themselves. The first half covers shortcut targets, install locations, the registry editor
 * and registering a file type; the second covers paths and hives, from listing them and mapping
 * device paths to drive letters to saving one to a file. Where a result depends on the system,
 * tests replace the facts about it or the privilege switch, and such a replacement must end with
 * its test. Several tests first prove a precondition, so that a refusal cannot pass for the wrong
 * reason.
 */
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>

#include <vector>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/ShellHelpers.h"
#include "public/WowRegistry.h"
#include "public/uPubFuns.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::TestRegKey;

TEST(Shortcuts, TargetAndTheX86Rule) {
    TempDir dir;
    CreateDirectoryW(dir.File(L"Program Files").c_str(), nullptr);
    CreateDirectoryW(dir.File(L"Program Files (x86)").c_str(), nullptr);
    std::wstring real = dir.WriteFile(L"Program Files\\Corvane.exe", 10);
    ASSERT_TRUE(testsupport::MakeShortcut(dir.File(L"direct.lnk"), real));
    EXPECT_TRUE(classlib::SameText(PublicFuns::GetShortcutTarget(dir.File(L"direct.lnk")), real));

    // The target under " (x86)" is missing; the same path without it exists.
    std::wstring x86 = dir.File(L"Program Files (x86)\\Corvane.exe");
    ASSERT_TRUE(testsupport::MakeShortcut(dir.File(L"x86.lnk"), x86));
    EXPECT_TRUE(classlib::SameText(PublicFuns::GetShortcutTarget(dir.File(L"x86.lnk")), real));

    // The product shortcut is found among other files and links.
    dir.WriteFile(L"readme.txt", 5);
    std::wstring other = dir.WriteFile(L"Other.exe", 5);
    CreateDirectoryW(dir.File(L"links").c_str(), nullptr);
    ASSERT_TRUE(testsupport::MakeShortcut(dir.File(L"links\\a other.lnk"), other));
    ASSERT_TRUE(testsupport::MakeShortcut(dir.File(L"links\\b product.lnk"), real));
    // The answer is the path of the link, not of its target; the link that leads to Other.exe is
    // passed over.
    EXPECT_EQ(PublicFuns::FindProductShortcut(dir.File(L"links\\")), dir.File(L"links\\b product.lnk"));
    DeleteFileW(dir.File(L"links\\b product.lnk").c_str());
    EXPECT_EQ(PublicFuns::FindProductShortcut(dir.File(L"links\\")), L"");
    EXPECT_EQ(PublicFuns::GetShortcutTarget(dir.File(L"readme.txt")), L"");
}

TEST(Shortcuts, SetShortcutIcon) {
    TempDir dir;
    std::wstring target = dir.WriteFile(L"t.exe", 10);
    std::wstring link = dir.File(L"t.lnk");
    ASSERT_TRUE(testsupport::MakeShortcut(link, target));
    EXPECT_NO_THROW(PublicFuns::SetShortcutIcon(link, dir.File(L"icon.ico"), 2));
    // A missing link is reported by an exception, not by a return value, so callers must be ready
    // to catch it.
    EXPECT_THROW(PublicFuns::SetShortcutIcon(dir.File(L"missing.lnk"), L"x.ico", 0), std::system_error);
}

// An uninstall entry (marked, removed afterwards) below root\key in the 64-bit view.
struct UninstallEntry {
    HKEY root;
    std::wstring path;
    UninstallEntry(HKEY r, const std::wstring& key, const std::wstring& name, const std::wstring& location)
        : root(r), path(key + L"\\" + name) {
        HKEY h = nullptr;
        // The 64-bit view is asked for outright, so the path is taken as written and a key under
        // Wow6432Node is reached by its full path.
        RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &h, nullptr);
        // The size is in bytes and counts the closing null: a path of 20 characters gives (20 + 1)
        // * 2 = 42.
        RegSetValueExW(h, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(location.c_str()),
                       static_cast<DWORD>((location.size() + 1) * 2));
        RegCloseKey(h);
    }
    // Deletes in the view the key was made in; the call removes a key only when it has no subkeys,
    // and none are made here.
    ~UninstallEntry() { RegDeleteKeyExW(root, path.c_str(), KEY_WOW64_64KEY, 0); }
};

TEST(InstallLocation, FoundInBothViews) {
    const std::wstring native = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    const std::wstring wow = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    TempDir a, b;
    a.WriteFile(L"Tool.exe", 4);
    b.WriteFile(L"Tool.exe", 4);
    std::wstring prefix = testsupport::UniqueName();
    {
        // The block ends this entry before the next is made; both names begin with the same
        // prefix, so a leftover could answer the later lookups.
        UninstallEntry entry(HKEY_CURRENT_USER, native, prefix + L"_One", a.Path());
        // The prefix is found without regard to case, and the folder comes back with a closing
        // backslash that the stored value lacks.
        EXPECT_TRUE(classlib::SameText(PublicFuns::GetInstallLocation(classlib::LowerCase(prefix), L"Tool.exe"),
                                       a.Path() + L"\\"));
        // A matching entry is not enough: the named file must exist in its folder.
        EXPECT_EQ(PublicFuns::GetInstallLocation(prefix, L"Missing.exe"), L"");
    }
    UninstallEntry entry(HKEY_CURRENT_USER, wow, prefix + L"_Two", b.Path());
    {
        // With the last argument false the entry under Wow6432Node is not used, though it exists;
        // the block ends this override before the next one begins.
        classlib::ScopedOsFacts notWow(10, 0, false);
        EXPECT_EQ(PublicFuns::GetInstallLocation(prefix, L"Tool.exe"), L"");
    }
    classlib::ScopedOsFacts wow64(6, 1, true);
    EXPECT_TRUE(classlib::SameText(PublicFuns::GetInstallLocation(prefix, L"Tool.exe"), b.Path() + L"\\"));
}

TEST(RegistryEditor, RootNamesAndRefusedKeys) {
    EXPECT_EQ(pubfun::RootKeyToName(HKEY_LOCAL_MACHINE), L"HKEY_LOCAL_MACHINE");
    EXPECT_EQ(pubfun::RootKeyToName(HKEY_CURRENT_CONFIG), L"HKEY_CURRENT_CONFIG");
    EXPECT_EQ(pubfun::RootKeyToName(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x12345))), L"");
    std::wstring name;
    pubfun::RootKeyToName(HKEY_USERS, name);
    EXPECT_EQ(name, L"HKEY_USERS");

    HKEY root = nullptr;
    std::wstring sub;
    ASSERT_TRUE(ShellHelpers::SplitRootedKeyPath(L"hkey_current_user\\Software\\X", root, sub));
    EXPECT_EQ(root, HKEY_CURRENT_USER);
    EXPECT_EQ(sub, L"Software\\X");
    // The root must be a whole component: HKEY_USERS followed by X is not taken for HKEY_USERS.
    EXPECT_FALSE(ShellHelpers::SplitRootedKeyPath(L"HKEY_USERSX\\a", root, sub));
    // Refused before anything is started.
    EXPECT_FALSE(pubfun::JumpToRegKey(L"HKEY_CURRENT_CONFIG\\Software", L""));
    TestRegKey key;
    EXPECT_FALSE(pubfun::JumpToRegKey(L"HKEY_CURRENT_USER\\" + key.Path() + L"\\Missing", L""));
    EXPECT_EQ(FindWindowW(L"RegEdit_RegEdit", nullptr), nullptr);
}

// A window of the registry editor's class that another program made is never taken for the editor
// (the key path would be typed into it).
TEST(ShellHelpersTest, AWindowOfTheEditorsClassFromAnotherProgramIsNotTheEditor) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"RegEdit_RegEdit";
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND fake = CreateWindowExW(0, L"RegEdit_RegEdit", L"Registry Editor", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(FindWindowW(L"RegEdit_RegEdit", nullptr), fake) << "the precondition: found by its class";
    EXPECT_EQ(ShellHelpers::FindRegistryEditor(), nullptr);
    // The window goes first, since a class cannot be unregistered while a window of it exists; one
    // left behind would also upset the check for no editor window in the test before.
    DestroyWindow(fake);
    UnregisterClassW(L"RegEdit_RegEdit", GetModuleHandleW(nullptr));
}

TEST(FileTypes, RegisterFileTypeWritesAndRefusesQuotes) {
    TestRegKey key;
    HKEY root = nullptr;
    ASSERT_EQ(RegOpenKeyExW(key.Root(), key.Path().c_str(), 0, KEY_ALL_ACCESS | key.View(), &root), ERROR_SUCCESS);
    EXPECT_TRUE(ShellHelpers::RegisterFileTypeUnder(root, L".vskn", L"Corvane.Skin", L"C:\\P\\Corvane.exe",
                                                    L"C:\\P\\skin.ico", L"/skn"));
    auto read = [&](const std::wstring& sub) {
        // The buffer starts as zeros, so a missing key or value reads as an empty string; the null
        // value name below means the key's default value.
        wchar_t buf[512] = {};
        DWORD size = sizeof(buf);
        RegGetValueW(root, sub.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buf, &size);
        return std::wstring(buf);
    };
    EXPECT_EQ(read(L".vskn"), L"Corvane.Skin");
    // The program and %1 each have their own quotes, so paths with blanks stay one argument; the
    // switch goes between them unquoted.
    EXPECT_EQ(read(L"Corvane.Skin\\Shell\\Open\\Command"), L"\"C:\\P\\Corvane.exe\" /skn \"%1\"");
    EXPECT_EQ(read(L"Corvane.Skin\\DefaultIcon"), L"\"C:\\P\\skin.ico\"");
    // A quote inside the program path would end the quoted part of the command early, so the call
    // is refused and not even the extension is written.
    EXPECT_FALSE(ShellHelpers::RegisterFileTypeUnder(root, L".x", L"X.Type", L"C:\\a\" evil \"", L"i", L""));
    EXPECT_EQ(read(L".x"), L"");
    RegCloseKey(root);
}

// The user's classes show through HKEY_CLASSES_ROOT, and any process of the user may replace a key
// among them with a link into the machine's keys. Registering a file type writes nothing through
// such a link, neither at the key it leads to nor below it; a link within the user's keys is
// followed as the registry follows it.
TEST(FileTypes, RegisterFileTypeNeverWritesThroughALinkOutOfTheUsersHive) {
    TestRegKey user(HKEY_CURRENT_USER);
    TestRegKey machine(HKEY_LOCAL_MACHINE);
    // Only the value v is set; the default value stays missing, which the checks at the end rely
    // on.
    machine.SetString(L"Target", L"v", L"machine's");
    user.CreateKey(L"Own");
    ASSERT_TRUE(user.CreateLinkTo(L"Out", machine.RegistryName(L"Target")));
    // This link is given a name beside its own, while the one above is given a full registry name
    // and so can leave the user's hive.
    ASSERT_TRUE(user.CreateLink(L"In", L"Own"));
    wchar_t seen[64] = {};
    DWORD size = sizeof seen - sizeof(wchar_t);
    // Reads through the link first. If it did not lead to the machine's key, finding nothing
    // written there later would prove nothing.
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, user.Sub(L"Out").c_str(), L"v", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                           nullptr, seen, &size),
              ERROR_SUCCESS);
    ASSERT_EQ(std::wstring(seen), L"machine's")
        << "the precondition: this Wine follows a link from the user's keys into the machine's";

    // The link is tried as the extension's key, as the type's key and as the parent of both; the
    // first two must be refused and the third written.
    const struct {
        const char* label;
        const wchar_t* ext;
        const wchar_t* progId;
        bool written;
    } cases[] = {
        {"the extension's key is the link", L"Out", L"Type.A", false},
        {"the type's keys lie below the link", L".b", L"Out", false},
        {"a link within the user's keys", L"In\\.c", L"In\\Type.C", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ShellHelpers::RegisterFileTypeUnder(HKEY_CURRENT_USER, user.Sub(c.ext), user.Sub(c.progId),
                                                      L"C:\\P\\Corvane.exe", L"C:\\P\\skin.ico", L"/skn"),
                  c.written);
    }
    EXPECT_EQ(testsupport::StoredString(HKEY_LOCAL_MACHINE, machine.Sub(L"Target"), nullptr), L"<none>");
    EXPECT_FALSE(machine.KeyExists(L"Target\\Shell"));
    EXPECT_FALSE(machine.KeyExists(L"Target\\DefaultIcon"));
    // The write landed in Own, where the link leads, but the stored type is the name as it was
    // passed in, still spelled with In.
    EXPECT_EQ(testsupport::StoredString(HKEY_CURRENT_USER, user.Sub(L"Own\\.c"), nullptr), user.Sub(L"In\\Type.C"));
    EXPECT_EQ(testsupport::StoredString(HKEY_CURRENT_USER, user.Sub(L"Own\\Type.C\\Shell\\Open\\Command"), nullptr),
              L"\"C:\\P\\Corvane.exe\" /skn \"%1\"");
}

// HKEY_CLASSES_ROOT shows the machine's classes and the user's, each a hive of its own: a link
// among the one leads nowhere into the other. Here (no user key of that name) the link lies among
// the machine's classes and leads into the user's keys; a file type registered through it writes
// nothing there.
TEST(FileTypes, ALinkAmongTheClassesStaysInTheHiveItLiesIn) {
    TestRegKey classes(HKEY_CLASSES_ROOT);
    TestRegKey user(HKEY_CURRENT_USER);
    user.SetString(L"Target", L"v", L"user's");
    ASSERT_TRUE(classes.CreateLinkTo(L"Out", user.RegistryName(L"Target")));
    wchar_t seen[64] = {};
    DWORD size = sizeof seen - sizeof(wchar_t);
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, classes.Sub(L"Out").c_str(), L"v", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                           nullptr, seen, &size),
              ERROR_SUCCESS);
    ASSERT_EQ(std::wstring(seen), L"user's") << "the precondition: this Wine follows a link from the classes";

    EXPECT_FALSE(ShellHelpers::RegisterFileTypeUnder(HKEY_CLASSES_ROOT, classes.Sub(L"Out"), classes.Sub(L"Type.A"),
                                                     L"C:\\P\\Corvane.exe", L"C:\\P\\skin.ico", L"/skn"));
    EXPECT_EQ(testsupport::StoredString(HKEY_CURRENT_USER, user.Sub(L"Target"), nullptr), L"<none>");
}

TEST(Paths, SpecialFolderAndLocalNonSystemPath) {
    EXPECT_EQ(PublicFuns::GetSpecialFolder(reinterpret_cast<HWND>(static_cast<INT_PTR>(-1)), CSIDL_APPDATA), L"");
    EXPECT_FALSE(PublicFuns::GetSpecialFolder(nullptr, CSIDL_APPDATA).empty());
    EXPECT_TRUE(classlib::EndsText(L"\\AppData\\LocalLow", PublicFuns::GetSpecialFolder(nullptr, 0x801C)));
    TempDir dir;
    // The file was never created, so the answer does not depend on its existence.
    EXPECT_TRUE(PublicFuns::IsLocalNonSystemPath(dir.Path() + L"\\file.txt"));
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_FALSE(PublicFuns::IsLocalNonSystemPath(std::wstring(windows) + L"\\system32\\x.dll"));
    EXPECT_FALSE(PublicFuns::IsLocalNonSystemPath(L""));
}

// --- Hive helpers ----------------------------------------------------------------------------

TEST(Hives, HiveListWithoutExcludedHives) {
    TestRegKey key;
    struct Value { const wchar_t* name; const wchar_t* file; };
    // Of the eight, three stay: SOFTWARE, the user's classes and SAM, at indexes 1, 5 and 6.
    // SYSTEM, COMPONENTS and DRIVERS are left out, HARDWARE has an empty file name, and
    // SomethingElse is no registry path.
    const Value values[] = {
        {L"\\REGISTRY\\MACHINE\\SYSTEM", L"\\Device\\HarddiskVolume1\\Windows\\System32\\config\\SYSTEM"},
        {L"\\REGISTRY\\MACHINE\\SOFTWARE", L"\\Device\\HarddiskVolume1\\Windows\\System32\\config\\SOFTWARE"},
        {L"\\REGISTRY\\MACHINE\\COMPONENTS", L"\\Device\\HarddiskVolume1\\Windows\\System32\\config\\COMPONENTS"},
        {L"\\REGISTRY\\MACHINE\\DRIVERS", L"\\Device\\HarddiskVolume1\\Windows\\System32\\config\\DRIVERS"},
        {L"\\REGISTRY\\MACHINE\\HARDWARE", L""},
        {L"\\REGISTRY\\USER\\S-1-5-21-1_Classes", L"\\Device\\HarddiskVolume1\\Users\\u\\UsrClass.dat"},
        {L"\\Registry\\Machine\\SAM", L"\\Device\\HarddiskVolume1\\Windows\\System32\\config\\SAM"},
        {L"SomethingElse", L"x"},
    };
    for (const auto& v : values) key.SetString(L"hivelist", v.name, v.file);
    classlib::TStringList list;
    list.Add(L"stale");
    uPubFuns::GetHiveListFrom(key.Root(), key.Sub(L"hivelist"), KEY_READ | key.View(), &list);
    // In the order the registry lists them, which need not be the order of writing.
    ASSERT_EQ(list.Count(), 3);
    for (int i : {1, 5, 6}) {
        // A line is the key, a bar and the file exactly as stored, still a device path;
        // SplitHiveLine takes it apart again.
        int at = list.IndexOf(std::wstring(values[i].name) + L"|" + values[i].file);
        ASSERT_GE(at, 0) << i;
        std::wstring ntKey, file;
        ASSERT_TRUE(uPubFuns::SplitHiveLine(list[at], ntKey, file));
        EXPECT_EQ(ntKey, values[i].name);
        EXPECT_EQ(file, values[i].file);
    }
    uPubFuns::GetHiveList(nullptr);  // no list: nothing happens
}

TEST(Hives, SplitHivePath) {
    HKEY root = nullptr;
    std::wstring sub;
    ASSERT_TRUE(uPubFuns::SplitHivePath(L"\\REGISTRY\\USER\\S-1-5-21-7_Classes", root, sub));
    EXPECT_EQ(root, HKEY_USERS);
    EXPECT_EQ(sub, L"S-1-5-21-7_Classes");
    ASSERT_TRUE(uPubFuns::SplitHivePath(L"\\REGISTRY\\MACHINE\\SOFTWARE", root, sub));
    EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(sub, L"SOFTWARE");
    // GetHiveListFrom keeps a line with this very key, so a caller that walks the hive list must
    // expect a refusal here.
    EXPECT_FALSE(uPubFuns::SplitHivePath(L"\\Registry\\Machine\\SAM", root, sub));
    EXPECT_FALSE(uPubFuns::SplitHivePath(L"", root, sub));
}

TEST(Hives, DevicePathsMatchWholeDeviceNames) {
    // E: has no device; an empty name must not match as the beginning of every path.
    const std::vector<std::pair<std::wstring, std::wstring>> drives = {
        {L"C:", L"\\Device\\HarddiskVolume1"}, {L"D:", L"\\Device\\HarddiskVolume10"}, {L"E:", L""}};
    struct Case { const wchar_t* in; const wchar_t* out; };
    for (Case c : {Case{L"\\Device\\HarddiskVolume1\\Windows\\x", L"C:\\Windows\\x"},
                   Case{L"\\Device\\HarddiskVolume10\\Users\\u.dat", L"D:\\Users\\u.dat"},
                   Case{L"\\device\\harddiskvolume10\\a", L"D:\\a"},
                   Case{L"\\Device\\HarddiskVolume1", L"C:"},
                   Case{L"\\Device\\HarddiskVolume3\\x", L"\\Device\\HarddiskVolume3\\x"},
                   Case{L"", L""}})
        EXPECT_EQ(uPubFuns::DevicePathToDrivePathWith(c.in, drives), c.out) << c.in;

    // The real drives: C: of the prefix maps back to itself.
    std::wstring device = uPubFuns::QueryDosDeviceText(L"C:");
    ASSERT_FALSE(device.empty());
    EXPECT_EQ(uPubFuns::DevicePathToDrivePath(device + L"\\windows"), L"C:\\windows");
    EXPECT_EQ(uPubFuns::QueryDosDeviceText(L""), L"");
    classlib::TStringList roots;
    uPubFuns::GetLogicalDriveList(&roots);
    EXPECT_GE(roots.IndexOf(L"C:\\"), 0);
}

TEST(Hives, FileSizeLow) {
    TempDir dir;
    std::wstring f = dir.WriteFile(L"f.bin", 5000);
    EXPECT_EQ(uPubFuns::GetFileSizeLow(L"  " + f + L"  "), 5000u);
    // A missing file gives 0 just as an empty one would, so 0 cannot tell the two apart.
    EXPECT_EQ(uPubFuns::GetFileSizeLow(dir.File(L"none")), 0u);
    EXPECT_EQ(uPubFuns::GetFileSizeLow(L""), 0u);
}

class SaveHiveTest : public ::testing::Test {
protected:
    std::vector<std::pair<std::wstring, bool>> calls;
    // A switch may capture the fixture, as those that record into calls do, so it is dropped
    // before the fixture is destroyed.
    void TearDown() override { uPubFuns::SetPrivilegeSwitch(nullptr); }
};

TEST_F(SaveHiveTest, WritesAFileWithThePrivilege) {
    TestRegKey key;
    key.SetString(L"sub", L"v", L"data");
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(key.Root(), key.Path().c_str(), 0, KEY_READ | key.View(), &h), ERROR_SUCCESS);
    TempDir dir;
    std::wstring file = dir.WriteFile(L"hive.rhk", 3);  // an old copy is replaced
    // The real privilege switch, watched: saving needs the backup privilege really enabled.
    uPubFuns::SetPrivilegeSwitch([&](const std::wstring& n, bool e) {
        calls.emplace_back(n, e);
        return WowRegistry::SetProcessPrivilege(n, e, false);
    });
    EXPECT_TRUE(uPubFuns::SaveHiveFile(h, file));
    EXPECT_GT(uPubFuns::GetFileSizeLow(file), 3u);
    // Two privileges make four calls; the last two must be the ones that switch off again.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_FALSE(calls[2].second);
    EXPECT_FALSE(calls[3].second);
    EXPECT_FALSE(uPubFuns::SaveHiveFile(h, L""));
    RegCloseKey(h);
}

TEST_F(SaveHiveTest, FailsCleanlyWithoutThePrivilegeOrWithALockedFile) {
    TestRegKey key;
    key.CreateKey(L"sub");
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(key.Root(), key.Path().c_str(), 0, KEY_READ | key.View(), &h), ERROR_SUCCESS);
    TempDir dir;
    // Refuses only the enabling of the backup privilege; it answers true for anything else and
    // changes nothing in the process.
    uPubFuns::SetPrivilegeSwitch([&](const std::wstring& n, bool e) {
        calls.emplace_back(n, e);
        return !(e && n == L"SeBackupPrivilege");
    });
    EXPECT_FALSE(uPubFuns::SaveHiveFile(h, dir.File(L"no.rhk")));
    EXPECT_EQ(GetFileAttributesW(dir.File(L"no.rhk").c_str()), INVALID_FILE_ATTRIBUTES);
    // Both privileges are switched off again.
    int offs = 0;
    for (auto& c : calls) offs += c.second ? 0 : 1;
    // Switching off is tried for both, also for the one whose enabling failed.
    EXPECT_EQ(offs, 2);

    uPubFuns::SetPrivilegeSwitch([](const std::wstring&, bool) { return true; });
    std::wstring locked = dir.WriteFile(L"locked.rhk", 7);
    // Share mode 0 keeps others from opening or deleting the file until the handle is closed, so
    // the old copy cannot be replaced.
    HANDLE lock = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(uPubFuns::SaveHiveFile(h, locked));
    CloseHandle(lock);
    // Measured after the lock is gone: the 7 bytes of the old copy are still there, so the failed
    // save did not cost it.
    EXPECT_EQ(uPubFuns::GetFileSizeLow(locked), 7u);
    RegCloseKey(h);
}

}  // namespace
