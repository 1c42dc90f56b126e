// Where a DLL loaded by its full path finds the DLLs it needs: two test DLLs (tests/dllprobe), the
// probe and the DLL it needs, placed in folders of the test's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "classlib/SysUtils.h"
#include "public/PublicFuns.h"
#include "tests/support/ScopedVariables.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr wchar_t kProbe[] = L"CorvaneProbe.dll";
constexpr wchar_t kNeeded[] = L"CorvaneProbeDependency.dll";

std::wstring ProbesFolder() { return classlib::GetModuleFolder() + L"dllprobe\\"; }

bool CopyProbe(const wchar_t* name, const testsupport::TempDir& to) {
    return CopyFileW((ProbesFolder() + name).c_str(), to.File(name).c_str(), FALSE) != FALSE;
}

// The current folder for the life of the object.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::wstring& folder) {
        wchar_t buf[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, buf);
        saved_ = buf;
        SetCurrentDirectoryW(folder.c_str());
    }
    ~ScopedCurrentFolder() { SetCurrentDirectoryW(saved_.c_str()); }
private:
    std::wstring saved_;
};

}  // namespace

// The folders of PATH and the current folder are set by whoever starts the program (an elevated
// program inherits them from its starter): a DLL that the loaded DLL needs and that lies only there is
// never taken, and the load fails. Beside the DLL it is found. The old way (the alternate search of a
// full path) is shown taking it from each of those places first, so the test tells the two apart.
TEST(LibraryLoad, WhatADllNeedsComesOnlyFromItsOwnFolderAndTheSystem) {
    ASSERT_TRUE(testsupport::PathExists(ProbesFolder() + kProbe)) << "the probe DLLs are built beside the tests";
    testsupport::TempDir alone, elsewhere, beside;
    ASSERT_TRUE(CopyProbe(kProbe, alone));
    ASSERT_TRUE(CopyProbe(kNeeded, elsewhere));
    ASSERT_TRUE(CopyProbe(kProbe, beside) && CopyProbe(kNeeded, beside));
    const std::wstring probe = alone.File(kProbe);
    wchar_t path[8192] = {};
    GetEnvironmentVariableW(L"PATH", path, 8192);
    int shown = 0;
    for (const bool viaPath : {true, false}) {
        SCOPED_TRACE(viaPath ? "the needed DLL in a folder of PATH" : "the needed DLL in the current folder");
        testsupport::ScopedVariables variables;
        if (viaPath) variables.Set(L"PATH", elsewhere.Path() + L";" + path);
        ScopedCurrentFolder current(viaPath ? alone.Path() : elsewhere.Path());
        if (HMODULE old = LoadLibraryExW(probe.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
            ++shown;
            FreeLibrary(old);
        }
        ASSERT_EQ(GetModuleHandleW(kNeeded), nullptr) << "the needed DLL went with the probe";
        HMODULE loaded = PublicFuns::LoadLibraryAt(probe);
        EXPECT_EQ(loaded, nullptr);
        if (loaded) FreeLibrary(loaded);
    }
    if (shown == 0) GTEST_SKIP() << "this Wine's alternate search looks neither in PATH nor in the current folder";
    HMODULE loaded = PublicFuns::LoadLibraryAt(beside.File(kProbe));
    ASSERT_NE(loaded, nullptr) << GetLastError();
    using TValue = int (*)();
    const auto value = reinterpret_cast<TValue>(reinterpret_cast<void*>(GetProcAddress(loaded, "ProbeValue")));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value(), 42);
    FreeLibrary(loaded);
}
