#include "system/EraserLeftovers.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <vector>

#include "outside/VuskEraser/EraserDisk.h"
#include "public/ChangeDoor.h"

namespace EraserLeftovers {

namespace {

bool IsDigits(const wchar_t* text, size_t count, bool hex) {
    for (size_t i = 0; i < count; ++i)
        if (!(hex ? iswxdigit(text[i]) : iswdigit(text[i]))) return false;
    return true;
}

// The names of the entries of folder that match pattern and are folders (wantFolders) or files;
// links of either kind are never taken.
std::vector<std::wstring> Names(const std::wstring& folder, const std::wstring& pattern, bool wantFolders) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + pattern).c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != wantFolders) continue;
        names.emplace_back(fd.cFileName);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return names;
}

}  // namespace

bool IsOwnFolderName(const std::wstring& name) {
    const size_t prefix = wcslen(VuskEraser::kFillerFolderPrefix);
    return name.size() == prefix + 8 && _wcsnicmp(name.c_str(), VuskEraser::kFillerFolderPrefix, prefix) == 0 &&
           IsDigits(name.c_str() + prefix, 8, true);
}

bool IsOwnFillerName(const std::wstring& name) {
    if (name.size() != 13 || _wcsicmp(name.c_str() + 9, L".tmp") != 0) return false;
    return _wcsnicmp(name.c_str(), L"fill", 4) == 0 && IsDigits(name.c_str() + 4, 5, false);
}

bool IsOwnTraceName(const std::wstring& name) {
    return name.size() == 12 && _wcsnicmp(name.c_str(), L"~VE", 3) == 0 && IsDigits(name.c_str() + 3, 5, false) &&
           _wcsicmp(name.c_str() + 8, L".TMP") == 0;
}

void RemoveIn(const std::wstring& root) {
    if (root.empty()) return;
    const std::wstring base = root.back() == L'\\' ? root : root + L"\\";
    for (const std::wstring& name : Names(base, std::wstring(VuskEraser::kFillerFolderPrefix) + L"*", true)) {
        if (!IsOwnFolderName(name)) continue;
        const std::wstring folder = base + name;
        for (const std::wstring& file : Names(folder + L"\\", L"*", false))
            if (IsOwnFillerName(file) || IsOwnTraceName(file)) ChangeDoor::RemoveNameAsWritten(folder + L"\\" + file);
        // A folder that still holds anything is not removed.
        ChangeDoor::RemoveNameAsWritten(folder);
    }
}

}  // namespace EraserLeftovers
