// Registry, start-menu and scheduled-task finders: registry lines read by the cleaning engine over a
// test key, a temporary folder standing in for the start menu, and tasks of an in-memory scheduler.
#include <gtest/gtest.h>

#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <set>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/RegFinder.h"
#include "engines/TrashHelper.h"
#include "public/TaskSchedulerSeam.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/TestSupport.h"

using TaskSchedulerSeam::TTaskInfo;

namespace {

// A cleaning engine over rule text, run on the calling thread.
struct Engine {
    classlib::TMemIniFile ini;
    std::unique_ptr<TTrashHelper> helper;
    Engine(const std::wstring& line, const classlib::TStringList* excl = nullptr) {
        ini.SetText(L"[Root0]\nName=R\nType=Trace\n[R0]\nTranName=Reg\nItem0=" + line + L"\n");
        helper = std::make_unique<TTrashHelper>(&ini, TFileFilter{}, excl, nullptr);
        helper->Threaded = false;
        helper->LoadRules();
    }
    TCategoryBase* Finder() const {
        TBaseItem* item = helper->GetItem(0);
        return item ? item->FindFinder(TrashRules::kFinderRegistry) : nullptr;
    }
    void Scan() { helper->StartScan(); helper->WaitForWorker(); }
    void Clean() { helper->StartClean(); helper->WaitForWorker(); }
    // Entries as "key-below-test-root|value" (value empty for key entries).
    std::set<std::wstring> Found(const testsupport::TestRegKey& k) const {
        std::set<std::wstring> out;
        for (const auto& e : Finder()->Entries) out.insert(e->Key.substr(k.Path().size()) + L"|" + e->Value);
        return out;
    }
};

bool ValueExists(const testsupport::TestRegKey& k, const std::wstring& rel, const std::wstring& name) {
    HKEY h = nullptr;
    std::wstring path = rel.empty() ? k.Path() : k.Sub(rel);
    if (RegOpenKeyExW(k.Root(), path.c_str(), 0, KEY_READ | k.View(), &h) != ERROR_SUCCESS) return false;
    bool ok = RegQueryValueExW(h, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

}  // namespace

TEST(RegFinder, RuleLinesSelectKeysAndValues) {
    testsupport::TestRegKey k;
    k.SetString(L"MRU", L"a", L"one");
    k.SetString(L"MRU", L"MRUList", L"a");
    k.SetString(L"Typed", L"url1", L"http://one/");
    k.SetString(L"Typed", L"URL22", L"http://two/");
    k.SetString(L"Typed", L"urlx", L"http://three/");
    k.SetString(L"Typed", L"other", L"x");
    k.SetString(L"Regedit", L"LastKey", L"HKCU");
    k.SetString(L"Regedit", L"View", L"1");
    k.SetString(L"Apps\\Alpha", L"Path", L"c:\\a");
    k.SetString(L"Apps\\Alpha", L"Size", L"1");
    k.CreateKey(L"Apps\\Beta");
    k.SetString(L"Apps\\Gamma", L"Path", L"c:\\g");
    k.SetString(L"Deep", L"keep", L"1");
    k.SetString(L"Deep\\One", L"tmp1", L"1");
    k.SetString(L"Deep\\One\\Two", L"tmp2", L"1");
    const std::wstring root = L"HKEY_CURRENT_USER\\" + k.Path();
    struct Case {
        const wchar_t* name;
        std::wstring line;
        std::set<std::wstring> found;
    } cases[] = {
        {L"remove self lists the key itself", L"RegKey|" + root + L"\\MRU|(RemoveSelf=1)", {L"\\MRU|"}},
        {L"regexpr picks url<digits> only", L"RegValue|" + root + L"\\Typed|(RegExpr=\"(?i)url[\\d]+\")",
         {L"\\Typed|url1", L"\\Typed|URL22"}},
        {L"value list picks only its names", L"RegValue|" + root + L"\\Regedit|(ValueList=LastKey)",
         {L"\\Regedit|LastKey"}},
        {L"key list in any case", L"RegKey|" + root + L"\\Apps|(KeyList=alpha;GAMMA)",
         {L"\\Apps\\Alpha|", L"\\Apps\\Gamma|"}},
        {L"show values lists values, bare key for a key without values",
         L"RegKey|" + root + L"\\Apps|(ShowValues=1)",
         {L"\\Apps\\Alpha|Path", L"\\Apps\\Alpha|Size", L"\\Apps\\Beta|", L"\\Apps\\Gamma|Path"}},
        {L"find in subkeys walks the whole tree", L"RegValue|" + root + L"\\Deep|(RegExpr=\"tmp\")(FindInSubKey=1)",
         {L"\\Deep\\One|tmp1", L"\\Deep\\One\\Two|tmp2"}},
        {L"missing key gives nothing", L"RegValue|" + root + L"\\Nowhere|", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e(c.line);
        ASSERT_NE(e.Finder(), nullptr);
        e.Scan();
        EXPECT_EQ(e.Found(k), c.found);
    }
}

TEST(RegFinder, EntryTextShowsPathAndData) {
    testsupport::TestRegKey k;
    k.SetString(L"Typed", L"url1", L"http://one/");
    Engine e(L"RegValue|HKEY_CURRENT_USER\\" + k.Path() + L"\\Typed|");
    e.Scan();
    ASSERT_EQ(e.Finder()->Entries.size(), 1u);
    EXPECT_EQ(e.Finder()->Entries[0]->Text, L"HKEY_CURRENT_USER\\" + k.Sub(L"Typed") + L"\\url1\\http://one/");
    EXPECT_EQ(e.Finder()->Entries[0]->Kind, 2);
}

TEST(RegFinder, ExclusionAnywhereInThePathKeepsTheKeyOut) {
    testsupport::TestRegKey k;
    k.SetString(L"Typed", L"url1", L"a");
    k.SetString(L"Typed", L"url2", L"b");
    k.SetString(L"Other", L"url3", L"c");
    classlib::TStringList excl;
    excl.Add(k.Sub(L"Typed"));   // no root name and no wildcards: matches inside the path
    Engine e(L"RegValue|HKEY_CURRENT_USER\\" + k.Path() + L"|(FindInSubKey=1)", &excl);
    e.Scan();
    EXPECT_EQ(e.Found(k), (std::set<std::wstring>{L"\\Other|url3"}));
}

TEST(RegFinder, CleanDeletesTickedValuesAndKeysWithTheirSubtree) {
    testsupport::TestRegKey k;
    k.SetString(L"MRU", L"a", L"one");
    k.SetString(L"MRU\\Child", L"b", L"two");
    k.SetString(L"Typed", L"url1", L"a");
    k.SetString(L"Typed", L"url2", L"b");
    {
        Engine e(L"RegKey|HKEY_CURRENT_USER\\" + k.Sub(L"MRU") + L"|(RemoveSelf=1)(KeyList=none)");
        e.Scan();
        ASSERT_EQ(e.Found(k), (std::set<std::wstring>{L"\\MRU|"}));
        e.Clean();
        EXPECT_EQ(e.Finder()->CleanedEntries, 1);
        EXPECT_FALSE(k.KeyExists(L"MRU"));
    }
    {
        Engine e(L"RegValue|HKEY_CURRENT_USER\\" + k.Sub(L"Typed") + L"|");
        e.Scan();
        ASSERT_EQ(e.Finder()->Entries.size(), 2u);
        for (auto& en : e.Finder()->Entries) en->Checked = en->Value == L"url1";
        e.Finder()->CleanEntries();
        EXPECT_EQ(e.Finder()->CleanedEntries, 1);
        EXPECT_EQ(e.Finder()->Failed, 0);
        EXPECT_FALSE(ValueExists(k, L"Typed", L"url1"));
        EXPECT_TRUE(ValueExists(k, L"Typed", L"url2"));
        ASSERT_EQ(e.Finder()->Entries.size(), 1u);   // the unticked entry stays listed
        EXPECT_EQ(e.Finder()->Entries[0]->Value, L"url2");
    }
}

// A key's default value listed as a trace is that value alone: its clean removes the default value
// and leaves the key, its other values and its subkeys; likewise with a value whose name holds
// backslashes and non-Latin letters. In a key rule that shows values, a ticked default value
// removes only itself while its unticked neighbours stay.
TEST(RegFinder, ADefaultValueIsCleanedAsTheValueNeverAsItsKey) {
    testsupport::TestRegKey k;
    k.SetString(L"Typed", L"", L"the default");
    k.SetString(L"Typed", L"url1", L"a");
    k.SetString(L"Typed", L"a\\b Ключ", L"b");
    k.SetString(L"Typed\\Child", L"keep", L"c");
    {
        Engine e(L"RegValue|HKEY_CURRENT_USER\\" + k.Sub(L"Typed") + L"|");
        e.Scan();
        ASSERT_EQ(e.Found(k), (std::set<std::wstring>{L"\\Typed|", L"\\Typed|url1", L"\\Typed|a\\b Ключ"}));
        for (auto& en : e.Finder()->Entries) en->Checked = en->Value != L"url1";
        e.Finder()->CleanEntries();
        EXPECT_EQ(e.Finder()->CleanedEntries, 2);
        EXPECT_EQ(e.Finder()->Failed, 0);
        EXPECT_TRUE(k.KeyExists(L"Typed")) << "the key went with its default value";
        EXPECT_FALSE(ValueExists(k, L"Typed", L""));
        EXPECT_FALSE(ValueExists(k, L"Typed", L"a\\b Ключ"));
        EXPECT_TRUE(ValueExists(k, L"Typed", L"url1"));
        EXPECT_TRUE(ValueExists(k, L"Typed\\Child", L"keep"));
    }
    k.SetString(L"Keys\\One", L"", L"the default");
    k.SetString(L"Keys\\One", L"v", L"kept");
    {
        Engine e(L"RegKey|HKEY_CURRENT_USER\\" + k.Sub(L"Keys") + L"|(ShowValues=1)");
        e.Scan();
        ASSERT_EQ(e.Found(k), (std::set<std::wstring>{L"\\Keys\\One|", L"\\Keys\\One|v"}));
        for (auto& en : e.Finder()->Entries) en->Checked = en->Value.empty();
        e.Finder()->CleanEntries();
        EXPECT_EQ(e.Finder()->CleanedEntries, 1);
        EXPECT_TRUE(ValueExists(k, L"Keys\\One", L"v")) << "an unticked value went with its key";
        EXPECT_FALSE(ValueExists(k, L"Keys\\One", L""));
    }
}

// Denies setting and deleting the key's values to everyone while it lives (reading stays), then opens it
// again. Enforced() says whether this Wine really refuses a value's deletion now.
class TWriteLock {
public:
    // 0x2: KEY_SET_VALUE alone (KEY_WRITE would deny reading the key's security too).
    TWriteLock(HKEY root, const std::wstring& key) : root_(root), key_(key) { SetDacl(L"D:P(D;;0x2;;;WD)(A;;KA;;;WD)"); }
    ~TWriteLock() { SetDacl(L"D:P(A;;KA;;;WD)"); }
    bool Enforced(const std::wstring& value) const {
        HKEY k = nullptr;
        if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
            RegCloseKey(k);
            return false;
        }
        return ValueThere(value);
    }
    bool ValueThere(const std::wstring& value) const {
        HKEY k = nullptr;
        if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        const bool there = RegQueryValueExW(k, value.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        RegCloseKey(k);
        return there;
    }
private:
    void SetDacl(const wchar_t* sddl) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) return;
        HKEY k = nullptr;
        if (RegOpenKeyExW(root_, key_.c_str(), REG_OPTION_OPEN_LINK, WRITE_DAC, &k) == ERROR_SUCCESS) {
            RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, sd);
            RegCloseKey(k);
        }
        LocalFree(sd);
    }
    HKEY root_;
    std::wstring key_;
};

// Only a trace this clean really removed counts as cleaned: a value or key that vanished between the
// scan and the clean (alone, or with the key above it) counts nowhere, and one the registry refuses
// to delete counts as failed.
TEST(RegFinder, ATraceGoneBeforeTheCleanCountsNowhere) {
    enum class Before { RemoveValue, RemoveKey, RemoveParent, LockKey };
    struct Case {
        const char* name;
        const wchar_t* line;   // below the test key
        Before before;
        const wchar_t* what;   // the value or key (below the test key) changed before the clean
        int cleaned, failed;
    } cases[] = {
        {"a value removed", L"RegValue|Typed|", Before::RemoveValue, L"url1", 1, 0},
        {"a listed key removed", L"RegKey|Apps|", Before::RemoveKey, L"Apps\\Beta", 1, 0},
        {"the values' key removed", L"RegValue|Typed|", Before::RemoveParent, L"Typed", 0, 0},
        {"a value the registry keeps (ticked alone)", L"RegValue|Typed|", Before::LockKey, L"url1", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestRegKey k;
        k.SetString(L"Typed", L"url1", L"a");
        k.SetString(L"Typed", L"url2", L"b");
        k.SetString(L"Apps\\Alpha", L"Path", L"c:\\a");
        k.SetString(L"Apps\\Beta", L"Path", L"c:\\b");
        const std::wstring line = c.line;
        const size_t bar = line.find(L'|');
        Engine e(line.substr(0, bar + 1) + L"HKEY_CURRENT_USER\\" + k.Sub(line.substr(bar + 1)));
        e.Scan();
        ASSERT_EQ(e.Finder()->Entries.size(), 2u);
        for (auto& en : e.Finder()->Entries) en->Checked = true;
        std::unique_ptr<TWriteLock> lock;
        switch (c.before) {
        case Before::RemoveValue: ASSERT_EQ(RegDeleteKeyValueW(k.Root(), k.Sub(L"Typed").c_str(), c.what), ERROR_SUCCESS); break;
        case Before::RemoveKey:
        case Before::RemoveParent: ASSERT_EQ(RegDeleteTreeW(k.Root(), k.Sub(c.what).c_str()), ERROR_SUCCESS); break;
        case Before::LockKey:
            // The lock is the whole key's, so the value is ticked alone.
            lock = std::make_unique<TWriteLock>(k.Root(), k.Sub(L"Typed"));
            ASSERT_TRUE(lock->Enforced(c.what)) << "the precondition: this Wine refuses deleting the locked key's values";
            for (auto& en : e.Finder()->Entries) en->Checked = en->Value == c.what;
            break;
        }
        e.Finder()->CleanEntries();
        EXPECT_EQ(e.Finder()->CleanedEntries, c.cleaned);
        EXPECT_EQ(e.Finder()->Failed, c.failed);
        if (lock) EXPECT_TRUE(lock->ValueThere(c.what));
    }
}

// --- Start menu ----------------------------------------------------------------------------------


class StartMenu : public ::testing::Test {
protected:
    void SetUp() override {
        menu = dir.Path() + L"\\Start Menu";
        progs = menu + L"\\Programs";
        for (const wchar_t* f : {L"", L"\\Programs", L"\\Programs\\DeadApp", L"\\Programs\\DeadApp\\Sub",
                                 L"\\Programs\\Accessories", L"\\Programs\\LiveApp", L"\\Programs\\Empty",
                                 L"\\Programs\\Docs", L"\\Programs\\Recycle Tools"})
            CreateDirectoryW((menu + f).c_str(), nullptr);
        alive = dir.WriteFile(L"app.exe", 10);
        const std::wstring missing = dir.File(L"gone\\missing.exe");
        ASSERT_TRUE(testsupport::MakeShortcut(progs + L"\\DeadApp\\app.lnk", missing));
        ASSERT_TRUE(testsupport::MakeShortcut(progs + L"\\DeadApp\\Sub\\help.lnk", missing));
        ASSERT_TRUE(testsupport::MakeShortcut(progs + L"\\Accessories\\tool.lnk", missing));
        ASSERT_TRUE(testsupport::MakeShortcut(progs + L"\\LiveApp\\app.lnk", alive));
        ASSERT_TRUE(testsupport::MakeShortcut(progs + L"\\LiveApp\\uninstall.lnk", missing));
        ASSERT_TRUE(testsupport::MakeShortcut(progs + L"\\Recycle Tools\\r.lnk", missing));
        ASSERT_TRUE(testsupport::MakeShortcut(menu + L"\\top.lnk", missing));
        dir.WriteFile(L"Start Menu\\Programs\\Docs\\readme.txt", 5);
        finder.Roots.Clear();
        finder.Roots.Add(menu);
    }
    std::set<std::wstring> Found() const {
        std::set<std::wstring> out;
        for (const auto& e : finder.Entries) {
            auto* info = dynamic_cast<TStartMenuInfo*>(e->Extra.get());
            out.insert(e->Text.substr(menu.size() + 1) + L"#" + std::to_wstring(info ? info->Kind : -1));
        }
        return out;
    }
    testsupport::TempDir dir;
    std::wstring menu, progs, alive;
    TMenuFinder finder;
};

TEST_F(StartMenu, ListsDeadFoldersAndDeadShortcutsButNotSystemFolders) {
    finder.FindEntries();
    EXPECT_EQ(Found(), (std::set<std::wstring>{
                           L"top.lnk#1",
                           L"Programs\\DeadApp#0",              // only dead shortcuts, nested too
                           L"Programs\\Empty#0",                // nothing at all
                           L"Programs\\Accessories\\tool.lnk#1",  // a system folder: only its shortcuts
                           L"Programs\\LiveApp\\uninstall.lnk#1",
                           L"Programs\\Recycle Tools\\r.lnk#1",  // "recycle" folders are never listed
                       }));
    for (const auto& e : finder.Entries)
        if (e->Text == progs + L"\\LiveApp\\uninstall.lnk") EXPECT_GT(e->Size, 0);
}

TEST_F(StartMenu, ExclusionMaskKeepsAFolderAndCleanRemovesOnlyTicked) {
    finder.AddExclusion(L"dead*");
    finder.FindEntries();
    std::set<std::wstring> found = Found();
    EXPECT_EQ(found.count(L"Programs\\DeadApp#0"), 0u);
    EXPECT_EQ(found.count(L"Programs\\DeadApp\\app.lnk#1"), 1u);   // walked into instead
    for (auto& e : finder.Entries) e->Checked = e->Text != progs + L"\\Accessories\\tool.lnk";
    const size_t ticked = finder.Entries.size() - 1;
    finder.CleanEntries();
    EXPECT_EQ(finder.CleanedFiles, static_cast<int>(ticked));
    EXPECT_EQ(finder.Failed, 0);
    EXPECT_FALSE(testsupport::PathExists(progs + L"\\Empty"));
    EXPECT_FALSE(testsupport::PathExists(progs + L"\\LiveApp\\uninstall.lnk"));
    EXPECT_FALSE(testsupport::PathExists(menu + L"\\top.lnk"));
    EXPECT_TRUE(testsupport::PathExists(progs + L"\\LiveApp\\app.lnk"));
    EXPECT_TRUE(testsupport::PathExists(progs + L"\\Accessories\\tool.lnk"));
    EXPECT_TRUE(testsupport::PathExists(progs + L"\\Docs\\readme.txt"));
    ASSERT_EQ(finder.Entries.size(), 1u);
}

// A dead shortcut and a dead folder that went between the scan and the clean count nowhere (neither
// cleaned by this clean nor failed); the rest is cleaned and counted.
TEST_F(StartMenu, EntriesGoneBeforeTheCleanCountNowhere) {
    finder.FindEntries();
    ASSERT_EQ(Found().count(L"top.lnk#1"), 1u);
    ASSERT_EQ(Found().count(L"Programs\\Empty#0"), 1u);
    ASSERT_EQ(Found().count(L"Programs\\LiveApp\\uninstall.lnk#1"), 1u);
    for (auto& e : finder.Entries)
        e->Checked = e->Text == menu + L"\\top.lnk" || e->Text == progs + L"\\Empty" ||
                     e->Text == progs + L"\\LiveApp\\uninstall.lnk";
    ASSERT_TRUE(DeleteFileW((menu + L"\\top.lnk").c_str()));
    ASSERT_TRUE(RemoveDirectoryW((progs + L"\\Empty").c_str()));
    finder.CleanEntries();
    EXPECT_EQ(finder.CleanedFiles, 1);
    EXPECT_EQ(finder.Failed, 0);
    EXPECT_FALSE(testsupport::PathExists(progs + L"\\LiveApp\\uninstall.lnk"));
}

// A dead shortcut's bytes count as freed only when its last name goes: one whose data a name outside
// the start menu keeps is removed and counted as cleaned, its bytes not.
TEST_F(StartMenu, AHardLinkedDeadShortcutFreesNothing) {
    const std::wstring kept = dir.File(L"kept.lnk");
    ASSERT_TRUE(testsupport::MakeHardLink(kept, menu + L"\\top.lnk"));
    ASSERT_EQ(testsupport::NamesOf(kept), 2u) << "precondition: the system counts a file's names";
    finder.FindEntries();
    ASSERT_EQ(Found().count(L"top.lnk#1"), 1u);
    int64_t plainSize = -1;
    for (auto& e : finder.Entries) {
        e->Checked = e->Text == menu + L"\\top.lnk" || e->Text == progs + L"\\LiveApp\\uninstall.lnk";
        if (e->Text == progs + L"\\LiveApp\\uninstall.lnk") plainSize = e->Size;
    }
    ASSERT_GT(plainSize, 0);
    finder.CleanEntries();
    EXPECT_EQ(finder.CleanedFiles, 2);
    EXPECT_EQ(finder.CleanedBytes, plainSize) << "the kept shortcut's bytes counted as freed";
    EXPECT_FALSE(testsupport::PathExists(menu + L"\\top.lnk"));
    EXPECT_TRUE(testsupport::PathExists(kept));
}

// A folder that cannot be listed may hold anything: it is not dead. A folder link (seen through the
// seam) keeps its folder alive and is never entered.
TEST_F(StartMenu, UnlistableFoldersAndLinksAreNotDead) {
    testsupport::ScopedFakeFileSystem fs;
    CreateDirectoryW((progs + L"\\Locked").c_str(), nullptr);
    const std::wstring lockedShortcut = progs + L"\\Locked\\app.lnk";
    ASSERT_TRUE(testsupport::MakeShortcut(lockedShortcut, dir.File(L"gone\\missing.exe")));
    fs->FailListing(progs + L"\\Locked", ERROR_ACCESS_DENIED);
    CreateDirectoryW((progs + L"\\Linked").c_str(), nullptr);
    CreateDirectoryW((progs + L"\\Linked\\Target").c_str(), nullptr);
    ASSERT_TRUE(testsupport::MakeShortcut(progs + L"\\Linked\\Target\\dead.lnk", dir.File(L"gone\\missing.exe")));
    fs->MarkLink(progs + L"\\Linked\\Target", IO_REPARSE_TAG_MOUNT_POINT);
    finder.FindEntries();
    const std::set<std::wstring> found = Found();
    EXPECT_EQ(found.count(L"Programs\\Locked#0"), 0u);
    EXPECT_EQ(found.count(L"Programs\\Linked#0"), 0u);
    EXPECT_EQ(found.count(L"Programs\\Linked\\Target\\dead.lnk#1"), 0u);
    EXPECT_TRUE(testsupport::PathExists(lockedShortcut));
}

// A dead folder is cleaned as it is at clean time: what arrived since the scan (another file, a live
// shortcut) stays with its folders; the shortcuts that are still dead go.
TEST_F(StartMenu, CleanOfADeadFolderKeepsWhatArrivedAfterTheScan) {
    finder.FindEntries();
    ASSERT_EQ(Found().count(L"Programs\\DeadApp#0"), 1u);
    const std::wstring late = dir.WriteFile(L"Start Menu\\Programs\\DeadApp\\Sub\\notes.txt", 5);
    ASSERT_TRUE(testsupport::MakeShortcut(progs + L"\\DeadApp\\live.lnk", alive));
    for (auto& e : finder.Entries) e->Checked = e->Text == progs + L"\\DeadApp";
    finder.CleanEntries();
    EXPECT_TRUE(testsupport::PathExists(late));
    EXPECT_TRUE(testsupport::PathExists(progs + L"\\DeadApp\\live.lnk"));
    EXPECT_FALSE(testsupport::PathExists(progs + L"\\DeadApp\\app.lnk"));
    EXPECT_FALSE(testsupport::PathExists(progs + L"\\DeadApp\\Sub\\help.lnk"));
    EXPECT_EQ(finder.CleanedFiles, 0) << "the folder stayed, so nothing counts as cleaned";
}

// Between the scan and the clean a user's process swaps a listed dead folder, and the folder that
// holds a listed dead shortcut, for links to another folder (the seams report them as links leading
// there). The clean deletes nothing through them and counts them as failed.
TEST_F(StartMenu, FoldersSwappedForLinksAfterTheScanAreNotCleaned) {
    finder.FindEntries();
    ASSERT_EQ(Found().count(L"Programs\\DeadApp#0"), 1u);
    ASSERT_EQ(Found().count(L"Programs\\LiveApp\\uninstall.lnk#1"), 1u);
    const std::wstring elsewhere = dir.File(L"Elsewhere");
    CreateDirectoryW(elsewhere.c_str(), nullptr);
    for (auto& e : finder.Entries)
        e->Checked = e->Text == progs + L"\\DeadApp" || e->Text == progs + L"\\LiveApp\\uninstall.lnk";
    testsupport::ScopedFakeFileSystem fs;
    testsupport::ScopedFakePathAtUse paths;
    fs->MarkLink(progs + L"\\DeadApp", IO_REPARSE_TAG_MOUNT_POINT);
    fs->MarkLink(progs + L"\\LiveApp", IO_REPARSE_TAG_MOUNT_POINT);
    paths.fake->Redirect(progs + L"\\DeadApp", elsewhere);
    paths.fake->Redirect(progs + L"\\LiveApp", elsewhere);
    finder.CleanEntries();
    EXPECT_TRUE(testsupport::PathExists(progs + L"\\DeadApp\\app.lnk"));
    EXPECT_TRUE(testsupport::PathExists(progs + L"\\DeadApp\\Sub\\help.lnk"));
    EXPECT_TRUE(testsupport::PathExists(progs + L"\\LiveApp\\uninstall.lnk"));
    EXPECT_EQ(finder.CleanedFiles, 0);
    EXPECT_EQ(finder.Failed, 2);
}

// --- Scheduled tasks -----------------------------------------------------------------------------

namespace {

class FakeScheduler : public TaskSchedulerSeam::ITaskBackend {
public:
    std::map<std::wstring, std::map<std::wstring, TTaskInfo>> Folders{{L"\\", {}}};
    bool Reachable = true;
    std::set<std::wstring> Undeletable;   // names whose deletion the scheduler refuses
    bool Connect() override { return Reachable; }
    void Disconnect() override {}
    bool FolderExists(const std::wstring& f) override { return Folders.count(f) != 0; }
    bool GetTask(const std::wstring& f, const std::wstring& name, TTaskInfo& t) override {
        auto it = Folders.find(f);
        if (it == Folders.end() || !it->second.count(name)) return false;
        t = it->second[name];
        return true;
    }
    bool GetTasks(const std::wstring& f, bool, std::vector<TTaskInfo>& out) override {
        out.clear();
        auto it = Folders.find(f);
        if (it == Folders.end()) return false;
        for (auto& [n, t] : it->second) out.push_back(t);
        return true;
    }
    bool GetSubFolders(const std::wstring& f, std::vector<std::wstring>& paths) override {
        paths.clear();
        std::wstring prefix = f == L"\\" ? L"\\" : f + L"\\";
        for (auto& [p, _] : Folders)
            if (p != f && p.compare(0, prefix.size(), prefix) == 0 && p.find(L'\\', prefix.size()) == std::wstring::npos)
                paths.push_back(p);
        return true;
    }
    void DeleteTask(const std::wstring& f, const std::wstring& name) override {
        auto it = Folders.find(f);
        if (Undeletable.count(name))
            throw TaskSchedulerSeam::ETaskSchedulerError(E_ACCESSDENIED, L"access denied");
        if (it == Folders.end() || !it->second.erase(name))
            throw TaskSchedulerSeam::ETaskSchedulerError(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"not found");
    }
    bool RegisterTask(const std::wstring&, const std::wstring&, const TaskSchedulerSeam::TTaskSpec&) override {
        return false;
    }
    void Add(const std::wstring& f, const std::wstring& name, std::vector<std::wstring> exes,
             const std::wstring& user = L"", bool readable = true) {
        TTaskInfo t;
        t.Name = name;
        t.Path = (f == L"\\" ? L"" : f) + L"\\" + name;
        t.UserId = user;
        t.DefinitionRead = readable;
        for (auto& x : exes) t.Actions.push_back({0, x});
        Folders[f][name] = t;
    }
};

std::wstring CurrentUserName() {
    wchar_t name[257];
    DWORD n = 257;
    return GetUserNameW(name, &n) ? name : L"";
}

}  // namespace

TEST(TaskQuery, ListsTasksWhoseProgramIsGoneAndDeletesTheTickedOnes) {
    testsupport::TempDir dir;
    const std::wstring alive = dir.WriteFile(L"alive.exe", 4);
    const std::wstring missing = dir.File(L"missing.exe");
    auto fake = std::make_shared<FakeScheduler>();
    fake->Add(L"\\", L"Alive", {L"\"" + alive + L"\" -run"});
    fake->Add(L"\\", L"Dead", {alive, L"\"" + missing + L"\" /x"});
    fake->Add(L"\\", L"NoActions", {});
    fake->Add(L"\\", L"BareName", {L"notepad-corvane-missing.exe"});
    fake->Add(L"\\", L"OtherUser", {missing}, L"SomeoneElse");
    fake->Add(L"\\", L"MineByName", {missing}, CurrentUserName());
    fake->Add(L"\\", L"Unexpanded", {L"%CORVANE_TEST_UNSET_VAR%\\x.exe"});
    fake->Add(L"\\", L"Unreadable", {missing}, L"", false);
    fake->Add(L"\\Vendor", L"Updater", {missing});
    fake->Add(L"\\Vendor\\Deep", L"Helper", {missing});
    TaskSchedulerSeam::SetBackend(fake);
    {
        TTaskQuery q;
        q.FindEntries();
        std::map<std::wstring, std::wstring> found;   // path -> missing program
        for (const auto& e : q.Entries) {
            EXPECT_EQ(e->Kind, 8);
            EXPECT_EQ(e->TaskFolder + e->TaskName, e->Text);
            found[e->Text] = e->ExePath;
        }
        const std::wstring lowMissing = classlib::LowerCase(missing);
        auto low = [](std::map<std::wstring, std::wstring> m) {
            for (auto& [k, v] : m) v = classlib::LowerCase(v);
            return m;
        };
        EXPECT_EQ(low(found), (std::map<std::wstring, std::wstring>{
                                  {L"\\Dead", lowMissing},
                                  {L"\\NoActions", L""},
                                  {L"\\MineByName", lowMissing},
                                  {L"\\Vendor\\Updater", lowMissing},
                                  {L"\\Vendor\\Deep\\Helper", lowMissing},
                              }));
        for (auto& e : q.Entries) e->Checked = e->Text != L"\\Vendor\\Updater";
        q.CleanEntries();
        EXPECT_EQ(q.CleanedEntries, 4);
        EXPECT_EQ(q.Failed, 0);
        ASSERT_EQ(q.Entries.size(), 1u);
    }
    TaskSchedulerSeam::SetBackend(nullptr);
    std::set<std::wstring> left;
    for (auto& [f, tasks] : fake->Folders)
        for (auto& [n, t] : tasks) left.insert(t.Path);
    EXPECT_EQ(left, (std::set<std::wstring>{L"\\Alive", L"\\BareName", L"\\OtherUser", L"\\Unexpanded",
                                            L"\\Unreadable", L"\\Vendor\\Updater"}));
}

// Only a task that this clean really deleted counts as cleaned: one that vanished since the scan
// counts nowhere, one the scheduler keeps (or a scheduler out of reach) counts as failed.
TEST(TaskQuery, CountsOnlyTasksThisCleanDeleted) {
    const struct {
        const char* name;
        bool reachable;
        int cleaned, failed;
    } cases[] = {
        {"scheduler reachable", true, 1, 1},
        {"scheduler out of reach", false, 0, 3},
    };
    testsupport::TempDir dir;
    const std::wstring missing = dir.File(L"missing.exe");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_shared<FakeScheduler>();
        fake->Add(L"\\", L"Deletable", {missing});
        fake->Add(L"\\", L"Vanishes", {missing});
        fake->Add(L"\\", L"Kept", {missing});
        fake->Undeletable.insert(L"Kept");
        TaskSchedulerSeam::SetBackend(fake);
        {
            TTaskQuery q;
            q.FindEntries();
            ASSERT_EQ(q.Entries.size(), 3u);
            for (auto& e : q.Entries) e->Checked = true;
            fake->Folders[L"\\"].erase(L"Vanishes");
            fake->Reachable = c.reachable;
            q.CleanEntries();
            EXPECT_EQ(q.CleanedEntries, c.cleaned);
            EXPECT_EQ(q.Failed, c.failed);
        }
        TaskSchedulerSeam::SetBackend(nullptr);
        EXPECT_EQ(fake->Folders[L"\\"].count(L"Deletable"), c.reachable ? 0u : 1u);
        EXPECT_EQ(fake->Folders[L"\\"].count(L"Kept"), 1u);
    }
}

TEST(TaskQuery, EngineBuildsTheTaskAndMenuFindersFromTheirLines) {
    for (const auto& [line, kind] : std::vector<std::pair<std::wstring, int>>{
             {L"ScheduleTask", TrashRules::kFinderScheduleTask}, {L"startmenu", TrashRules::kFinderStartMenu}}) {
        classlib::TMemIniFile ini;
        ini.SetText(L"[Root0]\nName=R\n[R0]\nTranName=T\nItem0=" + line + L"\n");
        TTrashHelper helper(&ini, TFileFilter{}, nullptr, nullptr);
        helper.LoadRules();
        ASSERT_EQ(helper.GetCount(), 1) << line;
        EXPECT_NE(helper.GetItem(0)->FindFinder(kind), nullptr) << line;
    }
}
