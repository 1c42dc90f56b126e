#include "public/InstalledProgram.h"

#include <windows.h>

#include <vector>

#include "public/PathAtUse.h"
#include "public/LanguageTexts.h"

namespace InstalledProgram {

namespace {

// The folder's security read through a handle opened on it as written (no link on the way).
bool ReadSecurity(const std::wstring& folder, std::vector<BYTE>& security) {
    PathAtUse::THeld held;
    if (PathAtUse::OpenAsWritten(folder, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, held) !=
        PathAtUse::TRefusal::None)
        return false;
    security = PathAtUse::System()->Security(held.Handle());
    return true;
}

// The length of the path's root (a drive's "C:\" or a share's "\\server\share"); 0 when it has none.
size_t RootLength(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return 3;
    if (path.compare(0, 2, L"\\\\") == 0) {
        const size_t server = path.find(L'\\', 2);
        if (server == std::wstring::npos) return 0;
        const size_t share = path.find(L'\\', server + 1);
        return share == std::wstring::npos ? path.size() : share;
    }
    return 0;
}

}  // namespace

bool IsInstalledFolder(const std::wstring& programFolder) {
    const std::wstring folder = PathAtUse::Canonical(programFolder);
    const size_t root = RootLength(folder);
    if (folder.empty() || root == 0 || folder.size() <= root) return false;
    std::vector<BYTE> security;
    if (!ReadSecurity(folder, security) || !PathAtUse::IsAdminOnly(security)) return false;
    // Every folder above it as well: one that its user may rename away and replace would put another
    // program folder (the user's) where the machine-wide entries point.
    std::wstring above = folder;
    while (above.size() > root) {
        const size_t cut = above.find_last_of(L'\\');
        if (cut == std::wstring::npos || cut < root - 1) return false;
        above.resize(cut < root ? root : cut);
        if (!ReadSecurity(above, security) || !PathAtUse::KeepsPlaceAdminOnly(security)) return false;
    }
    return true;
}

std::wstring NotInstalledText() {
    return PublicFuns::GetTranslation(
        L"Message", L"NotInstalledCopy",
        L"Off for this copy: users other than administrators can change its folder.");
}

std::wstring InstallAdviceText() {
    return PublicFuns::GetTranslation(
        L"Message", L"InstallAdvice",
        L"To use it, install the program into a folder that only administrators can change, such as one under "
        L"Program Files.");
}

}  // namespace InstalledProgram
