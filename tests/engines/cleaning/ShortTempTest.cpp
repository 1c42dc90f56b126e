// The junk cleaner on an account whose folder has a long name: Windows then keeps %TEMP% in its
// short 8.3 form beside the long %LOCAL_APPDATA%\Temp, and the temp category names that folder in
// both spellings. The rule macros are read when a program starts, so the scan and the clean run in
// a child run of this test program, started with such a profile; the child writes what it listed
// and what the clean reported, and this test holds that against the disk.
#include <gtest/gtest.h>
#include <windows.h>
#include <knownfolders.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/TrashHelper.h"
#include "engines/Utilits.h"
#include "tests/engines/cleaning/CleaningFixtures.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/support/TestSupport.h"

using cleaningtest::Lower;

namespace {

constexpr const wchar_t* kProfileVar = L"CORVANE_TEST_PROFILE";
constexpr const wchar_t* kReportVar = L"CORVANE_TEST_REPORT";
constexpr const wchar_t* kExcludeVar = L"CORVANE_TEST_EXCLUDE";  // paths separated by "|"
constexpr const wchar_t* kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const wchar_t* kUserShellFolders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::wstring Env(const wchar_t* name) {
    wchar_t buf[4096];
    DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    return n > 0 && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

// Sets environment variables for the lifetime of the object (children inherit them).
class ScopedEnv {
public:
    void Set(const wchar_t* name, const std::wstring& value) {
        wchar_t buf[4096];
        DWORD n = GetEnvironmentVariableW(name, buf, 4096);
        saved_.emplace_back(name, n > 0 && n < 4096 ? std::optional<std::wstring>(std::wstring(buf, n)) : std::nullopt);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

// Sets a value of the current user's shell folders and puts the old data back when it goes.
class ScopedShellFolder {
public:
    ScopedShellFolder(const wchar_t* key, const wchar_t* name, const std::wstring& value) : key_(key), name_(name) {
        HKEY h;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS)
            return;
        DWORD size = 0;
        had_ = RegQueryValueExW(h, name, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS;
        data_.resize(size);
        if (had_) RegQueryValueExW(h, name, nullptr, &type_, data_.data(), &size);
        RegSetValueExW(h, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(h);
    }
    ~ScopedShellFolder() {
        HKEY h;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return;
        if (had_) RegSetValueExW(h, name_.c_str(), 0, type_, data_.data(), static_cast<DWORD>(data_.size()));
        else RegDeleteValueW(h, name_.c_str());
        RegCloseKey(h);
    }
private:
    std::wstring key_, name_;
    bool had_ = false;
    DWORD type_ = 0;
    std::vector<BYTE> data_;
};

void WriteUtf8(const std::wstring& path, const std::wstring& text) {
    const std::string bytes = classlib::WideToUtf8(text);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t sep) {
    std::vector<std::wstring> out;
    std::wstring part;
    std::wistringstream in(text);
    while (std::getline(in, part, sep))
        if (!part.empty()) out.push_back(part);
    return out;
}

}  // namespace

// The child's part: runs only when the test below starts it with a profile and a report file.
TEST(CleaningShortTemp, DISABLED_ChildCleansTheTempCategory) {
    const std::wstring report = Env(kReportVar);
    if (report.empty() || Env(kProfileVar).empty()) GTEST_SKIP() << "started by CleaningShortTemp only";
    classlib::TStringList exclusions;
    for (const auto& e : Split(Env(kExcludeVar), L'|')) exclusions.Add(e);
    // The places of such an account: the profile folder, the local application data in its long
    // form, and the temporary folder below it in its short form, as the system gives them there.
    const std::wstring account = Env(kProfileVar);
    const std::wstring local = account + L"\\AppData\\Local";
    wchar_t shortLocal[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW(local.c_str(), shortLocal, MAX_PATH), 0u);
    auto places = std::make_shared<testsupport::TTestPlaces>();
    places->Profile = account;
    places->KnownFolders = {{FOLDERID_LocalAppData, shortLocal}};
    places->SpecialFolders = {{0x001c /* CSIDL_LOCAL_APPDATA */, local}};
    testsupport::ScopedPlaces scoped(places);

    std::wostringstream out;
    out << L"temp\t" << Utilits::ExpandMacros(L"%temp%") << L"\n";
    out << L"local\t" << Utilits::ExpandMacros(L"%LOCAL_APPDATA%") << L"\n";
    classlib::TMemIniFile ini;
    cleaningtest::LoadBuiltInRules(ini, L"COMMONCFG");
    TTrashHelper helper(&ini, TFileFilter{}, &exclusions, nullptr);
    helper.Threaded = false;
    helper.CheckedOnlyScan = true;
    helper.LoadRules();
    TBaseItem* temp = nullptr;
    for (int i = 0; i < helper.GetCount(); ++i) {
        TBaseItem* item = helper.GetItem(i);
        item->SetChecked(item->TranName == L"UserTemp");
        if (item->TranName == L"UserTemp") temp = item;
    }
    ASSERT_NE(temp, nullptr);
    helper.StartScan();
    for (const auto& f : temp->Finders)
        for (TTrashItem* e : f->AllEntries()) out << L"listed\t" << e->FullPath << L"\n";
    helper.StartClean();
    out << L"files\t" << helper.JunkFilesCleaned << L"\n";
    out << L"bytes\t" << helper.JunkBytesCleaned << L"\n";
    out << L"delayed\t" << helper.DelayedFiles << L"\n";
    WriteUtf8(report, out.str());
}

TEST(CleaningShortTemp, ExclusionsHoldAndEachFileCountsOnceUnderBothSpellings) {
    testsupport::TempDir dir;
    // An account folder whose name is no 8.3 name, with its local application data and temp folder.
    const std::wstring account = dir.File(L"Alexander Longfellow-Smith");
    const std::wstring local = account + L"\\AppData\\Local";
    const std::wstring longTemp = local + L"\\Temp";
    for (const std::wstring& f : {account, account + L"\\AppData", local, longTemp})
        ASSERT_TRUE(CreateDirectoryW(f.c_str(), nullptr));
    wchar_t buf[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW(longTemp.c_str(), buf, MAX_PATH), 0u);
    const std::wstring shortTemp = buf;
    ASSERT_FALSE(classlib::SameText(shortTemp, longTemp)) << "no short name here: " << classlib::WideToUtf8(shortTemp);
    ASSERT_NE(GetFileAttributesW(shortTemp.c_str()), INVALID_FILE_ATTRIBUTES);

    // Junk, and what the user keeps: a file and a folder excluded in their long form.
    const std::map<std::wstring, size_t> junk = {
        {longTemp + L"\\setup1234.tmp", 1000},
        {longTemp + L"\\A long junk name.dat", 300},
        {longTemp + L"\\unpacked\\deeper\\payload.bin", 2000},
    };
    CreateDirectoryW((longTemp + L"\\unpacked").c_str(), nullptr);
    CreateDirectoryW((longTemp + L"\\unpacked\\deeper").c_str(), nullptr);
    CreateDirectoryW((longTemp + L"\\project").c_str(), nullptr);
    CreateDirectoryW((longTemp + L"\\archive").c_str(), nullptr);
    auto write = [](const std::wstring& path, size_t size) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << classlib::WideToUtf8(path);
        std::string data(size, 'x');
        DWORD n = 0;
        WriteFile(h, data.data(), static_cast<DWORD>(size), &n, nullptr);
        CloseHandle(h);
    };
    for (const auto& [path, size] : junk) write(path, size);
    const std::wstring keptFile = longTemp + L"\\draft notes.txt";
    const std::wstring keptInFolder = longTemp + L"\\project\\work in progress.tmp";
    // An exclusion written in the short spelling holds as well.
    const std::wstring keptByShortName = longTemp + L"\\archive\\old photos.zip";
    write(keptFile, 40);
    write(keptInFolder, 50);
    write(keptByShortName, 60);

    const std::wstring report = dir.File(L"report.txt");
    {
        ScopedShellFolder userShell(kUserShellFolders, L"Local AppData", local);
        ScopedShellFolder shell(kShellFolders, L"Local AppData", local);
        ScopedEnv env;
        env.Set(L"TEMP", shortTemp);
        env.Set(L"TMP", shortTemp);
        env.Set(kProfileVar, account);
        env.Set(kReportVar, report);
        env.Set(kExcludeVar, keptFile + L"|" + longTemp + L"\\project\\*|" + shortTemp + L"\\archive\\*");
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        const int rc = testsupport::RunProcess(L"\"" + std::wstring(self) +
                                               L"\" --gtest_also_run_disabled_tests"
                                               L" --gtest_filter=CleaningShortTemp.DISABLED_ChildCleansTheTempCategory",
                                               300000);
        EXPECT_EQ(rc, 0) << "the child run failed";
    }

    const std::string bytes = testsupport::ReadBytes(report);
    ASSERT_FALSE(bytes.empty()) << "the child wrote no report";
    std::multimap<std::wstring, std::wstring> lines;
    for (const auto& line : Split(classlib::Utf8ToWide(bytes), L'\n')) {
        size_t tab = line.find(L'\t');
        if (tab != std::wstring::npos) lines.emplace(line.substr(0, tab), line.substr(tab + 1));
    }
    auto one = [&](const wchar_t* key) {
        auto it = lines.find(key);
        return it == lines.end() ? std::wstring() : it->second;
    };
    // The child saw the profile as Windows sets it up.
    ASSERT_TRUE(classlib::SameText(one(L"temp"), shortTemp)) << classlib::WideToUtf8(one(L"temp"));
    ASSERT_TRUE(classlib::SameText(one(L"local"), local)) << classlib::WideToUtf8(one(L"local"));

    std::vector<std::wstring> listed, expected;
    for (auto [it, end] = lines.equal_range(L"listed"); it != end; ++it) listed.push_back(Lower(it->second));
    size_t total = 0;
    for (const auto& [path, size] : junk) {
        expected.push_back(Lower(path));
        total += size;
    }
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected) << "each junk file once, in its long form, and nothing that is kept";

    EXPECT_TRUE(testsupport::PathExists(keptFile));
    EXPECT_TRUE(testsupport::PathExists(keptInFolder));
    EXPECT_TRUE(testsupport::PathExists(keptByShortName));
    for (const auto& [path, size] : junk) EXPECT_FALSE(testsupport::PathExists(path)) << classlib::WideToUtf8(path);
    EXPECT_FALSE(testsupport::PathExists(longTemp + L"\\unpacked"));
    EXPECT_EQ(one(L"files"), std::to_wstring(junk.size()));
    EXPECT_EQ(one(L"bytes"), std::to_wstring(total));
    EXPECT_EQ(one(L"delayed"), L"0");
}
