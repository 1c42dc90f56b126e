// Reading cleaning rule texts: roots, categories, presence tests, item lines and path lists.
#include <gtest/gtest.h>

#include "classlib/IniFiles.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "engines/FileFinder.h"
#include "engines/TrashHelper.h"
#include "engines/TrashRules.h"
#include "engines/Utilits.h"
#include "tests/support/TestSupport.h"

using namespace TrashRules;

namespace {

// One loaded rule text with the helper that reads it. The helper keeps a pointer to `ini`, so
// `ini` is declared before it and is destroyed after it. The object lives on the heap because that
// pointer, and the one held by the root callback, must stay good when `Load` returns.
struct Loaded {
    classlib::TMemIniFile ini;
    std::unique_ptr<TTrashHelper> helper;
    std::vector<TTrashRootInfo> roots;
};

std::unique_ptr<Loaded> Load(const std::wstring& text) {
    auto l = std::make_unique<Loaded>();
    l->ini.SetText(text);
    l->helper = std::make_unique<TTrashHelper>(&l->ini, TFileFilter{}, nullptr, nullptr);
    // Set before LoadRules, which reports the roots while it reads; set later, `roots` would stay
    // empty. The callback holds the plain pointer, as handing out the unique_ptr doesn't move the
    // object itself.
    l->helper->OnRoot = [p = l.get()](const TTrashRootInfo& r) { p->roots.push_back(r); };
    l->helper->LoadRules();
    return l;
}

std::vector<std::wstring> TranNames(const TTrashHelper& h) {
    std::vector<std::wstring> r;
    for (int i = 0; i < h.GetCount(); ++i) r.push_back(h.GetItem(i)->TranName);
    return r;
}

// Gives nullptr both when the item has no finder of that kind and when the finder is of another
// class, so check the result before use.
TFileFinder* FileFinderOf(TBaseItem* item, int kind = kFinderFile) {
    return dynamic_cast<TFileFinder*>(item->FindFinder(kind));
}

// Poses as a Windows whose reported and real versions differ (8.1 and 10 report 6.2).
class Facts : public classlib::FixedOsFacts {
public:
    // Held apart from the inherited `Version`, which carries the reported numbers, so that a case
    // can let the two disagree.
    classlib::OsVersion Real;
    classlib::OsVersion RealVersion() const override { return Real; }
};

// Puts a pretended Windows version in place for one block. The facts are global to the process, so
// two of these must not overlap: the end of the inner one would also take away the facts of the
// outer one.
struct FactsScope {
    FactsScope(unsigned major, unsigned minor, unsigned realMajor) {
        auto f = std::make_shared<Facts>();
        f->Version.Major = major;
        f->Version.Minor = minor;
        f->Real.Major = realMajor;
        // The real minor number follows from the real major: {6, 2, 10} becomes a real 10.0, while
        // {6, 2, 6} stays a real 6.2.
        f->Real.Minor = realMajor == 10 ? 0 : minor;
        classlib::SetOsFacts(f);
    }
    ~FactsScope() { classlib::SetOsFacts(nullptr); }
};

}  // namespace

// Root and category numbers must run without a gap: Root2 is missing, so Root3 isn't read, and
// SystemClean3 is missing, so SystemClean4 isn't either. A section that exists but has no items,
// such as SystemClean1, is left out of the list without ending the count.
TEST(CleaningRules, RootsAndCategoriesInFileOrderWithGapsAndEmptyNames) {
    auto l = Load(LR"([Root0]
Name=SystemClean
Type= trace
TranName=SC
DefaultName=System
Image=3
[Root1]
Name=Other
[Root3]
Name=NeverRead
[SystemClean0]
TranName=First
Item0=File|C:\a|(Filter=*.log)
[SystemClean1]
TranName=NoItems
[SystemClean2]
TranName=AfterGap
Item0=File|C:\b|(Filter=*.log)
[SystemClean4]
TranName=BehindMissingNumber
Item0=File|C:\c|(Filter=*.log)
[Other0]
TranName=OtherFirst
Remommended=0
Item0=File|C:\d|(Filter=*.log)
[NeverRead0]
TranName=X
Item0=RecycleBin
)");
    ASSERT_EQ(l->roots.size(), 2u);
    EXPECT_EQ(l->roots[0].Type, kRuleTrace);
    EXPECT_EQ(l->roots[0].Image, 3);
    // Root1 gives no Type and is read as trash.
    EXPECT_EQ(l->roots[1].Type, kRuleTrash);
    ASSERT_EQ(TranNames(*l->helper), (std::vector<std::wstring>{L"First", L"AfterGap", L"OtherFirst"}));
    EXPECT_TRUE(l->helper->GetItem(2)->Recommended);  // misspelt key: default
    // AfterGap stands in section SystemClean2 yet has index 1: the index follows the categories
    // that were kept, not the number in the section name.
    EXPECT_EQ(l->helper->GetItem(1)->Index, 1);
    // Positions just outside the list, at either end, give nullptr.
    EXPECT_EQ(l->helper->GetItem(-1), nullptr);
    EXPECT_EQ(l->helper->GetItem(l->helper->GetCount()), nullptr);
}

// Case and blanks around the word don't matter. An unknown word and an empty text both give 4, a
// value that none of the four known words has.
TEST(CleaningRules, RuleTypes) {
    const std::pair<const wchar_t*, int> cases[] = {
        {L"Trash", 0}, {L" TRACE ", 1}, {L"cookies", 2}, {L"Applications", 3}, {L"junk", 4}, {L"", 4}};
    for (const auto& [text, type] : cases) EXPECT_EQ(RuleTypeOf(text), type) << text;
}

// Item0 must be there for the items of a category to be read, but a blank Item1 is only skipped
// and Item2 still counts. IEForms has no item line at all and is kept because of its Type.
TEST(CleaningRules, FirstOfTwoEqualKeysAndItemNumberingGaps) {
    auto l = Load(LR"([Root0]
Name=T
[T0]
TranName=Dup
Item0=File|C:\first|(Filter=wand.dat)
Item0=File|C:\second|(Filter=wand.dat)
Item1=   
Item2=File|C:\gap|(Filter=*.log)
[T1]
TranName=OnlyItem1
Item1=File|C:\x|(Filter=*.*)
[T2]
TranName=IEForms
Type=IEForm
)");
    ASSERT_EQ(TranNames(*l->helper), (std::vector<std::wstring>{L"Dup", L"IEForms"}));  // T1 has no Item0
    TFileFinder* f = FileFinderOf(l->helper->GetItem(0));
    ASSERT_NE(f, nullptr);
    // One target from the first Item0 and one from Item2. Were the repeated Item0 read as well,
    // there would be three, with C:\second among them.
    ASSERT_EQ(f->Targets.size(), 2u);
    EXPECT_EQ(f->Targets[0].Paths[0], L"C:\\first");
    EXPECT_EQ(f->Targets[1].Paths[0], L"C:\\gap");
}

TEST(CleaningRules, ItemLinesBuildFindersInOrderOfTheirFirstLine) {
    classlib::TStringList lines;
    lines.Add(L"RegKey|HKEY_CURRENT_USER\\Software\\A|(FindInSubKey=1)(RemoveSelf=1)(KeyList=k1;k2)(RegExpr=\"*\")(ShowValues=1)");
    // Only the first "=" parts an option from its value, so "Filter==2history url" gives a mask
    // that itself begins with "=". Option names are found in any case, as with "pathmatch".
    lines.Add(L"File|C:\\one;C:\\two|(Filter==2history url;downloads.rdf)(FindinSubFolder=1)(RemoveSubFolder=0)(Exclude=*.keep;*.bak)(pathmatch=Profiles\\\\.*.default\\\\cache2)");
    lines.Add(L"recyclebin");
    // The quotes matter here: the pattern has a ")" of its own, which must not end the option. The
    // Condition of the SQL line below relies on the same rule.
    lines.Add(L"RegValue|HKEY_LOCAL_MACHINE\\Software\\B|(ValueList=v1)(RegExpr=\"(?i)url[\\d]+\")");
    lines.Add(L"RegValueHKEY_CURRENT_USER\\Software\\Direct3D|(RegExpr=\"Name\")");
    lines.Add(L"SQL|%Path%\\places.sqlite|(TableName=moz_places)(Condition=\"where id not in (select fk from moz_bookmarks)\")");
    lines.Add(L"IECache|(Type=IEUrl;IECookies)");
    lines.Add(L"IECache|(Type=IEMoive)");
    lines.Add(L"Lnk|C:\\links|(Filter=*.lnk)");
    lines.Add(L"StartMenu");
    lines.Add(L"scheduletask");
    lines.Add(L"RecycleBin");
    auto item = ParseItemLines(lines, L"C:\\profile");
    ASSERT_TRUE(item.has_value());
    std::vector<int> kinds;
    for (const auto& f : item->Finders) kinds.push_back(f.Kind);
    // Twelve lines give nine finders. The RegValue line joins the registry finder begun by the
    // first line, the second IECache line joins the first, and one line is dropped. The two
    // recycle bin lines aren't joined and stay two finders.
    EXPECT_EQ(kinds, (std::vector<int>{kFinderRegistry, kFinderFile, kFinderRecycleBin, kFinderDatabase, kFinderIECache,
                                       kFinderLnk, kFinderStartMenu, kFinderScheduleTask, kFinderRecycleBin}));
    const auto& reg = item->Finders[0].RegTargets;
    ASSERT_EQ(reg.size(), 2u);  // the line without "|" is not a registry line
    EXPECT_EQ(reg[0].Root, HKEY_CURRENT_USER);
    EXPECT_EQ(reg[0].Key, L"Software\\A");
    EXPECT_TRUE(reg[0].IsKeyTarget && reg[0].FindInSubKey && reg[0].RemoveSelf && reg[0].ShowValues);
    EXPECT_EQ(reg[0].Names.Count(), 2);
    // The pattern "*" is stored as an empty expression.
    EXPECT_EQ(reg[0].RegExpr, L"");
    EXPECT_FALSE(reg[1].IsKeyTarget);
    EXPECT_EQ(reg[1].Root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg[1].RegExpr, L"(?i)url[\\d]+");
    const auto& file = item->Finders[1];
    // Both folders of the line, C:\one and C:\two, belong to one target and share its masks and
    // options.
    ASSERT_EQ(file.FileTargets.size(), 1u);
    EXPECT_EQ(file.FileTargets[0].Masks.Count(), 2);
    EXPECT_EQ(file.FileTargets[0].Masks[0], L"=2history url");
    EXPECT_TRUE(file.FileTargets[0].FindInSubFolder);
    EXPECT_FALSE(file.FileTargets[0].RemoveSubFolder);
    // The path pattern is kept as written, with both backslashes of each pair.
    EXPECT_EQ(file.FileTargets[0].PathMatch, L"Profiles\\\\.*.default\\\\cache2");
    // Exclusions are held by the finder, while the masks and the path pattern belong to the single
    // target.
    EXPECT_EQ(file.ExcludeMasks.Count(), 2);
    const auto& sql = item->Finders[3].SqlTargets;
    ASSERT_EQ(sql.size(), 1u);
    // The second argument of ParseItemLines takes the place of %Path%.
    EXPECT_EQ(sql[0].DatabaseFile, L"C:\\profile\\places.sqlite");
    EXPECT_EQ(sql[0].Condition, L"where id not in (select fk from moz_bookmarks)");
    EXPECT_EQ(item->Finders[4].IECacheFlags, 4);  // the later line replaces the flags

    // When no line can be used there is no item at all, rather than an item without finders.
    classlib::TStringList junk;
    junk.Add(L"Unknown|C:\\x|");
    EXPECT_FALSE(ParseItemLines(junk, L"").has_value());
}

// Plain tags name one version and tags ending in "up" also accept later ones: 6.2 passes win7up
// but not win7. For win10 the real major number decides, so a reported 6.2 passes it with a real
// 10 and fails it with a real 6. With a real 10 that same 6.2 still passes win8.
TEST(CleaningRules, OsTagsFollowTheReportedVersionExceptWin10) {
    struct Case { unsigned major, minor, real; const wchar_t* tag; bool expected; };
    const Case cases[] = {
        {6, 2, 10, L"win10", true},   {6, 2, 6, L"win10", false},   {6, 2, 10, L"win8", true},
        {6, 1, 6, L"win8", false},    {6, 1, 6, L"win7", true},      {6, 2, 10, L"win7", false},
        {6, 2, 10, L"win7up", true},  {6, 0, 6, L"winvista", true},  {6, 1, 6, L"winvista", false},
        {10, 0, 10, L"winvistaup", true}, {5, 1, 5, L"winvistaup", false}, {5, 1, 5, L"WinXPup", true},
        {5, 1, 5, L"win2003", true},  {6, 1, 6, L"win2003", false}};
    for (const auto& c : cases) {
        // Made anew in each turn and gone at its end, so no case sees the version of the one
        // before.
        FactsScope facts(c.major, c.minor, c.real);
        EXPECT_EQ(TestExistsValue(c.tag), c.expected) << c.tag << " on " << c.major << "." << c.minor;
    }
}

TEST(CleaningRules, PresenceByPathRegistryAndSeveralTests) {
    testsupport::TempDir dir;
    testsupport::TestRegKey key;
    dir.WriteFile(L"app.exe", 10);
    key.CreateKey(L"Present");
    // The ending "(reg)" marks the text as a registry key instead of a file path.
    const std::wstring regOk = L"HKEY_CURRENT_USER\\" + key.Sub(L"Present") + L"(reg)";
    const std::wstring regMissing = L"HKEY_CURRENT_USER\\" + key.Sub(L"Missing") + L"(reg)";
    EXPECT_TRUE(TestExistsValue(regOk));
    EXPECT_FALSE(TestExistsValue(regMissing));
    // A root alone, with no key below it, doesn't count as present.
    EXPECT_FALSE(TestExistsValue(L"HKEY_CURRENT_USER(reg)"));
    EXPECT_TRUE(TestExistsValue(dir.File(L"app")));  // extension tried
    EXPECT_FALSE(TestExistsValue(dir.File(L"none.exe")));
    EXPECT_FALSE(TestExistsValue(L"  "));

    // Each section shows one rule of the order: Exists is looked at first, and only without it the
    // numbered tests from Exists0 on, where one that holds is enough.
    classlib::TMemIniFile ini;
    ini.SetText(L"[A]\nExists1=" + dir.File(L"none.exe") + L"\n[B]\nExists0=" + dir.File(L"none.exe") +
                L"\nExists0=" + dir.File(L"app.exe") + L"\nExists1=" + regOk + L"\n[C]\nExists0=" +
                dir.File(L"none.exe") + L"\nExists2=" + regOk + L"\n[D]\nExists=\nExists0=" + dir.File(L"none.exe") +
                L"\n[E]\nExists=" + regMissing + L"\nExists0=" + regOk + L"\n");
    EXPECT_TRUE(IsCategoryPresent(ini, L"A"));   // no Exists, no Exists0
    EXPECT_TRUE(IsCategoryPresent(ini, L"B"));   // first Exists0 fails, Exists1 holds
    EXPECT_FALSE(IsCategoryPresent(ini, L"C"));  // Exists1 missing ends the list
    EXPECT_TRUE(IsCategoryPresent(ini, L"D"));   // empty Exists
    EXPECT_FALSE(IsCategoryPresent(ini, L"E"));  // Exists given: Exists0 not read
}

TEST(CleaningRules, PathSectionsFromIniFileAndRegistry) {
    testsupport::TempDir dir;
    testsupport::TestRegKey key;
    dir.WriteBytes(L"profiles.ini", "[Profile0]\r\nPath=Profiles/abc.default\r\n[Profile1]\r\nPath=\r\n");
    key.SetString(L"P", L"Folder", L"C:\\from\\registry");
    classlib::TMemIniFile ini;
    ini.SetText(L"[IniPath]\nType=Ini\nIniFile=" + dir.File(L"profiles.ini") + L"\nSection=Profile0\nIdent=Path\n"
                L"[EmptyPath]\nIniFile=" + dir.File(L"profiles.ini") + L"\nSection=Profile1\nIdent=Path\n"
                L"[MissingIni]\nIniFile=" + dir.File(L"none.ini") + L"\nSection=Profile0\nIdent=Path\n"
                L"[RegPath]\nType=Reg\nRootKey=HKEY_CURRENT_USER\nKey=" + key.Sub(L"P") + L"\nValue=Folder\n");
    // The slash in the profile file comes back as a backslash.
    EXPECT_EQ(ResolvePathValue(ini, L"IniPath"), L"Profiles\\abc.default");
    // Where no path can be had, the section name itself is returned. Here the value is empty; in
    // the next check the file is missing.
    EXPECT_EQ(ResolvePathValue(ini, L"EmptyPath"), L"EmptyPath");
    EXPECT_EQ(ResolvePathValue(ini, L"MissingIni"), L"MissingIni");
    EXPECT_EQ(ResolvePathValue(ini, L"RegPath"), L"RegPath");   // absolute: refused, see below
    // A text that names no section is returned unchanged.
    EXPECT_EQ(ResolvePathValue(ini, L"C:\\plain"), L"C:\\plain");
}

// A profile path read from a profile file or the registry goes below the folder in front of
// "%Path%", whose content is emptied: only a relative path that stays inside it is taken; any other
// keeps the section name (which names no folder).
TEST(CleaningRules, ProfilePathsThatLeaveTheirFolderAreRefused) {
    // Each value is written both to a profile file and to the registry, and `fromRegistry` picks
    // the one that the rule section points to. A refused value must come back as the section name,
    // "Prof".
    const struct {
        const char* name;
        const wchar_t* value;
        bool fromRegistry;
        const wchar_t* resolved;   // nullptr: refused
    } cases[] = {
        {"relative with slashes", L"Profiles/abc.default", false, L"Profiles\\abc.default"},
        {"dots inside a name", L"Profiles\\a..b", true, L"Profiles\\a..b"},
        {"climbing out", L"..\\..\\Windows", false, nullptr},
        {"climbing out after a name", L"Profiles/../../..", false, nullptr},
        {"dots with a blank", L"Profiles\\.. \\x", true, nullptr},
        {"absolute with a drive", L"C:\\Windows", false, nullptr},
        {"absolute from the registry", L"C:\\Users\\Public", true, nullptr},
        {"rooted", L"\\Windows", true, nullptr},
        {"network share", L"\\\\server\\share", true, nullptr},
        {"a variable that expands to an absolute path", L"%windir%", false, nullptr},
        {"a stream", L"Profiles\\x:stream", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        testsupport::TestRegKey key;
        std::string ini8 = "[Profile0]\r\nPath=" + classlib::WideToAnsi(c.value) + "\r\n";
        dir.WriteBytes(L"profiles.ini", ini8);
        key.SetString(L"P", L"Folder", c.value);
        classlib::TMemIniFile rules;
        rules.SetText(c.fromRegistry
                          ? L"[Prof]\nType=Reg\nRootKey=HKEY_CURRENT_USER\nKey=" + key.Sub(L"P") + L"\nValue=Folder\n"
                          : L"[Prof]\nType=Ini\nIniFile=" + dir.File(L"profiles.ini") + L"\nSection=Profile0\nIdent=Path\n");
        EXPECT_EQ(ResolvePathValue(rules, L"Prof"), c.resolved ? std::wstring(c.resolved) : std::wstring(L"Prof"));
    }
}

TEST(CleaningRules, PathListsDrivesProtectedRootsAndProgramFolders) {
    // The probe stands in for the real drives, so the result doesn't depend on the machine:
    // %drive% gives one path for each letter it accepts, here C and E.
    Utilits::SetFixedDriveProbe([](wchar_t d) { return d == L'C' || d == L'E'; });
    classlib::TStringList drives;
    AddPathList(L"%drive%\\MSOCache\\", drives, nullptr, false);
    // Taken away before the first ASSERT, which leaves the test when it fails and would otherwise
    // leave the probe set for later tests.
    Utilits::SetFixedDriveProbe(nullptr);
    ASSERT_EQ(drives.Count(), 2);
    EXPECT_EQ(drives[0], L"C:\\MSOCache\\");
    EXPECT_EQ(drives[1], L"E:\\MSOCache\\");

    const std::wstring windir = Utilits::ExpandMacros(L"%windir%");
    classlib::TStringList refused;
    // With the last argument true, the Windows folder, its system32 and the drive root are
    // refused, but a folder such as Temp below Windows is allowed. Five entries shrink to one.
    AddPathList(L"%windir%;%WINDIR%\\system32\\;C:\\;" + windir + L"\\Temp;%windir%\\temp", refused, nullptr, true);
    ASSERT_EQ(refused.Count(), 1);  // the duplicate (other case) is dropped too
    EXPECT_TRUE(classlib::SameText(refused[0], windir + L"\\Temp"));
    classlib::TStringList allowed;
    // The same folder is accepted when the last argument is false, so the caller decides whether
    // the protection applies.
    AddPathList(L"%windir%", allowed, nullptr, false);
    EXPECT_EQ(allowed.Count(), 1);

    classlib::TStringList pathValue;
    // A path value handed in replaces %PATH% in the middle of an entry, whatever the case of the
    // macro.
    const std::wstring pv = L"Profiles\\x.default";
    AddPathList(L"C:\\ff\\%PATH%\\cache", pathValue, &pv, false);
    EXPECT_EQ(pathValue[0], L"C:\\ff\\Profiles\\x.default\\cache");

    classlib::TStringList pf;
    AddPathList(L"%ProgramFiles%\\Vendor", pf, nullptr, false);
    const std::wstring w6432 = Utilits::ExpandMacros(L"%ProgramW6432%\\Vendor");
    // The list must hold the %ProgramW6432% form as well, though the entry names only
    // %ProgramFiles%. Its place and the length of the list are left open.
    EXPECT_GE(pf.IndexOf(w6432), 0);
}

TEST(CleaningRules, BuiltInRuleResourcesLoad) {
    struct Case { const wchar_t* name; int roots; int minItems; };
    const Case cases[] = {{L"COMMONCFG", 7, 5}, {L"TRASHCFG", 5, 3}, {L"TRACECFG", 1, 1}, {L"PRIVACYCFG", 1, 1},
                          {L"PCFG", 1, 1}};
    for (const auto& c : cases) {
        HRSRC r = FindResourceW(nullptr, c.name, MAKEINTRESOURCEW(10));
        ASSERT_NE(r, nullptr) << c.name;
        const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, r)));
        // The length comes from SizeofResource, as resource data need not end with a zero byte.
        std::string text(data, SizeofResource(nullptr, r));
        // Plain ASCII reads the same in every ANSI code page, so the conversion below can't change
        // a rule. The bytes are taken as unsigned because a signed char above 0x7F would be
        // negative and pass the check.
        for (unsigned char ch : text) ASSERT_LT(ch, 0x80) << c.name;
        auto l = Load(classlib::AnsiToWide(text));
        // The number of roots must match exactly, while the categories have only a lower bound.
        EXPECT_EQ(static_cast<int>(l->roots.size()), c.roots) << c.name;
        EXPECT_GE(l->helper->GetCount(), c.minItems) << c.name;
    }
}
