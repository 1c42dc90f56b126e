#include "app/dialogs/uExportFolder.h"

#include <sddl.h>

#include "classlib/SysUtils.h"
#include "public/FileSystemSeam.h"
#include "public/PathAtUse.h"
#include "public/ChangeDoor.h"

namespace uExportFolder {

namespace {

// Removes a file of the folder through a handle on the file itself (a link as the link).
void RemoveFile(const std::wstring& path) {
    HANDLE h = FileSystemSeam::OpenObject(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (h == INVALID_HANDLE_VALUE) return;
    FileSystemSeam::DeleteObject(h);
    CloseHandle(h);
}

}  // namespace

bool IsAdministratorsFolder(HANDLE folder) { return PathAtUse::IsAdminOnly(PathAtUse::System()->Security(folder)); }

TExportFolder::~TExportFolder() {
    for (const std::wstring& f : files_) RemoveFile(f);
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!path_.empty()) ChangeDoor::RemoveEmptyFolder(path_);
}

bool TExportFolder::Make() {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    if (n == 0 || n > MAX_PATH) return false;
    // Owner Administrators; the system and the administrators alone, nothing inherited.
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(PathAtUse::kAdminOnlySddl,
                                                              SDDL_REVISION_1, &sd, nullptr))
        return false;
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd, FALSE};
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    for (int attempt = 0; attempt < 20 && path_.empty(); ++attempt) {
        wchar_t name[64];
        swprintf(name, 64, L"CorvaneExport-%08lX-%08lX-%02d", GetCurrentProcessId(),
                 static_cast<unsigned long>(now.LowPart), attempt);
        const std::wstring folder = classlib::IncludeTrailingBackslash(temp) + name;
        // Made new here: a name that is taken (by whatever was put there) is never used.
        if (CreateDirectoryW(folder.c_str(), &sa))
            path_ = folder;
        else if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    LocalFree(sd);
    if (path_.empty()) return false;
    // Held without delete sharing while it is used: nobody renames, removes or replaces it.
    handle_ = CreateFileW(path_.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL | SYNCHRONIZE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    return handle_ != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle_, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool TExportFolder::StillPrivate() const {
    return handle_ != INVALID_HANDLE_VALUE && IsAdministratorsFolder(handle_);
}

std::wstring TExportFolder::File(const std::wstring& name) {
    if (path_.empty()) return {};
    files_.push_back(path_ + L"\\" + name);
    return files_.back();
}

}  // namespace uExportFolder
