// Turning registry data into the file it names, and the small path tests behind it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"
#include "public/WowRegistry.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/support/TestSupport.h"

using namespace RegPathCheck;

namespace {

// Drive types as a test wants them: Q: missing, R: a present removable disk, S: a CD drive, the
// rest from the system.
class TFakeDrives {
public:
    TFakeDrives() {
        SetDriveTypeProbe([](const std::wstring& root) -> UINT {
            switch (towupper(root[0])) {
                case L'Q': return DRIVE_NO_ROOT_DIR;
                case L'R': return DRIVE_REMOVABLE;
                case L'S': return DRIVE_CDROM;
                case L'X': case L'Y': case L'Z': return DRIVE_FIXED;
                default: return GetDriveTypeW(root.c_str());
            }
        });
    }
    ~TFakeDrives() { SetDriveTypeProbe(nullptr); }
};

// A folder path longer than MAX_PATH below the temporary folder, made component by component.
std::wstring MakeLongFolder(const std::wstring& base) {
    std::wstring path = base;
    for (int i = 0; i < 3; ++i) {
        path += L"\\" + std::wstring(100, static_cast<wchar_t>(L'a' + i));
        CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr);
    }
    return path;
}

void WriteLongFile(const std::wstring& path) {
    HANDLE h = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
}

void RemoveLong(const std::wstring& folder, const std::wstring& file, const std::wstring& base) {
    DeleteFileW((L"\\\\?\\" + file).c_str());
    std::wstring p = folder;
    while (p.size() > base.size()) {
        RemoveDirectoryW((L"\\\\?\\" + p).c_str());
        p = p.substr(0, p.rfind(L'\\'));
    }
}

// A letter that is no drive in the test prefix, standing for an unplugged drive; 0 when none is free.
wchar_t FreeDriveLetter() {
    for (wchar_t c = L'K'; c <= L'P'; ++c)
        if (GetFileAttributesW((std::wstring(1, c) + L":\\").c_str()) == INVALID_FILE_ATTRIBUTES) return c;
    return 0;
}

using testsupport::SystemFolder;
using testsupport::SysWow64Folder;

// Redirection calls that do nothing, and a path probe that only knows the given files.
class TFakeFiles {
public:
    explicit TFakeFiles(std::vector<std::wstring> files) : files_(std::move(files)) {
        WowRegistry::SetFsRedirection(std::make_shared<TNoRedirection>());
        WowRegistry::SetPathProbe([this](const std::wstring& p) {
            asked_.push_back(p);
            for (const auto& f : files_)
                if (classlib::SameText(f, p)) return true;
            return false;
        });
    }
    ~TFakeFiles() {
        WowRegistry::SetPathProbe(nullptr);
        WowRegistry::SetFsRedirection(nullptr);
    }
    std::vector<std::wstring>& Asked() { return asked_; }

private:
    struct TNoRedirection : WowRegistry::IFsRedirection {
        bool Disable(PVOID*) override { return true; }
        bool Revert(PVOID) override { return true; }
    };
    std::vector<std::wstring> files_;
    std::vector<std::wstring> asked_;
};

}  // namespace

TEST(RegPathCheck, SystemFolderFilesAreAlsoLookedForInSysWow64) {
    const std::wstring system = SystemFolder(), wow = SysWow64Folder();
    ASSERT_FALSE(system.empty());
    ASSERT_FALSE(wow.empty());
    // A 32-bit installer put the file into SysWOW64; 32-bit registrations name it in System32.
    TFakeFiles files({wow + L"\\Vendor\\only32.dll"});
    struct Case {
        bool Wow64, Win64;
        std::wstring Path;
        bool Found;
    } cases[] = {
        {false, true, system + L"\\Vendor\\only32.dll", true},
        {false, true, classlib::UpperCase(system) + L"\\VENDOR\\ONLY32.DLL", true},
        {false, true, system + L"\\Vendor\\only32", true},              // the extensions are tried there too
        {false, true, system + L"\\Vendor\\gone.dll", false},
        {false, true, system + L"x\\Vendor\\only32.dll", false},        // not below the system folder
        {false, true, system, false},
        {false, false, system + L"\\Vendor\\only32.dll", false},        // 32-bit Windows has no SysWOW64
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Path) + (c.Win64 ? " on 64-bit Windows" : " on 32-bit Windows"));
        classlib::ScopedOsFacts facts(6, 1, c.Wow64, c.Win64);
        EXPECT_EQ(c.Found, FileExistsWow(c.Path));
    }
    // A 32-bit process is sent to SysWOW64 by Windows itself; it never asks for the twin.
    classlib::ScopedOsFacts wow64(6, 1, true, true);
    files.Asked().clear();
    FileExistsWow(system + L"\\Vendor\\only32.dll");
    ASSERT_FALSE(files.Asked().empty());
    for (const auto& p : files.Asked()) EXPECT_FALSE(classlib::StartsText(wow, p)) << testing::PrintToString(p);
}

// Valid entries of the shapes that real machines hold give no missing file; the same shape naming
// a missing file still does. Both extractors agree on both.
TEST(RegPathCheck, ValidShapesNameNoMissingFileAndTheirMissingTwinsDo) {
    testsupport::TempDir dir;
    const std::wstring d = dir.Path();
    dir.WriteFile(L"Release - 2026\\run.exe", 4);
    dir.WriteFile(L"Release - 2026\\notes.txt", 4);
    dir.WriteFile(L"Smith, John\\tool.exe", 4);
    dir.WriteFile(L"Smith, John\\card.txt", 4);
    dir.WriteFile(L"Old;New\\tool.exe", 4);
    dir.WriteFile(L"OnPath\\corvanetestonpath.dll", 4);
    const std::wstring system = SystemFolder();
    const std::wstring rundll = system + L"\\rundll32.exe";
    ASSERT_TRUE(FileExistsWow(rundll));
    ASSERT_TRUE(FileExistsWow(system + L"\\shell32.dll"));
    // The machine's variables, with two of the test's own: a folder macro and the search path.
    auto places = std::make_shared<testsupport::TTestPlaces>();
    const std::wstring oldPath = RegScanDefine::ExpandEnvStr(L"%PATH%");
    places->Variables = {{L"CORVANETEST_DIR", d}, {L"PATH", oldPath + L";" + d + L"\\OnPath"}};
    testsupport::ScopedPlaces scoped(places);
    struct Case {
        std::wstring Valid, Invalid;
        std::wstring Named;   // the missing file the invalid twin names, where it is certain
    } cases[] = {
        // rundll32 loads a bare DLL name from its own folder, the system folders or the PATH
        {rundll + L" shell32.dll,Control_RunDLL desk.cpl", rundll + L" corvanetestgone.dll,Control_RunDLL desk.cpl",
         system + L"\\corvanetestgone.dll"},
        {rundll + L" shell32.dll,OpenAs_RunDLL %1", rundll + L" corvanetestgone.dll,OpenAs_RunDLL %1",
         system + L"\\corvanetestgone.dll"},
        {L"%SystemRoot%\\system32\\rundll32.exe shell32,Control_RunDLL", L"%SystemRoot%\\system32\\rundll32.exe corvanetestgone,Control_RunDLL",
         L""},
        {rundll + L" corvanetestonpath.dll,Entry", rundll + L" corvanetestgone.dll,Entry", L""},
        // folder names holding " - ", "," or ";"
        {d + L"\\Release - 2026\\run.exe /tray", d + L"\\Release - 2026\\gone.exe /tray", L""},
        {d + L"\\Release - 2026\\run.exe %1", d + L"\\Release - 2026\\gone.exe %1", L""},
        {L"%CORVANETEST_DIR%\\Release - 2026\\notes.txt", L"%CORVANETEST_DIR%\\Release - 2026\\gone.txt", L""},
        {d + L"\\Smith, John\\tool.exe /tray", d + L"\\Smith, John\\gone.exe /tray", L""},
        {d + L"\\Smith, John\\tool.exe,0", d + L"\\Smith, John\\gone.exe,0", L""},
        {L"%CORVANETEST_DIR%\\Smith, John\\card.txt", L"%CORVANETEST_DIR%\\Smith, John\\gone.txt", L""},
        {d + L"\\Old;New\\tool.exe -min", d + L"\\Old;New\\gone.exe -min", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Valid));
        const std::wstring valid = ExtractDataFile(c.Valid, true);
        EXPECT_TRUE(valid.empty() || FileExistsWow(valid)) << testing::PrintToString(valid);
        const std::wstring command = ExtractCommandFile(c.Valid);
        EXPECT_TRUE(FileExistsWow(command)) << testing::PrintToString(command);
        for (const std::wstring& invalid : {ExtractDataFile(c.Invalid, true), ExtractCommandFile(c.Invalid)}) {
            EXPECT_FALSE(invalid.empty()) << testing::PrintToString(c.Invalid);
            EXPECT_FALSE(FileExistsWow(invalid)) << testing::PrintToString(invalid);
            if (!c.Named.empty()) EXPECT_EQ(c.Named, invalid);
        }
    }
    // The command flavour names the DLL where Windows finds it.
    EXPECT_TRUE(classlib::SameText(system + L"\\shell32.dll", ExtractCommandFile(rundll + L" shell32.dll,Control_RunDLL")));
    EXPECT_TRUE(classlib::SameText(d + L"\\OnPath\\corvanetestonpath.dll",
                                   ExtractCommandFile(rundll + L" corvanetestonpath.dll,Entry")));
}

TEST(RegPathCheck, ExtractDataFileTable) {
    testsupport::TempDir dir;
    TFakeDrives drives;
    const std::wstring d = dir.Path();
    const std::wstring present = dir.WriteFile(L"present.exe", 4);
    const std::wstring windows = RegScanDefine::Folders().Windows;
    struct Case {
        std::wstring Data;
        bool Macros;
        std::wstring Expected;   // empty: no checkable file
    } cases[] = {
        // quotes and arguments
        {L"\"" + present + L"\" /run", true, present},
        {L"\"" + d + L"\\gone.exe\" /run", true, d + L"\\gone.exe"},
        {L"'" + d + L"\\gone.exe' -x", true, d + L"\\gone.exe"},
        {d + L"\\gone.exe -silent", true, d + L"\\gone.exe"},
        {d + L"\\gone.exe /s", true, d + L"\\gone.exe"},
        {L"\"" + d + L"\\gone.exe\" \"" + d + L"\\b.txt\"", true, d + L"\\gone.exe"},
        {d + L"\\gone.exe \"a\" \"b\"", true, L""},   // unbalanced quoting: too many quotes left
        // rundll32
        {windows + L"\\system32\\rundll32.exe " + d + L"\\gone.dll,EntryPoint", true, d + L"\\gone.dll"},
        {L"rundll32.exe shell32.dll,Control_RunDLL", true, L""},
        // lists
        {d + L"\\gone.exe;" + d + L"\\other.exe", true, d + L"\\gone.exe"},
        {L";" + d + L"\\gone.exe;", true, d + L"\\gone.exe"},
        {d + L"\\gone.ico,0", true, d + L"\\gone.ico"},
        {L"a;b", true, L""},
        // native prefix
        {L"\\??\\" + d + L"\\gone.sys", true, d + L"\\gone.sys"},
        // macros
        {L"%SystemRoot%\\gone_CorvaneTest.exe", true, windows + L"\\gone_CorvaneTest.exe"},
        {L"%SystemRoot%\\gone_CorvaneTest.exe", false, L""},
        {L"%windir%\\gone_CorvaneTest.exe", true, windows + L"\\gone_CorvaneTest.exe"},
        // drives
        {L"Q:\\setup\\gone.exe", true, L"Q:\\setup\\gone.exe"},    // not present: reported as offline
        {L"S:\\setup\\gone.exe", true, L"S:\\setup\\gone.exe"},    // CD drive
        {L"R:\\setup\\gone.exe", true, L""},                       // present removable disk
        {L"X:\\gone.exe", true, L""},
        {L"y:\\gone.exe", true, L""},
        {L"\\\\server\\share\\gone.exe", true, L""},
        // odd shapes
        {d + L"\\folder\\1", true, L""},
        {L"svchost -k netsvcs", true, L""},
        {L"abc", true, L""},
        {L"just some words", true, L""},
        {d + L"\\gone.exe\r\nmore", true, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Data);
        EXPECT_EQ(c.Expected, ExtractDataFile(c.Data, c.Macros));
    }
}

TEST(RegPathCheck, LongPathsAreNeverCut) {
    testsupport::TempDir dir;
    const std::wstring folder = MakeLongFolder(dir.Path());
    ASSERT_GT(folder.size(), static_cast<size_t>(MAX_PATH));
    const std::wstring file = folder + L"\\present.exe";
    WriteLongFile(file);
    const std::wstring gone = folder + L"\\gone.exe";
    EXPECT_TRUE(FileExistsWow(file));
    EXPECT_TRUE(FileExistsWow(folder + L"\\present")) << "the .exe is tried for a name without extension";
    EXPECT_FALSE(FileExistsWow(gone));
    // An existing program behind a long path is no finding; a missing one is named in full.
    std::wstring found = ExtractDataFile(L"\"" + file + L"\" /min", true);
    EXPECT_TRUE(found.empty() || FileExistsWow(found));
    EXPECT_EQ(gone, ExtractDataFile(L"\"" + gone + L"\" /min", true));
    // The same through an environment macro that expands beyond 260 characters.
    {
        auto places = std::make_shared<testsupport::TTestPlaces>();
        places->Variables = {{L"CORVANETEST_LONG", folder}};
        testsupport::ScopedPlaces scoped(places);
        EXPECT_EQ(L"", ExtractDataFile(L"%CORVANETEST_LONG%\\present.exe -a", true));
        EXPECT_EQ(gone, ExtractDataFile(L"%CORVANETEST_LONG%\\gone.exe -a", true));
        EXPECT_EQ(folder, RegScanDefine::ExpandEnvStr(L"%CORVANETEST_LONG%"));
    }
    RemoveLong(folder, file, dir.Path());
}

TEST(RegPathCheck, CommonFilesMacroDependsOnWindowsBitness) {
    {
        classlib::ScopedOsFacts facts(6, 1, true, true);
        EXPECT_EQ(L"", ExtractDataFile(L"%CommonProgramFiles%\\Vendor\\gone.dll", true));
    }
    {
        classlib::ScopedOsFacts facts(6, 1, false, false);
        const std::wstring common = RegScanDefine::Folders().CommonFiles;
        ASSERT_FALSE(common.empty());
        EXPECT_EQ(common + L"\\Vendor\\gone.dll", ExtractDataFile(L"%CommonProgramFiles%\\Vendor\\gone.dll", true));
    }
}

TEST(RegPathCheck, ExtractCommandFileKeepsExistingProgramsAndCutsLess) {
    testsupport::TempDir dir;
    const std::wstring present = dir.WriteFile(L"tool.exe", 4);
    EXPECT_EQ(present, ExtractCommandFile(L"\"" + present + L"\""));
    EXPECT_EQ(present, ExtractCommandFile(L"\"" + present + L"\" /x"));
    EXPECT_EQ(dir.File(L"gone.exe"), ExtractCommandFile(dir.File(L"gone.exe") + L" -x"));
    EXPECT_EQ(L"", ExtractCommandFile(L"\\??\\" + dir.File(L"gone.sys")));
}

TEST(RegPathCheck, SmallTests) {
    TFakeDrives drives;
    testsupport::TempDir dir;
    dir.WriteFile(L"prog.exe", 1);
    dir.WriteFile(L"script.cmd", 1);
    EXPECT_TRUE(FileExistsWow(dir.File(L"prog")));
    EXPECT_TRUE(FileExistsWow(dir.File(L"script")));
    EXPECT_FALSE(FileExistsWow(dir.File(L"prog.txt")));
    EXPECT_FALSE(FileExistsWow(L""));
    EXPECT_FALSE(FileExistsWow(L"   "));
    EXPECT_FALSE(FileExistsWow(L"\\\\server\\share\\x.exe"));
    EXPECT_FALSE(FileExistsWow(dir.Path() + L"\\/prog.exe"));

    struct { const wchar_t* In; const wchar_t* Out; } quotes[] = {
        {L"  \"C:\\a b\\x.exe\" \"arg\"  ", L"C:\\a b\\x.exe"},
        {L"'C:\\x.exe' more", L"C:\\x.exe"},
        {L"C:\\x.exe \"a\" \"b\"", L""},
        {L"C:\\x.exe \"a\"", L"C:\\x.exe \"a\""},
        {L"plain", L"plain"},
    };
    for (const auto& q : quotes) EXPECT_EQ(q.Out, StripQuotes(q.In)) << q.In;

    struct { const wchar_t* Root; const wchar_t* Kind; } kinds[] = {
        {L"Q:\\", kDriveRemovable}, {L"q:", kDriveRemovable}, {L"R:\\", kDriveUnknown}, {L"S:\\", kDriveCdRom},
        {L"C:\\", kDriveFixed},     {L"A:\\", kDriveUnknown}, {L"C", kDriveUnknown},    {L"C:\\x", kDriveUnknown},
        {L"she", kDriveUnknown},    {L"qu", kDriveUnknown},     // the first letters of a bare file name
    };
    for (const auto& k : kinds) EXPECT_EQ(k.Kind, GetDriveKindText(k.Root)) << k.Root;

    EXPECT_EQ(L"abc", TrimOuterChar(L";abc;", L';'));
    EXPECT_EQ(L"a;b", TrimOuterChar(L"a;b", L';'));
    EXPECT_TRUE(HasDrivePath(L"run C:\\x"));
    EXPECT_FALSE(HasDrivePath(L"C:/x"));
    EXPECT_FALSE(IsFreeOf(L"  ", BadCharsA));
    EXPECT_TRUE(HasNoBadPathChars(L"C:\\x.exe"));
    EXPECT_FALSE(HasNoBadPathChars(L"C:\\x.exe,1"));
}

TEST(RegPathCheck, DriveTypesAreAskedOncePerDriveWhileACacheLives) {
    std::map<std::wstring, int> asked;
    UINT sType = DRIVE_CDROM;
    SetDriveTypeProbe([&](const std::wstring& root) -> UINT {
        ++asked[root];
        return towupper(root[0]) == L'S' ? sType : DRIVE_NO_ROOT_DIR;
    });
    struct TRestore {
        ~TRestore() { SetDriveTypeProbe(nullptr); }
    } restore;

    // Without a cache every test asks.
    EXPECT_EQ(kDriveCdRom, GetDriveKindText(L"S:\\"));
    EXPECT_EQ(kDriveCdRom, GetDriveKindText(L"S:\\"));
    EXPECT_EQ(2, asked[L"S:\\"]);
    asked.clear();
    {
        TScopedDriveTypeCache cache;
        for (const wchar_t* root : {L"S:\\", L"s:", L"s:\\", L"S:"}) EXPECT_EQ(kDriveCdRom, GetDriveKindText(root)) << root;
        EXPECT_EQ(kDriveRemovable, GetDriveKindText(L"Q:\\"));
        EXPECT_EQ(kDriveRemovable, GetDriveKindText(L"q:"));
        EXPECT_EQ(1, asked[L"S:\\"]);
        EXPECT_EQ(1, asked[L"Q:\\"]);
        // A text that is no plain drive root is asked every time.
        GetDriveKindText(L"Q:x");
        GetDriveKindText(L"Q:x");
        EXPECT_EQ(2, asked[L"Q:x\\"]);
        {
            TScopedDriveTypeCache inner;   // nested: the outer answers stay
            EXPECT_EQ(kDriveCdRom, GetDriveKindText(L"S:\\"));
        }
        EXPECT_EQ(kDriveCdRom, GetDriveKindText(L"S:\\"));
        EXPECT_EQ(1, asked[L"S:\\"]);
        // Another thread keeps nothing of this one's.
        std::thread([] { GetDriveKindText(L"S:\\"); }).join();
        EXPECT_EQ(2, asked[L"S:\\"]);
        // A new probe is asked again, and its answer counts.
        sType = DRIVE_FIXED;
        SetDriveTypeProbe([&](const std::wstring& root) -> UINT {
            ++asked[root];
            return towupper(root[0]) == L'S' ? sType : DRIVE_NO_ROOT_DIR;
        });
        EXPECT_EQ(kDriveFixed, GetDriveKindText(L"S:\\"));
        EXPECT_EQ(kDriveFixed, GetDriveKindText(L"S:\\"));
        EXPECT_EQ(3, asked[L"S:\\"]);
    }
    // The cache ended with its object.
    GetDriveKindText(L"S:\\");
    EXPECT_EQ(4, asked[L"S:\\"]);
}

// A drive unplugged during a scan: its kept type is forgotten when a path on it is not found and
// its root does not answer, so the next reference sees the drive gone, not a missing file.
TEST(RegPathCheck, AnUnpluggedDriveLosesItsKeptType) {
    const wchar_t letter = FreeDriveLetter();
    ASSERT_NE(letter, 0) << "a free drive letter";
    const std::wstring root = std::wstring(1, letter) + L":\\";
    bool plugged = true;
    int asked = 0;
    SetDriveTypeProbe([&](const std::wstring& r) -> UINT {
        if (towupper(r[0]) != letter) return GetDriveTypeW(r.c_str());
        ++asked;
        return plugged ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
    });
    struct TRestore {
        ~TRestore() { SetDriveTypeProbe(nullptr); }
    } restore;
    TScopedDriveTypeCache cache;
    EXPECT_EQ(kDriveFixed, GetDriveKindText(root));
    plugged = false;   // pulled out now
    EXPECT_FALSE(FileExistsWow(root + L"Tools\\a.exe"));
    EXPECT_EQ(kDriveRemovable, GetDriveKindText(root)) << "asked again after the failed test";
    EXPECT_EQ(2, asked);
    // A missing file on a drive that is there keeps the drive's type.
    testsupport::TempDir dir;
    const std::wstring c = dir.Path().substr(0, 3);
    const std::wstring kind = GetDriveKindText(c);
    EXPECT_FALSE(FileExistsWow(dir.File(L"missing.exe")));
    EXPECT_EQ(kind, GetDriveKindText(c));
}

TEST(RegPathCheck, EmptyKeysAndCounts) {
    testsupport::TestRegKey key;
    key.CreateKey(L"Empty\\A\\B");
    key.SetString(L"Full\\A", L"V", L"x");
    key.SetString(L"DefaultOnly", L"", L"  ");
    key.CreateKey(L"DefaultOnly\\Sub");
    EXPECT_TRUE(IsEmptyKeyTree(HKEY_CURRENT_USER, key.Sub(L"Empty")));
    EXPECT_FALSE(IsEmptyKeyTree(HKEY_CURRENT_USER, key.Sub(L"Full")));
    EXPECT_FALSE(IsEmptyKeyTree(HKEY_CURRENT_USER, key.Sub(L"Missing")));
    EXPECT_TRUE(IsEffectivelyEmptyKey(HKEY_CURRENT_USER, key.Sub(L"DefaultOnly")));
    EXPECT_FALSE(IsEmptyKeyTree(HKEY_CURRENT_USER, key.Sub(L"DefaultOnly")));
    EXPECT_EQ(2, CountTreeValues(HKEY_CURRENT_USER, key.Path(), true));
    EXPECT_EQ(1, CountTreeValues(HKEY_CURRENT_USER, key.Sub(L"Missing"), true));
    EXPECT_EQ(3, WowRegSubKeyCount(HKEY_CURRENT_USER, key.Path(), true));
}

TEST(RegPathCheck, EffectivelyEmptyKeysTable) {
    // One key per case, each read through a single opening: its counts, its one value, its subkeys.
    testsupport::TestRegKey key;
    const std::wstring longBlank(3000, L' ');
    struct TCase {
        const wchar_t* Name;
        std::function<void(const std::wstring&)> Make;
        bool EffectivelyEmpty;
        bool EmptyTree;
    };
    const TCase cases[] = {
        {L"Bare", [&](const std::wstring& n) { key.CreateKey(n); }, true, true},
        {L"BlankDefault", [&](const std::wstring& n) { key.SetString(n, L"", L" \t "); }, true, false},
        {L"EmptyDefault", [&](const std::wstring& n) { key.SetString(n, L"", L""); }, true, false},
        {L"LongBlankDefault", [&](const std::wstring& n) { key.SetString(n, L"", longBlank); }, true, false},
        {L"NumberDefault", [&](const std::wstring& n) { key.SetDword(n, L"", 5); }, true, false},
        {L"TextDefault", [&](const std::wstring& n) { key.SetString(n, L"", L"x"); }, false, false},
        {L"LongTextDefault", [&](const std::wstring& n) { key.SetString(n, L"", longBlank + L"x"); }, false, false},
        {L"NamedBlank", [&](const std::wstring& n) { key.SetString(n, L"N", L""); }, false, false},
        {L"LongNamedBlank",
         [&](const std::wstring& n) { key.SetString(n, std::wstring(300, L'n'), L""); }, false, false},
        {L"TwoValues",
         [&](const std::wstring& n) {
             key.SetString(n, L"", L"");
             key.SetString(n, L"B", L"");
         },
         false, false},
        {L"EmptySubtree", [&](const std::wstring& n) { key.CreateKey(n + L"\\A\\B"); key.CreateKey(n + L"\\C"); },
         true, true},
        {L"ValueDeepDown", [&](const std::wstring& n) { key.CreateKey(n + L"\\A"); key.SetString(n + L"\\C\\D", L"V", L""); },
         false, false},
        {L"BlankDefaultOverFullSubkey",
         [&](const std::wstring& n) {
             key.SetString(n, L"", L"");
             key.SetString(n + L"\\S", L"", L"");
         },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.Name)));
        c.Make(c.Name);
        EXPECT_EQ(c.EffectivelyEmpty, IsEffectivelyEmptyKey(HKEY_CURRENT_USER, key.Sub(c.Name)));
        EXPECT_EQ(c.EmptyTree, IsEmptyKeyTree(HKEY_CURRENT_USER, key.Sub(c.Name)));
    }
    EXPECT_FALSE(IsEffectivelyEmptyKey(HKEY_CURRENT_USER, key.Sub(L"Missing")));
}

TEST(RegPathCheck, EachPathIsTestedForItsFileOnceWhileACacheLives) {
    testsupport::TempDir dir;
    const std::wstring present = dir.File(L"Tools\\run.exe"), missing = dir.File(L"Gone\\tool");
    TFakeFiles files({present});
    std::vector<std::wstring>& asked = files.Asked();
    // Without a cache every test probes.
    EXPECT_TRUE(FileExistsWow(present));
    EXPECT_TRUE(FileExistsWow(present));
    EXPECT_EQ(2u, asked.size());
    asked.clear();
    {
        TScopedFileAnswerCache cache;
        const struct {
            std::wstring Path;
            bool Found;
        } cases[] = {{present, true},
                     {classlib::UpperCase(present), true},
                     {missing, false},
                     {classlib::LowerCase(missing), false},
                     {missing, false}};
        for (const auto& c : cases) EXPECT_EQ(c.Found, FileExistsWow(c.Path)) << c.Path;
        // The file once, the missing name once with each extension it may stand without.
        EXPECT_EQ(7u, asked.size());
        // Only ASCII letters are matched without case: these two are tested apart.
        FileExistsWow(dir.File(L"\u00C4.exe"));
        FileExistsWow(dir.File(L"\u00E4.exe"));
        EXPECT_EQ(9u, asked.size());
        {
            TScopedFileAnswerCache inner;   // nested: the outer answers stay
            EXPECT_TRUE(FileExistsWow(present));
        }
        EXPECT_FALSE(FileExistsWow(missing));
        EXPECT_EQ(9u, asked.size());
        // Another thread keeps nothing of this one's.
        std::thread([&] { EXPECT_TRUE(FileExistsWow(present)); }).join();
        EXPECT_EQ(10u, asked.size());
    }
    // The answers ended with the cache.
    EXPECT_TRUE(FileExistsWow(present));
    EXPECT_EQ(11u, asked.size());
}

// A miss on a drive whose root does not answer (unplugged during the scan) is not kept: when the
// drive answers again, its paths are tested afresh.
TEST(RegPathCheck, AMissOnAnUnpluggedDriveIsNotKept) {
    const wchar_t letter = FreeDriveLetter();
    ASSERT_NE(letter, 0) << "a free drive letter";
    const std::wstring root = std::wstring(1, letter) + L":\\";
    SetDriveTypeProbe([](const std::wstring&) -> UINT { return DRIVE_FIXED; });
    struct TRestore {
        ~TRestore() { SetDriveTypeProbe(nullptr); }
    } restore;
    TFakeFiles files({});
    TScopedDriveTypeCache drives;
    TScopedFileAnswerCache answers;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(kDriveFixed, GetDriveKindText(root));   // the checkers ask for the drive first
        EXPECT_FALSE(FileExistsWow(root + L"Tools\\a.exe"));
    }
    EXPECT_EQ(2u, files.Asked().size());
}
