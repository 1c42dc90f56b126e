#include "public/InstalledProgram.h"

#include <windows.h>

#include "public/PathAtUse.h"
#include "public/LanguageTexts.h"

namespace InstalledProgram {

bool IsInstalledFolder(const std::wstring& programFolder) {
    std::wstring folder = programFolder;
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    if (folder.empty()) return false;
    PathAtUse::THeld held;
    if (PathAtUse::OpenAsWritten(folder, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, held) !=
        PathAtUse::TRefusal::None)
        return false;
    return PathAtUse::IsAdminOnly(PathAtUse::System()->Security(held.Handle()));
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
