#include "system/EraserLeftovers.h"

#include <windows.h>
#include <bcrypt.h>
#include <sddl.h>

#include <cwchar>
#include <cwctype>
#include <vector>

#include "outside/VuskEraser/EraserDisk.h"
#include "public/ChangeDoor.h"
#include "public/FileSystemSeam.h"
#include "public/NtCreateFile.h"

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

// The system's error code for a status of the native calls.
DWORD DosError(LONG status) {
    using TConvert = ULONG(NTAPI*)(LONG);
    static const auto convert = reinterpret_cast<TConvert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
    return convert ? convert(status) : ERROR_GEN_FAILURE;
}

// A new file of the name directly in the held folder, made relative to the folder's handle: made new
// (never an existing name, never through a link), hidden, removed when its handle closes, no sharing.
HANDLE NewFileIn(const PathAtUse::THeld& folder, const std::wstring& name) {
    const auto create = NtFiles::NtCreate();
    if (!folder.Open() || !create || name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING us;
    us.Buffer = const_cast<PWSTR>(name.c_str());
    us.Length = us.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, folder.Handle(), nullptr);
    constexpr ULONG kFileCreate = 2, kNonDirectoryFile = 0x40, kSynchronousIo = 0x20, kDeleteOnClose = 0x1000,
                    kOpenReparsePoint = 0x200000;
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    const LONG status = create(&h, GENERIC_READ | GENERIC_WRITE | DELETE | SYNCHRONIZE, &oa, &io, nullptr,
                               FILE_ATTRIBUTE_HIDDEN, 0, kFileCreate,
                               kNonDirectoryFile | kSynchronousIo | kDeleteOnClose | kOpenReparsePoint, nullptr, 0);
    if (status < 0 || !h) {
        SetLastError(DosError(status));
        return INVALID_HANDLE_VALUE;
    }
    // Where it was made: directly in the held folder, else it goes again when it is closed.
    std::wstring expected = folder.FinalPath();
    if (expected.empty() || expected.back() != L'\\') expected += L'\\';
    if (!PathAtUse::IsSamePlace(PathAtUse::FinalPathOf(h), expected + name)) {
        CloseHandle(h);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return h;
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

bool TFillerFolder::Make(const std::wstring& root) {
    held_.Close();
    path_.clear();
    if (root.empty()) return false;
    const std::wstring base = root.back() == L'\\' ? root : root + L"\\";
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(PathAtUse::kAdminOnlySddl, SDDL_REVISION_1, &sd, nullptr))
        return false;
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd, FALSE};
    bool made = false;
    std::wstring folder;
    for (int attempt = 0; attempt < 100 && !made; ++attempt) {
        std::uint32_t r = 0;
        BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&r), sizeof(r), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        wchar_t suffix[16];
        swprintf(suffix, 16, L"%08X", r);
        folder = base + VuskEraser::kFillerFolderPrefix + suffix;
        // Made new: a name that is there already (perhaps made by someone else) is never taken.
        made = CreateDirectoryW(folder.c_str(), &sa) != FALSE;
        if (!made && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    LocalFree(sd);
    if (!made) return false;
    // Held from here on: without delete sharing it can be neither renamed nor replaced.
    if (PathAtUse::OpenAsWritten(folder, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 held_) != PathAtUse::TRefusal::None) {
        ChangeDoor::RemoveNameAsWritten(folder);
        return false;
    }
    // New files take the folder's compression: the folder is made uncompressed first.
    USHORT format = COMPRESSION_FORMAT_NONE;
    DWORD bytes = 0;
    DeviceIoControl(held_.Handle(), FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0, &bytes, nullptr);
    FileSystemSeam::SetObjectAttributes(held_.Handle(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    path_ = folder;
    return true;
}

HANDLE TFillerFolder::NewFile(const std::wstring& name) const {
    return NewFileIn(held_, name);
}

bool TFillerFolder::Remove() {
    if (!held_.Open()) return false;
    const bool marked = FileSystemSeam::DeleteObject(held_.Handle());
    held_.Close();
    const bool gone = marked && GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES;
    if (gone) path_.clear();
    return gone;
}

bool TTraceFolder::Open(const std::wstring& path) {
    held_.Close();
    if (PathAtUse::OpenAsWritten(path, FILE_READ_ATTRIBUTES | FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE, held_) !=
        PathAtUse::TRefusal::None)
        return false;
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(held_.Handle(), FileBasicInfo, &info, sizeof info) ||
        !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        held_.Close();
        return false;
    }
    return true;
}

HANDLE TTraceFolder::NewFile(const std::wstring& name) const {
    return NewFileIn(held_, name);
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
