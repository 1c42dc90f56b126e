#include "tests/support/ProgramKeys.h"

namespace testsupport {

const std::vector<TProgramKey>& ProgramKeys() {
    static const std::vector<TProgramKey> keys = {
        {HKEY_CLASSES_ROOT, L"*\\shell\\VShredFile", KEY_WOW64_64KEY},
        {HKEY_CLASSES_ROOT, L"*\\shell", KEY_WOW64_64KEY},
        {HKEY_CLASSES_ROOT, L"folder\\shell\\VShredFile", KEY_WOW64_64KEY},
        {HKEY_CLASSES_ROOT, L"CLSID\\{7BEFAB15-7B27-4361-80E1-3B61C9E06392}", KEY_WOW64_64KEY},
        {HKEY_CLASSES_ROOT, L"CLSID\\{7BEFAB15-7B27-4361-80E1-3B61C9E06392}", KEY_WOW64_32KEY},
        {HKEY_CURRENT_USER, L"Software\\Classes\\CLSID\\{7BEFAB15-7B27-4361-80E1-3B61C9E06392}", KEY_WOW64_64KEY},
        {HKEY_CURRENT_USER, L"Software\\Classes\\CLSID\\{7BEFAB15-7B27-4361-80E1-3B61C9E06392}", KEY_WOW64_32KEY},
        {HKEY_CLASSES_ROOT, L".vskn", KEY_WOW64_64KEY},
        {HKEY_CLASSES_ROOT, L"TQ52.SkinFile", KEY_WOW64_64KEY},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quillomarsh", KEY_WOW64_64KEY},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quillomarsh", KEY_WOW64_32KEY},
    };
    return keys;
}

bool KeyExists(const TProgramKey& k) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(k.root, k.path, 0, KEY_READ | k.view, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

void DeleteKeyTree(const TProgramKey& k) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(k.root, k.path, 0, KEY_ALL_ACCESS | k.view, &h) == ERROR_SUCCESS) {
        RegDeleteTreeW(h, nullptr);
        RegCloseKey(h);
    }
    RegDeleteKeyExW(k.root, k.path, k.view, 0);
}

std::vector<bool> ProgramKeysPresent() {
    std::vector<bool> present;
    for (const TProgramKey& k : ProgramKeys()) present.push_back(KeyExists(k));
    return present;
}

void RemoveProgramKeysAddedSince(const std::vector<bool>& before) {
    const auto& keys = ProgramKeys();
    for (size_t i = 0; i < keys.size() && i < before.size(); ++i)
        if (!before[i]) DeleteKeyTree(keys[i]);
}

void RemoveService(const wchar_t* name) {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!scm) return;
    if (SC_HANDLE s = OpenServiceW(scm, name, SERVICE_ALL_ACCESS)) {
        SERVICE_STATUS st;
        ControlService(s, SERVICE_CONTROL_STOP, &st);
        DeleteService(s);
        CloseServiceHandle(s);
    }
    CloseServiceHandle(scm);
}

}  // namespace testsupport
