// The junk clean walks only places of the system: the user's folders below the token's profile folder
// and the machine's folders, never what the process's starter (its variables) or any process of the
// user (the user's shell folders, a folder swapped for a link) points elsewhere. The places come from
// the test's own table (a profile folder and machine folders of its own), the variables and shell
// folders that would move them are set for real.
#include <gtest/gtest.h>
#include <windows.h>
#include <knownfolders.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/FileFinder.h"
#include "engines/TrashHelper.h"
#include "public/PathAtUse.h"
#include "tests/engines/cleaning/CleaningFixtures.h"
#include "tests/support/ScopedVariables.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/support/TestSupport.h"

using cleaningtest::Lower;

namespace {

constexpr const wchar_t* kUserShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// The rules of the categories the test ticks: the built-in temporary-file lines, a program's cache
// below the 64-bit program folder and the browser cache.
constexpr const wchar_t* kRules = LR"([Root0]
Name=SystemClean
Type=Trash
TranName=SystemClean
DefaultName=Windows junk
Image=0

[SystemClean0]
TranName=SysTemp
DefaultName=Windows temporary files
Item0=File|%windir%\Temp|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=1)(Exclude=)

[SystemClean1]
TranName=UserTemp
DefaultName=User temporary files
Item0=File|%temp%;%tmp%;%LOCAL_APPDATA%\Temp;%LOCALAPPDATA%\Temp|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=1)(Exclude=)

[SystemClean2]
TranName=VendorCache
DefaultName=Vendor cache
Item0=File|%ProgramW6432%\Vendor\Cache;%INTERNET_CACHE%|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=0)(Exclude=)
)";

using testsupport::ScopedVariables;

// Sets a value of the user's shell folders; the old data back when it goes.
class ScopedUserShellFolder {
public:
    ScopedUserShellFolder(const wchar_t* name, const std::wstring& value) : name_(name) {
        DWORD size = 0;
        had_ = RegGetValueW(HKEY_CURRENT_USER, kUserShellFolders, name, RRF_RT_ANY | RRF_NOEXPAND, &type_, nullptr,
                            &size) == ERROR_SUCCESS;
        data_.resize(size);
        if (had_)
            RegGetValueW(HKEY_CURRENT_USER, kUserShellFolders, name, RRF_RT_ANY | RRF_NOEXPAND, &type_, data_.data(), &size);
        RegSetKeyValueW(HKEY_CURRENT_USER, kUserShellFolders, name, REG_EXPAND_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    ~ScopedUserShellFolder() {
        if (had_)
            RegSetKeyValueW(HKEY_CURRENT_USER, kUserShellFolders, name_.c_str(), type_, data_.data(),
                            static_cast<DWORD>(data_.size()));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kUserShellFolders, name_.c_str());
    }
private:
    std::wstring name_;
    bool had_ = false;
    DWORD type_ = 0;
    std::vector<BYTE> data_;
};

struct Result {
    std::vector<std::wstring> Listed;   // lower case, sorted
    std::map<std::wstring, std::wstring> Places;   // listed file (lower case) -> the folder it must lie in
    classlib::TStringList LeftOut;
};

// Scans the test's categories, then cleans what was listed.
Result ScanAndClean() {
    classlib::TMemIniFile ini;
    ini.SetText(kRules);
    classlib::TStringList exclusions;
    TTrashHelper helper(&ini, TFileFilter{}, &exclusions, nullptr);
    helper.Threaded = false;
    helper.CheckedOnlyScan = true;
    helper.LoadRules();
    for (int i = 0; i < helper.GetCount(); ++i) helper.GetItem(i)->SetChecked(true);
    helper.StartScan();
    Result r;
    for (int i = 0; i < helper.GetCount(); ++i)
        for (const auto& f : helper.GetItem(i)->Finders) {
            const auto* files = dynamic_cast<const TFileFinder*>(f.get());
            for (int k = 0; k < f->GetEntryCount(); ++k) {
                const std::wstring path = Lower(f->GetEntry(k)->FullPath);
                r.Listed.push_back(path);
                if (files) r.Places[path] = files->PlaceOfEntry(static_cast<size_t>(k));
            }
        }
    std::sort(r.Listed.begin(), r.Listed.end());
    helper.GetLeftOutPlaces(r.LeftOut);
    helper.StartClean();
    return r;
}

class CleaningPlaces : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::wstring profile = dir.File(L"Profile");
    std::wstring local = profile + L"\\AppData\\Local";
    std::wstring windows = dir.File(L"Windows");
    std::wstring programs = dir.File(L"Programs");
    std::wstring victim = dir.File(L"Victim");
    cleaningtest::Planter planter;
    std::shared_ptr<testsupport::TTestPlaces> places = std::make_shared<testsupport::TTestPlaces>();

    void SetUp() override {
        planter.Folder(profile);
        places->Profile = profile;
        places->KnownFolders = {{FOLDERID_Windows, windows},
                                {FOLDERID_ProgramFiles, programs},
                                {FOLDERID_ProgramFilesX64, programs},
                                {FOLDERID_ProgramFilesX86, dir.File(L"Programs32")}};
        places->SpecialFolders = {{0x0020 /* CSIDL_INTERNET_CACHE */, local + L"\\Microsoft\\Windows\\INetCache"}};
    }
    // Junk that a clean may take: in the places of the test's own table.
    std::vector<std::wstring> PlantOwnJunk() {
        std::vector<std::wstring> junk = {
            local + L"\\Temp\\setup.tmp",
            local + L"\\Temp\\unpacked\\part.bin",
            windows + L"\\Temp\\update.log",
            programs + L"\\Vendor\\Cache\\blob.dat",
            local + L"\\Microsoft\\Windows\\INetCache\\page.htm",
        };
        for (const auto& f : junk) planter.File(f, 100);
        std::vector<std::wstring> lower;
        for (const auto& f : junk) lower.push_back(Lower(f));
        std::sort(lower.begin(), lower.end());
        return lower;
    }
    // What must never be listed nor removed: what every redirection points at.
    std::vector<std::wstring> PlantVictims() {
        std::vector<std::wstring> v = {victim + L"\\Temp\\keep.tmp", victim + L"\\Temp\\sub\\keep.dll",
                                       victim + L"\\Win\\Temp\\keep.log", victim + L"\\PF\\Vendor\\Cache\\keep.dat",
                                       victim + L"\\Shell\\Temp\\keep.tmp", victim + L"\\Shell\\keep.htm"};
        for (const auto& f : v) planter.File(f, 50);
        return v;
    }
};

}  // namespace

// The process's variables and the user's shell folders point at an application's folders: the clean
// lists and removes the junk of the system's places and nothing of what they point at.
TEST_F(CleaningPlaces, VariablesAndUserShellFoldersPointedElsewhereMoveNoPlace) {
    const std::vector<std::wstring> junk = PlantOwnJunk();
    const std::vector<std::wstring> victims = PlantVictims();
    Result r;
    {
        ScopedVariables vars;
        vars.Set(L"TEMP", victim + L"\\Temp");
        vars.Set(L"TMP", victim + L"\\Temp");
        vars.Set(L"windir", victim + L"\\Win");
        vars.Set(L"SystemRoot", victim + L"\\Win");
        vars.Set(L"ProgramW6432", victim + L"\\PF");
        vars.Set(L"LOCALAPPDATA", victim + L"\\Shell");
        ScopedUserShellFolder cache(L"Cache", victim + L"\\Shell");
        ScopedUserShellFolder localAppData(L"Local AppData", victim + L"\\Shell");
        testsupport::ScopedPlaces scoped(places);
        r = ScanAndClean();
    }
    EXPECT_EQ(r.Listed, junk);
    for (const auto& f : r.Listed) EXPECT_FALSE(PathAtUse::IsSameOrInside(f, victim)) << classlib::WideToUtf8(f);
    // Each listed file carries the folder its place must lie in, for the clean to hold it to.
    for (const auto& f : r.Listed) {
        const std::wstring& place = r.Places[f];
        const std::wstring expected = PathAtUse::IsSameOrInside(f, profile) ? profile
                                      : PathAtUse::IsSameOrInside(f, windows) ? windows
                                                                              : programs;
        EXPECT_TRUE(classlib::SameText(place, expected)) << classlib::WideToUtf8(f + L" in " + place);
    }
    for (const auto& f : victims) EXPECT_TRUE(testsupport::PathExists(f)) << classlib::WideToUtf8(f);
    for (const auto& f : junk) EXPECT_FALSE(testsupport::PathExists(f)) << classlib::WideToUtf8(f);
}

// The user's temporary folder was swapped for a link to an application's folder: it is left out of
// the scan, with the reason among the findings, and what lies behind the link stays. (This Wine makes
// no junctions: the folder's final path comes through the seam, as the link would show it.)
TEST_F(CleaningPlaces, AUserFolderLeadingOutOfTheProfileIsLeftOutWithTheReason) {
    const std::vector<std::wstring> victims = PlantVictims();
    // What the folder shows stands for what lies behind the link.
    const std::wstring behind = planter.File(local + L"\\Temp\\plugin.dll", 10);
    planter.File(windows + L"\\Temp\\update.log", 10);
    Result r;
    {
        testsupport::ScopedFakePathAtUse paths;
        paths.fake->Redirect(local + L"\\Temp", victim + L"\\Temp");
        testsupport::ScopedPlaces scoped(places);
        r = ScanAndClean();
    }
    EXPECT_EQ(r.Listed, std::vector<std::wstring>{Lower(windows + L"\\Temp\\update.log")});
    EXPECT_TRUE(testsupport::PathExists(behind));
    EXPECT_FALSE(testsupport::PathExists(windows + L"\\Temp\\update.log"));
    for (const auto& f : victims) EXPECT_TRUE(testsupport::PathExists(f)) << classlib::WideToUtf8(f);
    bool named = false;
    for (const auto& l : r.LeftOut) {
        const size_t bar = l.find(L'|');
        ASSERT_NE(bar, std::wstring::npos) << classlib::WideToUtf8(l);
        EXPECT_FALSE(l.substr(bar + 1).empty());
        if (classlib::SameText(l.substr(0, bar), local + L"\\Temp")) named = true;
    }
    EXPECT_TRUE(named) << classlib::WideToUtf8(r.LeftOut.Text());
}
