#include "public/ProgramInstance.h"

#include <tlhelp32.h>

#include <mutex>

namespace ProgramInstance {

namespace {

// A path made full and long (short 8.3 names expanded) where the file is there; as given otherwise.
std::wstring Normalised(const std::wstring& path) {
    if (path.empty()) return {};
    std::wstring full(32768, L'\0');
    DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    std::wstring longer(32768, L'\0');
    n = GetLongPathNameW(full.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
    if (n == 0 || n >= longer.size()) return full;
    longer.resize(n);
    return longer;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && !b.empty() && CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The image file of a process, empty when it cannot be read.
std::wstring ImageOf(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
    path.resize(size);
    return Normalised(path);
}

const std::wstring& OwnImage() {
    static const std::wstring image = ImageOf(GetCurrentProcess());
    return image;
}

std::mutex g_probeLock;
TRightsProbe g_probe;

// 1 when the process runs elevated, 0 when not or when it cannot be told.
int ElevationOf(HANDLE process) {
    {
        std::lock_guard<std::mutex> hold(g_probeLock);
        if (g_probe) return g_probe(process);
    }
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return 0;
    TOKEN_ELEVATION e{};
    DWORD got = 0;
    const bool ok = GetTokenInformation(token, TokenElevation, &e, sizeof e, &got) != FALSE;
    CloseHandle(token);
    return ok && e.TokenIsElevated ? 1 : 0;
}

// The folder a (normalised) image lies in, without a trailing backslash; empty for none.
std::wstring FolderOf(const std::wstring& image) {
    const size_t cut = image.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring() : image.substr(0, cut);
}

// The process's image when it runs with at least this process's rights; empty otherwise.
std::wstring TrustedImageOf(DWORD pid) {
    if (pid == GetCurrentProcessId()) return OwnImage();
    HANDLE other = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!other) return {};
    std::wstring image = ImageOf(other);
    if (ElevationOf(other) < ElevationOf(GetCurrentProcess())) image.clear();
    CloseHandle(other);
    return image;
}

// The process runs the (normalised) image with at least this process's rights.
bool ProcessRuns(DWORD pid, const std::wstring& image) {
    HANDLE other = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!other) return false;
    const bool same = SamePath(ImageOf(other), image) && ElevationOf(other) >= ElevationOf(GetCurrentProcess());
    CloseHandle(other);
    return same;
}

}  // namespace

void SetRightsProbe(TRightsProbe probe) {
    std::lock_guard<std::mutex> hold(g_probeLock);
    g_probe = std::move(probe);
}

bool IsProgramWindow(HWND w, const std::wstring& image) {
    DWORD pid = 0;
    if (!w || !GetWindowThreadProcessId(w, &pid) || !pid) return false;
    const std::wstring wanted = Normalised(image);
    if (pid == GetCurrentProcessId()) return SamePath(OwnImage(), wanted);
    return ProcessRuns(pid, wanted);
}

HWND FindProgramWindow(const wchar_t* windowClass, const std::wstring& image, bool* others) {
    if (others) *others = false;
    for (HWND w = FindWindowExW(nullptr, nullptr, windowClass, nullptr); w;
         w = FindWindowExW(nullptr, w, windowClass, nullptr)) {
        if (IsProgramWindow(w, image)) return w;
        if (others) *others = true;
    }
    return nullptr;
}

HWND FindFolderProgramWindow(const wchar_t* windowClass, const std::wstring& folder) {
    std::wstring wanted = Normalised(folder);
    while (wanted.size() > 3 && wanted.back() == L'\\') wanted.pop_back();
    for (HWND w = FindWindowExW(nullptr, nullptr, windowClass, nullptr); w;
         w = FindWindowExW(nullptr, w, windowClass, nullptr)) {
        DWORD pid = 0;
        if (!GetWindowThreadProcessId(w, &pid) || !pid) continue;
        if (SamePath(FolderOf(TrustedImageOf(pid)), wanted)) return w;
    }
    return nullptr;
}

bool IsOwnProgramWindow(HWND w) { return IsProgramWindow(w, OwnImage()); }

HWND FindOwnProgramWindow(const wchar_t* windowClass, bool* others) {
    return FindProgramWindow(windowClass, OwnImage(), others);
}

bool OtherOwnProcessRuns() {
    if (OwnImage().empty()) return false;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32FirstW(snap, &pe); more && !found; more = Process32NextW(snap, &pe))
        found = pe.th32ProcessID != GetCurrentProcessId() && pe.th32ProcessID != 0 &&
                ProcessRuns(pe.th32ProcessID, OwnImage());
    CloseHandle(snap);
    return found;
}

}  // namespace ProgramInstance
