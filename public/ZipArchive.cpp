#include "public/ZipArchive.h"
#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"
#include "public/ChangeDoor.h"

#include <windows.h>

// The archive headers first: the Windows file functions' header needs their declarations.
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <minizip/iowin32.h>

#include <algorithm>
#include <cstring>
#include <functional>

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
    // A source handed over open is read through that handle from its start, and stays open.
    HANDLE in = s.Handle ? s.Handle
                         : CreateFileW(s.Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    LARGE_INTEGER start{};
    if (s.Handle && !SetFilePointerEx(in, start, nullptr, FILE_BEGIN)) in = INVALID_HANDLE_VALUE;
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
    if (!s.Handle) CloseHandle(in);
    return ok;
}

}  // namespace

bool WriteArchive(const std::wstring& archive, const std::vector<TZipSource>& sources, int level, std::wstring* error) {
    // The name is taken new: an existing file of that name (an older archive) is never replaced,
    // and only the file made here is removed again when the write fails.
    HANDLE claim = classlib::CreateFileForWriting(archive, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (claim == INVALID_HANDLE_VALUE) {
        Say(error, GetLastError() == ERROR_FILE_EXISTS ? archive + L" exists already" : L"cannot create " + archive);
        return false;
    }
    CloseHandle(claim);
    zlib_filefunc64_def f = WideFileFunctions();
    zipFile zip = zipOpen2_64(archive.c_str(), APPEND_STATUS_CREATE, nullptr, &f);
    if (!zip) {
        Say(error, L"cannot create " + archive);
        ChangeDoor::DeleteAsWritten(archive);
        return false;
    }
    bool ok = true;
    for (const TZipSource& s : sources)
        if (!(ok = CopyInto(zip, s, level, error))) break;
    if (zipClose(zip, nullptr) != ZIP_OK && ok) {
        Say(error, L"cannot write the archive");
        ok = false;
    }
    if (!ok) ChangeDoor::DeleteAsWritten(archive);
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

namespace {

// Unpacks the located entry through Sink (false from it stops the unpacking). The entry is whole
// only when it unpacks to the very size its header gives and its checksum matches: a stream that
// ends early is no data.
bool UnpackCurrent(unzFile unz, const std::string& password, unsigned long long maxSize,
                   const std::function<bool(const char*, size_t)>& sink) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(unz, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        !CanUnpack(info.compression_method) || info.uncompressed_size > maxSize ||
        unzOpenCurrentFilePassword(unz, password.empty() ? nullptr : password.c_str()) != UNZ_OK)
        return false;
    bool ok = true;
    std::vector<char> buf(1 << 16);
    unsigned long long total = 0;
    uLong crc = crc32(0, nullptr, 0);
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
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
        ok = sink(buf.data(), static_cast<size_t>(n));
    }
    if (total != info.uncompressed_size || crc != info.crc) ok = false;
    // minizip tests the checksum itself only when the entry was read to its end.
    if (unzCloseCurrentFile(unz) != UNZ_OK) ok = false;
    return ok;
}

// An archive held in memory, read or written through minizip's file functions.
struct TMemoryFile {
    std::string* Bytes;
    size_t Pos = 0;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* m = static_cast<TMemoryFile*>(stream);
    const size_t n = m->Pos >= m->Bytes->size() ? 0 : std::min<size_t>(size, m->Bytes->size() - m->Pos);
    if (n) std::memcpy(buf, m->Bytes->data() + m->Pos, n);
    m->Pos += n;
    return static_cast<uLong>(n);
}

uLong ZCALLBACK MemWrite(voidpf, voidpf stream, const void* buf, uLong size) {
    auto* m = static_cast<TMemoryFile*>(stream);
    if (m->Pos + size > m->Bytes->size()) m->Bytes->resize(m->Pos + size);
    std::memcpy(m->Bytes->data() + m->Pos, buf, size);
    m->Pos += size;
    return size;
}

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<TMemoryFile*>(stream)->Pos; }

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* m = static_cast<TMemoryFile*>(stream);
    ZPOS64_T base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = m->Pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = m->Bytes->size();
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    if (base + offset > m->Bytes->size()) return -1;
    m->Pos = static_cast<size_t>(base + offset);
    return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

zlib_filefunc64_def MemoryFileFunctions(TMemoryFile& file) {
    zlib_filefunc64_def f{};
    f.zopen64_file = MemOpen;
    f.zread_file = MemRead;
    f.zwrite_file = MemWrite;
    f.ztell64_file = MemTell;
    f.zseek64_file = MemSeek;
    f.zclose_file = MemClose;
    f.zerror_file = MemError;
    f.opaque = &file;
    return f;
}

TReadResult ReadOpenEntry(unzFile unz, const std::string& entryName, std::string& data, const std::string& password,
                          unsigned long long maxSize) {
    data.clear();
    if (unzLocateFile(unz, entryName.c_str(), 2) != UNZ_OK) {
        unzClose(unz);
        return TReadResult::NoEntry;
    }
    const bool ok = UnpackCurrent(unz, password, maxSize, [&](const char* p, size_t n) {
        data.append(p, n);
        return true;
    });
    unzClose(unz);
    if (!ok) data.clear();
    return ok ? TReadResult::Ok : TReadResult::BadEntry;
}

}  // namespace

bool ExtractEntry(const std::wstring& archive, const std::string& entryName, const std::wstring& target,
                  const std::string& password, unsigned long long maxSize) {
    zlib_filefunc64_def f = WideFileFunctions();
    unzFile unz = unzOpen2_64(archive.c_str(), &f);
    if (!unz) return false;
    // 2: names compared without regard to case.
    if (unzLocateFile(unz, entryName.c_str(), 2) != UNZ_OK) {
        unzClose(unz);
        return false;
    }
    HANDLE out = classlib::CreateFileForWriting(target, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    bool ok = out != INVALID_HANDLE_VALUE &&
              UnpackCurrent(unz, password, maxSize, [out](const char* p, size_t n) {
                  DWORD written = 0;
                  return WriteFile(out, p, static_cast<DWORD>(n), &written, nullptr) && written == static_cast<DWORD>(n);
              });
    unzClose(unz);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!ok) ChangeDoor::DeleteAsWritten(target);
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
    return ReadOpenEntry(unz, entryName, data, password, maxSize);
}

TReadResult ReadEntryFromBytes(const std::string& archive, const std::string& entryName, std::string& data,
                               const std::string& password, unsigned long long maxSize) {
    data.clear();
    std::string bytes = archive;   // minizip's file functions take a writable buffer
    TMemoryFile file{&bytes};
    zlib_filefunc64_def f = MemoryFileFunctions(file);
    unzFile unz = unzOpen2_64("", &f);
    if (!unz) return TReadResult::NotArchive;
    return ReadOpenEntry(unz, entryName, data, password, maxSize);
}

bool WriteArchiveBytes(const std::vector<TZipSource>& sources, int level, std::string& bytes, std::wstring* error) {
    bytes.clear();
    TMemoryFile file{&bytes};
    zlib_filefunc64_def f = MemoryFileFunctions(file);
    zipFile zip = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &f);
    if (!zip) {
        Say(error, L"cannot make the archive");
        return false;
    }
    bool ok = true;
    for (const TZipSource& s : sources)
        if (!(ok = CopyInto(zip, s, level, error))) break;
    if (zipClose(zip, nullptr) != ZIP_OK && ok) {
        Say(error, L"cannot write the archive");
        ok = false;
    }
    if (!ok) bytes.clear();
    return ok;
}

}  // namespace ZipArchive
