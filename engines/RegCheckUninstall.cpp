/*
 * Checks three areas: uninstall registrations, Windows services and the saved Start Menu order.
 * The first two take file paths out of registry values and report those whose file is missing; the
 * third compares registry keys with real folders on disk. Each area has a count function that
 * totals keys in advance and a scan function that walks the same keys and passes findings to
 * scanner.AddResult. CheckPoint and Aborted are asked along the way, so a scan can stop early and
 * keep what it has found.
 */
#include "engines/RegCheckUninstall.h"

#include "classlib/SysUtils.h"
#include "engines/RegCheckCommon.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"

using namespace RegCheckCommon;
using RegScanDispatch::ReasonText;

namespace RegCheckUninstall {

namespace {
const wchar_t* const kServices = L"SYSTEM\\CurrentControlSet\\services";

// True only for an existing directory; a blank path or a plain file gives false. The comparison
// with INVALID_FILE_ATTRIBUTES is needed because that value is 0xFFFFFFFF, which has the directory
// bit set and would make a missing path look like a folder.
bool FolderExists(const std::wstring& path) {
    if (classlib::Trim(path).empty()) return false;
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
}  // namespace

// ---- Uninstall Section -------------------------------------------------------------------------

std::vector<TRootKey> UninstallKeys() {
    // The Wow6432Node keys are listed without asking for 64-bit Windows. Counting and scanning
    // share this list, so a key added here reaches both.
    return {{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
            {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
            {HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
            {HKEY_CURRENT_USER, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"}};
}

int64_t UninstallKeyCount(RegScanner::TRegScanner&) {
    // One tick per registration.
    int64_t n = 0;
    for (const auto& k : UninstallKeys()) n += SubKeyCount(k.Root, k.Key);
    return n;
}

void ScanUninstall(RegScanner::TRegScanner& scanner) {
    for (const auto& k : UninstallKeys()) {
        if (scanner.Aborted()) return;
        ScanUninstallKeys(scanner, k.Root, KeyNames(k.Root, k.Key), k.Key);
    }
}

// names must be subkeys of baseKey, as the two are joined to form each registration's path. One
// registration can give several results, one for each value that points to a missing file.
void ScanUninstallKeys(RegScanner::TRegScanner& scanner, HKEY rootKey, const classlib::TStringList& names,
                       const std::wstring& baseKey) {
    const TScanType type = scanner.CurType();
    for (const auto& p : names) {
        if (!scanner.CheckPoint()) return;
        const std::wstring k = baseKey + L"\\" + p;
        scanner.SetCurKey(ItemPath(rootKey, baseKey, p), true);
        // A registration without a single value in its tree describes no program, so the key
        // itself is reported and there are no values left to look at.
        if (RegPathCheck::CountTreeValues(rootKey, k, true) == 0) {
            scanner.AddResult(rootKey, k, L"", L"", true, type, kRemoveKey,
                              ReasonText(L"invalidUnistall", L"Invalid unistall information."), L"");
            continue;
        }
        for (const auto& v : ValueNames(rootKey, k)) {
            if (!scanner.CheckPoint()) return;
            // Passes false, unlike the call for the registration above, because values are not
            // part of the total: UninstallKeyCount has one tick per registration.
            scanner.SetCurKey(ItemPath(rootKey, k, v), false);
            std::wstring text;
            if (!RegScanDefine::WowRegReadText(rootKey, k, v, true, text)) continue;
            const std::wstring path = RegPathCheck::ExtractDataFile(text, true);
            if (path.empty()) continue;
            // Without its uninstaller the registration is of no use, so a missing UninstallString
            // file proposes the whole key. A missing file in another value, such as DisplayIcon,
            // proposes just that value.
            const int32_t kind = classlib::UpperCase(v) == L"UNINSTALLSTRING" ? kRemoveKey : kRemoveValue;
            // The drive is looked at first, so a program on an unavailable drive is added with
            // false and its own reason and does not reach the file test.
            const std::wstring offline = OfflineDriveKind(path);
            if (!offline.empty())
                scanner.AddResult(rootKey, k, v, text, false, type, kind, FileNotExist1(path, offline), L"");
            else if (!RegPathCheck::FileExistsWow(path))
                scanner.AddResult(rootKey, k, v, text, true, type, kind,
                                  v + ReasonText(L"notexist", L"does not exist."), L"");
        }
    }
}

// ---- Windows Services --------------------------------------------------------------------------

int64_t ServicesKeyCount(RegScanner::TRegScanner&) { return SubKeyCount(HKEY_LOCAL_MACHINE, kServices); }

// Judges a service by its ImagePath alone. Services without a readable ImagePath are passed over,
// and a missing program proposes the whole service key although the result names the value.
void ScanServices(RegScanner::TRegScanner& scanner) {
    for (const auto& s : KeyNames(HKEY_LOCAL_MACHINE, kServices)) {
        if (!scanner.CheckPoint()) return;
        const std::wstring k = std::wstring(kServices) + L"\\" + s;
        scanner.SetCurKey(L"HKEY_LOCAL_MACHINE\\" + k, true);
        if (classlib::Trim(s).empty()) continue;
        std::wstring image;
        if (!RegScanDefine::WowRegReadText(HKEY_LOCAL_MACHINE, k, L"ImagePath", true, image)) continue;
        // Shared-process services are never judged.
        if (classlib::LowerCase(image).find(L"svchost") != std::wstring::npos) continue;
        // ImagePath can carry arguments after the program, so the file is extracted before it is
        // tested. If no path comes out, the service is not reported.
        const std::wstring path = RegPathCheck::ExtractDataFile(image, true);
        if (!path.empty() && !RegPathCheck::FileExistsWow(path))
            scanner.AddResult(HKEY_LOCAL_MACHINE, k, L"ImagePath", image, true, scanner.CurType(), kRemoveKey,
                              ReasonText(L"ServiceNotExists", L"Service program specified not exists."), L"");
    }
}

// ---- Start Menu --------------------------------------------------------------------------------

std::vector<std::wstring> MenuOrderKeys() {
    return {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu\\Programs",
            L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu2\\Programs"};
}

int64_t StartMenuKeyCount(RegScanner::TRegScanner&) {
    int64_t n = 0;
    for (const auto& k : MenuOrderKeys()) n += SubKeyCount(HKEY_CURRENT_USER, k);
    return n;
}

// Reads the shared and the personal Programs folder from the registry and compares both saved
// orders with them. One existing folder is enough to go on.
void ScanStartMenu(RegScanner::TRegScanner& scanner) {
    const std::wstring common = ReadText(HKEY_LOCAL_MACHINE,
                                         L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                                         L"Common Programs");
    const std::wstring user = ReadText(HKEY_CURRENT_USER,
                                       L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                                       L"Programs");
    // Without either folder nothing can be judged.
    if (!FolderExists(common) && !FolderExists(user)) return;
    for (const auto& k : MenuOrderKeys()) {
        if (scanner.Aborted()) return;
        ScanMenuOrder(scanner, k, user, L"", common);
    }
}

// Walks the order keys and the two folder trees in step. baseKey stays the same through the
// recursion and subPath grows, while userFolder and commonFolder already include the levels
// passed. For "Games" and then "Chess", the second call has subPath "Games" and folders ending in
// "Games", and tests "Games\Chess" below them.
void ScanMenuOrder(RegScanner::TRegScanner& scanner, const std::wstring& baseKey, const std::wstring& userFolder,
                   const std::wstring& subPath, const std::wstring& commonFolder) {
    if (!scanner.CheckPoint()) return;
    // k ends in a backslash in both cases, so that k + s below is a complete key path.
    const std::wstring k = subPath.empty() ? baseKey + L"\\" : baseKey + L"\\" + subPath + L"\\";
    for (const auto& s : KeyNames(HKEY_CURRENT_USER, k)) {
        if (!scanner.CheckPoint()) return;
        // Only the top level passes true, because StartMenuKeyCount counts just the direct subkeys
        // of the order keys.
        scanner.SetCurKey(L"HKEY_CURRENT_USER\\" + k + s, subPath.empty());
        if (s.empty()) continue;
        // A folder that is not known stays empty, so that no relative path gets tested.
        const std::wstring u = userFolder.empty() ? std::wstring() : RegScanDefine::AddBackslash(userFolder) + s;
        const std::wstring c = commonFolder.empty() ? std::wstring() : RegScanDefine::AddBackslash(commonFolder) + s;
        // A menu folder is valid if it exists in either place. Only then are its subkeys visited;
        // for an obsolete one the single result covers the key with all that lies below it.
        if (FolderExists(u) || FolderExists(c)) {
            if (RegPathCheck::WowRegSubKeyCount(HKEY_CURRENT_USER, k + s, true) > 0)
                ScanMenuOrder(scanner, baseKey, u, subPath.empty() ? s : subPath + L"\\" + s, c);
        } else {
            scanner.AddResult(HKEY_CURRENT_USER, k + s, L"", L"", true, scanner.CurType(), kRemoveKey,
                              ReasonText(L"ObsoleteStartMenuItem", L"Obsolete Start Menu Item."), L"");
        }
    }
}

}  // namespace RegCheckUninstall
