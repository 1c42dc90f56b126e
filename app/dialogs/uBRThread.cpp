#include "app/dialogs/uBRThread.h"

#include <wincrypt.h>

#include <mutex>

#include "Controls/Kelm/KelmWindowHint.h"
#include "classlib/SysUtils.h"
#include "engines/RegScanDefine.h"
#include "public/LanguageTexts.h"
#include "public/ProductInfo.h"
#include "public/ScheduleTask.h"
#include "public/ZipArchive.h"

namespace uBRThread {

namespace {

std::mutex g_runnerLock;
TRegeditRunner g_runner;

}  // namespace

int RunRegeditFor(const std::wstring& arguments) {
    TRegeditRunner runner;
    {
        std::lock_guard<std::mutex> g(g_runnerLock);
        runner = g_runner;
    }
    if (runner) return runner(arguments);
    const std::wstring exe = RegeditPath();
    // The 64-bit registry editor from a 32-bit program: the system folder without redirection.
    RegScanDefine::DisableWowRedirection();
    const int code = UTaskFunEx::RunAndWait(exe, L"\"" + exe + L"\" " + arguments, SW_HIDE);
    RegScanDefine::RevertWowRedirection();
    return code;
}

namespace {

// A new empty file of a unique name in the temporary folder ("FullReg" and a number, ".tmp").
std::wstring UniqueTempFile() {
    wchar_t dir[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH, dir);
    if (n == 0 || n > MAX_PATH || !GetTempFileNameW(dir, L"FRg", 0, name)) return {};
    return name;
}

std::wstring Tr(const wchar_t* key, const wchar_t* def) { return PublicFuns::GetTranslation(L"Message", key, def); }

std::int64_t FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return -1;
    return (static_cast<std::int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

std::wstring BaseName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The first bytes of a file (at most Count).
std::string FileHead(const std::wstring& path, size_t count) {
    std::string out;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    out.resize(count);
    DWORD n = 0;
    if (!ReadFile(h, out.data(), static_cast<DWORD>(count), &n, nullptr)) n = 0;
    out.resize(n);
    CloseHandle(h);
    return out;
}

// A string value of the export to read back after the import.
struct TProbeValue {
    HKEY Root = nullptr;
    std::wstring Key, Name, Data;
};

HKEY RootOf(const std::wstring& name) {
    static const std::pair<const wchar_t*, HKEY> roots[] = {
        {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {L"HKEY_USERS", HKEY_USERS}, {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}};
    for (const auto& [text, root] : roots)
        if (classlib::SameText(name, text)) return root;
    return nullptr;
}

// A quoted text of the export from position At (at the opening quote): its unescaped text, and At
// past the closing quote. False when it is not closed on the line.
bool ReadQuoted(const std::wstring& line, size_t& at, std::wstring& out) {
    out.clear();
    if (at >= line.size() || line[at] != L'"') return false;
    for (size_t i = at + 1; i < line.size(); ++i) {
        wchar_t c = line[i];
        if (c == L'\\' && i + 1 < line.size()) {
            out += line[++i];
            continue;
        }
        if (c == L'"') {
            at = i + 1;
            return true;
        }
        out += c;
    }
    return false;
}

// Up to Want plain string values ("name"="text") of the export's first part, outside the volatile
// hardware branch.
std::vector<TProbeValue> ProbeValues(const std::string& head, size_t want) {
    std::wstring text;
    if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xFE)
        text.assign(reinterpret_cast<const wchar_t*>(head.data() + 2), (head.size() - 2) / 2);
    else
        text.assign(head.begin(), head.end());
    std::vector<TProbeValue> out;
    HKEY root = nullptr;
    std::wstring key;
    size_t pos = 0;
    while (pos < text.size() && out.size() < want) {
        size_t end = text.find(L'\n', pos);
        if (end == std::wstring::npos) break;   // a line cut off by the end of the part read
        std::wstring line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.size() > 2 && line.front() == L'[' && line.back() == L']') {
            const std::wstring full = line.substr(1, line.size() - 2);
            const size_t slash = full.find(L'\\');
            root = RootOf(full.substr(0, slash));
            key = slash == std::wstring::npos ? std::wstring() : full.substr(slash + 1);
            if (root == HKEY_LOCAL_MACHINE && classlib::SameText(key.substr(0, 8), L"HARDWARE")) root = nullptr;
            continue;
        }
        if (!root || key.empty() || line.empty() || line.front() != L'"') continue;
        TProbeValue v;
        size_t at = 0;
        if (!ReadQuoted(line, at, v.Name) || at >= line.size() || line[at] != L'=') continue;
        ++at;
        if (!ReadQuoted(line, at, v.Data) || at != line.size()) continue;
        bool plain = true;
        for (wchar_t c : v.Data) plain = plain && c >= 32;
        if (!plain) continue;
        v.Root = root;
        v.Key = key;
        out.push_back(std::move(v));
    }
    return out;
}

// The value reads back as the export holds it.
bool ReadsBack(const TProbeValue& v) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(v.Root, v.Key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    bool same = false;
    if (RegQueryValueExW(h, v.Name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        if (RegQueryValueExW(h, v.Name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) ==
            ERROR_SUCCESS) {
            buf.resize(got / sizeof(wchar_t));
            while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
            same = buf == v.Data;
        }
    }
    RegCloseKey(h);
    return same;
}

}  // namespace

std::wstring FileSha256(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::wstring hex;
    HCRYPTPROV prov = 0;
    HCRYPTHASH hash = 0;
    if (CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
        if (CryptCreateHash(prov, CALG_SHA_256, 0, 0, &hash)) {
            std::vector<BYTE> buf(1 << 16);
            bool ok = true;
            for (;;) {
                DWORD n = 0;
                if (!ReadFile(file, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) ok = false;
                if (!ok || n == 0) break;
                if (!CryptHashData(hash, buf.data(), n, 0)) {
                    ok = false;
                    break;
                }
            }
            BYTE digest[32];
            DWORD size = sizeof digest;
            if (ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == sizeof digest) {
                static const wchar_t digits[] = L"0123456789abcdef";
                for (BYTE b : digest) {
                    hex += digits[b >> 4];
                    hex += digits[b & 15];
                }
            }
            CryptDestroyHash(hash);
        }
        CryptReleaseContext(prov, 0);
    }
    CloseHandle(file);
    return hex;
}

bool RecordArchive(const std::wstring& archive) {
    const std::wstring hash = FileSha256(archive);
    if (hash.empty()) return false;
    const ProductInfo::TProductKeyLocation loc = ProductInfo::ProductKeyLocation();
    HKEY h = nullptr;
    if (RegCreateKeyExW(loc.Root, (loc.Path + L"\\" + kArchiveRecordKey).c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE | loc.View, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring name = BaseName(archive);
    const bool ok = RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(hash.c_str()),
                                   static_cast<DWORD>((hash.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
                    RegFlushKey(h) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

bool IsRecordedArchive(const std::wstring& archive) {
    const ProductInfo::TProductKeyLocation loc = ProductInfo::ProductKeyLocation();
    HKEY h = nullptr;
    if (RegOpenKeyExW(loc.Root, (loc.Path + L"\\" + kArchiveRecordKey).c_str(), 0, KEY_QUERY_VALUE | loc.View, &h) !=
        ERROR_SUCCESS)
        return false;
    wchar_t buf[80] = {};
    DWORD type = 0, size = sizeof buf - sizeof(wchar_t);
    const std::wstring name = BaseName(archive);
    const bool read = RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) ==
                          ERROR_SUCCESS && type == REG_SZ;
    RegCloseKey(h);
    if (!read) return false;
    const std::wstring recorded(buf);
    const std::wstring now = FileSha256(archive);
    return recorded.size() == 64 && !now.empty() && classlib::SameText(recorded, now);
}

bool IsRegistryFileHeader(const std::string& bytes) {
    static const std::string v5 = "Windows Registry Editor Version 5.00", v4 = "REGEDIT4";
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::string narrow;
        for (size_t i = 2; i + 1 < bytes.size() && narrow.size() < v5.size(); i += 2) {
            if (bytes[i + 1] != 0) return false;
            narrow += bytes[i];
        }
        return narrow == v5;
    }
    return bytes.compare(0, v5.size(), v5) == 0 || bytes.compare(0, v4.size(), v4) == 0;
}

void SetRegeditRunner(TRegeditRunner runner) {
    std::lock_guard<std::mutex> g(g_runnerLock);
    g_runner = std::move(runner);
}

std::wstring RegeditPath() {
    wchar_t buf[MAX_PATH + 1] = {};
    const UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
    return classlib::IncludeTrailingBackslash(std::wstring(buf, n <= MAX_PATH ? n : 0)) + L"regedit.exe";
}

TBackThread::TBackThread(const std::wstring& folder, const std::wstring& fileName, bool backup)
    : Folder(folder), FileName(fileName), Backup(backup) {}

void TBackThread::Execute() { Run(); }

DWORD TBackThread::Run() {
    Result = Backup ? DoBackup() : DoRestore();
    if (PopupWnd) PostMessageW(PopupWnd, WM_CLOSE, Result, kelm::kKelmHintCloseCode);
    return Result;
}

void TBackThread::SetStatus(const std::wstring& text) {
    StatusText = text;
    if (!Popup) return;
    kelm::TKelmWindowHint* popup = Popup;
    auto show = [popup, text] {
        popup->RestoreHint = text;
        popup->BuildImage(text);
    };
    if (classlib::IsMainThread())
        show();
    else
        Queue(show);
}

DWORD TBackThread::DoBackup() {
    FileName = classlib::IncludeTrailingBackslash(Folder) + FileName;
    if (!classlib::SameText(classlib::ExtractFileExt(FileName), L".rbk")) FileName += L".rbk";
    // The name is a stamp in seconds, which repeats (twice the same second, the hour that comes again
    // when summer time ends): an archive of that name stays, the new one takes the next free name.
    const std::wstring stem = FileName.substr(0, FileName.size() - 4), ext = FileName.substr(FileName.size() - 4);
    for (int n = 2; classlib::FileExists(FileName) && n < 1000; ++n)
        FileName = stem + L" (" + std::to_wstring(n) + L")" + ext;
    if (!classlib::DirectoryExists(Folder) && !classlib::ForceDirectories(Folder)) return ERROR_PATH_NOT_FOUND;
    if (Terminated()) return ERROR_CANCELLED;
    const std::wstring temp = UniqueTempFile();
    if (temp.empty()) return ERROR_CANNOT_MAKE;
    SetStatus(Tr(L"CreateBackup", L"Create backup file.."));
    DWORD result = 0;
    // The registry editor reports nothing useful in its exit code: the export is judged by its file.
    RunRegeditFor(L"/e \"" + temp + L"\"");
    if (FileSize(temp) <= 0)
        result = ERROR_FUNCTION_FAILED;
    else if (Terminated())
        result = ERROR_CANCELLED;
    else {
        SetStatus(Tr(L"Compress", L"Compressing..."));
        if (!ZipArchive::WriteArchive(FileName, {{temp, kEntryName}}, 9))
            result = ERROR_WRITE_FAULT;
        else if (!RecordArchive(FileName))
            // An archive without its record would be refused by the restore: no usable backup.
            result = ERROR_WRITE_FAULT;
    }
    DeleteFileW(temp.c_str());
    return result;
}

DWORD TBackThread::DoRestore() {
    if (Terminated()) return ERROR_CANCELLED;
    if (FileName.empty()) return ERROR_FILE_NOT_FOUND;
    if (!classlib::FileExists(FileName)) return ERROR_FILE_NOT_FOUND;
    SetStatus(Tr(L"Extracte", L"Extract..."));
    // Held shared for reading only from the check of its hash until the import is done: the archive
    // checked is the archive imported.
    HANDLE held = CreateFileW(FileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return ERROR_FILE_NOT_FOUND;
    struct THeld {
        HANDLE h;
        ~THeld() { CloseHandle(h); }
    } holder{held};
    if (!IsRecordedArchive(FileName)) return kNotOurArchive;
    const std::wstring temp = UniqueTempFile();
    if (temp.empty()) return ERROR_CANNOT_MAKE;
    DWORD result = 0;
    std::vector<std::string> entries;
    if (!ZipArchive::ListEntries(FileName, entries))
        result = ERROR_FILE_CORRUPT;
    else if (!ZipArchive::ExtractEntry(FileName, kEntryName, temp, {}, MaxExportBytes))
        // No "FullReg.rbk" in the archive, a damaged one, one packed by a method this build does not
        // unpack, or one larger than the cap: nothing is imported.
        result = kBadExport;
    else if (!IsRegistryFileHeader(FileHead(temp, 128)))
        result = kBadExport;
    else if (Terminated())
        result = ERROR_CANCELLED;
    else {
        const std::vector<TProbeValue> probes = ProbeValues(FileHead(temp, 4u << 20), 3);
        SetStatus(Tr(L"RestoreReg", L"Restore Registry, this may take a few minutes.."));
        if (RunRegeditFor(L"/s \"" + temp + L"\"") != 0)
            result = ERROR_FUNCTION_FAILED;
        else if (probes.empty())
            result = ERROR_FUNCTION_FAILED;   // nothing to confirm the import by
        else
            for (const TProbeValue& v : probes)
                if (!ReadsBack(v)) result = ERROR_FUNCTION_FAILED;
    }
    DeleteFileW(temp.c_str());
    return result;
}

}  // namespace uBRThread
