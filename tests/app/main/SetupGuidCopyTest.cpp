// The installation identifier's copy, written at every save of the main window's settings: it goes
// into the user's own classes by their real place, never into the machine's classes, which writing
// through HKEY_CLASSES_ROOT does whenever the user has no key of that name.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/SystemWork.h"
#include "tests/support/ProgramKeys.h"

namespace {

constexpr const wchar_t* kClsid = L"CLSID\\{7BEFAB15-7B27-4361-80E1-3B61C9E06392}";

bool MachineKeyExists(REGSAM view) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\Classes\\") + kClsid).c_str(), 0, KEY_READ | view,
                      &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

std::wstring UserValue(REGSAM view) {
    wchar_t buf[128] = {};
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\") + kClsid).c_str(), L"KT508",
                     RRF_RT_REG_SZ | (view == KEY_WOW64_32KEY ? RRF_SUBKEY_WOW6432KEY : RRF_SUBKEY_WOW6464KEY), nullptr,
                     buf, &size) != ERROR_SUCCESS)
        return {};
    return buf;
}

}  // namespace

TEST(SetupGuidCopy, GoesToTheUsersOwnClassesNeverTheMachines) {
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
        ASSERT_FALSE(MachineKeyExists(view)) << "left by another test";
    const std::vector<bool> before = testsupport::ProgramKeysPresent();
    const std::wstring guid = L"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
    SystemWork::SetApi(nullptr);   // the real one
    SystemWork::Api().WriteSetupGuidCopy(guid);
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) EXPECT_FALSE(MachineKeyExists(view)) << view;
    EXPECT_EQ(UserValue(KEY_WOW64_64KEY), guid);
    testsupport::RemoveProgramKeysAddedSince(before);
    // What an earlier build put among the machine's classes goes as well (there was none before).
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\Classes\\") + kClsid).c_str(), view, 0);
}
