#include "public/ProgramInstance.h"

#include <string>

namespace ProgramInstance {

namespace {

// The image file of a process, empty when it cannot be read.
std::wstring ImageOf(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
    path.resize(size);
    return path;
}

// 1 when the process runs elevated, 0 when not or when it cannot be told.
int ElevationOf(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return 0;
    TOKEN_ELEVATION e{};
    DWORD got = 0;
    const bool ok = GetTokenInformation(token, TokenElevation, &e, sizeof e, &got) != FALSE;
    CloseHandle(token);
    return ok && e.TokenIsElevated ? 1 : 0;
}

}  // namespace

bool IsOwnProgramWindow(HWND w) {
    DWORD pid = 0;
    if (!w || !GetWindowThreadProcessId(w, &pid) || !pid) return false;
    if (pid == GetCurrentProcessId()) return true;
    HANDLE other = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!other) return false;
    const std::wstring theirs = ImageOf(other), ours = ImageOf(GetCurrentProcess());
    const bool same = !theirs.empty() && !ours.empty() &&
                      CompareStringOrdinal(theirs.c_str(), -1, ours.c_str(), -1, TRUE) == CSTR_EQUAL &&
                      ElevationOf(other) >= ElevationOf(GetCurrentProcess());
    CloseHandle(other);
    return same;
}

HWND FindOwnProgramWindow(const wchar_t* windowClass, bool* others) {
    if (others) *others = false;
    for (HWND w = FindWindowExW(nullptr, nullptr, windowClass, nullptr); w;
         w = FindWindowExW(nullptr, w, windowClass, nullptr)) {
        if (IsOwnProgramWindow(w)) return w;
        if (others) *others = true;
    }
    return nullptr;
}

}  // namespace ProgramInstance
