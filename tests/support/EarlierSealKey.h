// Turns the seal key a test's records were sealed with into an earlier build's key, kept where that
// build kept it (value "Seal" of the guarded key), as a start of this build finds it: the records it
// sealed then await the user's confirmation. The next seal makes a fresh key.
#pragma once
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

inline void MakeSealKeyAnEarlierBuilds(HKEY root, const std::wstring& keyPath) {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &k), ERROR_SUCCESS);
    BYTE key[64];
    DWORD size = sizeof key;
    const LONG read = RegQueryValueExW(k, L"Key", nullptr, nullptr, key, &size);
    const LONG moved = read == ERROR_SUCCESS ? RegSetValueExW(k, L"Seal", 0, REG_BINARY, key, size) : read;
    const LONG gone = moved == ERROR_SUCCESS ? RegDeleteValueW(k, L"Key") : moved;
    RegCloseKey(k);
    ASSERT_EQ(read, ERROR_SUCCESS) << "a key was made";
    ASSERT_EQ(moved, ERROR_SUCCESS);
    ASSERT_EQ(gone, ERROR_SUCCESS);
}

// Lets everyone into the guarded key, as a key that lost its guard is found (under Wine its access
// list goes when the server restarts): the records then refuse it until it is made again.
inline void OpenSealKeyToOthers(HKEY root, const std::wstring& keyPath) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)(A;OICI;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(root, keyPath.c_str(), 0, WRITE_DAC | KEY_WOW64_64KEY, &k), ERROR_SUCCESS);
    const DWORD rc = SetSecurityInfo(k, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, dacl, nullptr);
    RegCloseKey(k);
    LocalFree(sd);
    ASSERT_EQ(rc, static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace testsupport
