#include "public/FileSystemSeam.h"

#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace FileSystemSeam {

namespace {

// The volume's index of the object (the file ID the by-handle information gives).
bool QueryFileIndex(HANDLE object, uint64_t& index) {
    using QueryFn = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    static const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    constexpr ULONG kFileInternalInformation = 6;
    IO_STATUS_BLOCK status{};
    LARGE_INTEGER value{};
    if (!query || query(object, &status, &value, sizeof(value), kFileInternalInformation) < 0) return false;
    index = static_cast<uint64_t>(value.QuadPart);
    return true;
}

// The folder as a path to open: a bare drive ("C:") is its root, never the drive's current folder.
std::wstring FolderToOpen(const std::wstring& folder) {
    return LongPathForm(folder.size() == 2 && folder[1] == L':' ? folder + L"\\" : folder);
}

class RealFileSystem : public IFileSystem {
public:
    // One call for both: the attribute and tag class of the object itself.
    bool QueryTag(HANDLE object, const std::wstring&, DWORD& attributes, DWORD& tag) override {
        FILE_ATTRIBUTE_TAG_INFO info{};
        if (!GetFileInformationByHandleEx(object, FileAttributeTagInfo, &info, sizeof(info))) return false;
        attributes = info.FileAttributes;
        tag = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info.ReparseTag : 0;
        return true;
    }
    HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& fd) override {
        return FindFirstFileExW(LongPathForm(pattern).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    }
    bool FindNext(HANDLE find, WIN32_FIND_DATAW& fd) override { return FindNextFileW(find, &fd) != FALSE; }
    void FindClose(HANDLE find) override { ::FindClose(find); }
    DWORD Attributes(const std::wstring& path) override { return GetFileAttributesW(LongPathForm(path).c_str()); }
    HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD flags) override {
        return CreateFileW(LongPathForm(path).c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    bool QueryObject(HANDLE object, const std::wstring&, TObjectFacts& facts) override {
        // Three classes of the object's own facts, none of the volume's: asking for the volume
        // (as the by-handle information and the file-ID class do, for its serial number) costs
        // several times a whole checked delete, and a clean asks once per file.
        FILE_BASIC_INFO basic{};
        FILE_STANDARD_INFO standard{};
        uint64_t index = 0;
        if (!GetFileInformationByHandleEx(object, FileBasicInfo, &basic, sizeof(basic)) ||
            !GetFileInformationByHandleEx(object, FileStandardInfo, &standard, sizeof(standard)) ||
            !QueryFileIndex(object, index))
            return false;
        facts.Attributes = basic.FileAttributes;
        facts.LinkCount = standard.NumberOfLinks;
        facts.Size = standard.EndOfFile.QuadPart;
        facts.LastWrite.dwLowDateTime = basic.LastWriteTime.LowPart;
        facts.LastWrite.dwHighDateTime = static_cast<DWORD>(basic.LastWriteTime.HighPart);
        facts.FileId = index;
        facts.ReparseTag = 0;
        if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            FILE_ATTRIBUTE_TAG_INFO tag{};
            if (GetFileInformationByHandleEx(object, FileAttributeTagInfo, &tag, sizeof(tag))) facts.ReparseTag = tag.ReparseTag;
        }
        return true;
    }
};

std::mutex g_lock;
std::shared_ptr<IFileSystem> g_fs;

bool StartsWith(const std::wstring& s, const wchar_t* prefix) { return s.rfind(prefix, 0) == 0; }

constexpr DWORD kClearable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Clears read-only, hidden and system on an opened object so that it can be deleted or written;
// answers whether it had to.
bool ClearForDelete(HANDLE object, DWORD attributes) {
    if (!(attributes & kClearable)) return false;
    DWORD plain = attributes & ~kClearable;
    if (plain == 0) plain = FILE_ATTRIBUTE_NORMAL;
    return SetObjectAttributes(object, plain);
}

}  // namespace

std::shared_ptr<IFileSystem> Current() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_fs) g_fs = std::make_shared<RealFileSystem>();
    return g_fs;
}

void SetCurrent(std::shared_ptr<IFileSystem> fs) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_fs = std::move(fs);
}

// --- Paths and errors ---------------------------------------------------------------------------

namespace {
// Whether a full path names a component that ends in a dot or a blank, which the plain form drops
// (so the name would land on its neighbour), and is otherwise canonical: no "." or ".." component,
// no empty one between two others, no forward slash. Such a path is taken literally.
bool NeedsLiteralForm(const std::wstring& path, size_t rootLength) {
    if (path.find(L'/') != std::wstring::npos) return false;
    bool odd = false;
    for (size_t from = rootLength; from < path.size();) {
        size_t to = path.find(L'\\', from);
        if (to == std::wstring::npos) to = path.size();
        const std::wstring_view part(path.data() + from, to - from);
        if (part.empty() || part == L"." || part == L"..") {
            if (!(part.empty() && to == path.size())) return false;
        } else if (part.back() == L'.' || part.back() == L' ') {
            odd = true;
        }
        from = to + 1;
    }
    return odd;
}
}  // namespace

std::wstring LongPathForm(const std::wstring& path) {
    constexpr size_t kLongFrom = 248;   // the longest folder name the plain form takes
    if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) return path;
    const bool drive = path.size() > 2 && path[1] == L':' && path[2] == L'\\';
    const bool unc = StartsWith(path, L"\\\\");
    if (!drive && !unc) return path;
    // A name ending in a dot or a blank is taken as written, whatever the path's length.
    if (NeedsLiteralForm(path, drive ? 3 : 2)) return unc ? L"\\\\?\\UNC\\" + path.substr(2) : L"\\\\?\\" + path;
    if (path.size() < kLongFrom) return path;
    // The "\\?\" form takes the name literally: make it full and canonical first.
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool IsGoneError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

DWORD PathAttributes(const std::wstring& path) { return Current()->Attributes(path); }

bool PathGone(const std::wstring& path) {
    SetLastError(0);
    if (PathAttributes(path) != INVALID_FILE_ATTRIBUTES) return false;
    return IsGoneError(GetLastError());
}

// --- Listing ------------------------------------------------------------------------------------

bool IFileSystem::ListFolder(const std::wstring& folder, const TTakeEntry& take) {
    SetLastError(0);
    // The folder itself, never what a link in its place leads to; one handle is asked what it is
    // and then lists, so nothing put there between the two is listed.
    const HANDLE dir = Open(FolderToOpen(folder), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (dir == INVALID_HANDLE_VALUE) return false;
    DWORD attributes = 0, tag = 0, error = 0;
    bool listed = false;
    if (!QueryTag(dir, folder, attributes, tag)) {
        error = GetLastError();
    } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        error = kFolderIsLink;
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = ERROR_DIRECTORY;
    } else {
        listed = ListOpened(dir, folder, take);
        error = listed ? 0 : GetLastError();
    }
    CloseHandle(dir);
    SetLastError(error);
    return listed;
}

namespace {

// Copies one directory entry of either class into the find data a basic listing gives.
template <typename TEntry>
void FillFromEntry(const TEntry& e, WIN32_FIND_DATAW& fd) {
    fd.dwFileAttributes = e.FileAttributes;
    fd.ftCreationTime = {e.CreationTime.LowPart, static_cast<DWORD>(e.CreationTime.HighPart)};
    fd.ftLastAccessTime = {e.LastAccessTime.LowPart, static_cast<DWORD>(e.LastAccessTime.HighPart)};
    fd.ftLastWriteTime = {e.LastWriteTime.LowPart, static_cast<DWORD>(e.LastWriteTime.HighPart)};
    fd.nFileSizeHigh = static_cast<DWORD>(e.EndOfFile.HighPart);
    fd.nFileSizeLow = e.EndOfFile.LowPart;
    // A reparse point's tag comes in the extended-attribute size, as the find calls give it.
    fd.dwReserved0 = (e.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? e.EaSize : 0;
    fd.dwReserved1 = 0;
    const size_t length = std::min<size_t>(e.FileNameLength / sizeof(wchar_t), MAX_PATH - 1);
    std::memcpy(fd.cFileName, e.FileName, length * sizeof(wchar_t));
    fd.cFileName[length] = L'\0';
    fd.cAlternateFileName[0] = L'\0';   // as the basic listing: no short name
}

// Reads the folder through the handle by one directory class until a read fails, and answers that
// read's error (ERROR_NO_MORE_FILES when the folder was read to its end); entries counts what was
// taken. Each entry's index where the class carries one, else 0.
template <typename TEntry>
DWORD ReadEntries(HANDLE dir, FILE_INFO_BY_HANDLE_CLASS kind, const IFileSystem::TTakeEntry& take, size_t& entries) {
    std::vector<uint64_t> buffer(64 * 1024 / sizeof(uint64_t));   // entries are 8-byte aligned
    const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(uint64_t));
    WIN32_FIND_DATAW fd{};
    for (;;) {
        if (!GetFileInformationByHandleEx(dir, kind, buffer.data(), bytes)) return GetLastError();
        const BYTE* at = reinterpret_cast<const BYTE*>(buffer.data());
        for (;;) {
            const auto* e = reinterpret_cast<const TEntry*>(at);
            FillFromEntry(*e, fd);
            uint64_t id = 0;
            if constexpr (requires(const TEntry& x) { x.FileId; }) id = static_cast<uint64_t>(e->FileId.QuadPart);
            take(fd, id);
            ++entries;
            if (e->NextEntryOffset == 0) break;
            at += e->NextEntryOffset;
        }
    }
}

}  // namespace

bool IFileSystem::ListOpened(HANDLE folder, const std::wstring&, const TTakeEntry& take) {
    size_t entries = 0;
    DWORD error = ReadEntries<FILE_ID_BOTH_DIR_INFO>(folder, FileIdBothDirectoryInfo, take, entries);
    // A file system without the class with indexes refuses its first read: the one without them.
    if (entries == 0 && error != ERROR_NO_MORE_FILES)
        error = ReadEntries<FILE_FULL_DIR_INFO>(folder, FileFullDirectoryInfo, take, entries);
    if (error == ERROR_NO_MORE_FILES) {
        if (entries > 0) return true;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    SetLastError(error);
    return entries > 0;   // what was read so far, as a listing cut short gives it
}

bool IFileSystem::QueryTag(HANDLE object, const std::wstring& path, DWORD& attributes, DWORD& tag) {
    TObjectFacts facts;
    if (!QueryObject(object, path, facts)) return false;
    attributes = facts.Attributes;
    tag = facts.IsLink() ? facts.ReparseTag : 0;
    return true;
}

TFind::TFind(const std::wstring& pattern) : fs_(Current()) {
    SetLastError(0);
    handle_ = fs_->FindFirst(pattern, Data);
    if (handle_ == INVALID_HANDLE_VALUE) error_ = GetLastError();
}

TFind::~TFind() {
    if (handle_ != INVALID_HANDLE_VALUE) fs_->FindClose(handle_);
}

bool TFind::Next() { return handle_ != INVALID_HANDLE_VALUE && fs_->FindNext(handle_, Data); }

bool IsDots(const wchar_t* name) {
    return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

bool IsLinkEntry(const WIN32_FIND_DATAW& fd) { return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// --- Objects ------------------------------------------------------------------------------------

HANDLE OpenObject(const std::wstring& path, DWORD access, DWORD share) {
    return Current()->Open(path, access, share, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
}

bool QueryObject(HANDLE object, const std::wstring& path, TObjectFacts& facts) {
    return Current()->QueryObject(object, path, facts);
}

bool SetObjectAttributes(HANDLE object, DWORD attributes) {
    FILE_BASIC_INFO info{};   // zero times: left as they are
    info.FileAttributes = attributes;
    return SetFileInformationByHandle(object, FileBasicInfo, &info, sizeof(info)) != FALSE;
}

bool DeleteObject(HANDLE object) {
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    return SetFileInformationByHandle(object, FileDispositionInfo, &info, sizeof(info)) != FALSE;
}

namespace {

template <typename Fn>
Fn NtdllProc(const char* name) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, name))) : nullptr;
}

}  // namespace

bool RenameObject(HANDLE object, const std::wstring& newPath) {
    // The rename information takes a full native path when no folder handle is given, so the name
    // is converted here (the by-handle call would pass a drive path on unchanged).
    using ToNtFn = BOOLEAN(NTAPI*)(PCWSTR, PUNICODE_STRING, PWSTR*, PVOID);
    using FreeFn = VOID(NTAPI*)(PUNICODE_STRING);
    using SetFn = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    static const auto toNt = NtdllProc<ToNtFn>("RtlDosPathNameToNtPathName_U");
    static const auto freeStr = NtdllProc<FreeFn>("RtlFreeUnicodeString");
    static const auto setInfo = NtdllProc<SetFn>("NtSetInformationFile");
    constexpr ULONG kFileRenameInformation = 10;
    if (!toNt || !freeStr || !setInfo) return false;
    UNICODE_STRING nt{};
    if (!toNt(newPath.c_str(), &nt, nullptr, nullptr)) return false;
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + nt.Length + sizeof(wchar_t), 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = nt.Length;
    memcpy(info->FileName, nt.Buffer, nt.Length);
    freeStr(&nt);
    IO_STATUS_BLOCK io{};
    const LONG status = setInfo(object, &io, info, static_cast<ULONG>(buffer.size()), kFileRenameInformation);
    return status >= 0;
}

bool RenameObjectInto(HANDLE object, HANDLE folder, const std::wstring& name, bool replace) {
    using SetFn = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    static const auto setInfo = NtdllProc<SetFn>("NtSetInformationFile");
    constexpr ULONG kFileRenameInformation = 10;
    if (!setInfo || !folder || folder == INVALID_HANDLE_VALUE || name.empty() ||
        name.find_first_of(L"\\/:") != std::wstring::npos || name == L"." || name == L"..") {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const ULONG bytes = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + bytes + sizeof(wchar_t), 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = bytes;
    memcpy(info->FileName, name.data(), bytes);
    IO_STATUS_BLOCK io{};
    const LONG status = setInfo(object, &io, info, static_cast<ULONG>(buffer.size()), kFileRenameInformation);
    if (status < 0) {
        using ToWinFn = ULONG(NTAPI*)(LONG);
        static const auto toWin = NtdllProc<ToWinFn>("RtlNtStatusToDosError");
        SetLastError(toWin ? toWin(status) : ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

namespace {

constexpr DWORD kNameAccess = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE | SYNCHRONIZE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Deletes the opened object's name; its attributes are put back when that fails, and also when
// other names keep the data (they share the attributes).
bool DeleteName(HANDLE object, const TObjectFacts& facts) {
    const bool cleared = ClearForDelete(object, facts.Attributes);
    if (DeleteObject(object)) {
        if (cleared && facts.SharesData()) SetObjectAttributes(object, facts.Attributes);
        return true;
    }
    const DWORD error = GetLastError();
    if (cleared) SetObjectAttributes(object, facts.Attributes);
    SetLastError(error);
    return false;
}

}  // namespace

bool RemoveOpenedName(HANDLE object, const TObjectFacts& facts) { return DeleteName(object, facts); }

namespace {

struct ObjectHandle {
    HANDLE h;
    explicit ObjectHandle(HANDLE handle) : h(handle) {}
    ~ObjectHandle() { Close(); }
    void Close() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
    bool Valid() const { return h != INVALID_HANDLE_VALUE; }
};

}  // namespace

TRemoveResult RemoveName(const std::wstring& path, bool requireNameOnly) {
    SetLastError(0);
    ObjectHandle object(OpenObject(path, kNameAccess, kShareAll));
    if (!object.Valid()) return IsGoneError(GetLastError()) ? TRemoveResult::Gone : TRemoveResult::Failed;
    TObjectFacts facts;
    if (!QueryObject(object.h, path, facts)) return TRemoveResult::Failed;
    if (requireNameOnly && !facts.NameOnly()) return TRemoveResult::Failed;
    if (!DeleteName(object.h, facts)) return TRemoveResult::Failed;
    object.Close();   // the name goes with the last handle
    return TRemoveResult::Removed;
}

bool SameObject(const TObjectFacts& now, const TFileIdentity& seen, std::wstring* reason) {
    auto say = [reason](const wchar_t* text) {
        if (reason) *reason = text;
        return false;
    };
    if (!seen.Known()) return say(L"nothing was recorded of the file when it was found");
    if (now.IsDirectory()) return say(L"a folder stands where the file was found");
    if (seen.Size >= 0 && now.Size != seen.Size) return say(L"the file's size changed since it was found");
    if (seen.FileId != 0) {
        const uint64_t mask = seen.FileIdBits >= 64 ? ~0ULL : ((1ULL << seen.FileIdBits) - 1);
        if ((now.FileId & mask) != (seen.FileId & mask)) return say(L"another file took the name since it was found");
    }
    if (seen.LastWrite.dwLowDateTime || seen.LastWrite.dwHighDateTime) {
        auto ticks = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
        const uint64_t a = ticks(now.LastWrite), b = ticks(seen.LastWrite);
        if ((a > b ? a - b : b - a) > seen.WriteTimeSlack) return say(L"the file was written to since it was found");
    }
    return true;
}

TWipeResult WipeOpened(HANDLE object, const TObjectFacts& facts, HANDLE folder, const std::wstring& folderPath,
                       const std::wstring& name, const TWipeSteps& steps, TWipeState& state) {
    auto cancelled = [&steps] { return steps.Cancelled && steps.Cancelled(); };
    state = TWipeState{};
    state.Name = name;
    const std::wstring path = folderPath + L"\\" + name;
    if (facts.IsDirectory() && !facts.IsLink()) return TWipeResult::Failed;
    if (facts.NameOnly()) return DeleteName(object, facts) ? TWipeResult::NameRemoved : TWipeResult::Failed;

    // A plain file: cleared for writing, then opened for its data from the same object, exclusively
    // (only the own handle that renames and deletes it shares the object).
    const bool cleared = ClearForDelete(object, facts.Attributes);
    auto fail = [&](TWipeResult result) {
        if (cleared) SetObjectAttributes(object, facts.Attributes);
        return result;
    };
    ObjectHandle data(ReOpenFile(object, GENERIC_READ | GENERIC_WRITE, steps.DataShare | FILE_SHARE_DELETE, FILE_FLAG_OPEN_REPARSE_POINT));
    if (!data.Valid()) return fail(TWipeResult::Failed);
    // A name added between the check and the open would share the data: asked again on the data.
    TObjectFacts now;
    if (!QueryObject(data.h, path, now)) return fail(TWipeResult::Failed);
    if (now.NameOnly()) {
        data.Close();
        return DeleteName(object, facts) ? TWipeResult::NameRemoved : fail(TWipeResult::Failed);
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(data.h, &size)) return fail(TWipeResult::Failed);
    if (cancelled()) return fail(TWipeResult::Cancelled);
    if (steps.Overwrite && !steps.Overwrite(data.h, size.QuadPart)) return fail(TWipeResult::Failed);
    FlushFileBuffers(data.h);
    if (cancelled()) return TWipeResult::Cancelled;
    if (steps.AfterOverwrite) steps.AfterOverwrite(path);

    for (int i = 0; i < 10 && steps.NextName; ++i) {
        if (cancelled()) return TWipeResult::Cancelled;
        std::wstring next = steps.NextName(folderPath + L"\\");
        const size_t cut = next.find_last_of(L"\\/");
        if (cut != std::wstring::npos) next.erase(0, cut + 1);
        // Relative to the held folder; a rename that fails leaves the name as it was, so the file is
        // never lost track of.
        if (!next.empty() && RenameObjectInto(object, folder, next)) state.Name = next;
    }
    if (cancelled()) return TWipeResult::Cancelled;
    LARGE_INTEGER zero{};
    const bool truncated = SetFilePointerEx(data.h, zero, nullptr, FILE_BEGIN) && SetEndOfFile(data.h);
    FlushFileBuffers(data.h);
    data.Close();
    if (!truncated) return TWipeResult::Failed;
    state.Overwritten = true;
    if (cancelled()) return TWipeResult::Cancelled;
    if (DeleteObject(object)) return TWipeResult::Wiped;
    return TWipeResult::Failed;
}

}  // namespace FileSystemSeam
