/*
 * Checks a mixed set of registry areas: entries whose help, font, sound, firewall or MUI file is
 * gone, history lists, debugger entries and empty sound-event keys. Each category has a count
 * function for the progress total and a Run or Scan function that walks its keys. A walk stops
 * when CheckPoint refuses, publishes its place with SetCurKey and hands findings to the scanner's
 * AddResult, which is also told whether the value or the whole key is meant. History values are
 * reported simply because they exist, while file entries go through path extraction and a test on
 * disk.
 */
#include "engines/RegCheckMisc.h"

#include "classlib/SysUtils.h"
#include "engines/RegCheckCommon.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"

using namespace RegCheckCommon;
using RegScanDispatch::ReasonText;

namespace RegCheckMisc {

namespace {

const wchar_t* const kHelp = L"SOFTWARE\\Microsoft\\Windows\\Help";
const wchar_t* const kHtmlHelp = L"SOFTWARE\\Microsoft\\Windows\\Html Help";
// The 32-bit branches are spelled out as WOW6432Node paths and are counted and walked only when
// the scanner's Is64 is true.
const wchar_t* const kHelpWow = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\Help";
const wchar_t* const kHtmlHelpWow = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\Html Help";
// Ends in a backslash because the entries of kFirewallLists are appended to it directly.
const wchar_t* const kFirewallBase = L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\";
// Two formats share this array. ScanFirewallList recognizes the rule format by the ending
// "FirewallRules", so another list of rules would need that ending too.
const wchar_t* const kFirewallLists[] = {L"DomainProfile\\AuthorizedApplications\\List",
                                         L"StandardProfile\\AuthorizedApplications\\List", L"FirewallRules"};
const wchar_t* const kFonts = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const wchar_t* const kFontsWow = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const wchar_t* const kSoundsDefault = L".DEFAULT\\AppEvents\\Schemes\\Apps";
const wchar_t* const kSoundsUser = L"AppEvents\\Schemes\\Apps";
const wchar_t* const kTypedUrls = L"Software\\Microsoft\\Internet Explorer\\TypedURLs";
const wchar_t* const kIfeo = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
const wchar_t* const kIfeoWow =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
// The two MUI caches are treated differently: ScanMuiCache looks here for programs that are gone,
// while ScanMruLists reports drive-path entries of kShellNoRoamMui as history.
const wchar_t* const kMuiCache = L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
const wchar_t* const kShellNoRoamMui = L"Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache";
const wchar_t* const kUserAssist = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\UserAssist";

std::wstring RootName(HKEY root) { return RegScanDefine::RootKeyName(root); }

std::wstring MruReason() { return ReasonText(L"MRULists", L"User MRU Lists"); }

// The history lists of one profile.
struct TMruWalk {
    RegScanner::TRegScanner& Scanner;
    // Keys handed to the methods are relative to this root, so for another profile they must
    // already begin with its SID.
    HKEY Root;
    // Null stands for the current user; the walk itself only passes it on to CheckValueReferences.
    const TUserInfo* User;
    std::wstring Detail;

    // Reports each value of the key without looking at any file, since the entry itself is the
    // history.
    void ReportValues(const std::wstring& key) {
        const std::wstring shown = RootName(Root) + L"\\" + key;
        Scanner.SetCurKey(shown, true);
        for (const auto& [v, text] : ValueTexts(Root, key)) {
            Scanner.SetCurKey(shown, false);
            // This leaves only the current key; ScanKey asks CheckPoint again before its next
            // subkey, which ends the walk.
            if (!Scanner.CheckPoint()) return;
            Scanner.AddResult(Root, key, v, text, true, Scanner.CurType(), kRemoveValue, MruReason(),
                              Detail);
        }
    }

    // Handles two shapes of history. An ordinary list is reported with its own values and those of
    // its direct subkeys, for example RecentDocs and RecentDocs\.txt. UserAssist is instead walked
    // to its full depth, and a key's values are reported only if its path fits the pattern.
    void ScanKey(const std::wstring& key) {
        // Searched for anywhere in the path, because a profile's key has the SID in front and the
        // recursion passes longer keys that must still count as UserAssist.
        const bool userAssist = key.find(kUserAssist) != std::wstring::npos;
        // Below UserAssist only the Count keys hold history; the pattern is matched on the key as
        // stored, so a profile's key (it begins with the SID) never matches.
        if (!userAssist || RegScanDefine::WildcardMatch(key, std::wstring(kUserAssist) + L"\\*\\Count"))
            ReportValues(key);
        for (const auto& s : KeyNames(Root, key)) {
            if (!Scanner.CheckPoint()) return;
            const std::wstring p = RegScanDefine::AddBackslash(key) + s;
            Scanner.SetCurKey(RootName(Root) + L"\\" + p, true);
            if (userAssist) {
                // The child goes through ScanKey again, so "UserAssist\{id}" is only walked and
                // "UserAssist\{id}\Count" below it is reported.
                ScanKey(p);
            } else {
                ReportValues(p);
                if (!classlib::Trim(s).empty()) Scanner.CheckValueReferences(Root, p, User);
            }
        }
    }
};

// True for a name that starts with a drive letter from C to Z, in either case, and a colon. It
// needs at least four characters: "c:\a" passes, while "C:\" and "A:\x.exe" do not. The length
// test comes first, so the two index reads stay in range.
bool IsDriveLetterName(const std::wstring& v) {
    if (v.size() <= 3 || v[1] != L':') return false;
    const wchar_t c = towupper(v[0]);
    return c >= L'C' && c <= L'Z';
}

// The program of a MUI-cache value name. Newer systems append the cached attribute to the program
// (".FriendlyAppName", ".ApplicationCompany"); without it the name is the program itself.
std::wstring MuiProgramName(const std::wstring& valueName) {
    for (const wchar_t* suffix : {L".FriendlyAppName", L".ApplicationCompany"}) {
        const size_t n = wcslen(suffix);
        // The name must be longer than the suffix, so something is left after the cut, and case is
        // ignored. "C:\a\tool.exe.FriendlyAppName" has 29 characters and the suffix 16, which
        // leaves the 13 of "C:\a\tool.exe".
        if (valueName.size() > n && classlib::SameText(valueName.substr(valueName.size() - n), suffix))
            return valueName.substr(0, valueName.size() - n);
    }
    return valueName;
}

// A null pointer and a profile record flagged as the current user mean the same thing here.
bool IsCurrentProfile(const TUserInfo* user) { return user == nullptr || user->IsCurrentUser; }

// Belongs together with ProfileRoot: no prefix below HKEY_CURRENT_USER, the SID and a backslash
// below HKEY_USERS. The pointer is followed only when IsCurrentProfile is false, which rules out
// null.
std::wstring ProfilePrefix(const TUserInfo* user) { return IsCurrentProfile(user) ? std::wstring() : user->Sid + L"\\"; }

HKEY ProfileRoot(const TUserInfo* user) { return IsCurrentProfile(user) ? HKEY_CURRENT_USER : HKEY_USERS; }

}  // namespace

// ---- Help Files --------------------------------------------------------------------------------

int64_t HelpKeyCount(RegScanner::TRegScanner& scanner) {
    int64_t n = ValueCount(HKEY_LOCAL_MACHINE, kHtmlHelp) + ValueCount(HKEY_LOCAL_MACHINE, kHelp);
    if (scanner.Is64()) n += ValueCount(HKEY_LOCAL_MACHINE, kHtmlHelpWow) + ValueCount(HKEY_LOCAL_MACHINE, kHelpWow);
    return n;
}

void RunHelpFiles(RegScanner::TRegScanner& scanner) {
    ScanHelpList(scanner, HKEY_LOCAL_MACHINE, kHelp);
    ScanHelpList(scanner, HKEY_LOCAL_MACHINE, kHtmlHelp);
    if (scanner.Is64()) {
        ScanHelpList(scanner, HKEY_LOCAL_MACHINE, kHelpWow);
        ScanHelpList(scanner, HKEY_LOCAL_MACHINE, kHtmlHelpWow);
    }
}

void ScanHelpList(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key) {
    // The value names are help-file names, the data their folders.
    for (const auto& [v, text] : ValueTexts(rootKey, key)) {
        if (!scanner.CheckPoint()) return;
        scanner.SetCurKey(ItemPath(rootKey, key, v), true);
        std::wstring path = RegPathCheck::ExtractDataFile(text, true);
        // Without a folder there is nothing to join the file name to, so the entry is left alone.
        if (path.empty()) continue;
        // From here on path means the file and no longer its folder: the value "tool.chm" with the
        // data "C:\Help" gives "C:\Help\tool.chm".
        path = classlib::Trim(RegScanDefine::AddBackslash(path) + v);
        // Asked before the file test, so a help file on a drive that is not present gets the
        // offline reason instead of being called missing.
        const std::wstring offline = OfflineDriveKind(path);
        if (!offline.empty())
            scanner.AddResult(rootKey, key, v, text, false, scanner.CurType(), kRemoveValue,
                              FileNotExist1(path, offline), L"");
        else if (!RegPathCheck::FileExistsWow(path))
            scanner.AddResult(rootKey, key, v, text, true, scanner.CurType(), kRemoveValue,
                              ReasonText(L"HFileNotExist", L"Help File(Folder) does not exist.") + path, L"");
    }
}

// ---- Firewall Settings -------------------------------------------------------------------------

int64_t FirewallKeyCount(RegScanner::TRegScanner&) {
    int64_t n = 0;
    for (const wchar_t* k : kFirewallLists)
        n += RegPathCheck::CountTreeValues(HKEY_LOCAL_MACHINE, std::wstring(kFirewallBase) + k, true);
    return n;
}

void RunFirewall(RegScanner::TRegScanner& scanner) {
    for (const wchar_t* k : kFirewallLists) ScanFirewallList(scanner, HKEY_LOCAL_MACHINE, std::wstring(kFirewallBase) + k);
}

// Returns the program of one rule, or an empty text when it names none. A rule is a list of parts
// separated by bars: "v2.0|Action=Allow|App=C:\a\b.exe|" is cut at each bar until the third part
// matches, and its path is extracted. The result is in lower case, which does not matter for the
// file test because Windows file names normally ignore case.
std::wstring ExtractFirewallRuleApp(const std::wstring& ruleText) {
    const std::wstring rule = classlib::LowerCase(ruleText);
    size_t start = 0;
    for (;;) {
        const size_t bar = rule.find(L'|', start);
        // The last part has no bar behind it, so it runs to the end of the text.
        const std::wstring part = rule.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start);
        // compare looks at no more characters than the part has, so an empty or very short part
        // simply does not match.
        if (part.compare(0, 4, L"app=") == 0) {
            const std::wstring app = part.substr(4);
            // "system" stands for the operating system and not for a file, so it must not reach
            // the file test. The first "app=" part decides; later ones are not looked at.
            if (app.empty() || app == L"system") return {};
            return RegPathCheck::ExtractDataFile(app, true);
        }
        if (bar == std::wstring::npos) return {};
        start = bar + 1;
    }
}

void ScanFirewallList(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key) {
    // RunFirewall goes through its lists without asking about an abort, so it is asked here before
    // the values are read.
    if (scanner.Aborted()) return;
    // Lower case makes the test independent of how the caller spells the key.
    const bool rules = classlib::LowerCase(key).ends_with(L"firewallrules");
    for (const auto& [v, text] : ValueTexts(rootKey, key)) {
        if (!scanner.CheckPoint()) return;
        scanner.SetCurKey(RootName(rootKey) + L"\\" + key, true);
        // A program list names its programs in the value names; a rule carries its program inside.
        const std::wstring path = rules ? ExtractFirewallRuleApp(text) : RegPathCheck::ExtractDataFile(v, true);
        // A program that exists is passed over before the drive is looked at, so one found on a
        // CD/DVD drive gives no finding. Rules without a program end here too.
        if (path.empty() || RegPathCheck::FileExistsWow(path)) continue;
        const std::wstring offline = OfflineDriveKind(path);
        if (!offline.empty())
            scanner.AddResult(rootKey, key, v, text, false, scanner.CurType(), kRemoveValue,
                              FileNotExist1(path, offline), L"");
        else
            scanner.AddResult(rootKey, key, v, text, true, scanner.CurType(), kRemoveValue,
                              ReasonText(L"FileNotExist", L"File(Folder) does not exist.") + L" " + path, L"");
    }
}

// ---- Fonts -------------------------------------------------------------------------------------

int64_t FontKeyCount(RegScanner::TRegScanner& scanner) {
    int64_t n = ValueCount(HKEY_LOCAL_MACHINE, kFonts);
    if (scanner.Is64()) n += ValueCount(HKEY_LOCAL_MACHINE, kFontsWow);
    return n;
}

void RunFonts(RegScanner::TRegScanner& scanner) {
    ScanFonts(scanner, kFonts);
    if (scanner.Is64()) ScanFonts(scanner, kFontsWow);
}

void ScanFonts(RegScanner::TRegScanner& scanner, const std::wstring& key) {
    for (const auto& [v, data] : ValueTexts(HKEY_LOCAL_MACHINE, key)) {
        if (!scanner.CheckPoint()) return;
        scanner.SetCurKey(L"HKEY_LOCAL_MACHINE\\" + key + L"\\" + v, true);
        // A bare file name lies in the Windows fonts folder.
        const std::wstring full =
            data.find(L":\\") == std::wstring::npos
                ? RegScanDefine::AddBackslash(RegPathCheck::ExpandEnvStrShort(L"%SystemRoot%")) + L"fonts\\" + data
                : data;
        // If %SystemRoot% is C:\Windows, the data "arial.ttf" is tested as
        // "C:\Windows\fonts\arial.ttf", while "D:\f\x.ttf" contains ":\" and is tested as it
        // stands.
        const std::wstring path = RegPathCheck::ExtractDataFile(full, true);
        if (!path.empty() && !RegPathCheck::FileExistsWow(path))
            scanner.AddResult(HKEY_LOCAL_MACHINE, key, v, data, true, scanner.CurType(), kRemoveValue,
                              ReasonText(L"Fontsnotexist", L"Fonts File does not exist."), L"");
    }
}

// ---- User MRU Lists ----------------------------------------------------------------------------

const wchar_t* const MruKeys[] = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSaveMRU",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSavePidlMRU",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\LastVisitedPidlMRU",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\LastVisitedPidlMRULegacy",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\LastVisitedMRU",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Wordpad\\Recent File List",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\PrnPortsMRU",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FindComputerMRU",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StreamMRU",
    L"Software\\Microsoft\\Search Assistant\\ACMru\\5647",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\TypedPaths",
    L"Software\\Microsoft\\Search Assistant\\ACMru\\5604",
    L"Software\\Microsoft\\Search Assistant\\ACMru\\5603",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\WordWheelQuery",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Map Network Drive MRU",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\UserAssist",
};
// Derived from the array, so a new path needs no change here. It must go before UserAssist,
// however, because ListedMruKeys drops the last entry by position.
const int MruKeyCount = static_cast<int>(sizeof(MruKeys) / sizeof(MruKeys[0]));

namespace {
// A deep scan takes all 18 paths, any other level the first 17, which leaves out UserAssist. The
// estimate and the walk both use this limit and so cover the same lists.
int ListedMruKeys(const RegScanner::TRegScanner& scanner) {
    return scanner.ScanLevel == slDeep ? MruKeyCount : MruKeyCount - 1;
}

// Counts subkeys, although the walk also reports values, and leaves out the shell's program cache;
// it only feeds the progress estimate.
int64_t ProfileMruCount(const RegScanner::TRegScanner& scanner, const TUserInfo* user) {
    int64_t n = 0;
    for (int i = 0; i < ListedMruKeys(scanner); ++i)
        n += RegPathCheck::WowRegSubKeyCount(ProfileRoot(user), ProfilePrefix(user) + MruKeys[i], true);
    return n;
}
}  // namespace

int64_t MruKeyCountEstimate(RegScanner::TRegScanner& scanner) {
    int64_t n = ProfileMruCount(scanner, nullptr);
    for (const TUserInfo* u : RegScanner::OtherLoadedProfiles()) n += ProfileMruCount(scanner, u);
    return n;
}

void RunMruLists(RegScanner::TRegScanner& scanner) {
    ScanMruLists(scanner, nullptr);
    for (const TUserInfo* u : RegScanner::OtherLoadedProfiles()) ScanMruLists(scanner, u);
}

void ScanMruLists(RegScanner::TRegScanner& scanner, const TUserInfo* user) {
    const HKEY root = ProfileRoot(user);
    const std::wstring prefix = ProfilePrefix(user);
    // The profile record is read only when it is not the current user's, so a null pointer never
    // gets that far.
    const std::wstring detail = IsCurrentProfile(user) ? RegScanner::CurrentUserName() : user->UserName;
    TMruWalk walk{scanner, root, user, detail};
    for (int i = 0; i < ListedMruKeys(scanner); ++i) {
        // ScanKey returns nothing, so an abort inside it has to be noticed here before the next
        // list starts.
        if (scanner.Aborted()) return;
        walk.ScanKey(prefix + MruKeys[i]);
    }
    // The shell's cache of program names: entries of drive paths are history too.
    scanner.SetCurKey(std::wstring(L"HKEY_CURRENT_USER\\") + kShellNoRoamMui, true);
    const std::wstring key = prefix + kShellNoRoamMui;
    const bool macros = MacrosFor(user);
    for (const auto& [v, text] : ValueTexts(root, key)) {
        scanner.SetCurKey(RootName(root) + L"\\" + key, true);
        if (!scanner.CheckPoint()) return;
        const std::wstring path = RegPathCheck::ExtractDataFile(text, macros);
        // The value name alone decides. The data only supplies the path shown with the finding,
        // and no file is tested, because an entry counts as history even if its program still
        // exists.
        if (IsDriveLetterName(v))
            scanner.AddResult(root, key, v, path, true, scanner.CurType(), kRemoveValue, MruReason(), detail);
    }
}

// ---- Sound and AppEvents -----------------------------------------------------------------------

int64_t SoundKeyCount(RegScanner::TRegScanner&) {
    return TreeSubKeyCount(HKEY_USERS, kSoundsDefault) + TreeSubKeyCount(HKEY_CURRENT_USER, kSoundsUser);
}

void ScanSounds(RegScanner::TRegScanner& scanner) {
    ScanSoundEvents(scanner, HKEY_USERS, kSoundsDefault);
    ScanSoundEvents(scanner, HKEY_CURRENT_USER, kSoundsUser);
}

// Walks the tree below key and judges only its leaves. In "Apps\.Default\SystemExit\.Current" the
// first levels have subkeys and are just passed through, while the last one holds the sound file
// in its default value.
void ScanSoundEvents(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key) {
    if (!scanner.CheckPoint()) return;
    const std::wstring k = RegScanDefine::AddBackslash(key);
    for (const auto& s : KeyNames(rootKey, key)) {
        if (!scanner.CheckPoint()) return;
        const std::wstring sub = k + s;
        scanner.SetCurKey(RootName(rootKey) + L"\\" + sub, true);
        // A key with subkeys is entered and its own default value is not read. The name must not
        // be empty, or the recursion would not get any deeper.
        if (RegPathCheck::WowRegSubKeyCount(rootKey, sub, true) > 0 && !s.empty()) {
            ScanSoundEvents(scanner, rootKey, sub);
            continue;
        }
        std::wstring text;
        if (!RegScanDefine::WowRegReadText(rootKey, sub, L"", true, text)) continue;
        const std::wstring path = RegPathCheck::ExtractDataFile(text, true);
        // An event without a sound gives no path and is no finding. The finding is for the unnamed
        // value only, so the event's key is meant to stay.
        if (!path.empty() && !RegPathCheck::FileExistsWow(path))
            scanner.AddResult(rootKey, sub, L"", text, true, scanner.CurType(), kRemoveValue,
                              ReasonText(L"SoundFilenotexist", L"Sound File does not exist."), L"");
    }
}

// ---- IE Url History ----------------------------------------------------------------------------

int64_t TypedUrlKeyCount(RegScanner::TRegScanner&) { return ValueCount(HKEY_CURRENT_USER, kTypedUrls); }

// Reports each typed address without a test, for the current user only.
void ScanTypedUrls(RegScanner::TRegScanner& scanner) {
    const std::wstring reason = RegScanDefine::GetTranslation(L"type", L"IEUrlHistory", L"IE Url History");
    for (const auto& [v, text] : ValueTexts(HKEY_CURRENT_USER, kTypedUrls)) {
        if (!scanner.CheckPoint()) return;
        scanner.SetCurKey(ItemPath(HKEY_CURRENT_USER, kTypedUrls, v), true);
        scanner.AddResult(HKEY_CURRENT_USER, kTypedUrls, v, text, true,
                          scanner.CurType(), kRemoveValue, reason, L"");
    }
}

// ---- Image File Execution Options --------------------------------------------------------------

int64_t IfeoKeyCount(RegScanner::TRegScanner& scanner) {
    int64_t n = SubKeyCount(HKEY_LOCAL_MACHINE, kIfeo);
    if (scanner.Is64()) n += SubKeyCount(HKEY_LOCAL_MACHINE, kIfeoWow);
    return n;
}

void RunIfeo(RegScanner::TRegScanner& scanner) {
    ScanIfeo(scanner, kIfeo);
    if (scanner.Is64()) ScanIfeo(scanner, kIfeoWow);
}

void ScanIfeo(RegScanner::TRegScanner& scanner, const std::wstring& key) {
    for (const auto& s : KeyNames(HKEY_LOCAL_MACHINE, key)) {
        if (!scanner.CheckPoint()) return;
        const std::wstring sub = key + L"\\" + s;
        scanner.SetCurKey(L"HKEY_LOCAL_MACHINE\\" + sub, true);
        // Each subkey is named after a program, and Windows starts the command in its Debugger
        // value in place of that program. An entry with any text there is reported, whether or not
        // the debugger exists. Value names ignore case, so the two spellings used here mean the
        // same value.
        const std::wstring debugger = ReadText(HKEY_LOCAL_MACHINE, sub, L"debugger");
        if (debugger.empty()) continue;
        // The subkey "notepad.exe" with the debugger "C:\x.exe" gives "notepad.exe has been
        // hijacked by C:\x.exe." followed by the advice. The finding is for the whole subkey,
        // including other options stored in it.
        scanner.AddResult(HKEY_LOCAL_MACHINE, sub, L"Debugger", debugger, true, scanner.CurType(), kRemoveKey,
                          ReasonText(L"Hijacking", L"%s has been hijacked by %s.", {s, debugger}) +
                              ReasonText(L"Trojan",
                                         L"This is typical behavior of the Trojan. We strongly recommend that you "
                                         L"immediately remove the entry and use anti-virus software to scan your "
                                         L"computer."),
                          L"");
    }
}

// ---- Empty Key ---------------------------------------------------------------------------------

int64_t EmptyKeyCount(RegScanner::TRegScanner&) { return SubKeyCount(HKEY_USERS, L""); }

// Full key names with wildcards, beginning with the root. This only returns the patterns; nothing
// is excluded until they are put to use.
std::vector<std::wstring> EmptyKeyTemporaryExclusions(RegScanner::TRegScanner&) {
    return {L"HKEY_USERS\\*\\Software\\Microsoft", L"HKEY_USERS\\*\\Classes",  L"HKEY_USERS\\*\\Software\\Policies",
            L"HKEY_USERS\\*\\Printers",            L"HKEY_USERS\\.DEFAULT",    L"HKEY_USERS\\*\\Software",
            L"HKEY_USERS\\*\\SYSTEM",              L"HKEY_USERS\\*Wow6432Node"};
}

void RunEmptyKeys(RegScanner::TRegScanner& scanner) { ScanEmptyKeys(scanner, L""); }

void ScanEmptyKeys(RegScanner::TRegScanner& scanner, const std::wstring& key) {
    if (!scanner.CheckPoint()) return;
    for (const auto& s : KeyNames(HKEY_USERS, key)) {
        if (!scanner.CheckPoint()) return;
        // A key that may not be reported is not entered either, so its whole branch is left out.
        if (!scanner.CanReport(HKEY_USERS, key, s)) continue;
        // The names directly below HKEY_USERS are the hives themselves. They are only entered,
        // never reported as empty, and their path takes no leading backslash. Only this level
        // passes true to SetCurKey, once a hive has been walked, which fits EmptyKeyCount counting
        // just the top-level keys.
        if (key.empty()) {
            const std::wstring shown = L"HKEY_USERS\\" + s;
            scanner.SetCurKey(shown, false);
            ScanEmptyKeys(scanner, s);
            scanner.SetCurKey(shown, true);
            continue;
        }
        // For example, "S-1\AppEvents\Schemes" fits the pattern below and is reported if empty,
        // while "S-1\Software" is only entered. A reported key is not walked further, so its empty
        // subkeys do not add findings of their own.
        const std::wstring sub = key + L"\\" + s;
        scanner.SetCurKey(L"HKEY_USERS\\" + sub, false);
        // Only the sound-event branches are reported; every other key is only walked.
        if (RegScanDefine::WildcardMatch(sub, L"*\\AppEvents\\*") && RegPathCheck::IsEmptyKeyTree(HKEY_USERS, sub))
            scanner.AddResult(HKEY_USERS, sub, L"", L"", true, _EMPTY, kRemoveKey,
                              ReasonText(L"EmptyKey", L"Empty Keys"), L"");
        else
            ScanEmptyKeys(scanner, sub);
    }
}

// ---- MUI Cache ---------------------------------------------------------------------------------

int64_t MuiCacheKeyCount(RegScanner::TRegScanner&) {
    int64_t n = ValueCount(HKEY_CURRENT_USER, kMuiCache);
    for (const TUserInfo* u : RegScanner::OtherLoadedProfiles()) n += ValueCount(HKEY_USERS, u->Sid + L"\\" + kMuiCache);
    return n;
}

void RunMuiCache(RegScanner::TRegScanner& scanner) {
    ScanMuiCache(scanner, HKEY_CURRENT_USER, kMuiCache, nullptr);
    for (const TUserInfo* u : RegScanner::OtherLoadedProfiles())
        ScanMuiCache(scanner, HKEY_USERS, u->Sid + L"\\" + kMuiCache, u);
}

// Tests the program in each value name and ignores the data except to show it. The key and user
// must belong together, since user sets the macro flag and the account name given with the
// findings.
void ScanMuiCache(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key, const TUserInfo* user) {
    const bool macros = MacrosFor(user);
    const std::wstring detail = AccountDetail(user);
    if (scanner.Aborted()) return;
    for (const auto& [v, text] : ValueTexts(rootKey, key)) {
        if (!scanner.CheckPoint()) return;
        scanner.SetCurKey(ItemPath(rootKey, key, v), true);
        // The value names are the programs ("C:\...\tool.exe.FriendlyAppName").
        const std::wstring path = RegPathCheck::ExtractDataFile(MuiProgramName(v), macros);
        if (path.empty()) continue;
        // The drive comes before the file test, so an entry on a removed drive carries the advice
        // to ignore it and is passed with false.
        const std::wstring offline = OfflineDriveKind(path);
        if (!offline.empty())
            scanner.AddResult(rootKey, key, v, text, false, scanner.CurType(), kRemoveValue,
                              DriveReason(L"MUIError1",
                                          L"Missing MUI reference, but drive \"%s\" is %s, recommend you ignore "
                                          L"this error.",
                                          path, offline),
                              detail);
        else if (!RegPathCheck::FileExistsWow(path))
            scanner.AddResult(rootKey, key, v, text, true, scanner.CurType(), kRemoveValue,
                              ReasonText(L"MUIError", L"Missing MUI reference"), detail);
    }
}

}  // namespace RegCheckMisc
