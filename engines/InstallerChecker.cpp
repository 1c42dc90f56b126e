/*
 * Compares the package names held in the Installer registration with the .msi and .msp files lying
 * in the package folder, and reports the files without a counterpart. Check drives both steps:
 * LoadRegistered walks the users with their patches and products and collects bare lower-case file
 * names, then the folder scan looks each file up among them. The registration must be read whole
 * before the scan may start, since a name missed there would make a package still in use look
 * abandoned.
 */
#include "engines/InstallerChecker.h"

#include <vector>

#include "classlib/SysUtils.h"
#include "engines/SysCleanFuns.h"
#include "public/WowRegistry.h"

namespace UInstallerChecker {

namespace {
const wchar_t kUserDataKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData";

// Opens a key read-only and lists its subkeys. Missing key: true with no names (nothing there).
// A key that exists but cannot be opened or listed: false.
bool ListSubKeys(HKEY root, const std::wstring& key, classlib::TStringList& names) {
    names.Clear();
    HKEY h = nullptr;
    const LONG rc = WowRegistry::OpenKey(root, key, SysCleanFuns::WowRegAccess(true), h);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    bool ok = true;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        // The call takes len as the buffer size and returns the name's length without its NUL in
        // it, so it has to be set anew on each round.
        DWORD len = 256;
        const LONG e = RegEnumKeyExW(h, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS) break;
        if (e != ERROR_SUCCESS) { ok = false; break; }
        names.Add(std::wstring(name, len));
    }
    RegCloseKey(h);
    return ok;
}

// Reads the LocalPackage value of a key as text. A missing key or value names nothing (true, text
// empty). A key or value that is there but cannot be read, or a value that is not text: false.
bool ReadLocalPackage(HKEY root, const std::wstring& key, std::wstring& text) {
    text.clear();
    HKEY h = nullptr;
    LONG rc = WowRegistry::OpenKey(root, key, SysCleanFuns::WowRegAccess(true), h);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    rc = RegQueryValueExW(h, L"LocalPackage", nullptr, &type, nullptr, &size);
    std::vector<wchar_t> buf;
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // Stored text need not end in a NUL, so the buffer gets two spare zero characters and
        // wcsnlen stops at the stored length. A value of 10 bytes gives 5 + 2 = 7 characters.
        buf.assign(size / sizeof(wchar_t) + 2, L'\0');
        DWORD got = size;
        rc = RegQueryValueExW(h, L"LocalPackage", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got);
        if (rc == ERROR_SUCCESS) text.assign(buf.data(), wcsnlen(buf.data(), got / sizeof(wchar_t)));
    } else if (rc == ERROR_SUCCESS) {
        rc = ERROR_INVALID_DATA;   // a package name that is not text names nothing we can compare
    }
    RegCloseKey(h);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}
}  // namespace

TInstallerChecker::TInstallerChecker() : root_(HKEY_LOCAL_MACHINE), userDataKey_(kUserDataKey) {}

TInstallerChecker::TInstallerChecker(HKEY root, const std::wstring& userDataKey, const std::wstring& packageFolder)
    : root_(root), userDataKey_(userDataKey), packageFolder_(packageFolder) {}

// The pointer leads into packages_, so it holds only until the next Check. An index out of range
// gives nullptr.
const TInstallerFile* TInstallerChecker::GetPackage(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return &packages_[static_cast<size_t>(index)];
}

// Keeps what follows the last backslash or colon: C:\Windows\Installer\1A2B.msi is stored as
// 1a2b.msi. Check folds its file names to lower case as well, and both sides must do so alike. The
// empty text that a missing LocalPackage leaves adds nothing.
void TInstallerChecker::AddPackageName(const std::wstring& localPackage) {
    size_t cut = localPackage.find_last_of(L"\\:");
    const std::wstring name = cut == std::wstring::npos ? localPackage : localPackage.substr(cut + 1);
    if (!name.empty()) registered_.Add(classlib::LowerCase(name));
}

// On false, registered_ may hold the names read up to that point; Check must not compare against
// them.
bool TInstallerChecker::LoadRegistered() {
    registered_.Clear();
    // ListSubKeys reports a missing key as success with no names, so the top key needs this probe
    // of its own.
    HKEY probe = nullptr;
    // Without the registration itself nothing can be told apart.
    if (WowRegistry::OpenKey(root_, userDataKey_, SysCleanFuns::WowRegAccess(true), probe) != ERROR_SUCCESS)
        return false;
    RegCloseKey(probe);
    classlib::TStringList users;
    if (!ListSubKeys(root_, userDataKey_, users)) return false;
    for (const auto& user : users) {
        const std::wstring userKey = userDataKey_ + L"\\" + user;
        classlib::TStringList codes;
        if (!ListSubKeys(root_, userKey + L"\\Patches", codes)) return false;
        std::wstring package;
        for (const auto& code : codes) {
            if (!ReadLocalPackage(root_, userKey + L"\\Patches\\" + code, package)) return false;
            AddPackageName(package);
        }
        if (!ListSubKeys(root_, userKey + L"\\Products", codes)) return false;
        for (const auto& code : codes) {
            if (!ReadLocalPackage(root_, userKey + L"\\Products\\" + code + L"\\InstallProperties", package))
                return false;
            AddPackageName(package);
        }
    }
    return true;
}

void TInstallerChecker::Check() {
    busy_ = true;
    const bool readable = LoadRegistered();
    packages_.clear();
    // Against an empty list of names each package in the folder would count as abandoned.
    if (readable && registered_.Count() > 0) {
        std::wstring folder = packageFolder_;
        if (folder.empty()) folder = SysCleanFuns::IncludeSlash(SysCleanFuns::GetWindowsFolder()) + L"installer\\";
        folder = SysCleanFuns::IncludeSlash(folder);
        // Lives to the end of this block, so it covers the whole scan from FindFirstFileW to
        // FindClose.
        WowRegistry::WowRedirectionGuard redirectionOff;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((folder + L"*.*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                // In a do-while loop, continue goes to the condition, so FindNextFileW still moves
                // on to the next entry.
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                const std::wstring name = fd.cFileName;
                const std::wstring ext = classlib::LowerCase(classlib::ExtractFileExt(name));
                if (ext != L".msi" && ext != L".msp") continue;
                if (registered_.IndexOf(classlib::LowerCase(name)) >= 0) continue;
                TInstallerFile file;
                file.FileName = folder + name;
                // The size comes in two 32-bit halves: high 1 and low 5 give 4294967296 + 5 =
                // 4294967301. The widening must come before the shift.
                file.Size = static_cast<std::int64_t>((static_cast<std::uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
                packages_.push_back(std::move(file));
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        }
    }
    busy_ = false;
}

}  // namespace UInstallerChecker
