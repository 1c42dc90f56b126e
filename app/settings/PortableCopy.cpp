/*
 * Packs a program folder into a new ZIP archive through minizip. ZipProgramFolder checks the
 * folder and derives the entry prefix, then Walk recurses through it and AddFile streams each
 * accepted file into the one open TWriter. A single TResult travels through the walk, collecting
 * the file count and the error text. The first file that cannot be packed ends the walk at each
 * level. The writer has to be closed before the result is final, because closing writes the
 * archive's directory.
 */
#include "app/settings/PortableCopy.h"

#include <windows.h>

// zip.h first: iowin32.h relies on what it declares.
#include <minizip/zip.h>
#include <minizip/iowin32.h>

#include <cwctype>
#include <functional>
#include <vector>

#include "classlib/SysUtils.h"
#include "public/ChangeDoor.h"

namespace PortableCopy {

namespace {

std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// Walk passes the bare name, so these files are left out at any depth, whatever their letter case.
bool Excluded(const std::wstring& name) {
    const std::wstring n = Lower(name);
    return n == L"unins000.dat" || n == L"unins000.exe" || n == L"unins000.msg";
}

// The call returns the needed size when the buffer is too small, hence the upper check; on failure
// the path is used as given.
std::wstring FullPathOf(const std::wstring& path) {
    wchar_t buf[32768];
    const DWORD n = GetFullPathNameW(path.c_str(), 32768, buf, nullptr);
    return n && n < 32768 ? std::wstring(buf, n) : path;
}

// ZIP entries carry local time, so the UTC file time is converted first. Months count from 0 in
// tmz_date: March arrives as 3 and is stored as 2. If a conversion fails, the date fields stay
// zero.
zip_fileinfo InfoOf(const FILETIME& written) {
    zip_fileinfo zi{};
    FILETIME local{};
    SYSTEMTIME st{};
    if (FileTimeToLocalFileTime(&written, &local) && FileTimeToSystemTime(&local, &st)) {
        zi.tmz_date.tm_sec = st.wSecond;
        zi.tmz_date.tm_min = st.wMinute;
        zi.tmz_date.tm_hour = st.wHour;
        zi.tmz_date.tm_mday = st.wDay;
        zi.tmz_date.tm_mon = st.wMonth - 1;
        zi.tmz_date.tm_year = st.wYear;
    }
    return zi;
}

// Owns the open archive handle. Pass it by reference: a copy would close the same handle a second
// time.
class TWriter {
public:
    explicit TWriter(const std::wstring& zipFile) {
        zlib_filefunc64_def io;
        fill_win32_filefunc64W(&io);
        zip_ = zipOpen2_64(zipFile.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
    }
    ~TWriter() { Close(); }
    bool Opened() const { return zip_ != nullptr; }
    // Closing again does nothing and reports true, so the destructor may follow an explicit Close.
    bool Close() {
        if (!zip_) return true;
        const bool ok = zipClose(zip_, nullptr) == ZIP_OK;
        zip_ = nullptr;
        return ok;
    }
    // One entry; UTF-8 name with the language-encoding flag.
    bool Add(const std::wstring& entryName, const FILETIME& written, const std::function<bool(zipFile)>& body) {
        const std::string name = classlib::WideToUtf8(entryName);
        zip_fileinfo zi = InfoOf(written);
        // The negative window bits ask for raw deflate data, as ZIP entries need. The final 1
        // turns on ZIP64, since an entry's size is not known when it is opened.
        if (zipOpenNewFileInZip4_64(zip_, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0,
                                    -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1 << 11, 1) != ZIP_OK)
            return false;
        const bool ok = body(zip_);
        // The entry is closed first, even when the body failed; with the operands swapped, a
        // failed body would leave it open.
        return zipCloseFileInZip(zip_) == ZIP_OK && ok;
    }

private:
    zipFile zip_ = nullptr;
};

bool AddFile(TWriter& w, const std::wstring& path, const std::wstring& entry, const FILETIME& written) {
    // The wide sharing mode lets files be read that the running program holds open for writing.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = w.Add(entry, written, [h](zipFile z) {
        std::vector<char> buf(1 << 16);
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) return false;
            if (got == 0) return true;
            if (zipWriteInFileInZip(z, buf.data(), got) != ZIP_OK) return false;
        }
    });
    CloseHandle(h);
    return ok;
}

// Walks Folder (no trailing backslash); Prefix is the entry name of the folder ("Name/").
bool Walk(TWriter& w, const std::wstring& folder, const std::wstring& prefix, const std::wstring& skip,
          TResult& r) {
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (f == INVALID_HANDLE_VALUE) return true;
    bool ok = true;
    do {
        const std::wstring name = fd.cFileName;
        // In a do-while loop, continue jumps to the condition, so the search still moves on to the
        // next name.
        if (name == L"." || name == L"..") continue;
        // Links are not followed (a junction could lead anywhere on the machine).
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        const std::wstring path = folder + L"\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ok = Walk(w, path, prefix + name + L"/", skip, r);
        } else {
            // An archive created inside the program folder turns up in the walk and must not be
            // packed into itself.
            if (Excluded(name) || Lower(path) == skip) continue;
            ok = AddFile(w, path, prefix + name, fd.ftLastWriteTime);
            if (ok) ++r.Files;
            else r.Error = L"Cannot pack " + path;
        }
    } while (ok && FindNextFileW(f, &fd));
    FindClose(f);
    return ok;
}

}  // namespace

std::string PortableConfigText() {
    return "[General]\r\nUpdateMode=1\r\nBootStartup=0\r\nStartBooster=0\r\nBrisaCheck=0\r\n";
}

TResult ZipProgramFolder(const std::wstring& programFolder, const std::wstring& zipFile) {
    TResult r;
    // "C:\Tools\App\" becomes "C:\Tools\App" and gives the prefix "App/". The three characters of
    // "C:\" are kept, its name comes out empty, and a drive root is refused below.
    std::wstring folder = programFolder;
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    const size_t cut = folder.find_last_of(L"\\/");
    const std::wstring folderName = cut == std::wstring::npos ? folder : folder.substr(cut + 1);
    if (folderName.empty() || folderName.find(L':') != std::wstring::npos) {
        r.Error = L"The program folder has no name";
        return r;
    }
    // Checked before the writer exists, so a wrong folder leaves no archive behind.
    const DWORD attr = GetFileAttributesW(folder.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) {
        r.Error = L"The program folder does not exist";
        return r;
    }
    {
        // The block ends the writer's life before the archive may be deleted further down.
        TWriter w(zipFile);
        if (!w.Opened()) {
            r.Error = L"Cannot create " + zipFile;
            return r;
        }
        const std::wstring prefix = folderName + L"/";
        bool ok = Walk(w, folder, prefix, Lower(FullPathOf(zipFile)), r);
        const DWORD cfg = GetFileAttributesW((folder + L"\\config.ini").c_str());
        if (ok && (cfg == INVALID_FILE_ATTRIBUTES || (cfg & FILE_ATTRIBUTE_DIRECTORY))) {
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            const std::string text = PortableConfigText();
            // The parameter zipFile hides minizip's type of that name here, so the handle is taken
            // as void*.
            ok = w.Add(prefix + L"config.ini", now, [&text](void* z) {
                return zipWriteInFileInZip(z, text.data(), static_cast<unsigned>(text.size())) == ZIP_OK;
            });
            if (ok) {
                ++r.Files;
                r.ConfigAdded = true;
            } else {
                r.Error = L"Cannot pack config.ini";
            }
        }
        // Close stands first so that it runs even after a failure, and its own failure makes the
        // result fail too.
        ok = w.Close() && ok;
        r.Ok = ok;
    }
    if (!r.Ok) ChangeDoor::DeleteAsWritten(zipFile);
    return r;
}

}  // namespace PortableCopy
