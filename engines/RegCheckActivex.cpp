/*
 * Walks the COM parts of the registry and reports, through the scanner's AddResult, references to
 * missing files or unregistered GUIDs and keys left empty; nothing is deleted here, a finding only
 * carries the kind of removal proposed. Run starts the walks: classes, type libraries and
 * interfaces at the deep level, then the class roots of the machine and of the other loaded
 * profiles. The walks share the scanner, which supplies the level, the class roots read earlier
 * and the stop signal: a false CheckPoint ends the loop that asked. KeyCount has to count the same
 * keys that the walks announce.
 */
#include "engines/RegCheckActivex.h"

#include "classlib/SysUtils.h"
#include "engines/RegCheckCommon.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanClassRoots.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"
#include "public/WowRegistry.h"

using namespace RegCheckCommon;
using RegScanDispatch::ReasonText;

namespace RegCheckActivex {

namespace {
// The default value of these subkeys names a file, so CheckFileKey can judge them all alike;
// DefaultIcon is here for that reason, though it is no server.
const wchar_t* const kServerKeys[] = {L"LocalServer", L"LocalServer32", L"InprocServer", L"InprocServer32",
                                      L"DefaultIcon"};
// The default value of these subkeys of an interface is a GUID, which CheckInterfaceReference
// looks up.
const wchar_t* const kReferenceKeys[] = {L"ProxyStubClsid", L"ProxyStubClsid32", L"TypeLib", L"BaseInterface"};

std::wstring EmptyKeyText() { return ReasonText(L"EmptyKey", L"Empty Key"); }

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
}  // namespace

// Brings GUIDs written with and without braces to one form for the lookup. Blank text comes back
// unchanged, so an empty value can still be recognised by empty() afterwards.
std::wstring WrapGuid(const std::wstring& text) {
    if (text.find(L'{') == std::wstring::npos && !classlib::Trim(text).empty()) return L"{" + text + L"}";
    return text;
}

// Follows the same level test and the same profiles as Run. The walks pass true to SetCurKey once
// for each key counted here and false for single source values, so a new walk in Run needs its
// count here too.
int64_t KeyCount(RegScanner::TRegScanner& scanner) {
    // One tick per class, library and interface at the deep level, one per class root always.
    int64_t count = 0;
    if (scanner.ScanLevel == slDeep)
        count += SubKeyCount(HKEY_CLASSES_ROOT, L"CLSID") + SubKeyCount(HKEY_CLASSES_ROOT, L"TypeLib") +
                 SubKeyCount(HKEY_CLASSES_ROOT, L"Interface");
    // The empty key name stands for HKEY_CLASSES_ROOT itself, whose subkeys ScanClassRoots visits.
    count += SubKeyCount(HKEY_CLASSES_ROOT, L"");
    for (const TUserInfo* u : RegScanner::OtherLoadedProfiles())
        count += SubKeyCount(HKEY_USERS, u->Sid + L"\\Software\\Classes");
    return count;
}

void Run(RegScanner::TRegScanner& scanner) {
    if (scanner.ScanLevel == slDeep) {
        ScanClsid(scanner);
        ScanTypeLibs(scanner);
        ScanInterfaces(scanner);
    }
    ScanClassRoots(scanner, nullptr);
    for (const TUserInfo* u : RegScanner::OtherLoadedProfiles()) {
        if (scanner.Aborted()) return;
        ScanClassRoots(scanner, u);
    }
}

void ScanClsid(RegScanner::TRegScanner& scanner) {
    // Read once before the loop, so that checking a class's AppID is a search in memory and not
    // another walk of the registry.
    const classlib::TStringList appIds = KeyNames(HKEY_CLASSES_ROOT, L"AppID");
    for (const auto& c : KeyNames(HKEY_CLASSES_ROOT, L"CLSID")) {
        if (!scanner.CheckPoint()) return;
        const std::wstring k = L"CLSID\\" + c;
        scanner.SetCurKey(L"HKEY_CLASSES_ROOT\\" + k, true);
        const std::wstring appId = ReadText(HKEY_CLASSES_ROOT, k, L"AppID");
        // A class without an AppID is normal and passes; for an unknown one only the value is
        // offered for removal, the class stays.
        if (!appId.empty() && appIds.IndexOf(appId) < 0)
            scanner.AddResult(HKEY_CLASSES_ROOT, k, L"AppID", appId, true, _ACTIVEX, kRemoveValue,
                              ReasonText(L"InvalidAppID", L"The App ID referenced does not exist."), L"");
        if (RegPathCheck::IsEmptyKeyTree(HKEY_CLASSES_ROOT, k + L"\\TypeLib"))
            scanner.AddResult(HKEY_CLASSES_ROOT, k + L"\\TypeLib", L"", L"", true, _ACTIVEX, kRemoveKey,
                              EmptyKeyText(), L"");
        for (const wchar_t* sub : {L"VersionIndependentProgID", L"ProgID"}) {
            if (RegPathCheck::IsEmptyKeyTree(HKEY_CLASSES_ROOT, k + L"\\" + sub))
                scanner.AddResult(HKEY_CLASSES_ROOT, k + L"\\" + sub, L"", L"", true, _ACTIVEX, kRemoveKey,
                                  ReasonText(L"EmptyValue", L"Empty value"), L"");
        }
        // A stop inside CheckFileKey leaves only that call; the CheckPoint at the head of the
        // outer loop then ends the walk.
        for (const wchar_t* s : kServerKeys) CheckFileKey(scanner, k + L"\\" + s, false);
    }
}

// Decides in three steps: a key that cannot be read is passed over, an empty one is reported as
// empty, and otherwise the file named by the default value must exist.
void CheckFileKey(RegScanner::TRegScanner& scanner, const std::wstring& key, bool isHelpDir) {
    if (!scanner.CheckPoint()) return;
    RegScanDefine::TRegKeyInfo info;
    std::wstring text;
    if (!RegScanDefine::WowRegGetKeyInfoAndText(HKEY_CLASSES_ROOT, key, L"", info, text)) return;
    // Empty text alone is not enough, since the key may still hold other values or subkeys; only a
    // wholly empty tree is offered as an empty key.
    if (text.empty() && RegPathCheck::IsEmptyKeyTree(HKEY_CLASSES_ROOT, key)) {
        scanner.AddResult(HKEY_CLASSES_ROOT, key, L"", L"", true, _ACTIVEX, kRemoveKey,
                          isHelpDir ? ReasonText(L"EmptyHelpdirctory", L"Empty Help dirctory.") : EmptyKeyText(),
                          L"");
        return;
    }
    const std::wstring path = RegPathCheck::ExtractDataFile(text, true);
    // Text from which no path can be taken is no proof of a missing file, so it is not reported.
    if (path.empty() || RegPathCheck::FileExistsWow(path)) return;
    // Only the default value goes when the key holds more than that.
    const int32_t kind = (info.SubKeys > 0 || info.Values > 1) ? kRemoveValue : kRemoveKey;
    const std::wstring reason =
        isHelpDir ? ReasonText(L"HFileNotExist", L"Help File(Folder) does not exist.")
                  : ReasonText(L"FileNotExist", L"File(Folder) does not exist.");
    scanner.AddResult(HKEY_CLASSES_ROOT, key, L"", path, true, _ACTIVEX, kind, reason + path, L"");
}

void ScanInterfaces(RegScanner::TRegScanner& scanner) {
    for (const auto& i : KeyNames(HKEY_CLASSES_ROOT, L"Interface")) {
        if (!scanner.CheckPoint()) return;
        const std::wstring k = L"Interface\\" + i;
        scanner.SetCurKey(L"HKEY_CLASSES_ROOT\\" + k, true);
        for (const wchar_t* r : kReferenceKeys) CheckInterfaceReference(scanner, k + L"\\" + r);
    }
}

// Reports a reference whose GUID is not registered. An empty one is no finding, and only the
// default value is offered for removal, so the interface itself stays.
void CheckInterfaceReference(RegScanner::TRegScanner& scanner, const std::wstring& key) {
    if (!scanner.CheckPoint()) return;
    const std::wstring guid = WrapGuid(ReadText(HKEY_CLASSES_ROOT, key, L""));
    if (guid.empty()) return;
    // Some entries give the name IUnknown in place of a GUID. WrapGuid has made it "{IUnknown}" by
    // now, so the name is searched for within the text, in any letter case.
    if (classlib::UpperCase(guid).find(L"IUNKNOWN") != std::wstring::npos) return;
    if (!RegScanner::IsUnregisteredComId(guid)) return;
    scanner.AddResult(HKEY_CLASSES_ROOT, key, L"", guid, true, _ACTIVEX, kRemoveValue,
                      ReasonText(L"ReferActivex", L"Refers to an invalid Activex/COM entry.") + guid, L"");
}

void ScanTypeLibs(RegScanner::TRegScanner& scanner) {
    for (const auto& g : KeyNames(HKEY_CLASSES_ROOT, L"TypeLib")) {
        if (!scanner.CheckPoint()) return;
        const std::wstring lib = L"TypeLib\\" + g;
        scanner.SetCurKey(L"HKEY_CLASSES_ROOT\\" + lib, true);
        for (const auto& v : KeyNames(HKEY_CLASSES_ROOT, lib)) {
            if (!scanner.CheckPoint()) return;
            const std::wstring version = lib + L"\\" + v;
            // The help folder is checked here for each version key, whatever its name, with its
            // own reason text; CheckTypeLibSources leaves HELPDIR out, so it is not reported
            // twice.
            CheckFileKey(scanner, version + L"\\HELPDIR", true);
            // Walking the version key (not the whole library) offers each source once.
            if (!v.empty() && IsDigit(v.front()) && IsDigit(v.back()))
                CheckTypeLibSources(scanner, HKEY_CLASSES_ROOT, version);
        }
    }
}

// Checks the values of this key, then calls itself for the subkeys, so from "1.0" it comes to
// "1.0\0" and on to "1.0\0\win32", where the file of a library usually stands.
void CheckTypeLibSources(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key) {
    if (!scanner.CheckPoint()) return;
    const classlib::TStringList subKeys = KeyNames(rootKey, key);
    for (const auto& [v, text] : ValueTexts(rootKey, key)) {
        if (scanner.Aborted()) return;
        scanner.SetCurKey(ItemPath(rootKey, key, v), false);
        const std::wstring path = RegPathCheck::ExtractDataFile(text, true);
        if (path.empty()) continue;
        // The drive is asked before the file: on a drive that is offline the file cannot be found,
        // yet may be there again later. Such a finding is added with false where the missing file
        // gets true, and its text advises ignoring it.
        const std::wstring offline = OfflineDriveKind(path);
        if (!offline.empty()) {
            scanner.AddResult(rootKey, key, v, text, false, _ACTIVEX, kRemoveKey,
                              DriveReason(L"ComSourceNotExist1",
                                          L"COM Source does not exist, but drive %s is %s, recommend ignore this error ",
                                          path, offline),
                              L"");
        } else if (!RegPathCheck::FileExistsWow(path)) {
            scanner.AddResult(rootKey, key, v, text, true, _ACTIVEX, kRemoveKey,
                              ReasonText(L"ComSourceNotExist", L"COM Source does not exist.") + path, L"");
        }
    }
    for (const auto& s : subKeys) {
        if (!scanner.CheckPoint()) return;
        if (classlib::Trim(s).empty() || classlib::LowerCase(s) == L"helpdir") continue;
        CheckTypeLibSources(scanner, rootKey, key + L"\\" + s);
    }
}

// Root and prefix together name the place to walk: HKEY_CLASSES_ROOT with an empty prefix, or
// HKEY_USERS with "<Sid>\Software\Classes". The rest of the walk is the same for both, apart from
// where the key names come from.
void ScanClassRoots(RegScanner::TRegScanner& scanner, const TUserInfo* user) {
    const HKEY root = user ? HKEY_USERS : HKEY_CLASSES_ROOT;
    const std::wstring prefix = user ? user->Sid + L"\\Software\\Classes" : std::wstring();
    const std::wstring detail = ProfileDetail(user);
    // The machine's class keys were read once for the whole scan; a profile's are read here.
    if (!user) {
        for (const auto& r : scanner.ClassRoots().Roots()) {
            if (!scanner.CheckPoint()) return;
            ScanClassRoot(scanner, root, prefix, r.Name, &r.Listing, detail, user);
        }
        return;
    }
    // No earlier listing exists for a profile, so nullptr is passed and ScanClassRoot reads the
    // registry itself.
    for (const auto& x : KeyNames(root, prefix)) {
        if (!scanner.CheckPoint()) return;
        ScanClassRoot(scanner, root, prefix, x, nullptr, detail, user);
    }
}

void ScanClassRoot(RegScanner::TRegScanner& scanner, HKEY root, const std::wstring& prefix, const std::wstring& x,
                   const RegScanListing::TKeyListing* listing, const std::wstring& detail, const TUserInfo* user) {
    const std::wstring k = SubPath(prefix, x);
    scanner.SetCurKey(ItemPath(root, prefix, x), true);
    const std::wstring lower = classlib::LowerCase(x);
    // These three hold the classes, libraries and interfaces that the deep walks visit one by one,
    // so they are neither walked for values nor tested for emptiness here.
    if (lower != L"typelib" && lower != L"clsid" && lower != L"interface") {
        // An empty tree is reported, any other is walked. The walk comes first: it reads nothing
        // and reports nothing in an empty tree, and a tree in which it read a value is not
        // empty, so the emptiness test is left for the trees where it read none.
        bool readValue = false;
        // WOW6432Node is not walked for values; readValue then stays false, so it is still tested
        // for emptiness.
        if (classlib::UpperCase(x) != L"WOW6432NODE")
            readValue = listing ? scanner.CheckListedValueReferences(root, k, *listing, user)
                                : scanner.CheckValueReferences(root, k, user);
        if (!readValue && (listing ? RegScanClassRoots::IsEmptyTree(root, k, *listing)
                                   : RegPathCheck::IsEmptyKeyTree(root, k)))
            scanner.AddResult(root, k, L"", L"", true, _ACTIVEX, kRemoveKey, EmptyKeyText(), detail);
    }
    // A key that listed its subkeys without a CLSID holds none.
    if (!classlib::Trim(x).empty() && (!listing || RegScanClassRoots::MayHoldSubKey(*listing, L"CLSID")))
        CheckEmptyClsidKey(scanner, root, k + L"\\CLSID");
}

// Reports a CLSID subkey that holds nothing at all. One whose default value exists but is empty
// has a value count of 1 and is left alone.
void CheckEmptyClsidKey(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key) {
    if (!scanner.CheckPoint()) return;
    // The default value, and only when it is empty the counts, through one opening; a key that
    // does not open has neither.
    HKEY h = nullptr;
    if (WowRegistry::OpenKey(rootKey, key, RegScanDefine::ViewAccess(key, KEY_READ), h) != ERROR_SUCCESS) return;
    std::wstring text;
    RegScanDefine::ReadValueText(h, L"", text);
    DWORD subKeys = 0, values = 0;
    // The order matters: the counts are asked for only when the text is empty, and they are
    // compared only when that query succeeded, so a failed query never makes a key look empty.
    const bool empty = WrapGuid(text).empty() &&
                       RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                                        nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                       values == 0 && subKeys == 0;
    RegCloseKey(h);
    if (!empty) return;
    scanner.AddResult(rootKey, key, L"", L"", true, _ACTIVEX, kRemoveKey, ReasonText(L"EmptyCLSID", L"Empty CLSID."),
                      L"");
}

}  // namespace RegCheckActivex
