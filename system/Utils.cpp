/*
 * Small stateless helpers over Win32, the shell and COM. Most report failure through their return
 * value, while the time conversion substitutes the current time. Shortcut resolving depends on
 * COM, so a thread calls ComInit before its first ResolveShortcut and ComDone after its last.
 */
#include "system/Utils.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <cwctype>

#include "public/PublicFuns.h"

namespace Utils {

HANDLE OpenVolumeByGuid(const std::wstring& path)
{
    if (path.empty()) return INVALID_HANDLE_VALUE;
    wchar_t mount[512] = {};
    if (!GetVolumePathNameW(path.c_str(), mount, 512)) return INVALID_HANDLE_VALUE;
    std::wstring mountPoint = mount;
    if (mountPoint.empty()) return INVALID_HANDLE_VALUE;
    // GetVolumeNameForVolumeMountPointW requires the trailing backslash.
    if (mountPoint.back() != L'\\') mountPoint += L'\\';
    wchar_t name[512] = {};
    if (!GetVolumeNameForVolumeMountPointW(mountPoint.c_str(), name, 512)) return INVALID_HANDLE_VALUE;
    std::wstring volume = name;
    // The returned name ends in a backslash; with it CreateFileW would open the volume's root
    // directory instead of the volume itself.
    if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
    if (volume.empty()) return INVALID_HANDLE_VALUE;
    return CreateFileW(volume.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

bool GetDiskGeometry(HANDLE handle, DISK_GEOMETRY& geometry)
{
    geometry = DISK_GEOMETRY{};
    DWORD returned = 0;
    return DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof(geometry), &returned,
                           nullptr) != FALSE;
}

classlib::TDateTime FileTimeToLocalDateTime(const FILETIME& fileTime)
{
    FILETIME local{};
    SYSTEMTIME st{};
    // The shift uses the daylight saving rule in force now, not the one at the file's date.
    if (!FileTimeToLocalFileTime(&fileTime, &local) || !FileTimeToSystemTime(&local, &st)) return classlib::Now();
    return classlib::SystemTimeToDateTime(st);
}

bool MatchesMask(const std::wstring& mask, const std::wstring& text)
{
    auto up = [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); };
    // star is the last "*" seen, mark the text position where its run currently ends.
    size_t m = 0, t = 0, star = std::wstring::npos, mark = 0;
    while (t < text.size()) {
        if (m < mask.size() && mask[m] == L'*') {
            star = m++;
            mark = t;
        } else if (m < mask.size() && (mask[m] == L'?' || up(mask[m]) == up(text[t]))) {
            ++m;
            ++t;
        } else if (star != std::wstring::npos) {
            // Mismatch: the last "*" swallows one more character and matching resumes after it.
            // With "a*b" on "aabb", mark goes 1, 2, 3 until the final "b" ends both.
            m = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == L'*') ++m;
    return m == mask.size();
}

bool ResolveShortcut(const std::wstring& linkPath, std::wstring& target)
{
    target.clear();
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(linkPath.c_str(), STGM_READ))) {
            wchar_t path[MAX_PATH] = {};
            if (SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, SLGP_UNCPRIORITY))) target = path;
        }
        file->Release();
    }
    link->Release();
    const std::wstring x86 = L" (x86)";
    if (!target.empty() && !PublicFuns::FileExistsEx(target) && target.find(x86) != std::wstring::npos) {
        std::wstring plain = target;
        // Every occurrence goes: "C:\Program Files (x86)\A\a.exe" becomes "C:\Program
        // Files\A\a.exe". The search is case-sensitive.
        for (size_t p; (p = plain.find(x86)) != std::wstring::npos;) plain.erase(p, x86.size());
        if (PublicFuns::FileExistsEx(plain)) target = plain;
    }
    // A bare root such as "C:\" has 3 characters and counts as unresolved.
    if (target.size() < 4) target.clear();
    return !target.empty();
}

bool IsUncheckablePath(const std::wstring& path)
{
    // The length test comes first, so the fixed indexes below stay in range.
    if (path.size() < 5 || path.back() == L'.' || path.find(L"..") != std::wstring::npos) return true;
    if (!std::iswalpha(path[0]) || path[1] != L':' || path[2] != L'\\') return true;
    if (path.find_first_of(L"/:*?<>|\"'", 3) != std::wstring::npos) return true;
    std::wstring root = path.substr(0, 3);
    // Keeps an empty drive from raising a system error box; the mode is process-wide, so it is
    // restored at once.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
    DWORD attr = GetFileAttributesW(root.c_str());
    SetErrorMode(oldMode);
    return attr == INVALID_FILE_ATTRIBUTES;
}

void ComInit() { CoInitialize(nullptr); }
void ComDone() { CoUninitialize(); }

}  // namespace Utils
