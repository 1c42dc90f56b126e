// The registry checks judge a value's path by the system's folders: the process's starter may set
// ProgramW6432, ProgramFiles and windir to anything, and the machine's entries of installed programs
// must not look dead for it.
#include <gtest/gtest.h>
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <optional>

#include "RegCheckHarness.h"
#include "classlib/SysUtils.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"
#include "tests/support/ScopedVariables.h"
#include "tests/support/TestSupport.h"

using namespace regcheckstest;

namespace {

std::wstring DefaultKnownFolder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT_PATH | KF_FLAG_DONT_VERIFY, nullptr, &raw)) && raw) out = raw;
    CoTaskMemFree(raw);
    return out;
}

using testsupport::ScopedVariables;

}  // namespace

TEST(RegChecksPlaces, ProgramFolderAndWindowsVariablesPointedElsewhereMakeNoInstalledProgramLookDead) {
    // The programs the prefix has: proved first.
    const std::wstring programs = DefaultKnownFolder(FOLDERID_ProgramFiles);
    const std::wstring windows = DefaultKnownFolder(FOLDERID_Windows);
    ASSERT_TRUE(classlib::FileExists(programs + L"\\Internet Explorer\\iexplore.exe")) << classlib::WideToUtf8(programs);
    ASSERT_TRUE(classlib::FileExists(windows + L"\\notepad.exe")) << classlib::WideToUtf8(windows);

    testsupport::TempDir dir;
    const std::wstring elsewhere = dir.File(L"Elsewhere");
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    ScopedVariables vars;
    for (const wchar_t* n : {L"ProgramW6432", L"ProgramFiles", L"CommonProgramW6432", L"CommonProgramFiles", L"windir",
                             L"SystemRoot"})
        vars.Set(n, elsewhere);

    TPlant plant;
    const std::wstring name = testsupport::UniqueName(L"CorvaneTestPlaces");
    const std::wstring key = L"SOFTWARE\\" + name + L"\\Settings";
    plant.Str(HKEY_LOCAL_MACHINE, key, L"Browser", L"%ProgramFiles%\\Internet Explorer\\iexplore.exe");
    plant.Str(HKEY_LOCAL_MACHINE, key, L"Browser64", L"%ProgramW6432%\\Internet Explorer\\iexplore.exe");
    plant.Str(HKEY_LOCAL_MACHINE, key, L"Editor", L"%windir%\\notepad.exe");
    plant.Str(HKEY_LOCAL_MACHINE, key, L"Command", L"\"%SystemRoot%\\notepad.exe\" /p");
    // A program that is really gone is still named, in the system's Windows folder.
    plant.Str(HKEY_LOCAL_MACHINE, key, L"Gone", L"%windir%\\CorvaneTestGone.exe");

    const std::wstring gone = windows + L"\\CorvaneTestGone.exe";
    const std::multiset<std::wstring> got = ScanFor({_SoftWare}, slNormal, {name});
    ExpectLines({L(L"HKEY_LOCAL_MACHINE", L"Software\\" + name + L"\\Settings", L"Gone", L"%windir%\\CorvaneTestGone.exe",
                   0, true, L"File(Folder) does not exist." + gone)},
                got);

    // The path helpers the checks use, one by one.
    EXPECT_TRUE(classlib::SameText(RegScanDefine::ExpandEnvStr(L"%windir%\\notepad.exe"), windows + L"\\notepad.exe"));
    EXPECT_TRUE(classlib::SameText(RegScanDefine::Folders().ProgramW6432, programs)) << classlib::WideToUtf8(RegScanDefine::Folders().ProgramW6432);
    EXPECT_TRUE(classlib::SameText(RegScanDefine::Folders().Windows, windows));
    EXPECT_EQ(RegPathCheck::ResolveDataPath(L"%windir%\\notepad.exe"), L"");
    EXPECT_EQ(RegPathCheck::ResolveDataPath(L"%ProgramFiles%\\Internet Explorer\\iexplore.exe"), L"");
}
