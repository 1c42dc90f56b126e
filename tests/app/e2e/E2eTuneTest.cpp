// The tune-up section in the real main window: the context-menu manager switches planted shell
// entries off and on with a click on their switch, and the registry defragmenter analyses a hive list
// of the test (a key the test plants, saved for real), hands over copies saved after a later change,
// asks for the restart through the power seam (a fake) and closes.
#include "tests/app/e2e/MainWindowFixture.h"

#include "app/tuneup/UDefragger.h"
#include "app/tuneup/UTabsysTune.h"
#include "app/tuneup/uContext.h"
#include "classlib/DateUtils.h"
#include "classlib/IniFiles.h"
#include "engines/RegExport.h"

using namespace e2e;

namespace {

std::wstring ClassesExport(const std::wstring& key) {
    RegExport::TRegExportBuffer buffer;
    if (!buffer.AppendKey(HKEY_CLASSES_ROOT, key)) return L"(none)";
    return buffer.Text();
}

bool ClassesKeyExists(const std::wstring& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

void ClassesString(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                              &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
}

// Two shell entries of one caption (for files and for folders): one row; a click on its switch takes
// both keys away with a record each in ContextMenu.ini, a second click gives both back byte for byte.
TEST_F(MainWindowE2e, ContextMenuEntriesSwitchedOffAndOnByClicks) {
    const std::wstring name = testsupport::UniqueName();
    const std::wstring caption = L"Corvane E2E Twin " + name;
    const std::wstring a = L"*\\shell\\" + name + L"A", b = L"Directory\\shell\\" + name + L"B";
    struct Drop {
        std::vector<std::wstring> keys;
        ~Drop() {
            for (const auto& k : keys) RegDeleteTreeW(HKEY_CLASSES_ROOT, k.c_str()), RegDeleteKeyW(HKEY_CLASSES_ROOT, k.c_str());
        }
    } drop{{a, b}};
    for (const std::wstring& k : {a, b}) {
        ClassesString(k, L"", caption);
        ClassesString(k, L"Icon", L"C:\\missing\\corvane\\tool.ico");
        ClassesString(k + L"\\command", L"", L"\"C:\\missing\\corvane\\tool.exe\" \"%1\"");
    }
    const std::wstring beforeA = ClassesExport(a), beforeB = ClassesExport(b);

    Open();
    Send(msg::WM_KQ_SHOW_PAGE, 5029);
    auto* page = dynamic_cast<TFrmContext*>(main->Tune->Pages[4]);
    ASSERT_NE(page, nullptr);
    kelm::TKelmListView* lv = page->lvContext;
    auto rowOf = [&]() -> kelm::TKelmLvItem* {
        kelm::TKelmLvItem* found = nullptr;
        int n = 0;
        for (int i = 0; i < lv->GetItemCount(); ++i)
            if (lv->GetItem(i)->Caption == caption) found = lv->GetItem(i), ++n;
        return n == 1 ? found : nullptr;
    };
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return rowOf() != nullptr; }, 10000)) << "one row for the two entries";
    kelm::TKelmLvItem* row = rowOf();
    // The prefix has few entries, so the planted row is laid out in view; its switch takes the click.
    lv->Redraw();
    kelmtest::Pump(100);
    RECT sw = page->SwitchRect(row);
    ASSERT_LT(sw.left, sw.right) << "the row is laid out";
    const int x = (sw.left + sw.right) / 2, y = (sw.top + sw.bottom) / 2;
    auto click = [&] { testinput::Click(*lv, POINT{x, y}); };
    click();
    EXPECT_FALSE(ClassesKeyExists(a));
    EXPECT_FALSE(ClassesKeyExists(b));
    const std::wstring iniPath = main->DataFolder() + L"ContextMenu.ini";
    {
        classlib::TMemIniFile disk(iniPath);   // on disk at the change
        EXPECT_EQ(disk.ReadString(L"HKEY_CLASSES_ROOT\\" + a, L"Key", L""), a);
        EXPECT_EQ(disk.ReadString(L"HKEY_CLASSES_ROOT\\" + b, L"Key", L""), b);
    }
    Shot(L"e2e_tune_context_off");
    click();
    EXPECT_EQ(ClassesExport(a), beforeA);
    EXPECT_EQ(ClassesExport(b), beforeB);
    classlib::TMemIniFile disk(iniPath);
    EXPECT_FALSE(disk.SectionExists(L"HKEY_CLASSES_ROOT\\" + a));
    EXPECT_FALSE(disk.SectionExists(L"HKEY_CLASSES_ROOT\\" + b));
}

// The real hive calls, except that the hive list is the test's (Wine's is empty) and the replacement
// is recorded, never made: what would be handed over is read from the copy at that moment.
class SeededHives : public uDefragHelper::IHiveSystem {
public:
    std::vector<std::wstring> Lines;
    std::vector<std::string> HandedOver;   // the copies' bytes at the replacement
    void GetHiveList(classlib::TStringList& list) override {
        list.Clear();
        for (const auto& l : Lines) list.Add(l);
    }
    // Wine cannot load a saved file as an application hive: every copy holds the live key's
    // top-level keys here (the check itself is tested with the hive helper).
    bool TopKeysOfCopy(const std::wstring&, std::vector<std::wstring>& names) override {
        names = {L"Setup"};
        return true;
    }
    bool TopKeysOfKey(HKEY, const std::wstring&, std::vector<std::wstring>& names) override {
        names = {L"Setup"};
        return true;
    }
    LONG ReplaceHive(HKEY, const std::wstring& newFile, const std::wstring&) override {
        HandedOver.push_back(testsupport::ReadBytes(newFile));
        return ERROR_SUCCESS;
    }
};

// Analyse lists the planted hive with its sizes and rate (the main window hidden meanwhile and shown
// again); Defrag, confirmed, saves the hive again so a value written after the analysis is in the
// copy handed over, stores LastTime and Weight, asks for the restart and closes the page.
TEST_F(MainWindowE2e, RegistryDefragmenterAnalysesReplacesAndRestarts) {
    HKEY users = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, L".DEFAULT", 0, KEY_ALL_ACCESS, &users), ERROR_SUCCESS);
    {
        testsupport::TestRegKey seeded(users);
        for (int i = 0; i < 40; ++i) seeded.SetString(L"", L"Before" + std::to_wstring(i), std::wstring(200, L'x'));
        // The hive's file: large, so its compact copy is smaller.
        const std::wstring hiveFile = dir.WriteFile(L"corvane-e2e-hive.dat", 262144);
        auto hives = std::make_shared<SeededHives>();
        hives->Lines.push_back(L"\\REGISTRY\\USER\\.DEFAULT\\" + seeded.Path() + L"|" + hiveFile);

        Open();
        Send(msg::WM_KQ_SHOW_PAGE, 5027);
        auto* page = dynamic_cast<TFrmRegDefragger*>(main->Tune->Pages[2]);
        ASSERT_NE(page, nullptr);
        page->HiveSystem = hives;
        Shot(L"e2e_tune_regdefrag_start");
        testinput::Click(*page->btnanalysis);
        EXPECT_TRUE(IsWindowVisible(main->Handle())) << "the main window is back after the analysis";
        ASSERT_NE(page->Process(), nullptr);
        ASSERT_EQ(page->ListedHives().size(), 1u) << classlib::WideToUtf8(page->Process()->Errors.empty()
                                                                             ? L""
                                                                             : page->Process()->Errors.back());
        const uDefragHelper::THiveInfo& h = page->ListedHives()[0];
        EXPECT_EQ(h.Size, 262144);
        EXPECT_GT(h.CompactSize, 0);
        EXPECT_LT(h.CompactSize, h.Size);
        ASSERT_EQ(page->vtdefrag->GetItemCount(), 2);
        EXPECT_EQ(page->vtdefrag->GetItem(0)->GetSubItem(0)->Caption, L"256.0 KB");
        EXPECT_EQ(page->vtdefrag->GetItem(1)->Caption, L"Total:");
        EXPECT_TRUE(page->btndefrag->Visible());
        Shot(L"e2e_tune_regdefrag_analysed");

        // The registry changes after the analysis: the copy handed over must hold the change.
        seeded.SetString(L"", L"WrittenAfterAnalysis", L"kept");
        answers = {IDYES};
        testinput::Click(*page->btndefrag);
        ASSERT_EQ(hives->HandedOver.size(), 1u);
        EXPECT_NE(hives->HandedOver[0].find("WrittenAfterAnalysis"), std::string::npos)
            << "a copy taken before the change was handed over";
        EXPECT_NE(page->ReplaceReport().find(L"Replaced: \\REGISTRY\\USER\\.DEFAULT\\"), std::wstring::npos);
        ASSERT_EQ(power->Exits.size(), 1u);
        EXPECT_EQ(power->Exits[0], static_cast<UINT>(EWX_REBOOT));
        EXPECT_TRUE(page->Closed());
        EXPECT_FALSE(page->Visible());
        classlib::TMemIniFile disk(prog + L"config.ini");
        double weight = 0, last = 0;
        ASSERT_TRUE(classlib::TryStrToFloat(disk.ReadString(L"Defrag", L"Weight", L""), weight));
        ASSERT_TRUE(classlib::TryStrToFloat(disk.ReadString(L"Defrag", L"LastTime", L""), last));
        EXPECT_GT(weight, 0);
        EXPECT_NEAR(last, classlib::Now(), 1.0 / 24);
        // The confirmation was the only box.
        ASSERT_EQ(dialogs.size(), 1u) << classlib::WideToUtf8(DialogTexts());
        EXPECT_NE(dialogs[0].Text.find(L"immediate reboot"), std::wstring::npos);
        // Chosen again, the page shows the stored time; nothing more is offered in this run.
        Send(msg::WM_KQ_SHOW_PAGE, 5025);
        Send(msg::WM_KQ_SHOW_PAGE, 5027);
        EXPECT_TRUE(page->Visible());
        EXPECT_FALSE(page->btnanalysis->Visible());
        Shot(L"e2e_tune_regdefrag_after");
        DeleteFileW(dir.File(L"corvane-e2e-hive.rhk").c_str());
    }
    RegCloseKey(users);
}

}  // namespace
