#include "app/dialogs/uExportFolder.h"

#include "classlib/SysUtils.h"
#include "public/FileSystemSeam.h"
#include "public/PathAtUse.h"
#include "public/ChangeDoor.h"
#include "public/WorkFolder.h"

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
    // A new folder of the program's work folder (only administrators write there), made with the
    // administrators-only access list relative to the held work folder, under a name of its own, and
    // held without delete sharing while it is used: nobody renames, removes or replaces it.
    WorkFolder::TWorkFolder work;
    if (!work.Valid()) {
        refused_ = true;
        return false;
    }
    handle_ = work.NewFolder(L"Export-", path_);
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(handle_, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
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
