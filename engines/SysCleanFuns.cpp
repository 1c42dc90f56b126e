/*
 * Gives the system-file cleaner its helpers for deleting, name matching and registry reading. Most
 * are thin calls into shared routines that fix this engine's choices, such as turning file
 * redirection off around a delete or reading the 64-bit registry view. The wildcard matcher and
 * the registry text reader are implemented here. Failures come back as false or an empty string.
 */
#include "engines/SysCleanFuns.h"

#include <shlwapi.h>
#include <vector>

#include "classlib/OsFacts.h"
#include "engines/Utilits.h"
#include "public/ChangeDoor.h"
#include "public/FileSystemSeam.h"
#include "public/PublicFuns.h"
#include "public/WowRegistry.h"

namespace SysCleanFuns {

bool SetPrivilege(const std::wstring& name, bool enable) {
    return WowRegistry::SetProcessPrivilege(name, enable, /*reportUnknownName=*/true);
}

bool DeleteListedFile(const std::wstring& path, const FileSystemSeam::TFileIdentity& seen, const std::wstring& place) {
    // The guard must live until the delete has returned: in a 32-bit process on 64-bit Windows,
    // System32 would otherwise lead to SysWOW64 and a different file.
    WowRegistry::WowRedirectionGuard redirectionOff;
    return ChangeDoor::DeleteListed(path, seen, place).Done();
}

bool DeleteListedFile(ChangeDoor::TListedDeletes& batch, const std::wstring& path,
                      const FileSystemSeam::TFileIdentity& seen, const std::wstring& place, bool* freed) {
    WowRegistry::WowRedirectionGuard redirectionOff;
    const ChangeDoor::TResult r = batch.Delete(path, seen, place);
    // Two separate answers: the name can be gone (Done) while another hard link keeps the data, so
    // space should be counted by freed.
    if (freed) *freed = r.Freed();
    return r.Done();
}

bool DeleteFolderTree(const std::wstring& folder) {
    WowRegistry::WowRedirectionGuard redirectionOff;
    return Utilits::DeleteFolderTree(folder);
}

bool RemoveEmptiedFolderTree(const std::wstring& folder, const std::function<bool(const std::wstring&)>& excluded) {
    WowRegistry::WowRedirectionGuard redirectionOff;
    return Utilits::RemoveEmptiedFolderTree(folder, excluded);
}

bool IsWow64() { return WowRegistry::IsWow64(); }

std::wstring IncludeSlash(const std::wstring& path) {
    if (path.empty() || path.back() == L'\\') return path;
    return path + L"\\";
}

namespace {
// Walks both strings together and recurses at a star. For "a.tmp" against "*.tmp", the rest ".tmp"
// fails at "a", the star takes that character, and ".tmp" then matches. Unlike in a Windows file
// search, "*.*" needs a real dot, so "readme" does not match it.
bool Match(const wchar_t* name, const wchar_t* pattern) {
    for (;;) {
        // A final star accepts whatever is left, even nothing, which is why this comes before the
        // end-of-name test.
        if (pattern[0] == L'*' && pattern[1] == 0) return true;
        if (*name == 0) return *pattern == 0;
        if (*pattern == L'*') {
            if (Match(name, pattern + 1)) return true;
            ++name;  // the star takes one more character
            continue;
        }
        if (*pattern == 0) return false;
        if (*pattern != L'?' && *pattern != *name) return false;
        ++name;
        ++pattern;
    }
}
}  // namespace

bool MatchWildcard(const std::wstring& name, const std::wstring& pattern) {
    return Match(name.c_str(), pattern.c_str());
}

std::wstring GetWindowsFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
    // When the buffer is too small the function returns the size it needs, so a large result means
    // there is no usable text.
    if (n == 0 || n > MAX_PATH) return L"";
    std::wstring s(buffer, n);
    while (s.size() > 3 && s.back() == L'\\') s.pop_back();
    return s;
}

REGSAM WowRegAccess(bool readOnly) { return WowRegistry::WowRegAccess(readOnly); }

std::wstring ReadRegValueText(HKEY root, const std::wstring& key, const std::wstring& valueName) {
    HKEY h = nullptr;
    if (WowRegistry::OpenKey(root, key, WowRegAccess(true), h) != ERROR_SUCCESS) return L"";
    std::wstring result;
    DWORD type = 0, size = 0;
    // The first call only asks for the size. If the value grows before the second call, that call
    // fails and the result stays empty.
    if (RegQueryValueExW(h, valueName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        // The 4 spare zero bytes also give an empty value a valid buffer.
        std::vector<BYTE> data(static_cast<size_t>(size) + 4, 0);
        DWORD got = size;
        if (RegQueryValueExW(h, valueName.c_str(), nullptr, &type, data.data(), &got) == ERROR_SUCCESS) {
            const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
            // Stored strings need not end in a NUL, so the scans are bounded by this count. An odd
            // last byte is dropped: 5 bytes give 2 characters.
            const size_t chars = got / sizeof(wchar_t);
            switch (type) {
            case REG_SZ:
            case REG_EXPAND_SZ:
            case REG_BINARY: {
                size_t n = 0;
                while (n < chars && text[n] != 0) ++n;
                result.assign(text, n);
                break;
            }
            case REG_DWORD:
            case REG_QWORD:
                break;
            default:
                // Multi-strings and unknown types: up to 1024 bytes, NULs become line breaks,
                // the last character dropped.
                if (got < 1024 && chars > 0) {
                    // Stopping one short skips the NUL that ends a multi-string: a, NUL, b, NUL,
                    // NUL becomes "a", CR LF, "b", CR LF.
                    for (size_t i = 0; i + 1 < chars; ++i) {
                        if (text[i] == 0) result += L"\r\n";
                        else result += text[i];
                    }
                }
                break;
            }
        }
    }
    RegCloseKey(h);
    return result;
}

bool FileExistsWow(const std::wstring& path) {
    return WowRegistry::PathExistsSeeingThrough(path);
}

void WowRegGetKeyNames(HKEY root, const std::wstring& key, classlib::TStringList& names, bool readOnly) {
    WowRegistry::GetSubKeyNames(root, key, WowRegAccess(readOnly), names);
}

bool WowRegKeyExists(HKEY root, const std::wstring& key, bool use64) {
    // Without use64 the key is looked up in the process's own default view.
    return WowRegistry::KeyExists(root, key, use64 ? WowRegAccess(true) : KEY_READ,
                                  /*accessDeniedExists=*/false);
}

}  // namespace SysCleanFuns
