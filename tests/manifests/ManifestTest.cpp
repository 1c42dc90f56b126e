// Each built program declares the rights it starts with, and none declares a supported-OS list (the
// programs rely on the version the system reports to a program that declares none).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "classlib/SysUtils.h"

namespace {

// The program's manifest resource (ID 1), read from the file as data; empty when it has none.
std::string ManifestOf(const std::wstring& program) {
    HMODULE m = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!m) return {};
    std::string text;
    if (HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */)) {
        const DWORD size = SizeofResource(m, r);
        if (HGLOBAL g = LoadResource(m, r); g && size)
            text.assign(static_cast<const char*>(LockResource(g)), size);
    }
    FreeLibrary(m);
    return text;
}

}  // namespace

TEST(Manifests, EveryProgramDeclaresItsExecutionLevelAndNoSupportedOsList) {
    const std::wstring bin = classlib::GetModuleFolder() + L"bin\\";
    const struct {
        const wchar_t* program;
        const char* level;
    } cases[] = {
        {L"Corvane.exe", "requireAdministrator"},
        {L"CorvaneTray.exe", "requireAdministrator"},
        {L"VuskBrisa.exe", "requireAdministrator"},
        {L"AutoUpdate.exe", "requireAdministrator"},
        {L"BootTime.exe", "asInvoker"},
    };
    for (const auto& c : cases) {
        const std::wstring path = bin + c.program;
        ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << classlib::WideToUtf8(path);
        const std::string manifest = ManifestOf(path);
        ASSERT_FALSE(manifest.empty()) << classlib::WideToUtf8(c.program) << " has no manifest";
        EXPECT_NE(manifest.find(std::string("requestedExecutionLevel level=\"") + c.level + "\""), std::string::npos)
            << classlib::WideToUtf8(c.program);
        EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos) << classlib::WideToUtf8(c.program);
        EXPECT_EQ(manifest.find("supportedOS"), std::string::npos) << classlib::WideToUtf8(c.program);
    }
}
