/*
 * Finds file associations, shell menu entries and open-with programs in the registry that are
 * empty or name files that no longer exist. Each category pairs a count function, which estimates
 * the progress total, with a Run function that walks the keys and hands its findings to the
 * scanner. The walks keep one pattern: ask CheckPoint and return when it refuses, publish the key
 * with SetCurKey, extract a path from the stored text and test it on disk. ScanFileTypes judges
 * class keys from the listings in the scanner's ClassRoots, while the other walks enumerate the
 * registry themselves. Nothing is changed here; the kRemoveKey passed to AddResult only goes with
 * the finding.
 */
#include "engines/RegCheckFileTypes.h"

#include "classlib/SysUtils.h"
#include "engines/RegCheckCommon.h"
#include "engines/RegCheckSoftware.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanClassRoots.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"
#include "public/WowRegistry.h"

using namespace RegCheckCommon;
using RegScanDispatch::ReasonText;

namespace RegCheckFileTypes {

namespace {

const wchar_t* const kMime = L"MIME\\Database\\Content Type";
// Relative to a user's hive: used as it stands below HKEY_CURRENT_USER, and behind a SID below
// HKEY_USERS.
const wchar_t* const kFileExts = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts";

// Subkey and value names of a key through a plain read-only opening (no view bit).
void PlainNames(HKEY root, const std::wstring& key, classlib::TStringList& subKeys, classlib::TStringList& values) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
    // Room for the longest value name the registry allows, 16,383 characters, and its terminating
    // null. Key names are limited to 255 characters, so one buffer serves both loops.
    wchar_t name[16384];
    for (DWORD i = 0;; ++i) {
        // Set anew in each round, because the call overwrites it with the length of the name it
        // returned, without the null.
        DWORD len = 16384;
        // Any result but success ends the loop, the normal end of the list as well as an error, so
        // a failure midway keeps the names read so far.
        if (RegEnumKeyExW(k, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subKeys.Add(std::wstring(name, len));
    }
    for (DWORD i = 0;; ++i) {
        DWORD len = 16384;
        if (RegEnumValueW(k, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        values.Add(std::wstring(name, len));
    }
    RegCloseKey(k);
}

// The file-type findings of one class subkey (DefaultIcon or shell\open\command) of the class key
// x, read earlier as listing: a class key that listed its subkeys without the first step holds
// neither.
void CheckClassSubKey(RegScanner::TRegScanner& scanner, const std::wstring& x,
                      const RegScanListing::TKeyListing& listing, bool icon) {
    // For a command only the first step, "shell", can be checked against the listing; whether
    // open\command exists below it shows in the read that follows.
    if (!RegScanClassRoots::MayHoldSubKey(listing, icon ? L"DefaultIcon" : L"shell")) return;
    const std::wstring k = x + (icon ? L"\\DefaultIcon" : L"\\shell\\open\\command");
    RegScanDefine::TRegKeyInfo info;
    std::wstring text;
    if (!RegScanDefine::WowRegGetKeyInfoAndText(HKEY_CLASSES_ROOT, k, L"", info, text)) return;
    const TScanType type = scanner.CurType();
    // Only a command key without a single value counts as empty. One that holds some other value
    // goes on to the path test. The return keeps one key from being reported for two reasons.
    if (!icon && info.Values == 0) {
        scanner.AddResult(HKEY_CLASSES_ROOT, k, L"", text, true, type, kRemoveKey,
                          ReasonText(L"Emptyshellcommand", L"Shell command is empty."), L"");
        return;
    }
    // The icon index after the first "," is dropped by the extraction itself, which first tests
    // the whole text (a folder name may hold a ",").
    const std::wstring path = RegPathCheck::ExtractDataFile(text, true);
    if (path.empty()) return;
    // The drive is tested before the file, because a file on an absent drive would look deleted.
    // Such a finding gets its own reason and false where a plainly missing file gets true.
    const std::wstring offline = OfflineDriveKind(path);
    if (!offline.empty())
        scanner.AddResult(HKEY_CLASSES_ROOT, k, L"", text, false, type, kRemoveKey, FileNotExist1(path, offline), L"");
    else if (!RegPathCheck::FileExistsWow(path))
        scanner.AddResult(HKEY_CLASSES_ROOT, k, L"", text, true, type, kRemoveKey,
                          icon ? ReasonText(L"Invalidpathtoicon", L"Invalid path to icon.")
                               : ReasonText(L"Invalidshellcommand", L"Invalid shell command (File not exist)."),
                          L"");
}

// The "Extension" value of a MIME type through one opening: false when the key holds none (a key
// that does not open counts as holding it, with an empty text).
bool ReadMimeExtension(const std::wstring& key, std::wstring& ext) {
    // Cleared first, so that a key that does not open leaves an empty text, which ScanFileTypes
    // reports like an empty extension.
    ext.clear();
    HKEY h = nullptr;
    if (WowRegistry::OpenKey(HKEY_CLASSES_ROOT, key, RegScanDefine::ViewAccess(key, KEY_READ), h) != ERROR_SUCCESS)
        return true;
    // With null for type, data and size the call only answers whether the value exists; the text
    // is read separately below.
    const LONG rc = RegQueryValueExW(h, L"Extension", nullptr, nullptr, nullptr, nullptr);
    // A value that exists but may not be read still counts as present, so the caller judges the
    // key instead of passing over it.
    const bool present = rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA || rc == ERROR_ACCESS_DENIED;
    if (present) RegScanDefine::ReadValueText(h, L"Extension", ext);
    RegCloseKey(h);
    return present;
}

// The result must be paired with the matching root: HKEY_CURRENT_USER for nullptr, HKEY_USERS for
// a profile, where the path begins with the SID.
std::wstring FileExtsBase(const TUserInfo* user) {
    return user ? user->Sid + L"\\" + kFileExts : std::wstring(kFileExts);
}

}  // namespace

// ---- File Types --------------------------------------------------------------------------------

int64_t FileTypeKeyCount(RegScanner::TRegScanner&) {
    // The empty key name stands for HKEY_CLASSES_ROOT itself. MIME types and the 64-bit user
    // software walk are not in the sum, so it stays an estimate.
    int64_t n = SubKeyCount(HKEY_CLASSES_ROOT, L"") + SubKeyCount(HKEY_CURRENT_USER, kFileExts);
    for (const TUserInfo* u : RegScanner::OtherLoadedProfiles()) n += SubKeyCount(HKEY_USERS, FileExtsBase(u));
    return n;
}

void RunFileTypes(RegScanner::TRegScanner& scanner) {
    ScanFileTypes(scanner);
    ScanFileExts(scanner, nullptr);
    if (scanner.Is64()) RegCheckSoftware::ScanUserSoftwareWow(scanner, nullptr);
    for (const TUserInfo* u : RegScanner::OtherLoadedProfiles()) {
        // A walk that is stopped simply returns, so the abort has to be asked for again before the
        // next profile starts.
        if (scanner.Aborted()) return;
        ScanFileExts(scanner, u);
        if (scanner.Is64()) RegCheckSoftware::ScanUserSoftwareWow(scanner, u);
    }
}

void ScanFileTypes(RegScanner::TRegScanner& scanner) {
    const TScanType type = scanner.CurType();
    const RegScanClassRoots::TClassRoots& classes = scanner.ClassRoots();
    for (const auto& m : KeyNames(HKEY_CLASSES_ROOT, kMime)) {
        if (!scanner.CheckPoint()) return;
        const std::wstring k = std::wstring(kMime) + L"\\" + m;
        scanner.SetCurKey(L"HKEY_CLASSES_ROOT\\" + k, true);
        std::wstring ext;
        // A content type without an Extension value is normal and is skipped; only one that holds
        // the value is judged below.
        if (!ReadMimeExtension(k, ext)) continue;
        // For example, a type whose Extension is ".foo" is reported when there is no
        // HKEY_CLASSES_ROOT\.foo key.
        if (ext.empty() || !classes.KeyExists(ext))
            scanner.AddResult(HKEY_CLASSES_ROOT, k, L"Extension", ext, true, type, kRemoveKey,
                              ReasonText(L"MimeExName", L"MIME file extension registered incorrectly: %s", {ext}), L"");
    }
    // The class keys as the scan read them once for every category that judges them.
    for (const auto& r : classes.Roots()) {
        if (!scanner.CheckPoint()) return;
        const std::wstring& x = r.Name;
        scanner.SetCurKey(L"HKEY_CLASSES_ROOT\\" + x, true);
        if (RegScanClassRoots::IsEffectivelyEmpty(HKEY_CLASSES_ROOT, x, r.Listing))
            scanner.AddResult(HKEY_CLASSES_ROOT, x, L"", L"", true, type, kRemoveKey,
                              ReasonText(L"EmptyKey", L"Empty Key"), L"");
        // Only extension keys start with a dot; the emptiness test must come first, since front()
        // needs at least one character.
        if (!x.empty() && x.front() == L'.') {
            // The default value of an extension names its class. If ".foo" names "foofile" and
            // that key is missing, the extension is reported, unless it has an OpenWithList subkey
            // or a NoOpen value. The class list is asked first, so the registry is read only for
            // extensions whose class is missing.
            const std::wstring cls = RegScanClassRoots::ValueText(r.Listing, L"");
            if (!cls.empty() && !classes.KeyExists(cls) &&
                !RegScanDefine::WowRegKeyExists(HKEY_CLASSES_ROOT, x + L"\\OpenWithList", true) &&
                !RegScanDefine::WowRegValueExists(HKEY_CLASSES_ROOT, x, L"NoOpen", true))
                scanner.AddResult(HKEY_CLASSES_ROOT, x, L"", cls, false, type, kRemoveKey,
                                  ReasonText(L"noconnection", L"Without file connection information."), L"");
        }
        // Each round may read the registry and the disk, so CheckPoint is asked before both the
        // icon and the command.
        for (bool icon : {true, false}) {
            if (!scanner.CheckPoint()) return;
            CheckClassSubKey(scanner, x, r.Listing, icon);
        }
    }
}

void ScanFileExts(RegScanner::TRegScanner& scanner, const TUserInfo* user) {
    const HKEY root = user ? HKEY_USERS : HKEY_CURRENT_USER;
    const std::wstring base = FileExtsBase(user);
    const std::wstring detail = AccountDetail(user);
    for (const auto& e : KeyNames(root, base)) {
        if (!scanner.CheckPoint()) return;
        scanner.SetCurKey(ItemPath(root, base, e), true);
        if (RegPathCheck::IsEmptyKeyTree(root, base + L"\\" + e))
            scanner.AddResult(root, base + L"\\" + e, L"", L"", true, scanner.CurType(), kRemoveKey,
                              ReasonText(L"invalidOpenWith", L"No any application associated with this type."),
                              detail);
    }
}

// ---- Context Menu ------------------------------------------------------------------------------

std::vector<std::wstring> ContextMenuClasses() {
    // Paths below HKEY_CLASSES_ROOT, so nested keys are allowed. The estimate and the walk both
    // take the list from here and therefore cover the same classes.
    return {L"*",
            L"Drive",
            L"Directory",
            L"Folder",
            L"lnkfile",
            L"Directory\\Background",
            L"exefile",
            L"CLSID\\{645FF040-5081-101B-9F08-00AA002F954E}",
            L"CLSID\\{20D04FE0-3AEA-1069-A2D8-08002B30309D}"};
}

int64_t ContextMenuKeyCount(RegScanner::TRegScanner&) {
    int64_t n = 0;
    for (const auto& c : ContextMenuClasses())
        n += SubKeyCount(HKEY_CLASSES_ROOT, c + L"\\shell") +
             SubKeyCount(HKEY_CLASSES_ROOT, c + L"\\shellex\\ContextMenuHandlers");
    return n;
}

void RunContextMenus(RegScanner::TRegScanner& scanner) {
    for (const auto& c : ContextMenuClasses()) {
        if (scanner.Aborted()) return;
        ScanContextMenus(scanner, c);
    }
}

void ScanContextMenus(RegScanner::TRegScanner& scanner, const std::wstring& classKey) {
    const TScanType type = scanner.CurType();
    const std::wstring notExist = ReasonText(L"FileNotExist", L"File(Folder) does not exist.");
    // Key names ignore case, so this is the same key that ContextMenuKeyCount spells "shell".
    const std::wstring shell = classKey + L"\\Shell";
    for (const auto& v : KeyNames(HKEY_CLASSES_ROOT, shell)) {
        if (!scanner.CheckPoint()) return;
        const std::wstring verb = shell + L"\\" + v;
        scanner.SetCurKey(L"HKEY_CLASSES_ROOT\\" + verb, true);
        std::wstring command;
        if (!RegScanDefine::WowRegReadText(HKEY_CLASSES_ROOT, verb + L"\\command", L"", true, command)) continue;
        const std::wstring path = RegPathCheck::ExtractDataFile(command, true);
        // The finding names the verb key and not its command subkey, so that it covers the whole
        // menu entry.
        if (!path.empty() && !RegPathCheck::FileExistsWow(path))
            scanner.AddResult(HKEY_CLASSES_ROOT, verb, L"", command, true, type, kRemoveKey, notExist, L"");
    }
    const std::wstring handlers = classKey + L"\\shellex\\ContextMenuHandlers";
    for (const auto& h : KeyNames(HKEY_CLASSES_ROOT, handlers)) {
        if (!scanner.CheckPoint()) return;
        const std::wstring hk = handlers + L"\\" + h;
        scanner.SetCurKey(L"HKEY_CLASSES_ROOT\\" + hk, true);
        std::wstring cls;
        // A handler key either is named by its class id or holds the id in its default value; with
        // neither there is no server to look up.
        if (RegScanDefine::IsGuidText(h)) {
            cls = h;
        } else {
            const std::wstring d = ReadText(HKEY_CLASSES_ROOT, hk, L"");
            if (RegScanDefine::IsGuidText(d)) cls = d;
        }
        if (cls.empty()) continue;
        std::wstring server;
        const std::wstring native = L"CLSID\\" + cls + L"\\InProcServer32";
        const std::wstring wow = L"Wow6432Node\\CLSID\\" + cls + L"\\InProcServer32";
        // The 32-bit registration is consulted only when the native key does not exist. A native
        // key with an empty default value ends the lookup without a finding.
        if (RegScanDefine::WowRegKeyExists(HKEY_CLASSES_ROOT, native, true))
            server = ReadText(HKEY_CLASSES_ROOT, native, L"");
        else if (scanner.Is64() && RegScanDefine::WowRegKeyExists(HKEY_CLASSES_ROOT, wow, true))
            server = ReadText(HKEY_CLASSES_ROOT, wow, L"");
        if (server.empty()) continue;
        const std::wstring path = RegPathCheck::ExtractDataFile(server, true);
        if (!path.empty() && !RegPathCheck::FileExistsWow(path))
            scanner.AddResult(HKEY_CLASSES_ROOT, hk, L"", server, true, type, kRemoveKey, notExist, L"");
    }
}

// ---- Applications ------------------------------------------------------------------------------

int64_t ApplicationKeyCount(RegScanner::TRegScanner&) { return SubKeyCount(HKEY_CLASSES_ROOT, L"Applications"); }

void RunApplications(RegScanner::TRegScanner& scanner) {
    ScanApplications(scanner, HKEY_CLASSES_ROOT, L"Applications", nullptr);
}

void ScanApplications(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key,
                      const TUserInfo* user) {
    const bool macros = MacrosFor(user);
    const std::wstring detail = ProfileDetail(user);
    if (!scanner.CheckPoint()) return;
    classlib::TStringList subKeys, values;
    // The names are collected and the key is closed before anything is judged, so the recursion
    // below holds no open handles.
    PlainNames(rootKey, key, subKeys, values);
    const TScanType type = scanner.CurType();
    for (const auto& v : values) {
        std::wstring text;
        RegScanDefine::RegReadRawText(rootKey, key, v, text);
        const std::wstring path = RegPathCheck::ExtractDataFile(text, macros);
        // Here the file is tested before the drive, so a program found on a CD/DVD drive is no
        // finding.
        if (path.empty() || RegPathCheck::FileExistsWow(path)) continue;
        const std::wstring offline = OfflineDriveKind(path);
        if (!offline.empty())
            scanner.AddResult(rootKey, key, v, text, false, type, kRemoveKey,
                              DriveReason(L"OpenWithError1",
                                          L"Open with application error, the specified application does not exist. "
                                          L"But drive \"%s\" is %s, recommend you ignore this error.",
                                          path, offline),
                              detail);
        else
            scanner.AddResult(rootKey, key, v, text, true, type, kRemoveKey,
                              ReasonText(L"OpenWithError",
                                         L"Open with application error, the specified application does not exist."),
                              detail);
    }
    for (const auto& s : subKeys) {
        // The comparison limits the empty-key test to direct children. One level down key is, for
        // example, "Applications\foo.exe", and an empty subkey there is walked but not reported.
        // RunApplications must therefore pass exactly this spelling.
        if (key == L"Applications" && RegPathCheck::IsEmptyKeyTree(rootKey, key + L"\\" + s))
            scanner.AddResult(rootKey, key + L"\\" + s, L"", L"", true, type, kRemoveKey,
                              ReasonText(L"EmptyKey", L"Empty Keys"), L"");
        if (!classlib::Trim(s).empty()) ScanApplications(scanner, rootKey, key + L"\\" + s, user);
    }
}

}  // namespace RegCheckFileTypes
