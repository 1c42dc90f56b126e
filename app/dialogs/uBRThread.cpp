#include "app/dialogs/uBRThread.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "Controls/Kelm/KelmWindowHint.h"
#include "app/dialogs/uExportFolder.h"
#include "classlib/SysUtils.h"
#include "engines/RegBackupRecords.h"
#include "engines/RegExport.h"
#include "engines/RegScanDefine.h"
#include "public/PathAtUse.h"
#include "system/uChangeRecords.h"
#include "public/LanguageTexts.h"
#include "public/ScheduleTask.h"
#include "public/ZipArchive.h"
#include "public/DataFolder.h"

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

std::wstring Tr(const wchar_t* key, const wchar_t* def) { return PublicFuns::GetTranslation(L"Message", key, def); }

// A file handle closed at the end of its scope.
struct TFileHandle {
    HANDLE h;
    explicit TFileHandle(HANDLE handle) : h(handle) {}
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    ~TFileHandle() {
        if (Valid()) CloseHandle(h);
    }
    bool Valid() const { return h != INVALID_HANDLE_VALUE; }
};

// The whole file through its handle, from its start; false when it is longer than Cap bytes or
// cannot be read.
bool ReadCapped(HANDLE h, unsigned long long cap, std::string& out) {
    out.clear();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size) || size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > cap)
        return false;
    out.resize(static_cast<size_t>(size.QuadPart));
    size_t at = 0;
    while (at < out.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(out.size() - at, 1u << 24));
        DWORD n = 0;
        if (!ReadFile(h, out.data() + at, chunk, &n, nullptr) || n == 0) return false;
        at += n;
    }
    // Nothing more than the size said (a file that grew meanwhile is not taken).
    char more = 0;
    DWORD n = 0;
    return ReadFile(h, &more, 1, &n, nullptr) && n == 0;
}

// The file holds exactly Bytes (read through its handle from its start, piece by piece).
bool HoldsExactly(HANDLE h, const std::string& bytes) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size) || static_cast<unsigned long long>(size.QuadPart) != bytes.size()) return false;
    std::vector<char> buf(1 << 20);
    size_t at = 0;
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) return false;
        if (n == 0) return at == bytes.size();
        if (n > bytes.size() - at || std::memcmp(buf.data(), bytes.data() + at, n) != 0) return false;
        at += n;
    }
}

// A string value of the export to read back after the import.
struct TProbeValue {
    HKEY Root = nullptr;
    std::wstring Key, Name, Data;
    bool KeyOnly = false;   // the key itself (an export without plain string values)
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
// hardware branch; without any, its first such key.
std::vector<TProbeValue> ProbeValues(const std::string& head, size_t want) {
    std::wstring text;
    if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xFE)
        text.assign(reinterpret_cast<const wchar_t*>(head.data() + 2), (head.size() - 2) / 2);
    else
        text.assign(head.begin(), head.end());
    std::vector<TProbeValue> out;
    TProbeValue firstKey;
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
            if (root && !key.empty() && !firstKey.Root) {
                firstKey.Root = root;
                firstKey.Key = key;
                firstKey.KeyOnly = true;
            }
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
    if (out.empty() && firstKey.Root) out.push_back(firstKey);
    return out;
}

// The value reads back as the export holds it.
bool ReadsBack(const TProbeValue& v) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(v.Root, v.Key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    bool same = v.KeyOnly;
    if (!v.KeyOnly && RegQueryValueExW(h, v.Name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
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

// The header's key name of a line ("[name]" with blanks after it), or empty when the line is none.
template <typename Ch>
bool HeaderName(const Ch* line, size_t length, std::wstring& name) {
    while (length > 0 && (line[length - 1] == Ch('\r') || line[length - 1] == Ch(' ') || line[length - 1] == Ch('\t')))
        --length;
    if (length < 3 || line[0] != Ch('[') || line[length - 1] != Ch(']')) return false;
    name.clear();
    for (size_t i = 1; i + 1 < length; ++i) name += static_cast<wchar_t>(static_cast<std::make_unsigned_t<Ch>>(line[i]));
    return true;
}

// The lines of Text (Count characters) without the sections of Key and the keys below it.
template <typename Ch>
bool CutSections(const Ch* text, size_t count, const std::wstring& key, std::basic_string<Ch>& out) {
    out.clear();
    out.reserve(count);
    bool cutting = false, cut = false;
    std::wstring name;
    for (size_t at = 0; at < count;) {
        size_t end = at;
        while (end < count && text[end] != Ch('\n')) ++end;
        const size_t next = end < count ? end + 1 : end;
        if (HeaderName(text + at, end - at, name)) {
            // The name with a "-" in front deletes a key on import; the key is left out either way.
            const std::wstring plain = !name.empty() && name[0] == L'-' ? name.substr(1) : name;
            cutting = classlib::SameText(plain, key) ||
                      (plain.size() > key.size() && plain[key.size()] == L'\\' &&
                       classlib::SameText(plain.substr(0, key.size()), key));
            cut = cut || cutting;
        }
        if (!cutting) out.append(text + at, next - at);
        at = next;
    }
    return cut;
}

// The file's descriptor for what only administrators may read: owner Administrators, protected
// access list for the system and the administrators.
constexpr const wchar_t* kAdminOnlyFileSddl = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";

// Writes Bytes as a new file that only the administrators may read: made with that owner and
// access list, set again through its handle (not every file system takes them at creation), and
// checked through its handle before anything is written. A file that fails the check, or cannot be
// written completely, is removed again through the handle that made it.
DWORD WriteAdministratorsFile(const std::wstring& path, const std::string& bytes) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnlyFileSddl, SDDL_REVISION_1, &sd, nullptr))
        return ERROR_INVALID_SECURITY_DESCR;
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER, 0, &sa,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        LocalFree(sd);
        return e ? e : ERROR_WRITE_FAULT;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    if (GetSecurityDescriptorOwner(sd, &owner, &defaulted) && GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted))
        SetSecurityInfo(h, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                        owner, nullptr, dacl, nullptr);
    LocalFree(sd);
    DWORD result = 0;
    if (!IsAdministratorsOnlyFile(PathAtUse::System()->Security(h))) result = kNotPrivate;
    for (size_t at = 0; result == 0 && at < bytes.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 24));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + at, chunk, &written, nullptr) || written != chunk) result = ERROR_WRITE_FAULT;
        at += written;
    }
    if (result == 0 && !FlushFileBuffers(h)) result = ERROR_WRITE_FAULT;
    if (result != 0) {
        FILE_DISPOSITION_INFO gone{TRUE};
        SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    }
    CloseHandle(h);
    return result;
}

}  // namespace

bool CutKeyFromExport(std::string& bytes, const std::wstring& keyName) {
    if (keyName.empty()) return false;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        std::memcpy(text.data(), bytes.data() + 2, text.size() * sizeof(wchar_t));
        std::wstring out;
        if (!CutSections(text.data(), text.size(), keyName, out)) return false;
        text.clear();
        text.shrink_to_fit();
        const bool odd = bytes.size() % 2 != 0;
        const char last = odd ? bytes.back() : 0;
        bytes.assign("\xFF\xFE", 2);
        bytes.append(reinterpret_cast<const char*>(out.data()), out.size() * sizeof(wchar_t));
        if (odd) bytes += last;
        return true;
    }
    std::string out;
    if (!CutSections(bytes.data(), bytes.size(), keyName, out)) return false;
    bytes.swap(out);
    return true;
}

bool IsAdministratorsOnlyFile(const std::vector<BYTE>& descriptor) {
    return PathAtUse::IsAdminOnlyFor(descriptor, ~static_cast<ACCESS_MASK>(0));
}

bool RecordArchive(const std::wstring& archive) {
    std::string bytes;
    return classlib::ReadFileBytes(archive, bytes) &&
           RegBackupRecords::RecordBackup(archive, RegBackupRecords::Sha256Of(bytes));
}

bool IsRecordedArchive(const std::wstring& archive) {
    std::string bytes;
    return classlib::ReadFileBytes(archive, bytes) && RegBackupRecords::IsRecordedBackup(archive, bytes);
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
    if (!classlib::DirectoryExists(Folder) && !::DataFolder::MakeFolder(Folder)) return ERROR_PATH_NOT_FOUND;
    if (Terminated()) return ERROR_CANCELLED;
    uExportFolder::TExportFolder folder;
    if (!folder.Make()) return ERROR_CANNOT_MAKE;
    const std::wstring temp = folder.File(L"FullReg.reg");
    SetStatus(Tr(L"CreateBackup", L"Create backup file.."));
    // The registry editor reports nothing useful in its exit code: the export is judged by its file.
    RunRegeditFor(L"/e \"" + temp + L"\"");
    if (OnExportWritten) OnExportWritten(temp);
    // Read through one handle that nobody may write through meanwhile, in a folder nobody but the
    // administrators can have written into.
    std::string exportBytes;
    {
        TFileHandle in(CreateFileW(temp.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        LARGE_INTEGER size{};
        if (!in.Valid() || !GetFileSizeEx(in.h, &size) || size.QuadPart <= 0) return ERROR_FUNCTION_FAILED;
        if (!folder.StillPrivate()) return kNotPrivate;
        // An export that a restore would refuse is no backup.
        if (static_cast<unsigned long long>(size.QuadPart) > MaxExportBytes) return kExportTooLarge;
        if (!ReadCapped(in.h, MaxExportBytes, exportBytes)) return ERROR_READ_FAULT;
    }
    // The key that seals the program's records never leaves the registry: it is taken out of the
    // export before anything is kept of it.
    CutKeyFromExport(exportBytes, uChangeRecords::SealKeyExportName());
    if (Terminated()) return ERROR_CANCELLED;
    SetStatus(Tr(L"Compress", L"Compressing..."));
    const std::wstring packed = folder.File(L"FullReg.cut");
    if (!RegBackupRecords::WriteNewFile(packed, exportBytes)) return ERROR_WRITE_FAULT;
    exportBytes.clear();
    exportBytes.shrink_to_fit();
    std::string archive;
    {
        TFileHandle in(CreateFileW(packed.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!in.Valid() || !folder.StillPrivate()) return kNotPrivate;
        if (!ZipArchive::WriteArchiveBytes({{packed, kEntryName, in.h}}, 9, archive)) return ERROR_WRITE_FAULT;
    }
    // The record holds the hash of the very bytes written; an archive without its record would be
    // refused by the restore: no usable backup.
    if (const DWORD written = WriteAdministratorsFile(FileName, archive)) return written;
    if (!RegBackupRecords::RecordBackup(FileName, RegBackupRecords::Sha256Of(archive))) return ERROR_WRITE_FAULT;
    return 0;
}

DWORD TBackThread::DoRestore() {
    if (Terminated()) return ERROR_CANCELLED;
    if (FileName.empty()) return ERROR_FILE_NOT_FOUND;
    SetStatus(Tr(L"Extracte", L"Extract..."));
    // The backup is read once, through one handle, capped; what is checked is those bytes, and
    // what is imported is taken from them.
    const bool archive = !classlib::SameText(classlib::ExtractFileExt(FileName), L".reg");
    std::string bytes;
    {
        TFileHandle in(CreateFileW(FileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!in.Valid()) return ERROR_FILE_NOT_FOUND;
        // An archive of an export within the cap is no larger than the export stored plus its headers.
        if (!ReadCapped(in.h, MaxExportBytes + (1u << 20), bytes)) return kBadExport;
    }
    if (!RegBackupRecords::IsRecordedBackup(FileName, bytes)) return kNotOurArchive;
    std::string exportBytes;
    if (!archive)
        exportBytes.swap(bytes);
    else if (ZipArchive::ReadEntryFromBytes(bytes, kEntryName, exportBytes, {}, MaxExportBytes) !=
             ZipArchive::TReadResult::Ok)
        // No "FullReg.rbk" in the archive, a damaged one, one packed by a method this build does not
        // unpack, or one larger than the cap: nothing is imported.
        return kBadExport;
    bytes.clear();
    bytes.shrink_to_fit();
    if (exportBytes.size() > MaxExportBytes || !IsRegistryFileHeader(exportBytes.substr(0, 128))) return kBadExport;
    if (Terminated()) return ERROR_CANCELLED;
    return archive ? ImportChecked(exportBytes) : ImportCleanerBackup(exportBytes);
}

DWORD TBackThread::ImportCleanerBackup(const std::string& exportBytes) {
    // Only the keys recorded when the backup was written may be written back; a backup of an
    // earlier build has no such record and is not read.
    std::vector<std::wstring> keys;
    if (!RegBackupRecords::RecordedBackupKeys(FileName, keys)) return kNoKeyRecord;
    for (const std::wstring& k : keys)
        if (classlib::SameText(k.substr(0, std::min<size_t>(k.size(), 18)), L"HKEY_CLASSES_ROOT\\") ||
            classlib::SameText(k, L"HKEY_CLASSES_ROOT"))
            return kBadExport;   // never through the merged view
    if (exportBytes.size() < 2 || exportBytes.size() % 2 != 0 || static_cast<unsigned char>(exportBytes[0]) != 0xFF ||
        static_cast<unsigned char>(exportBytes[1]) != 0xFE)
        return kBadExport;
    std::wstring text((exportBytes.size() - 2) / 2, L'\0');
    std::memcpy(text.data(), exportBytes.data() + 2, text.size() * sizeof(wchar_t));
    std::vector<std::wstring> named;
    if (!RegExport::ExportKeys(text, named) || named.empty()) return kBadExport;
    const std::vector<TProbeValue> probes = ProbeValues(exportBytes.substr(0, 4u << 20), 3);
    SetStatus(Tr(L"RestoreReg", L"Restore Registry, this may take a few minutes.."));
    // The whole text is read and checked against the keys before anything is written.
    if (!RegExport::ImportRegText(text, keys)) return ERROR_FUNCTION_FAILED;
    if (probes.empty()) return ERROR_FUNCTION_FAILED;
    for (const TProbeValue& v : probes)
        if (!ReadsBack(v)) return ERROR_FUNCTION_FAILED;
    return 0;
}

DWORD TBackThread::ImportChecked(const std::string& exportBytes) {
    const std::vector<TProbeValue> probes = ProbeValues(exportBytes.substr(0, 4u << 20), 3);
    uExportFolder::TExportFolder folder;
    if (!folder.Make()) return ERROR_CANNOT_MAKE;
    const std::wstring temp = folder.File(L"FullReg.reg");
    if (!RegBackupRecords::WriteNewFile(temp, exportBytes)) return ERROR_WRITE_FAULT;
    if (OnExportWritten) OnExportWritten(temp);
    // From here to the end of the import nobody may write, rename or delete the file (the editor
    // only reads it); what it holds now is compared with what was checked.
    TFileHandle held(CreateFileW(temp.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!held.Valid()) return kBadExport;
    if (!HoldsExactly(held.h, exportBytes)) return kBadExport;
    if (!folder.StillPrivate()) return kNotPrivate;
    SetStatus(Tr(L"RestoreReg", L"Restore Registry, this may take a few minutes.."));
    if (RunRegeditFor(L"/s \"" + temp + L"\"") != 0) return ERROR_FUNCTION_FAILED;
    if (probes.empty()) return ERROR_FUNCTION_FAILED;   // nothing to confirm the import by
    for (const TProbeValue& v : probes)
        if (!ReadsBack(v)) return ERROR_FUNCTION_FAILED;
    return 0;
}

}  // namespace uBRThread
