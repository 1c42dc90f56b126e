// The junk files and traces page on a test host: junk planted in the
// prefix's own temporary, crash-dump and thumbnail folders is found with its sizes, cleaned, and
// nothing else on drive C: changes; ignored entries stay out of the next scan; the report's layout;
// the check logic of the result tree; the settings written to config.ini.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/DialogSeam.h"
#include "app/SystemWork.h"
#include "app/cleaner/uCommonClean.h"
#include "app/cleaner/uTabSysClean.h"
#include "classlib/DateUtils.h"
#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/FileFinder.h"
#include "engines/OptUtility.h"
#include "public/EnvironmentStrings.h"
#include "public/PathAtUse.h"
#include "public/Messages.h"
#include "public/ProductInfo.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "tests/app/UsersDocuments.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/InputDriver.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/support/TestSupport.h"
#include "tests/app/NoSystemWork.h"
#include "tests/app/TestPageWindow.h"

using namespace classlib;
using namespace kelmtest;
using kelm::TKelmTVItem;

namespace {

using apptest::NoSystemWork;

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

std::wstring LocalAppData() {
    wchar_t buf[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, buf);
    return buf;
}

// Every file and folder below Root with its size (-1 for a folder); links are listed, never entered;
// the folders in Skip (lower case, no trailing backslash) are left out.
void ListTree(const std::wstring& root, const std::vector<std::wstring>& skip, std::map<std::wstring, int64_t>& out) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW((root + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = root + L"\\" + name;
        const std::wstring low = LowerCase(path);
        if (std::find(skip.begin(), skip.end(), low) != skip.end()) continue;
        const bool dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        out[low] = dir ? -1 : static_cast<int64_t>((uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
        if (dir && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) ListTree(path, skip, out);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

void WriteSized(const std::wstring& path, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "cannot plant " << std::string(path.begin(), path.end());
    DWORD w = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &w, nullptr);
    CloseHandle(h);
}

// Opens the node's branch (the other top node closed) and turns the wheel until its row is on
// screen; the rows are laid out as they are painted.
void BringIntoView(TFrmCommon& page, TKelmTVItem* node) {
    ASSERT_NE(node, nullptr);
    std::vector<TKelmTVItem*> branch;
    for (TKelmTVItem* up = node->Parent; up; up = up->Parent) branch.insert(branch.begin(), up);
    TKelmTVItem* top = branch.empty() ? node : branch[0];
    for (int i = 0; i < page.tvdc->GetCount(); ++i) page.tvdc->GetItem(i)->SetExpanded(page.tvdc->GetItem(i) == top);
    for (TKelmTVItem* up : branch) up->SetExpanded(true);
    testinput::Focus(*page.tvdc);
    const auto shown = [&] {
        UpdateWindow(page.tvdc->Handle());
        const RECT r = node->ItemRect;
        return r.bottom > r.top && r.top >= 0 && r.bottom <= page.tvdc->Height();
    };
    // Rows above the view are wheeled down to first, then rows below it up to.
    for (int turn = 0; turn < 40 && !shown() && node->ItemRect.top < 0; ++turn)
        testinput::Wheel(*page.tvdc, testinput::Center(*page.tvdc), 1);
    for (int turn = 0; turn < 40 && !shown(); ++turn) testinput::Wheel(*page.tvdc, testinput::Center(*page.tvdc), -1);
    ASSERT_TRUE(shown()) << "the wheel brings the row on screen";
}

// A click on the node's check box, its row wheeled on screen first.
void ClickBox(TFrmCommon& page, TKelmTVItem* node) {
    BringIntoView(page, node);
    testinput::Click(*page.tvdc, testinput::NodeCheckPoint(*page.tvdc, node));
}

// A right click on the node opens the page's menu, and the item with this caption is clicked in it.
// The node's branch is opened first, so its row is on screen.
void ChooseFromMenu(TFrmCommon& page, TKelmTVItem* node, const std::wstring& caption) {
    BringIntoView(page, node);
    testinput::WhenReady(&testinput::SystemMenuShown, [caption] { testinput::ClickSystemMenuItem(caption); });
    testinput::RightClick(*page.tvdc, testinput::NodePoint(*page.tvdc, node));
    EXPECT_FALSE(testinput::ActionPending()) << "the right click opens the menu";
}

class JunkPage : public ::testing::Test {
protected:
    void SetUp() override {
        SystemWork::SetApi(std::make_shared<NoSystemWork>());
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path();
        loc.View = key.View();
        ProductInfo::SetProductKeyLocation(loc);
        DialogSeam::SetHandler([this](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
            dialogs.push_back(r);
            a.Result = r.Kind == DialogSeam::TDialogKind::MessageBox ? 7 : 1;
            a.Path = savePath;
            return true;
        });
        // The program folder lies outside every folder the rules clean.
        prog = L"C:\\" + testsupport::UniqueName(L"CorvaneJunkProgram") + L"\\";
        ASSERT_TRUE(ForceDirectories(prog + L"Languages"));
        CopyFileW((GetModuleFolder() + L"bin\\Languages\\English.ini").c_str(), (prog + L"Languages\\English.ini").c_str(),
                  FALSE);
        // In the user's temporary folder as the clean knows it (below the profile folder).
        plantRoot = IncludeTrailingBackslash(EnvironmentStrings::Value(L"TEMP")) + testsupport::UniqueName(L"CorvaneJunk");
    }
    void TearDown() override {
        window.reset();
        DialogSeam::SetHandler(nullptr);
        SystemWork::SetApi(nullptr);
        ProductInfo::ResetProductKeyLocation();
        for (auto it = planted.rbegin(); it != planted.rend(); ++it) DeleteFileW(it->first.c_str());
        RemoveDirectoryW((plantRoot + L"\\sub").c_str());
        RemoveDirectoryW(plantRoot.c_str());
        SHFileOperationRemove(prog);
    }
    static void SHFileOperationRemove(const std::wstring& folder) {
        std::wstring from = folder;
        if (!from.empty() && from.back() == L'\\') from.pop_back();
        from.push_back(L'\0');
        SHFILEOPSTRUCTW op{};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_NO_UI;
        SHFileOperationW(&op);
    }
    // Makes the page on a test host whose data folder is the program folder (outside every folder
    // the rules clean), starting from config.ini Config, in English, as the Cleaner section makes it;
    // its message boxes are logged with the dialogs and answered No.
    TFrmCommon* OpenPage(const std::string& config = "[General]\r\nLanguage=English\r\n") {
        window.reset();
        window = std::make_unique<apptest::TTestPageWindow>(710, 490, prog, config, prog);
        window->Host.UseLanguage(prog + L"Languages\\English.ini");
        window->Host.Answer = [this](const apptest::TLoggedBox& b) {
            DialogSeam::TDialogRequest r;
            r.Kind = DialogSeam::TDialogKind::MessageBox;
            r.Text = b.Text;
            r.Type = b.Type;
            r.Buttons = b.Buttons;
            dialogs.push_back(r);
            return 7;
        };
        auto* page = window->Make<TFrmCommon>();
        if (page) page->ShellRun = [this](const std::wstring& f, const std::wstring& p) { shell.push_back(f + L"|" + p); };
        return page;
    }
    std::wstring Plant(const std::wstring& path, size_t size) {
        WriteSized(path, size);
        planted[path] = static_cast<int64_t>(size);
        return path;
    }
    static TKelmTVItem* Category(TFrmCommon& page, const std::wstring& tranName) {
        for (int i = 0; i < page.Engine()->GetCount(); ++i)
            if (page.Engine()->GetItem(i)->TranName == tranName) return page.FindCategoryNode(i);
        return nullptr;
    }
    static TKelmTVItem* EntryNode(TFrmCommon& page, TKelmTVItem* category, const std::wstring& path) {
        for (int i = 0; category && i < category->GetCount(); ++i) {
            TTrashItem* e = page.EntryOf(category->GetItem(i));
            if (e && SameText(e->FullPath, path)) return category->GetItem(i);
        }
        return nullptr;
    }
    // Ticks exactly the named categories.
    // The "Select None" link, then a click on each named category's box.
    static void TickOnly(TFrmCommon& page, const std::vector<std::wstring>& names) {
        testinput::Click(*page.btnnone);
        for (const auto& n : names) {
            TKelmTVItem* c = Category(page, n);
            ClickBox(page, c);
            EXPECT_EQ(c->CheckState, kelm::csChecked) << "a click on the box ticks " << std::string(n.begin(), n.end());
        }
    }
    // "Start Scan", or "Scan Again" once there are results.
    bool Scan(TFrmCommon& page) {
        testinput::Click(page.btnrescan->Visible() ? *page.btnrescan : *page.btnScan);
        return PumpUntil([&] { return !page.Engine()->Busy && !page.Scanning() && page.ViewState() == TFrmCommon::kViewScanResult; },
                         120000);
    }
    bool Clean(TFrmCommon& page) {
        EXPECT_EQ(page.btnScan->Caption(), L"Start Clean");
        testinput::Click(*page.btnScan);
        return PumpUntil([&] { return !page.Engine()->Busy && page.ViewState() == TFrmCommon::kViewCleanResult; }, 120000);
    }
    // Only the planted entries stay ticked. Set-up with no input: an entry row has no check box
    // (a user ticks whole categories), but the prefix's own files found beside the planted ones must
    // not be removed.
    void TickOnlyPlanted(TFrmCommon& page) {
        for (int i = 0; i < page.Engine()->GetCount(); ++i) {
            TKelmTVItem* c = page.FindCategoryNode(i);
            for (int j = 0; c && j < c->GetCount(); ++j) {
                TTrashItem* e = page.EntryOf(c->GetItem(j));
                const bool mine = e && planted.count(e->FullPath) > 0;
                page.ClickCheck(c->GetItem(j), mine ? kelm::csChecked : kelm::csUnchecked);
            }
        }
    }
    void Shot(const std::wstring& name) {
        Pump(100);
        EXPECT_FALSE(window->Screenshot(name + L"_screen.png").empty());
        EXPECT_TRUE(HasContent(window->Window().Buf()));
        SaveResult(window->Window().Buf(), name + L"_buffer.png");
    }
    // The end of the program, as the main window ends it: the page's settings, then the shared data
    // written to the data folder.
    void EndProgram(TFrmCommon& page) {
        page.SaveSettings();
        window->Host.SaveSharedData();
    }
    std::wstring Config(const std::wstring& section, const std::wstring& name) {
        TMemIniFile ini(prog + L"config.ini");
        return ini.ReadString(section, name, L"");
    }
    std::map<std::wstring, int64_t> ListC() {
        std::map<std::wstring, int64_t> out;
        std::wstring p = LowerCase(prog);
        p.pop_back();
        ListTree(L"C:", {L"c:\\tests", p}, out);
        return out;
    }

    testsupport::TestRegKey key;
    std::wstring prog, savePath, plantRoot;
    std::map<std::wstring, int64_t> planted;
    std::vector<DialogSeam::TDialogRequest> dialogs;
    std::vector<std::wstring> shell;
    std::unique_ptr<apptest::TTestPageWindow> window;
};

// Junk planted in three real places is found with its sizes under its categories, cleaned through
// the engine, and the listing of C: afterwards is the listing before minus exactly the planted
// items. The settings of the page reach config.ini when the program ends.
TEST_F(JunkPage, PlantedJunkIsFoundWithItsSizesAndCleanedAndNothingElseOnCChanges) {
    const std::wstring dumps = LocalAppData() + L"\\CrashDumps";
    const std::wstring thumbs = LocalAppData() + L"\\Microsoft\\Windows\\Explorer";
    ASSERT_TRUE(ForceDirectories(plantRoot + L"\\sub"));
    ASSERT_TRUE(ForceDirectories(dumps));
    ASSERT_TRUE(ForceDirectories(thumbs));
    const std::wstring a = Plant(plantRoot + L"\\setup.tmp", 1000);
    const std::wstring b = Plant(plantRoot + L"\\sub\\cache.dat", 70000);
    const std::wstring d = Plant(dumps + L"\\" + testsupport::UniqueName(L"app") + L".dmp", 4096);
    const std::wstring t = Plant(thumbs + L"\\thumbcache_" + testsupport::UniqueName(L"t") + L".db", 2500);

    TFrmCommon* page = OpenPage();
    ASSERT_NE(page, nullptr) << "the Cleaner section's second tab opens the junk page";
    EXPECT_EQ(page->btnScan->Caption(), L"Start Scan");
    EXPECT_EQ(page->ResultKind(), TFrmCommon::kResultAdvice);
    EXPECT_EQ(page->lblstat->Caption(), L"Fast and easy to cleanup useless files and traces.");
    Shot(L"junk_idle");

    TickOnly(*page, {L"UserTemp", L"Dump", L"ThumbCache"});
    ASSERT_TRUE(Scan(*page));
    EXPECT_FALSE(page->Engine()->Abort);
    // Each planted file under its category, with its own size; the category's size is the sum of
    // its entries'.
    const std::pair<const wchar_t*, std::wstring> where[] = {{L"UserTemp", a}, {L"UserTemp", b}, {L"Dump", d},
                                                              {L"ThumbCache", t}};
    for (const auto& [cat, path] : where) {
        TKelmTVItem* c = Category(*page, cat);
        ASSERT_NE(c, nullptr) << "category present";
        TKelmTVItem* n = EntryNode(*page, c, path);
        ASSERT_NE(n, nullptr) << "found: " << std::string(path.begin(), path.end());
        EXPECT_EQ(page->EntryOf(n)->Size, planted[path]);
        EXPECT_EQ(n->Caption, page->EntryOf(n)->Text);
        int64_t sum = 0;
        for (int i = 0; i < c->GetCount(); ++i) sum += page->EntryOf(c->GetItem(i))->Size;
        EXPECT_EQ(page->CategoryOf(c)->FoundSize, sum);
    }
    EXPECT_GE(page->GetFoundCount(0), 4);
    EXPECT_GE(page->GetFoundSize(), 1000 + 70000 + 4096 + 2500);
    EXPECT_EQ(page->btnScan->Caption(), L"Start Clean");
    EXPECT_TRUE(page->btnrescan->Visible());
    EXPECT_NE(page->lblstat->Caption().find(L"files were found, a total of"), std::wstring::npos);
    // The status texts of the tree.
    TKelmTVItem* temp = Category(*page, L"UserTemp");
    EXPECT_NE(page->NodeStatusText(temp).find(L"files, a total of"), std::wstring::npos);
    EXPECT_NE(page->NodeStatusText(temp->Parent).find(L"files were found, a total of"), std::wstring::npos);

    TickOnlyPlanted(*page);
    temp->Parent->SetExpanded(true);
    temp->SetExpanded(true);
    page->tvdc->Redraw();
    Shot(L"junk_scanned");

    const auto before = ListC();
    for (const auto& [path, size] : planted) ASSERT_EQ(before.count(LowerCase(path)), 1u);
    // What the info line says while each category is cleaned, read as the category's message arrives.
    std::vector<std::wstring> nowCleaning;
    const auto pageProc = page->WindowProc;
    page->WindowProc = [&nowCleaning, page, pageProc](TMessage& m) {
        pageProc(m);
        if (m.Msg == msg::WM_TRASH_NOTIFY && m.WParam == msg::TRASH_CLEAN_BEGIN && m.LParam != msg::TRASH_RUN_MARK)
            nowCleaning.push_back(page->lblinfo->GetText());
    };
    // The info line as every frame the window presents during the clean shows it.
    const std::wstring lineBefore = page->lblinfo->GetText();
    std::vector<std::wstring> frames;
    kelm::TKelmForm& root = *window->Window().frame;
    root.OnKelmFormPaint = [&frames, page](TObject*, TBitmap32&) {
        if (page->lblinfo->Visible()) frames.push_back(page->lblinfo->GetText());
    };
    ASSERT_TRUE(Clean(*page));
    root.OnKelmFormPaint = nullptr;
    page->WindowProc = pageProc;
    // Each ticked category is named after "Now cleaning:" while it is cleaned.
    for (const wchar_t* cat : {L"UserTemp", L"Dump", L"ThumbCache"}) {
        const std::wstring shown = L"Now cleaning: " + Category(*page, cat)->Caption;
        EXPECT_NE(std::find(nowCleaning.begin(), nowCleaning.end(), shown), nowCleaning.end()) << Narrow(shown);
        EXPECT_NE(std::find(frames.begin(), frames.end(), shown), frames.end()) << "never on the screen: " << Narrow(shown);
    }
    // No frame shows the line emptied, "Now cleaning:" without a category's name, or the result
    // line half made: only the line of the scan, the run's line, a category being cleaned, and the
    // whole result.
    std::set<std::wstring> whole{lineBefore, L"Cleaning...", page->lblinfo->GetText()};
    for (int i = 0; i < page->Engine()->GetCount(); ++i)
        if (TKelmTVItem* c = page->FindCategoryNode(i)) whole.insert(L"Now cleaning: " + c->Caption);
    ASSERT_FALSE(frames.empty());
    for (const std::wstring& f : frames) EXPECT_EQ(whole.count(f), 1u) << "a frame showed \"" << Narrow(f) << "\"";
    // Afterwards each cleaned category says what was removed in it.
    EXPECT_EQ(page->NodeStatusText(Category(*page, L"UserTemp")).rfind(L"2 files removed, ", 0), 0u)
        << Narrow(page->NodeStatusText(Category(*page, L"UserTemp")));
    EXPECT_EQ(page->NodeStatusText(Category(*page, L"Dump")).rfind(L"1 file removed, ", 0), 0u);
    const auto after = ListC();
    for (const auto& [path, size] : planted) EXPECT_FALSE(testsupport::PathExists(path));
    // Before minus after: the planted files and the planted folder below the temporary folder
    // (emptied, so the rule removes it); nothing new and nothing changed.
    std::vector<std::wstring> gone, changed;
    for (const auto& [path, size] : before) {
        auto it = after.find(path);
        if (it == after.end()) gone.push_back(path);
        else if (it->second != size) changed.push_back(path);
    }
    for (const auto& [path, size] : after)
        if (!before.count(path)) changed.push_back(L"new: " + path);
    std::vector<std::wstring> expected;
    for (const auto& [path, size] : planted) expected.push_back(LowerCase(path));
    expected.push_back(LowerCase(plantRoot));
    expected.push_back(LowerCase(plantRoot + L"\\sub"));
    std::sort(expected.begin(), expected.end());
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, expected);
    EXPECT_TRUE(changed.empty()) << std::string(changed.front().begin(), changed.front().end());
    EXPECT_EQ(page->Engine()->JunkFilesCleaned, 4);
    EXPECT_EQ(page->Engine()->JunkBytesCleaned, 1000 + 70000 + 4096 + 2500);
    EXPECT_EQ(page->lblstat->Caption(), L"Cleanup is completed!");
    EXPECT_NE(page->lblinfo->GetText().find(L"4 files were removed"), std::wstring::npos) << page->lblinfo->GetText().c_str();
    // The home page's total of removed junk is in config.ini at once (megabytes), not only when the
    // program ends.
    double totalMb = -1;
    EXPECT_TRUE(TryStrToFloat(Config(L"CleanHistory", L"TotalTrashSize"), totalMb)) << Narrow(Config(L"CleanHistory", L"TotalTrashSize"));
    EXPECT_NEAR(totalMb, (1000 + 70000 + 4096 + 2500) / (1024.0 * 1024.0), 0.006);
    Shot(L"junk_cleaned");
    // The result line on the screen: the count at its start, the words after it, and the size after
    // "free disk space:" (it used to be drawn over the start of the line, and the line ended empty).
    {
        const RECT info = page->lblinfo->GetRootRect();
        classlib::TFont plain, value;
        plain.SetName(page->Font().Name());
        plain.SetSize(9);
        value.Assign(plain);
        value.SetStyle(fsBold);
        const int count = kelm::TextExtentOf(&value, L"4").cx, lineH = kelm::TextExtentOf(&plain, L"Xg").cy;
        const int sentence = kelm::TextExtentOf(&plain, L" files were removed, free disk space: ").cx;
        auto orange = [&](const RECT& r) {
            int n = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    const TColor32 p = window->Window().Buf().Pixel(x, y);
                    n += std::abs(RedOf(p) - 0xE4) < 50 && std::abs(GreenOf(p) - 0x71) < 50 && BlueOf(p) < 80;
                }
            return n;
        };
        EXPECT_GT(orange(RECT{info.left, info.top, info.left + 2 + count + 1, info.top + lineH}), 3) << "the count";
        EXPECT_EQ(orange(RECT{info.left + 2 + count + 2, info.top, info.left + 2 + count + 90, info.top + lineH}), 0)
            << "nothing orange over the words";
        const int sizeInk = info.left + 2 + count + sentence < info.right
                                ? orange(RECT{info.left + 2 + count + sentence - 4, info.top, info.right, info.top + lineH}) +
                                      orange(RECT{info.left, info.top + lineH, info.right, info.bottom})
                                : orange(RECT{info.left, info.top + lineH, info.right, info.bottom});
        EXPECT_GT(sizeInk, 10) << "the size follows \"free disk space:\"";
        EXPECT_FALSE(page->lblinfo->ShowHint) << "the line fits its room";
    }

    EndProgram(*page);
    EXPECT_EQ(Config(L"CheckedTypes", L"UserTemp"), L"1");
    EXPECT_EQ(Config(L"CheckedTypes", L"Dump"), L"1");
    EXPECT_EQ(Config(L"CheckedTypes", L"SysTemp"), L"0");
    EXPECT_FALSE(Config(L"Clean", L"HistoryCommonClean").empty());
    double mb = 0;
    EXPECT_TRUE(TryStrToFloat(Config(L"Clean", L"HistoryCommonClean"), mb));
    EXPECT_GT(mb, 0.0);
}

}  // namespace

namespace {

// A rule group of the user's own (UserCustom.ini beside the program) whose one category lists the
// subkeys and the values of a test key.
std::string CustomRules(const std::wstring& keyPath) {
    const std::string k(keyPath.begin(), keyPath.end());
    return "[Root7]\r\nName=CorvaneTestRoot\r\nType=Trace\r\nTranName=CorvaneTestRoot\r\nDefaultName=Test traces\r\n"
           "Image=2\r\n\r\n[CorvaneTestRoot0]\r\nTranName=TestRegTraces\r\nDefaultName=Test registry traces\r\n"
           "Recommended=0\r\nItem0=RegKey|HKEY_CURRENT_USER\\" + k + "|(RegExpr=\"*\")\r\n"
           "Item1=RegValue|HKEY_CURRENT_USER\\" + k + "|(RegExpr=\"*\")\r\n";
}

TKelmTVItem* EntryByText(TFrmCommon& page, TKelmTVItem* category, const std::wstring& part) {
    for (int i = 0; category && i < category->GetCount(); ++i)
        if (category->GetItem(i)->Caption.find(part) != std::wstring::npos) return category->GetItem(i);
    return nullptr;
}

}  // namespace

// Ignoring a file and a registry value excludes them from the next scan (exclusions.dat keeps them);
// a registry key cannot be ignored; go-to opens Explorer at the file; the report lists junk before
// the line of hyphens and traces after it; a user's rule group comes after the built-in ones.
TEST_F(JunkPage, IgnoredEntriesStayOutOfTheNextScanAndTheReportHasItsLayout) {
    testsupport::TestRegKey traces;
    traces.CreateKey(L"SubA");
    traces.SetString(L"", L"ValA", L"first");
    traces.SetString(L"", L"ValB", L"second");
    ASSERT_TRUE(ForceDirectories(plantRoot));
    const std::wstring keep = Plant(plantRoot + L"\\keep.tmp", 100);
    const std::wstring drop = Plant(plantRoot + L"\\drop.tmp", 200);
    {
        HANDLE h = CreateFileW((prog + L"UserCustom.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        const std::string text = CustomRules(traces.Path());
        DWORD w = 0;
        WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &w, nullptr);
        CloseHandle(h);
    }
    TFrmCommon* page = OpenPage();
    ASSERT_NE(page, nullptr);
    TKelmTVItem* custom = Category(*page, L"TestRegTraces");
    ASSERT_NE(custom, nullptr) << "the user's rules are read";
    TKelmTVItem* traceTop = page->tvdc->GetItem(1);
    EXPECT_EQ(custom->Parent->Parent, traceTop);
    EXPECT_EQ(traceTop->IndexOf(custom->Parent), traceTop->GetCount() - 1) << "after the built-in groups";
    EXPECT_EQ(custom->CheckState, kelm::csUnchecked) << "Recommended=0";

    TickOnly(*page, {L"UserTemp", L"TestRegTraces"});
    ASSERT_TRUE(Scan(*page));
    TKelmTVItem* temp = Category(*page, L"UserTemp");
    ASSERT_NE(EntryNode(*page, temp, keep), nullptr);
    ASSERT_NE(EntryNode(*page, temp, drop), nullptr);
    TKelmTVItem* valA = EntryByText(*page, custom, L"\\ValA");
    TKelmTVItem* subA = EntryByText(*page, custom, L"\\SubA");
    ASSERT_NE(valA, nullptr);
    ASSERT_NE(subA, nullptr);
    // A trace group counts its entries but has no size.
    const TGroupInfo* group = page->GroupOf(custom->Parent);
    EXPECT_EQ(group->FoundCount, 3);
    EXPECT_EQ(group->FoundSize, 0);
    EXPECT_NE(page->NodeStatusText(custom->Parent).find(L"3 traces were found in this section"), std::wstring::npos);
    const int64_t junkBefore = page->GetFoundCount(0), sizeBefore = page->GetFoundSize();

    // The menu: entry actions only on an entry, go-to opens Explorer at the file.
    BringIntoView(*page, temp);
    testinput::Click(*page->tvdc, testinput::NodePoint(*page->tvdc, temp));
    EXPECT_TRUE(temp->Selected) << "a click selects the node";
    auto on = page->EnabledMenuItems();
    EXPECT_EQ(std::count(on.begin(), on.end(), L"pmIgnore"), 0);
    BringIntoView(*page, EntryNode(*page, temp, drop));
    testinput::Click(*page->tvdc, testinput::NodePoint(*page->tvdc, EntryNode(*page, temp, drop)));
    EXPECT_TRUE(EntryNode(*page, temp, drop)->Selected);
    EXPECT_FALSE(temp->Selected) << "one node is selected";
    on = page->EnabledMenuItems();
    EXPECT_EQ(on, (std::vector<std::wstring>{L"pmIgnore", L"pmRec", L"pmAll", L"pmNone", L"pmGo", L"pmExport"}));
    ChooseFromMenu(*page, EntryNode(*page, temp, drop), L"Go to the item");
    ASSERT_EQ(shell.size(), 1u);
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_EQ(shell[0], IncludeTrailingBackslash(windows) + L"explorer.exe|/e, /select, \"" + drop + L"\"");
    // A double click on the entry goes to it as well; on a category it goes nowhere.
    testinput::DoubleClick(*page->tvdc, testinput::NodePoint(*page->tvdc, EntryNode(*page, temp, drop)));
    ASSERT_EQ(shell.size(), 2u) << "a double click on an entry opens Explorer at it";
    EXPECT_EQ(shell[1], shell[0]);
    BringIntoView(*page, temp);
    testinput::DoubleClick(*page->tvdc, testinput::NodePoint(*page->tvdc, temp));
    EXPECT_EQ(shell.size(), 2u);
    shell.resize(1);

    // The report.
    savePath = prog + L"report";
    ChooseFromMenu(*page, EntryNode(*page, temp, drop), L"Export to ..");
    // The save dialog opens in the user's documents, not in the program's folder.
    EXPECT_EQ(apptest::LastSaveProposal(dialogs), apptest::UsersDocuments(L"Qelt_Report.txt"));
    TStringList report;
    ASSERT_TRUE(report.LoadFromFile(prog + L"report.txt"));
    ASSERT_GE(report.Count(), 8);
    EXPECT_EQ(report[0].rfind(L"Qeltane Report ", 0), 0u);
    EXPECT_EQ(report[0].size(), std::wstring(L"Qeltane Report mm-dd-yyyy hh:mm:ss").size());
    EXPECT_EQ(report[1], L"2 files were found, a total of 300 Bytes.");
    EXPECT_EQ(report[2], L"The following junk files have been found:");
    const int hyphens = report.IndexOf(std::wstring(30, L'-'));
    ASSERT_GT(hyphens, 2);
    EXPECT_GT(report.IndexOf(keep), 2);
    EXPECT_LT(report.IndexOf(keep), hyphens);
    EXPECT_EQ(report[hyphens + 1], L"3 traces were found.");
    EXPECT_EQ(report[hyphens + 2], L"The following traces have been found:");
    EXPECT_GT(report.IndexOf(valA->Caption), hyphens + 2);
    EXPECT_GT(report.IndexOf(subA->Caption), hyphens + 2);
    ASSERT_EQ(shell.size(), 2u);
    EXPECT_EQ(shell[1], prog + L"report.txt|") << "the report is opened";

    // A registry key cannot be ignored: the hint, nothing else.
    ChooseFromMenu(*page, subA, L"Ignore this item");
    EXPECT_TRUE(page->pht1->Visible());
    EXPECT_EQ(page->pht1->HintStr(), L"Can not ignore this item.");
    EXPECT_EQ(group->FoundCount, 3);
    // A file and a registry value can.
    Tdm1* dm = window->Host.DataModule();
    ChooseFromMenu(*page, EntryNode(*page, temp, drop), L"Ignore this item");
    EXPECT_EQ(EntryNode(*page, temp, drop), nullptr);
    EXPECT_EQ(page->GetFoundCount(0), junkBefore - 1);
    EXPECT_EQ(page->GetFoundSize(), sizeBefore - 200);
    EXPECT_GE(dm->ExclusionLines.IndexOf(L"File=" + drop), 0);
    ChooseFromMenu(*page, EntryByText(*page, custom, L"\\ValA"), L"Ignore this item");
    const std::wstring valueLine = L"Key=HKEY_CURRENT_USER\\" + traces.Path() + L"\\ValA";
    EXPECT_GE(dm->ExclusionLines.IndexOf(valueLine), 0);
    EXPECT_EQ(group->FoundCount, 2);

    // The next scan leaves both out and finds the rest again.
    ASSERT_TRUE(Scan(*page));
    EXPECT_EQ(EntryNode(*page, temp, drop), nullptr);
    EXPECT_NE(EntryNode(*page, temp, keep), nullptr);
    EXPECT_EQ(EntryByText(*page, custom, L"\\ValA"), nullptr);
    EXPECT_NE(EntryByText(*page, custom, L"\\ValB"), nullptr);
    EXPECT_TRUE(testsupport::PathExists(drop));
    // One file left: the line says it in the singular.
    ASSERT_EQ(page->GetFoundCount(0), 1);
    EXPECT_EQ(page->lblstat->Caption(), L"1 file was found, a total of 100 Bytes. 2 traces were found.");
    EXPECT_EQ(page->NodeStatusText(temp->Parent), L"1 file was found, a total of 100 Bytes");
    Shot(L"junk_ignored");

    // Everything left is the test's own: a clean that removes it all sets the last clean time.
    TickOnlyPlanted(*page);
    for (int i = 0; i < custom->GetCount(); ++i) page->ClickCheck(custom->GetItem(i), kelm::csChecked);  // no box: set-up
    ASSERT_TRUE(Clean(*page));
    EXPECT_FALSE(page->HasFoundEntries());
    EXPECT_FALSE(testsupport::PathExists(keep));
    EXPECT_TRUE(testsupport::PathExists(drop)) << "the ignored file is not touched";
    EXPECT_FALSE(traces.KeyExists(L"SubA"));
    EXPECT_NE(page->lblinfo->GetText().find(L"1 file was removed, free disk space: "), std::wstring::npos)
        << classlib::WideToUtf8(page->lblinfo->GetText());
    EXPECT_NE(page->lblinfo->GetText().find(L"2 traces were removed"), std::wstring::npos);
    EndProgram(*page);
    EXPECT_FALSE(Config(L"Clean", L"CommonLastTime").empty());
    TStringList lines;
    ASSERT_TRUE(lines.LoadFromFile(prog + L"exclusions.dat"));
    EXPECT_GE(lines.IndexOf(L"File=" + drop), 0);
    EXPECT_GE(lines.IndexOf(valueLine), 0);
}

// With no category ticked a scan shows the hint and does not start; the group and category ticks
// follow each other and reach the engine; "Recommended" ticks exactly the recommended categories.
TEST_F(JunkPage, TreeTicksReachTheEngineAndAScanNeedsOneCategory) {
    TFrmCommon* page = OpenPage("[General]\r\nLanguage=English\r\n[CheckedTypes]\r\nSysTemp=0\r\nPrefetch=1\r\nUserTemp=x\r\n");
    ASSERT_NE(page, nullptr);
    // The settings decide over the rules' recommendation.
    EXPECT_FALSE(page->CategoryOf(Category(*page, L"SysTemp"))->Checked);
    EXPECT_TRUE(page->CategoryOf(Category(*page, L"Prefetch"))->Checked);
    EXPECT_FALSE(page->CategoryOf(Category(*page, L"UserTemp"))->Checked);
    EXPECT_TRUE(page->CategoryOf(Category(*page, L"Dump"))->Checked) << "absent: as recommended";
    // Rule types decide the top node: cookies under traces, applications under junk.
    TKelmTVItem* cookies = Category(*page, L"IECookies");
    ASSERT_NE(cookies, nullptr);
    EXPECT_EQ(cookies->Parent->Parent, page->tvdc->GetItem(1));
    TKelmTVItem* apps = nullptr;
    for (int i = 0; i < page->Engine()->GetCount(); ++i)
        if (page->Engine()->GetItem(i)->RuleType == TrashRules::kRuleApplications) apps = page->FindCategoryNode(i);
    if (apps) {
        EXPECT_EQ(apps->Parent->Parent, page->tvdc->GetItem(0));
    }

    TKelmTVItem* temp = Category(*page, L"UserTemp");
    TKelmTVItem* group = temp->Parent;
    // A click on a group's box that is not all ticked ticks it all; a second click unticks it all.
    ASSERT_NE(group->CheckState, kelm::csChecked) << "UserTemp=x leaves its group unticked or mixed";
    for (const int state : {kelm::csChecked, kelm::csUnchecked}) {
        ClickBox(*page, group);
        EXPECT_EQ(group->CheckState, state);
        for (int i = 0; i < group->GetCount(); ++i) {
            EXPECT_EQ(group->GetItem(i)->CheckState, state);
            EXPECT_EQ(page->CategoryOf(group->GetItem(i))->Checked, state == kelm::csChecked);
        }
    }
    ClickBox(*page, temp);
    EXPECT_EQ(temp->CheckState, kelm::csChecked);
    EXPECT_EQ(group->CheckState, group->GetCount() > 1 ? kelm::csMixed : kelm::csChecked);
    EXPECT_TRUE(page->CategoryOf(temp)->Checked);
    // "Select All" ticks every category.
    testinput::Click(*page->btnall);
    for (int i = 0; i < page->Engine()->GetCount(); ++i) {
        EXPECT_TRUE(page->Engine()->GetItem(i)->Checked);
        EXPECT_EQ(page->FindCategoryNode(i)->CheckState, kelm::csChecked);
    }

    testinput::Click(*page->btnre);
    for (int i = 0; i < page->Engine()->GetCount(); ++i) {
        TBaseItem* item = page->Engine()->GetItem(i);
        EXPECT_EQ(item->Checked, item->Recommended) << std::string(item->TranName.begin(), item->TranName.end());
        EXPECT_EQ(page->FindCategoryNode(i)->CheckState, item->Recommended ? kelm::csChecked : kelm::csUnchecked);
    }
    testinput::Click(*page->btnnone);
    ASSERT_EQ(page->btnScan->Caption(), L"Start Scan");
    testinput::Click(*page->btnScan);
    EXPECT_FALSE(page->Engine()->Busy);
    EXPECT_TRUE(page->pht1->Visible());
    EXPECT_EQ(page->pht1->HintStr(), L"You should choose at least one area to scan.");
    EXPECT_EQ(page->ViewState(), TFrmCommon::kViewIdle);
    // Idle, the one button scans: this clean has no button to click.
    page->StartClean();
    EXPECT_EQ(page->pht1->HintStr(), L"You should choose at least one area to clean.");
    Shot(L"junk_hint");
    EndProgram(*page);
    EXPECT_EQ(Config(L"CheckedTypes", L"SysTemp"), L"0");
    EXPECT_EQ(Config(L"CheckedTypes", L"IECahce"), L"0");
}

// The idle advice counts the days since the last clean: its colour and picture by the table.
TEST_F(JunkPage, IdleAdviceFollowsTheDaysSinceTheLastClean) {
    struct Case {
        double Days;
        classlib::TColor Colour;
        kelm::TKelmAniState State;
    } cases[] = {{2, 0x1E6D31, kelm::WaComplete}, {7, 0x282828, kelm::WaStart}, {15, 0x0071E4, kelm::WaWarning},
                 {30, 0x0615B1, kelm::WaWarning}};
    for (const Case& c : cases) {
        const std::wstring when = FloatToStrInvariant(Now() - c.Days);
        TFrmCommon* page = OpenPage("[General]\r\nLanguage=English\r\n[Clean]\r\nCommonLastTime=" +
                                    std::string(when.begin(), when.end()) + "\r\n");
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->lblstat->Caption().rfind(L"Last time you cleaned your disk is at: ", 0), 0u) << c.Days;
        EXPECT_EQ(page->lblstat->Font().Color(), c.Colour) << c.Days;
        EXPECT_EQ(page->ani1->Status(), c.State) << c.Days;
        if (c.Days >= 7) {
            EXPECT_EQ(page->lblinfo->GetText(), L" " + std::to_wstring(int(c.Days)) +
                                                    L" days have passed since last cleanup. An immediate scan is recommended.");
        }
        window.reset();
    }
}

namespace {

// Drops the restart deletions of paths holding Marker from the prefix's pending list.
void ForgetPendingDeletes(const std::wstring& marker) {
    const wchar_t* key = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WRITE, &k) != ERROR_SUCCESS) return;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(k, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
        std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
        RegQueryValueExW(k, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size);
        std::vector<std::wstring> parts;
        for (const wchar_t* p = buf.c_str(); p < buf.c_str() + size / sizeof(wchar_t);) {
            parts.emplace_back(p);
            p += parts.back().size() + 1;
        }
        std::wstring kept;
        for (size_t i = 0; i + 1 < parts.size(); i += 2) {
            if (parts[i].empty() || parts[i].find(marker) != std::wstring::npos) continue;
            kept += parts[i] + L'\0' + parts[i + 1] + L'\0';
        }
        if (kept.empty()) {
            RegDeleteValueW(k, L"PendingFileRenameOperations");
        } else {
            kept += L'\0';
            RegSetValueExW(k, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                           static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
        }
    }
    RegCloseKey(k);
}

}  // namespace

// A file that the clean cannot remove is counted as a failure, not as removed, and stays out of the
// next scan (the page's list of failed entries) while it is still there.
TEST_F(JunkPage, AFileTheCleanCannotRemoveIsNotCountedAndStaysOutOfTheNextScan) {
    ASSERT_TRUE(ForceDirectories(plantRoot));
    const std::wstring probe = Plant(plantRoot + L"\\probe.tmp", 10);
    HANDLE probeLock = CreateFileW(probe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(probeLock, INVALID_HANDLE_VALUE);
    const bool enforced = !DeleteFileW(probe.c_str());
    CloseHandle(probeLock);
    DeleteFileW(probe.c_str());
    planted.erase(probe);
    if (!enforced) GTEST_SKIP() << "this Wine deletes a file that is open without delete sharing";

    const std::wstring ok = Plant(plantRoot + L"\\gone.tmp", 300);
    const std::wstring locked = Plant(plantRoot + L"\\locked.tmp", 500);
    HANDLE lock = CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    TFrmCommon* page = OpenPage();
    ASSERT_NE(page, nullptr);
    TickOnly(*page, {L"UserTemp"});
    ASSERT_TRUE(Scan(*page));
    TKelmTVItem* temp = Category(*page, L"UserTemp");
    ASSERT_NE(EntryNode(*page, temp, locked), nullptr);
    TickOnlyPlanted(*page);
    ASSERT_TRUE(Clean(*page));
    EXPECT_FALSE(testsupport::PathExists(ok));
    EXPECT_TRUE(testsupport::PathExists(locked));
    EXPECT_EQ(page->Engine()->JunkFilesCleaned, 1);
    EXPECT_EQ(page->Engine()->JunkBytesCleaned, 300);
    EXPECT_EQ(page->CategoryOf(temp)->GetFailedCount(), 1);
    EXPECT_GE(page->FailedEntries().IndexOf(locked), 0);
    EXPECT_NE(page->lblinfo->GetText().find(L"1 file was removed, free disk space: 300 Bytes."), std::wstring::npos);

    ASSERT_TRUE(Scan(*page));
    EXPECT_EQ(EntryNode(*page, temp, locked), nullptr) << "a failed entry does not come back";
    CloseHandle(lock);
    window.reset();
    ForgetPendingDeletes(plantRoot.substr(plantRoot.rfind(L'\\') + 1));
}

namespace {

// "Cancel" clicked while the page handles the engine's report that its first category starts: the
// engine's thread waits on that report, so the click comes before the scan can end.
struct TCancelAtFirstCategory {
    static inline WNDPROC Old = nullptr;
    static inline TFrmCommon* Page = nullptr;
    static inline bool Clicked = false, Shown = false;
    static inline std::wstring Status;   // the scanned category's status text while it is scanned
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        const LRESULT r = CallWindowProcW(Old, h, m, w, l);
        if (m == msg::WM_TRASH_NOTIFY && w == msg::TRASH_SCAN_BEGIN && l != msg::TRASH_RUN_MARK && !Clicked) {
            Clicked = true;
            Shown = Page->btncancel->Visible();
            if (const kelm::TKelmTVItem* node = Page->FindCategoryNode(static_cast<int>(l))) Status = node->SubText;
            testinput::Click(*Page->btncancel);
        }
        return r;
    }
};

}  // namespace

// A scan stopped at once says so and, with nothing found, advises a new scan.
TEST_F(JunkPage, AStoppedScanSaysItWasCancelled) {
    TFrmCommon* page = OpenPage();
    ASSERT_NE(page, nullptr);
    TickOnly(*page, {L"UserTemp", L"SysTemp"});
    TCancelAtFirstCategory::Page = page;
    TCancelAtFirstCategory::Old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(page->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TCancelAtFirstCategory::Proc)));
    testinput::Click(*page->btnScan);
    ASSERT_TRUE(PumpUntil([&] { return !page->Engine()->Busy && page->ViewState() == TFrmCommon::kViewScanResult; }, 60000));
    SetWindowLongPtrW(page->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TCancelAtFirstCategory::Old));
    ASSERT_TRUE(TCancelAtFirstCategory::Clicked);
    EXPECT_TRUE(TCancelAtFirstCategory::Shown) << "Cancel takes the place of the scan button while scanning";
    EXPECT_EQ(TCancelAtFirstCategory::Status, L"(Scanning...)");
    EXPECT_TRUE(page->Engine()->Abort);
    EXPECT_EQ(page->lblstat->Caption(), L"The scan has been canceled!");
    EXPECT_EQ(page->lblinfo->GetText(), L"We suggest you scan again immediately to find useless files and traces.");
    EXPECT_EQ(page->btnScan->Caption(), L"Start Scan");
    EXPECT_FALSE(window->Host.Busy) << "the main window's busy flag is cleared at the end of the scan";
}

// A place the scan leaves out is shown with the scan's result, each with why: the user's temporary
// folder swapped for a link that leads outside the profile folder (a folder whose final path the seam
// reports elsewhere: this Wine neither makes nor resolves junctions). Nothing of it is listed.
TEST_F(JunkPage, APlaceTheScanLeavesOutIsShownWithItsReason) {
    testsupport::TempDir dir;
    const std::wstring profile = dir.File(L"Profile"), victim = dir.File(L"Victim");
    auto places = std::make_shared<testsupport::TTestPlaces>();
    places->Profile = profile;
    testsupport::ScopedPlaces scoped(places);
    const std::wstring temp = EnvironmentStrings::Value(L"TEMP");
    ASSERT_TRUE(PathAtUse::IsInside(temp, profile)) << Narrow(temp);
    ASSERT_TRUE(ForceDirectories(temp));
    const std::wstring junk = temp + L"\\setup.tmp";
    WriteSized(junk, 100);
    testsupport::ScopedFakePathAtUse links;
    links.fake->Redirect(temp, victim);

    TFrmCommon* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->pht1->Visible());
    TickOnly(*page, {L"UserTemp"});
    ASSERT_TRUE(Scan(*page));
    TKelmTVItem* category = Category(*page, L"UserTemp");
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(EntryNode(*page, category, junk), nullptr) << "nothing of the place is listed";
    // Each place once, though four of the rule's macros name it.
    const std::wstring expected = L"Left out of the scan: " + temp + L" (the folder leads to " +
                                  PathAtUse::Canonical(victim) + L", outside " + profile + L")";
    EXPECT_EQ(page->LeftOutText(), expected);
    ASSERT_TRUE(page->pht1->Visible());
    EXPECT_EQ(page->pht1->HintStr(), expected);
    // The strip holds the whole line: as high as its lines take, above the tree.
    const int textHeight = kelm::WrappedTextHeight(&page->pht1->FontAlbert, expected, page->pht1->Width() - 60);
    EXPECT_GE(page->pht1->Height(), textHeight) << "every line of the text has room";
    EXPECT_LE(page->pht1->Top() + page->pht1->Height(), page->tvdc->Top());
    // With nothing found but a place left out, the result says what was checked, not that the
    // computer is clean.
    EXPECT_EQ(page->lblstat->Caption(), L"No useless files or traces were found in the places checked.");
    EXPECT_EQ(page->lblinfo->GetText(), L"1 place could not be checked; the strip below names it and says why.");
    EXPECT_EQ(page->lblstat->Caption().find(L"clean"), std::wstring::npos);
    Shot(L"junk_left_out");

    // A scan that leaves nothing out shows no strip.
    links.fake->Clear();
    ASSERT_TRUE(Scan(*page));
    EXPECT_EQ(page->LeftOutText(), L"");
    EXPECT_FALSE(page->pht1->Visible());
    EXPECT_NE(EntryNode(*page, category, junk), nullptr) << "the place is scanned again once it lies in the profile";
    EXPECT_EQ(page->lblstat->Caption().find(L"places checked"), std::wstring::npos);
    window.reset();
}
