#include "public/ZipArchive.h"

#include <windows.h>

// The archive headers first: the Windows file functions' header needs their declarations.
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <minizip/iowin32.h>

#include <cstring>

namespace ZipArchive {

namespace {

zlib_filefunc64_def WideFileFunctions() {
    zlib_filefunc64_def f{};
    fill_win32_filefunc64W(&f);
    return f;
}

// Only what this build really unpacks: for any other method minizip hands out the packed bytes
// unchecked, as though they were the entry.
bool CanUnpack(unsigned long method) { return method == 0 || method == Z_DEFLATED; }

void Say(std::wstring* error, const std::wstring& text) {
    if (error) *error = text;
}

// Local date and time of a file for its entry header.
void EntryTime(const std::wstring& path, zip_fileinfo& info) {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    FILETIME local{};
    SYSTEMTIME st{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a) ||
        !FileTimeToLocalFileTime(&a.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st))
        GetLocalTime(&st);
    info.tmz_date.tm_sec = st.wSecond;
    info.tmz_date.tm_min = st.wMinute;
    info.tmz_date.tm_hour = st.wHour;
    info.tmz_date.tm_mday = st.wDay;
    info.tmz_date.tm_mon = st.wMonth - 1;
    info.tmz_date.tm_year = st.wYear;
}

bool CopyInto(zipFile zip, const TZipSource& s, int level, std::wstring* error) {
    HANDLE in = CreateFileW(s.Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        Say(error, L"cannot read " + s.Path);
        return false;
    }
    zip_fileinfo info{};
    EntryTime(s.Path, info);
    bool ok = zipOpenNewFileInZip3_64(zip, s.EntryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                      1) == ZIP_OK;
    if (!ok) Say(error, L"cannot add an entry");
    std::vector<char> buf(1 << 16);
    while (ok) {
        DWORD n = 0;
        if (!ReadFile(in, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
            Say(error, L"cannot read " + s.Path);
            ok = false;
            break;
        }
        if (n == 0) break;
        if (zipWriteInFileInZip(zip, buf.data(), n) != ZIP_OK) {
            Say(error, L"cannot write the archive");
            ok = false;
        }
    }
    if (zipCloseFileInZip(zip) != ZIP_OK && ok) {
        Say(error, L"cannot write the archive");
        ok = false;
    }
    CloseHandle(in);
    return ok;
}

}  // namespace

bool WriteArchive(const std::wstring& archive, const std::vector<TZipSource>& sources, int level, std::wstring* error) {
    // The name is taken new: an existing file of that name (an older archive) is never replaced,
    // and only the file made here is removed again when the write fails.
    HANDLE claim = CreateFileW(archive.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (claim == INVALID_HANDLE_VALUE) {
        Say(error, GetLastError() == ERROR_FILE_EXISTS ? archive + L" exists already" : L"cannot create " + archive);
        return false;
    }
    CloseHandle(claim);
    zlib_filefunc64_def f = WideFileFunctions();
    zipFile zip = zipOpen2_64(archive.c_str(), APPEND_STATUS_CREATE, nullptr, &f);
    if (!zip) {
        Say(error, L"cannot create " + archive);
        DeleteFileW(archive.c_str());
        return false;
    }
    bool ok = true;
    for (const TZipSource& s : sources)
        if (!(ok = CopyInto(zip, s, level, error))) break;
    if (zipClose(zip, nullptr) != ZIP_OK && ok) {
        Say(error, L"cannot write the archive");
        ok = false;
    }
    if (!ok) DeleteFileW(archive.c_str());
    return ok;
}

bool ListEntries(const std::wstring& archive, std::vector<std::string>& names) {
    names.clear();
    zlib_filefunc64_def f = WideFileFunctions();
    unzFile unz = unzOpen2_64(archive.c_str(), &f);
    if (!unz) return false;
    bool ok = true;
    for (int r = unzGoToFirstFile(unz); r == UNZ_OK; r = unzGoToNextFile(unz)) {
        char name[1024] = {};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(unz, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
            ok = false;
            break;
        }
        names.emplace_back(name);
    }
    unzClose(unz);
    return ok;
}

bool ExtractEntry(const std::wstring& archive, const std::string& entryName, const std::wstring& target,
                  const std::string& password, unsigned long long maxSize) {
    zlib_filefunc64_def f = WideFileFunctions();
    unzFile unz = unzOpen2_64(archive.c_str(), &f);
    if (!unz) return false;
    // 2: names compared without regard to case.
    unz_file_info64 info{};
    if (unzLocateFile(unz, entryName.c_str(), 2) != UNZ_OK ||
        unzGetCurrentFileInfo64(unz, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        !CanUnpack(info.compression_method) || info.uncompressed_size > maxSize ||
        unzOpenCurrentFilePassword(unz, password.empty() ? nullptr : password.c_str()) != UNZ_OK) {
        unzClose(unz);
        return false;
    }
    HANDLE out = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = out != INVALID_HANDLE_VALUE;
    std::vector<char> buf(1 << 16);
    unsigned long long total = 0;
    while (ok) {
        const int n = unzReadCurrentFile(unz, buf.data(), static_cast<unsigned>(buf.size()));
        if (n < 0) ok = false;   // a damaged entry or a wrong password
        if (n <= 0) break;
        // The header's size is the sender's word: the bytes really unpacked are counted too.
        total += static_cast<unsigned long long>(n);
        if (total > maxSize) {
            ok = false;
            break;
        }
        DWORD written = 0;
        ok = WriteFile(out, buf.data(), static_cast<DWORD>(n), &written, nullptr) && written == static_cast<DWORD>(n);
    }
    // The checksum is tested when the entry is closed.
    if (unzCloseCurrentFile(unz) != UNZ_OK) ok = false;
    unzClose(unz);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!ok) DeleteFileW(target.c_str());
    return ok;
}

TReadResult ReadEntry(const std::wstring& archive, const std::string& entryName, std::string& data,
                      const std::string& password, unsigned long long maxSize) {
    data.clear();
    // Opened once by ourselves first: a file that cannot be opened now (held by another process,
    // missing, no access) is told apart from one that opens but is no archive.
    HANDLE probe = CreateFileW(archive.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return TReadResult::CannotOpen;
    CloseHandle(probe);
    zlib_filefunc64_def f = WideFileFunctions();
    unzFile unz = unzOpen2_64(archive.c_str(), &f);
    if (!unz) return TReadResult::NotArchive;
    if (unzLocateFile(unz, entryName.c_str(), 2) != UNZ_OK) {
        unzClose(unz);
        return TReadResult::NoEntry;
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(unz, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        !CanUnpack(info.compression_method) || info.uncompressed_size > maxSize ||
        unzOpenCurrentFilePassword(unz, password.empty() ? nullptr : password.c_str()) != UNZ_OK) {
        unzClose(unz);
        return TReadResult::BadEntry;
    }
    bool ok = true;
    std::vector<char> buf(1 << 16);
    for (;;) {
        const int n = unzReadCurrentFile(unz, buf.data(), static_cast<unsigned>(buf.size()));
        if (n < 0) ok = false;  // a damaged entry or a wrong password
        if (n <= 0) break;
        if (data.size() + static_cast<size_t>(n) > maxSize) {
            ok = false;
            break;
        }
        data.append(buf.data(), static_cast<size_t>(n));
    }
    // The checksum is tested when the entry is closed.
    if (unzCloseCurrentFile(unz) != UNZ_OK) ok = false;
    unzClose(unz);
    if (!ok) data.clear();
    return ok ? TReadResult::Ok : TReadResult::BadEntry;
}

}  // namespace ZipArchive
