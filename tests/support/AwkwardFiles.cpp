#include "tests/support/AwkwardFiles.h"

#include <algorithm>

#include "classlib/SysUtils.h"
#include "public/PathAtUse.h"
#include "tests/support/FakeFileSystem.h"

namespace testsupport::awkward {


std::wstring Verbatim(const std::wstring& path) { return L"\\\\?\\" + path; }

bool PlantFile(const std::wstring& path, int64_t size, DWORD attributes) {
    HANDLE h = CreateFileW(Verbatim(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    if (size > 0) {
        // Written at the start and at the end: a large file's middle stays a hole of the volume.
        const std::string head(static_cast<size_t>(std::min<int64_t>(size, 512)), 'a');
        DWORD done = 0;
        ok = WriteFile(h, head.data(), static_cast<DWORD>(head.size()), &done, nullptr) && done == head.size();
        LARGE_INTEGER end;
        end.QuadPart = size;
        ok = ok && SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    }
    CloseHandle(h);
    return ok && (attributes == FILE_ATTRIBUTE_NORMAL || SetFileAttributesW(Verbatim(path).c_str(), attributes));
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(Verbatim(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// A chain of folders below root whose deepest folder's path is longer than 300 characters.
std::wstring PlantDeepFolder(const std::wstring& root) {
    std::wstring deep = root;
    for (int level = 0; deep.size() < 300; ++level) {
        deep += L"\\" + std::wstring(60, static_cast<wchar_t>(L'a' + level));
        if (!CreateDirectoryW(Verbatim(deep).c_str(), nullptr)) return {};
    }
    return deep;
}

// Removes what a test planted through "\\?\" names.
void RemoveVerbatimTree(const std::wstring& path) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(Verbatim(path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring n = fd.cFileName;
            if (n == L"." || n == L"..") continue;
            const std::wstring full = path + L"\\" + n;
            SetFileAttributesW(Verbatim(full).c_str(), FILE_ATTRIBUTE_NORMAL);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveVerbatimTree(full);
            else DeleteFileW(Verbatim(full).c_str());
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(Verbatim(path).c_str());
}

// The awkward junk of one folder: a deep path, non-Latin letters, a trailing dot and blank, the
// read-only, hidden and system attributes, an empty file and (when large) a sparse file past 4 GB.
std::vector<Planted> PlantAwkwardJunk(const std::wstring& root, bool large) {
    std::vector<Planted> out;
    const std::wstring deep = PlantDeepFolder(root);
    if (deep.empty()) return {};
    const struct {
        std::wstring name;
        int64_t size;
        DWORD attributes;
    } files[] = {
        {deep + L"\\deep.tmp", 10, FILE_ATTRIBUTE_NORMAL},
        {root + L"\\Отчёт 日本語 ü.tmp", 20, FILE_ATTRIBUTE_NORMAL},
        {root + L"\\dot.tmp.", 30, FILE_ATTRIBUTE_NORMAL},
        {root + L"\\blank.tmp ", 40, FILE_ATTRIBUTE_NORMAL},
        {root + L"\\ro.tmp", 50, FILE_ATTRIBUTE_READONLY},
        {root + L"\\hs.tmp", 60, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {root + L"\\all.tmp", 70, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {root + L"\\zero.tmp", 0, FILE_ATTRIBUTE_NORMAL},
    };
    for (const auto& f : files) {
        if (!PlantFile(f.name, f.size, f.attributes)) return {};
        out.push_back({f.name, f.size});
    }
    if (large) {
        const int64_t big = 5LL << 30;
        if (!PlantFile(root + L"\\large.tmp", big)) return {};
        out.push_back({root + L"\\large.tmp", big});
    }
    return out;
}


// Whether the platform names an open file's final path as written when the name ends in a dot or a
// blank (this Wine answers another spelling, so the door cannot know such a file in its folder).
bool FinalPathKeepsName(const std::wstring& path) {
    HANDLE h = CreateFileW(Verbatim(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::wstring final = PathAtUse::FinalPathOf(h);
    CloseHandle(h);
    const std::wstring name = classlib::ExtractFileName(path);
    return final.size() > name.size() && final.compare(final.size() - name.size(), name.size(), name) == 0;
}


std::wstring DeepFolderHead(const std::wstring& root) { return root + L"\\" + std::wstring(60, L'a'); }

bool EndsInDotOrBlank(const std::wstring& path) { return !path.empty() && (path.back() == L'.' || path.back() == L' '); }

bool PlantHardLinkedJunk(const std::wstring& folder, const std::wstring& outside, const std::wstring& ext,
                         HardLinked& out) {
    out = HardLinked{};
    out.kept = outside + L"\\kept.bin";
    const std::wstring shared = folder + L"\\shared" + ext, twin1 = folder + L"\\twin1" + ext,
                       twin2 = folder + L"\\twin2" + ext, plain = folder + L"\\plain" + ext;
    if (!PlantFile(out.kept, 5000) || !MakeHardLink(shared, out.kept) || !PlantFile(twin1, 300) ||
        !MakeHardLink(twin2, twin1) || !PlantFile(plain, 40))
        return false;
    out.names = {shared, twin1, twin2, plain};
    out.freed = 300 + 40;
    return NamesOf(out.kept) == 2 && NamesOf(twin1) == 2;
}

}  // namespace testsupport::awkward
