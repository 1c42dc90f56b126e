/*
 * Holds a folder open and opens files in it by bare name, judging each through its handle. The
 * constructor sets path_ only after the held handle has passed, so Valid() and a non-empty path_
 * go together. OpenFile relies on both and returns a handle the caller must close.
 */
#include "public/OwnFolderAtUse.h"

#include "public/FileSystemSeam.h"

namespace OwnFolderAtUse {

namespace {

bool PlainName(const std::wstring& name) {
    // The colon bars drive prefixes and stream names such as "a.txt:s".
    return !name.empty() && name.find_first_of(L"\\/:") == std::wstring::npos && name != L"." && name != L"..";
}

}  // namespace

bool SamePath(const std::wstring& a, const std::wstring& b) {
    // Containment both ways means equality: "C:\A\B" is inside "C:\A", but the reverse fails. An
    // empty path gives false.
    return PathAtUse::IsSameOrInside(a, b) && PathAtUse::IsSameOrInside(b, a);
}

bool InsidePath(const std::wstring& path, const std::wstring& folder) { return PathAtUse::IsInside(path, folder); }

TOwnFolder::TOwnFolder(const std::wstring& folder, bool create) {
    std::wstring path = folder;
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    if (path.empty()) return;
    // The result is ignored because the folder may already exist; the open below decides.
    if (create) CreateDirectoryW(path.c_str(), nullptr);
    // No delete sharing: while it is held, the folder cannot be renamed, removed or swapped.
    const PathAtUse::TRefusal r =
        PathAtUse::OpenAsWritten(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, held_);
    FileSystemSeam::TObjectFacts facts;
    if (r != PathAtUse::TRefusal::None || !FileSystemSeam::QueryObject(held_.Handle(), path, facts) ||
        !facts.IsDirectory()) {
        // Read before Close(), whose CloseHandle could overwrite it.
        const DWORD error = GetLastError();
        held_.Close();
        // A folder that could not be opened keeps the system's reason; one that failed the check is denied.
        SetLastError(r == PathAtUse::TRefusal::OpenFailed ? error : ERROR_ACCESS_DENIED);
        return;
    }
    path_ = path + L"\\";
}

HANDLE TOwnFolder::OpenFile(const std::wstring& name, DWORD access, DWORD share, DWORD disposition) const {
    if (!Valid() || !PlainName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring path = path_ + name;
    // The flag opens a link as itself, so CheckOpened can refuse it; FILE_READ_ATTRIBUTES lets its
    // facts be read.
    HANDLE h = CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    std::wstring final;
    if (PathAtUse::CheckOpened(h, path, final) != PathAtUse::TRefusal::None || !PathAtUse::IsInside(final, path_)) {
        CloseHandle(h);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

}  // namespace OwnFolderAtUse
