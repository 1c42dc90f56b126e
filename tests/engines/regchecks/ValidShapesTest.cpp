// Valid entries of the shapes a careful user's machine holds, planted beside their invalid twins
// (the same shape naming a missing file) in each category where the shape occurs: a Normal scan
// reports every twin and none of the valid entries.
#include <gtest/gtest.h>

#include <map>

#include "RegCheckHarness.h"
#include "classlib/SysUtils.h"
#include "engines/RegPathCheck.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/support/TestSupport.h"

using namespace regcheckstest;

namespace {

const HKEY CR = HKEY_CLASSES_ROOT;
const HKEY LM = HKEY_LOCAL_MACHINE;
const HKEY CU = HKEY_CURRENT_USER;

using testsupport::SystemFolder;
using testsupport::SysWow64Folder;

// A folder of this test's own inside SysWOW64, removed with its files at the end.
class TSysWowFolder {
public:
    explicit TSysWowFolder(const std::wstring& name) : path_(SysWow64Folder() + L"\\" + name) {
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    // RemoveDirectoryW only removes an empty folder, so the files have to go first.
    ~TSysWowFolder() {
        for (const auto& f : files_) DeleteFileW(f.c_str());
        RemoveDirectoryW(path_.c_str());
    }
    TSysWowFolder(const TSysWowFolder&) = delete;
    TSysWowFolder& operator=(const TSysWowFolder&) = delete;
    // Creates an empty file. The path is returned even when creation fails, which is why the test
    // checks lib32.dll and tray32.exe with Exists.
    std::wstring Write(const std::wstring& name) {
        const std::wstring f = path_ + L"\\" + name;
        HANDLE h = CreateFileW(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        files_.push_back(f);
        return f;
    }

private:
    std::wstring path_;
    std::vector<std::wstring> files_;
};

// A variable of the machine's for the lifetime of the object (the checks expand no other).
class TScopedEnv {
public:
    TScopedEnv(const wchar_t* name, const std::wstring& value) : scoped_(Places(name, value)) {}

private:
    // Static because it runs while scoped_ is being initialised, before the object is complete.
    // The places it returns hold just this one variable.
    static std::shared_ptr<testsupport::TTestPlaces> Places(const wchar_t* name, const std::wstring& value) {
        auto places = std::make_shared<testsupport::TTestPlaces>();
        places->Variables = {{name, value}};
        return places;
    }
    testsupport::ScopedPlaces scoped_;
};

// True for folders as well as files.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// Shapes come in pairs with ids such as V05 and I05. Both twins are planted first, then each
// category is scanned once and every marker is looked up in the resulting lines.
TEST(RegChecks, ValidEntriesAreNoFindingsAndTheirMissingTwinsAre) {
    testsupport::TempDir dir;
    TFakeDrives drives;
    const std::wstring d = dir.Path();
    const std::wstring base = testsupport::UniqueName(L"CorvaneTestShape");
    // All ids have the same length, so no marker is contained in another and a line can't be
    // counted for the wrong entry.
    auto M = [&](const wchar_t* id) { return base + id; };   // the marker of one entry

    // Files of the valid entries.
    const std::wstring system = SystemFolder();
    const std::wstring rundll = system + L"\\rundll32.exe";
    ASSERT_TRUE(Exists(rundll));
    ASSERT_TRUE(Exists(system + L"\\shell32.dll"));
    dir.WriteFile(L"Release - 2026\\run.exe", 4);
    dir.WriteFile(L"Release - 2026\\notes.txt", 4);
    dir.WriteFile(L"Smith, John\\tool.exe", 4);
    dir.WriteFile(L"Smith, John\\card.txt", 4);
    // A shared DLL entry is a value named after the file path, so the marker has to be part of the
    // file name.
    dir.WriteFile(L"Smith, John\\" + M(L"V02") + L".dll", 4);
    // Files a 32-bit installer put into SysWOW64, named through the system folder by 32-bit views.
    const std::wstring wowName = base + L"W";
    TSysWowFolder wow(wowName);
    // These paths go through the system folder, while the files are written to SysWOW64. Taken
    // literally the first two don't exist, as the asserts below confirm, yet entries naming them
    // must count as valid. No file is ever written for gone32.dll.
    const std::wstring lib32 = system + L"\\" + wowName + L"\\lib32.dll";
    const std::wstring tray32 = system + L"\\" + wowName + L"\\tray32.exe";
    const std::wstring gone32 = system + L"\\" + wowName + L"\\gone32.dll";
    ASSERT_TRUE(Exists(wow.Write(L"lib32.dll")));
    ASSERT_TRUE(Exists(wow.Write(L"tray32.exe")));
    ASSERT_FALSE(Exists(lib32)) << "the system folder itself must not hold the file";
    ASSERT_FALSE(Exists(tray32));
    // Lets the settings below name the temporary folder as %CORVANETEST_DIR%; it has to stay alive
    // until the scans are done.
    TScopedEnv env(L"CORVANETEST_DIR", d);

    const std::wstring runKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::wstring runKeyWow = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::wstring sharedWow = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
    const std::wstring shared = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
    // Declared before plant, so the planted values are removed before the keys created here.
    TFreshKey freshRun(CU, runKey), freshRunWow(LM, runKeyWow), freshShared(LM, shared), freshSharedWow(LM, sharedWow);
    TPlant plant;

    struct TShape {
        TScanType Type;
        std::wstring Marker;
        bool Valid;
    };
    std::vector<TShape> shapes;
    // Only records what is expected and plants nothing. The ids must match those used in the plant
    // calls, because an invalid id that was never planted fails for want of a finding.
    auto pair = [&](TScanType type, const wchar_t* validId, const wchar_t* invalidId) {
        shapes.push_back({type, M(validId), true});
        shapes.push_back({type, M(invalidId), false});
    };

    // Shared DLLs: the 32-bit list naming a SysWOW64 file through the system folder; a "," folder.
    plant.DwordInShared(LM, sharedWow, system + L"\\" + wowName + L"\\" + M(L"V01") + L".dll", 1);
    plant.DwordInShared(LM, sharedWow, system + L"\\" + wowName + L"\\" + M(L"I01") + L".dll", 1);
    // Only the valid twin gets a file. Writing it after the registry value is fine, as nothing is
    // scanned until the end.
    wow.Write(M(L"V01") + L".dll");
    pair(_DLL, L"V01", L"I01");
    plant.DwordInShared(LM, shared, d + L"\\Smith, John\\" + M(L"V02") + L".dll", 1);
    plant.DwordInShared(LM, shared, d + L"\\Smith, John\\" + M(L"I02") + L".dll", 1);
    pair(_DLL, L"V02", L"I02");

    // COM handlers registered only in the 32-bit class view; rundll32 verbs.
    const std::wstring handlers = L"*\\shellex\\ContextMenuHandlers\\";
    // Each handler points to its own class, registered below under Wow6432Node only. The marker
    // sits in the handler's key name, since neither the GUID nor the DLL path contains it.
    const std::wstring g1 = NewGuid(), g2 = NewGuid();
    plant.Str(CR, handlers + M(L"V03"), L"", g1);
    plant.Str(CR, L"Wow6432Node\\CLSID\\" + g1 + L"\\InProcServer32", L"", lib32);
    plant.Str(CR, handlers + M(L"I03"), L"", g2);
    plant.Str(CR, L"Wow6432Node\\CLSID\\" + g2 + L"\\InProcServer32", L"", gone32);
    pair(_ContextMenu, L"V03", L"I03");
    // rundll32.exe exists for both twins, so the verdict must come from the DLL named in its
    // arguments, here without a folder.
    plant.Str(CR, L"*\\Shell\\" + M(L"V04") + L"\\command", L"", rundll + L" shell32.dll,OpenAs_RunDLL %1");
    plant.Str(CR, L"*\\Shell\\" + M(L"I04") + L"\\command", L"", rundll + L" corvanetestgone.dll,OpenAs_RunDLL %1");
    pair(_ContextMenu, L"V04", L"I04");

    // Run values: the 32-bit Run key, folders with " - " and ",", rundll32 with a bare DLL name.
    plant.ValueInShared(LM, runKeyWow, M(L"V05"), tray32 + L" /tray");
    plant.ValueInShared(LM, runKeyWow, M(L"I05"), system + L"\\" + wowName + L"\\gone32.exe /tray");
    pair(_Startup, L"V05", L"I05");
    // The path is unquoted and contains spaces. Cut at " - " it would end in "\Release", which
    // doesn't exist, and the valid entry would be reported.
    plant.ValueInShared(CU, runKey, M(L"V06"), d + L"\\Release - 2026\\run.exe /tray");
    plant.ValueInShared(CU, runKey, M(L"I06"), d + L"\\Release - 2026\\gone.exe /tray");
    pair(_Startup, L"V06", L"I06");
    plant.ValueInShared(CU, runKey, M(L"V07"), d + L"\\Smith, John\\tool.exe /tray");
    plant.ValueInShared(CU, runKey, M(L"I07"), d + L"\\Smith, John\\gone.exe /tray");
    pair(_Startup, L"V07", L"I07");
    plant.ValueInShared(CU, runKey, M(L"V08"), rundll + L" shell32.dll,Control_RunDLL desk.cpl");
    plant.ValueInShared(CU, runKey, M(L"I08"), rundll + L" corvanetestgone.dll,Control_RunDLL desk.cpl");
    pair(_Startup, L"V08", L"I08");

    // Open commands and icons of file classes.
    auto command = [&](const wchar_t* id, const std::wstring& text) {
        plant.Str(CR, M(id) + L"\\shell\\open\\command", L"", text);
    };
    command(L"V09", rundll + L" shell32.dll,OpenAs_RunDLL %1");
    command(L"I09", rundll + L" corvanetestgone.dll,OpenAs_RunDLL %1");
    pair(_FileType, L"V09", L"I09");
    command(L"V10", d + L"\\Release - 2026\\run.exe %1");
    command(L"I10", d + L"\\Release - 2026\\gone.exe %1");
    pair(_FileType, L"V10", L"I10");
    // The folder name and the icon index both use a comma. Cut at the first one, the path would
    // end in "\Smith"; only the last comma starts the index.
    plant.Str(CR, M(L"V11") + L"\\DefaultIcon", L"", d + L"\\Smith, John\\tool.exe,0");
    plant.Str(CR, M(L"I11") + L"\\DefaultIcon", L"", d + L"\\Smith, John\\gone.exe,0");
    pair(_FileType, L"V11", L"I11");
    command(L"V12", L"\"" + tray32 + L"\" \"%1\"");
    command(L"I12", L"\"" + system + L"\\" + wowName + L"\\gone32.exe\" \"%1\"");
    pair(_FileType, L"V12", L"I12");

    // File references in a program's settings.
    const std::wstring settings = L"Software\\" + M(L"Key");
    // All the settings values share one key whose name has the base but no shape's marker, so the
    // value names tell the findings apart.
    plant.Str(CU, settings, M(L"V13"), L"%CORVANETEST_DIR%\\Smith, John\\card.txt");
    plant.Str(CU, settings, M(L"I13"), L"%CORVANETEST_DIR%\\Smith, John\\gone.txt");
    pair(_SoftWare, L"V13", L"I13");
    plant.Str(CU, settings, M(L"V14"), L"%CORVANETEST_DIR%\\Release - 2026\\notes.txt");
    plant.Str(CU, settings, M(L"I14"), L"%CORVANETEST_DIR%\\Release - 2026\\gone.txt");
    pair(_SoftWare, L"V14", L"I14");
    // This key lies outside Wow6432Node, and the path that leads to a SysWOW64 file must still
    // count as valid.
    plant.Str(CU, settings, M(L"V15"), lib32);
    plant.Str(CU, settings, M(L"I15"), gone32);
    pair(_SoftWare, L"V15", L"I15");

    std::map<TScanType, std::vector<std::wstring>> markers;
    // Groups the markers by category, so that each category is scanned once for all its shapes.
    for (const auto& s : shapes) markers[s.Type].push_back(s.Marker);
    for (const auto& [type, list] : markers) {
        const std::multiset<std::wstring> found = ScanFor({type}, slNormal, list);
        for (const auto& s : shapes) {
            // A shape is judged only by the scan of its own category.
            if (s.Type != type) continue;
            int hits = 0;
            std::wstring lines;
            for (const auto& l : found)
                if (classlib::ContainsText(l, s.Marker)) {
                    // Counts lines, not occurrences: a marker that appears in both key and data of
                    // one finding adds one.
                    ++hits;
                    lines += l + L"\n";
                }
            SCOPED_TRACE(testing::PrintToString(s.Marker + L" in category " + std::to_wstring(type)));
            // A missing twin must give exactly one finding, so a duplicate report fails just as a
            // missed one does.
            EXPECT_EQ(s.Valid ? 0 : 1, hits) << testing::PrintToString(lines);
        }
    }
}
