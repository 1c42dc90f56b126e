// The junk file types list: the built-in seed when Types.lst holds none, reading and writing
// Types.lst in list order, the two level lists; and the places the built-in junk rules walk, none
// of which lies on the drive that maps the Linux root.
#include <gtest/gtest.h>

#include "app/cleaner/uJunkTypes.h"
#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/FileFinder.h"
#include "engines/OptUtility.h"
#include "engines/TrashHelper.h"
#include "Controls/Kelm/KelmListLook.h"
#include "Controls/Kelm/KelmListView.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/TestSupport.h"

using namespace classlib;

namespace {

std::wstring Folder(const testsupport::TempDir& d) { return d.Path() + L"\\"; }

TEST(JunkTypes, WithoutTypesListTheSeedGivesTheBuiltInTypesAndWritesNothing) {
    testsupport::TempDir dir, temp;
    TJunkTypeList list;
    {
        // The seed is read from memory: no file in the temporary folder the starter names.
        testsupport::ScopedTempFolder tempFolder(temp.Path());
        JunkTypes::LoadTypes(Folder(dir), list);
    }
    EXPECT_TRUE(testsupport::NamesIn(temp.Path()).empty());
    EXPECT_TRUE(testsupport::NamesIn(dir.Path()).empty());
    ASSERT_EQ(list.size(), 43u);
    int safe = 0, checked = 0;
    for (const auto& t : list) {
        safe += t->Level == 0;
        checked += t->Checked;
        EXPECT_EQ(t->Checked, t->Level == 0) << std::string(t->Mask.begin(), t->Mask.end());
    }
    EXPECT_EQ(safe, 24);
    EXPECT_EQ(checked, 24);
    EXPECT_EQ(list.front()->Mask, L"*.diz");
    EXPECT_EQ(list.back()->Mask, L"*.log?");
    // Texts as they stand in the seed, a leading equals sign and a missing key included.
    auto find = [&](const std::wstring& mask) -> const TJunkType* {
        for (const auto& t : list)
            if (t->Mask == mask) return t.get();
        return nullptr;
    };
    ASSERT_NE(find(L"*.old"), nullptr);
    EXPECT_EQ(find(L"*.old")->LSummary, L"=Outdated file.");
    EXPECT_EQ(find(L"*.dmp")->LongTranName, L"Windows memory dump file.");
    EXPECT_EQ(find(L"*.dmp")->LSummary, L"");
    EXPECT_EQ(find(L"*.ilk")->Summary, L"");
    EXPECT_EQ(find(L"*.$$$")->Summary, L"Old File");
    EXPECT_FALSE(FileExists(JunkTypes::TypesFileName(Folder(dir))));
}

TEST(JunkTypes, TypesListIsReadAndWrittenInListOrder) {
    testsupport::TempDir dir;
    dir.WriteBytes(L"Types.lst", "[*.abc]\r\nLevel=1\r\n");
    TJunkTypeList list;
    JunkTypes::LoadTypes(Folder(dir), list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->Mask, L"*.abc");
    EXPECT_EQ(list[0]->Summary, L"");
    EXPECT_EQ(list[0]->Level, 1);
    EXPECT_TRUE(list[0]->Checked) << "a section without Checked is checked";

    // A list reordered by the settings dialog keeps its order in the file, with every field.
    auto add = [&](const wchar_t* mask, int level, bool checked) {
        auto t = std::make_unique<TJunkType>();
        t->Mask = mask;
        t->Summary = L"Summary of " + std::wstring(mask);
        t->LSummary = L"=long";
        t->ShortTranName = L"TempFile";
        t->Level = level;
        t->Checked = checked;
        list.push_back(std::move(t));
    };
    add(L"*.zzz", 2, false);
    add(L"*.aaa", 0, true);
    std::swap(list[0], list[2]);
    ASSERT_TRUE(JunkTypes::SaveTypes(Folder(dir), list));
    TJunkTypeList again;
    JunkTypes::LoadTypes(Folder(dir), again);
    ASSERT_EQ(again.size(), 3u);
    const wchar_t* order[] = {L"*.aaa", L"*.zzz", L"*.abc"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(again[i]->Mask, order[i]);
    EXPECT_EQ(again[1]->Level, 2);
    EXPECT_FALSE(again[1]->Checked);
    EXPECT_EQ(again[0]->LSummary, L"=long");
    EXPECT_EQ(again[0]->Summary, L"Summary of *.aaa") << "without a translation the stored text stays";
    // The keys in the order of the file's table.
    const std::wstring text = testsupport::ReadUtf16File(JunkTypes::TypesFileName(Folder(dir)));
    const size_t s = text.find(L"[*.zzz]");
    ASSERT_NE(s, std::wstring::npos);
    size_t last = s;
    for (const wchar_t* key : {L"Summary=", L"LSummary=", L"ShortTranName=", L"LongTranName=", L"Level=2", L"Checked=0"}) {
        const size_t at = text.find(key, last);
        ASSERT_NE(at, std::wstring::npos) << std::string(key, key + wcslen(key));
        last = at;
    }
}

TEST(JunkTypes, LevelListsAreASubstringTestWithoutCase) {
    const struct {
        const wchar_t* Mask;
        bool Safe, More;
        int Level;
    } cases[] = {{L"*.tmp", true, false, 0},     {L"*.TM", true, false, 0},     {L"CHKLIST.MS", true, false, 0},
                 {L"THUMBS.DB", false, true, 1}, {L"*.BAK", false, true, 1},    {L"*.log", false, true, 1},
                 {L"*.xyz", false, false, 2},    {L"", false, false, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(JunkTypes::InLevelList(c.Mask, JunkTypes::SafeList()), c.Safe) << c.Mask;
        EXPECT_EQ(JunkTypes::InLevelList(c.Mask, JunkTypes::MoreSpaceList()), c.More) << c.Mask;
        EXPECT_EQ(JunkTypes::MaskLevel(c.Mask), c.Level) << c.Mask;
    }
}

// Saving replaces Types.lst only with a complete new file: when the new one cannot be written the
// user's list stays as it was. What is written keeps masks and texts outside the ANSI code page, and
// the reader takes both a plain ANSI list and the UTF-16 one the program writes.
TEST(JunkTypes, AFailedSaveKeepsTheOldListAndEveryMaskSurvives) {
    testsupport::TempDir dir;
    const std::string old = "[*.abc]\r\nSummary=Plain\r\nLevel=1\r\nChecked=0\r\n";
    const std::wstring file = dir.WriteBytes(L"Types.lst", old);
    TJunkTypeList list;
    JunkTypes::LoadTypes(Folder(dir), list);
    ASSERT_EQ(list.size(), 1u) << "an ANSI list is read";
    EXPECT_EQ(list[0]->Summary, L"Plain");
    EXPECT_FALSE(list[0]->Checked);
    auto t = std::make_unique<TJunkType>();
    t->Mask = L"*.\x0436\x65E5";
    t->Summary = L"\x0416unk \x00E9t\x00E9";
    t->Level = 2;
    list.push_back(std::move(t));

    // Held by another program without sharing: the list cannot be replaced now.
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(JunkTypes::SaveTypes(Folder(dir), list));
    CloseHandle(held);
    EXPECT_EQ(testsupport::ReadBytes(file), old);
    EXPECT_EQ(testsupport::NamesIn(dir.Path()), std::vector<std::wstring>{L"Types.lst"}) << "nothing left beside it";

    ASSERT_TRUE(JunkTypes::SaveTypes(Folder(dir), list));
    EXPECT_FALSE(FileExists(file + L".new")) << "nothing left beside the list";
    TJunkTypeList again;
    JunkTypes::LoadTypes(Folder(dir), again);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0]->Mask, L"*.abc");
    EXPECT_FALSE(again[0]->Checked);
    EXPECT_EQ(again[1]->Mask, L"*.\x0436\x65E5");
    EXPECT_EQ(again[1]->Summary, L"\x0416unk \x00E9t\x00E9");
    EXPECT_EQ(again[1]->Level, 2);
    EXPECT_TRUE(again[1]->Checked);
}

// The seeded list as rows of a checked list (mask, type text, level by the level lists), kept as a
// picture of the list's texts.
TEST(JunkTypes, SeededListShownInAListIsReadable) {
    testsupport::TempDir dir;
    TJunkTypeList list;
    JunkTypes::LoadTypes(Folder(dir), list);
    ASSERT_EQ(list.size(), 43u);
    kelmtest::TKelmTestHost host(620, 420);
    auto* ver = new kelm::TKelmScrollStyle(&host);
    auto* hor = new kelm::TKelmScrollStyle(&host);
    auto* lv = host.Add<kelm::TKelmListView>(10, 10, 600, 400);
    kelm::ApplyDefaultSkin(*lv, *ver, *hor);
    lv->SetViewStyle(kelm::WvsReport);
    lv->SetItemheight(22);
    lv->SetShowCheckBox(true);
    for (auto [caption, width] : {std::pair{L"File type", 110}, std::pair{L"Description", 360}, std::pair{L"Level", 100}}) {
        kelm::TKelmLvHeadItem* col = lv->AddColumn();
        col->Caption = caption;
        col->Width = width;
    }
    lv->BeginUpdate();
    for (const auto& t : list) {
        kelm::TKelmLvItem* row = lv->AddItem();
        row->Caption = t->Mask;
        row->Checked = t->Checked;
        const std::wstring level = JunkTypes::InLevelList(t->Mask, JunkTypes::SafeList()) ? L"Safe" : L"More space";
        for (const std::wstring& text : {t->LSummary.empty() ? t->Summary : t->LSummary, level}) {
            auto* sub = new kelm::TKelmLvSubitem();
            sub->Caption = text;
            row->AddSubItem(sub);
        }
    }
    lv->EndUpdate();
    host.FinishLoading();
    host.Show();
    kelmtest::Pump(200);
    lv->Redraw();
    kelmtest::Pump(100);
    EXPECT_TRUE(kelmtest::HasContent(host.Buf(), 0.2));
    EXPECT_FALSE(kelmtest::SaveResult(host.Buf(), L"junk_types_list.png").empty());
}

// The folders the built-in junk and trace rules walk: all on drives of the prefix, none on the
// Linux root's drive, which the test run has unmapped.
TEST(JunkScanRoots, NoBuiltInRuleWalksTheLinuxRoot) {
    EXPECT_FALSE(testsupport::LinuxRootMapped()) << "the Linux root is unmapped for the tests";
    TMemIniFile rules;
    rules.SetText(OptUtility::LoadRulesResource(L"COMMONCFG"));
    TTrashHelper engine(&rules, TFileFilter{}, nullptr, nullptr);
    engine.LoadRules();
    ASSERT_GT(engine.GetCount(), 20);
    int paths = 0;
    for (int i = 0; i < engine.GetCount(); ++i) {
        for (const auto& f : engine.GetItem(i)->Finders) {
            auto* ff = dynamic_cast<TFileFinder*>(f.get());
            if (!ff) continue;
            for (const auto& target : ff->Targets)
                for (const auto& p : target.Paths) {
                    ++paths;
                    ASSERT_GE(p.size(), 3u) << std::string(p.begin(), p.end());
                    EXPECT_EQ(p[1], L':') << std::string(p.begin(), p.end());
                    EXPECT_FALSE(testsupport::OnLinuxRoot(p)) << std::string(p.begin(), p.end());
                    EXPECT_NE(p.substr(0, 2), L"\\\\") << "no network or device path";
                }
        }
    }
    EXPECT_GT(paths, 10);
}

}  // namespace
