// The user's shell folders as the elevated programs take them: the startup folders, the folders the
// folder walk enters, the shredder's protected folders and the special folders of the shell helpers
// all come from the one source of places (the default paths below the token's profile folder), never
// from what any process of the user sets: its variables, "User Shell Folders" and "Shell Folders".
// The places come from the test's own table (a profile folder of its own); the variables and the
// shell-folder values that would move them are set for real.
#include <gtest/gtest.h>
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/IgnoreDirList.h"
#include "public/EnvironmentStrings.h"
#include "public/PathAtUse.h"
#include "public/ProductNames.h"
#include "public/ShellHelpers.h"
#include "public/TaskSchedulerSeam.h"
#include "system/FolderWalkScaner.h"
#include "system/uStartupHelper.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/FakeTaskBackend.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/support/ScopedVariables.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr const wchar_t* kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const wchar_t* kUserShellFolders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::string Narrow(const std::wstring& s) { return classlib::WideToUtf8(s); }

// A value of the user's shell folders set for the object's lifetime; the old data back after.
class ScopedFolderValue {
public:
    ScopedFolderValue(const wchar_t* key, const wchar_t* name, const std::wstring& value) : key_(key), name_(name) {
        DWORD size = 0;
        had_ = RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type_, nullptr, &size) ==
               ERROR_SUCCESS;
        data_.resize(size);
        if (had_) RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type_, data_.data(), &size);
        EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_EXPAND_SZ, value.c_str(),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    ~ScopedFolderValue() {
        if (had_)
            RegSetKeyValueW(HKEY_CURRENT_USER, key_, name_.c_str(), type_, data_.data(), static_cast<DWORD>(data_.size()));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, key_, name_.c_str());
    }
    ScopedFolderValue(const ScopedFolderValue&) = delete;
    ScopedFolderValue& operator=(const ScopedFolderValue&) = delete;

private:
    const wchar_t* key_;
    std::wstring name_;
    bool had_ = false;
    DWORD type_ = 0;
    std::vector<BYTE> data_;
};

// The shell's answer for a known folder: as the user redirected it, or its default path.
std::wstring ShellFolder(REFKNOWNFOLDERID id, DWORD flags) {
    PWSTR raw = nullptr;
    std::wstring path;
    if (SUCCEEDED(SHGetKnownFolderPath(id, flags | KF_FLAG_DONT_VERIFY, nullptr, &raw)) && raw) path = raw;
    CoTaskMemFree(raw);
    return path;
}

std::wstring WithBackslash(const std::wstring& path) { return classlib::IncludeTrailingBackslash(path); }

bool Contains(const std::vector<std::wstring>& list, const std::wstring& path) {
    for (const auto& p : list)
        if (PathAtUse::IsSameOrInside(p, path) && PathAtUse::IsSameOrInside(path, p)) return true;
    return false;
}

std::wstring Joined(const std::vector<std::wstring>& list) {
    std::wstring all;
    for (const auto& p : list) all += L"\n  " + p;
    return all;
}

class UserFolders : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::wstring profile = dir.File(L"Profile");
    std::wstring common = dir.File(L"Common");
    std::wstring victim = dir.File(L"Victim");
    std::shared_ptr<testsupport::TTestPlaces> places = std::make_shared<testsupport::TTestPlaces>();

    void SetUp() override {
        ASSERT_TRUE(classlib::ForceDirectories(profile));
        ASSERT_TRUE(classlib::ForceDirectories(common + L"\\Desktop"));
        ASSERT_TRUE(classlib::ForceDirectories(common + L"\\Startup"));
        places->Profile = profile;
        places->KnownFolders = {{FOLDERID_CommonStartup, common + L"\\Startup"},
                                {FOLDERID_PublicDesktop, common + L"\\Desktop"}};
        places->SpecialFolders = {{CSIDL_COMMON_DESKTOPDIRECTORY, common + L"\\Desktop"},
                                  {CSIDL_COMMON_STARTUP, common + L"\\Startup"}};
    }
    // The default place of a folder of the user: below the test's profile folder.
    std::wstring Default(REFKNOWNFOLDERID id) {
        const std::wstring path = places->KnownFolder(id);
        EXPECT_TRUE(PathAtUse::IsInside(path, profile)) << Narrow(path);
        return path;
    }
};

// The user's folders and the variables point at another folder: every one of the four takes the
// default places below the profile folder, and nothing of what they point at.
TEST_F(UserFolders, RedirectedShellFoldersAndVariablesMoveNoPlace) {
    // The product's shortcut on the redirected desktop and on the default one: only the default one
    // may be found.
    const std::wstring program = dir.WriteFile(ProductNames::Names().MainExe, 16);
    testsupport::WaitForShortcutHelpers();
    ASSERT_TRUE(classlib::ForceDirectories(victim + L"\\Desktop"));
    ASSERT_TRUE(classlib::ForceDirectories(victim + L"\\Documents"));
    ASSERT_TRUE(testsupport::MakeShortcut(victim + L"\\Desktop\\Planted.lnk", program));
    const std::wstring desktop = places->KnownFolder(FOLDERID_Desktop);
    ASSERT_TRUE(classlib::ForceDirectories(desktop));
    ASSERT_TRUE(testsupport::MakeShortcut(desktop + L"\\Own.lnk", program));
    testsupport::WaitForShortcutHelpers();

    struct Redirect {
        const wchar_t* value;
        std::wstring to;
    };
    const Redirect redirects[] = {
        {L"Desktop", victim + L"\\Desktop"},
        {L"Personal", victim + L"\\Documents"},
        {L"{374DE290-123F-4565-9164-39C4925E467B}", victim + L"\\Downloads"},
        {L"My Music", victim + L"\\Music"},
        {L"My Pictures", victim + L"\\Pictures"},
        {L"My Video", victim + L"\\Videos"},
        {L"Startup", victim + L"\\Startup"},
    };
    std::vector<std::unique_ptr<ScopedFolderValue>> values;
    for (const wchar_t* key : {kUserShellFolders, kShellFolders})
        for (const Redirect& r : redirects) values.push_back(std::make_unique<ScopedFolderValue>(key, r.value, r.to));
    testsupport::ScopedVariables vars;
    for (const wchar_t* name : {L"USERPROFILE", L"HOMEPATH", L"PUBLIC", L"ALLUSERSPROFILE"}) vars.Set(name, victim);
    vars.Set(L"APPDATA", victim + L"\\AppData");
    // The redirection is real: the shell gives the redirected folder unless asked for the default.
    ASSERT_TRUE(classlib::SameText(ShellFolder(FOLDERID_Desktop, 0), victim + L"\\Desktop"))
        << Narrow(ShellFolder(FOLDERID_Desktop, 0));
    ASSERT_FALSE(PathAtUse::IsSameOrInside(ShellFolder(FOLDERID_Desktop, KF_FLAG_DEFAULT_PATH), victim));

    testsupport::ScopedPlaces scoped(places);
    const std::vector<std::wstring> userFolders = {
        Default(FOLDERID_Desktop), Default(FOLDERID_Documents), Default(FOLDERID_Downloads),
        Default(FOLDERID_Music),   Default(FOLDERID_Pictures),  Default(FOLDERID_Videos)};
    struct Case {
        const char* site;
        std::function<std::vector<std::wstring>()> taken;   // the places the site takes
        std::vector<std::wstring> expected;                // the default places among them
        bool onlyNarrows = false;                          // may also hold where the user moved a folder
    };
    const Case cases[] = {
        {"startup folders", [] { return uStartupHelper::StartupFolders(); },
         {WithBackslash(Default(FOLDERID_Startup)), WithBackslash(common + L"\\Startup")}},
        {"folders the walk enters", [&] { return FolderWalkScaner::UserShellFolders(profile[0]); },
         [&] {
             std::vector<std::wstring> v;
             for (const auto& f : userFolders) v.push_back(WithBackslash(f));
             return v;
         }()},
        {"the shredder's protected folders",
         [] {
             classlib::TStringList list;
             IgnoreDirList::BuildProtectedFolders(list);
             return std::vector<std::wstring>(list.begin(), list.end());
         },
         // Where the user moved a folder is protected too (it only narrows what may be shredded).
         {Default(FOLDERID_Desktop), Default(FOLDERID_Documents), Default(FOLDERID_Startup), victim + L"\\Desktop",
          victim + L"\\Documents"},
         true},
        {"special folders",
         [] {
             std::vector<std::wstring> v;
             for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_MYMUSIC, CSIDL_MYPICTURES, CSIDL_MYVIDEO,
                               CSIDL_STARTUP})
                 v.push_back(PublicFuns::GetSpecialFolder(nullptr, csidl));
             return v;
         },
         {Default(FOLDERID_Desktop), Default(FOLDERID_Documents), Default(FOLDERID_Music), Default(FOLDERID_Pictures),
          Default(FOLDERID_Videos), Default(FOLDERID_Startup)}},
        {"the desktop shortcut's folder",
         [] {
             const std::wstring link = PublicFuns::FindDesktopShortcut();
             return std::vector<std::wstring>{link.empty() ? std::wstring(L"(none)") : classlib::ExtractFileDir(link)};
         },
         {desktop}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        const std::vector<std::wstring> taken = c.taken();
        for (const auto& e : c.expected) EXPECT_TRUE(Contains(taken, e)) << Narrow(e) << " in" << Narrow(Joined(taken));
        if (c.onlyNarrows) continue;
        for (const auto& t : taken) EXPECT_FALSE(PathAtUse::IsSameOrInside(t, victim)) << Narrow(t);
    }
}

// A default place swapped for a link: it is judged where it leads when it is taken. One that leads
// outside the profile folder is left out with its reason; one that leads to another folder below the
// profile folder is taken. (Each link is a folder whose final path the seam reports elsewhere: this
// Wine neither makes nor resolves junctions.)
TEST_F(UserFolders, AFolderThatLeadsOutsideTheProfileIsLeftOutWithItsReason) {
    const std::wstring startup = places->KnownFolder(FOLDERID_Startup);
    const std::wstring desktop = places->KnownFolder(FOLDERID_Desktop);
    const std::wstring documents = places->KnownFolder(FOLDERID_Documents);
    for (const auto& f : {startup, desktop, documents}) ASSERT_TRUE(classlib::ForceDirectories(f));
    testsupport::ScopedFakePathAtUse links;
    links.fake->Redirect(startup, victim + L"\\Startup");
    links.fake->Redirect(desktop, victim + L"\\Desktop");
    links.fake->Redirect(documents, profile + L"\\Elsewhere");
    // What lies where the links lead.
    dir.WriteBytes(startup.substr(dir.Path().size() + 1) + L"\\planted.cmd", "@echo planted\r\n");
    const std::wstring program = dir.WriteFile(ProductNames::Names().MainExe, 16);
    testsupport::WaitForShortcutHelpers();
    ASSERT_TRUE(testsupport::MakeShortcut(desktop + L"\\Planted.lnk", program));
    testsupport::WaitForShortcutHelpers();
    testsupport::ScopedPlaces scoped(places);

    struct Case {
        const char* site;
        std::wstring place;
        std::function<std::vector<std::wstring>(std::vector<std::wstring>&)> taken;   // and what it left out
        bool takes;
    };
    const auto walk = [&](std::vector<std::wstring>& leftOut) {
        return FolderWalkScaner::UserShellFolders(profile[0], &leftOut);
    };
    const Case cases[] = {
        {"startup folder", startup, [](std::vector<std::wstring>& l) { return uStartupHelper::StartupFolders(&l); }, false},
        {"walked desktop", desktop, walk, false},
        {"walked documents", documents, walk, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        std::vector<std::wstring> leftOut;
        const std::vector<std::wstring> taken = c.taken(leftOut);
        EXPECT_EQ(Contains(taken, c.place), c.takes) << Narrow(Joined(taken));
        bool reported = false;
        for (const auto& l : leftOut) {
            const size_t bar = l.find(L'|');
            ASSERT_NE(bar, std::wstring::npos) << Narrow(l);
            if (!classlib::SameText(l.substr(0, bar), c.place)) continue;
            reported = true;
            EXPECT_NE(l.find(L"outside " + profile), std::wstring::npos) << Narrow(l);
        }
        EXPECT_EQ(reported, !c.takes) << Narrow(Joined(leftOut));
    }
    // The startup engine lists nothing of the folder the link leads to, and says why.
    TaskSchedulerSeam::SetBackend(std::make_shared<testsupport::FakeTaskBackend>());
    classlib::TMemIniFile store, history, boot;
    uStartupHelper::TStartupHelper engine(&store, &history, &boot);
    engine.Threaded = false;
    engine.Refresh();
    for (int i = 0; i < engine.GetCount(); ++i) EXPECT_NE(engine.GetItem(i)->Name, L"planted");
    ASSERT_EQ(engine.LeftOutPlaces.size(), 1u);
    EXPECT_TRUE(classlib::StartsText(startup + L"|", engine.LeftOutPlaces[0])) << Narrow(engine.LeftOutPlaces[0]);
    // Nor is the product's shortcut taken from there.
    EXPECT_EQ(PublicFuns::FindDesktopShortcut(), L"");
    TaskSchedulerSeam::SetBackend(nullptr);
}

}  // namespace
