/*
 * Looks for registry entries whose file is gone, in three groups: program keys under Software, the
 * App Paths and compatibility lists, and the shared-DLL counts. For each group one function totals
 * keys or values in advance, and a run or scan function then walks the registry and hands its
 * findings to scanner.AddResult. The walks cover the machine and, except for shared DLLs, the
 * current user and the other loaded profiles, which are read under HKEY_USERS by SID. A false from
 * scanner.CheckPoint() ends the walk that asked, and results added so far stay with the scanner.
 * Nothing is deleted here: kRemoveKey and kRemoveValue only travel with a result.
 */
#include "engines/RegCheckSoftware.h"

#include "classlib/SysUtils.h"
#include "engines/RegCheckCommon.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"

using namespace RegCheckCommon;
using RegScanDispatch::ReasonText;

namespace RegCheckSoftware {

namespace {

const wchar_t* const kAppPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const wchar_t* const kAppPathsWow = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const wchar_t* const kCompat = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\";
const wchar_t* const kSharedDlls = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
const wchar_t* const kSharedDllsWow = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
const wchar_t* const kInstallerFolders = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders";

// One member of the software walk: empty program keys are reported (always as "Software
// Section"), the others go through the value-reference walk.
void SoftwareWalk(RegScanner::TRegScanner& scanner, HKEY root, const std::wstring& base,
                  const std::wstring& shownBase, const std::wstring& detail, bool skipWow, const TUserInfo* user) {
    if (!scanner.CheckPoint()) return;
    for (const auto& s : KeyNames(root, base)) {
        if (!scanner.CheckPoint()) return;
        scanner.SetCurKey(ItemPath(root, shownBase, s), true);
        // Keys are read through base but reported through shownBase, so both must name the same
        // key. The machine walk passes "Software" and "SOFTWARE", which differ only in case, and
        // registry key names ignore case.
        const std::wstring k = base + L"\\" + s;
        // An empty tree is reported at once and its values are not followed. Other keys go on only
        // if CanReport agrees. skipWow holds back Wow6432Node because that branch has a walk of
        // its own; following it here too would examine its programs twice. Upper-casing the name
        // makes the test independent of how the key is spelled.
        if (RegPathCheck::IsEmptyKeyTree(root, k)) {
            scanner.AddResult(root, shownBase + L"\\" + s, L"", L"", true, _SoftWare, kRemoveKey,
                              ReasonText(L"EmptyKey", L"Empty Key"), detail);
        } else if (scanner.CanReport(root, k, L"") && !(skipWow && classlib::UpperCase(s) == L"WOW6432NODE")) {
            scanner.CheckValueReferences(root, k, user);
        }
    }
}

// Runs SoftwareWalk on one user's branch. The skip object is a local of this function, so it lives
// until the walk has returned. The same path serves for reading and for showing, hence base is
// passed twice.
void UserWalk(RegScanner::TRegScanner& scanner, const TUserInfo* user, const std::wstring& tail) {
    if (!scanner.CheckPoint()) return;
    // The user's own Windows settings are no program keys.
    TScopedSkip skip(scanner, {L"SOFTWARE\\WOW6432NODE\\Microsoft\\Windows", L"SOFTWARE\\Microsoft\\Windows"});
    const HKEY root = user ? HKEY_USERS : HKEY_CURRENT_USER;
    // Another profile is reached through HKEY_USERS, so its SID and a backslash go in front: tail
    // "Software" becomes the SID followed by "\Software". For the current user the prefix is empty
    // and tail is used as it is.
    const std::wstring base = (user ? user->Sid + L"\\" : std::wstring()) + tail;
    SoftwareWalk(scanner, root, base, base, AccountDetail(user), true, user);
}

// The cast shows the number as signed: 3 gives "3", while 0xFFFFFFFF gives "-1" instead of
// "4294967295".
std::wstring Decimal(DWORD value) { return std::to_wstring(static_cast<int32_t>(value)); }

// In this list the value name is the file path and the data is its use count, so the name is what
// gets tested on disk.
void SharedDllList(RegScanner::TRegScanner& scanner, const std::wstring& key) {
    const std::wstring shownKey = key + L"\\";
    for (const auto& v : ValueNames(HKEY_LOCAL_MACHINE, key)) {
        if (!scanner.CheckPoint()) return;
        scanner.SetCurKey(L"HKEY_LOCAL_MACHINE\\" + shownKey + v, true);
        // The 0xFFFFFFFF passed here differs from zero on purpose of the test below: a count that
        // comes back with this value is not taken for an unused file, and shows as "-1" if the
        // file is missing.
        const DWORD count = RegScanDefine::WowRegReadInteger(HKEY_LOCAL_MACHINE, key, v, true, 0xFFFFFFFFu);
        const std::wstring path = RegPathCheck::ExtractDataFile(v, true);
        // A missing file wins over a zero count, so a value is reported once at most. A file that
        // exists with count 2 gives no result, and with count 0 it is reported as not used. A name
        // that yields no path can still be reported through its zero count.
        if (!path.empty() && !RegPathCheck::FileExistsWow(path))
            scanner.AddResult(HKEY_LOCAL_MACHINE, shownKey, v, Decimal(count), true, scanner.CurType(), kRemoveValue,
                              ReasonText(L"SharedFilenotexist", L"Shared File does not exist."), L"");
        else if (count == 0)
            scanner.AddResult(HKEY_LOCAL_MACHINE, shownKey, v, Decimal(count), true, scanner.CurType(), kRemoveValue,
                              ReasonText(L"sharedfilenotbeuse", L"Shared file not be use."), L"");
    }
}

}  // namespace

// ---- Software Section --------------------------------------------------------------------------

int64_t SoftwareKeyCount(RegScanner::TRegScanner& scanner) {
    // Counts direct subkeys only, in line with SoftwareWalk, which calls SetCurKey once per direct
    // subkey. The Installer folder list is not part of the total, and ScanInstallerFolders makes
    // no SetCurKey call either.
    int64_t n = SubKeyCount(HKEY_LOCAL_MACHINE, L"SOFTWARE") + SubKeyCount(HKEY_CURRENT_USER, L"Software");
    if (scanner.Is64())
        n += SubKeyCount(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node") +
             SubKeyCount(HKEY_CURRENT_USER, L"Software\\Wow6432Node");
    for (const TUserInfo* u : RegScanner::OtherLoadedProfiles()) {
        n += SubKeyCount(HKEY_USERS, u->Sid + L"\\Software");
        if (scanner.Is64()) n += SubKeyCount(HKEY_USERS, u->Sid + L"\\Software\\Wow6432Node");
    }
    return n;
}

std::vector<std::wstring> SoftwareTemporaryExclusions(RegScanner::TRegScanner& scanner) {
    // App Paths is examined by ScanAppPaths, so leaving it in this category could report the same
    // entry twice. The last entry added below, "\Microsoft\", is a path fragment, whereas the
    // others are key paths starting at SOFTWARE.
    std::vector<std::wstring> v = {L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths",
                                   L"SOFTWARE\\Microsoft\\Windows\\Help", L"SOFTWARE\\Microsoft\\Windows\\Html Help"};
    if (scanner.Is64()) {
        v.push_back(L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\Help");
        v.push_back(L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\Html Help");
    }
    v.push_back(L"SOFTWARE\\Classes");
    v.push_back(L"\\Microsoft\\");
    return v;
}

void RunSoftware(RegScanner::TRegScanner& scanner) {
    ScanMachineSoftware(scanner);
    if (scanner.Is64()) ScanMachineSoftwareWow(scanner);
    ScanUserSoftware(scanner, nullptr);
    ScanUserSoftwareWow(scanner, nullptr);
    for (const TUserInfo* u : RegScanner::OtherLoadedProfiles()) {
        ScanUserSoftware(scanner, u);
        if (scanner.Is64()) ScanUserSoftwareWow(scanner, u);
    }
    // Must come before ScanInstallerFolders: the Installer\Folders path contains "\Microsoft\",
    // which is on the temporary exclusion list. It must also stay after the walks above, which
    // rely on those exclusions.
    scanner.RemoveTemporaryExclusions();
    ScanInstallerFolders(scanner);
}

void ScanMachineSoftware(RegScanner::TRegScanner& scanner) {
    SoftwareWalk(scanner, HKEY_LOCAL_MACHINE, L"Software", L"SOFTWARE", L"", true, nullptr);
}

void ScanMachineSoftwareWow(RegScanner::TRegScanner& scanner) {
    SoftwareWalk(scanner, HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node", L"SOFTWARE\\Wow6432Node", L"", false,
                 nullptr);
}

void ScanUserSoftware(RegScanner::TRegScanner& scanner, const TUserInfo* user) {
    UserWalk(scanner, user, L"Software");
}

void ScanUserSoftwareWow(RegScanner::TRegScanner& scanner, const TUserInfo* user) {
    UserWalk(scanner, user, L"Software\\Wow6432Node");
}

void ScanInstallerFolders(RegScanner::TRegScanner& scanner) {
    if (!scanner.CheckPoint()) return;
    for (const auto& v : ValueNames(HKEY_LOCAL_MACHINE, kInstallerFolders)) {
        // Here too the value name holds the path. The data is not read, and the result carries an
        // empty text for it.
        const std::wstring path = RegPathCheck::ExtractDataFile(v, true);
        if (path.empty() || RegPathCheck::FileExistsWow(path)) continue;
        scanner.AddResult(HKEY_LOCAL_MACHINE, kInstallerFolders, v, L"", true, scanner.CurType(), kRemoveValue,
                          ReasonText(L"FileNotExist", L"File(Folder) does not exist.") + path, L"");
    }
}

// ---- Application Paths -------------------------------------------------------------------------

int64_t AppPathKeyCount(RegScanner::TRegScanner& scanner) {
    const std::wstring compat = kCompat;
    // App Paths has one subkey per program, so subkeys are counted; the compatibility lists have
    // one value per program, so values are counted. The places must stay the same as those visited
    // by RunAppPaths, or the total no longer fits the work.
    int64_t n = SubKeyCount(HKEY_LOCAL_MACHINE, kAppPaths);
    if (scanner.Is64()) n += SubKeyCount(HKEY_LOCAL_MACHINE, kAppPathsWow);
    n += ValueCount(HKEY_LOCAL_MACHINE, compat + L"Layers");
    for (const wchar_t* k : {L"Compatibility Assistant\\Persisted", L"Compatibility Assistant\\Store", L"Layers"})
        n += ValueCount(HKEY_CURRENT_USER, compat + k);
    for (const TUserInfo* u : RegScanner::OtherLoadedProfiles())
        for (const wchar_t* k : {L"Compatibility Assistant\\Persisted", L"Compatibility Assistant\\Store", L"Layers"})
            n += ValueCount(HKEY_USERS, u->Sid + L"\\" + compat + k);
    return n;
}

void RunAppPaths(RegScanner::TRegScanner& scanner) {
    const std::wstring compat = kCompat;
    ScanAppPaths(scanner, HKEY_LOCAL_MACHINE, kAppPaths, nullptr);
    if (scanner.Is64()) ScanAppPaths(scanner, HKEY_LOCAL_MACHINE, kAppPathsWow, nullptr);
    ScanAppCompatList(scanner, HKEY_LOCAL_MACHINE, compat + L"Layers", nullptr);
    for (const wchar_t* k : {L"Compatibility Assistant\\Persisted", L"Compatibility Assistant\\Store", L"Layers"})
        ScanAppCompatList(scanner, HKEY_CURRENT_USER, compat + k, nullptr);
    for (const TUserInfo* u : RegScanner::OtherLoadedProfiles())
        for (const wchar_t* k : {L"Compatibility Assistant\\Persisted", L"Compatibility Assistant\\Store", L"Layers"})
            ScanAppCompatList(scanner, HKEY_USERS, u->Sid + L"\\" + compat + k, u);
}

// Takes each program's path from the default value or, failing that, from "Path", and reports the
// entry when the file cannot be found. Keys without any content are reported as empty nodes, and
// keys that yield no path are passed over.
void ScanAppPaths(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key, const TUserInfo* user) {
    const bool macros = MacrosFor(user);
    const std::wstring detail = ProfileDetail(user);
    for (const auto& s : KeyNames(rootKey, key)) {
        if (!scanner.CheckPoint()) return;
        const std::wstring k = key + L"\\" + s;
        scanner.SetCurKey(ItemPath(rootKey, key, s), true);
        if (RegPathCheck::IsEmptyKeyTree(rootKey, k)) {
            scanner.AddResult(rootKey, k, L"", L"", true, scanner.CurType(), kRemoveKey,
                              ReasonText(L"NodeEmpty", L"Empty Node"), detail);
            continue;
        }
        std::wstring valueName;
        std::wstring text = ReadText(rootKey, k, L"");
        // A default value without a backslash is empty or a bare name such as "app.exe" and gives
        // no location, so "Path" is used if it exists. valueName then records which value the
        // result refers to; it stays empty for the default value.
        if (text.find(L'\\') == std::wstring::npos && RegScanDefine::WowRegValueExists(rootKey, k, L"path", true)) {
            valueName = L"Path";
            text = ReadText(rootKey, k, L"Path");
        }
        std::wstring path = RegPathCheck::ExtractDataFile(text, macros);
        // "Path" may hold just a folder. With key "app.exe" and Path "C:\Tools", the file tested
        // is "C:\Tools\app.exe"; a path that already has an extension is left alone.
        if (valueName == L"Path" && !path.empty() && !HasExtension(path))
            path = RegScanDefine::AddBackslash(path) + s;
        if (path.empty()) continue;
        // With up to two values, for instance the default and "Path", the whole key is proposed
        // for removal. With three or more the key holds other data, so only the value in question
        // is.
        const int32_t kind = ValueCount(rootKey, k) <= 2 ? kRemoveKey : kRemoveValue;
        // Asked before the file test, because a file on a drive that is not available would look
        // missing. Such entries are added with false where the missing ones have true, and with a
        // reason text that includes the drive kind.
        const std::wstring offline = OfflineDriveKind(path);
        if (!offline.empty())
            scanner.AddResult(rootKey, k, valueName, text, false, scanner.CurType(), kind,
                              FileNotExist1(path, offline), detail);
        else if (!RegPathCheck::FileExistsWow(path))
            scanner.AddResult(rootKey, k, valueName, text, true, scanner.CurType(), kind,
                              ReasonText(L"FileNotExist", L"File(Folder) does not exist.") + path, detail);
    }
}

void ScanAppCompatList(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key,
                       const TUserInfo* user) {
    const bool macros = MacrosFor(user);
    const std::wstring detail = ProfileDetail(user);
    // Data under "Persisted" is read as a number and in the other lists as text. This only affects
    // what the result shows, since the program path comes from the value name.
    const bool persisted = key.find(L"Persisted") != std::wstring::npos;
    for (const auto& v : ValueNames(rootKey, key)) {
        if (!scanner.CheckPoint()) return;
        scanner.SetCurKey(ItemPath(rootKey, key, v), true);
        const std::wstring path = RegPathCheck::ExtractDataFile(v, macros);
        if (path.empty() || RegPathCheck::FileExistsWow(path)) continue;
        const std::wstring data =
            persisted ? Decimal(RegScanDefine::WowRegReadInteger(rootKey, key, v, true, 0xFFFFFFFFu))
                      : ReadText(rootKey, key, v);
        scanner.AddResult(rootKey, key, v, data, true, scanner.CurType(), kRemoveValue,
                          ReasonText(L"FileNotExist", L"File(Folder) does not exist."), detail);
    }
}

// ---- Shared DLL --------------------------------------------------------------------------------

int64_t SharedDllKeyCount(RegScanner::TRegScanner& scanner) {
    // Both lists are counted under the same 64-bit condition that ScanSharedDlls uses.
    int64_t n = RegPathCheck::CountTreeValues(HKEY_LOCAL_MACHINE, kSharedDlls, true);
    if (scanner.Is64()) n += RegPathCheck::CountTreeValues(HKEY_LOCAL_MACHINE, kSharedDllsWow, true);
    return n;
}

void ScanSharedDlls(RegScanner::TRegScanner& scanner) {
    SharedDllList(scanner, kSharedDlls);
    if (scanner.Is64()) SharedDllList(scanner, kSharedDllsWow);
}

}  // namespace RegCheckSoftware
