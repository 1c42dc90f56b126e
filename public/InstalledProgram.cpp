/*
 * Decides whether a program folder, and its place on the drive, can be changed by administrators
 * alone, and words the outcome for the user. JudgeFolder does the work: it brings the path into
 * canonical form, checks the folder's own security, then climbs to the root and stops at the first
 * fault. The verdict, the texts and the advice are worked out afresh at each call, so a changed
 * access list shows at once and two calls may disagree.
 */
#include "public/InstalledProgram.h"

#include <windows.h>

#include <vector>

#include "public/PathAtUse.h"
#include "public/LanguageTexts.h"
#include "public/EnvironmentStrings.h"

namespace InstalledProgram {

namespace {

// The folder's security read through a handle opened on it as written (no link on the way).
bool ReadSecurity(const std::wstring& folder, std::vector<BYTE>& security) {
    // READ_CONTROL is enough to read the owner and access list, and full sharing keeps this handle
    // from blocking programs that use the folder meanwhile.
    PathAtUse::THeld held;
    if (PathAtUse::OpenAsWritten(folder, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, held) !=
        PathAtUse::TRefusal::None)
        return false;
    // An empty result still returns true here, so callers must test security.empty() as well.
    security = PathAtUse::System()->Security(held.Handle());
    return true;
}

// The length of the path's root (a drive's "C:\" or a share's "\\server\share"); 0 when it has none.
size_t RootLength(const std::wstring& path) {
    // The drive's backslash belongs to the root: "C:\Apps" gives 3, a bare "C:" gives 0.
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return 3;
    if (path.compare(0, 2, L"\\\\") == 0) {
        // A share's root stops before the next backslash: "\\srv\data\app" gives 10, and "\\srv"
        // without a share gives 0.
        const size_t server = path.find(L'\\', 2);
        if (server == std::wstring::npos) return 0;
        const size_t share = path.find(L'\\', server + 1);
        return share == std::wstring::npos ? path.size() : share;
    }
    return 0;
}

}  // namespace

TFolderVerdict JudgeFolder(const std::wstring& programFolder) {
    const std::wstring folder = PathAtUse::Canonical(programFolder);
    const size_t root = RootLength(folder);
    if (folder.empty() || root == 0 || folder.size() <= root) return {TFolderFault::NoFolder, folder};
    std::vector<BYTE> security;
    if (!ReadSecurity(folder, security) || security.empty()) return {TFolderFault::Unreadable, folder};
    if (!PathAtUse::IsAdminOnly(security)) return {TFolderFault::OpenToOthers, folder};
    // Every folder above it as well: one that its user may rename away and replace would put another
    // program folder (the user's) where the machine-wide entries point.
    std::wstring above = folder;
    // With "C:\Apps\Tool" and root 3 the cuts give "C:\Apps", then "C:\", so the root itself is
    // checked too before the loop ends.
    while (above.size() > root) {
        const size_t cut = above.find_last_of(L'\\');
        // RootLength ensures a backslash at root - 1 or later, so this is only a guard against an
        // endless climb.
        if (cut == std::wstring::npos || cut < root - 1) return {TFolderFault::NoFolder, folder};
        above.resize(cut < root ? root : cut);
        if (!ReadSecurity(above, security) || security.empty()) return {TFolderFault::Unreadable, above};
        if (!PathAtUse::KeepsPlaceAdminOnly(security)) return {TFolderFault::AboveMovable, above};
    }
    // Without a fault the verdict's Folder stays empty.
    return {};
}

bool IsInstalledFolder(const std::wstring& programFolder) {
    return JudgeFolder(programFolder).Fault == TFolderFault::None;
}

bool BelowProgramFiles(const std::wstring& folder) {
    // The machine's own values (known folders), never the process's variables.
    for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"}) {
        const std::wstring programFiles = EnvironmentStrings::Value(name);
        if (!programFiles.empty() && PathAtUse::IsInside(folder, programFiles)) return true;
    }
    return false;
}

std::wstring NotInstalledText(const std::wstring& programFolder, bool nameFolder) {
    auto tr = [](const wchar_t* key, const wchar_t* def) { return PublicFuns::GetTranslation(L"Message", key, def); };
    const TFolderVerdict v = JudgeFolder(programFolder);
    // Cases that break leave the sentence open, since the folder name and the full stop are added
    // at the end; their translations must not end in a full stop. Cases that return give a
    // finished sentence and ignore nameFolder.
    std::wstring text;
    switch (v.Fault) {
    case TFolderFault::None: return {};
    case TFolderFault::NoFolder:
        return tr(L"NotInstalledNoFolder", L"Off for this copy: it does not run from a folder of its own.");
    case TFolderFault::Unreadable:
        text = tr(L"NotInstalledUnreadable", L"Off for this copy: the owner and access list of its folder could not "
                                             L"be read");
        break;
    case TFolderFault::OpenToOthers:
        // Below Program Files the place is right: what holds is what the system reads back for it.
        if (!BelowProgramFiles(v.Folder))
            return tr(L"NotInstalledCopy", L"Off for this copy: users other than administrators can change its folder.");
        text = tr(L"NotInstalledListOpen", L"Off for this copy: its folder's access list reads back as not the "
                                           L"administrators' alone");
        break;
    case TFolderFault::AboveMovable:
        text = tr(L"NotInstalledAbove", L"Off for this copy: users other than administrators can replace a folder "
                                        L"above it");
        break;
    }
    return text + (nameFolder ? L" (" + v.Folder + L")." : std::wstring(L"."));
}

std::wstring InstallAdviceText(const std::wstring& programFolder) {
    if (BelowProgramFiles(programFolder))
        return JudgeFolder(programFolder).Fault == TFolderFault::AboveMovable
                   ? PublicFuns::GetTranslation(L"Message", L"KeepFoldersAboveAdvice",
                                                L"To use it, let only administrators change the folders above it.")
                   : PublicFuns::GetTranslation(L"Message", L"KeepFolderAdvice",
                                                L"To use it, let only administrators change its folder.");
    return PublicFuns::GetTranslation(
        L"Message", L"InstallAdvice",
        L"To use it, install the program into a folder that only administrators can change, such as one under "
        L"Program Files.");
}

}  // namespace InstalledProgram
