// Help files, fonts, sounds, firewall lists, debugger redirections, MUI cache, history lists, typed
// addresses and empty sound-event keys: planted entries in the real scanned places yield exactly the
// expected findings, at each level where the category differs.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include "RegCheckHarness.h"
#include "classlib/SysUtils.h"
#include "engines/RegCheckMisc.h"
#include "engines/RegScanner.h"
#include "tests/support/TestSupport.h"

using namespace regcheckstest;

namespace {

const HKEY LM = HKEY_LOCAL_MACHINE;
const HKEY CU = HKEY_CURRENT_USER;

// Stops at the full stop because the checks join the path differently: the firewall lines put a
// space before it, the history lines append it directly. Each expectation adds its own separator.
const std::wstring kNotExist = L"File(Folder) does not exist.";
// Has the drive letter built in and names no path, so it fits only entries planted on Q:. The MUI
// cache test spells out its own text for S:.
const std::wstring kOfflineQ =
    L"File(Folder) does not exist, but drive \"Q\" is Removable Disk, recommend you ignore this error.";

// Derives what a slSafe scan should give from the slNormal expectation, by dropping each line that
// holds the field "|unsafe|". The pipes are part of the search, so a path that merely contains the
// word stays in. A multiset keeps equal lines apart, so a finding reported twice would still be
// noticed.
std::multiset<std::wstring> SafeOnly(const std::multiset<std::wstring>& lines) {
    std::multiset<std::wstring> out;
    for (const auto& l : lines)
        if (l.find(L"|unsafe|") == std::wstring::npos) out.insert(l);
    return out;
}

// Gives the text form of the SID in the process token, which is the name of this user's key under
// HKEY_USERS. Any failing call leaves the result empty, so a caller has to check for that before
// building a path from it.
std::wstring CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    // TokenUser data is a TOKEN_USER structure followed by the SID it points to, all in this one
    // buffer. The buffer must therefore outlive the conversion below. A SID takes at most 68
    // bytes, so 512 is ample.
    BYTE buf[512];
    DWORD size = 0;
    std::wstring sid;
    if (GetTokenInformation(token, TokenUser, buf, sizeof(buf), &size)) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text)) {
            sid = text;
            // ConvertSidToStringSidW allocates the text and leaves it to the caller to release
            // with LocalFree. The copy into sid has to come first.
            LocalFree(text);
        }
    }
    // Reached whether or not the query and the conversion worked, so the handle is released on
    // each path on which it was opened.
    CloseHandle(token);
    return sid;
}

// The keys as a scan shows them: the key itself, and its 32-bit twin where the prefix shares the
// two (the planted value then shows in both).
std::vector<std::wstring> SeenAs(const std::wstring& key, const std::wstring& twin, const std::wstring& plantedKey,
                                 const std::wstring& plantedValue) {
    // The key itself is expected unconditionally; only the twin depends on what the registry
    // shows.
    std::vector<std::wstring> v = {key};
    // Cuts key off the front of plantedKey and looks for the rest below the twin. With key "A\B"
    // and plantedKey "A\B\x.exe" the rest is "\x.exe"; with equal strings it is empty and the twin
    // itself is asked. plantedKey must begin with key, and the value must already be planted, or
    // the twin is left out of the expectation.
    if (ValueExists(LM, twin + plantedKey.substr(key.size()), plantedValue)) v.push_back(twin);
    return v;
}

}  // namespace

// Calls the rule parser directly, without a scan. The program comes back in lower case, the first
// App= field wins when there are two, and a rule whose App= is System, blank or absent gives an
// empty string.
TEST(RegChecksMisc, FirewallRuleProgram) {
    testsupport::TempDir dir;
    const std::wstring tool = dir.WriteFile(L"Tool.exe", 4);
    struct Case {
        std::wstring Rule, Expected;
    } cases[] = {
        {L"v2.10|Action=Allow|Dir=In|App=" + tool + L"|Name=Tool|", classlib::LowerCase(tool)},
        {L"v2.10|Action=Allow|App=System|Name=Kernel|", L""},
        {L"v2.10|Action=Allow|Dir=In|Name=No program|", L""},
        {L"v2.10|App=|Name=Blank|", L""},
        {L"v2.10|Name=x|App=" + tool + L"|App=C:\\other.exe|", classlib::LowerCase(tool)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Expected, RegCheckMisc::ExtractFirewallRuleApp(c.Rule)) << c.Rule;
}

TEST(RegChecksMisc, HelpFilesFontsAndFirewallLists) {
    testsupport::TempDir dir;
    // The texts expected for Q: call it a removable disk, so this object has to stay alive through
    // the scans below.
    TFakeDrives drives;
    const std::wstring help = L"SOFTWARE\\Microsoft\\Windows\\Help";
    const std::wstring htmlHelp = L"SOFTWARE\\Microsoft\\Windows\\Html Help";
    const std::wstring helpWow = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\Help";
    const std::wstring fwBase = L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\";
    const std::wstring fwList = fwBase + L"StandardProfile\\AuthorizedApplications\\List";
    const std::wstring fwRules = fwBase + L"FirewallRules";
    // Locals are destroyed in reverse order: plant ends first, then these keys, then the drives,
    // and the folder with the test files last.
    TFreshKey k1(LM, help), k2(LM, htmlHelp), k3(LM, fwList), k4(LM, fwRules);
    TPlant plant;

    // Help lists: the value names are the files, the data their folders.
    const std::wstring h1 = testsupport::UniqueName(L"CorvaneTestHelp") + L".hlp";
    const std::wstring h2 = testsupport::UniqueName(L"CorvaneTestHelp") + L".chm";
    const std::wstring h3 = testsupport::UniqueName(L"CorvaneTestHelp") + L".chm";
    // Only h2 is created on disk. h1 has an existing folder but no file, which makes it the plain
    // missing case.
    dir.WriteFile(h2, 4);
    plant.ValueInShared(LM, help, h1, dir.Path());             // folder there, file not
    plant.ValueInShared(LM, htmlHelp, h2, dir.Path());         // present
    plant.ValueInShared(LM, htmlHelp, h3, L"Q:\\help");        // offline drive: not tested
    std::multiset<std::wstring> helpExpected;
    // Built after planting, since SeenAs looks for the value itself. One planted value gives one
    // or two expected lines, depending on whether the 32-bit view shows it too.
    for (const auto& k : SeenAs(help, helpWow, help, h1))
        helpExpected.insert(L(L"HKEY_LOCAL_MACHINE", k, h1, dir.Path(), 0, true,
                              L"Help File(Folder) does not exist." + dir.File(h1)));
    for (const auto& k : SeenAs(htmlHelp, L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\Html Help", htmlHelp, h3))
        helpExpected.insert(L(L"HKEY_LOCAL_MACHINE", k, h3, L"Q:\\help", 0, false, kOfflineQ));
    // h2 is listed although no line is expected for it: a finding on the file that exists would
    // then turn up as an extra line and fail the comparison.
    const std::vector<std::wstring> helpMarkers = {h1, h2, h3};
    ExpectLines(helpExpected, ScanFor({_HelpFiles}, slNormal, helpMarkers));
    ExpectLines(SafeOnly(helpExpected), ScanFor({_HelpFiles}, slSafe, helpMarkers));

    // Fonts: a bare name lies in the fonts folder; a full path is tested as it stands.
    const std::wstring fonts = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
    const std::wstring f1 = testsupport::UniqueName(L"CorvaneTestFont") + L" (TrueType)";
    const std::wstring f2 = testsupport::UniqueName(L"CorvaneTestFont") + L" (TrueType)";
    const std::wstring f3 = testsupport::UniqueName(L"CorvaneTestFont") + L" (TrueType)";
    const std::wstring goneFont = dir.File(L"gone.ttf");
    // Needs a unique name because it is looked up in the machine's real fonts folder, where an
    // ordinary name might exist.
    const std::wstring bareName = testsupport::UniqueName(L"corvanetestgone") + L".ttf";
    plant.ValueInShared(LM, fonts, f1, bareName);
    plant.ValueInShared(LM, fonts, f2, goneFont);
    plant.ValueInShared(LM, fonts, f3, dir.WriteFile(L"here.ttf", 4));
    std::multiset<std::wstring> fontExpected;
    // The twin is asked for f1 only; f2 was planted in the same key, so the answer holds for both.
    // The font text carries no path, so the two lines differ just in value name and data.
    for (const auto& k : SeenAs(fonts, L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", fonts, f1)) {
        fontExpected.insert(L(L"HKEY_LOCAL_MACHINE", k, f1, bareName, 0, true, L"Fonts File does not exist."));
        fontExpected.insert(L(L"HKEY_LOCAL_MACHINE", k, f2, goneFont, 0, true, L"Fonts File does not exist."));
    }
    ExpectLines(fontExpected, ScanFor({_Fonts}, slNormal, {f1, f2, f3}));

    // Firewall: programs in the value names of the lists, inside the text of the rules.
    const std::wstring gone = dir.File(testsupport::UniqueName(L"CorvaneTestFw") + L".exe");
    const std::wstring present = dir.WriteFile(testsupport::UniqueName(L"CorvaneTestFw") + L".exe", 4);
    const std::wstring offline = L"Q:\\apps\\" + testsupport::UniqueName(L"CorvaneTestFw") + L".exe";
    plant.ValueInShared(LM, fwList, gone, gone + L":*:Enabled:Gone");
    plant.ValueInShared(LM, fwList, present, present + L":*:Enabled:Present");
    plant.ValueInShared(LM, fwList, offline, offline + L":*:Enabled:Offline");
    const std::wstring r1 = testsupport::UniqueName(L"CorvaneTestRule"), r2 = testsupport::UniqueName(L"CorvaneTestRule");
    const std::wstring r3 = testsupport::UniqueName(L"CorvaneTestRule");
    // Kept in a variable because the finding shows the whole rule as its data, not just the
    // program in it.
    const std::wstring rule1 = L"v2.10|Action=Allow|Active=TRUE|Dir=In|App=" + gone + L"|Name=Gone|";
    plant.ValueInShared(LM, fwRules, r1, rule1);
    plant.ValueInShared(LM, fwRules, r2, L"v2.10|Action=Allow|Active=TRUE|Dir=In|App=System|Name=Kernel|");
    plant.ValueInShared(LM, fwRules, r3, L"v2.10|Action=Allow|Active=TRUE|Dir=In|Name=Any|");
    // No SeenAs here: these keys lie under SYSTEM, which has no WOW6432Node twin. The list entry
    // keeps the path as planted, while the rule's path is in lower case because
    // ExtractFirewallRuleApp returns it so.
    const std::multiset<std::wstring> fwExpected = {
        L(L"HKEY_LOCAL_MACHINE", fwList, gone, gone + L":*:Enabled:Gone", 0, true, kNotExist + L" " + gone),
        L(L"HKEY_LOCAL_MACHINE", fwList, offline, offline + L":*:Enabled:Offline", 0, false, kOfflineQ),
        L(L"HKEY_LOCAL_MACHINE", fwRules, r1, rule1, 0, true, kNotExist + L" " + classlib::LowerCase(gone)),
    };
    // present, r2 and r3 must stay silent: a program that exists, a rule for System and a rule
    // with no program.
    const std::vector<std::wstring> fwMarkers = {gone, present, offline, r1, r2, r3};
    ExpectLines(fwExpected, ScanFor({_FWALL}, slNormal, fwMarkers));
    ExpectLines(SafeOnly(fwExpected), ScanFor({_FWALL}, slSafe, fwMarkers));
}

TEST(RegChecksMisc, SoundsDebuggersAndMuiCache) {
    testsupport::TempDir dir;
    TFakeDrives drives;
    const std::wstring mui = L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
    TFreshKey k1(CU, mui), k2(CU, L"AppEvents\\Schemes\\Apps");
    TPlant plant;

    // Sound events: the default value of a leaf key names the wave file.
    const std::wstring app = L"AppEvents\\Schemes\\Apps\\" + testsupport::UniqueName(L"CorvaneTestSnd");
    const std::wstring goneWav = dir.File(L"gone.wav");
    plant.Str(CU, app + L"\\Gone\\.Current", L"", goneWav);
    plant.Str(CU, app + L"\\Present\\.Current", L"", dir.WriteFile(L"here.wav", 4));
    // Empty data names no file, so this event must not be reported as a missing sound.
    plant.Str(CU, app + L"\\Silent\\.Current", L"", L"");
    // The value was planted with an empty name but is shown as "(Default)". app is the parent of
    // all three events, so one marker covers them.
    ExpectLines({L(L"HKEY_CURRENT_USER", app + L"\\Gone\\.Current", L"(Default)", goneWav, 0, true,
                   L"Sound File does not exist.")},
                ScanFor({_Sound}, slNormal, {app}));

    // Debuggers: the whole key goes.
    const std::wstring ifeo = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
    const std::wstring s1 = testsupport::UniqueName(L"CorvaneTestIfeo") + L".exe";
    const std::wstring s2 = testsupport::UniqueName(L"CorvaneTestIfeo") + L".exe";
    plant.Str(LM, ifeo + L"\\" + s1, L"Debugger", L"C:\\tools\\catcher.exe -x");
    // A key in the same place without a Debugger value: its presence alone must give no finding.
    plant.Dword(LM, ifeo + L"\\" + s2, L"GlobalFlag", 2);
    std::multiset<std::wstring> ifeoExpected;
    // Here the planted key lies one level below the scanned one, so SeenAs looks for "\" plus s1
    // under the twin, and s1 is added again to each key it returns.
    for (const auto& k : SeenAs(ifeo, L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Image File "
                                      L"Execution Options",
                                ifeo + L"\\" + s1, L"Debugger"))
        ifeoExpected.insert(L(L"HKEY_LOCAL_MACHINE", k + L"\\" + s1, L"Debugger", L"C:\\tools\\catcher.exe -x", 1,
                              true,
                              s1 + L" has been hijacked by C:\\tools\\catcher.exe -x.This is typical behavior of the "
                                   L"Trojan. We strongly recommend that you immediately remove the entry and use "
                                   L"anti-virus software to scan your computer."));
    ExpectLines(ifeoExpected, ScanFor({_IFEO}, slNormal, {s1, s2}));

    // MUI cache: the value names are the programs; an offline drive is reported untested.
    const std::wstring gone = dir.File(testsupport::UniqueName(L"CorvaneTestMui") + L".exe");
    const std::wstring present = dir.WriteFile(testsupport::UniqueName(L"CorvaneTestMui") + L".exe", 4);
    const std::wstring onCd = L"S:\\apps\\" + testsupport::UniqueName(L"CorvaneTestMui") + L".exe";
    plant.ValueInShared(CU, mui, gone + L".FriendlyAppName", L"Gone tool");
    plant.ValueInShared(CU, mui, present + L".FriendlyAppName", L"Present tool");
    plant.ValueInShared(CU, mui, onCd + L".FriendlyAppName", L"CD tool");
    // The attribute after the program's name is no part of it; older entries carry none.
    plant.ValueInShared(CU, mui, present + L".ApplicationCompany", L"Maker");
    // An entry with no attribute suffix, where the whole value name is the path. Its missing file
    // must be found just as with the suffixed names.
    const std::wstring plainGone = dir.File(testsupport::UniqueName(L"CorvaneTestMui") + L".exe");
    plant.ValueInShared(CU, mui, plainGone, L"Old entry");
    plant.ValueInShared(CU, mui, present, L"Old entry");
    const std::wstring user = RegScanner::CurrentUserName();
    // Six values are planted and three lines expected: the three names that start with present
    // stay silent, with either attribute or none.
    const std::multiset<std::wstring> muiExpected = {
        L(L"HKEY_CURRENT_USER", mui, gone + L".FriendlyAppName", L"Gone tool", 0, true, L"Missing MUI reference", user),
        L(L"HKEY_CURRENT_USER", mui, plainGone, L"Old entry", 0, true, L"Missing MUI reference", user),
        L(L"HKEY_CURRENT_USER", mui, onCd + L".FriendlyAppName", L"CD tool", 0, false,
          L"Missing MUI reference, but drive \"S\" is CD\\DVD-ROM, recommend you ignore this error.", user),
    };
    const std::vector<std::wstring> muiMarkers = {gone, present, onCd, plainGone};
    ExpectLines(muiExpected, ScanFor({_MUICache}, slNormal, muiMarkers));
    ExpectLines(SafeOnly(muiExpected), ScanFor({_MUICache}, slSafe, muiMarkers));
}

TEST(RegChecksMisc, HistoryListsAndTypedAddresses) {
    testsupport::TempDir dir;
    const std::wstring explorer = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
    const std::wstring runMru = explorer + L"RunMRU";
    const std::wstring openSave = explorer + L"ComDlg32\\OpenSaveMRU";
    const std::wstring userAssist = explorer + L"UserAssist";
    const std::wstring noRoam = L"Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache";
    const std::wstring typed = L"Software\\Microsoft\\Internet Explorer\\TypedURLs";
    // These are the user's real lists, and the scan reports entries just for being there, so the
    // markers below pick out the planted ones.
    TFreshKey k1(CU, runMru), k2(CU, openSave), k3(CU, userAssist), k4(CU, noRoam), k5(CU, typed);
    TPlant plant;
    const std::wstring user = RegScanner::CurrentUserName();
    const std::wstring mru = L"User MRU Lists";

    const std::wstring run = testsupport::UniqueName(L"CorvaneTestRun");
    plant.ValueInShared(CU, runMru, run, L"notepad\\1");
    // An extension list: every value is an entry, the order value too; a missing file is also one.
    const std::wstring ext = openSave + L"\\" + testsupport::UniqueName(L"CorvaneTestExt");
    // here exists and is still expected as a history line, because the history check does not
    // depend on the file. Only gone gets a second line.
    const std::wstring here = dir.WriteFile(L"here.txt", 4), gone = dir.File(L"gone.txt");
    plant.Str(CU, ext, L"a", here);
    plant.Str(CU, ext, L"b", gone);
    plant.Str(CU, ext, L"MRUList", L"ba");
    // UserAssist: only the values of a Count key, and only at the deep level.
    const std::wstring ua = userAssist + L"\\" + NewGuid();
    const std::wstring uaMarker = testsupport::UniqueName(L"CorvaneTestUA");
    plant.Str(CU, ua + L"\\Count", uaMarker + L"Item", L"x");
    // Sits beside the Count key rather than in it. It shares uaMarker with the Count entry, so a
    // wrong finding on it would show at either level.
    plant.Dword(CU, ua, uaMarker + L"Version", 3);
    // The shell's program-name cache: drive paths only.
    const std::wstring noRoamName = L"C:\\" + testsupport::UniqueName(L"CorvaneTestNoRoam") + L"\\tool.exe";
    const std::wstring noRoamShort = testsupport::UniqueName(L"CorvaneTestNoRoam");
    plant.ValueInShared(CU, noRoam, noRoamName, L"Tool");
    plant.ValueInShared(CU, noRoam, noRoamShort, L"Tool");

    const std::vector<std::wstring> markers = {run, ext, uaMarker, noRoamName, noRoamShort};
    // Value b appears twice: once as history, with the user, and once as a missing file, without
    // the user. The noRoamName line has empty data although "Tool" was planted, and noRoamShort
    // has no line because it is not a drive path.
    const std::multiset<std::wstring> normal = {
        L(L"HKEY_CURRENT_USER", runMru, run, L"notepad\\1", 0, true, mru, user),
        L(L"HKEY_CURRENT_USER", ext, L"a", here, 0, true, mru, user),
        L(L"HKEY_CURRENT_USER", ext, L"b", gone, 0, true, mru, user),
        L(L"HKEY_CURRENT_USER", ext, L"MRUList", L"ba", 0, true, mru, user),
        L(L"HKEY_CURRENT_USER", ext, L"b", gone, 0, true, kNotExist + gone),
        L(L"HKEY_CURRENT_USER", noRoam, noRoamName, L"", 0, true, mru, user),
    };
    ExpectLines(normal, ScanFor({_MRU}, slNormal, markers));
    // The deep level adds to the normal findings and takes none away, so the expectation is a copy
    // plus the one Count entry.
    std::multiset<std::wstring> deep = normal;
    deep.insert(L(L"HKEY_CURRENT_USER", ua + L"\\Count", uaMarker + L"Item", L"x", 0, true, mru, user));
    ExpectLines(deep, ScanFor({_MRU}, slDeep, markers));

    const std::wstring url = testsupport::UniqueName(L"CorvaneTestUrl");
    plant.ValueInShared(CU, typed, url, L"http://example.invalid/page");
    ExpectLines({L(L"HKEY_CURRENT_USER", typed, url, L"http://example.invalid/page", 0, true, L"IE Url History")},
                ScanFor({_IEUrl}, slNormal, {url}));
}

TEST(RegChecksMisc, EmptySoundEventKeysUnderEveryProfile) {
    const std::wstring sid = CurrentUserSid();
    // With an empty SID the expected paths would begin with a backslash and the comparison would
    // fail for a misleading reason, so the test stops here.
    ASSERT_FALSE(sid.empty());
    const std::wstring apps = L"AppEvents\\Schemes\\Apps";
    TFreshKey k1(CU, apps), k2(CU, L"Console");
    TPlant plant;
    const std::wstring a = apps + L"\\" + testsupport::UniqueName(L"CorvaneTestEmpty");
    const std::wstring b = apps + L"\\" + testsupport::UniqueName(L"CorvaneTestEmpty");
    const std::wstring c = L"Console\\" + testsupport::UniqueName(L"CorvaneTestEmpty");
    // Creates three nested keys, none holding a value, yet one line is expected for a and none for
    // Event or .Current.
    plant.Key(CU, a + L"\\Event\\.Current");               // empty as a whole: reported at its top
    plant.Str(CU, b, L"", L"Sounds");                      // holds a value: only its empty child
    plant.Key(CU, b + L"\\Quiet");
    // The wave name deep down keeps Loud from counting as empty, so Quiet is the only child of b
    // that is reported.
    plant.Str(CU, b + L"\\Loud\\.Current", L"", L"ding.wav");
    plant.Key(CU, c + L"\\Inner");                         // outside AppEvents: walked, never reported
    // Planted through HKEY_CURRENT_USER but expected under HKEY_USERS and the SID, because this
    // check walks the loaded profiles. Name and data are empty since the finding is a key, not a
    // value.
    ExpectLines(
        {
            L(L"HKEY_USERS", sid + L"\\" + a, L"", L"", 1, true, L"Empty Keys"),
            L(L"HKEY_USERS", sid + L"\\" + b + L"\\Quiet", L"", L"", 1, true, L"Empty Keys"),
        },
        ScanFor({_EMPTY}, slNormal, {a, b, c}));
}
