/*
 * Chooses the folder for the program's data, holds it open while the program runs and makes
 * subfolders inside it. A valid holder for a folder apart from the program's own publishes its
 * path and handle in two globals and installs a check on file writes. While these are set,
 * MakeFolder builds paths inside the folder step by step from the held handle; other paths are
 * made in the ordinary way. The globals have no lock and describe one folder at a time.
 */
#include "public/DataFolder.h"

#include <windows.h>
#include <winternl.h>

#include <vector>

#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"
#include "public/NtCreateFile.h"
#include "public/OwnFolderAtUse.h"
#include "public/PathAtUse.h"
#include "public/ProductNames.h"

using namespace classlib;

namespace DataFolder {

// A config.ini beside the program keeps the data there. Otherwise the folder below the application
// data is used, made if missing, and the program's folder is the fallback when there is no such
// place or it cannot be made.
std::wstring ChooseDataFolder(const std::wstring& programFolder, const std::wstring& appDataFolder,
                              const std::wstring& folderName) {
    const std::wstring prog = IncludeTrailingBackslash(programFolder);
    if (FileExists(prog + L"config.ini")) return prog;
    if (appDataFolder.empty()) return prog;
    const std::wstring folder = IncludeTrailingBackslash(appDataFolder) + folderName + L"\\";
    if (!DirectoryExists(folder)) ForceDirectories(folder);
    return DirectoryExists(folder) ? folder : prog;
}

std::wstring ChooseDataFolder(const std::wstring& programFolder, const std::wstring& appDataFolder) {
    return ChooseDataFolder(programFolder, appDataFolder, ProductNames::Names().DataFolderName);
}

namespace {

// The folder whose files are checked at every write (one per process: its data folder).
std::wstring g_guarded;
// Its held handle, the root that folders below it are made from.
HANDLE g_guardedHandle = nullptr;

using NtFiles::NtCreate;

// Opens the folder Name of Parent, made when missing, on itself (a link is opened as the link).
HANDLE OpenChildFolder(HANDLE parent, const std::wstring& name) {
    constexpr ULONG kFileOpenIf = 3, kDirectoryFile = 0x1, kSynchronousIo = 0x20, kOpenReparsePoint = 0x200000;
    const auto create = NtCreate();
    if (!create || name.empty() || name.size() > 255) return INVALID_HANDLE_VALUE;
    UNICODE_STRING us;
    us.Buffer = const_cast<PWSTR>(name.c_str());
    // Lengths here are in bytes, not characters; the limit of 255 characters above keeps them at
    // 510 or less, well within a USHORT.
    us.Length = us.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    // The name is resolved relative to the parent's handle, so a change to the path above cannot
    // redirect it. Delete access is not shared, so the folder cannot be renamed or removed while
    // this handle is open.
    const LONG status = create(&h, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &oa, &io,
                               nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, kFileOpenIf,
                               kDirectoryFile | kSynchronousIo | kOpenReparsePoint, nullptr, 0);
    if (status < 0 || !h) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

bool WrittenWhereNamed(HANDLE file, const std::wstring& path) {
    if (!PathAtUse::IsInside(path, g_guarded)) return true;
    return PathAtUse::IsAsWritten(file, path);
}

}  // namespace

bool MakeFolder(const std::wstring& path) {
    if (g_guarded.empty() || !g_guardedHandle || !PathAtUse::IsSameOrInside(path, g_guarded))
        return ForceDirectories(ExcludeTrailingBackslash(path)) || DirectoryExists(path);
    const std::wstring root = PathAtUse::Canonical(g_guarded), target = PathAtUse::Canonical(path);
    // The path is already known to be the root or below it, so a target no longer than the root is
    // the root, and there is nothing to make.
    if (target.size() <= root.size()) return true;   // the held folder itself
    std::vector<std::wstring> names;
    for (size_t at = root.size() + 1; at < target.size();) {
        size_t end = target.find(L'\\', at);
        if (end == std::wstring::npos) end = target.size();
        names.push_back(target.substr(at, end - at));
        at = end + 1;
    }
    HANDLE parent = g_guardedHandle;
    std::wstring sofar = root;
    bool ok = true;
    for (const auto& name : names) {
        // These would be taken as plain names by the relative open, so a path holding them is
        // refused, not resolved.
        if (name == L"." || name == L"..") {
            ok = false;
            break;
        }
        sofar += L"\\" + name;
        const HANDLE child = OpenChildFolder(parent, name);
        // The parent is let go only once the child is open, so the chain of handles is never
        // broken. The guarded handle belongs to the holder and must not be closed here.
        if (parent != g_guardedHandle) CloseHandle(parent);
        parent = nullptr;
        if (child == INVALID_HANDLE_VALUE) {
            ok = false;
            break;
        }
        // Taken over before the checks, so that the close after the loop also covers a child that
        // is refused. Folders made before a refusal stay.
        parent = child;
        std::wstring final;
        if (PathAtUse::CheckOpened(child, sofar, final) != PathAtUse::TRefusal::None ||
            !PathAtUse::IsAsWritten(child, sofar)) {
            ok = false;
            SetLastError(ERROR_ACCESS_DENIED);
            break;
        }
    }
    if (parent && parent != g_guardedHandle) CloseHandle(parent);
    return ok;
}

struct THeldDataFolder::THold {
    explicit THold(const std::wstring& folder) : folder(folder, false) {}
    OwnFolderAtUse::TOwnFolder folder;
};

THeldDataFolder::THeldDataFolder(const std::wstring& dataFolder, const std::wstring& programFolder) {
    // With the data in the program's own folder nothing is held and no write check is set: the
    // object is valid, hold_ stays null, and the destructor has nothing to undo.
    if (OwnFolderAtUse::SamePath(dataFolder, programFolder)) {
        valid_ = true;
        return;
    }
    hold_ = std::make_unique<THold>(dataFolder);
    valid_ = hold_->folder.Valid();
    if (!valid_) return;
    // Set only after the hold proved valid. The handle is borrowed from hold_, so it must not be
    // used once this object is gone.
    g_guarded = hold_->folder.Path();
    g_guardedHandle = hold_->folder.Handle();
    classlib::SetWriteCheck(WrittenWhereNamed);
}

THeldDataFolder::~THeldDataFolder() {
    // Only the holder that set the check takes it away.
    if (!hold_ || !valid_ || g_guarded != hold_->folder.Path()) return;
    // Runs before the member hold_ is destroyed, so the check and the globals are gone before the
    // handle they rely on.
    classlib::SetWriteCheck(nullptr);
    g_guarded.clear();
    g_guardedHandle = nullptr;
}

std::wstring RefusedText(const std::wstring& dataFolder) {
    return L"The data folder \"" + dataFolder +
           L"\" is a link or leads to another place. The program does not write its files through links; "
           L"remove the link and start the program again.";
}

}  // namespace DataFolder
