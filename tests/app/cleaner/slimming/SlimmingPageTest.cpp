// The system slimming page on a test host, over the system-file cleaner with
// rules that point only at folders the test plants: the items are listed with their sizes, only the
// ticked ones are removed (everything else in the planted tree and in the Windows installer folder is
// listed before and after), and a missing restore point stops the removal until the user agrees.
// System Restore is a fake behind its client and WMI seams (Wine's is a stub).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/DialogSeam.h"
#include "app/SystemWork.h"
#include "app/cleaner/uFrmSysClean.h"
#include "app/cleaner/uTabSysClean.h"
#include "classlib/IniFiles.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "engines/ChkExport.h"
#include "public/ProductInfo.h"
#include "public/SysRestore.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/NoSystemWork.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/InputDriver.h"
#include "tests/support/TestSupport.h"

using namespace classlib;
using namespace kelmtest;
using namespace USysRestoreFuns;

namespace {

// The restore client: answers per call (success, status), records the descriptions it was given.
class FakeClient : public IRestoreClient {
public:
    bool Load() override { return loaded = true; }
    bool Loaded() const override { return loaded; }
    BOOL SetRestorePoint(RESTOREPOINTINFOW& spec, STATEMGRSTATUS& status) override {
        descriptions.push_back(spec.szDescription);
        const size_t i = descriptions.size() - 1;
        const auto& a = i < answers.size() ? answers[i] : answers.back();
        status.nStatus = a.second;
        status.llSequenceNumber = a.first ? 42 : 0;
        return a.first ? TRUE : FALSE;
    }
    DWORD RemoveRestorePoint(DWORD) override { return 0; }
    bool loaded = false;
    std::vector<std::wstring> descriptions;
    std::vector<std::pair<bool, DWORD>> answers{{true, 0}};
};

class FakeWmi : public IRestoreWmi {
public:
    bool ListPoints(std::vector<TWmiRestorePoint>& out) override {
        out.insert(out.end(), points.begin(), points.end());
        return true;
    }
    bool Restore(std::uint32_t, std::int32_t& ret) override { return ret = 0, true; }
    bool Enable(const std::wstring&, bool enable, std::int32_t& ret) override {
        enabled += enable;
        return ret = 0, true;
    }
    void Sleep(DWORD) override {}
    std::vector<TWmiRestorePoint> points;
    int enabled = 0;
};

// Every file and folder below Root with its size ("<dir>" for folders), by path.
std::map<std::wstring, std::wstring> Listing(const std::wstring& root) {
    std::map<std::wstring, std::wstring> out;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((root + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = root + L"\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[path] = L"<dir>";
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                for (auto& e : Listing(path)) out.insert(e);
        } else {
            out[path] = std::to_wstring((static_cast<std::uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return out;
}

const std::wstring kPatchTitle = L"Patch leftovers", kDownloadTitle = L"Update downloads", kHelpTitle = L"Help files";

class SlimmingPage : public ::testing::Test {
protected:
    void SetUp() override {
        SystemWork::SetApi(std::make_shared<apptest::NoSystemWork>());
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path();
        loc.View = key.View();
        ProductInfo::SetProductKeyLocation(loc);
        DialogSeam::SetHandler([this](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
            if (r.Kind != DialogSeam::TDialogKind::MessageBox) return false;
            a.Result = Answer(r.Text, static_cast<int>(r.Buttons));
            return true;
        });
        client = std::make_shared<FakeClient>();
        wmi = std::make_shared<FakeWmi>();
        SetRestoreBackend(client, wmi);
        TFrmSysClean::SetFolderOpener([this](const std::wstring& folder) { opened.push_back(folder); });
        prog = progDir.Path() + L"\\";
        CreateDirectoryW((prog + L"Languages").c_str(), nullptr);
        CopyFileW((GetModuleFolder() + L"bin\\Languages\\English.ini").c_str(), (prog + L"Languages\\English.ini").c_str(),
                  FALSE);
        Plant();
        TFrmSysClean::SetRulesSource([this] { return Rules(); });
        installerFolder = SysUtilsWindowsFolder() + L"\\Installer";
    }
    void TearDown() override {
        window.reset();
        ChkExport::FinalizeSysClean();
        TFrmSysClean::SetRulesSource(nullptr);
        TFrmSysClean::SetFolderOpener(nullptr);
        SetRestoreBackend(nullptr, nullptr);
        DialogSeam::SetHandler(nullptr);
        SystemWork::SetApi(nullptr);
        ProductInfo::ResetProductKeyLocation();
    }
    static std::wstring SysUtilsWindowsFolder() {
        wchar_t buf[MAX_PATH] = {};
        GetWindowsDirectoryW(buf, MAX_PATH);
        return buf;
    }
    // Patch leftovers (two uninstall folders of 1.5 MB together, recommended), update downloads in
    // two folders (recommended), help files (*.chm only, not recommended), an empty rule and files no
    // rule names.
    void Plant() {
        for (const wchar_t* d : {L"Win", L"Win\\$ntuninstallKB1$", L"Win\\$ntuninstallKB2$", L"Win\\$ntuninstallKB2$\\sp",
                                 L"Win\\Other", L"Download", L"Download2", L"Help", L"Empty"})
            CreateDirectoryW(dir.File(d).c_str(), nullptr);
        dir.WriteFile(L"Win\\$ntuninstallKB1$\\a.dll", 1048576);
        dir.WriteFile(L"Win\\$ntuninstallKB2$\\sp\\b.cat", 524288);
        dir.WriteFile(L"Win\\Other\\keep.dll", 100);
        dir.WriteFile(L"Download\\u1.cab", 3000);
        dir.WriteFile(L"Download2\\u2.cab", 2000);
        dir.WriteFile(L"Help\\h.chm", 700);
        dir.WriteFile(L"Help\\readme.txt", 50);
    }
    std::wstring Rules() const {
        const std::wstring d = dir.Path();
        return L"[Item0]\r\nType=Folder\r\nPos=" + d + L"\\Win\r\nFolderMask=$ntuninstall*\r\nRemoveSubFolder=1\r\nImg=0\r\n"
               L"ShortTranName=PatchT\r\nShortTitle=" + kPatchTitle + L"\r\nLongTranName=PatchL\r\nLongTitle=Files to undo updates.\r\n"
               L"[Item1]\r\nType=File\r\nPos=" + d + L"\\Download|" + d + L"\\Download2\r\nImg=1\r\n"
               L"ShortTranName=DownT\r\nShortTitle=" + kDownloadTitle + L"\r\nLongTranName=DownL\r\nLongTitle=Installed updates.\r\n"
               L"[Item2]\r\nPos=" + d + L"\\Help\r\nMask=*.chm\r\nImg=5\r\nIsRecommended=0\r\n"
               L"ShortTranName=HelpT\r\nShortTitle=" + kHelpTitle + L"\r\nLongTranName=HelpL\r\nLongTitle=Help of Windows.\r\n"
               L"[Item3]\r\nPos=" + d + L"\\Empty\r\nShortTitle=Nothing\r\n";
    }
    // The message boxes: the two questions answered as the case says, the others with OK.
    int Answer(const std::wstring& text, int buttons) {
        dialogs.push_back(text);
        return buttons == 3 ? (text.find(L"anyway") != std::wstring::npos ? goOnAnswer : enableAnswer) : IDOK;
    }
    // Makes the page on a test host in English, as the Cleaner section makes it, and waits for the
    // page's first scan.
    TFrmSysClean* OpenPage() {
        window.reset();
        window = std::make_unique<apptest::TTestPageWindow>(710, 490, prog);
        window->Host.UseLanguage(prog + L"Languages\\English.ini");
        window->Host.Answer = [this](const apptest::TLoggedBox& b) { return Answer(b.Text, b.Buttons); };
        auto* page = window->Make<TFrmSysClean>();
        if (page && !PumpUntil([&] { return page->Scanned() && !page->Working(); }, 30000)) return nullptr;
        return page;
    }
    kelm::TKelmLvItem* Row(TFrmSysClean& page, const std::wstring& title) {
        for (int i = 0; i < page.vtsys->GetItemCount(); ++i)
            if (USysClean::TSysClsItem* item = page.ItemOf(page.vtsys->GetItem(i)); item && item->ShortTitle == title)
                return page.vtsys->GetItem(i);
        return nullptr;
    }
    void Tick(TFrmSysClean& page, const std::wstring& title, bool on) {
        kelm::TKelmLvItem* row = Row(page, title);
        ASSERT_NE(row, nullptr) << title;
        if (row->Checked != on) testinput::Click(*page.vtsys, testinput::RowCheckPoint(*page.vtsys, page.vtsys->IndexOf(row)));
        EXPECT_EQ(row->Checked, on) << "a click on the check box";
    }
    bool Slim(TFrmSysClean& page) {
        testinput::Click(*page.btnSlimming);
        return PumpUntil([&] { return !page.Working() && !ChkExport::IsSysCleanBusy(); }, 30000);
    }
    void Shot(const std::wstring& name) {
        EXPECT_FALSE(window->Screenshot(name + L"_screen.png").empty());
        EXPECT_TRUE(HasContent(window->Window().Buf()));
        SaveResult(window->Window().Buf(), name + L"_buffer.png");
    }
    std::wstring Config(const std::wstring& section, const std::wstring& name) {
        return window->Host.Ini()->ReadString(section, name, L"");
    }
    std::wstring Dialogs() const {
        std::wstring all;
        for (const auto& d : dialogs) all += d + L"\n";
        return all;
    }
    void ExistingPoint() { wmi->points.push_back({L"Created by Vusk Orbix", 0, 100, 7, L"20261214120000.000000+000"}); }

    // Restore points are asked of a Windows that has them (a 6.1 system with the client library).
    ScopedOsFacts win7{6, 1, false};
    testsupport::TempDir dir, progDir;
    testsupport::TestRegKey key;
    std::wstring prog, installerFolder;
    std::shared_ptr<FakeClient> client;
    std::shared_ptr<FakeWmi> wmi;
    std::vector<std::wstring> dialogs, opened;
    int goOnAnswer = IDNO, enableAnswer = IDNO;
    std::unique_ptr<apptest::TTestPageWindow> window;
};

// The planted items are listed with their sizes and the recommended ones ticked; the ticked item
// alone is removed, the freed size is shown and added to the running total in config.ini.
TEST_F(SlimmingPage, ListsPlantedItemsAndRemovesOnlyTheTickedOnes) {
    ExistingPoint();
    const auto before = Listing(dir.Path());
    const auto installerBefore = Listing(installerFolder);
    TFrmSysClean* page = OpenPage();
    ASSERT_NE(page, nullptr) << "the Cleaner section's slimming tab opens the page and it scans";

    ASSERT_EQ(page->Items().size(), 3u) << "a rule that finds nothing is not listed";
    ASSERT_EQ(page->vtsys->GetItemCount(), 3);
    struct Expect { std::wstring title; std::uint64_t size; bool ticked; const wchar_t* sizeText; };
    const Expect rows[] = {{kPatchTitle, 1572864, true, L"1.5 MB"},
                           {kDownloadTitle, 5000, true, L"4.9 KB"},
                           {kHelpTitle, 700, false, L"700 Bytes"}};
    for (const auto& e : rows) {
        kelm::TKelmLvItem* row = Row(*page, e.title);
        ASSERT_NE(row, nullptr) << e.title;
        EXPECT_EQ(page->ItemOf(row)->Size, e.size) << e.title;
        EXPECT_EQ(row->Checked, e.ticked) << e.title;
        EXPECT_EQ(row->GetSubItem(0)->Caption, e.sizeText) << e.title;
    }
    EXPECT_EQ(page->TotalBytes(), 1572864u + 5000u + 700u);
    EXPECT_EQ(page->lblinfo->GetText(),
              L"The scanning is finished, a total of 3 items were found, take up disk space was 1.5 MB");
    for (auto* b : {page->btnSlimming, page->btnall, page->btnnone, page->btnrecommended}) EXPECT_TRUE(b->Enabled());
    EXPECT_EQ(page->ani1->Status(), kelm::Wainfo);

    // The links tick every row, none, or exactly the recommended ones, and the items follow.
    testinput::Click(*page->btnall);
    EXPECT_TRUE(page->ItemOf(Row(*page, kHelpTitle))->Checked);
    testinput::Click(*page->btnnone);
    for (auto* item : page->Items()) EXPECT_FALSE(item->Checked);
    testinput::Click(*page->btnrecommended);
    for (auto* item : page->Items()) EXPECT_EQ(item->Checked, item->IsRecommended) << item->ShortTitle;
    // Sorting by size by header clicks, ascending first, then the other way; the rows keep their items.
    testinput::Click(*page->vtsys, testinput::ColumnHeadPoint(*page->vtsys, 1));
    EXPECT_EQ(page->ItemOf(page->vtsys->GetItem(0))->ShortTitle, kHelpTitle);
    testinput::Click(*page->vtsys, testinput::ColumnHeadPoint(*page->vtsys, 1));
    EXPECT_EQ(page->ItemOf(page->vtsys->GetItem(0))->ShortTitle, kPatchTitle);
    testinput::Click(*page->vtsys, testinput::ColumnHeadPoint(*page->vtsys, 3));
    EXPECT_EQ(page->ItemOf(page->vtsys->GetItem(0))->ShortTitle, kHelpTitle) << "not recommended first";
    Pump(100);
    Shot(L"slimming_scanned");

    // Only the patch leftovers stay ticked.
    Tick(*page, kDownloadTitle, false);
    ASSERT_TRUE(Slim(*page));
    EXPECT_EQ(page->CleanRuns(), 1);
    EXPECT_EQ(Dialogs(), L"") << "a restore point of the program exists: nothing to ask";
    EXPECT_TRUE(client->descriptions.empty()) << "no second restore point";

    auto expected = before;
    for (auto it = expected.begin(); it != expected.end();)
        it = it->first.find(L"$ntuninstall") != std::wstring::npos ? expected.erase(it) : std::next(it);
    EXPECT_EQ(Listing(dir.Path()), expected);
    EXPECT_EQ(Listing(installerFolder), installerBefore);

    EXPECT_EQ(page->Items().size(), 2u);
    EXPECT_EQ(page->vtsys->GetItemCount(), 2);
    EXPECT_EQ(Row(*page, kPatchTitle), nullptr);
    EXPECT_EQ(page->TotalBytes(), 1572864u);
    EXPECT_EQ(page->lblinfo->GetText(), L"Finished, 1.5 MB disk space has been freed.");
    EXPECT_EQ(page->ani1->Status(), kelm::WaComplete);
    EXPECT_TRUE(page->btnSlimming->Enabled());
    EXPECT_EQ(Config(L"CleanHistory", L"TotalTrashSize"), L"1.5");
    Pump(100);
    Shot(L"slimming_cleaned");
}

// The window made larger after the page showed: "Slimming Down" follows its right edge, where the
// user looks for it, and takes a click there; the item column takes the list's new width.
TEST_F(SlimmingPage, TheButtonAndTheItemColumnFollowTheWindowsSize) {
    ExistingPoint();
    TFrmSysClean* page = OpenPage();
    ASSERT_NE(page, nullptr);
    window->Resize(710 + 300, 490 + 100);
    Shot(L"slimming_wide");
    EXPECT_EQ(page->btnSlimming->Left() + page->btnSlimming->Width(), page->pantop->Width() - 10);
    int columns = 0;
    for (int i = 0; i < page->vtsys->GetColumnCount(); ++i) columns += page->vtsys->GetColumn(i)->Width;
    EXPECT_GE(columns, page->vtsys->Width() - 20) << "the columns fill the wider list";
    EXPECT_LE(columns, page->vtsys->Width());
    testinput::Click(*page->pantop, POINT{page->pantop->Width() - 40, page->btnSlimming->Top() + page->btnSlimming->Height() / 2});
    ASSERT_TRUE(PumpUntil([&] { return !page->Working() && !ChkExport::IsSysCleanBusy(); }, 30000));
    EXPECT_EQ(page->CleanRuns(), 1) << "the click at the button's place slims";
}

// Without a restore point of the program one is made first; when that is impossible the failure is
// reported and nothing is removed unless the user says to go on.
TEST_F(SlimmingPage, RemovalWaitsForARestorePointOrTheUsersWord) {
    struct Case {
        const char* name;
        std::vector<std::pair<bool, DWORD>> answers;   // the client's answers: query, begin, end
        int enableAnswer, goOnAnswer;
        bool removed;
        std::wstring dialogs;
    };
    const std::wstring goOn = L"No system restore point could be made. Do you want to remove the selected items anyway?\n";
    // What failed, the system's reason, and what the user can do, each on its own line.
    const std::wstring failed =
        L"Failure to create restore point.\r\nReason: System Restore is in Standby Mode because disk space is low.\r\n"
        L"Make sure System Protection is turned on for the system drive and that it has free space, then try "
        L"again.\n";
    const std::wstring enable = L"System Restore is disabled. Do you want to enable system restore?\n";
    const Case cases[] = {
        {"point made", {{true, 0}}, IDNO, IDNO, true, L""},
        {"creation fails, user stops", {{true, 0}, {false, 112}}, IDNO, IDNO, false, failed + goOn},
        {"creation fails, user goes on", {{true, 0}, {false, 112}}, IDNO, IDYES, true, failed + goOn},
        {"restore off, not switched on", {{false, 1058}}, IDNO, IDNO, false, enable + goOn},
        {"restore off, switched on", {{false, 1058}, {true, 0}, {true, 0}, {true, 0}}, IDYES, IDNO, true, enable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plant();
        client->answers = c.answers;
        client->descriptions.clear();
        enableAnswer = c.enableAnswer;
        goOnAnswer = c.goOnAnswer;
        TFrmSysClean* page = OpenPage();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->Items().size(), 3u);
        Tick(*page, kDownloadTitle, false);
        const auto before = Listing(dir.Path());
        dialogs.clear();
        ASSERT_TRUE(Slim(*page));
        EXPECT_EQ(Dialogs(), c.dialogs);
        EXPECT_EQ(page->CleanRuns(), c.removed ? 1 : 0);
        EXPECT_EQ(testsupport::PathExists(dir.File(L"Win\\$ntuninstallKB1$\\a.dll")), !c.removed);
        EXPECT_TRUE(testsupport::PathExists(dir.File(L"Download\\u1.cab")));
        if (!c.removed) {
            EXPECT_EQ(Listing(dir.Path()), before);
            EXPECT_EQ(page->Items().size(), 3u);
        }
        if (c.removed && c.dialogs.empty())
            EXPECT_NE(std::find(client->descriptions.begin(), client->descriptions.end(), L"Created by Vusk Orbix"),
                      client->descriptions.end())
                << "the point carries the program's description";
        window.reset();
        ChkExport::FinalizeSysClean();
    }
}

// A system drive without removable files: the page says so and offers nothing to remove.
TEST_F(SlimmingPage, CleanDriveShowsCongratulationsAndDisablesTheButtons) {
    TFrmSysClean::SetRulesSource([this] { return L"[Item0]\r\nPos=" + dir.File(L"Empty") + L"\r\nShortTitle=Nothing\r\n"; });
    TFrmSysClean* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Items().empty());
    EXPECT_EQ(page->lblinfo->GetText(), L"Congratulations! Your system drive is clean.");
    for (auto* b : {page->btnSlimming, page->btnall, page->btnnone, page->btnrecommended}) EXPECT_FALSE(b->Enabled());
    EXPECT_EQ(page->ani1->Status(), kelm::WaComplete);
    Pump(100);
    Shot(L"slimming_clean_drive");
}

// The "Open" link: an item with one existing folder opens it at once, one with two offers both in
// the folder menu, and the chosen entry opens its folder.
TEST_F(SlimmingPage, OpenLinkOpensTheItemsFolders) {
    ExistingPoint();
    TFrmSysClean* page = OpenPage();
    ASSERT_NE(page, nullptr);
    Pump(100);
    kelm::TKelmLvItem* help = Row(*page, kHelpTitle);
    ASSERT_NE(help, nullptr);
    const RECT link = page->OpenLinkRect(help);
    ASSERT_LT(link.left, link.right) << "the link was drawn";
    // A click on the link.
    testinput::Click(*page->vtsys, POINT{(link.left + link.right) / 2, (link.top + link.bottom) / 2});
    EXPECT_EQ(opened, (std::vector<std::wstring>{dir.File(L"Help")}));
    testinput::Click(*page->vtsys, POINT{link.right + 40, link.top});
    EXPECT_EQ(opened.size(), 1u) << "a release beside the link opens nothing";

    opened.clear();
    RECT r;
    GetWindowRect(window->Window().Handle(), &r);
    const RECT downloadLink = page->OpenLinkRect(Row(*page, kDownloadTitle));
    testinput::Click(*page->vtsys, POINT{(downloadLink.left + downloadLink.right) / 2, (downloadLink.top + downloadLink.bottom) / 2});
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(page->pmsys->GetCount(), 2);
    EXPECT_EQ(page->pmsys->GetItem(0)->Name, L"item1");
    EXPECT_EQ(page->pmsys->GetItem(1)->Caption(), dir.File(L"Download2"));
    Pump(150);
    EXPECT_TRUE(page->pmsys->Shown());
    RECT menuArea{r.left, r.top, r.right, r.bottom};
    EXPECT_FALSE(SaveResult(GrabScreen(menuArea), L"slimming_folder_menu_screen.png").empty());
    ASSERT_TRUE(testinput::ClickMenuItem(*page->pmsys, L"item2"));
    EXPECT_EQ(opened, (std::vector<std::wstring>{dir.File(L"Download2")}));
}

}  // namespace
