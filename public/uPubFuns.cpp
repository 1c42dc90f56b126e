#include "public/uPubFuns.h"

#include <mutex>

#include "classlib/SysUtils.h"
#include "public/WowRegistry.h"
#include "public/ChangeDoor.h"

namespace uPubFuns {

namespace {

thread_local WowRegistry::RedirectionSlot t_redirection;

std::mutex g_privLock;
PrivilegeSwitch g_privilegeSwitch;

}  // namespace

bool IsWow64() { return WowRegistry::IsWow64(); }
bool NeedWow32KeyAccess() { return WowRegistry::NeedWow32KeyAccess(); }
bool DisableWowRedirection() { return WowRegistry::DisableWowRedirection(t_redirection); }
bool RevertWowRedirection() { return WowRegistry::RevertWowRedirection(t_redirection); }

void SetPrivilegeSwitch(PrivilegeSwitch fn) {
    std::lock_guard<std::mutex> g(g_privLock);
    g_privilegeSwitch = std::move(fn);
}

bool EnablePrivilegeEx(const std::wstring& name, bool enable) {
    if (name.empty()) return false;
    PrivilegeSwitch fn;
    {
        std::lock_guard<std::mutex> g(g_privLock);
        fn = g_privilegeSwitch;
    }
    if (fn) return fn(name, enable);
    return WowRegistry::SetProcessPrivilege(name, enable, false);
}

void GetHiveList(classlib::TStringList* list) {
    // Reading is all the list needs; full access to this key is not granted to administrators.
    REGSAM access = WowRegistry::WowRegAccess(true);
    GetHiveListFrom(HKEY_LOCAL_MACHINE, kHiveListKey, access, list);
}

void GetHiveListFrom(HKEY root, const std::wstring& key, REGSAM access, classlib::TStringList* list) {
    if (!list) return;
    list->Clear();
    classlib::TStringList names;
    if (!WowRegistry::GetValueNames(root, key, access, names)) return;
    for (const auto& name : names) {
        std::wstring upper = classlib::UpperCase(name);
        if (upper.find(L"\\REGISTRY\\MACHINE\\") == std::wstring::npos &&
            upper.find(L"\\REGISTRY\\USER\\") == std::wstring::npos)
            continue;
        if (upper.find(L"\\MACHINE\\SYSTEM") != std::wstring::npos ||
            upper.find(L"MACHINE\\COMPONENTS") != std::wstring::npos ||
            upper.find(L"MACHINE\\DRIVERS") != std::wstring::npos)
            continue;
        std::wstring file;
        WowRegistry::ReadStringValue(root, key, name, access, file);
        if (!file.empty()) list->Add(name + L"|" + file);
    }
}

bool SplitHiveLine(const std::wstring& line, std::wstring& ntKey, std::wstring& file) {
    size_t bar = line.find(L'|');
    if (bar == std::wstring::npos) return false;
    ntKey = line.substr(0, bar);
    file = line.substr(bar + 1);
    return true;
}

bool SplitHivePath(const std::wstring& ntKeyPath, HKEY& rootKey, std::wstring& subKey) {
    static const std::wstring kMachine = L"\\REGISTRY\\MACHINE\\";
    static const std::wstring kUser = L"\\REGISTRY\\USER\\";
    size_t p = ntKeyPath.find(kMachine);
    if (p != std::wstring::npos) {
        rootKey = HKEY_LOCAL_MACHINE;
        subKey = ntKeyPath.substr(p + kMachine.size());
        return true;
    }
    p = ntKeyPath.find(kUser);
    if (p != std::wstring::npos) {
        rootKey = HKEY_USERS;
        subKey = ntKeyPath.substr(p + kUser.size());
        return true;
    }
    return false;
}

std::wstring QueryDosDeviceText(const std::wstring& drive) {
    if (drive.empty()) return {};
    wchar_t buf[MAX_PATH] = {};
    if (QueryDosDeviceW(drive.c_str(), buf, MAX_PATH) == 0) return {};
    return buf;  // the first target
}

std::wstring DevicePathToDrivePathWith(const std::wstring& path,
                                       const std::vector<std::pair<std::wstring, std::wstring>>& drives) {
    if (path.empty()) return path;
    std::wstring lowerPath = classlib::LowerCase(path);
    for (const auto& [drive, device] : drives) {
        if (device.empty()) continue;
        std::wstring lowerDevice = classlib::LowerCase(classlib::ExcludeTrailingBackslash(device));
        size_t at = 0;
        while ((at = lowerPath.find(lowerDevice, at)) != std::wstring::npos) {
            size_t end = at + lowerDevice.size();
            if (end == lowerPath.size() || lowerPath[end] == L'\\')
                return path.substr(0, at) + drive + path.substr(end);
            ++at;
        }
    }
    return path;
}

std::wstring DevicePathToDrivePath(const std::wstring& path) {
    if (path.empty()) return path;
    classlib::TStringList roots;
    GetLogicalDriveList(&roots);
    std::vector<std::pair<std::wstring, std::wstring>> drives;
    for (const auto& root : roots) {
        std::wstring drive = classlib::ExcludeTrailingBackslash(root);
        drives.emplace_back(drive, QueryDosDeviceText(drive));
    }
    return DevicePathToDrivePathWith(path, drives);
}

void GetLogicalDriveList(classlib::TStringList* list) {
    if (!list) return;
    list->Clear();
    DWORD n = GetLogicalDriveStringsW(0, nullptr);
    if (n == 0) return;
    std::wstring buf(n + 1, L'\0');
    n = GetLogicalDriveStringsW(n, buf.data());
    for (size_t i = 0; i < n && buf[i];) {
        std::wstring root(buf.c_str() + i);
        list->Add(root);
        i += root.size() + 1;
    }
}

uint32_t GetFileSizeLow(const std::wstring& path) {
    std::wstring p = classlib::ExcludeTrailingBackslash(classlib::Trim(path));
    if (p.empty()) return 0;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(p.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FindClose(h);
    return fd.nFileSizeLow;
}

bool SaveHiveFile(HKEY key, const std::wstring& fileName) {
    if (fileName.empty()) return false;
    if (GetFileAttributesW(fileName.c_str()) != INVALID_FILE_ATTRIBUTES && !ChangeDoor::DeleteAsWritten(fileName))
        return false;
    bool ok = EnablePrivilegeEx(L"SeBackupPrivilege", true) && EnablePrivilegeEx(L"SeDebugPrivilege", true);
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (ok) {
        const LONG rc = RegSaveKeyExW(key, fileName.c_str(), nullptr, REG_LATEST_FORMAT);
        ok = rc == ERROR_SUCCESS;
        error = static_cast<DWORD>(rc);
    }
    EnablePrivilegeEx(L"SeBackupPrivilege", false);
    EnablePrivilegeEx(L"SeDebugPrivilege", false);
    // The caller reports the failure by GetLastError: it is the save's own code, not the privilege calls'.
    SetLastError(ok ? ERROR_SUCCESS : (error ? error : ERROR_GEN_FAILURE));
    return ok;
}

LONG ReplaceHiveFile(HKEY key, const std::wstring& newFile, const std::wstring& oldFile) {
    if (!EnablePrivilegeEx(L"SeRestorePrivilege", true)) {
        DWORD error = GetLastError();
        return error ? static_cast<LONG>(error) : static_cast<LONG>(ERROR_PRIVILEGE_NOT_HELD);
    }
    return RegReplaceKeyW(key, nullptr, newFile.c_str(), oldFile.c_str());
}

}  // namespace uPubFuns
