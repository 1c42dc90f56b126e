#include "public/OwnFolderAtUse.h"

#include <cwctype>
#include <functional>
#include <mutex>
#include <vector>

#include "public/CommandProgram.h"

namespace OwnFolderAtUse {

namespace {

class TSystemFacts : public IHandleFacts {
public:
    DWORD Attributes(HANDLE h) override {
        BY_HANDLE_FILE_INFORMATION info{};
        return GetFileInformationByHandle(h, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
    }
    std::wstring FinalPath(HANDLE h) override {
        std::vector<wchar_t> buf(32768);
        const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0 || n >= buf.size()) return L"";
        std::wstring p(buf.data(), n);
        if (p.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + p.substr(8);
        if (p.compare(0, 4, L"\\\\?\\") == 0) return p.substr(4);
        return p;
    }
};

std::mutex g_lock;
std::shared_ptr<IHandleFacts> g_facts;

std::shared_ptr<IHandleFacts> Facts() {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_facts) g_facts = std::make_shared<TSystemFacts>();
    return g_facts;
}

// Lower case, "/" as "\", no trailing backslash; "." and ".." resolved and short names made long
// for a path with a drive letter.
std::wstring Normal(const std::wstring& path) {
    std::wstring p = path;
    for (auto& c : p) c = c == L'/' ? L'\\' : c;
    const std::wstring canonical = CommandProgram::CanonicalPath(p, CommandProgram::SystemPathFacts());
    if (!canonical.empty()) p = canonical;
    while (p.size() > 3 && p.back() == L'\\') p.pop_back();
    for (auto& c : p) c = static_cast<wchar_t>(std::towlower(c));
    return p;
}

bool PlainName(const std::wstring& name) {
    return !name.empty() && name.find_first_of(L"\\/:") == std::wstring::npos && name != L"." && name != L"..";
}

// The handle leads where it was asked to and is no link.
bool Checked(HANDLE h, const std::function<bool(const std::wstring&)>& where) {
    const auto facts = Facts();
    const DWORD attrs = facts->Attributes(h);
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    const std::wstring final = facts->FinalPath(h);
    return !final.empty() && where(final);
}

}  // namespace

void SetHandleFacts(std::shared_ptr<IHandleFacts> facts) {
    std::lock_guard<std::mutex> g(g_lock);
    g_facts = std::move(facts);
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    const std::wstring x = Normal(a), y = Normal(b);
    return !x.empty() && x == y;
}

bool InsidePath(const std::wstring& path, const std::wstring& folder) {
    const std::wstring p = Normal(path);
    std::wstring f = Normal(folder);
    if (p.empty() || f.empty()) return false;
    if (f.back() != L'\\') f += L'\\';
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0;
}

TOwnFolder::TOwnFolder(const std::wstring& folder, bool create) {
    std::wstring path = folder;
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    if (path.empty()) return;
    if (create) CreateDirectoryW(path.c_str(), nullptr);
    // No delete sharing: while it is held, the folder cannot be renamed, removed or swapped.
    handle_ = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return;
    if (!(Facts()->Attributes(handle_) & FILE_ATTRIBUTE_DIRECTORY) ||
        !Checked(handle_, [&](const std::wstring& final) { return SamePath(final, path); })) {
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        SetLastError(ERROR_ACCESS_DENIED);
        return;
    }
    path_ = path + L"\\";
}

TOwnFolder::~TOwnFolder() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

HANDLE TOwnFolder::OpenFile(const std::wstring& name, DWORD access, DWORD share, DWORD disposition) const {
    if (!Valid() || !PlainName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = CreateFileW((path_ + name).c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    if (!Checked(h, [&](const std::wstring& final) { return InsidePath(final, path_); })) {
        CloseHandle(h);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

}  // namespace OwnFolderAtUse
