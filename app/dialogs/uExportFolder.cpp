#include "app/dialogs/uExportFolder.h"

#include <aclapi.h>
#include <sddl.h>

#include <mutex>

#include "classlib/SysUtils.h"

namespace uExportFolder {

namespace {

std::mutex g_checkLock;
TPrivateFolderCheck g_check;

// Every right that lets a holder add, change or remove what lies in the folder, or the folder's
// own access list and owner.
constexpr DWORD kWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA | FILE_DELETE_CHILD |
                               FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool IsAdministratorsOrSystem(PSID sid) {
    return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid);
}

// Removes a file of the folder through a handle on the file itself (a link as the link).
void RemoveFile(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(h);
}

}  // namespace

void SetPrivateFolderCheck(TPrivateFolderCheck check) {
    std::lock_guard<std::mutex> g(g_checkLock);
    g_check = std::move(check);
}

bool IsAdministratorsFolder(HANDLE folder) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    // No access list lets everyone in.
    bool ok = owner && IsWellKnownSid(owner, WinBuiltinAdministratorsSid) && dacl;
    for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) {
            ok = false;
            break;
        }
        if (ace->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            ok = false;   // a kind of entry this check does not read
            break;
        }
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & kWriteRights) && !IsAdministratorsOrSystem(&allowed->SidStart)) ok = false;
    }
    LocalFree(sd);
    return ok;
}

TExportFolder::~TExportFolder() {
    for (const std::wstring& f : files_) RemoveFile(f);
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!path_.empty()) RemoveDirectoryW(path_.c_str());
}

bool TExportFolder::Make() {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    if (n == 0 || n > MAX_PATH) return false;
    // Owner Administrators; the system and the administrators alone, nothing inherited.
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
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
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    TPrivateFolderCheck check;
    {
        std::lock_guard<std::mutex> g(g_checkLock);
        check = g_check;
    }
    return check ? check(handle_) : IsAdministratorsFolder(handle_);
}

std::wstring TExportFolder::File(const std::wstring& name) {
    if (path_.empty()) return {};
    files_.push_back(path_ + L"\\" + name);
    return files_.back();
}

}  // namespace uExportFolder
