// Each category on a planted set of entries in the real scanned places: exactly the expected
// findings carry the planted names, at each level where the category differs.
#include <gtest/gtest.h>

#include "RegCheckHarness.h"
#include "engines/RegScanner.h"
#include "tests/support/TestSupport.h"

using namespace regcheckstest;

namespace {

const HKEY CR = HKEY_CLASSES_ROOT;
const HKEY LM = HKEY_LOCAL_MACHINE;
const HKEY CU = HKEY_CURRENT_USER;

// Reasons are compared as exact text. _ACTIVEX and _SoftWare findings add the missing path
// (kNotExist + goneExe), while _ContextMenu findings carry the sentence alone, so each expected
// line spells out the form its category uses.
const std::wstring kNotExist = L"File(Folder) does not exist.";
// Goes with paths on Q:, for which TFakeDrives answers DRIVE_NO_ROOT_DIR. Such an entry is still
// reported, but marked unsafe.
const std::wstring kOffline = L"File(Folder) does not exist, but drive \"Q\" is Removable Disk, recommend you ignore this error.";
// The counterpart for S:, which TFakeDrives reports as DRIVE_CDROM. The letter is part of the
// text, so a plant on another drive would need its own constant.
const std::wstring kOfflineCd = L"File(Folder) does not exist, but drive \"S\" is CD\\DVD-ROM, recommend you ignore this error.";

}  // namespace

// Plants one set of COM entries and scans it three times. Deep must report the broken CLSID,
// Interface and TypeLib references as well as the class roots, Normal only the class roots, and
// Safe only those class roots that are marked safe.
TEST(RegChecks, ComClassesInterfacesAndTypeLibraries) {
    testsupport::TempDir dir;
    // Must be alive during every scan below, because the Q: and S: expectations depend on its
    // answers. Locals are destroyed in reverse order, so the planted registry entries go first,
    // then the drive probe, then the temporary folder.
    TFakeDrives drives;
    TPlant plant;
    const std::wstring cls1 = NewGuid(), cls2 = NewGuid(), itf = NewGuid(), lib = NewGuid();
    // No class or application is planted under this GUID, so both the AppID value and the proxy
    // stub that use it point nowhere.
    const std::wstring unregistered = NewGuid();
    const std::wstring goneDll = dir.File(L"gone.dll"), goneExe = dir.File(L"gone.exe");
    const std::wstring goneTlb = dir.File(L"gone.tlb");
    const std::wstring c1 = L"CLSID\\" + cls1, c2 = L"CLSID\\" + cls2;
    // The class now holds a value of its own, so the findings expected below it concern its
    // subkeys and this dangling reference, not an empty class.
    plant.Str(CR, c1, L"AppID", unregistered);
    plant.Str(CR, c1 + L"\\InprocServer32", L"", goneDll);
    plant.Str(CR, c1 + L"\\InprocServer32", L"ThreadingModel", L"Both");   // two values: only the value goes
    // The finding is expected on TypeLib, not on Inner: a key whose whole subtree holds no value
    // is reported once, at its top.
    plant.Key(CR, c1 + L"\\TypeLib\\Inner");
    plant.Key(CR, c1 + L"\\ProgID");
    plant.Str(CR, c2 + L"\\LocalServer32", L"", goneExe);                 // alone: the key goes
    plant.Str(CR, c2 + L"\\VersionIndependentProgID", L"", L"Some.Name");  // holds a value: fine
    const std::wstring i = L"Interface\\" + itf;
    // Cuts the first and last character, the braces: 38 characters become 36. The expected line
    // below has the braced form in both data and reason, so the scanner has to put them back.
    const std::wstring bare = unregistered.substr(1, unregistered.size() - 2);
    plant.Str(CR, i + L"\\ProxyStubClsid32", L"", bare);                   // shown with braces
    plant.Str(CR, i + L"\\BaseInterface", L"", L"IUnknown");
    // cls1 is planted as a class above, so this reference resolves and no line is expected for it.
    plant.Str(CR, i + L"\\TypeLib", L"", cls1);                            // registered
    const std::wstring t = L"TypeLib\\" + lib;
    plant.Str(CR, t + L"\\1.0\\0\\win64", L"", goneTlb);
    plant.Key(CR, t + L"\\1.0\\HELPDIR");
    plant.Str(CR, t + L"\\2.0\\0\\win32", L"", L"S:\\present\\lib.tlb");   // CD drive: unsafe, untested
    plant.Str(CR, t + L"\\FLAGS\\0\\win32", L"", goneTlb);                 // not a version key
    // Class roots (every level).
    const std::wstring empty = testsupport::UniqueName(L"CorvaneTestEmpty");
    // This class has a default value, so it is not empty as a whole; the finding belongs to its
    // CLSID subkey, which holds nothing.
    const std::wstring emptyClsid = testsupport::UniqueName(L"CorvaneTestClsid");
    const std::wstring refs = testsupport::UniqueName(L"CorvaneTestRefs");
    plant.Key(CR, empty + L"\\Sub");
    plant.Str(CR, emptyClsid, L"", L"Some class");
    plant.Key(CR, emptyClsid + L"\\CLSID");
    // Together with the next line this puts two values in one key, one missing on a present drive
    // and one on the absent Q:. Both are expected with kind 0, so removing one leaves the other in
    // place.
    plant.Str(CR, refs + L"\\shell", L"Tool", goneExe);
    plant.Str(CR, refs + L"\\shell", L"Offline", L"Q:\\apps\\tool.exe");
    // Values only below a skipped subkey: the walk reads none, yet the class is not empty.
    const std::wstring hidden = testsupport::UniqueName(L"CorvaneTestHidden");
    plant.Str(CR, hidden + L"\\Norton\\Deep", L"Tool", goneExe);

    // The fifth argument of L is the kind: 0 where only the value goes, 1 where the whole key
    // goes. The sixth tells whether the finding is marked safe.
    const std::multiset<std::wstring> roots = {
        L(L"HKEY_CLASSES_ROOT", empty, L"(Default)", L"", 1, true, L"Empty Key"),
        L(L"HKEY_CLASSES_ROOT", emptyClsid + L"\\CLSID", L"(Default)", L"", 1, true, L"Empty CLSID."),
        L(L"HKEY_CLASSES_ROOT", refs + L"\\shell", L"Tool", goneExe, 0, true, kNotExist + goneExe),
        L(L"HKEY_CLASSES_ROOT", refs + L"\\shell", L"Offline", L"Q:\\apps\\tool.exe", 0, false, kOffline),
    };
    // The deep scan repeats the class root findings, so its expectation starts as a copy of them
    // and adds nine lines for the registered classes, interfaces and libraries.
    std::multiset<std::wstring> deep = roots;
    deep.insert({
        L(L"HKEY_CLASSES_ROOT", c1, L"AppID", unregistered, 0, true, L"The App ID referenced does not exist."),
        L(L"HKEY_CLASSES_ROOT", c1 + L"\\TypeLib", L"(Default)", L"", 1, true, L"Empty Key"),
        L(L"HKEY_CLASSES_ROOT", c1 + L"\\ProgID", L"(Default)", L"", 1, true, L"Empty value"),
        L(L"HKEY_CLASSES_ROOT", c1 + L"\\InprocServer32", L"(Default)", goneDll, 0, true, kNotExist + goneDll),
        L(L"HKEY_CLASSES_ROOT", c2 + L"\\LocalServer32", L"(Default)", goneExe, 1, true, kNotExist + goneExe),
        L(L"HKEY_CLASSES_ROOT", i + L"\\ProxyStubClsid32", L"(Default)", unregistered, 0, true,
          L"Refers to an invalid Activex/COM entry." + unregistered),
        L(L"HKEY_CLASSES_ROOT", t + L"\\1.0\\0\\win64", L"(Default)", goneTlb, 1, true,
          L"COM Source does not exist." + goneTlb),
        L(L"HKEY_CLASSES_ROOT", t + L"\\1.0\\HELPDIR", L"(Default)", L"", 1, true, L"Empty Help dirctory."),
        L(L"HKEY_CLASSES_ROOT", t + L"\\2.0\\0\\win32", L"(Default)", L"S:\\present\\lib.tlb", 1, false,
          L"COM Source does not exist, but drive S is CD\\DVD-ROM, recommend ignore this error "),
    });
    // hidden has no expected line in any of the sets. It is listed so that a wrong "Empty Key"
    // finding on it would be picked up and fail the comparison.
    const std::vector<std::wstring> markers = {cls1, cls2, itf, lib, empty, emptyClsid, refs, hidden};
    ExpectLines(deep, ScanFor({_ACTIVEX}, slDeep, markers));
    ExpectLines(roots, ScanFor({_ACTIVEX}, slNormal, markers));
    // Derived from the Normal set rather than written out again: of its four lines only the Q:
    // entry carries "|unsafe|", so three remain. The bars keep the search from matching a path or
    // a reason that merely contains the word.
    std::multiset<std::wstring> safeOnly;
    for (const auto& l : roots)
        if (l.find(L"|unsafe|") == std::wstring::npos) safeOnly.insert(l);
    ExpectLines(safeOnly, ScanFor({_ACTIVEX}, slSafe, markers));
}

// One planted set serves three categories that all read HKEY_CLASSES_ROOT. The same marker list is
// used for each scan, so a category that reported an entry belonging to another would fail as
// well.
TEST(RegChecks, FileTypesContextMenusAndApplications) {
    testsupport::TempDir dir;
    TFakeDrives drives;
    TPlant plant;
    const std::wstring gone = dir.File(L"gone.exe");
    const std::wstring ext = L"." + testsupport::UniqueName(L"corvanetest");
    const std::wstring cls1 = testsupport::UniqueName(L"CorvaneTestCls");
    const std::wstring cls2 = testsupport::UniqueName(L"CorvaneTestCls");
    const std::wstring cls3 = testsupport::UniqueName(L"CorvaneTestCls");
    const std::wstring mime = L"MIME\\Database\\Content Type\\application/x-" + testsupport::UniqueName(L"corvanetest");
    // Never planted as a key. The MIME type below names it as its extension, which makes the
    // registration incorrect.
    const std::wstring mimeExt = L"." + testsupport::UniqueName(L"corvanetestnone");
    plant.Str(CR, mime, L"Extension", mimeExt);
    plant.Str(CR, ext, L"", L"CorvaneTestNoSuchClass");
    // The ",3" is an icon index, not part of the file name. The check has to cut it off to test
    // the file, yet the finding shows the data as it was stored.
    plant.Str(CR, cls1 + L"\\DefaultIcon", L"", gone + L",3");
    plant.Str(CR, cls1 + L"\\shell\\open\\command", L"", L"\"S:\\apps\\x.exe\" \"%1\"");
    plant.Key(CR, cls2);
    // The description keeps cls3 from being an empty class like cls2, so the finding lands on the
    // empty open command beneath it.
    plant.Str(CR, cls3, L"", L"Described");
    plant.Key(CR, cls3 + L"\\shell\\open\\command");
    const std::wstring fileExts = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\" + ext;
    // Only the subkey is planted, without values. The expected finding names the extension's key
    // above it and carries the user name as detail.
    plant.Key(CU, fileExts + L"\\OpenWithList");
    // Context menus.
    const std::wstring verb = L"*\\Shell\\" + testsupport::UniqueName(L"CorvaneTestVerb");
    // The command subkey holds the missing program, but the finding is expected on the verb key,
    // because removing just the command would leave a dead menu item.
    plant.Str(CR, verb + L"\\command", L"", L"\"" + gone + L"\" \"%1\"");
    const std::wstring handlerClass = NewGuid();
    const std::wstring handler =
        L"Directory\\shellex\\ContextMenuHandlers\\" + testsupport::UniqueName(L"CorvaneTestHandler");
    // Two steps lead to the missing file: the handler's default value gives the class, and the
    // class's InProcServer32 gives the DLL. The finding sits on the handler key, but its data is
    // the DLL path and not the GUID stored there.
    plant.Str(CR, handler, L"", handlerClass);
    const std::wstring goneDll = dir.File(L"gone.dll");
    plant.Str(CR, L"CLSID\\" + handlerClass + L"\\InProcServer32", L"", goneDll);
    // Applications.
    const std::wstring app1 = L"Applications\\" + testsupport::UniqueName(L"CorvaneTestApp") + L".exe";
    const std::wstring app2 = L"Applications\\" + testsupport::UniqueName(L"CorvaneTestApp") + L".exe";
    const std::wstring app3 = L"Applications\\" + testsupport::UniqueName(L"CorvaneTestApp") + L".exe";
    plant.Str(CR, app1 + L"\\shell\\open\\command", L"", L"\"Q:\\apps\\x.exe\" \"%1\"");
    plant.Str(CR, app2 + L"\\shell\\open\\command", L"", L"\"" + gone + L"\" \"%1\"");
    // With no value anywhere below, the application is reported at its own key with the text
    // "Empty Keys", which differs from the "Empty Key" of the other categories.
    plant.Key(CR, app3 + L"\\shell");

    const std::vector<std::wstring> markers = {ext, cls1, cls2, cls3, mime, mimeExt, verb, handler, app1, app2, app3, handlerClass};
    const std::wstring user = RegScanner::CurrentUserName();
    ExpectLines({
                    L(L"HKEY_CLASSES_ROOT", mime, L"Extension", mimeExt, 1, true,
                      L"MIME file extension registered incorrectly: " + mimeExt),
                    L(L"HKEY_CLASSES_ROOT", ext, L"(Default)", L"CorvaneTestNoSuchClass", 1, false,
                      L"Without file connection information."),
                    L(L"HKEY_CLASSES_ROOT", cls1 + L"\\DefaultIcon", L"(Default)", gone + L",3", 1, true,
                      L"Invalid path to icon."),
                    L(L"HKEY_CLASSES_ROOT", cls1 + L"\\shell\\open\\command", L"(Default)",
                      L"\"S:\\apps\\x.exe\" \"%1\"", 1, false, kOfflineCd),
                    L(L"HKEY_CLASSES_ROOT", cls2, L"(Default)", L"", 1, true, L"Empty Key"),
                    L(L"HKEY_CLASSES_ROOT", cls3 + L"\\shell\\open\\command", L"(Default)", L"", 1, true,
                      L"Shell command is empty."),
                    L(L"HKEY_CURRENT_USER", fileExts, L"(Default)", L"", 1, true,
                      L"No any application associated with this type.", user),
                },
                ScanFor({_FileType}, slNormal, markers));
    ExpectLines({
                    L(L"HKEY_CLASSES_ROOT", verb, L"(Default)", L"\"" + gone + L"\" \"%1\"", 1, true, kNotExist),
                    L(L"HKEY_CLASSES_ROOT", handler, L"(Default)", goneDll, 1, true, kNotExist),
                },
                ScanFor({_ContextMenu}, slNormal, markers));
    ExpectLines({
                    L(L"HKEY_CLASSES_ROOT", app1 + L"\\shell\\open\\command", L"(Default)",
                      L"\"Q:\\apps\\x.exe\" \"%1\"", 1, false,
                      L"Open with application error, the specified application does not exist. But drive \"Q\" is "
                      L"Removable Disk, recommend you ignore this error."),
                    L(L"HKEY_CLASSES_ROOT", app2 + L"\\shell\\open\\command", L"(Default)", L"\"" + gone + L"\" \"%1\"",
                      1, true, L"Open with application error, the specified application does not exist."),
                    L(L"HKEY_CLASSES_ROOT", app3, L"(Default)", L"", 1, true, L"Empty Keys"),
                },
                ScanFor({_APP}, slNormal, markers));
}

// Runs three categories in turn, planting the entries for each just before its scan. The marker
// list is shared, so it already names entries that are planted later.
TEST(RegChecks, SoftwareKeysApplicationPathsAndSharedDlls) {
    testsupport::TempDir dir;
    TFakeDrives drives;
    TPlant plant;
    const std::wstring gone = dir.File(L"gone.exe");
    const std::wstring s1 = testsupport::UniqueName(L"CorvaneTestSw"), s2 = testsupport::UniqueName(L"CorvaneTestSw");
    const std::wstring s3 = testsupport::UniqueName(L"CorvaneTestSw"), s4 = testsupport::UniqueName(L"CorvaneTestSw");
    plant.Key(LM, L"SOFTWARE\\" + s1 + L"\\Empty");
    plant.Str(LM, L"SOFTWARE\\" + s2 + L"\\Settings", L"Exe", gone);
    plant.Str(CU, L"Software\\" + s3, L"Tool", L"Q:\\apps\\tool.exe");
    plant.Key(CU, L"Software\\" + s4);
    const std::wstring user = RegScanner::CurrentUserName();
    // The fixed stems work because Marked looks for a substring: "CorvaneTestA" finds the unique
    // name built from it in either registry view. Anything else under the scanned keys that
    // contains a stem would be counted too.
    const std::vector<std::wstring> markers = {s1, s2, s3, s4, L"CorvaneTestA", L"CorvaneTestB", L"CorvaneTestC", L"CorvaneTestD", L"CorvaneTestE", L"CorvaneTestCompat", L"CorvaneTestGone", L"CorvaneTestUnused", L"CorvaneTestText"};
    // Lines are compared with case, so "SOFTWARE" for the empty key and "Software" for the value
    // finding have to stay as the scanner spells them.
    ExpectLines({
                    L(L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\" + s1, L"(Default)", L"", 1, true, L"Empty Key"),
                    L(L"HKEY_LOCAL_MACHINE", L"Software\\" + s2 + L"\\Settings", L"Exe", gone, 0, true,
                      kNotExist + gone),
                    L(L"HKEY_CURRENT_USER", L"Software\\" + s3, L"Tool", L"Q:\\apps\\tool.exe", 0, false, kOffline),
                    L(L"HKEY_CURRENT_USER", L"Software\\" + s4, L"(Default)", L"", 1, true, L"Empty Key", user),
                },
                ScanFor({_SoftWare}, slNormal, markers));

    const std::wstring appPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
    const std::wstring a1 = appPaths + testsupport::UniqueName(L"CorvaneTestA") + L".exe";
    const std::wstring bName = testsupport::UniqueName(L"CorvaneTestB") + L".exe";
    const std::wstring a2 = appPaths + bName;
    const std::wstring a3 = appPaths + testsupport::UniqueName(L"CorvaneTestC") + L".exe";
    const std::wstring a4 = appPaths + testsupport::UniqueName(L"CorvaneTestD") + L".exe";
    const std::wstring a5 = appPaths + testsupport::UniqueName(L"CorvaneTestE") + L".exe";
    plant.Str(LM, a1, L"", gone);
    plant.Str(LM, a2, L"", L"");
    // With an empty default value the check falls back on Path joined with the key's own name.
    // That gives dir.File(bName), which does not exist, so the finding is expected on Path and not
    // on the default value.
    plant.Str(LM, a2, L"Path", dir.Path());
    plant.Key(LM, a3);
    dir.WriteFile(L"run.exe", 4);
    plant.Str(LM, a4, L"", dir.File(L"run"));   // found with ".exe"
    plant.Str(LM, a5, L"", gone);
    plant.Str(LM, a5, L"Path", dir.Path());
    plant.Str(LM, a5, L"UseUrl", L"1");         // three values: only the value goes
    const std::wstring layers = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
    const std::wstring compatGone = dir.File(L"CorvaneTestCompat.exe");
    // Here the value name is the program path and the data holds only the compatibility mode. The
    // key is shared with real entries, so ValueInShared is used and cleanup removes just this
    // value.
    plant.ValueInShared(CU, layers, compatGone, L"~ WINXPSP3");
    std::multiset<std::wstring> appExpected = {
        L(L"HKEY_CURRENT_USER", layers, compatGone, L"~ WINXPSP3", 0, true, kNotExist),
    };
    // Where the prefix shares App Paths between the two views, the twin shows the same entries.
    HKEY twin = nullptr;
    const std::wstring twinBase = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
    // Looks for a1 at the twin path, where this test never plants it. If it opens there, the two
    // views share App Paths and the scan meets each entry twice.
    const bool twinShared = RegOpenKeyExW(LM, (twinBase + a1.substr(appPaths.size())).c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                                      &twin) == ERROR_SUCCESS;
    if (twin) RegCloseKey(twin);
    // Adds four lines per base: with the compatibility entry that makes five expected lines, or
    // nine when the views are shared. a4 has none, since its file is found.
    for (const std::wstring& base : twinShared ? std::vector<std::wstring>{appPaths, twinBase} : std::vector<std::wstring>{appPaths}) {
        // Swaps the base path and keeps the key name, so one list of expectations serves both
        // views.
        auto k = [&](const std::wstring& full) { return base + full.substr(appPaths.size()); };
        appExpected.insert({
            L(L"HKEY_LOCAL_MACHINE", k(a1), L"(Default)", gone, 1, true, kNotExist + gone),
            L(L"HKEY_LOCAL_MACHINE", k(a2), L"Path", dir.Path(), 1, true, kNotExist + dir.File(bName)),
            L(L"HKEY_LOCAL_MACHINE", k(a3), L"(Default)", L"", 1, true, L"Empty Node"),
            L(L"HKEY_LOCAL_MACHINE", k(a5), L"(Default)", gone, 0, true, kNotExist + gone),
        });
    }
    ExpectLines(appExpected, ScanFor({_AppPath}, slNormal, markers));

    const std::wstring shared = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
    const std::wstring goneDll = dir.File(L"CorvaneTestGone.dll");
    const std::wstring unused = dir.WriteFile(L"CorvaneTestUnused.dll", 4);
    const std::wstring text = dir.WriteFile(L"CorvaneTestText.dll", 4);
    // The file is missing, so the entry is reported despite its use count of 3; the next one
    // exists but has a count of 0. The count appears as text in the finding's data.
    plant.DwordInShared(LM, shared, goneDll, 3);
    plant.DwordInShared(LM, shared, unused, 0);
    plant.ValueInShared(LM, shared, text, L"0");   // not a number: count -1, not reported
    // The scanner's key ends in a backslash in this category, and the expected lines must include
    // it to match.
    ExpectLines({
                    L(L"HKEY_LOCAL_MACHINE", shared + L"\\", goneDll, L"3", 0, true, L"Shared File does not exist."),
                    L(L"HKEY_LOCAL_MACHINE", shared + L"\\", unused, L"0", 0, true, L"Shared file not be use."),
                },
                ScanFor({_DLL}, slNormal, markers));
}

// Covers uninstall entries in both hives and the services list, with one scan for each category.
TEST(RegChecks, UninstallServicesAndStartMenu) {
    testsupport::TempDir dir;
    TFakeDrives drives;
    TPlant plant;
    const std::wstring gone = dir.File(L"gone.exe");
    const std::wstring uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    const std::wstring u1 = uninstall + testsupport::UniqueName(L"CorvaneTestU");
    const std::wstring u2 = uninstall + testsupport::UniqueName(L"CorvaneTestU");
    const std::wstring u3 = uninstall + testsupport::UniqueName(L"CorvaneTestU");
    // The key holds two values, yet kind 1 is expected: a dead uninstall command condemns the
    // whole entry, while the dead icons of u2 cost only their own values.
    plant.Str(LM, u1, L"UninstallString", L"\"" + gone + L"\" /uninstall");
    plant.Str(LM, u1, L"DisplayName", L"Test program");
    plant.Str(LM, u2, L"DisplayIcon", L"S:\\setup\\app.ico");
    // The expected reason begins with the value name, so this line also shows that values other
    // than the plain DisplayIcon are checked.
    plant.Str(LM, u2, L"DisplayIcon2", dir.File(L"gone.ico"));
    plant.Key(CU, u3 + L"\\Empty");
    const std::wstring svc = L"SYSTEM\\CurrentControlSet\\services\\" + testsupport::UniqueName(L"CorvaneTestSvc");
    const std::wstring svcHost = L"SYSTEM\\CurrentControlSet\\services\\" + testsupport::UniqueName(L"CorvaneTestSvc");
    const std::wstring driver = dir.File(L"gone.sys");
    plant.Str(LM, svc, L"ImagePath", driver);
    // The host program is the file to test. The missing path is just an argument after -k, so no
    // line is expected for this service.
    plant.Str(LM, svcHost, L"ImagePath", L"%SystemRoot%\\system32\\svchost.exe -k " + gone);
    // These are full key paths, not stems. A finding under the WOW6432Node path would not contain
    // them and so would not be counted, unlike in the App Paths test.
    const std::vector<std::wstring> markers = {u1, u2, u3, svc, svcHost};
    ExpectLines({
                    L(L"HKEY_LOCAL_MACHINE", u1, L"UninstallString", L"\"" + gone + L"\" /uninstall", 1, true,
                      L"UninstallStringdoes not exist."),
                    L(L"HKEY_LOCAL_MACHINE", u2, L"DisplayIcon", L"S:\\setup\\app.ico", 0, false, kOfflineCd),
                    L(L"HKEY_LOCAL_MACHINE", u2, L"DisplayIcon2", dir.File(L"gone.ico"), 0, true,
                      L"DisplayIcon2does not exist."),
                    L(L"HKEY_CURRENT_USER", u3, L"(Default)", L"", 1, true, L"Invalid unistall information."),
                },
                ScanFor({_Uninstall}, slNormal, markers));
    ExpectLines({L(L"HKEY_LOCAL_MACHINE", svc, L"ImagePath", driver, 1, true,
                   L"Service program specified not exists.")},
                ScanFor({_Services}, slNormal, markers));
}
