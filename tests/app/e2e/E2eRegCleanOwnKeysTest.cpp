// The registry cleaner in the real main window, scanning the program's own registry: the key under
// the program's full name (which holds the guarded store of its history) and its product key are
// never findings, and a finding about a whole key names the key, not "(Default)".
#include "tests/app/e2e/MainWindowFixture.h"

#include <cstdio>

#include "app/cleaner/uRegistryClean.h"
#include "app/cleaner/uTabSysClean.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScannerExport.h"
#include "public/ProductNames.h"

using namespace e2e;

namespace {

const std::wstring kAppPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

bool MachineKeyExists(const std::wstring& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// A machine key the test makes (empty) when it is not there, and removes again if it made it.
struct TMadeKey {
    std::wstring Path;
    bool Made = false;
    explicit TMadeKey(std::wstring path) : Path(std::move(path)) {
        if (MachineKeyExists(Path)) return;
        HKEY k = nullptr;
        Made = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                               &k, nullptr) == ERROR_SUCCESS;
        if (k) RegCloseKey(k);
    }
    ~TMadeKey() {
        if (Made) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Path.c_str(), KEY_WOW64_64KEY, 0);
    }
};

// The program's key holds nothing yet (the guarded store writes into it only once it has records),
// and an App Paths entry of a removed program is an empty key: the Software and App Paths
// categories, scanned with the button, offer the App Paths key under its own name and never the
// program's keys (it was offered as an "Empty Key" and deleted by the clean).
TEST_F(MainWindowE2e, TheRegistryCleanerNeverOffersTheProgramsOwnKeys) {
    const std::wstring own = std::wstring(L"SOFTWARE\\") + ProductNames::Names().FullTitle;
    TMadeKey ownKey(own);
    ASSERT_TRUE(MachineKeyExists(own));
    // Empty as a new user's (it is, when nothing ran before in this prefix); once a test before
    // this one sealed records in it, the walk reads its values instead, and they must not be
    // findings either.
    if (!RegPathCheck::IsEmptyKeyTree(HKEY_LOCAL_MACHINE, own))
        std::printf("note: the program's key holds records in this prefix; checked as such\n");
    const std::wstring emptyName = testsupport::UniqueName(L"CorvaneE2eGone") + L".exe";
    TMadeKey emptyEntry(kAppPaths + emptyName);
    ASSERT_TRUE(emptyEntry.Made);
    // The product key (the test's key here) holds nothing either.
    ASSERT_TRUE(RegPathCheck::IsEmptyKeyTree(key.Root(), key.Path()));

    Open();
    testinput::Click(*main->btnsysclean);
    kelmtest::Pump(200);
    ASSERT_NE(main->Clean, nullptr);
    main->Clean->SelectTab(0);
    kelmtest::Pump(100);
    auto* page = dynamic_cast<TFrmRegClean*>(main->Clean->Pages[0]);
    ASSERT_NE(page, nullptr);
    for (int i = 0; i < kScanTypeCount; ++i)
        page->SetCategoryTicked(static_cast<TScanType>(i), i == _SoftWare || i == _AppPath);
    testinput::Click(*page->btnScan);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !page->Scanning() && !RegScannerExport::IsRegBusy() && page->State() == 1; },
                                    120000));

    const std::wstring ownLower = classlib::LowerCase(ProductNames::Names().FullTitle);
    const std::wstring productLower = classlib::LowerCase(key.Path());
    for (const auto& r : page->Results()) {
        const std::wstring k = classlib::LowerCase(r->Key);
        EXPECT_EQ(k.find(ownLower), std::wstring::npos) << classlib::WideToUtf8(r->Key) << " : " << classlib::WideToUtf8(r->Reason);
        EXPECT_EQ(k.find(productLower), std::wstring::npos) << classlib::WideToUtf8(r->Key);
    }
    // Rows: the empty App Paths key by its name; no key finding shown as the "(Default)" value.
    bool listed = false;
    for (int i = 0; i < page->lvrc->GetItemCount(); ++i) {
        kelm::TKelmLvItem* row = page->lvrc->GetItem(i);
        const TResultData* r = page->ResultOf(row);
        if (!r) continue;
        const std::wstring shown = classlib::Trim(row->Caption);
        if (r->Kind != kRemoveValue) EXPECT_NE(shown, L"(Default)") << classlib::WideToUtf8(r->Key);
        if (classlib::SameText(shown, emptyName)) listed = true;
    }
    EXPECT_TRUE(listed) << "the empty App Paths entry is listed under its name";
    Shot(L"e2e_regclean_own_keys");
    EXPECT_TRUE(MachineKeyExists(own));
}

}  // namespace
