/*
 * Reads and writes whole files through open handles, and reaches files in one held folder only
 * after checking where the opened object really lies. Open must succeed first, because the other
 * folder operations work against the final path it holds. OpenFile does the judging on the handle
 * it has just opened, so a path that is swapped afterwards changes nothing; Holds and Remove are
 * built on it.
 */
#include "system/uOwnFolder.h"

#include <algorithm>

#include "classlib/SysUtils.h"
#include "public/FileSystemSeam.h"
#include "public/DataFolder.h"

namespace uOwnFolder {

namespace {

// The object at path is a folder (want) or a file (!want) by its facts.
bool IsKind(HANDLE object, const std::wstring& path, bool wantFolder) {
    FileSystemSeam::TObjectFacts facts;
    // Facts that cannot be read count as the wrong kind, so both callers refuse the object.
    return FileSystemSeam::QueryObject(object, path, facts) && facts.IsDirectory() == wantFolder;
}

}  // namespace

bool ReadAll(HANDLE file, std::string& bytes, unsigned long long cap) {
    bytes.clear();
    LARGE_INTEGER size{}, zero{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > cap ||
        !SetFilePointerEx(file, zero, nullptr, FILE_BEGIN))
        return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        // One call moves at most 16 MiB, which keeps the count within a DWORD: 40 MiB goes as 16,
        // 16 and 8.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24));
        DWORD read = 0;
        // A read of zero bytes means the file ended before its stated size; without this test the
        // loop would never finish.
        if (!ReadFile(file, bytes.data() + done, chunk, &read, nullptr) || read == 0) return false;
        done += read;
    }
    // Nothing more than the size said (the file did not grow meanwhile: it is held without write sharing).
    char extra = 0;
    DWORD more = 0;
    return ReadFile(file, &extra, 1, &more, nullptr) && more == 0;
}

// Writing starts at the handle's current position, with no rewind as in ReadAll; empty bytes only
// flush.
bool WriteAll(HANDLE file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written != chunk) return false;
        done += written;
    }
    return FlushFileBuffers(file) != FALSE;
}

bool TOwnFolder::Open(const std::wstring& folder, bool create) {
    held_.Close();
    if (folder.empty()) return false;
    if (create && !::DataFolder::MakeFolder(folder)) return false;
    // No delete sharing: the folder cannot be renamed or replaced while it is held.
    const PathAtUse::TRefusal r = PathAtUse::OpenItself(folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, held_);
    if (r == PathAtUse::TRefusal::OpenFailed) return false;   // the last error tells why
    if (r != PathAtUse::TRefusal::None || !IsKind(held_.Handle(), folder, true)) {
        held_.Close();
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

HANDLE TOwnFolder::OpenFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) const {
    if (!IsOpen() || path.empty()) return INVALID_HANDLE_VALUE;
    const bool made = disposition == CREATE_NEW;
    // Removing a newly made file that fails the check needs delete access on this same handle.
    if (made) access |= DELETE;
    HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    // Directly in the folder: the final path's parent is the folder's final path.
    std::wstring final;
    bool inside = PathAtUse::CheckOpened(h, path, final) == PathAtUse::TRefusal::None && IsKind(h, path, false);
    if (inside) {
        const std::wstring canonical = PathAtUse::Canonical(final);
        const size_t cut = canonical.find_last_of(L'\\');
        // Both tests together mean that the parent equals the folder. With C:\D\B held,
        // C:\D\B\x\a.lnk passes the first but fails the second, as C:\D\B does not lie in
        // C:\D\B\x.
        inside = cut != std::wstring::npos && PathAtUse::IsInside(canonical, FinalPath()) &&
                 PathAtUse::IsSameOrInside(FinalPath(), canonical.substr(0, cut));
    }
    if (!inside) {
        if (made) {
            FILE_DISPOSITION_INFO gone{TRUE};
            SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
        }
        CloseHandle(h);
        // Set after the cleanup calls, which could overwrite the last error that Remove reads.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

bool TOwnFolder::Holds(const std::wstring& path) const {
    HANDLE h = OpenFile(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

bool TOwnFolder::Remove(const std::wstring& path) const {
    HANDLE h = OpenFile(path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // OpenFile sets no error when no folder is held, so an older "not found" must not count as
        // removed.
        return IsOpen() && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
    }
    const bool gone = FileSystemSeam::DeleteObject(h);
    CloseHandle(h);
    return gone;
}

}  // namespace uOwnFolder
