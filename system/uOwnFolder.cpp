#include "system/uOwnFolder.h"

#include <algorithm>
#include <vector>

#include "classlib/SysUtils.h"

namespace uOwnFolder {

namespace {

std::vector<std::wstring> Components(const std::wstring& path) {
    std::vector<std::wstring> parts;
    std::wstring part;
    for (wchar_t c : path + L"\\") {
        if (c == L'\\' || c == L'/') {
            if (!part.empty()) parts.push_back(classlib::LowerCase(part));
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

bool IsLinkOrFolder(HANDLE object, bool wantFolder) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(object, &info)) return true;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    return ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != wantFolder;
}

}  // namespace

std::wstring FinalPathOf(HANDLE object) {
    std::wstring out(1024, L'\0');
    DWORD n = GetFinalPathNameByHandleW(object, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    if (n >= out.size()) {
        out.resize(n + 1);
        n = GetFinalPathNameByHandleW(object, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    }
    if (n == 0 || n >= out.size()) return {};
    out.resize(n);
    if (out.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\" + out.substr(7);
    if (out.compare(0, 4, L"\\\\?\\") == 0) return out.substr(4);
    return out;
}

bool ReadAll(HANDLE file, std::string& bytes, unsigned long long cap) {
    bytes.clear();
    LARGE_INTEGER size{}, zero{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > cap ||
        !SetFilePointerEx(file, zero, nullptr, FILE_BEGIN))
        return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24));
        DWORD read = 0;
        if (!ReadFile(file, bytes.data() + done, chunk, &read, nullptr) || read == 0) return false;
        done += read;
    }
    // Nothing more than the size said (the file did not grow meanwhile: it is held without write sharing).
    char extra = 0;
    DWORD more = 0;
    return ReadFile(file, &extra, 1, &more, nullptr) && more == 0;
}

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

bool SameComponents(const std::wstring& a, const std::wstring& b) { return Components(a) == Components(b); }

TOwnFolder::~TOwnFolder() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool TOwnFolder::Open(const std::wstring& folder, bool create) {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    final_.clear();
    if (folder.empty()) return false;
    if (create && !classlib::ForceDirectories(folder)) return false;
    // No delete sharing: the folder cannot be renamed or replaced while it is held.
    HANDLE h = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::wstring path = IsLinkOrFolder(h, true) ? std::wstring() : FinalPathOf(h);
    if (path.empty()) {
        CloseHandle(h);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    handle_ = h;
    final_ = classlib::ExcludeTrailingBackslash(path);
    return true;
}

HANDLE TOwnFolder::OpenFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) const {
    if (!IsOpen() || path.empty()) return INVALID_HANDLE_VALUE;
    const bool made = disposition == CREATE_NEW;
    if (made) access |= DELETE;
    HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    bool inside = !IsLinkOrFolder(h, false);
    if (inside) {
        std::vector<std::wstring> parts = Components(FinalPathOf(h));
        inside = parts.size() >= 2;
        if (inside) {
            parts.pop_back();
            inside = parts == Components(final_);
        }
    }
    if (!inside) {
        if (made) {
            FILE_DISPOSITION_INFO gone{TRUE};
            SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
        }
        CloseHandle(h);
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

}  // namespace uOwnFolder
