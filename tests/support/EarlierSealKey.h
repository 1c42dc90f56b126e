// Turns the seal key a test's records were sealed with into an earlier build's key, kept where that
// build kept it (value "Seal" of the guarded key), as a start of this build finds it: the records it
// sealed then await the user's confirmation. The next seal makes a fresh key.
#pragma once
#include <windows.h>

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

}  // namespace testsupport
