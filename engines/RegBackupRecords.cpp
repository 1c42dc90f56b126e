/*
 * Ties a backup file to two registry values named after it, one with its hash and one with its key
 * list, and writes the backup files themselves. The record functions all find their place through
 * ProductKeyLocation and BaseName, so writing, reading and forgetting meet at the same value.
 * RecordBackup takes a finished hash, while IsRecordedBackup hashes the bytes it is given and
 * compares. No state is kept between calls.
 */
#include "engines/RegBackupRecords.h"

#include <windows.h>

#include <algorithm>

#include "classlib/Hash.h"
#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"
#include "public/ProductInfo.h"

namespace RegBackupRecords {

namespace {

// "C:\Data\a.reg" and "a.reg" both give "a.reg", so the folder may move; equal names in different
// folders share one record.
std::wstring BaseName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::wstring Sha256Of(const std::string& bytes) { return classlib::Sha256HexOfBytes(bytes); }

bool RecordBackup(const std::wstring& fileName, const std::wstring& sha256) {
    // A SHA-256 has 64 hexadecimal digits; the empty text of a failed hash is turned away before a
    // key is created.
    if (sha256.size() != 64) return false;
    const ProductInfo::TProductKeyLocation loc = ProductInfo::ProductKeyLocation();
    HKEY h = nullptr;
    if (RegCreateKeyExW(loc.Root, (loc.Path + L"\\" + kRecordKey).c_str(), 0, nullptr, 0, KEY_SET_VALUE | loc.View,
                        nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring name = BaseName(fileName);
    const bool ok = RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(sha256.c_str()),
                                   static_cast<DWORD>((sha256.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
                    RegFlushKey(h) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

bool IsRecordedBackup(const std::wstring& fileName, const std::string& bytes) {
    const ProductInfo::TProductKeyLocation loc = ProductInfo::ProductKeyLocation();
    HKEY h = nullptr;
    if (RegOpenKeyExW(loc.Root, (loc.Path + L"\\" + kRecordKey).c_str(), 0, KEY_QUERY_VALUE | loc.View, &h) !=
        ERROR_SUCCESS)
        return false;
    // The query is offered 158 of the 160 bytes, so the last character stays null and buf is
    // terminated even when the stored text is not. Longer data fails the query and counts as not
    // recorded.
    wchar_t buf[80] = {};
    DWORD type = 0, size = sizeof buf - sizeof(wchar_t);
    const std::wstring name = BaseName(fileName);
    const bool read = RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) ==
                          ERROR_SUCCESS && type == REG_SZ;
    RegCloseKey(h);
    if (!read) return false;
    const std::wstring recorded(buf);
    const std::wstring now = Sha256Of(bytes);
    // Without the length tests a failed hash would equal an empty record.
    return recorded.size() == 64 && now.size() == 64 && classlib::SameText(recorded, now);
}

bool RecordBackupKeys(const std::wstring& fileName, const std::vector<std::wstring>& keys) {
    std::wstring multi;
    for (const std::wstring& k : keys) {
        // In a REG_MULTI_SZ an empty string ends the list and an inner null splits a path, so
        // either would change the keys read back.
        if (k.empty() || k.find(L'\0') != std::wstring::npos) return false;
        multi += k;
        multi += L'\0';
    }
    // A second null closes the list: "A" and "BC" become A, 0, B, C, 0, 0.
    multi += L'\0';
    const ProductInfo::TProductKeyLocation loc = ProductInfo::ProductKeyLocation();
    HKEY h = nullptr;
    if (RegCreateKeyExW(loc.Root, (loc.Path + L"\\" + kKeysKey).c_str(), 0, nullptr, 0, KEY_SET_VALUE | loc.View,
                        nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring name = BaseName(fileName);
    const bool ok = RegSetValueExW(h, name.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                                   static_cast<DWORD>(multi.size() * sizeof(wchar_t))) == ERROR_SUCCESS &&
                    RegFlushKey(h) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

bool RecordedBackupKeys(const std::wstring& fileName, std::vector<std::wstring>& keys) {
    keys.clear();
    const ProductInfo::TProductKeyLocation loc = ProductInfo::ProductKeyLocation();
    HKEY h = nullptr;
    if (RegOpenKeyExW(loc.Root, (loc.Path + L"\\" + kKeysKey).c_str(), 0, KEY_QUERY_VALUE | loc.View, &h) !=
        ERROR_SUCCESS)
        return false;
    const std::wstring name = BaseName(fileName);
    // The first query asks only for type and size, so a value above 1 MiB is refused before memory
    // is taken for it.
    DWORD type = 0, size = 0;
    bool ok = RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              type == REG_MULTI_SZ && size <= (1u << 20);
    std::wstring multi;
    if (ok) {
        multi.assign(size / sizeof(wchar_t) + 2, L'\0');
        // size still holds the first answer, so a value that grew in between fails here instead of
        // being cut.
        ok = RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(multi.data()), &size) ==
                 ERROR_SUCCESS && type == REG_MULTI_SZ;
    }
    RegCloseKey(h);
    if (!ok) return false;
    multi.resize(size / sizeof(wchar_t));
    for (size_t at = 0; at < multi.size();) {
        // For A, 0, B, C, 0, 0 the ends are 1, 4 and 5, and the empty last piece is dropped.
        // Without a final null, find returns npos, which min turns into the end of the text.
        const size_t end = std::min(multi.find(L'\0', at), multi.size());
        if (end > at) keys.push_back(multi.substr(at, end - at));
        at = end + 1;
    }
    return !keys.empty();
}

bool ForgetBackup(const std::wstring& fileName) {
    const ProductInfo::TProductKeyLocation loc = ProductInfo::ProductKeyLocation();
    const std::wstring name = BaseName(fileName);
    bool gone = true;
    // A failure on one subkey does not keep the other from being tried; a missing subkey or value
    // counts as gone.
    for (const wchar_t* sub : {kRecordKey, kKeysKey}) {
        HKEY h = nullptr;
        const LONG rc = RegOpenKeyExW(loc.Root, (loc.Path + L"\\" + sub).c_str(), 0, KEY_SET_VALUE | loc.View, &h);
        if (rc == ERROR_FILE_NOT_FOUND) continue;
        if (rc != ERROR_SUCCESS) {
            gone = false;
            continue;
        }
        const LONG del = RegDeleteValueW(h, name.c_str());
        gone = gone && (del == ERROR_SUCCESS || del == ERROR_FILE_NOT_FOUND) && RegFlushKey(h) == ERROR_SUCCESS;
        RegCloseKey(h);
    }
    return gone;
}

bool WriteNewFile(const std::wstring& path, const std::string& bytes) {
    // CREATE_NEW fails on an existing path; DELETE access is needed for the removal below.
    HANDLE h = classlib::CreateFileForWriting(path, GENERIC_WRITE | DELETE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size();) {
        // At most 16 MiB per call, so the length fits a DWORD: 40 MiB go out as 16, 16 and 8.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 24));
        DWORD written = 0;
        ok = WriteFile(h, bytes.data() + at, chunk, &written, nullptr) && written == chunk;
        at += written;
    }
    ok = FlushFileBuffers(h) && ok;
    if (!ok) {
        // Removed through the handle that made it: the file made here, never another one.
        FILE_DISPOSITION_INFO gone{TRUE};
        SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    }
    CloseHandle(h);
    return ok;
}

}  // namespace RegBackupRecords
