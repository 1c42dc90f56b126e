/*
 * Creates short-lived files and folders under fresh names in one directory that is held open. The
 * TWorkFolder constructor resolves Place() and has PathAtUse::OpenAdminFolder open it into held_;
 * the makers give up at once unless that worked, so Valid() comes first. NewFile and NewFolder
 * both run through MakeNew, which creates relative to the held handle and confirms the result's
 * real location, while FreeName only looks for an unused name. The place and letter source a test
 * sets are process-wide and share g_lock.
 */
#include "public/WorkFolder.h"

#include <winternl.h>
#include <sddl.h>

#include <iterator>
#include <mutex>

#include "classlib/SysUtils.h"
#include "public/FileSystemSeam.h"
#include "public/NtCreateFile.h"
#include "public/PublicFuns.h"

namespace WorkFolder {

namespace {

constexpr const wchar_t* kFolderName = L"Work";

std::mutex g_lock;
std::wstring g_place;   // set by a test; empty: the program's own
TNameLetters g_letters;   // set by a test; empty: random letters

std::wstring NameLetters() {
    {
        // The letter source runs with g_lock held, so it must not call Place, SetPlace or
        // SetNameLetters: the mutex is not recursive.
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_letters) return g_letters();
    }
    return PublicFuns::RandomLetters(10);
}

std::wstring ProgramFolder() {
    wchar_t module[MAX_PATH * 4] = {};
    const DWORD n = GetModuleFileNameW(nullptr, module, static_cast<DWORD>(std::size(module)));
    // A result as long as the buffer means the path was cut off; a truncated path would name
    // another folder, so it counts as a failure.
    if (n == 0 || n >= std::size(module)) return {};
    return classlib::ExtractFilePath(std::wstring(module, n));
}

using NtFiles::NtCreate;

constexpr LONG kStatusObjectNameCollision = static_cast<LONG>(0xC0000035);

// True when final is folder plus the one name (compared by whole components).
bool DirectlyIn(const std::wstring& final, const std::wstring& folder) {
    const std::wstring f = PathAtUse::Canonical(final);
    const size_t cut = f.find_last_of(L'\\');
    if (cut == std::wstring::npos) return false;
    // For "C:\Work\ab.tmp" cut is 7 and the parent "C:\Work". For "C:\ab.tmp" cut is 2, so three
    // characters are kept: the parent must be "C:\", as "C:" alone is not the root.
    return PathAtUse::IsInside(f, folder) && PathAtUse::IsSamePlace(f.substr(0, cut == 2 ? 3 : cut), folder);
}

}  // namespace

std::wstring Place() {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_place.empty()) return g_place;
    }
    const std::wstring program = ProgramFolder();
    return program.empty() ? std::wstring() : classlib::IncludeTrailingBackslash(program) + kFolderName;
}

void SetPlace(const std::wstring& folder) {
    std::lock_guard<std::mutex> hold(g_lock);
    // Trailing backslashes go, but three characters stay, so that a drive root such as "C:\" keeps
    // its own.
    g_place = folder;
    while (g_place.size() > 3 && g_place.back() == L'\\') g_place.pop_back();
}

void SetNameLetters(TNameLetters letters) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_letters = std::move(letters);
}

TWorkFolder::TWorkFolder() {
    const std::wstring place = Place();
    if (place.empty()) {
        reason_ = L"the program's folder could not be read";
        return;
    }
    const PathAtUse::TRefusal r = PathAtUse::OpenAdminFolder(place, held_);
    if (r != PathAtUse::TRefusal::None) reason_ = L"the work folder \"" + place + L"\" " + PathAtUse::RefusalText(r);
}

HANDLE TWorkFolder::MakeNew(const std::wstring& prefix, const std::wstring& extension, bool folder, DWORD access,
                            DWORD share, std::wstring& path) const {
    path.clear();
    const auto create = NtCreate();
    if (!Valid() || !create) return INVALID_HANDLE_VALUE;
    // Only a folder gets an explicit descriptor; for a file sd stays null. It must outlive the
    // loop, as each attempt's attributes point to it.
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (folder &&
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(PathAtUse::kAdminOnlySddl, SDDL_REVISION_1, &sd, nullptr))
        return INVALID_HANDLE_VALUE;
    // FILE_CREATE: made new or not at all, never opening what is there; FILE_OPEN_REPARSE_POINT: the
    // name is never followed.
    constexpr ULONG kFileCreate = 2, kDirectoryFile = 0x1, kNonDirectoryFile = 0x40, kSynchronousIo = 0x20,
                    kOpenReparsePoint = 0x200000;
    HANDLE made = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && made == INVALID_HANDLE_VALUE; ++attempt) {
        const std::wstring name = prefix + NameLetters() + extension;
        UNICODE_STRING us;
        us.Buffer = const_cast<PWSTR>(name.c_str());
        // UNICODE_STRING lengths count bytes without a terminator: 14 characters give 28.
        us.Length = us.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
        OBJECT_ATTRIBUTES oa;
        // With the held handle as root directory the name resolves inside that very folder,
        // whatever its path leads to by now.
        InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, held_.Handle(), sd);
        IO_STATUS_BLOCK io{};
        HANDLE h = nullptr;
        // DELETE lets the object be removed through its own handle, and synchronous I/O requires
        // SYNCHRONIZE.
        const LONG status = create(&h, access | DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &oa, &io, nullptr,
                                   folder ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_TEMPORARY, share, kFileCreate,
                                   (folder ? kDirectoryFile : kNonDirectoryFile) | kSynchronousIo | kOpenReparsePoint,
                                   nullptr, 0);
        // Only a taken name is worth new letters; other failures end the loop.
        if (status == kStatusObjectNameCollision) continue;
        if (status < 0 || !h) break;
        // Where it was made, read through its own handle: directly in the held folder.
        const std::wstring final = PathAtUse::FinalPathOf(h);
        if (final.empty() || !DirectlyIn(final, Path())) {
            // The deletion works through the handle, so it must come before the close.
            FileSystemSeam::DeleteObject(h);
            CloseHandle(h);
            break;
        }
        made = h;
        path = final;
    }
    if (sd) LocalFree(sd);
    // Set after LocalFree, so the cleanup cannot replace the error the caller reads.
    if (made == INVALID_HANDLE_VALUE) SetLastError(ERROR_CANNOT_MAKE);
    return made;
}

HANDLE TWorkFolder::NewFile(const std::wstring& prefix, const std::wstring& extension, DWORD access, DWORD share,
                            std::wstring& path) const {
    return MakeNew(prefix, extension, false, access, share, path);
}

HANDLE TWorkFolder::NewFolder(const std::wstring& prefix, std::wstring& path) const {
    return MakeNew(prefix, L"", true, FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL,
                   FILE_SHARE_READ | FILE_SHARE_WRITE, path);
}

std::wstring TWorkFolder::FreeName(const std::wstring& prefix, const std::wstring& extension) const {
    if (!Valid()) return {};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::wstring path = classlib::IncludeTrailingBackslash(Path()) + prefix + NameLetters() + extension;
        // Only "file not found" proves the name free; a denied or failed query does not. Nothing
        // is reserved, so the name can be taken before the caller uses it.
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
            return path;
    }
    return {};
}

std::wstring RefusedText() {
    return L"The program's work folder could not be used: it must be a folder only administrators can change. "
           L"Nothing was written elsewhere.";
}

}  // namespace WorkFolder
