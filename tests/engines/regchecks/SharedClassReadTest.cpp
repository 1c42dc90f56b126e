// The subkeys of HKEY_CLASSES_ROOT are read once per scan and handed to the categories that judge
// them. A scan reports the class keys as it read them; the next scan, also on the same scanner,
// reads them again; and the fix judges a key as it is when the fix comes to it, whatever the
// scan read.
#include <gtest/gtest.h>

#include "RegCheckHarness.h"
#include "engines/RegCleaner.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"
#include "tests/support/TestSupport.h"

using namespace regcheckstest;

namespace {

const HKEY CR = HKEY_CLASSES_ROOT;

std::wstring gChangedKey;   // the class key the category run between the others fills

void FillChangedKey(RegScanner::TRegScanner&) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(CR, gChangedKey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS) return;
    const wchar_t text[] = L"written after the read";
    RegSetValueExW(k, L"CorvaneLate", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text));
    RegCloseKey(k);
}

}  // namespace

TEST(SharedClassRead, EveryScanReadsTheClassKeysAgain) {
    testsupport::TempDir dir;
    TFakeDrives drives;
    TPlant plant;
    const std::wstring gone = dir.File(L"gone.exe");
    const std::wstring cls = testsupport::UniqueName(L"CorvaneTestShared");
    const std::wstring later = testsupport::UniqueName(L"CorvaneTestLater");
    const std::wstring ext = L"." + testsupport::UniqueName(L"corvanetestshared");
    plant.Key(CR, cls);
    plant.Str(CR, ext, L"", later);   // names a class that does not exist yet
    RegScanner::TRegScanner scanner;
    scanner.ScanLevel = slNormal;
    scanner.AddScanType(_ACTIVEX);
    scanner.AddScanType(_FileType);
    const std::vector<std::wstring> markers = {cls, ext, later};
    const std::wstring emptyKey = L(L"HKEY_CLASSES_ROOT", cls, L"(Default)", L"", 1, true, L"Empty Key");
    ExpectLines({emptyKey, emptyKey,
                 L(L"HKEY_CLASSES_ROOT", ext, L"(Default)", later, 1, false, L"Without file connection information.")},
                Marked(Scan(scanner), markers));

    // The class comes, and the empty key gets an icon that is not there.
    plant.Key(CR, later);
    plant.Str(CR, later, L"", L"Described");
    plant.Str(CR, cls + L"\\DefaultIcon", L"", gone + L",0");
    ExpectLines({L(L"HKEY_CLASSES_ROOT", cls + L"\\DefaultIcon", L"(Default)", gone + L",0", 0, true,
                   L"File(Folder) does not exist." + gone),
                 L(L"HKEY_CLASSES_ROOT", cls + L"\\DefaultIcon", L"(Default)", gone + L",0", 1, true,
                   L"Invalid path to icon.")},
                Marked(Scan(scanner), markers));
}

TEST(SharedClassRead, AKeyThatChangesAfterTheReadIsJudgedAtTheFixAsItIsThen) {
    testsupport::TempDir dir;
    TPlant plant;
    const std::wstring cls = testsupport::UniqueName(L"CorvaneTestChanged");
    plant.Key(CR, cls);
    gChangedKey = cls;
    // A category between the two that judge the class keys writes a value into the empty key.
    RegScanDispatch::TCategoryPlan between;
    between.Run = &FillChangedKey;
    RegScanDispatch::ScopedCategoryPlan replaced(_SoftWare, between);
    RegScanner::TRegScanner scanner;
    scanner.ScanLevel = slNormal;
    for (TScanType t : {_ACTIVEX, _SoftWare, _FileType}) scanner.AddScanType(t);
    std::vector<TResultData> findings = Scan(scanner);
    ASSERT_TRUE(regcheckstest::ValueExists(CR, cls, L"CorvaneLate"));

    // Both categories report the key as the scan read it: empty.
    std::vector<TResultData*> ticked;
    for (auto& f : findings)
        if (f.Key == cls) {
            f.Checked = true;
            ticked.push_back(&f);
        }
    const std::wstring emptyKey = L(L"HKEY_CLASSES_ROOT", cls, L"(Default)", L"", 1, true, L"Empty Key");
    ExpectLines({emptyKey, emptyKey}, Marked(findings, {cls}));
    ASSERT_EQ(ticked.size(), 2u);

    // The fix saves the key as it is now, value and all, before it removes it; the second entry
    // finds the key gone.
    const std::wstring data = dir.Path() + L"\\data";
    ASSERT_TRUE(CreateDirectoryW(data.c_str(), nullptr));
    RegCleaner::TRegCleaner cleaner;
    CleanWithBackup(cleaner, data, ticked);
    EXPECT_EQ(cleaner.RemovedSafeCount(), 1);
    EXPECT_EQ(cleaner.GoneCount(), 1);
    EXPECT_EQ(cleaner.FailedCount(), 0);
    EXPECT_FALSE(regcheckstest::KeyExists(CR, cls));
    ASSERT_FALSE(cleaner.BackupName().empty());
    const std::wstring backup = testsupport::ReadUtf16File(data + L"\\Backup\\" + cleaner.BackupName() + L".reg");
    EXPECT_NE(backup.find(L"\"CorvaneLate\"=\"written after the read\""), std::wstring::npos) << backup;
}
