// The checkup page, its history panel and its schedule on the home page, made on a test host; the
// checkup's fix records and the end of the program are tested inside the main window of this process,
// which shares config.ini with the checkup's registry area and ends the checkup. The checkup works only on what the test plants: junk, trace and privacy files in its own folders (rule
// texts pointing there), registry findings below its own test key, tune-up items and security checks
// on that key.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Controls/Kelm/KelmGaussianBlur.h"
#include "app/DialogSeam.h"
#include "app/FrmKQMain.h"
#include "app/SystemWork.h"
#include "app/home/uHistory.h"
#include "app/home/uHome.h"
#include "app/home/uPCExam.h"
#include "app/settings/UGobleSettings.h"
#include "app/settings/uExamCustom.h"
#include "classlib/DateUtils.h"
#include "classlib/IniFiles.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"
#include "public/ProductInfo.h"
#include "public/uUserActionTJ.h"
#include "public/EnvironmentStrings.h"
#include "public/PathAtUse.h"
#include "system/uChangeRecords.h"
#include "tests/support/AdminOnlyFolder.h"
#include "tests/support/EarlierSealKey.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/NoSystemWork.h"
#include "tests/app/TestPageWindow.h"
#include "app/AppArt.h"
#include "tests/support/InputDriver.h"
#include "tests/support/PictureCheck.h"
#include "tests/support/ScopedGuardedKey.h"
#include "tests/support/TestSupport.h"

using namespace classlib;
using namespace kelmtest;
using namespace uExamBase;
using RegScanDispatch::ScopedCategoryPlan;
using kelm::TKelmTVItem;

namespace {

using apptest::NoSystemWork;

std::wstring g_regBase;   // the test key the planted registry findings lie below

// The App Paths and Fonts categories report the planted keys that exist; the others find nothing.
bool Exists(const std::wstring& rel) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (g_regBase + L"\\" + rel).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}
void PlantAppPaths(RegScanner::TRegScanner& s) {
    for (const wchar_t* name : {L"Dead1", L"Dead2"})
        if (Exists(L"Reg\\" + std::wstring(name)))
            s.AddResult(HKEY_CURRENT_USER, g_regBase + L"\\Reg\\" + name, L"", L"C:\\missing.exe", true, _AppPath,
                        kRemoveKey, L"missing", L"");
}
// A scan still running at an end: with g_holdFonts set, the Fonts category says so through
// g_fontsEntered and then holds the scan until the scan is stopped (a minute at most, a safety net).
bool g_holdFonts = false;
HANDLE g_fontsEntered = nullptr;
void PlantFonts(RegScanner::TRegScanner& s) {
    if (g_holdFonts) {
        SetEvent(g_fontsEntered);
        for (int i = 0; i < 6000 && !s.Aborted(); ++i) Sleep(10);
    }
    if (Exists(L"Reg\\Font"))
        s.AddResult(HKEY_CURRENT_USER, g_regBase + L"\\Reg\\Font", L"", L"C:\\missing.ttf", true, _Fonts, kRemoveKey,
                    L"missing", L"");
}
void Nothing(RegScanner::TRegScanner&) {}

std::wstring RuleText(const std::wstring& type, const std::vector<std::pair<std::wstring, std::wstring>>& items) {
    std::wstring t = L"[Root0]\nName=R\nType=" + type + L"\n";
    for (size_t i = 0; i < items.size(); ++i)
        t += L"[R" + std::to_wstring(i) + L"]\nTranName=" + items[i].first + L"\nDefaultName=" + items[i].first +
             L"\nItem0=" + items[i].second + L"\n";
    return t;
}

std::unique_ptr<OptUtility::TOptItem> TuneItem(const std::wstring& name, const std::wstring& key) {
    auto item = std::make_unique<OptUtility::TOptItem>();
    item->Name = name;
    item->Caption = name;
    item->OSSet = 1;
    OptUtility::TRegItem reg;
    reg.RootKey = HKEY_CURRENT_USER;
    reg.Key = key;
    reg.ValueName = L"Tuned";
    reg.Data = L"1";
    reg.ValueType = 3;
    reg.Defaults.push_back({0, L"0"});
    item->RegItems.push_back(reg);
    return item;
}

std::unique_ptr<TCheckItem> SecCheck(const std::wstring& name, const std::wstring& key) {
    auto c = std::make_unique<TCheckItem>();
    c->Name = name;
    c->Caption = name;
    c->OkText = name + L" is safe";
    c->ProblemText = name + L" is unsafe";
    c->Kind = 1;
    c->Locate.Reg.DataKind = 3;
    c->Locate.Reg.ExpectedNumber = 1;
    c->Locate.Reg.RootKey = HKEY_CURRENT_USER;
    c->Locate.Reg.Key = key;
    c->Locate.Reg.ValueName = L"On";
    return c;
}

}  // namespace

// ---- The ignore list file ----------------------------------------------------------------------

// The list lies in the data folder, which every process of the user can write: its name made a second
// name of a file elsewhere is replaced by the new list, never written through.
TEST(CheckupExcludeFile, ASecondNameOfAnotherFileIsReplacedNotWrittenThrough) {
    testsupport::TempDir dir, elsewhere;
    const std::string precious = "[RegType]\r\nkeep=\r\n";
    const std::wstring other = elsewhere.WriteBytes(L"other.ini", precious);
    const std::wstring file = dir.File(L"CheckupExclude.lst");
    if (!testsupport::PlantSecondName(file, other)) GTEST_SKIP() << "this system makes no counted second names";
    uPCExam::WriteExcludeFile(file, {{0, 0, L"JunkLog"}});
    EXPECT_EQ(testsupport::ReadBytes(other), precious);
    std::vector<TIgnoreItem> back;
    ASSERT_TRUE(uPCExam::ReadExcludeFile(file, back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Name, L"JunkLog");
}

TEST(CheckupExcludeFile, WrittenPerKindAndReadBackInSectionOrder) {
    testsupport::TempDir dir;
    const std::wstring file = dir.File(L"CheckupExclude.lst");
    const std::vector<TIgnoreItem> list = {{2, 6, L""},          {0, 0, L"JunkLog"},   {5, 0, L"PrivDat"},
                                           {4, 0, L"Regeditor"}, {3, 0, L"TuneA"},     {1, 0, L"TraceTxt"},
                                           {0, 0, L"bad=name"},  {2, 13, L""}};
    uPCExam::WriteExcludeFile(file, list);
    const std::string text = testsupport::ReadBytes(file);
    for (const char* line : {"[RegType]", "6=", "13=", "[TrashType]", "JunkLog=", "[PrivacyItem]", "PrivDat=",
                             "[SafeItem]", "Regeditor=", "[RegOpt]", "TuneA=", "[TraceType]", "TraceTxt="})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("bad"), std::string::npos) << "a name that breaks the format is skipped";

    std::vector<TIgnoreItem> back;
    ASSERT_TRUE(uPCExam::ReadExcludeFile(file, back));
    std::vector<std::wstring> seen;
    for (const auto& e : back) seen.push_back(std::to_wstring(e.Kind) + L":" + std::to_wstring(e.Id) + L":" + e.Name);
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"0:0:JunkLog", L"1:0:TraceTxt", L"2:6:", L"2:13:", L"3:0:TuneA",
                                               L"4:0:Regeditor", L"5:0:PrivDat"}));

    // A RegType key that is no number gives category 20, which matches no category; a missing file
    // reads as nothing.
    testsupport::TempDir other;
    other.WriteBytes(L"x.lst", "[RegType]\r\nabc=\r\n7=\r\n[Unknown]\r\nz=\r\n");
    ASSERT_TRUE(uPCExam::ReadExcludeFile(other.File(L"x.lst"), back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].Id, 20);
    EXPECT_EQ(back[1].Id, 7);
    EXPECT_FALSE(uPCExam::ReadExcludeFile(other.File(L"missing.lst"), back));
    EXPECT_TRUE(back.empty());
}

TEST(CheckupExcludeFile, EqualEntries) {
    struct Case {
        TIgnoreItem a, b;
        bool same;
    };
    const Case cases[] = {
        {{2, 6, L"x"}, {2, 6, L"y"}, true},          // registry: the number counts
        {{2, 6, L""}, {2, 7, L""}, false},
        {{0, 0, L"JunkLog"}, {0, 0, L"JunkLog"}, true},
        {{0, 0, L"JunkLog"}, {0, 0, L"junklog"}, false},   // names compare exactly
        {{0, 0, L"JunkLog"}, {1, 0, L"JunkLog"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(uPCExam::SameIgnoreItem(c.a, c.b), c.same) << c.a.Name << c.b.Name;
}

// ---- The page in the main window ---------------------------------------------------------------

class CheckupPage : public ::testing::Test {
protected:
    void SetUp() override {
        g_regBase = key.Path();
        SystemWork::SetApi(std::make_shared<NoSystemWork>());
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path() + L"\\Product";
        loc.View = key.View();
        ProductInfo::SetProductKeyLocation(loc);
        DialogSeam::SetHandler([this](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
            dialogs.push_back(r.Text);
            a.Result = r.Kind == DialogSeam::TDialogKind::MessageBox ? 7 : 1;
            return true;
        });
        prog = dir.Path() + L"\\";
        CreateDirectoryW((prog + L"Languages").c_str(), nullptr);
        CopyFileW((GetModuleFolder() + L"bin\\Languages\\English.ini").c_str(), (prog + L"Languages\\English.ini").c_str(),
                  FALSE);
        // An installed copy (its folder only administrators can write): the checkup task may be made.
        installed = std::make_unique<testsupport::ScopedAdminOnlyFolder>(prog);
        for (const wchar_t* f : {L"junk", L"trace", L"priv"}) CreateDirectoryW(work.File(f).c_str(), nullptr);
        work.WriteFile(L"junk\\a.tmp", 1000);
        work.WriteFile(L"junk\\b.tmp", 1000);
        work.WriteFile(L"junk\\c.log", 500);
        work.WriteFile(L"junk\\keep.txt", 10);
        work.WriteFile(L"trace\\a.txt", 10);
        work.WriteFile(L"priv\\a.dat", 10);
        for (const wchar_t* name : {L"Dead1", L"Dead2", L"Font"}) key.SetString(L"Reg\\" + std::wstring(name), L"Path", L"x");
        key.SetString(L"Reg\\Other", L"Path", L"kept");
        key.SetDword(L"SecA", L"On", 0);   // failing check
        key.SetDword(L"SecB", L"On", 1);   // passing check
        rules[L"trashcfg"] = RuleText(L"Trash", {{L"JunkTmp", L"File|" + work.File(L"junk") + L"|(Filter=*.tmp)"},
                                                 {L"JunkLog", L"File|" + work.File(L"junk") + L"|(Filter=*.log)"}});
        rules[L"tracecfg"] = RuleText(L"Trace", {{L"TraceTxt", L"File|" + work.File(L"trace") + L"|(Filter=*.txt)"}});
        rules[L"privacycfg"] = RuleText(L"Trace", {{L"PrivDat", L"File|" + work.File(L"priv") + L"|(Filter=*.dat)"}});
        rules[L"tuneupcfg"] = L"";
        TFrmExam::RuleSource() = [this](const std::wstring& name) { return rules[name]; };
        for (int t = 0; t < kScanTypeCount; ++t) {
            auto run = t == _AppPath ? &PlantAppPaths : t == _Fonts ? &PlantFonts : &Nothing;
            RegScanDispatch::TCategoryPlan p;
            p.Run = run;
            plans.push_back(std::make_unique<ScopedCategoryPlan>(static_cast<TScanType>(t), p));
        }
    }
    void TearDown() override {
        delete main;
        window.reset();
        TFrmExam::RuleSource() = nullptr;
        DialogSeam::SetHandler(nullptr);
        SystemWork::SetApi(nullptr);
        ProductInfo::ResetProductKeyLocation();
    }
    // The home page on a test host whose program and data folder is the test's program folder, in
    // English, on this Windows version; its message boxes are logged and answered No.
    TFrmHome* OpenHome(const std::string& config = "[General]\r\nLanguage=English\r\n") {
        window.reset();
        window = std::make_unique<apptest::TTestPageWindow>(880, 490, prog, config, prog);
        window->Host.Win10Value = classlib::OsFacts().RealVersion().Major == 10;
        window->Host.UseLanguage(prog + L"Languages\\English.ini");
        window->Host.Answer = [this](const apptest::TLoggedBox& b) {
            dialogs.push_back(b.Text);
            return 7;
        };
        return window->Make<TFrmHome>();
    }
    // The junk rules hold, beside the *.tmp category, one that is not recommended (off by default):
    // "JunkPatch", the *.bak files of the junk folder.
    void PlantPatchCategory() {
        rules[L"trashcfg"] = L"[Root0]\nName=R\nType=Trash\n[R0]\nTranName=JunkTmp\nDefaultName=JunkTmp\nItem0=File|" +
                             work.File(L"junk") + L"|(Filter=*.tmp)\n[R1]\nTranName=JunkPatch\nDefaultName=JunkPatch\n"
                             L"Recommended=0\nItem0=File|" + work.File(L"junk") + L"|(Filter=*.bak)\n";
    }
    // The checkup settings of the main window opened, the junk category Name (unticked) ticked with a
    // click, the dialog kept as Picture and closed with OK.
    void TickInCheckupSettingsAndSave(const std::wstring& name, const std::wstring& picture) {
        auto* dlg = new TFrmGobleSettings(main, main->PageHost());
        struct DialogGoes {
            TFrmGobleSettings*& d;
            ~DialogGoes() { delete d; }
        } dialogGoes{dlg};
        dlg->Show();
        dlg->SelectTab(TFrmGobleSettings::tabCheckup);
        Pump(120);
        TFrmExamCustom* x = dlg->Checkup;
        ASSERT_NE(x, nullptr);
        for (int i = 0; i < x->tvitem->GetCount(); ++i) x->tvitem->GetItem(i)->SetExpanded(false);
        TKelmTVItem* junkRoot = x->RootOfKind(TFrmExamCustom::akJunk);
        ASSERT_NE(junkRoot, nullptr);
        junkRoot->SetExpanded(true);
        x->tvitem->Redraw();
        Pump(50);
        TKelmTVItem* row = nullptr;
        for (int k = 0; k < junkRoot->GetCount(); ++k)
            if (x->ChildOf(junkRoot->GetItem(k))->Name == name) row = junkRoot->GetItem(k);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->CheckState, kelm::csUnchecked) << "the settings show the list ticked nothing";
        testinput::Click(*x->tvitem, testinput::NodeCheckPoint(*x->tvitem, row));
        ASSERT_EQ(row->CheckState, kelm::csChecked);
        Pump(50);
        RECT r{};
        GetWindowRect(dlg->Handle(), &r);
        EXPECT_FALSE(SaveResult(GrabScreen(r), picture).empty());
        testinput::Click(*dlg->btnok);
        Pump(100);
    }
    // The home page of the main window of this process (for what the main window does around it).
    TFrmHome* OpenMainHome(const std::string& config = "[General]\r\nLanguage=English\r\n") {
        dir.WriteBytes(L"config.ini", config);
        TStartInfo start;
        start.ProgramFolder = prog;
        start.ExePath = prog + L"Corvane.exe";
        main = new TFrmKQMain(start);
        main->Show();
        Pump(200);
        return main->Home;
    }
    // The checkup page made as the home page makes it, its tune-up and security areas on the test key.
    TFrmExam* MakeExam(TFrmHome& home) {
        EnsurePage(home.Exam, &home, home.pnlwork, home.Host());
        home.Exam->FormShow();
        TExamHelper* e = home.Exam->Engine();
        if (!e) return nullptr;
        TExamBase* t = e->FindArea(kAreaTuneup);
        t->Tuneup->Items.clear();
        t->Tuneup->Items.push_back(TuneItem(L"TuneA", key.Sub(L"TuneA")));
        TExamBase* s = e->FindArea(kAreaSecurity);
        s->Security->Checks.clear();
        s->Security->Checks.push_back(SecCheck(L"SecA", key.Sub(L"SecA")));
        s->Security->Checks.push_back(SecCheck(L"SecB", key.Sub(L"SecB")));
        return home.Exam;
    }
    bool WaitIdle(TFrmExam& page, int state) {
        return PumpUntil([&] { return !page.Engine()->Running && page.ResultState() == state; }, 60000);
    }
    TKelmTVItem* Child(TFrmExam& page, int area, const std::wstring& captionPart) {
        TKelmTVItem* n = page.AreaNode(area);
        for (int i = 0; n && i < n->GetCount(); ++i)
            if (n->GetItem(i)->Caption.find(captionPart) != std::wstring::npos) return n->GetItem(i);
        return nullptr;
    }
    void Shot(const std::wstring& name) {
        Pump(150);
        if (window) {
            EXPECT_FALSE(window->Screenshot(name + L"_screen.png").empty());
            EXPECT_TRUE(HasContent(window->Window().Buf()));
            SaveResult(window->Window().Buf(), name + L"_buffer.png");
            return;
        }
        RECT r;
        GetWindowRect(main->Handle(), &r);
        EXPECT_FALSE(SaveResult(GrabScreen(r), name + L"_screen.png").empty());
        EXPECT_TRUE(HasContent(*main->dfrm1->BackBuffer, 0.2));
        SaveResult(*main->dfrm1->BackBuffer, name + L"_buffer.png");
    }
    std::string ExcludeFile() const { return testsupport::ReadBytes(prog + L"CheckupExclude.lst"); }

    testsupport::TempDir dir, work;
    testsupport::TestRegKey key;
    std::wstring prog;
    std::map<std::wstring, std::wstring> rules;
    std::vector<std::unique_ptr<ScopedCategoryPlan>> plans;
    std::vector<std::wstring> dialogs;
    TFrmKQMain* main = nullptr;
    std::unique_ptr<apptest::TTestPageWindow> window;
    std::unique_ptr<testsupport::ScopedAdminOnlyFolder> installed;
};

// Scan, ignore, fix and the totals, end to end from the home page; the history follows.
TEST_F(CheckupPage, ScanIgnoreAndFixThePlantedProblems) {
    TFrmHome* home = OpenMainHome();
    ASSERT_NE(home, nullptr);
    ASSERT_NE(home->History, nullptr);
    EXPECT_EQ(home->History->StatePicture(), 0) << "no checkup fix recorded yet";
    TFrmExam* page = MakeExam(*home);
    ASSERT_NE(page, nullptr);
    // No list file yet: the defaults are written at once (the registry categories the checkup
    // leaves out by default among them).
    const std::string defaults = ExcludeFile();
    for (const char* line : {"[RegType]", "0=", "1=", "13=", "15="})
        EXPECT_NE(defaults.find(line), std::string::npos) << line << "\n" << defaults;
    const std::vector<std::wstring> before = testsupport::NamesIn(work.Path() + L"\\junk");
    EXPECT_FALSE(home->lblissues->Visible()) << "no problem count before a checkup";

    home->StartCheckup();
    EXPECT_TRUE(home->Exam == page && page->Visible());
    EXPECT_FALSE(home->History->Visible());
    if (page->Engine()->Running) {
        EXPECT_TRUE(main->Busy);
        Shot(L"checkup_scanning");
    }
    ASSERT_TRUE(WaitIdle(*page, 0));
    EXPECT_FALSE(main->Busy);
    EXPECT_FALSE(page->WasStopped());
    EXPECT_EQ(testsupport::NamesIn(work.Path() + L"\\junk"), before) << "a scan changes nothing";

    // The tree: each area with its findings.
    TKelmTVItem* tmp = Child(*page, kAreaJunk, L"JunkTmp");
    ASSERT_NE(tmp, nullptr);
    EXPECT_EQ(tmp->ImageIndex, 2);
    EXPECT_EQ(page->ChildResultText(tmp).rfind(L"(2 junk files, ", 0), 0u) << page->ChildResultText(tmp);
    TKelmTVItem* apps = Child(*page, kAreaRegistry, L"pplication");
    ASSERT_NE(apps, nullptr) << "one child per registry category";
    EXPECT_EQ(page->ChildResultText(apps), L"(2 invalid entries found.)");
    TKelmTVItem* sec = Child(*page, kAreaSecurity, L"SecA");
    ASSERT_NE(sec, nullptr);
    EXPECT_EQ(sec->Caption, L"SecA is unsafe");
    EXPECT_EQ(sec->ImageIndex, 3);
    ASSERT_NE(Child(*page, kAreaPrivacy, L"PrivDat"), nullptr);
    EXPECT_LT(page->HealthIndex(), 10.0);
    EXPECT_TRUE(page->ButtonFixes());
    EXPECT_TRUE(page->btnfix->Visible());
    EXPECT_TRUE(page->lblrecheck->Visible());
    EXPECT_FALSE(page->btncancel->Visible());
    // junk 3 + traces 1 + privacy 1 + registry 3 findings + tune-up 1 + security 1
    EXPECT_EQ(page->LastProblemCount(), 10);
    EXPECT_EQ(page->FoundProblems(), 10);
    EXPECT_NE(page->SummaryText().find(L"Problems: 10"), std::wstring::npos) << page->SummaryText();
    // The home page shows the count under the nickname.
    EXPECT_TRUE(PumpUntil([&] { return home->lblissues->Visible(); }, 30000));
    EXPECT_EQ(home->lblissues->GetText(), L"10 issues have been found.");
    EXPECT_NE(page->lblExaminfo->GetText().find(L"PC Health Index:"), std::wstring::npos);
    // A click on an area opens it and a second click closes it again.
    for (int area : {kAreaJunk, kAreaRegistry}) {
        testinput::Click(*page->tvExam, testinput::NodePoint(*page->tvExam, page->AreaNode(area)));
        EXPECT_TRUE(page->AreaNode(area)->Expanded) << area;
    }
    testinput::Click(*page->tvExam, testinput::NodePoint(*page->tvExam, page->AreaNode(kAreaRegistry)));
    EXPECT_FALSE(page->AreaNode(kAreaRegistry)->Expanded);
    {
        // The arrow at the right of an area: pointing down while it is closed, up while it is open.
        // 1 down (a 7-pixel top row, a 1-pixel bottom row), 0 up, -1 neither.
        page->tvExam->Redraw();
        Pump(50);
        auto arrowDown = [&](TKelmTVItem* node) {
            const RECT tr = page->tvExam->GetRootRect();
            const int x = tr.left + page->tvExam->Width() - 40, y = tr.top + node->ItemRect.top + 30;
            auto greyIn = [&](int dy) {
                int n = 0;
                const classlib::TBitmap32& buf = window ? window->Window().Buf() : *main->dfrm1->BackBuffer;
                for (int dx = 0; dx < 7; ++dx) n += (buf.PixelS(x + dx, y + dy) & 0xFFFFFFu) == 0x808080u;
                return n;
            };
            const int top = greyIn(0), bottom = greyIn(3);
            return top == 7 && bottom == 1 ? 1 : top == 1 && bottom == 7 ? 0 : -1;
        };
        EXPECT_EQ(arrowDown(page->AreaNode(kAreaRegistry)), 1) << "closed";
        EXPECT_EQ(arrowDown(page->AreaNode(kAreaJunk)), 0) << "open";
    }
    testinput::Click(*page->tvExam, testinput::NodePoint(*page->tvExam, page->AreaNode(kAreaRegistry)));
    ASSERT_TRUE(page->AreaNode(kAreaRegistry)->Expanded);
    Shot(L"checkup_results");
    // An area whose hint is cut before its result shows its title and whole hint in the tree's hint
    // (below the pointer) while the pointer rests on it; one whose texts fit shows none.
    testinput::MoveTo(*page->tvExam, testinput::NodePoint(*page->tvExam, page->AreaNode(kAreaJunk)));
    EXPECT_TRUE(page->tvExam->ItemHintShown());
    EXPECT_EQ(page->tvExam->Hint, L"Useless files in your computer\nClear useless files from your disk to get more disk space "
                                  L"and speed up your computer.");
    testinput::MoveTo(*page->tvExam, testinput::NodePoint(*page->tvExam, page->AreaNode(kAreaPrivacy)));
    EXPECT_FALSE(page->tvExam->ItemHintShown());

    // Ignore: the junk category and the registry category leave the tree, the list file holds them.
    // The "Ignore" link stands at the right of the finding under the mouse, 50 pixels before the
    // tree's right edge.
    // Rows below the view are reached with the wheel, which brings the focus to the tree.
    auto clickIgnore = [&](TKelmTVItem* node) {
        const auto shown = [&] {
            UpdateWindow(page->tvExam->Handle());
            const RECT r = node->ItemRect;
            return r.bottom > r.top && r.top >= 0 && r.bottom <= page->tvExam->Height();
        };
        for (int turn = 0; turn < 40 && !shown(); ++turn) {
            testinput::Wheel(*page->tvExam, testinput::Center(*page->tvExam), -1);
            const HWND focus = GetFocus();
            EXPECT_TRUE(focus == page->tvExam->Handle() || IsChild(page->tvExam->Handle(), focus));
        }
        ASSERT_TRUE(shown());
        const POINT at{page->tvExam->Width() - 56, testinput::NodePoint(*page->tvExam, node).y};
        testinput::MoveTo(*page->tvExam, at);
        testinput::Click(*page->tvExam, at);
    };
    TKelmTVItem* log = Child(*page, kAreaJunk, L"JunkLog");
    ASSERT_NE(log, nullptr);
    // A click on the finding's caption ignores nothing.
    testinput::Click(*page->tvExam, testinput::NodePoint(*page->tvExam, log));
    ASSERT_NE(Child(*page, kAreaJunk, L"JunkLog"), nullptr);
    clickIgnore(log);
    TKelmTVItem* fonts = Child(*page, kAreaRegistry, L"Font");
    ASSERT_NE(fonts, nullptr);
    testinput::Focus(*page);   // the focus away from the tree: the wheel brings it back
    clickIgnore(fonts);
    EXPECT_EQ(Child(*page, kAreaJunk, L"JunkLog"), nullptr);
    EXPECT_EQ(Child(*page, kAreaRegistry, L"Font"), nullptr);
    const std::string list = ExcludeFile();
    EXPECT_NE(list.find("[TrashType]\r\nJunkLog="), std::string::npos) << list;
    EXPECT_NE(list.find("6="), std::string::npos) << list;
    EXPECT_EQ(std::count_if(page->IgnoreList().begin(), page->IgnoreList().end(),
                            [](const TIgnoreItem& e) { return e.Kind == kAreaRegistry && e.Id == _Fonts; }),
              1);
    // The ignored findings are no longer among the problems found: the .log file and the font entry.
    EXPECT_EQ(page->FoundProblems(), 8);

    // Fix: everything ticked goes (after a registry backup), the ignored stays, the totals grow.
    testinput::Click(*page->btnfix);
    ASSERT_TRUE(WaitIdle(*page, 2));
    EXPECT_FALSE(page->WasStopped());
    EXPECT_TRUE(page->Fixed());
    EXPECT_EQ(testsupport::NamesIn(work.Path() + L"\\junk"), (std::vector<std::wstring>{L"c.log", L"keep.txt"}));
    EXPECT_TRUE(testsupport::NamesIn(work.Path() + L"\\trace").empty());
    EXPECT_TRUE(testsupport::NamesIn(work.Path() + L"\\priv").empty());
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead1"));
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead2"));
    EXPECT_TRUE(key.KeyExists(L"Reg\\Font")) << "its category was ignored";
    EXPECT_TRUE(key.KeyExists(L"Reg\\Other"));
    EXPECT_FALSE(testsupport::NamesIn(prog + L"Backup").empty()) << "the registry fix made its backup";
    // The backup is recorded with its problem count where the restore dialog lists it.
    classlib::TStringList restore;
    main->Ini()->ReadSection(L"RestoreData", restore);
    ASSERT_EQ(restore.Count(), 1);
    // The entries the fix removed, the count the running total grows by.
    EXPECT_EQ(main->Ini()->ReadInteger(L"RestoreData", restore[0], 0), 2);
    const auto& counts = page->FixCounts();
    EXPECT_EQ(counts.JunkBytes, 2000);
    EXPECT_EQ(counts.JunkEntries, 2);
    EXPECT_EQ(counts.RegEntries, 2);
    EXPECT_EQ(counts.TuneupItems, 1);
    // Found = fixed + left, counted alike: the fix took the problems it made go away.
    EXPECT_EQ(page->FoundProblems(), 8);
    EXPECT_EQ(page->FixedTotal() + page->LeftProblems(), page->FoundProblems());
    EXPECT_GE(page->FixedTotal(), 2 + 1 + 1 + 2 + 1) << "junk, traces, privacy, registry, tune-up";
    EXPECT_EQ(page->LastProblemCount(), page->LeftProblems());
    EXPECT_EQ(main->Settings.TotalRegErrors, 2);
    EXPECT_EQ(main->Settings.TotalTrashBytes, 2000);
    EXPECT_EQ(main->Settings.TotalOptimizeCount, 1);
    EXPECT_NEAR(main->Settings.LastFixTime, Now(), 0.01);
    // The totals are in config.ini as soon as the fix ends, not only when the program exits (a
    // program killed afterwards keeps them).
    {
        const classlib::TMemIniFile disk(main->Ini()->FileName());
        const std::pair<const wchar_t*, int> totals[] = {{L"TotalTraceCount", main->Settings.TotalTraceCount},
                                                         {L"TotalRegErrors", main->Settings.TotalRegErrors},
                                                         {L"TotalPrivacyCount", main->Settings.TotalPrivacyCount},
                                                         {L"TotalOptimizeCount", main->Settings.TotalOptimizeCount}};
        for (const auto& [key, value] : totals) {
            EXPECT_GT(value, 0) << classlib::WideToUtf8(key);
            EXPECT_EQ(disk.ReadInteger(L"CleanHistory", key, -1), value) << classlib::WideToUtf8(key);
        }
        EXPECT_EQ(disk.ReadFloat(L"CleanHistory", L"TotalTrashSize", -1), 0.0) << "2000 bytes in megabytes";
    }
    EXPECT_FALSE(page->btnfix->Visible()) << "after a fix only \"Checkup again\"";
    EXPECT_TRUE(page->lblrecheck->Visible());
    // Each number stands between blanks of its own, as the summary draws it apart.
    const std::wstring summary = page->LeftProblems() == 0
        ? (page->FixedTotal() == 1
               ? std::wstring(L"Congratulations!  1  Problem which needed to be fixed has been fixed.")
               : L"Congratulations!  " + std::to_wstring(page->FixedTotal()) +
                     L"  Problems which need to be fixed have been fixed.")
        : L" " + std::to_wstring(page->FixedTotal()) + L"  Problems have been fixed,  " +
              std::to_wstring(page->LeftProblems()) + L"  are left to fix by hand.";
    EXPECT_EQ(page->SummaryText(), summary);
    // The home page's count follows the problems left after the fix.
    const int leftCount = page->LastProblemCount();
    const std::wstring left = leftCount == 1 ? L"1 issue has been found."
                                             : std::to_wstring(leftCount) + L" issues have been found.";
    EXPECT_NE(left, L"10 issues have been found.");
    EXPECT_TRUE(PumpUntil([&] { return home->lblissues->GetText() == left; }, 30000)) << home->lblissues->GetText();
    page->AreaNode(kAreaSecurity)->SetExpanded(true);
    page->tvExam->Redraw();
    Shot(L"checkup_fixed");

    // The history panel: the fix of today, green, and the totals.
    home->History->ShowHistoryState();
    EXPECT_EQ(home->History->StatePicture(), 2);
    EXPECT_EQ(home->History->lblExaminfo->GetText(), L"Your last checkup was today.");
    page->Hide();
    home->History->Show();
    home->History->FormShow();
    home->pnlwork->Redraw();
    Shot(L"checkup_history");
    EXPECT_NE(home->History->GridText().find(L"Registry Error: 2"), std::wstring::npos) << home->History->GridText();

    // A checkup right after a fix: the registry area records nothing, even when findings are there,
    // and says in words that it was not scanned again since the fix (no tick, not counted as
    // checked); the junk area reports the junk that came since.
    for (const wchar_t* name : {L"Dead1", L"Dead2"}) key.SetString(L"Reg\\" + std::wstring(name), L"Path", L"x");
    work.WriteFile(L"junk\\again.tmp", 100);
    home->StartCheckup();
    ASSERT_TRUE(WaitIdle(*page, 0));
    EXPECT_EQ(page->Engine()->FindArea(kAreaRegistry)->GetResultCount(), 0);
    EXPECT_EQ(page->ChildResultText(Child(*page, kAreaRegistry, L"pplication")), L"");
    // No category of an area not scanned again shows the tick of a clean one: each has the mark of
    // what sat out.
    const struct {
        int area;
        const wchar_t* category;
    } notAgainRows[] = {{kAreaRegistry, L"pplication"}, {kAreaTraces, L"TraceTxt"}, {kAreaPrivacy, L"PrivDat"}};
    for (const auto& r : notAgainRows) {
        const TKelmTVItem* row = Child(*page, r.area, r.category);
        ASSERT_NE(row, nullptr) << WideToUtf8(r.category);
        EXPECT_EQ(row->ImageIndex, 1) << WideToUtf8(r.category) << ": a category not scanned again is not ticked";
    }
    const std::wstring notAgain = TFrmExam::NotScannedAgainText(kAreaRegistry, main->Settings.LastFixTime);
    EXPECT_EQ(notAgain.rfind(L"Fixed at ", 0), 0u) << WideToUtf8(notAgain);
    EXPECT_EQ(notAgain.size(), std::wstring(L"Fixed at hh:mm, not scanned again").size()) << WideToUtf8(notAgain);
    EXPECT_EQ(page->SkippedAt(kAreaRegistry), main->Settings.LastFixTime);
    EXPECT_EQ(page->AreaResultText(kAreaRegistry), notAgain);
    EXPECT_EQ(page->AreaResultIcon(kAreaRegistry), TFrmExam::kIconNotScanned);
    EXPECT_EQ(page->SkippedAt(kAreaJunk), 0.0);
    EXPECT_EQ(Child(*page, kAreaJunk, L"JunkTmp")->ImageIndex, 2) << "the new junk is found";
    // Traces and privacy, cleaned by the fix, sit out as well: neither counted as checked.
    for (int area : {kAreaTraces, kAreaPrivacy}) {
        EXPECT_GT(page->SkippedAt(area), 0.0) << area;
        EXPECT_EQ(page->AreaResultIcon(area), TFrmExam::kIconNotScanned) << area;
        EXPECT_EQ(page->AreaResultText(area).rfind(L"Cleaned at ", 0), 0u) << WideToUtf8(page->AreaResultText(area));
    }
    EXPECT_NE(page->SummaryText().find(L"(3 areas not scanned again)"), std::wstring::npos) << WideToUtf8(page->SummaryText());
    EXPECT_NE(page->lblExaminfo->GetText().find(L"(3 of 6 areas checked)"), std::wstring::npos)
        << WideToUtf8(page->lblExaminfo->GetText());
    EXPECT_EQ(page->AreaResultText(kAreaTuneup), L"Clean");
    // The longer result stands whole before the area's arrow, on the pixels drawn: its grey text
    // ends left of the arrow's column.
    {
        page->tvExam->Redraw();
        Pump(50);
        const RECT tr = page->tvExam->GetRootRect();
        const classlib::TBitmap32& buf = window ? window->Window().Buf() : *main->dfrm1->BackBuffer;
        const int cw = page->tvExam->Width();
        TKelmTVItem* node = page->AreaNode(kAreaRegistry);
        ASSERT_NE(node, nullptr);
        const RECT row = node->ItemRect;
        if (row.top >= 0 && row.top + 48 <= page->tvExam->Height()) {
            int right = -1;
            for (int x = cw - 330; x < cw - 44; ++x)
                for (int y = row.top + 21; y < row.top + 39; ++y) {
                    const classlib::TColor32 c = buf.PixelS(tr.left + x, tr.top + y);
                    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                    if (r < 200 && std::abs(r - g) < 12 && std::abs(g - b) < 12) right = std::max(right, x);
                }
            EXPECT_GT(right, cw - 200) << "the result is drawn, in grey";
            EXPECT_LT(right, cw - 44) << "the result runs into the arrow";
        }
    }
    Shot(L"checkup_right_after_fix");

    // The list file is written again when the main window ends.
    DeleteFileW((prog + L"CheckupExclude.lst").c_str());
    delete main;
    main = nullptr;
    EXPECT_NE(ExcludeFile().find("JunkLog="), std::string::npos);
}

// The ignore list lies in the data folder, which any process of the user writes. One entry there
// that names nothing of this computer ticks nothing that is off by default: the checkup page neither
// shows nor cleans the junk category that is not recommended, nor scans the registry categories
// left out by default. Ticked in the checkup settings (kept in the administrators' store), the
// category is shown and cleaned by the next checkup.
TEST_F(CheckupPage, AListInTheDataFolderTicksNothingOffByDefaultAndTheSettingsChoiceHolds) {
    testsupport::ScopedGuardedKey guarded;
    PlantPatchCategory();
    work.WriteFile(L"junk\\patch.bak", 3000);
    dir.WriteBytes(L"CheckupExclude.lst", "[TrashType]\r\nNoSuchCategory=\r\n");

    TFrmHome* home = OpenMainHome();
    ASSERT_NE(home, nullptr);
    TFrmExam* page = MakeExam(*home);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->IgnoreList().size(), 1u);
    testinput::Click(*home->History->btncheckup);
    ASSERT_TRUE(WaitIdle(*page, 0));
    EXPECT_NE(Child(*page, kAreaJunk, L"JunkTmp"), nullptr);
    EXPECT_EQ(Child(*page, kAreaJunk, L"JunkPatch"), nullptr) << "not recommended: not checked";
    const TExamBase* reg = page->Engine()->FindArea(kAreaRegistry);
    for (const auto& c : reg->RegCategories)
        EXPECT_EQ(c.Selected, c.DefaultOn) << "registry category " << static_cast<int>(c.ScanType);
    EXPECT_EQ(page->AreaNode(kAreaRegistry)->GetCount(), 15) << "the 15 categories scanned by default";
    page->AreaNode(kAreaJunk)->SetExpanded(true);
    page->tvExam->Redraw();
    Shot(L"checkup_one_entry_list");
    testinput::Click(*page->btnfix);
    ASSERT_TRUE(WaitIdle(*page, 2));
    EXPECT_FALSE(testsupport::PathExists(work.File(L"junk\\a.tmp")));
    EXPECT_TRUE(testsupport::PathExists(work.File(L"junk\\patch.bak"))) << "the list ticked the category";

    // The user ticks the category in the checkup settings and saves.
    TickInCheckupSettingsAndSave(L"JunkPatch", L"checkup_settings_chosen.png");
    // Kept where only administrators write; the list in the data folder does not name it.
    const std::vector<TIgnoreItem> chosen = uPCExam::ReadChosenList();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].Kind, kAreaJunk);
    EXPECT_EQ(chosen[0].Name, L"JunkPatch");
    EXPECT_EQ(ExcludeFile().find("JunkPatch"), std::string::npos) << ExcludeFile();
    EXPECT_EQ(page->ChosenList().size(), 1u) << "the checkup page read the choice again";

    // The next checkup shows the category and its fix cleans it.
    testinput::Click(*page->lblrecheck);
    ASSERT_TRUE(WaitIdle(*page, 0));
    TKelmTVItem* patch = Child(*page, kAreaJunk, L"JunkPatch");
    ASSERT_NE(patch, nullptr) << "the choice made in the settings holds";
    EXPECT_EQ(patch->ImageIndex, 2);
    testinput::Click(*page->btnfix);
    ASSERT_TRUE(WaitIdle(*page, 2));
    EXPECT_FALSE(testsupport::PathExists(work.File(L"junk\\patch.bak")));
}

// A copy that cannot write the administrators' store (its key lets others in) does not drop the
// category ticked in the checkup settings without a word: saving says it stays unchecked, and why.
TEST_F(CheckupPage, ASettingsChoiceTheGuardedStoreCannotKeepIsToldWhy) {
    testsupport::ScopedGuardedKey guarded;
    ASSERT_TRUE(uPCExam::WriteChosenList({})) << "the store is made guarded";
    testsupport::OpenSealKeyToOthers(HKEY_CURRENT_USER, guarded.Path());
    ASSERT_FALSE(uPCExam::WriteChosenList({TIgnoreItem{kAreaJunk, 0, L"JunkPatch"}})) << "this registry kept the key guarded";
    PlantPatchCategory();
    TFrmHome* home = OpenMainHome();
    ASSERT_NE(home, nullptr);
    ASSERT_NE(MakeExam(*home), nullptr);
    dialogs.clear();
    TickInCheckupSettingsAndSave(L"JunkPatch", L"checkup_settings_chosen_not_kept.png");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].rfind(L"The items you checked that are off by default could not be kept: they stay unchecked.\r\n"
                               L"Reason: The key that keeps this program's guarded choices (",
                               0),
              0u)
        << WideToUtf8(dialogs[0]);
    EXPECT_NE(dialogs[0].find(L"its access list lets others in"), std::wstring::npos) << WideToUtf8(dialogs[0]);
    EXPECT_TRUE(uPCExam::ReadChosenList().empty());
}

// A junk area that found nothing but whose walk left a place out (the user's temporary folder, which
// leads outside the profile folder: a link only through the seam, as this Wine makes no junctions)
// does not say "Clean": it says how many places it did not check, in orange, and pointing at the
// area shows them with why. The checkup is started by its button.
TEST_F(CheckupPage, AnAreaThatLeftAPlaceOutSaysSoInsteadOfClean) {
    testsupport::TempDir homeDir, victim;
    const std::wstring profile = homeDir.File(L"Profile");
    auto places = std::make_shared<testsupport::TTestPlaces>();
    places->Profile = profile;
    testsupport::ScopedPlaces scoped(places);
    const std::wstring temp = EnvironmentStrings::Value(L"TEMP");
    ASSERT_TRUE(PathAtUse::IsInside(temp, profile)) << WideToUtf8(temp);
    ASSERT_TRUE(ForceDirectories(temp));
    testsupport::ScopedFakePathAtUse links;
    links.fake->Redirect(temp, victim.Path());
    rules[L"trashcfg"] = RuleText(L"Trash", {{L"UserTempOnly", L"File|%temp%|(Filter=*.tmp)"}});

    TFrmHome* home = OpenHome();
    ASSERT_TRUE(home && home->History);
    TFrmExam* page = MakeExam(*home);
    ASSERT_NE(page, nullptr);
    home->History->Show();
    testinput::Click(*home->History->btncheckup);
    ASSERT_TRUE(WaitIdle(*page, 0));
    EXPECT_EQ(page->Engine()->FindArea(kAreaJunk)->GetFoundAmount(), 0);
    EXPECT_EQ(page->AreaLeftOutCount(kAreaJunk), 1);
    EXPECT_EQ(page->AreaResultText(kAreaJunk), L"1 place not checked");
    const std::wstring why = page->AreaLeftOutText(kAreaJunk);
    EXPECT_EQ(why.rfind(L"Left out of the scan: " + temp + L" (", 0), 0u) << WideToUtf8(why);
    // An area that left nothing out still says "Clean".
    EXPECT_EQ(page->AreaLeftOutCount(kAreaTuneup), 0);
    EXPECT_EQ(page->AreaResultText(kAreaTuneup).find(L"not checked"), std::wstring::npos);
    // Drawn in orange, not in the green of a clean area.
    {
        page->tvExam->Redraw();
        Pump(50);
        TKelmTVItem* node = page->AreaNode(kAreaJunk);
        ASSERT_NE(node, nullptr);
        const RECT tr = page->tvExam->GetRootRect();
        const classlib::TBitmap32& buf = window->Window().Buf();
        const int cw = page->tvExam->Width();
        int orange = 0, green = 0;
        for (int x = cw - 220; x < cw - 40; ++x)
            for (int y = node->ItemRect.top + 21; y < node->ItemRect.top + 39; ++y) {
                const classlib::TColor32 c = buf.PixelS(tr.left + x, tr.top + y);
                const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                if (r > 190 && g > 70 && g < 160 && b < 90) ++orange;
                if (g > r + 30 && g > b + 30) ++green;
            }
        EXPECT_GT(orange, 20);
        EXPECT_EQ(green, 0);
        // Pointed at, the area names the place and why; with the window at the screen's right edge the
        // hint stays whole on the screen (wrapped, beside the pointer) instead of running past the edge.
        HWND host = GetAncestor(page->tvExam->Handle(), GA_ROOT);
        RECT wr{};
        GetWindowRect(host, &wr);
        MONITORINFO mi{sizeof mi};
        GetMonitorInfoW(MonitorFromWindow(host, MONITOR_DEFAULTTONEAREST), &mi);
        const RECT work = mi.rcWork;
        SetWindowPos(host, nullptr, work.right - (wr.right - wr.left), wr.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Pump(50);
        testinput::MoveTo(*page->tvExam, testinput::NodePoint(*page->tvExam, node));
        EXPECT_NE(page->tvExam->Hint.find(why), std::wstring::npos) << WideToUtf8(page->tvExam->Hint);
        HWND hint = classlib::Application().HintWindow().Handle();
        ASSERT_TRUE(hint && IsWindowVisible(hint)) << "the hint shows";
        RECT hr{};
        GetWindowRect(hint, &hr);
        EXPECT_GE(hr.left, work.left);
        EXPECT_LE(hr.right, work.right) << "the hint runs past the screen's right edge";
        EXPECT_LE(hr.bottom, work.bottom);
        const POINT at = testinput::ScreenPoint(*page->tvExam, testinput::NodePoint(*page->tvExam, node));
        EXPECT_FALSE(at.x >= hr.left && at.x < hr.right && at.y >= hr.top && at.y < hr.bottom) << "not under the pointer";
        Pump(100);
        RECT around{std::max(work.left, std::min(hr.left, wr.left) - 10), std::max(work.top, hr.top - 60), work.right,
                    std::min(work.bottom, hr.bottom + 10)};
        SaveResult(GrabScreen(around), L"checkup_place_left_out_hint_screen.png");
    }
    Shot(L"checkup_place_left_out");
}

// A second checkup while another page scans: the message and nothing else. A stopped scan.
TEST_F(CheckupPage, BusyProgramAndStoppedScan) {
    TFrmHome* home = OpenHome();
    ASSERT_NE(home, nullptr);
    TFrmExam* page = MakeExam(*home);
    ASSERT_NE(page, nullptr);
    window->Host.Busy = true;
    testinput::Click(*home->History->btncheckup);
    page->StartCheckup();
    EXPECT_FALSE(page->Engine()->Running);
    EXPECT_EQ(dialogs, (std::vector<std::wstring>{L"Please wait for another scanning finish.",
                                                  L"Please wait for another scanning finish."}));
    EXPECT_EQ(home->CheckupStarts, 0);
    window->Host.Busy = false;

    // Stopped as soon as the junk area begins: the page is usable, the busy flag is cleared.
    auto previous = page->Engine()->OnAreaScanStart;
    page->Engine()->OnAreaScanStart = [&](TExamHelper* e, TExamBase* a, int i) {
        previous(e, a, i);
        if (a->AreaId == kAreaJunk) {
            EXPECT_TRUE(page->btncancel->Visible());
            testinput::Click(*page->btncancel);
        }
    };
    testinput::Click(*home->History->btncheckup);
    ASSERT_TRUE(WaitIdle(*page, 0));
    EXPECT_TRUE(page->WasStopped());
    EXPECT_FALSE(window->Host.Busy);
    EXPECT_EQ(page->lblExaminfo->GetText(), L"Checkup has been canceled!");
    EXPECT_EQ(page->SummaryText().rfind(L"We strongly recommend you to complete PC checkup", 0), 0u)
        << page->SummaryText();
    // Problems were found before the stop (security): "Fix Now" with the link beside it.
    EXPECT_TRUE(page->ButtonFixes());
    EXPECT_TRUE(page->lblrecheck->Visible());
    // The summary's cells end before the button: they used to paint over its lower-left corner.
    EXPECT_LE(page->imgstat->Left() + page->imgstat->Width(), page->btnfix->Left());
    Shot(L"checkup_stopped");
    EXPECT_EQ(testsupport::NamesIn(work.Path() + L"\\junk").size(), 4u);
}

// How far a pixel's brightness lies from another's (0..255).
int BrightnessGap(TColor32 a, TColor32 b) {
    auto lum = [](TColor32 c) { return (RedOf(c) * 299 + GreenOf(c) * 587 + BlueOf(c) * 114) / 1000; };
    return std::abs(lum(a) - lum(b));
}

// A checkup stopped before it found anything leaves one button, "Checkup again": its caption stands
// out from its face (it was white on near-white). When the window grows, the button keeps its
// distance from the right edge, and a click there starts the checkup again.
TEST_F(CheckupPage, CheckupAgainIsReadableAndFollowsTheRightEdge) {
    TFrmHome* home = OpenHome();
    ASSERT_NE(home, nullptr);
    TFrmExam* page = MakeExam(*home);
    ASSERT_NE(page, nullptr);
    auto previous = page->Engine()->OnAreaScanStart;
    bool stopped = false;
    page->Engine()->OnAreaScanStart = [&](TExamHelper* e, TExamBase* a, int i) {
        previous(e, a, i);
        if (stopped) return;
        stopped = true;
        testinput::Click(*page->btncancel);
    };
    testinput::Click(*home->History->btncheckup);
    ASSERT_TRUE(WaitIdle(*page, 0));
    page->Engine()->OnAreaScanStart = previous;
    ASSERT_TRUE(page->WasStopped());
    ASSERT_FALSE(page->ButtonFixes()) << "nothing found before the stop: the button checks up again";
    EXPECT_TRUE(page->btnfix->Visible());
    EXPECT_EQ(page->btnfix->Caption(), L"Checkup again");
    Shot(L"checkup_cancelled");
    {
        // The face is the button's most common colour; the caption's pixels stand out from it.
        const RECT b = page->btnfix->GetRootRect();
        const TBitmap32& buf = window->Window().Buf();
        std::map<TColor32, int> colours;
        for (int y = b.top + 4; y < b.bottom - 4; ++y)
            for (int x = b.left + 4; x < b.right - 4; ++x) ++colours[buf.Pixel(x, y) | 0xFF000000u];
        TColor32 face = 0;
        int most = 0;
        for (const auto& [c, n] : colours)
            if (n > most) face = c, most = n;
        int ink = 0;
        for (int y = b.top + 4; y < b.bottom - 4; ++y)
            for (int x = b.left + 4; x < b.right - 4; ++x) ink += BrightnessGap(buf.Pixel(x, y), face) >= 100;
        EXPECT_GT(ink, 40) << "the caption contrasts with the face " << std::hex << face;
    }

    const int gap = page->pnlexam->Width() - page->btnfix->Left();
    const int width = window->Window().Width();
    window->Resize(width + 300, window->Window().Height());
    EXPECT_EQ(page->pnlexam->Width() - page->btnfix->Left(), gap) << "the button follows the right edge";
    EXPECT_EQ(page->btncancel->Left(), page->btnfix->Left());
    Shot(L"checkup_cancelled_widened");
    // "Checkup again" at its new place: a click starts a new checkup.
    testinput::Click(*page->btnfix);
    EXPECT_TRUE(page->Engine()->Running || page->ResultState() == 0);
    ASSERT_TRUE(WaitIdle(*page, 0));
    EXPECT_FALSE(page->WasStopped()) << "the new checkup ran to its end";
    window->Resize(width, window->Window().Height());
    EXPECT_EQ(page->pnlexam->Width() - page->btnfix->Left(), gap) << "and back when the window shrinks";
}

// Started with "-c" (or the other programs' checkup message): the fix follows a completed scan at
// once, and a stopped scan is left as it is.
TEST_F(CheckupPage, ScanAndFixModeFixesAfterACompletedScanOnly) {
    TFrmHome* home = OpenHome();
    ASSERT_NE(home, nullptr);
    TFrmExam* page = MakeExam(*home);
    ASSERT_NE(page, nullptr);
    window->Host.StartModeValue = 1;
    auto previous = page->Engine()->OnAreaScanStart;
    bool stopAtJunk = true;
    page->Engine()->OnAreaScanStart = [&](TExamHelper* e, TExamBase* a, int i) {
        previous(e, a, i);
        if (stopAtJunk && a->AreaId == kAreaJunk) page->StopCheckup();
    };
    home->StartCheckup();
    ASSERT_TRUE(WaitIdle(*page, 0));
    Pump(300);
    EXPECT_TRUE(page->WasStopped());
    EXPECT_EQ(page->ResultState(), 0) << "no fix after a stopped scan";
    EXPECT_EQ(testsupport::NamesIn(work.Path() + L"\\junk").size(), 4u);
    EXPECT_TRUE(key.KeyExists(L"Reg\\Dead1"));

    stopAtJunk = false;
    home->StartCheckup();
    ASSERT_TRUE(WaitIdle(*page, 2));
    EXPECT_TRUE(dialogs.empty()) << "no question in this mode";
    EXPECT_EQ(testsupport::NamesIn(work.Path() + L"\\junk"), (std::vector<std::wstring>{L"keep.txt"}));
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead1"));
    EXPECT_FALSE(key.KeyExists(L"Reg\\Font"));
}

// A "-c" start (the scheduled checkup, the notice's Clean Now) scans and fixes once. A checkup the
// user starts later in the same run of the main window lists its findings and changes nothing until
// Fix is pressed; so does one after the other programs' checkup message.
TEST_F(CheckupPage, ScanAndFixStartLastsForItsOneCheckupOnly) {
    dir.WriteBytes(L"config.ini", "[General]\r\nLanguage=English\r\n");
    TStartInfo start;
    start.ProgramFolder = prog;
    start.ExePath = prog + L"Corvane.exe";
    start.Args = {L"-c"};
    main = new TFrmKQMain(start);
    ASSERT_EQ(main->StartMode, 1);
    ASSERT_NE(main->Home, nullptr);
    // The page on the test's areas before the first showing starts its checkup.
    TFrmExam* page = MakeExam(*main->Home);
    ASSERT_NE(page, nullptr);
    main->Show();
    ASSERT_TRUE(WaitIdle(*page, 2)) << "the start's checkup scans and fixes";
    EXPECT_EQ(main->CheckupStarts, 1);
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead1"));
    EXPECT_EQ(testsupport::NamesIn(work.Path() + L"\\junk"), (std::vector<std::wstring>{L"keep.txt"}));
    EXPECT_EQ(main->StartMode, 2);

    auto plant = [&] {
        for (const wchar_t* name : {L"Dead1", L"Dead2"}) key.SetString(L"Reg\\" + std::wstring(name), L"Path", L"x");
        work.WriteFile(L"junk\\a.tmp", 1000);
        // A checkup within the hour after a fix looks for no junk or registry problems: the last fix
        // is taken as a day ago.
        main->Settings.LastFixTime = Now() - 1.0;
    };
    auto scannedOnly = [&](const char* how) {
        ASSERT_TRUE(WaitIdle(*page, 0)) << how;
        Pump(300);
        EXPECT_EQ(page->ResultState(), 0) << how;
        EXPECT_FALSE(page->Fixed()) << how;
        EXPECT_TRUE(page->ButtonFixes()) << how;
        EXPECT_TRUE(page->btnfix->Visible()) << how;
        EXPECT_GE(page->LastProblemCount(), 2) << how;
        EXPECT_TRUE(key.KeyExists(L"Reg\\Dead1")) << how;
        EXPECT_TRUE(key.KeyExists(L"Reg\\Dead2")) << how;
        EXPECT_EQ(testsupport::NamesIn(work.Path() + L"\\junk"), (std::vector<std::wstring>{L"a.tmp", L"keep.txt"})) << how;
    };
    // Started by hand: findings listed, nothing changed. The home page's history panel is hidden
    // once a checkup has shown its page, so the user starts it with "Checkup again".
    plant();
    ASSERT_NE(main->Home->History, nullptr);
    EXPECT_FALSE(main->Home->History->Visible());
    testinput::Click(*page->lblrecheck);
    scannedOnly("a checkup started by hand");
    Shot(L"checkup_after_c_start_listed");
    // Fix pressed: now the findings go.
    testinput::Click(*page->btnfix);
    ASSERT_TRUE(WaitIdle(*page, 2));
    EXPECT_TRUE(page->Fixed());
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead1"));
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead2"));

    // The other programs' checkup message fixes its own run; "Checkup again" after it only scans.
    plant();
    SendMessageW(main->Handle(), msg::WM_KQ_ONEKEY_CHECKUP, 0, 0);
    ASSERT_TRUE(WaitIdle(*page, 2));
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead1"));
    plant();
    testinput::Click(*page->lblrecheck);
    scannedOnly("checkup again after the checkup message");
}

// A computer without problems: health index 10.0, and only "Checkup again" is offered.
TEST_F(CheckupPage, NothingFoundOffersOnlyCheckupAgain) {
    for (const wchar_t* f : {L"junk\\a.tmp", L"junk\\b.tmp", L"junk\\c.log", L"trace\\a.txt", L"priv\\a.dat"})
        DeleteFileW(work.File(f).c_str());
    for (const wchar_t* k : {L"Reg\\Dead1", L"Reg\\Dead2", L"Reg\\Font"}) RegDeleteTreeW(HKEY_CURRENT_USER, key.Sub(k).c_str());
    key.SetDword(L"SecA", L"On", 1);
    key.SetDword(L"TuneA", L"Tuned", 1);
    TFrmHome* home = OpenHome();
    ASSERT_NE(home, nullptr);
    TFrmExam* page = MakeExam(*home);
    ASSERT_NE(page, nullptr);
    home->StartCheckup();
    ASSERT_TRUE(WaitIdle(*page, 0));
    Pump(100);
    EXPECT_EQ(page->HealthIndex(), 10.0);
    EXPECT_EQ(page->LastProblemCount(), 0);
    EXPECT_FALSE(page->ButtonFixes());
    EXPECT_FALSE(page->btnfix->Visible());
    EXPECT_TRUE(page->lblrecheck->Visible());
    EXPECT_NE(page->lblExaminfo->GetText().find(L"10.0"), std::wstring::npos) << page->lblExaminfo->GetText();
    Shot(L"checkup_clean");
}

// A junk file the fix cannot remove (another program holds it open without leave to delete it) is
// left: the fix counts as fixed only what went, names the one left, and its category keeps showing
// it as found instead of the tick of a fixed one. Started and fixed by the page's buttons.
TEST_F(CheckupPage, WhatTheFixCannotRemoveIsLeftAndNotCountedAsFixed) {
    // This Wine refuses to delete a file another handle holds without leave to delete.
    {
        const std::wstring probe = work.WriteFile(L"probe.tmp", 10);
        HANDLE h = CreateFileW(probe.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(DeleteFileW(probe.c_str()));
        CloseHandle(h);
        ASSERT_TRUE(DeleteFileW(probe.c_str()));
    }
    TFrmHome* home = OpenMainHome();
    ASSERT_NE(home, nullptr);
    TFrmExam* page = MakeExam(*home);
    ASSERT_NE(page, nullptr);
    testinput::Click(*home->History->btncheckup);
    ASSERT_TRUE(WaitIdle(*page, 0));
    const int64_t found = page->FoundProblems();
    ASSERT_GE(found, 4);
    HANDLE held = CreateFileW(work.File(L"junk\\b.tmp").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    testinput::Click(*page->btnfix);
    const bool fixed = WaitIdle(*page, 2);
    CloseHandle(held);
    ASSERT_TRUE(fixed);
    EXPECT_TRUE(FileExists(work.File(L"junk\\b.tmp")));
    EXPECT_FALSE(FileExists(work.File(L"junk\\a.tmp")));
    EXPECT_EQ(page->LeftProblems(), 1);
    EXPECT_EQ(page->FixedTotal(), found - 1) << "only what went is fixed";
    EXPECT_EQ(page->FixCounts().JunkEntries, 2) << "a.tmp and c.log";
    // The sentence's two numbers, each between blanks of its own: fixed, then left.
    const std::wstring summary = page->SummaryText();
    EXPECT_EQ(summary.rfind(L" " + std::to_wstring(found - 1) + L"  Problems have been fixed,", 0), 0u) << WideToUtf8(summary);
    EXPECT_NE(summary.find(L"  1  "), std::wstring::npos) << WideToUtf8(summary);
    TKelmTVItem* tmp = Child(*page, kAreaJunk, L"JunkTmp");
    ASSERT_NE(tmp, nullptr);
    EXPECT_EQ(tmp->ImageIndex, 2) << "the category with the file left is not ticked as fixed";
    EXPECT_EQ(page->ChildResultText(tmp).rfind(L"(1 junk files, ", 0), 0u) << WideToUtf8(page->ChildResultText(tmp));
    TKelmTVItem* log = Child(*page, kAreaJunk, L"JunkLog");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->ImageIndex, 0) << "the category the fix emptied is";
    EXPECT_EQ(page->LastProblemCount(), 1);
    page->AreaNode(kAreaJunk)->SetExpanded(true);
    page->tvExam->Redraw();
    Shot(L"checkup_fixed_one_left");
}

// The only finding ignored by the user: "Problems: 0", so neither the warning nor "Fix Now" stays,
// whatever the health index of the scan said.
TEST_F(CheckupPage, NoProblemLeftAfterIgnoreShowsNoWarningAndNoFixNow) {
    for (const wchar_t* f : {L"junk\\b.tmp", L"junk\\c.log", L"trace\\a.txt", L"priv\\a.dat"})
        DeleteFileW(work.File(f).c_str());
    for (const wchar_t* k : {L"Reg\\Dead1", L"Reg\\Dead2", L"Reg\\Font"}) RegDeleteTreeW(HKEY_CURRENT_USER, key.Sub(k).c_str());
    key.SetDword(L"SecA", L"On", 1);
    key.SetDword(L"TuneA", L"Tuned", 1);
    TFrmHome* home = OpenHome();
    ASSERT_NE(home, nullptr);
    TFrmExam* page = MakeExam(*home);
    ASSERT_NE(page, nullptr);
    home->StartCheckup();
    ASSERT_TRUE(WaitIdle(*page, 0));
    ASSERT_EQ(page->LastProblemCount(), 1);
    ASSERT_TRUE(page->ButtonFixes());
    ASSERT_EQ(page->ani1->Status(), kelm::WaWarning);
    // Open the junk area and click the finding's "Ignore" link.
    testinput::Click(*page->tvExam, testinput::NodePoint(*page->tvExam, page->AreaNode(kAreaJunk)));
    TKelmTVItem* tmp = Child(*page, kAreaJunk, L"JunkTmp");
    ASSERT_NE(tmp, nullptr);
    const POINT at{page->tvExam->Width() - 56, testinput::NodePoint(*page->tvExam, tmp).y};
    testinput::MoveTo(*page->tvExam, at);
    testinput::Click(*page->tvExam, at);
    ASSERT_EQ(Child(*page, kAreaJunk, L"JunkTmp"), nullptr) << "the finding was ignored";
    Pump(100);
    EXPECT_EQ(page->FoundProblems(), 0);
    EXPECT_EQ(page->LastProblemCount(), 0);
    EXPECT_NE(page->SummaryText().find(L"Problems: 0"), std::wstring::npos) << WideToUtf8(page->SummaryText());
    EXPECT_FALSE(page->ButtonFixes());
    EXPECT_FALSE(page->btnfix->Visible());
    EXPECT_TRUE(page->lblrecheck->Visible());
    EXPECT_EQ(page->ani1->Status(), kelm::WaStart) << "no warning at no problem";
    Shot(L"checkup_zero_problems");
}

// The main window goes while the checkup still scans the registry: the scan ends, nothing is fixed,
// the ignore list is written, and nothing is freed twice on the way.
TEST_F(CheckupPage, MainWindowEndsWhileTheCheckupScans) {
    TFrmHome* home = OpenMainHome();
    ASSERT_NE(home, nullptr);
    TFrmExam* page = MakeExam(*home);
    ASSERT_NE(page, nullptr);
    g_fontsEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_holdFonts = true;
    home->StartCheckup();
    // The registry area's worker reaches the Fonts category (its reports need this thread) and stays there.
    const bool held = PumpUntil([&] { return WaitForSingleObject(g_fontsEntered, 0) == WAIT_OBJECT_0; }, 120000);
    const bool inRegistry = page->Engine()->CurrentArea && page->Engine()->CurrentArea->AreaId == kAreaRegistry;
    const bool running = page->Engine()->Running;
    DeleteFileW((prog + L"CheckupExclude.lst").c_str());
    delete main;
    main = nullptr;
    g_holdFonts = false;
    CloseHandle(g_fontsEntered);
    g_fontsEntered = nullptr;
    ASSERT_TRUE(held);
    EXPECT_TRUE(inRegistry);
    EXPECT_TRUE(running);
    EXPECT_TRUE(key.KeyExists(L"Reg\\Dead1"));
    EXPECT_TRUE(key.KeyExists(L"Reg\\Font"));
    EXPECT_EQ(testsupport::NamesIn(work.Path() + L"\\junk").size(), 4u);
    EXPECT_NE(ExcludeFile().find("[RegType]"), std::string::npos);
}

// ---- History panel ----------------------------------------------------------------------------

// The screen under the history panel's state picture, with 10 pixels around it.
TBitmap32 StatusOnScreen(const TFrmHistory& h) {
    const POINT at = testinput::ScreenPoint(*h.imgstatus, POINT{0, 0});
    return GrabScreen(RECT{at.x - 10, at.y - 10, at.x + 110, at.y + 110});
}

TEST_F(CheckupPage, HistoryStateFollowsTheLastFix) {
    TFrmHome* home = OpenHome();
    ASSERT_NE(home, nullptr);
    TFrmHistory* h = home->History;
    struct Case {
        double daysAgo;   // 1e9: no fix recorded; negative: in the future
        int picture;
        const wchar_t* text;
    };
    const Case cases[] = {
        {1e9, 0, L"PC Health? Check Up Now!"},
        {-2, 0, L"PC Health? Check Up Now!"},
        // The days decide the wording: a checkup today, one day, more.
        {0, 2, L"Your last checkup was today."},
        {0.4, 2, L"Your last checkup was today."},
        {1, 2, L"It is 1 day since your last checkup."},
        {2, 2, L"It is 2 days since your last checkup."},
        {7, 2, L"It is 7 days since your last checkup."},
        {8, 1, L"It is 8 days since your last checkup. Suggest checking now."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        window->Host.Settings().LastFixTime = c.daysAgo == 1e9 ? window->Host.Settings().LoadedAt : Now() - c.daysAgo;
        h->ShowHistoryState();
        EXPECT_EQ(h->StatePicture(), c.picture);
        EXPECT_EQ(h->lblExaminfo->GetText(), c.text);
        // A title wider than its label breaks into lines: the label is as tall as they are, and the
        // hint and the button stand below it.
        classlib::TFont big;
        big.SetName(h->Font().Name());
        big.SetSize(std::max(8, PublicFuns::GetTranslationFontSize()) + 7);
        const SIZE line = kelm::TextExtentOf(&big, c.text);
        if (line.cx > h->lblExaminfo->Width()) {
            EXPECT_GE(h->lblExaminfo->Height(), 2 * line.cy) << line.cx;
        }
        EXPECT_LE(h->lblExaminfo->Top() + h->lblExaminfo->Height(), h->lblexamhint->Top());
        EXPECT_LE(h->lblexamhint->Top() + h->lblexamhint->Height(), h->btncheckup->Top());
        // The state picture on the screen is the store's picture of the state, not another's.
        EXPECT_EQ(h->imgstatus->ImgStorage(), h->imgstore1);
        EXPECT_EQ(h->imgstatus->imageindex(), c.picture);
        Pump(100);
        const TBitmap32 screen = StatusOnScreen(*h);
        for (int state = 0; state < 3; ++state) {
            const TBitmap32& picture = h->imgstore1->Images.GetItem(state)->Picture().Pixels();
            const double share = testsupport::FindPicture(screen, RECT{0, 0, 21, 21}, picture).Share;
            if (state == c.picture) EXPECT_GE(share, 0.9) << "state " << state;
            else EXPECT_LT(share, 0.6) << "state " << state;
        }
    }
    // A picture put into the store in the state's place is the one drawn.
    ASSERT_EQ(h->imgstore1->Images.Count(), 3);
    for (int state = 0; state < 3; ++state) {
        const kelm::TKlImageItem& item = *h->imgstore1->Images.GetItem(state);
        EXPECT_EQ(item.Width(), 100);
        EXPECT_EQ(item.Height(), 100);
    }
    {
        TBitmap32 solid(100, 100);
        solid.Clear(0xFFFF00FFu);
        classlib::TPngImage png;
        png.AssignFrom(solid);
        classlib::TPicture picture;
        picture.SetPng(png);
        kelm::TKlImageItem& item = *h->imgstore1->Images.GetItem(h->StatePicture());
        classlib::TPicture made;
        made.Assign(item.Picture());
        item.SetPicture(picture);
        h->ShowHistoryState();
        Pump(100);
        EXPECT_GE(testsupport::FindPicture(StatusOnScreen(*h), RECT{0, 0, 21, 21}, solid).Share, 0.99);
        item.SetPicture(made);
        h->ShowHistoryState();
    }
    window->Host.Settings().TotalTrashBytes = 1610612736;   // 1.5 GB
    window->Host.Settings().TotalPrivacyCount = 12;
    home->pnlwork->Redraw();
    Pump(100);
    EXPECT_NE(h->GridText().find(L"Trash Size: 1.5 GB"), std::wstring::npos) << h->GridText();
    EXPECT_NE(h->GridText().find(L"Privacy records: 12"), std::wstring::npos) << h->GridText();
    Shot(L"checkup_history_8days");
}

// ---- Schedule ------------------------------------------------------------------------------------

#include "app/home/uSTask.h"
#include "public/ProductNames.h"
#include "public/ScheduleTask.h"
#include "public/ScheduleTask1.h"
#include "tests/support/FakeTaskBackend.h"

#include <cstring>
#include <thread>

TEST(CheckupSchedule, DayMasksParametersAndLegacyTriggers) {
    // Weekday masks (Monday first in the list, Sunday last with mask 1), day-of-month masks.
    const int week[7] = {2, 4, 8, 16, 32, 64, 1};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(uSTask::WeekdayMask(i), week[i]) << i;
    EXPECT_EQ(uSTask::DayOfMonthMask(0), 1);
    EXPECT_EQ(uSTask::DayOfMonthMask(29), 1 << 29);
    EXPECT_EQ(uSTask::DayOfMonthMask(30), 0) << "there is no 31st entry";
    EXPECT_EQ(uSTask::TaskParameters(true), L" -silent");
    EXPECT_EQ(uSTask::TaskParameters(false), L"-c");
    struct Case {
        int runType;
        TASK_TRIGGER_TYPE type;
        int type2;
    };
    const Case cases[] = {{uSTask::kRunDaily, TASK_TIME_TRIGGER_DAILY, 2},
                          {uSTask::kRunWeekly, TASK_TIME_TRIGGER_WEEKLY, 3},
                          {uSTask::kRunMonthly, TASK_TIME_TRIGGER_MONTHLYDATE, 4},
                          {uSTask::kRunIdle, TASK_EVENT_TRIGGER_ON_IDLE, 6},
                          {uSTask::kRunLogon, TASK_EVENT_TRIGGER_AT_LOGON, 9}};
    for (const Case& c : cases) {
        uSTask::TScheduleChoice choice;
        choice.RunType = c.runType;
        choice.DayIndex = 6;
        choice.Hour = 21;
        choice.Minute = 5;
        const TASK_TRIGGER t = uSTask::LegacyTrigger(choice);
        EXPECT_EQ(t.TriggerType, c.type) << c.runType;
        EXPECT_EQ(uSTask::TriggerType2(c.runType), c.type2);
        if (c.runType == uSTask::kRunDaily) {
            EXPECT_EQ(t.Type.Daily.DaysInterval, 1);
        }
        if (c.runType == uSTask::kRunWeekly) {
            EXPECT_EQ(t.Type.Weekly.WeeksInterval, 1);
            EXPECT_EQ(t.Type.Weekly.rgfDaysOfTheWeek, 1) << "Sunday";
        }
        if (c.runType == uSTask::kRunMonthly) {
            EXPECT_EQ(t.Type.MonthlyDate.rgfDays, 1u << 6);
            EXPECT_EQ(t.Type.MonthlyDate.rgfMonths, 4095);
        }
        if (c.runType <= uSTask::kRunMonthly) {
            EXPECT_EQ(t.wStartHour, 21);
            EXPECT_EQ(t.wStartMinute, 5);
        }
    }
}

// The dialog: Weekly preselected with today's weekday; Monthly offers 1 to 30 from "1"; Daily, Idle
// and logon hide the rows they do not use.
TEST_F(CheckupPage, ScheduleDialogRows) {
    TFrmHome* home = OpenHome();
    ASSERT_NE(home, nullptr);
    auto* dlg = new TFrmSchedule(home, home->Host());
    home->Schedule = dlg;
    dlg->FormShow();
    EXPECT_EQ(dlg->cbbtype->GetCount(), 5);
    EXPECT_EQ(dlg->cbbtype->Getindex(), uSTask::kRunWeekly);
    ASSERT_EQ(dlg->cbbweek->GetCount(), 7);
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_EQ(dlg->cbbweek->Getindex(), (now.wDayOfWeek + 6) % 7);
    EXPECT_EQ(dlg->cbbweek->GetItem(6)->Caption, L"Sunday");
    EXPECT_TRUE(dlg->cbbweek->Visible());
    dlg->Show();
    Pump(200);
    RECT r;
    GetWindowRect(dlg->Handle(), &r);
    SaveResult(GrabScreen(r), L"checkup_schedule_screen.png");
    ASSERT_TRUE(dlg->dfrm1->BackBuffer);
    EXPECT_TRUE(HasContent(*dlg->dfrm1->BackBuffer, 0.2));
    SaveResult(*dlg->dfrm1->BackBuffer, L"checkup_schedule_buffer.png");
    // The run type and the day are picked from their drop-down lists by the mouse.
    ASSERT_TRUE(testinput::PickComboRow(*dlg->cbbtype, uSTask::kRunMonthly));
    ASSERT_EQ(dlg->cbbtype->Getindex(), uSTask::kRunMonthly);
    ASSERT_EQ(dlg->cbbweek->GetCount(), 30);
    EXPECT_EQ(dlg->cbbweek->GetItem(29)->Caption, L"30");
    EXPECT_EQ(dlg->cbbweek->Getindex(), 0);
    ASSERT_TRUE(testinput::PickComboRow(*dlg->cbbweek, 29));
    EXPECT_EQ(dlg->cbbweek->Text(), L"30");
    for (int type : {uSTask::kRunDaily, uSTask::kRunIdle, uSTask::kRunLogon}) {
        ASSERT_TRUE(testinput::PickComboRow(*dlg->cbbtype, type));
        EXPECT_FALSE(dlg->cbbweek->Visible()) << type;
        EXPECT_EQ(dlg->udtime->Visible(), type == uSTask::kRunDaily) << type;
    }
    // The silent choice is ticked by a click on its box.
    const bool silent = dlg->chksilent->Checked();
    testinput::Click(*dlg->chksilent, POINT{6, dlg->chksilent->Height() / 2});
    EXPECT_NE(dlg->chksilent->Checked(), silent);
    dlg->Hide();
}

// The share buttons open their addresses (the third service's from the product key, else its own
// default, also when the key holds an empty one) and, like the protection and schedule switches,
// record their usage actions.
TEST_F(CheckupPage, ShareButtonsAndSwitchesRecordTheirUsageActions) {
    TFrmHome* home = OpenHome();
    ASSERT_NE(home, nullptr);
    home->FormShow();
    std::vector<std::pair<HWND, std::wstring>> opened;
    home->OpenAddress = [&](HWND owner, const std::wstring& address) {
        opened.emplace_back(owner, address);
        return true;
    };
    home->ProtectionAvailable = [] { return true; };
    int scheduleDialogs = 0;
    home->RunScheduleDialog = [&](TFrmSchedule&) {
        ++scheduleDialogs;
        return 2;   // cancelled: the switch goes off again
    };
    uUserActionTJ::ResetUsageStats();
    for (kelm::TKelmButton* b : {home->btnemail, home->btnfacebook, home->btntwitter, home->btngoogle}) testinput::Click(*b);
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[0].second.rfind(L"mailto:?subject=", 0), 0u);
    EXPECT_EQ(opened[1].first, home->Handle());
    EXPECT_EQ(opened[2].first, home->Handle());
    EXPECT_EQ(opened[3].first, nullptr);
    const std::wstring homeUrl = ProductInfo::DefaultProductUrl(ProductInfo::ukHome);
    EXPECT_EQ(opened[3].second, L"https://plus.google.com/share?url=" + homeUrl);
    key.SetString(L"Product", L"GooglePlug", L"");
    EXPECT_EQ(TFrmHome::ShareAddress(ProductInfo::ukGooglePlug), opened[3].second);
    key.SetString(L"Product", L"GooglePlug", L"https://share.example.test/g?u=1");
    EXPECT_EQ(TFrmHome::ShareAddress(ProductInfo::ukGooglePlug), L"https://share.example.test/g?u=1");

    // The switches by the mouse, as the user flips them.
    for (kelm::TKelmSwitch* sw : {home->swsecure, home->swschedule}) {
        const bool was = sw->IsOn();
        testinput::Click(*sw, POINT{5, 5});   // the pointer comes over it, presses, releases
        ASSERT_TRUE(PumpUntil([&] { return sw->IsOn() != was || scheduleDialogs > 0; }, 30000));
    }
    EXPECT_EQ(scheduleDialogs, 1);
    EXPECT_EQ(uUserActionTJ::CurrentUsageRecord().actions, L"17,18,19,20,10,25");
    uUserActionTJ::ResetUsageStats();
}

// The checkup's Task Scheduler 1.0 work item, removed before a test and again after it.
struct TFreshLegacyTask {
    const std::wstring name = ProductNames::Names().CheckupTaskName;
    TFreshLegacyTask() { UTaskFun1::DeleteLegacyTask(name); }
    ~TFreshLegacyTask() { UTaskFun1::DeleteLegacyTask(name); }
};

// Task Scheduler 1.0 through Wine's own scheduler: the work item is made with the program, " -silent"
// and the monthly trigger on day 30, and deleted when the switch goes off.
TEST_F(CheckupPage, LegacyScheduleTaskIsMadeAndRemoved) {
    ASSERT_EQ(UTaskFun1::StartLegacyScheduler(), 0u) << "the scheduler service runs";
    ASSERT_TRUE(UTaskFun1::GetLegacyTaskScheduler());
    const TFreshLegacyTask fresh;
    const std::wstring& name = fresh.name;
    TFrmHome* home = OpenHome();
    ASSERT_NE(home, nullptr);
    home->RunScheduleDialog = [](TFrmSchedule& d) {
        d.FormShow();
        testinput::PickComboRow(*d.cbbtype, uSTask::kRunMonthly);
        testinput::PickComboRow(*d.cbbweek, 29);
        d.udtime->SetTimeValue(EncodeTime(7, 5, 0, 0));
        d.chksilent->SetChecked(true);
        testinput::Click(*d.btnok);
        return d.ModalResult();
    };
    // The user flips the switch by the mouse; the switch reports the change once its slide ends, and
    // the page's answer (the dialog, the task) is counted then.
    int reports = 0;
    const classlib::TNotifyEvent pageAnswer = home->swschedule->OnStateChange;
    home->swschedule->OnStateChange = [&, pageAnswer](classlib::TObject* sender) {
        pageAnswer(sender);
        ++reports;
    };
    auto turn = [&](bool on) {
        ASSERT_NE(home->swschedule->IsOn(), on);
        const int before = reports;
        testinput::Click(*home->swschedule, POINT{5, 5});
        ASSERT_TRUE(PumpUntil([&] { return reports > before; }, 30000));
    };
    turn(true);
    EXPECT_TRUE(window->Host.Settings().Silent);
    UTaskFun1::TLegacyTask task = UTaskFun1::ActivateLegacyTask(name);
    ASSERT_NE(task, nullptr);
    auto take = [](LPWSTR p) {
        std::wstring s = p ? p : L"";
        CoTaskMemFree(p);
        return s;
    };
    LPWSTR text = nullptr;
    ASSERT_HRESULT_SUCCEEDED(task->GetParameters(&text));
    EXPECT_EQ(take(text), L" -silent");
    ASSERT_HRESULT_SUCCEEDED(task->GetApplicationName(&text));
    EXPECT_EQ(_wcsicmp(take(text).c_str(), (prog + L"Corvane.exe").c_str()), 0);
    ASSERT_HRESULT_SUCCEEDED(task->GetWorkingDirectory(&text));
    EXPECT_EQ(_wcsicmp(take(text).c_str(), prog.c_str()), 0);
    ASSERT_HRESULT_SUCCEEDED(task->GetComment(&text));
    EXPECT_EQ(take(text),
              L"A regular automatic clean by Corvane helps keep your PC at peak performance and saves your time.");
    DWORD flags = 0;
    ASSERT_HRESULT_SUCCEEDED(task->GetFlags(&flags));
    EXPECT_EQ(flags & UTaskFun1::kRunOnlyIfLoggedOn, UTaskFun1::kRunOnlyIfLoggedOn);
    ITaskTrigger* tr = nullptr;
    ASSERT_HRESULT_SUCCEEDED(task->GetTrigger(0, &tr));
    TASK_TRIGGER t{};
    t.cbTriggerSize = sizeof t;
    EXPECT_HRESULT_SUCCEEDED(tr->GetTrigger(&t));
    tr->Release();
    EXPECT_EQ(t.TriggerType, TASK_TIME_TRIGGER_MONTHLYDATE);
    EXPECT_EQ(t.Type.MonthlyDate.rgfDays, 1u << 29);
    EXPECT_EQ(t.Type.MonthlyDate.rgfMonths, 4095);
    EXPECT_EQ(t.wStartHour, 7);
    EXPECT_EQ(t.wStartMinute, 5);
    task.reset();
    EXPECT_TRUE(home->swschedule->IsOn());
    EXPECT_EQ(home->lblschedule->GetText().rfind(L"The next time:", 0), 0u) << home->lblschedule->GetText();
    Shot(L"checkup_schedule_on");

    turn(false);
    EXPECT_EQ(UTaskFun1::ActivateLegacyTask(name), nullptr);
    EXPECT_EQ(home->lblschedule->GetText(), L" Cleanup your computer regularly.");

    // Cancel leaves the switch off and makes no task.
    home->RunScheduleDialog = [](TFrmSchedule& d) {
        testinput::Click(*d.btnCancel);
        return d.ModalResult();
    };
    turn(true);
    EXPECT_FALSE(home->swschedule->IsOn());
    EXPECT_EQ(UTaskFun1::ActivateLegacyTask(name), nullptr);
}

// A copy whose folder its user may write makes no checkup task (it would start the program with high
// rights from there): switched on by the mouse, the switch says why and stays off.
TEST_F(CheckupPage, ACopyInAFolderUsersCanWriteMakesNoCheckupTask) {
    installed.reset();
    auto fake = std::make_shared<testsupport::FakeTaskBackend>();
    TaskSchedulerSeam::SetBackend(fake);
    UTaskFunEx::SetCommandRunner([](const std::wstring&, const std::wstring&) { return 1; });
    TFrmHome* home = OpenHome();
    ASSERT_NE(home, nullptr);
    bool asked = false;
    home->RunScheduleDialog = [&](TFrmSchedule& d) {
        asked = true;
        testinput::Click(*d.btnok);
        return d.ModalResult();
    };
    testinput::Click(*home->swschedule, POINT{5, 5});
    PumpUntil([&] { return !dialogs.empty(); }, 30000);
    Pump(500);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(fake->Registered.empty());
    EXPECT_FALSE(home->swschedule->IsOn());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].find(L"administrators"), std::wstring::npos) << WideToUtf8(dialogs[0]);
    // The way out: where to install the program so that the switch can be used.
    EXPECT_NE(dialogs[0].find(L"install the program into a folder that only administrators can change"),
              std::wstring::npos)
        << WideToUtf8(dialogs[0]);
    EXPECT_NE(dialogs[0].find(L"Program Files"), std::wstring::npos) << WideToUtf8(dialogs[0]);
    // Asked directly, the page makes none either.
    home->Schedule = new TFrmSchedule(home, home->Host());
    home->ApplySchedule(true);
    EXPECT_TRUE(fake->Registered.empty());
    UTaskFunEx::SetCommandRunner(nullptr);
    TaskSchedulerSeam::SetBackend(nullptr);
}

// The schedule switch of a copy that is not installed, switched on by the mouse, is drawn off again
// before the box says why: while the box is up the user sees it off (it was drawn on behind the box).
TEST_F(CheckupPage, TheScheduleSwitchOfACopyNotInstalledIsDrawnOffBehindItsReason) {
    installed.reset();
    auto fake = std::make_shared<testsupport::FakeTaskBackend>();
    TaskSchedulerSeam::SetBackend(fake);
    TFrmHome* home = OpenHome();
    ASSERT_NE(home, nullptr);
    kelm::TKelmSwitch* sw = home->swschedule;
    ASSERT_TRUE(sw->Root && sw->Root->BackBuffer);
    // The switch as the window's picture holds it.
    auto drawn = [&] {
        const RECT r = sw->GetRootRect();
        TBitmap32 cut(r.right - r.left, r.bottom - r.top);
        for (int y = 0; y < cut.Height(); ++y)
            for (int x = 0; x < cut.Width(); ++x) cut.SetPixel(x, y, sw->Root->BackBuffer->Pixel(r.left + x, r.top + y));
        return cut;
    };
    const TBitmap32 off = drawn();
    TBitmap32 atBox;
    bool onAtBox = true;
    std::wstring said;
    window->Host.Answer = [&](const apptest::TLoggedBox& b) {
        said = b.Text;
        onAtBox = sw->IsOn();
        atBox = drawn();
        RECT r{};
        GetWindowRect(window->Window().Handle(), &r);
        SaveResult(GrabScreen(r), L"schedule_switch_behind_its_reason.png");
        return IDOK;
    };
    testinput::Click(*sw, POINT{5, 5});
    PumpUntil([&] { return !said.empty(); }, 30000);
    Pump(200);
    ASSERT_NE(said.find(L"Off for this copy"), std::wstring::npos) << WideToUtf8(said);
    EXPECT_FALSE(onAtBox);
    ASSERT_EQ(atBox.Width(), off.Width());
    int differ = 0;
    for (int y = 0; y < off.Height(); ++y)
        for (int x = 0; x < off.Width(); ++x)
            if (atBox.Pixel(x, y) != off.Pixel(x, y)) ++differ;
    EXPECT_EQ(differ, 0) << "behind the box the switch is drawn as it is off";
    EXPECT_FALSE(sw->IsOn());
    EXPECT_TRUE(fake->Registered.empty());
    TaskSchedulerSeam::SetBackend(nullptr);
}

// The first schedule line may come from a reading made ahead on a worker thread (the main window
// starts it while it builds itself): it must show what the main thread's own reading shows, for a
// daily work item (a next run time) and a logon one (none), and when no work item exists.
TEST_F(CheckupPage, ScheduleLineReadAheadOnAWorkerIsTheSameAsReadInPlace) {
    ASSERT_EQ(UTaskFun1::StartLegacyScheduler(), 0u) << "the scheduler service runs";
    ASSERT_TRUE(UTaskFun1::GetLegacyTaskScheduler());
    const TFreshLegacyTask fresh;
    const std::wstring& name = fresh.name;
    TFrmHome* home = OpenHome();
    ASSERT_NE(home, nullptr);
    auto readAhead = [&] {
        UTaskFun1::TLegacyTaskState st;
        bool reached = false;
        std::thread([&] { reached = UTaskFun1::QueryLegacyTaskState(name, st); }).join();
        EXPECT_TRUE(reached);
        return st;
    };
    auto lineAheadAndInPlace = [&] {
        TFrmHome::PrefetchScheduleState1();
        home->ShowScheduleState1();
        const std::wstring ahead = home->lblschedule->GetText();
        const bool aheadOn = home->swschedule->IsOn();
        home->ShowScheduleState1();   // read in place: nothing is read ahead any more
        EXPECT_EQ(home->swschedule->IsOn(), aheadOn);
        return std::make_pair(ahead, home->lblschedule->GetText());
    };

    UTaskFun1::TLegacyTaskState none = readAhead();
    EXPECT_FALSE(none.Exists);
    auto [noneAhead, noneInPlace] = lineAheadAndInPlace();
    EXPECT_EQ(noneAhead, L" Cleanup your computer regularly.");
    EXPECT_EQ(noneAhead, noneInPlace);
    EXPECT_FALSE(home->swschedule->IsOn());

    for (TASK_TRIGGER_TYPE type : {TASK_TIME_TRIGGER_DAILY, TASK_EVENT_TRIGGER_AT_LOGON}) {
        UTaskFun1::DeleteLegacyTask(name);
        UTaskFun1::TLegacyTask task;
        ASSERT_TRUE(UTaskFun1::NewLegacyTask(name, prog + L"Corvane.exe", L"-c", L"test", prog,
                                             UTaskFun1::kRunOnlyIfLoggedOn, task));
        ASSERT_TRUE(UTaskFun1::AddLegacyTaskTrigger(task.get(), UTaskFun1::TriggerFromToday(type, 23, 59)));
        task.reset();
        const UTaskFun1::TLegacyTaskState ahead = readAhead();
        const UTaskFun1::TLegacyTaskState inPlace =
            UTaskFun1::ReadLegacyTaskState(UTaskFun1::ActivateLegacyTask(name).get());
        EXPECT_TRUE(ahead.Exists) << type;
        EXPECT_EQ(ahead.HasNextRun, inPlace.HasNextRun) << type;
        EXPECT_EQ(ahead.AtLogon, inPlace.AtLogon) << type;
        if (ahead.HasNextRun && inPlace.HasNextRun) {
            EXPECT_EQ(std::memcmp(&ahead.NextRun, &inPlace.NextRun, sizeof(SYSTEMTIME)), 0) << type;
        }
        auto [lineAhead, lineInPlace] = lineAheadAndInPlace();
        EXPECT_EQ(lineAhead.rfind(L"The next time:", 0), 0u) << lineAhead;
        EXPECT_EQ(lineAhead, lineInPlace) << type;
        EXPECT_TRUE(home->swschedule->IsOn());
    }
    EXPECT_EQ(home->lblschedule->GetText(), L"The next time: At login");
}

// While the main window starts, the schedule line is held (not read). A switch the user turns then
// makes and removes nothing and asks for nothing: the line is read, and the switch shows what the
// scheduler holds, with a task and without one.
TEST_F(CheckupPage, ASwitchTurnedWhileTheScheduleLineIsHeldShowsTheScheduler) {
    const std::wstring name = ProductNames::Names().CheckupTaskName2;
    auto fake = std::make_shared<testsupport::FakeTaskBackend>();
    TaskSchedulerSeam::SetBackend(fake);
    struct Restore {
        ~Restore() { TaskSchedulerSeam::SetBackend(nullptr); }
    } restore;
    TFrmHome* home = OpenHome();
    ASSERT_NE(home, nullptr);
    window->Host.Win10Value = true;
    bool asked = false;
    home->RunScheduleDialog = [&](TFrmSchedule& d) {
        asked = true;
        return d.ModalResult();
    };
    struct Case {
        const char* What;
        bool TaskThere;
        bool SwitchOn;
        const wchar_t* Line;
    };
    const Case cases[] = {
        {"a logon task", true, true, L"The next time: At login"},
        {"no task", false, false, L" Cleanup your computer regularly."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fake->Folders[L"\\"].clear();
        home->ShowScheduleState();
        EXPECT_FALSE(home->swschedule->IsOn());
        home->HoldScheduleLine();
        if (c.TaskThere) {
            TaskSchedulerSeam::TTaskInfo task;
            task.Name = name;
            task.Path = L"\\" + name;
            task.FirstTriggerType = 9;
            fake->Folders[L"\\"][name] = task;
        }
        home->ShowScheduleState();   // asked for while held: nothing is read
        EXPECT_FALSE(home->swschedule->IsOn());
        EXPECT_EQ(home->lblschedule->GetText(), L" Cleanup your computer regularly.");
        testinput::Click(*home->swschedule, POINT{5, 5});
        EXPECT_TRUE(PumpUntil([&] { return !home->ScheduleLineHeld(); }, 5000));
        Pump(200);
        EXPECT_EQ(home->swschedule->IsOn(), c.SwitchOn);
        EXPECT_EQ(home->lblschedule->GetText(), c.Line);
        EXPECT_FALSE(asked);
        EXPECT_TRUE(fake->Registered.empty());
        EXPECT_TRUE(dialogs.empty());
        EXPECT_EQ(fake->Folders[L"\\"].size(), c.TaskThere ? 1u : 0u) << "nothing removed";
    }
}

// Task Scheduler 2.0: Wine registers and deletes the task but cannot give its definition back, so
// the arguments are checked on the fake scheduler and only the task's presence on the real one.
TEST_F(CheckupPage, ScheduleTaskOfTheNewSchedulerIsMadeAndRemoved) {
    const std::wstring name = ProductNames::Names().CheckupTaskName2;
    TFrmHome* home = OpenHome();
    ASSERT_NE(home, nullptr);
    home->Schedule = new TFrmSchedule(home, home->Host());
    home->Schedule->FormShow();
    home->Schedule->Show();
    testinput::PickComboRow(*home->Schedule->cbbtype, uSTask::kRunWeekly);
    testinput::PickComboRow(*home->Schedule->cbbweek, 6);   // Sunday
    home->Schedule->udtime->SetTimeValue(EncodeTime(22, 30, 0, 0));
    home->Schedule->chksilent->SetChecked(false);

    {
        auto fake = std::make_shared<testsupport::FakeTaskBackend>();
        SYSTEMTIME sunday{};
        sunday.wYear = 2027, sunday.wMonth = 1, sunday.wDay = 3, sunday.wDayOfWeek = 0;
        sunday.wHour = 22, sunday.wMinute = 30, sunday.wSecond = 17;
        fake->NextRunOfTimedTasks = sunday;
        TaskSchedulerSeam::SetBackend(fake);
        home->ApplyScheduleTask2(true);
        ASSERT_EQ(fake->Registered.size(), 1u);
        const auto& [folder, spec] = fake->Registered[0];
        EXPECT_EQ(folder, L"\\");
        EXPECT_EQ(spec.Arguments, L"-c");
        EXPECT_EQ(_wcsicmp(spec.ExePath.c_str(), (prog + L"Corvane.exe").c_str()), 0);
        EXPECT_EQ(spec.TriggerType, 3);
        EXPECT_EQ(spec.DaysOfWeek, 1);
        EXPECT_EQ(spec.StartBoundary.substr(10), L"T22:30:00");
        EXPECT_EQ(spec.Author, L"Tervolin Ltd.");
        TaskSchedulerSeam::TTaskInfo info;
        EXPECT_TRUE(fake->GetTask(L"\\", name, info));
        EXPECT_TRUE(home->swschedule->IsOn());
        // The time the scheduler reports, as the user's short date and hours:minutes.
        wchar_t date[128] = {};
        ASSERT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &sunday, nullptr, date, 128), 0);
        EXPECT_NE(std::wstring(date).find(L"2027"), std::wstring::npos) << WideToUtf8(date);
        EXPECT_EQ(home->lblschedule->GetText(), L"The next time: " + std::wstring(date) + L" 22:30");
        Pump(100);
        Shot(L"checkup_schedule_next_run");
        // A scheduler that reports no next run time ends the line after its caption.
        fake->NextRunOfTimedTasks.reset();
        home->ApplyScheduleTask2(true);
        EXPECT_EQ(home->lblschedule->GetText(), L"The next time:");
        // Silent this time; the logon trigger shows "At login".
        home->Schedule->chksilent->SetChecked(true);
        testinput::PickComboRow(*home->Schedule->cbbtype, uSTask::kRunLogon);
        home->ApplyScheduleTask2(true);
        ASSERT_EQ(fake->Registered.size(), 3u);
        EXPECT_EQ(fake->Registered[2].second.Arguments, L" -silent");
        EXPECT_EQ(fake->Registered[2].second.TriggerType, 9);
        EXPECT_EQ(home->lblschedule->GetText(), L"The next time: At login");
        home->ApplyScheduleTask2(false);
        EXPECT_FALSE(fake->GetTask(L"\\", name, info));
        EXPECT_FALSE(home->swschedule->IsOn());
        EXPECT_EQ(home->lblschedule->GetText(), L" Cleanup your computer regularly.");
        // A scheduler that refuses the task (and no fallback): the error box, no task.
        fake->RegisterWorks = false;
        UTaskFunEx::SetCommandRunner([](const std::wstring&, const std::wstring&) { return 1; });
        dialogs.clear();
        home->ApplyScheduleTask2(true);
        EXPECT_EQ(dialogs, (std::vector<std::wstring>{L"Can not create schedule task."}));
        EXPECT_FALSE(home->swschedule->IsOn());
        UTaskFunEx::SetCommandRunner(nullptr);
        TaskSchedulerSeam::SetBackend(nullptr);
    }

    // The real scheduler of this system.
    TaskSchedulerSeam::SetBackend(TaskSchedulerSeam::MakeComBackend());
    UTaskFunEx::SetCommandRunner([](const std::wstring&, const std::wstring&) { return 1; });   // never the fallback
    struct Restore {
        std::wstring name;
        ~Restore() {
            try {
                UTaskFunEx::DeleteTask(name, L"\\");
            } catch (...) {
            }
            UTaskFunEx::SetCommandRunner(nullptr);
            TaskSchedulerSeam::SetBackend(nullptr);
        }
    } restore{name};
    ASSERT_TRUE(UTaskFunEx::ConnectTaskService()) << "the scheduler service answers";
    testinput::PickComboRow(*home->Schedule->cbbtype, uSTask::kRunDaily);
    home->ApplyScheduleTask2(true);
    TaskSchedulerSeam::TTaskInfo info;
    ASSERT_TRUE(UTaskFunEx::FindRootTask(name, info)) << "registered with the real scheduler";
    if (info.DefinitionRead) {
        ASSERT_FALSE(info.Actions.empty());
        EXPECT_EQ(info.Actions[0].Arguments, L" -silent");
    } else {
        std::printf("note: the scheduler does not give the task's definition back; arguments checked on the fake\n");
    }
    EXPECT_TRUE(home->swschedule->IsOn());
    if (info.HasNextRun) {
        const std::wstring line = home->lblschedule->GetText();
        EXPECT_EQ(line.rfind(L"The next time: ", 0), 0u) << WideToUtf8(line);
        EXPECT_EQ(line.substr(line.size() - 6), L" 22:30") << WideToUtf8(line);
    } else {
        std::printf("note: the scheduler reports no next run time; the line shown with one is checked on the fake\n");
    }
    home->ApplyScheduleTask2(false);
    EXPECT_FALSE(UTaskFunEx::FindRootTask(name, info));
    EXPECT_FALSE(home->swschedule->IsOn());
    home->Schedule->Hide();
}

// Each area of the checkup shows the drawing of its thing beside its title (on screen, compared
// with the picture rendered from the icon set), not a letter in a disc.
TEST_F(CheckupPage, EachAreaShowsItsDrawing) {
    if (!AppArt::HasIconSet()) GTEST_SKIP() << "this build has no icon set (scripts/fetch-icon-set.sh)";
    TFrmHome* home = OpenHome();
    ASSERT_NE(home, nullptr);
    TFrmExam* page = MakeExam(*home);
    ASSERT_NE(page, nullptr);
    Pump(150);
    const struct {
        int Area;
        const char* Picture;
    } areas[] = {{kAreaJunk, "area.junk"},         {kAreaTraces, "area.traces"},     {kAreaRegistry, "area.registry"},
                 {kAreaTuneup, "area.tuneup"},     {kAreaSecurity, "area.security"}, {kAreaPrivacy, "area.privacy"}};
    const POINT origin = testinput::ScreenPoint(*page->tvExam, POINT{0, 0});
    const TBitmap32 screen =
        GrabScreen(RECT{origin.x, origin.y, origin.x + page->tvExam->Width(), origin.y + page->tvExam->Height()});
    for (const auto& a : areas) {
        SCOPED_TRACE(a.Picture);
        TKelmTVItem* node = page->AreaNode(a.Area);
        ASSERT_NE(node, nullptr);
        const RECT r = node->ItemRect;
        if (r.top < 0 || r.top + 48 > page->tvExam->Height()) continue;   // scrolled out of sight
        const testsupport::TPictureFound found =
            testsupport::FindPicture(screen, RECT{r.left, r.top, r.left + 60, r.top + 20}, AppArt::SetPicture(a.Picture, 32));
        EXPECT_GE(found.Share, 0.9);
    }
    Shot(L"checkup_areas");
}
