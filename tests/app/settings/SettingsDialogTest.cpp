// The settings dialog and its pages on a test host: each page's values go through its file and come
// back (config.ini, exclusions.dat, CheckupExclude.lst, config_tray.ini); "Cancel" and a "No" to the
// close question leave every file as it was, byte for byte; only opened pages are saved; every save
// tells a running tray program; invalid input is refused with its message; the portable copy holds
// config.ini only inside the archive.
#include <gtest/gtest.h>

#include <minizip/unzip.h>
#include <minizip/iowin32.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <stdexcept>
#include <fstream>
#include <map>
#include <memory>

#include "app/DialogSeam.h"
#include "app/dialogs/uInput.h"
#include "app/settings/PortableCopy.h"
#include "app/settings/UExclusion.h"
#include "app/settings/UGeneral.h"
#include "app/settings/UGobleSettings.h"
#include "app/settings/USettingClean.h"
#include "app/settings/uBoosterSettings.h"
#include "app/settings/uExamCustom.h"
#include "app/settings/uTraySetting.h"
#include "app/shell/PageKit.h"
#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "public/ProductNames.h"
#include "public/Messages.h"
#include "public/ShellHelpers.h"
#include "system/uChangeRecords.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/AdminOnlyFolder.h"
#include "tests/support/InputDriver.h"
#include "tests/support/ListeningPeer.h"
#include "tests/support/TestSupport.h"

using namespace kelmtest;
using kelm::TKelmTVItem;

namespace {

std::string ReadBytes(const std::wstring& file) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    CloseHandle(h);
    return out;
}

bool Exists(const std::wstring& f) { return GetFileAttributesW(f.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The entries of a ZIP archive, read with minizip, name -> content.
std::map<std::string, std::string> ZipEntries(const std::wstring& zip) {
    std::map<std::string, std::string> out;
    zlib_filefunc64_def io;
    fill_win32_filefunc64W(&io);
    unzFile u = unzOpen2_64(zip.c_str(), &io);
    if (!u) return out;
    for (int r = unzGoToFirstFile(u); r == UNZ_OK; r = unzGoToNextFile(u)) {
        char name[1024] = {};
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(u, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        std::string data;
        if (unzOpenCurrentFile(u) == UNZ_OK) {
            char buf[4096];
            int n;
            while ((n = unzReadCurrentFile(u, buf, sizeof buf)) > 0) data.append(buf, n);
            unzCloseCurrentFile(u);
        }
        out[name] = data;
    }
    unzClose(u);
    return out;
}

// A window of the tray program's class that counts the settings notices it receives.
int g_trayNotices = 0;
LRESULT CALLBACK TrayProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == msg::WM_TRAY_SETTINGS_CHANGED && wp == 0 && lp == 0) ++g_trayNotices;
    return DefWindowProcW(w, m, wp, lp);
}
struct TFakeTray {
    HWND Wnd = nullptr;
    TFakeTray() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = TrayProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = msg::kTrayWindowClass;
        RegisterClassW(&wc);
        Wnd = CreateWindowW(msg::kTrayWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~TFakeTray() {
        if (Wnd) DestroyWindow(Wnd);
    }
};

class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        win = std::make_unique<apptest::TTestPageWindow>(400, 300);
        Host().Languages = {{L"English", L"English"}, {L"Deutsch", L"Deutsch"}};
        DialogSeam::SetHandler([this](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
            Requests.push_back(r);
            if (r.Kind == DialogSeam::TDialogKind::MessageBox) {
                a.Result = 1;
                return true;
            }
            if (r.MultiSelect && !ManyPaths.empty()) {
                a.Result = 1;
                a.Paths = ManyPaths;
                ManyPaths.clear();
                return true;
            }
            if (Paths.empty()) {
                a.Result = 2;
                return true;
            }
            a.Result = 1;
            a.Path = Paths.front();
            Paths.pop_front();
            return true;
        });
        TFrminput::SetAnswerHook([this](const std::wstring&, const std::wstring& prompt, std::wstring& text) {
            Prompts.push_back(prompt);
            if (Typed.empty()) return false;
            text = Typed.front();
            Typed.pop_front();
            return text != L"<cancel>";
        });
        TfrmTraySetting::SensorSource() = [] { return TfrmTraySetting::TSensors{}; };
        TFrmSettingClean::OtherUsersSource() = [] { return std::vector<std::wstring>{}; };
        // An installed copy: its folder is one only administrators can write.
        installed = std::make_unique<testsupport::ScopedAdminOnlyFolder>(Host().ProgramFolder());
        // The administrators-only store of the switches, a key of this test's own.
        uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, guarded.Sub(L"Records"));
    }
    void TearDown() override {
        uChangeRecords::SetSealKeyLocation(nullptr, L"");
        CloseDialog();
        win.reset();
        DialogSeam::SetHandler(nullptr);
        TFrminput::SetAnswerHook(nullptr);
        TfrmTraySetting::SensorSource() = nullptr;
        TFrmSettingClean::OtherUsersSource() = nullptr;
    }

    apptest::TTestPageHost& Host() { return win->Host; }
    std::wstring Data(const std::wstring& name) { return Host().DataFolder() + name; }

    TFrmGobleSettings* Open(int tab) {
        dlg = new TFrmGobleSettings(&win->Window(), Host());
        dlg->Show();
        dlg->SelectTab(tab);
        Pump(120);
        return dlg;
    }
    void CloseDialog() {
        if (!dlg) return;
        delete dlg;
        dlg = nullptr;
        Pump(30);
    }
    void Shot(const std::wstring& name) {
        Pump(150);
        RECT r{};
        GetWindowRect(dlg->Handle(), &r);
        EXPECT_FALSE(SaveResult(GrabScreen(r), name + L".png").empty());
    }
    // A click in the middle of the control's box part, as the user makes it.
    void ClickOn(classlib::TControl* c) { testinput::Click(*c, POINT{8, c->Height() / 2}); }
    // The dialog's "Save" and "Cancel" buttons clicked.
    void Save() { testinput::Click(*dlg->btnok); }
    void Cancel() { testinput::Click(*dlg->btnCancel); }
    // A click on an exclusion root's button (110 x 24, 30 pixels from the tree's right edge, centred in
    // the root's row), the wheel turned first until the root is on screen.
    void ClickRootButton(int root) {
        TFrmExclusion* e = dlg->Exclusion;
        kelm::TKelmTreeView* tree = e->tvexlist;
        const TKelmTVItem* r = e->Roots[root];
        for (int i = 0; i < 50 && (r->ItemRect.top < 0 || r->ItemRect.bottom > tree->Height()); ++i)
            testinput::Wheel(*tree, testinput::Center(*tree), r->ItemRect.top < 0 ? 1 : -1);
        testinput::Click(*tree, POINT{tree->Width() - 30 - 55, (r->ItemRect.top + r->ItemRect.bottom) / 2});
    }
    // A right click on the exclusion tree's first root and a pick from the menu it opens.
    void PickExclusionMenu(const std::wstring& caption) {
        TFrmExclusion* e = dlg->Exclusion;
        const RECT r = e->Roots[0]->ItemRect;
        testinput::RightClick(*e->tvexlist, POINT{r.left + 40, (r.top + r.bottom) / 2});
        ASSERT_TRUE(e->pm1->Shown()) << "a right release over a row opens the menu";
        ASSERT_TRUE(testinput::ClickMenuItem(*e->pm1, caption));
    }
    // Waits for the tray page's sensor list.
    void WaitForTipList() {
        ASSERT_TRUE(PumpUntil([&] { return dlg->Tray && dlg->Tray->TipListFilled(); }, 10000));
    }
    // Puts the data module's exclusion lines on disk and reads them back as the program does at start.
    void PlantExclusions(const std::wstring& text) {
        testsupport::TempDir scratch;
        classlib::TStringList l;
        l.SetText(text);
        ASSERT_TRUE(l.SaveToFile(Data(L"exclusions.dat"), true));
        Host().DataModule()->LoadExclusions();
        Host().DataModule()->RefreshExclusions();
    }
    std::vector<std::wstring> FileLines(const std::wstring& file) {
        classlib::TStringList l;
        l.LoadFromFile(file);
        return l.Items();
    }

    std::unique_ptr<apptest::TTestPageWindow> win;
    std::unique_ptr<testsupport::ScopedAdminOnlyFolder> installed;
    testsupport::TestRegKey guarded;
    TFrmGobleSettings* dlg = nullptr;
    std::vector<DialogSeam::TDialogRequest> Requests;
    std::vector<std::wstring> ManyPaths;   // the answer of the next multi-select file dialog
    std::deque<std::wstring> Paths;    // answers of the folder and file dialogs
    std::deque<std::wstring> Typed;    // answers of the input dialog
    std::vector<std::wstring> Prompts;
};

// ---- General page -----------------------------------------------------------------------------

// ---- The dialog itself --------------------------------------------------------------------------

TEST_F(SettingsDialog, TakesTheLanguagesFontAndTheMainWindowsSkin) {
    // A language with a font of its own (a size well apart from the designed 8 and 9 points).
    std::string lang = "\xFF\xFE";
    for (wchar_t c : std::wstring(L"[Translation]\r\nDefaultFont=Arial\r\nDefaultFontSize=12\r\n"
                                  L"DefaultCharSet=RUSSIAN_CHARSET\r\n")) {
        lang.push_back(static_cast<char>(c & 0xFF));
        lang.push_back(static_cast<char>(c >> 8));
    }
    testsupport::TempDir langDir;
    const std::wstring before = PublicFuns::LanguageFile();
    Host().UseLanguage(langDir.WriteBytes(L"Languages\\Second.ini", lang));
    // A colour skin on the main window.
    Host().FrameSkinValue.Color = 0x00578B2E;
    Open(TFrmGobleSettings::tabGeneral);
    const int designedWidth = [&] {
        kelm::TKelmButton probe(nullptr);
        probe.Font().SetName(L"Tahoma");
        probe.Font().SetSize(9);
        probe.SetCaption(dlg->btnok->Caption());
        return PageKit::CaptionWidth(&probe);
    }();
    for (const classlib::TFont* f : {&dlg->Font(), &dlg->dfrm1->CaptionFont, &dlg->btnok->Font(), &dlg->btnCancel->Font(),
                                     &dlg->Tabs[0]->Font()}) {
        EXPECT_EQ(f->Name(), L"Arial");
        EXPECT_EQ(f->Size(), 12);
        EXPECT_EQ(f->Charset(), 204);
    }
    const kelm::TKelmFontStyle* tabs = dlg->Tabs[0]->FontStyle();
    ASSERT_NE(tabs, nullptr);
    for (const classlib::TFont* f : {&tabs->FontNormal, &tabs->FontSelect, &tabs->FontOver}) {
        EXPECT_EQ(f->Name(), L"Arial");
        EXPECT_EQ(f->Size(), 12);
    }
    EXPECT_GT(PageKit::CaptionWidth(dlg->btnok), designedWidth) << "the buttons measure in the language's size";
    // The frame's caption band in the skin colour.
    const auto m = dlg->dfrm1->GetFormSplit();
    EXPECT_EQ(dlg->dfrm1->BackBuffer->Pixel(dlg->dfrm1->BackBuffer->Width() - m.Right - 12, m.Top + 8) & 0xFFFFFF,
              0x2E8B57u);
    Shot(L"settings_language_font");
    CloseDialog();
    Host().UseLanguage(before);
}

TEST_F(SettingsDialog, GeneralPageRoundTripsThroughConfigIni) {
    auto& s = Host().MainSettingsValue;
    s.BootStartup = true;
    s.BrisaCheck = true;
    s.UpdateMode = 1;
    s.TmperatureTag = 0;
    s.TrashSize = 700;
    s.TraceSize = 1200;
    s.Language = L"English";
    Host().SaveMainSettings();
    Open(TFrmGobleSettings::tabGeneral);
    TFrmGeneral* g = dlg->General;
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->chkstartup->Checked());
    EXPECT_EQ(g->cbbupdate->Getindex(), 1);
    EXPECT_EQ(g->edtsize->Text(), L"700");
    EXPECT_EQ(g->edttraces->Text(), L"1200");
    EXPECT_EQ(g->cbblang->Getindex(), 0);
    EXPECT_TRUE(g->edtsize->Enabled());
    Shot(L"settings_general");
    // Changes: unticking the notice program (a click) disables its thresholds.
    g->chkstartup->SetChecked(false);
    ClickOn(g->chkbrisa);
    EXPECT_FALSE(g->chkbrisa->Checked());
    EXPECT_TRUE(dlg->Changed);
    EXPECT_FALSE(g->edtsize->Enabled());
    EXPECT_FALSE(g->edttraces->Enabled());
    g->cbbupdate->Setindex(3);
    g->cbbunit->Setindex(1);
    g->edtsize->SetText(L"");      // not a number: 500
    g->edttraces->SetText(L"12a");  // not a number: 1000
    g->cbblang->Setindex(1);
    Save();
    EXPECT_EQ(Host().LanguageSwitches, std::vector<std::wstring>{L"Deutsch"});
    classlib::TMemIniFile disk(Data(L"config.ini"));
    EXPECT_EQ(disk.ReadInteger(L"General", L"BootStartup", -1), 0);
    EXPECT_EQ(disk.ReadInteger(L"General", L"BrisaCheck", -1), 0);
    EXPECT_EQ(disk.ReadInteger(L"General", L"UpdateMode", -1), 3);
    EXPECT_EQ(disk.ReadInteger(L"General", L"TmperatureTag", -1), 1);
    EXPECT_EQ(disk.ReadInteger(L"Brisa", L"TrashSize", -1), 500);
    EXPECT_EQ(disk.ReadInteger(L"Brisa", L"TraceSize", -1), 1000);
    // Read back: a new dialog shows what was stored.
    CloseDialog();
    Open(TFrmGobleSettings::tabGeneral);
    EXPECT_FALSE(dlg->General->chkstartup->Checked());
    EXPECT_EQ(dlg->General->cbbupdate->Getindex(), 3);
    EXPECT_EQ(dlg->General->edtsize->Text(), L"500");
}

// Keyboard only: Tab reaches the update schedule and the temperature unit, the arrows choose in
// them (the boxes took the Tab mark, but no key changed them), and Enter saves what the keys chose.
TEST_F(SettingsDialog, GeneralPageChoicesAreMadeFromTheKeyboard) {
    auto& s = Host().MainSettingsValue;
    s.UpdateMode = 1;
    s.TmperatureTag = 0;
    s.CheckNews = false;
    Host().SaveMainSettings();
    Open(TFrmGobleSettings::tabGeneral);
    TFrmGeneral* g = dlg->General;
    ASSERT_NE(g, nullptr);
    testinput::Focus(*dlg);
    auto tabTo = [&](classlib::TWinControl* c) {
        for (int i = 0; i < 40 && !c->Focused(); ++i) testinput::Key(VK_TAB);
        ASSERT_TRUE(c->Focused()) << classlib::WideToUtf8(c->Name) << " is reached by Tab";
    };
    tabTo(g->cbbupdate);
    testinput::Key(VK_DOWN);
    testinput::Key(VK_DOWN);
    EXPECT_EQ(g->cbbupdate->Getindex(), 3);
    EXPECT_EQ(g->cbbupdate->Text(), g->cbbupdate->GetItem(3)->Caption);
    tabTo(g->cbbunit);
    testinput::Key(VK_END);
    EXPECT_EQ(g->cbbunit->Getindex(), 1);
    EXPECT_TRUE(dlg->HasUnsavedChanges());
    Shot(L"settings_general_keyboard");
    testinput::Key(VK_RETURN);   // the dialog's default button: Save
    Pump(50);
    classlib::TMemIniFile disk(Data(L"config.ini"));
    EXPECT_EQ(disk.ReadInteger(L"General", L"UpdateMode", -1), 3);
    EXPECT_EQ(disk.ReadInteger(L"General", L"TmperatureTag", -1), 1);
}

// A copy whose folder its user may write makes no machine-wide entries: the switches that would make
// them (start at logon, the boot-time service, the notice's task, the shred verb) are off and say why.
TEST_F(SettingsDialog, GeneralPageOfACopyNotInstalledShowsTheMachineWideSwitchesOffAndWhy) {
    installed.reset();
    Host().MainSettingsValue.BootStartup = true;
    Open(TFrmGobleSettings::tabGeneral);
    TFrmGeneral* g = dlg->General;
    ASSERT_NE(g, nullptr);
    // Each shows what this copy does: off (unticked, greyed), whatever was stored.
    for (auto* c : {g->chkstartup, g->chkbooster, g->chkbrisa, g->ckfileshred}) {
        EXPECT_FALSE(c->Enabled()) << classlib::WideToUtf8(c->Name);
        EXPECT_FALSE(c->Checked()) << classlib::WideToUtf8(c->Name);
    }
    // The reason stands beside the switches it speaks for, inside the page: right of the first three
    // (from the first's row down to the third's), and right of the shredder's.
    for (auto* l : {g->lblNotInstalled, g->lblNotInstalledShred}) {
        ASSERT_TRUE(l->Visible());
        EXPECT_NE(l->Caption().find(L"administrators"), std::wstring::npos);
        EXPECT_LE(l->Left() + l->Width(), g->pnlwork->Width());
    }
    for (auto* c : {g->chkstartup, g->chkbooster, g->chkbrisa}) {
        EXPECT_GE(g->lblNotInstalled->Left(), c->Left() + c->Width()) << classlib::WideToUtf8(c->Name);
        EXPECT_LT(g->lblNotInstalled->Top(), c->Top() + c->Height());
    }
    EXPECT_LE(g->lblNotInstalled->Top(), g->chkstartup->Top() + 4);
    // And what makes them usable.
    EXPECT_NE(g->lblNotInstalled->Caption().find(L"install it under Program Files"), std::wstring::npos)
        << classlib::WideToUtf8(g->lblNotInstalled->Caption());
    // The notice's switch says how often its task runs: daily.
    EXPECT_NE(g->chkbrisa->Caption().find(L"daily"), std::wstring::npos) << classlib::WideToUtf8(g->chkbrisa->Caption());
    EXPECT_GE(g->lblNotInstalledShred->Left(), g->ckfileshred->Left() + g->ckfileshred->Width());
    EXPECT_LE(std::abs(g->lblNotInstalledShred->Top() - g->ckfileshred->Top()), 4);
    ClickOn(g->chkstartup);
    EXPECT_FALSE(g->chkstartup->Checked()) << "a switch that is off takes no click";
    Shot(L"settings_general_not_installed");
    // Saved, the stored choices stay (an installed copy may share them).
    Save();
    EXPECT_EQ(classlib::TMemIniFile(Data(L"config.ini")).ReadInteger(L"General", L"BootStartup", -1), 1);
    CloseDialog();
    // Installed: the switches take clicks and no reason shows.
    installed = std::make_unique<testsupport::ScopedAdminOnlyFolder>(Host().ProgramFolder());
    Open(TFrmGobleSettings::tabGeneral);
    EXPECT_TRUE(dlg->General->chkstartup->Enabled());
    EXPECT_FALSE(dlg->General->lblNotInstalled->Visible());
}

// The keyboard in the settings dialog: the number fields take digits only (a Tab or a letter typed
// into them changes nothing), Tab walks on from them, Enter saves from inside an edit, and Esc in an
// edit closes the dialog as its close button does (asking about unsaved changes).
TEST_F(SettingsDialog, KeysTypeDigitsOnlyEnterSavesAndEscClosesFromAnEdit) {
    Host().MainSettingsValue.BrisaCheck = true;
    Host().MainSettingsValue.TrashSize = 700;
    Host().SaveMainSettings();
    Open(TFrmGobleSettings::tabGeneral);
    TFrmGeneral* g = dlg->General;
    ASSERT_TRUE(g->edtsize->Enabled());
    testinput::Click(*g->edtsize, testinput::Center(*g->edtsize));
    ASSERT_TRUE(g->edtsize->Focused());
    testinput::Key(VK_END);
    testinput::Type(L"\ta5.");
    EXPECT_EQ(g->edtsize->Text(), L"7005");
    testinput::Key(VK_HOME, testinput::kShift);
    EXPECT_EQ(g->edtsize->SelText(), L"7005");
    testinput::Type(L"9");
    EXPECT_EQ(g->edtsize->Text(), L"9");
    testinput::Key(VK_TAB);
    EXPECT_FALSE(g->edtsize->Focused()) << "Tab moves the focus on";
    EXPECT_NE(dlg->KeyFocus(), nullptr);
    EXPECT_EQ(g->edtsize->Text(), L"9");
    // Enter from inside the edit: saved.
    testinput::Click(*g->edtsize, testinput::Center(*g->edtsize));
    testinput::Key(VK_RETURN);
    EXPECT_EQ(dlg->SaveCount, 1);
    EXPECT_EQ(classlib::TMemIniFile(Data(L"config.ini")).ReadInteger(L"Brisa", L"TrashSize", -1), 9);
    CloseDialog();
    // Esc from inside an edit: a change asks first; "No" closes without saving.
    Open(TFrmGobleSettings::tabGeneral);
    testinput::Click(*dlg->General->edtsize, testinput::Center(*dlg->General->edtsize));
    testinput::Type(L"1");
    dlg->General->MarkChanged();
    Host().Boxes.clear();
    Host().Answers = {7};
    testinput::Key(VK_ESCAPE);
    ASSERT_EQ(Host().Boxes.size(), 1u);
    EXPECT_EQ(Host().Boxes[0].Text, L"Do you want to save changes?");
    EXPECT_FALSE(dlg->Visible());
    EXPECT_EQ(dlg->SaveCount, 0);
}

TEST_F(SettingsDialog, ChoosingTheCurrentLanguageSwitchesNothing) {
    Host().MainSettingsValue.Language = L"English";
    Open(TFrmGobleSettings::tabGeneral);
    Save();
    EXPECT_TRUE(Host().LanguageSwitches.empty());
    EXPECT_FALSE(dlg->General->LanguageChanged);
}

TEST_F(SettingsDialog, PortableCopyHoldsConfigIniOnlyInsideTheArchive) {
    testsupport::TempDir root, out;
    const std::wstring program = root.Path() + L"\\CorvaneApp";
    ASSERT_TRUE(CreateDirectoryW(program.c_str(), nullptr));
    CreateDirectoryW((program + L"\\Languages").c_str(), nullptr);
    root.WriteBytes(L"CorvaneApp\\Corvane.exe", "MZ program");
    root.WriteBytes(L"CorvaneApp\\Languages\\English.ini", "[Translation]\r\n");
    root.WriteBytes(L"CorvaneApp\\unins000.exe", "uninstaller");
    root.WriteBytes(L"CorvaneApp\\unins000.dat", "uninstall data");
    root.WriteBytes(L"Outside.txt", "not in the program folder");
    apptest::TTestPageWindow w(562, 351, program);   // the page at its size: every button on screen
    TFrmGeneral* g = w.Make<TFrmGeneral>();
    // Through the save dialog: a name without extension gets ".zip"; an existing file is replaced.
    const std::wstring zip = out.Path() + L"\\Portable.zip";
    out.WriteBytes(L"Portable.zip", "old");
    Paths.push_back(out.Path() + L"\\Portable");
    testinput::Click(*g->btnmakeportable);
    ASSERT_FALSE(Requests.empty());
    EXPECT_EQ(Requests.back().Kind, DialogSeam::TDialogKind::SaveFile);
    EXPECT_EQ(Requests.back().InitialPath, L"KT508Portable.zip");
    const auto entries = ZipEntries(zip);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.count("CorvaneApp/Corvane.exe"), 1u);
    EXPECT_EQ(entries.at("CorvaneApp/Languages/English.ini"), "[Translation]\r\n");
    ASSERT_EQ(entries.count("CorvaneApp/config.ini"), 1u);
    EXPECT_EQ(entries.at("CorvaneApp/config.ini"), PortableCopy::PortableConfigText());
    EXPECT_EQ(entries.count("CorvaneApp/unins000.exe"), 0u);
    EXPECT_EQ(entries.count("CorvaneApp/unins000.dat"), 0u);
    EXPECT_EQ(entries.size(), 3u);
    // The installed program keeps its data folder: no config.ini is left beside it.
    EXPECT_FALSE(Exists(program + L"\\config.ini"));
    // Cancelled: nothing written.
    DeleteFileW(zip.c_str());
    testinput::Click(*g->btnmakeportable);
    EXPECT_FALSE(Exists(zip));
}

TEST_F(SettingsDialog, PortableCopyOfAPortableFolderKeepsItsOwnConfigIni) {
    testsupport::TempDir root, out;
    const std::wstring program = root.Path() + L"\\Port";
    ASSERT_TRUE(CreateDirectoryW(program.c_str(), nullptr));
    root.WriteBytes(L"Port\\config.ini", "[General]\r\nLanguage=Deutsch\r\n");
    const auto r = PortableCopy::ZipProgramFolder(program + L"\\", out.File(L"p.zip"));
    ASSERT_TRUE(r.Ok) << classlib::WideToUtf8(r.Error);
    EXPECT_FALSE(r.ConfigAdded);
    const auto entries = ZipEntries(out.File(L"p.zip"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.at("Port/config.ini"), "[General]\r\nLanguage=Deutsch\r\n");
    // An archive inside the program folder does not pack itself.
    const auto inside = PortableCopy::ZipProgramFolder(program, program + L"\\self.zip");
    ASSERT_TRUE(inside.Ok);
    EXPECT_EQ(ZipEntries(program + L"\\self.zip").count("Port/self.zip"), 0u);
    // A folder that does not exist writes no archive.
    EXPECT_FALSE(PortableCopy::ZipProgramFolder(root.Path() + L"\\Missing", out.File(L"m.zip")).Ok);
    EXPECT_FALSE(Exists(out.File(L"m.zip")));
}

// ---- Clean settings page ------------------------------------------------------------------------

TEST_F(SettingsDialog, CleanPageRoundTripsAndRefusesSystemAndListedFolders) {
    testsupport::TempDir work;
    const std::wstring listed = work.Path() + L"\\Listed\\";
    CreateDirectoryW(listed.c_str(), nullptr);
    CreateDirectoryW((listed + L"Sub").c_str(), nullptr);
    CreateDirectoryW((work.Path() + L"\\New").c_str(), nullptr);
    // The refusal depends on the platform's answer: prove it first.
    wchar_t windir[MAX_PATH] = {};
    GetWindowsDirectoryW(windir, MAX_PATH);
    const std::wstring system = std::wstring(windir) + L"\\System32";
    ASSERT_TRUE(PublicFuns::IsLocalNonSystemPath(work.Path() + L"\\New\\"));
    ASSERT_FALSE(PublicFuns::IsLocalNonSystemPath(system + L"\\"));

    PlantExclusions(L"Folder=D:\\Keep\\\r\nCustomFolder=" + listed + L"\r\nType=*.bak\r\n");
    Open(TFrmGobleSettings::tabClean);
    TFrmSettingClean* c = dlg->Clean;
    ASSERT_EQ(c->lstfolders->GetCount(), 1);
    EXPECT_TRUE(c->rdnormal->Checked());
    EXPECT_TRUE(c->rdcuser->Checked());
    EXPECT_FALSE(c->rdusers->Enabled());   // no other profile
    EXPECT_FALSE(c->lstUser->Enabled());

    struct Case {
        std::wstring Folder;
        int Answer;            // to the confirmation
        bool Added;
        const wchar_t* Message;
    } cases[] = {
        {system, 6, false, L"For security reasons"},
        {listed + L"Sub", 6, false, L"The folder has in the list."},
        {work.Path() + L"\\LISTED", 6, false, L"The folder has in the list."},
        {work.Path() + L"\\New", 7, false, L"Would you like to remove all files in"},
        {work.Path() + L"\\New", 6, true, L"Would you like to remove all files in"},
    };
    for (const auto& k : cases) {
        Host().Boxes.clear();
        Host().Answers = {k.Answer};
        Paths = {k.Folder};
        const int rows = c->lstfolders->GetCount();
        testinput::Click(*c->btnadd);
        EXPECT_EQ(c->lstfolders->GetCount() > rows, k.Added) << classlib::WideToUtf8(k.Folder);
        ASSERT_EQ(Host().Boxes.size(), 1u) << classlib::WideToUtf8(k.Folder);
        EXPECT_TRUE(Host().ShowedBoxContaining(k.Message)) << classlib::WideToUtf8(Host().Boxes[0].Text);
    }
    ASSERT_EQ(c->lstfolders->GetCount(), 2);
    EXPECT_EQ(c->FolderOf(1), work.Path() + L"\\New\\");
    EXPECT_TRUE(c->ChangedSeen);
    c->cksafe->SetChecked(true);
    c->chkAutoBackup->SetChecked(false);
    c->rddeep->SetChecked(true);
    c->rdauser->SetChecked(true);
    Shot(L"settings_clean");
    Save();

    classlib::TMemIniFile disk(Data(L"config.ini"));
    EXPECT_EQ(disk.ReadInteger(L"General", L"erase", -1), 1);
    EXPECT_EQ(disk.ReadInteger(L"General", L"CreateRestore", -1), 0);
    EXPECT_EQ(disk.ReadInteger(L"General", L"ScanLevel", -1), 2);
    // Every user's hive: a switch of the administrators' store, not of the file.
    EXPECT_TRUE(uChangeRecords::GuardedSwitch(L"AllUsers"));
    EXPECT_FALSE(disk.ValueExists(L"Users", L"AllUsers"));
    const auto lines = FileLines(Data(L"exclusions.dat"));
    const std::vector<std::wstring> want = {L"Folder=D:\\Keep\\", L"Type=*.bak", L"CustomFolder=" + listed,
                                            L"CustomFolder=" + work.Path() + L"\\New\\"};
    EXPECT_EQ(lines, want);
    // The advanced clean reads the new folder from the data module.
    EXPECT_GE(Host().DataModule()->CleanConfig.CustomFolders.IndexOf(work.Path() + L"\\New\\"), 0);
}

TEST_F(SettingsDialog, CleanPageSpecifiedUsersKeepOnlyTickedExistingProfiles) {
    TFrmSettingClean::OtherUsersSource() = [] { return std::vector<std::wstring>{L"alice", L"bob"}; };
    auto* ini = Host().Ini();
    ASSERT_TRUE(uChangeRecords::SetGuardedSwitch(L"AllUsers", false));
    ASSERT_TRUE(uChangeRecords::SetGuardedList(L"Users", {L"bob", L"ghost"}));
    // A list the user writes into config.ini is not taken.
    ini->WriteInteger(L"UserList", L"alice", 1);
    ini->UpdateFile();
    Host().DataModule()->LoadRegistrySettings();
    Open(TFrmGobleSettings::tabClean);
    TFrmSettingClean* c = dlg->Clean;
    EXPECT_TRUE(c->rdusers->Checked());
    EXPECT_TRUE(c->lstUser->Enabled());
    ASSERT_EQ(c->lstUser->GetCount(), 2);
    EXPECT_FALSE(c->lstUser->GetItem(0)->Checked);
    EXPECT_TRUE(c->lstUser->GetItem(1)->Checked);
    c->lstUser->GetItem(0)->SetChecked(true);
    Shot(L"settings_clean_users");
    Save();
    classlib::TMemIniFile disk(Data(L"config.ini"));
    EXPECT_EQ(uChangeRecords::GuardedList(L"Users"), (std::vector<std::wstring>{L"alice", L"bob"}));
    EXPECT_FALSE(disk.SectionExists(L"UserList"));
    EXPECT_FALSE(uChangeRecords::GuardedSwitch(L"AllUsers"));
    // "Specified users" with none ticked: no user list, and "Current user" the next time.
    CloseDialog();
    Open(TFrmGobleSettings::tabClean);
    for (int i = 0; i < dlg->Clean->lstUser->GetCount(); ++i) dlg->Clean->lstUser->GetItem(i)->SetChecked(false);
    Save();
    CloseDialog();
    Open(TFrmGobleSettings::tabClean);
    EXPECT_TRUE(dlg->Clean->rdcuser->Checked());
}

// The scan level "Deep", the user choice and a user's tick each mark the page changed (by the mouse),
// so a close without Save asks whether to save them.
TEST_F(SettingsDialog, CleanPageDeepAndUserChoicesMarkTheDialogChanged) {
    TFrmSettingClean::OtherUsersSource() = [] { return std::vector<std::wstring>{L"alice"}; };
    struct Case {
        const char* what;
        std::function<classlib::TControl*(TFrmSettingClean&)> control;
    } cases[] = {
        {"deep", [](TFrmSettingClean& c) { return c.rddeep; }},
        {"all users", [](TFrmSettingClean& c) { return c.rdauser; }},
        {"specified users", [](TFrmSettingClean& c) { return c.rdusers; }},
    };
    for (const Case& k : cases) {
        Open(TFrmGobleSettings::tabClean);
        dlg->Changed = false;
        dlg->Clean->ChangedSeen = false;
        ClickOn(k.control(*dlg->Clean));
        EXPECT_TRUE(dlg->Clean->ChangedSeen) << k.what;
        EXPECT_TRUE(dlg->Changed) << k.what;
        CloseDialog();
    }
    Open(TFrmGobleSettings::tabClean);
    ClickOn(dlg->Clean->rdusers);
    dlg->Clean->ChangedSeen = false;
    const RECT box = dlg->Clean->lstUser->GetItem(0)->CheckRect;
    testinput::Click(*dlg->Clean->lstUser, POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
    EXPECT_TRUE(dlg->Clean->ChangedSeen) << "a user's tick";
    CloseDialog();
}

// ---- Exclusion page ---------------------------------------------------------------------------------

// A long excluded path ends in an ellipsis before its remove mark instead of running under it.
TEST_F(SettingsDialog, ALongExcludedPathStopsBeforeItsRemoveMark) {
    const std::wstring path = L"C:\\users\\someone\\AppData\\Local\\Temp\\A folder with a rather long name\\"
                              L"and another one below it\\keep-this-file-by-its-path.tmp";
    PlantExclusions(L"File=" + path + L"\r\n");
    Open(TFrmGobleSettings::tabExclusion);
    TFrmExclusion* e = dlg->Exclusion;
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->Roots[TFrmExclusion::rootFile]->GetCount(), 1);
    kelmtest::Pump(100);
    const kelm::TKelmTVItem* row = e->Roots[TFrmExclusion::rootFile]->GetItem(0);
    ASSERT_GT(row->TextRect.right, row->TextRect.left) << "the row is drawn";
    EXPECT_LT(row->TextRect.right, e->tvexlist->Width() - 60) << "the path runs under the remove mark";
    Shot(L"settings_exclusion_long_path");
}

TEST_F(SettingsDialog, ExclusionPageAddsWhatItMayAndRefusesWithThePartMessages) {
    testsupport::TempDir work;
    const std::wstring keep = work.Path() + L"\\Keep";
    PlantExclusions(L"CustomFolder=E:\\Empty\\\r\nKey=Software\\Old\r\n");
    Open(TFrmGobleSettings::tabExclusion);
    TFrmExclusion* e = dlg->Exclusion;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Entries(TFrmExclusion::rootKey), std::vector<std::wstring>{L"Software\\Old"});
    EXPECT_TRUE(e->Entries(TFrmExclusion::rootFolder).empty());   // custom folders are not shown here
    struct Case {
        int Root;
        std::wstring Answer;          // folder or file chosen, or text typed
        std::wstring Added;           // the entry added (empty: none)
        const wchar_t* Message;       // the refusal (null: none)
    } cases[] = {
        {TFrmExclusion::rootFolder, keep, keep + L"\\", nullptr},
        {TFrmExclusion::rootFolder, keep, L"", L"The folder has in the list."},
        {TFrmExclusion::rootFolder, keep + L"\\Sub\\", L"", L"The folder has in the list."},
        {TFrmExclusion::rootFile, work.Path() + L"\\a.txt", work.Path() + L"\\a.txt", nullptr},
        {TFrmExclusion::rootFile, work.Path() + L"\\A.TXT", L"", L"The File has in the list."},
        {TFrmExclusion::rootType, L"**.tmp", L"*.tmp", nullptr},
        {TFrmExclusion::rootType, L"tmp", L"", L"Invalid file extension"},
        {TFrmExclusion::rootType, L"*?.tmp", L"", L"The item has listed in the exclusion list."},
        {TFrmExclusion::rootType, L"log?*.old", L"log*.old", nullptr},
        {TFrmExclusion::rootKey, L"   ", L"", nullptr},
        {TFrmExclusion::rootKey, L"<cancel>", L"", nullptr},
        {TFrmExclusion::rootKey, L"Software\\Old\\Sub", L"", L"The item has listed in the lst."},
        {TFrmExclusion::rootKey, L"Software\\Keep", L"Software\\Keep", nullptr},
        {TFrmExclusion::rootCookie, L"google", L"google", nullptr},
    };
    for (const auto& k : cases) {
        Host().Boxes.clear();
        const auto before = e->Entries(k.Root);
        if (k.Root == TFrmExclusion::rootFolder || k.Root == TFrmExclusion::rootFile) Paths = {k.Answer};
        else Typed = {k.Answer};
        ClickRootButton(k.Root);
        const auto after = e->Entries(k.Root);
        const std::string what = classlib::WideToUtf8(k.Answer);
        if (k.Added.empty()) {
            EXPECT_EQ(after, before) << what;
        } else {
            ASSERT_EQ(after.size(), before.size() + 1) << what;
            EXPECT_EQ(after.back(), k.Added) << what;
        }
        if (k.Message) {
            ASSERT_EQ(Host().Boxes.size(), 1u) << what;
            EXPECT_EQ(Host().Boxes[0].Text, k.Message) << what;
            EXPECT_EQ(Host().Boxes[0].Type, 1);
        } else {
            EXPECT_TRUE(Host().Boxes.empty()) << what;
        }
    }
    EXPECT_EQ(Prompts.front(), L"Input filename or filetype (For Example: *.tmp etc..)");
    EXPECT_TRUE(dlg->Changed);
    // The file dialog takes several files at once: each is added as if chosen alone (a listed one is
    // refused with its message, the others go in).
    Host().Boxes.clear();
    Requests.clear();
    ManyPaths = {work.Path() + L"\\b.txt", work.Path() + L"\\a.txt", work.Path() + L"\\c.txt"};
    ClickRootButton(TFrmExclusion::rootFile);
    ASSERT_FALSE(Requests.empty());
    EXPECT_TRUE(Requests.back().MultiSelect);
    EXPECT_EQ(e->Entries(TFrmExclusion::rootFile),
              (std::vector<std::wstring>{work.Path() + L"\\a.txt", work.Path() + L"\\b.txt", work.Path() + L"\\c.txt"}));
    ASSERT_EQ(Host().Boxes.size(), 1u);
    EXPECT_EQ(Host().Boxes[0].Text, L"The File has in the list.");
    Shot(L"settings_exclusion");
    // A delete mark removes its entry.
    e->DeleteClicked(e->Roots[TFrmExclusion::rootType]->GetItem(1));
    EXPECT_EQ(e->Entries(TFrmExclusion::rootType), std::vector<std::wstring>{L"*.tmp"});
    Save();
    // The custom folders stay first; the page's lines follow root by root.
    const std::vector<std::wstring> want = {L"CustomFolder=E:\\Empty\\", L"Folder=" + keep + L"\\",
                                            L"File=" + work.Path() + L"\\a.txt", L"File=" + work.Path() + L"\\b.txt",
                                            L"File=" + work.Path() + L"\\c.txt", L"Type=*.tmp", L"Key=Software\\Old",
                                            L"Key=Software\\Keep", L"Cookie=google"};
    EXPECT_EQ(FileLines(Data(L"exclusions.dat")), want);
    Tdm1* dm = Host().DataModule();
    EXPECT_GE(dm->CleanConfig.Exclusions.IndexOf(keep + L"\\"), 0);
    EXPECT_GE(dm->CleanConfig.Exclusions.IndexOf(L"*.tmp"), 0);
    EXPECT_GE(dm->RegConfig.Exclusions.IndexOf(L"Software\\Keep"), 0);
    EXPECT_GE(dm->CleanConfig.Cookies.IndexOf(L"google"), 0);
}

TEST_F(SettingsDialog, ExclusionExportImportDoublesAndKeepsEveryEntry) {
    testsupport::TempDir work;
    std::wstring text = L"CustomFolder=E:\\Empty\\\r\n";
    for (int i = 0; i < 1500; ++i) text += L"Type=*.t" + std::to_wstring(i) + L"\r\n";
    text += L"Folder=D:\\K\u00e9ep\\\r\nCookie=example\r\n";
    PlantExclusions(text);
    Open(TFrmGobleSettings::tabExclusion);
    TFrmExclusion* e = dlg->Exclusion;
    ASSERT_EQ(e->Entries(TFrmExclusion::rootType).size(), 1500u);
    const std::wstring file = work.Path() + L"\\list.txt";
    Paths = {work.Path() + L"\\list"};
    PickExclusionMenu(L"Export");
    ASSERT_TRUE(Exists(file));
    EXPECT_TRUE(Host().ShowedBoxContaining(L"The exclusion list has been exported to:"));
    const auto exported = FileLines(file);
    ASSERT_EQ(exported.size(), 1502u);
    EXPECT_EQ(exported.front(), L"Folder=D:\\K\u00e9ep\\");   // no CustomFolder line
    EXPECT_EQ(exported.back(), L"Cookie=example");
    Paths = {file};
    PickExclusionMenu(L"Import");
    EXPECT_EQ(e->Entries(TFrmExclusion::rootType).size(), 3000u);
    EXPECT_EQ(e->Entries(TFrmExclusion::rootFolder).size(), 2u);
    Save();
    // No cap: every entry reaches the file and the cleaning lists.
    EXPECT_EQ(FileLines(Data(L"exclusions.dat")).size(), 1u + 3004u);
    EXPECT_EQ(Host().DataModule()->ExclusionLines.Count(), 3005);
}

// A hand-edited name in another letter case (or with blanks) is read one way by the data module and
// the page: the engines obey it, the page shows it, and the page's Save keeps it.
TEST_F(SettingsDialog, ExclusionNamesInAnyCaseAreShownAndKept) {
    PlantExclusions(L"customfolder=E:\\Empty\\\r\nfolder=D:\\Hand\\\r\n  TYPE =*.hand\r\nkey=Software\\Hand\r\n"
                    L"Other=kept as it is\r\n");
    const auto& derived = Host().DataModule()->Derived;
    EXPECT_EQ(derived.CleanExclusions.Count(), 3);
    EXPECT_EQ(derived.CustomFolders.Count(), 1);
    Open(TFrmGobleSettings::tabExclusion);
    TFrmExclusion* e = dlg->Exclusion;
    EXPECT_EQ(e->Entries(TFrmExclusion::rootFolder), std::vector<std::wstring>{L"D:\\Hand\\"});
    EXPECT_EQ(e->Entries(TFrmExclusion::rootType), std::vector<std::wstring>{L"*.hand"});
    EXPECT_EQ(e->Entries(TFrmExclusion::rootKey), std::vector<std::wstring>{L"Software\\Hand"});
    Typed = {L"*.new"};
    ClickRootButton(TFrmExclusion::rootType);
    Save();
    const std::vector<std::wstring> want = {L"CustomFolder=E:\\Empty\\", L"Folder=D:\\Hand\\", L"Type=*.hand",
                                            L"Type=*.new", L"Key=Software\\Hand"};
    EXPECT_EQ(FileLines(Data(L"exclusions.dat")), want);
    EXPECT_EQ(Host().DataModule()->Derived.CleanExclusions.Count(), 4);
}

// A wheel turn over the dialog gives the exclusion tree the focus while its page is shown.
TEST_F(SettingsDialog, TheWheelMovesTheFocusToTheExclusionTree) {
    Open(TFrmGobleSettings::tabGeneral);
    EXPECT_FALSE(dlg->FormMouseWheel()) << "no exclusion page yet";
    dlg->SelectTab(TFrmGobleSettings::tabExclusion);
    Pump(50);
    dlg->SetFocus();
    Pump(30);
    ASSERT_FALSE(dlg->Exclusion->tvexlist->Focused());
    testinput::Wheel(*dlg, POINT{20, 20}, -1);
    EXPECT_TRUE(dlg->Exclusion->tvexlist->Focused());
    dlg->SelectTab(TFrmGobleSettings::tabGeneral);
    Pump(30);
    EXPECT_FALSE(dlg->FormMouseWheel()) << "the page is hidden";
}

// An entry added and one removed stay through a visit of another tab (clicked on the strip), and
// the close question still counts them; Save stores them (the page read the list again at every
// showing, so a look at another tab dropped both without a word).
TEST_F(SettingsDialog, ExclusionTabKeepsUnsavedChangesAcrossTabs) {
    PlantExclusions(L"Type=*.bak\r\nType=*.old\r\n");
    Open(TFrmGobleSettings::tabExclusion);
    Typed = {L"*.new"};
    ClickRootButton(TFrmExclusion::rootType);
    TKelmTVItem* old = dlg->Exclusion->Roots[TFrmExclusion::rootType]->GetItem(1);
    ASSERT_EQ(old->Caption, L"*.old");
    // The remove mark at the row's right end (20 wide, 40 from the tree's right edge) clicked.
    kelm::TKelmTreeView* tree = dlg->Exclusion->tvexlist;
    testinput::Click(*tree, POINT{tree->Width() - 40 - 10, (old->ItemRect.top + old->ItemRect.bottom) / 2});
    const std::vector<std::wstring> entered{L"*.bak", L"*.new"};
    ASSERT_EQ(dlg->Exclusion->Entries(TFrmExclusion::rootType), entered);
    testinput::Click(*dlg->Tabs[TFrmGobleSettings::tabGeneral]);
    testinput::Click(*dlg->Tabs[TFrmGobleSettings::tabExclusion]);
    ASSERT_TRUE(dlg->Exclusion->Visible());
    EXPECT_EQ(dlg->Exclusion->Entries(TFrmExclusion::rootType), entered);
    EXPECT_TRUE(dlg->HasUnsavedChanges());
    Shot(L"settings_exclusion_after_tab_visit");
    Save();
    EXPECT_EQ(FileLines(Data(L"exclusions.dat")), (std::vector<std::wstring>{L"Type=*.bak", L"Type=*.new"}));
}

// Keyboard only: Tab reaches the list, Down marks the groups one by one, Space presses the marked
// group's button (its input dialog answers), Down reaches the new entry and Delete removes it (the
// buttons and remove marks drawn in the list were for the mouse alone).
TEST_F(SettingsDialog, ExclusionEntriesAreAddedAndRemovedFromTheKeyboard) {
    PlantExclusions(L"Type=*.bak\r\n");
    Open(TFrmGobleSettings::tabExclusion);
    TFrmExclusion* e = dlg->Exclusion;
    testinput::Focus(*dlg);
    for (int i = 0; i < 30 && !e->tvexlist->Focused(); ++i) testinput::Key(VK_TAB);
    ASSERT_TRUE(e->tvexlist->Focused()) << "Tab reaches the list";
    // Folder, File, Type: the third Down marks the Type group.
    for (int i = 0; i < 3; ++i) testinput::Key(VK_DOWN);
    ASSERT_EQ(e->KeyRow(), e->Roots[TFrmExclusion::rootType]);
    EXPECT_TRUE(e->Roots[TFrmExclusion::rootType]->Selected);
    Typed = {L"*.new"};
    testinput::Key(VK_SPACE);
    ASSERT_EQ(Prompts.size(), 1u) << "Space presses the marked group's button";
    EXPECT_EQ(e->Entries(TFrmExclusion::rootType), (std::vector<std::wstring>{L"*.bak", L"*.new"}));
    testinput::Key(VK_DOWN);
    testinput::Key(VK_DOWN);
    ASSERT_NE(e->KeyRow(), nullptr);
    EXPECT_EQ(e->KeyRow()->Caption, L"*.new");
    Shot(L"settings_exclusion_keyboard");
    testinput::Key(VK_DELETE);
    EXPECT_EQ(e->Entries(TFrmExclusion::rootType), std::vector<std::wstring>{L"*.bak"});
    ASSERT_NE(e->KeyRow(), nullptr) << "the row that took its place is marked";
    EXPECT_EQ(e->KeyRow(), e->Roots[TFrmExclusion::rootKey]);
    // Delete on a group removes nothing.
    testinput::Key(VK_DELETE);
    EXPECT_EQ(e->Entries(TFrmExclusion::rootType), std::vector<std::wstring>{L"*.bak"});
    testinput::Key(VK_UP);
    testinput::Key(VK_DELETE);
    EXPECT_TRUE(e->Entries(TFrmExclusion::rootType).empty());
    Save();
    EXPECT_TRUE(FileLines(Data(L"exclusions.dat")).empty());
}

// ---- Checkup settings page ----------------------------------------------------------------------

TEST_F(SettingsDialog, CheckupPageWritesTheUntickedItemsAndTheDefaultPreset) {
    Open(TFrmGobleSettings::tabCheckup);
    TFrmExamCustom* x = dlg->Checkup;
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->tvitem->GetCount(), 6);
    EXPECT_EQ(static_cast<TFrmExamCustom::TRootInfo*>(x->tvitem->GetItem(0)->Data)->Kind, TFrmExamCustom::akPrivacy);
    TKelmTVItem* reg = x->RootOfKind(TFrmExamCustom::akRegistry);
    ASSERT_NE(reg, nullptr);
    ASSERT_GT(reg->GetCount(), 15);
    x->RootOfKind(TFrmExamCustom::akRegistry)->SetExpanded(true);
    Shot(L"settings_checkup");
    // Every box ticked: the file holds the one category that matches nothing.
    for (int i = 0; i < x->tvitem->GetCount(); ++i)
        for (int k = 0; k < x->tvitem->GetItem(i)->GetCount(); ++k) x->tvitem->GetItem(i)->GetItem(k)->SetCheckState(kelm::csChecked);
    dlg->SaveAllPages();
    const std::wstring file = Data(L"CheckupExclude.lst");
    {
        classlib::TMemIniFile ini(file);
        classlib::TStringList sections, keys;
        ini.ReadSections(sections);
        EXPECT_EQ(sections.Items(), std::vector<std::wstring>{L"RegType"});
        ini.ReadSection(L"RegType", keys);
        EXPECT_EQ(keys.Items(), std::vector<std::wstring>{L"20"});
    }
    // What is off by default and now ticked is kept in the administrators' store, nowhere else.
    {
        const std::vector<std::wstring> chosen = uChangeRecords::GuardedList(uExamBase::kChosenListName);
        for (const wchar_t* want : {L"RegType=0", L"RegType=1", L"RegType=13", L"RegType=15", L"SafeItem=RemoteDesktop",
                                    L"TrashType=WinInstallerCache"})
            EXPECT_EQ(std::count(chosen.begin(), chosen.end(), std::wstring(want)), 1) << classlib::WideToUtf8(want);
        EXPECT_EQ(std::count(chosen.begin(), chosen.end(), std::wstring(L"RegType=5")), 0) << "on by default";
    }
    EXPECT_EQ(Host().CheckupReloads, 1);
    // Registry category 13 unticked: its number under RegType; read back by a new dialog.
    TKelmTVItem* cat13 = nullptr;
    for (int k = 0; k < reg->GetCount(); ++k)
        if (x->ChildOf(reg->GetItem(k))->Category == 13) cat13 = reg->GetItem(k);
    ASSERT_NE(cat13, nullptr);
    cat13->SetCheckState(kelm::csUnchecked);
    Save();
    {
        classlib::TMemIniFile ini(file);
        classlib::TStringList keys;
        ini.ReadSection(L"RegType", keys);
        EXPECT_EQ(keys.Items(), std::vector<std::wstring>{L"13"});
    }
    CloseDialog();
    Open(TFrmGobleSettings::tabCheckup);
    x = dlg->Checkup;
    reg = x->RootOfKind(TFrmExamCustom::akRegistry);
    for (int k = 0; k < reg->GetCount(); ++k)
        EXPECT_EQ(reg->GetItem(k)->CheckState == kelm::csChecked, x->ChildOf(reg->GetItem(k))->Category != 13);
    // "Default": privacy rows keep their ticks; registry 0, 1, 13, 15 and the remote desktop check off.
    TKelmTVItem* privacy = x->RootOfKind(TFrmExamCustom::akPrivacy);
    ASSERT_GT(privacy->GetCount(), 0);
    privacy->GetItem(0)->SetCheckState(kelm::csUnchecked);
    // "Default" from the menu a right click on the tree opens.
    const RECT row = x->tvitem->GetItem(0)->ItemRect;
    testinput::RightClick(*x->tvitem, POINT{row.left + 40, (row.top + row.bottom) / 2});
    ASSERT_TRUE(x->pm1->Shown());
    ASSERT_TRUE(testinput::ClickMenuItem(*x->pm1, L"Default"));
    EXPECT_EQ(privacy->GetItem(0)->CheckState, kelm::csUnchecked);
    for (int k = 0; k < reg->GetCount(); ++k) {
        const int c = x->ChildOf(reg->GetItem(k))->Category;
        EXPECT_EQ(reg->GetItem(k)->CheckState == kelm::csChecked, c != 0 && c != 1 && c != 13 && c != 15) << c;
    }
    TKelmTVItem* sec = x->RootOfKind(TFrmExamCustom::akSecurity);
    for (int k = 0; k < sec->GetCount(); ++k)
        EXPECT_EQ(sec->GetItem(k)->CheckState == kelm::csChecked, x->ChildOf(sec->GetItem(k))->Name != L"RemoteDesktop");
    EXPECT_TRUE(dlg->Changed);
    Save();
    classlib::TMemIniFile ini(file);
    classlib::TStringList keys;
    ini.ReadSection(L"PrivacyItem", keys);
    EXPECT_EQ(keys.Count(), 1);
    EXPECT_EQ(keys[0], x->ChildOf(privacy->GetItem(0))->Name);
}

// A right release over a row of the checkup tree, or over its empty area below the last row, opens
// its menu.
// Keyboard only: Tab reaches the list, Down marks the first group, Space opens it, Down marks its
// first item and Space flips its tick and marks the dialog changed (the list answered the mouse
// alone); Up and Space close the group again.
TEST_F(SettingsDialog, CheckupItemsAreTickedFromTheKeyboard) {
    Open(TFrmGobleSettings::tabCheckup);
    TFrmExamCustom* x = dlg->Checkup;
    ASSERT_NE(x, nullptr);
    TKelmTVItem* first = x->tvitem->GetItem(0);
    ASSERT_GT(first->GetCount(), 0);
    first->SetExpanded(false);
    x->tvitem->Redraw();
    testinput::Focus(*dlg);
    for (int i = 0; i < 30 && !x->tvitem->Focused(); ++i) testinput::Key(VK_TAB);
    ASSERT_TRUE(x->tvitem->Focused()) << "Tab reaches the list";
    testinput::Key(VK_DOWN);
    ASSERT_EQ(x->KeyRow(), first);
    testinput::Key(VK_SPACE);
    EXPECT_TRUE(first->Expanded) << "Space opens the marked group";
    testinput::Key(VK_DOWN);
    TKelmTVItem* item = first->GetItem(0);
    ASSERT_EQ(x->KeyRow(), item);
    const bool was = item->CheckState == kelm::csChecked;
    testinput::Key(VK_SPACE);
    EXPECT_EQ(item->CheckState == kelm::csChecked, !was);
    EXPECT_TRUE(dlg->HasUnsavedChanges());
    Shot(L"settings_checkup_keyboard");
    testinput::Key(VK_SPACE);
    EXPECT_EQ(item->CheckState == kelm::csChecked, was) << "Space again ticks it back";
    testinput::Key(VK_UP);
    testinput::Key(VK_SPACE);
    EXPECT_FALSE(first->Expanded) << "Space closes the marked group";
}

TEST_F(SettingsDialog, CheckupMenuOpensOnARightReleaseOverTheTree) {
    Open(TFrmGobleSettings::tabCheckup);
    TFrmExamCustom* x = dlg->Checkup;
    kelm::TKelmTreeView* tree = x->tvitem;
    ASSERT_GT(tree->GetCount(), 0);
    const RECT last = tree->GetItem(tree->GetCount() - 1)->ItemRect;
    ASSERT_LT(last.bottom + 20, tree->Height()) << "the tree has room below its last row";
    const struct {
        const char* What;
        POINT At;
    } cases[] = {
        {"below the last row", {40, last.bottom + 15}},
        {"over the last row", {40, (last.top + last.bottom) / 2}},
    };
    for (const auto& c : cases) {
        testinput::RightClick(*tree, c.At);
        EXPECT_TRUE(x->pm1->Shown()) << c.What;
        x->pm1->CloseMenu(false);
        testinput::Settle();
    }
}

// ---- Tray settings page -------------------------------------------------------------------------

TEST_F(SettingsDialog, TrayPageRoundTripsThroughConfigTrayIniAndKeepsOtherKeys) {
    TfrmTraySetting::SensorSource() = [] {
        TfrmTraySetting::TSensors s;
        s.Board = true;
        s.Disk = true;
        return s;
    };
    const std::wstring file = Data(L"config_tray.ini");
    testsupport::TempDir unused;
    {
        std::wstring text = L"[General]\r\nStayOnTop=1\r\nFloatX=77\r\nMemValue=10\r\nAsistMsg=0\r\nShowTipS=8\r\n";
        classlib::TStringList l;
        l.SetText(text);
        ASSERT_TRUE(l.SaveToFile(file));
    }
    Open(TFrmGobleSettings::tabTray);
    TfrmTraySetting* t = dlg->Tray;
    ASSERT_NE(t, nullptr);
    WaitForTipList();
    EXPECT_EQ(t->TipCodes, (std::vector<int>{128, 16, 8}));
    EXPECT_EQ(t->cbbTips->Getindex(), 2);
    EXPECT_EQ(t->dtbr1->Position(), 20);   // 10 is held within 20..99
    EXPECT_EQ(t->lbl3->Caption(), L"20%");
    EXPECT_TRUE(t->ckbx4->Checked());
    EXPECT_FALSE(t->ckbx3->Checked());
    // The box names the running program by its own title, whole on the page.
    EXPECT_EQ(t->ckbx4->Caption(), std::wstring(L"Display floating window automatically when running ") +
                                       ProductNames::Names().AppTitle);
    EXPECT_LT(t->ckbx4->Left() + t->ckbx4->Width(), t->pnlwork->Width()) << "the caption is cut at the page's edge";
    Shot(L"settings_tray");
    // Dragging the slider ticks auto-optimisation; the user unticks it again by a click on its box.
    ASSERT_TRUE(testinput::DragTrackBarThumb(*t->dtbr1, 60));
    EXPECT_EQ(t->dtbr1->Position(), 60);
    EXPECT_TRUE(t->ckbx3->Checked());
    EXPECT_EQ(t->lbl3->Caption(), L"60%");
    testinput::Click(*t->ckbx3, POINT{6, t->ckbx3->Height() / 2});
    testinput::Click(*t->ckbx4, POINT{6, t->ckbx4->Height() / 2});
    EXPECT_FALSE(t->ckbx3->Checked());
    EXPECT_FALSE(t->ckbx4->Checked());
    ASSERT_TRUE(testinput::PickComboRow(*t->cbbTips, 1));
    EXPECT_TRUE(dlg->HasUnsavedChanges()) << "the close question counts this page's changes as every page's";
    Save();
    EXPECT_FALSE(dlg->HasUnsavedChanges()) << "what was saved is no unsaved change";
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"MemValue", -1, file.c_str()), 60u);
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"AutoOp", -1, file.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"ShowFloatWnd", -1, file.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"ShowTipS", -1, file.c_str()), 16u);
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"AsistMsg", -1, file.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"StayOnTop", -1, file.c_str()), 1u);
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"FloatX", -1, file.c_str()), 77u);
}

// Leaving the Tray Icon tab and coming back (by clicks on the strip): what was entered there stays
// (it was read from the file again and so dropped without a word), and the close question counts it;
// with nothing entered, the page shows the file as the tray program left it meanwhile.
TEST_F(SettingsDialog, TrayTabKeepsWhatWasEnteredAndOtherwiseShowsTheFileAgain) {
    const std::wstring file = Data(L"config_tray.ini");
    WritePrivateProfileStringW(L"General", L"MemValue", L"60", file.c_str());
    WritePrivateProfileStringW(L"General", L"ShowFloatWnd", L"1", file.c_str());
    auto visitGeneral = [&] {
        testinput::Click(*dlg->Tabs[TFrmGobleSettings::tabGeneral]);
        testinput::Click(*dlg->Tabs[TFrmGobleSettings::tabTray]);
        ASSERT_TRUE(dlg->Tray->Visible());
    };
    // Entered: the slider moved, the floating window's box unticked.
    Open(TFrmGobleSettings::tabTray);
    WaitForTipList();
    TfrmTraySetting* t = dlg->Tray;
    ASSERT_TRUE(testinput::DragTrackBarThumb(*t->dtbr1, 90));
    ClickOn(t->ckbx4);
    ASSERT_FALSE(t->ckbx4->Checked());
    visitGeneral();
    EXPECT_EQ(t->dtbr1->Position(), 90);
    EXPECT_EQ(t->lbl3->Caption(), L"90%");
    EXPECT_FALSE(t->ckbx4->Checked());
    EXPECT_TRUE(dlg->HasUnsavedChanges());
    Shot(L"settings_tray_after_tab_visit");
    Save();
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"MemValue", -1, file.c_str()), 90u);
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"ShowFloatWnd", -1, file.c_str()), 0u);
    CloseDialog();
    // Nothing entered: the tray program's change made while another tab was shown is what the page
    // shows, and no close question follows.
    Open(TFrmGobleSettings::tabTray);
    WaitForTipList();
    testinput::Click(*dlg->Tabs[TFrmGobleSettings::tabGeneral]);
    WritePrivateProfileStringW(L"General", L"ShowFloatWnd", L"1", file.c_str());
    testinput::Click(*dlg->Tabs[TFrmGobleSettings::tabTray]);
    EXPECT_TRUE(dlg->Tray->ckbx4->Checked());
    EXPECT_EQ(dlg->Tray->dtbr1->Position(), 90);
    EXPECT_FALSE(dlg->HasUnsavedChanges());
}

// The tray's file lies in the data folder, which every process of the user can write: its name made a
// second name of a file elsewhere is replaced by the saved settings, never written through.
TEST_F(SettingsDialog, TrayPageSaveReplacesASecondNameOfAnotherFile) {
    testsupport::TempDir elsewhere;
    const std::string precious = "[General]\r\nMemValue=33\r\n";
    const std::wstring other = elsewhere.WriteBytes(L"other.ini", precious);
    const std::wstring file = Data(L"config_tray.ini");
    if (!testsupport::PlantSecondName(file, other)) GTEST_SKIP() << "this system makes no counted second names";
    Open(TFrmGobleSettings::tabTray);
    WaitForTipList();
    ASSERT_TRUE(testinput::DragTrackBarThumb(*dlg->Tray->dtbr1, 60));
    Save();
    EXPECT_EQ(ReadBytes(other), precious);
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"MemValue", -1, file.c_str()), 60u);
}

// Keyboard only: Tab reaches the threshold slider, the arrows move it as a drag does (the percent
// follows, auto-optimisation is ticked, the close question counts it), and Save stores it.
TEST_F(SettingsDialog, TrayThresholdIsSetFromTheKeyboard) {
    const std::wstring file = Data(L"config_tray.ini");
    WritePrivateProfileStringW(L"General", L"MemValue", L"75", file.c_str());
    Open(TFrmGobleSettings::tabTray);
    WaitForTipList();
    TfrmTraySetting* t = dlg->Tray;
    testinput::Focus(*dlg);
    for (int i = 0; i < 30 && !t->dtbr1->Focused(); ++i) testinput::Key(VK_TAB);
    ASSERT_TRUE(t->dtbr1->Focused()) << "Tab reaches the slider";
    ASSERT_FALSE(t->ckbx3->Checked());
    for (WORD k : {VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_LEFT}) testinput::Key(k);
    EXPECT_EQ(t->dtbr1->Position(), 77);
    EXPECT_EQ(t->lbl3->Caption(), L"77%");
    EXPECT_TRUE(t->ckbx3->Checked()) << "moving the slider ticks auto-optimization";
    EXPECT_TRUE(dlg->HasUnsavedChanges());
    Shot(L"settings_tray_keyboard");
    testinput::Key(VK_RETURN);   // the dialog's default button: Save
    Pump(50);
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"MemValue", -1, file.c_str()), 77u);
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"AutoOp", -1, file.c_str()), 1u);
}

TEST_F(SettingsDialog, TrayPageWithoutSensorsOffersOnlyCpuUsage) {
    WritePrivateProfileStringW(L"General", L"ShowTipS", L"32", Data(L"config_tray.ini").c_str());
    Open(TFrmGobleSettings::tabTray);
    WaitForTipList();
    EXPECT_EQ(dlg->Tray->TipCodes, std::vector<int>{128});
    EXPECT_EQ(dlg->Tray->cbbTips->Getindex(), -1);
    EXPECT_EQ(dlg->Tray->cbbTips->Text(), L"") << "no entry chosen shows none";
    // The stored code stays when no entry is chosen.
    Save();
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"ShowTipS", -1, Data(L"config_tray.ini").c_str()), 32u);
}

// "Customize Floating Window" is never left greyed and empty: "CPU Usage" is offered from the
// first showing, while the sensors are still read (the page says so); the temperatures join it when
// the reading ends, and a failed reading says why. A choice made meanwhile stays and is saved.
TEST_F(SettingsDialog, TrayReadingsListOffersCpuUsageWhileTheSensorsAreReadAndSaysWhyOneFailed) {
    struct Case {
        const char* name;
        int outcome;   // 1 the sensors read (processor and disk), 2 a failed reading
        std::vector<int> codes;
        const wchar_t* note;   // what the page says below the list at the end; empty: nothing
    };
    const Case cases[] = {
        {"read", 1, {128, 32, 8}, L""},
        {"failed", 2, {128}, L"No temperature can be offered: the sensor service did not answer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reading waits until the test lets it end, on the worker as the real one.
        auto outcome = std::make_shared<std::atomic<int>>(0);
        struct Release {
            std::shared_ptr<std::atomic<int>> o;
            ~Release() {
                int pending = 0;
                o->compare_exchange_strong(pending, 1);
            }
        } release{outcome};
        TfrmTraySetting::SensorSource() = [outcome] {
            while (outcome->load() == 0) Sleep(5);
            if (outcome->load() == 2) throw std::runtime_error("the sensor service did not answer");
            TfrmTraySetting::TSensors s;
            s.Cpu = true;
            s.Disk = true;
            return s;
        };
        const std::wstring file = Data(L"config_tray.ini");
        WritePrivateProfileStringW(L"General", L"ShowTipS", L"32", file.c_str());
        Open(TFrmGobleSettings::tabGeneral);
        testinput::Click(*dlg->Tabs[TFrmGobleSettings::tabTray]);
        TfrmTraySetting* t = dlg->Tray;
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(t->Visible());
        // Reading: "CPU Usage" is there and can be chosen; the page says the sensors are being read.
        Pump(100);
        EXPECT_FALSE(t->TipListFilled());
        EXPECT_TRUE(t->cbbTips->Enabled());
        ASSERT_EQ(t->TipCodes, std::vector<int>{128});
        EXPECT_EQ(t->cbbTips->GetItem(0)->Caption, L"CPU Usage");
        // The stored processor temperature is not offered yet: nothing chosen, no entry's text shown.
        EXPECT_EQ(t->cbbTips->Getindex(), -1);
        EXPECT_EQ(t->cbbTips->Text(), L"");
        EXPECT_TRUE(t->lblTipState->Visible());
        EXPECT_EQ(t->lblTipState->Caption(), L"Reading the temperature sensors...");
        Shot(std::wstring(L"settings_tray_reading_") + (c.outcome == 1 ? L"read" : L"failed"));
        ASSERT_TRUE(testinput::PickComboRow(*t->cbbTips, 0));
        EXPECT_EQ(t->cbbTips->Getindex(), 0);
        // The reading ends.
        outcome->store(c.outcome);
        ASSERT_TRUE(PumpUntil([&] { return t->TipListFilled(); }, 10000));
        EXPECT_EQ(t->TipCodes, c.codes);
        EXPECT_TRUE(t->cbbTips->Enabled());
        EXPECT_EQ(t->cbbTips->Getindex(), 0) << "the choice made while reading stays";
        EXPECT_EQ(t->lblTipState->Visible(), c.note[0] != 0);
        if (c.note[0]) EXPECT_EQ(t->lblTipState->Caption(), c.note);
        Shot(std::wstring(L"settings_tray_") + (c.outcome == 1 ? L"read" : L"failed"));
        EXPECT_TRUE(dlg->HasUnsavedChanges()) << "CPU usage chosen over the stored processor temperature";
        Save();
        EXPECT_EQ(GetPrivateProfileIntW(L"General", L"ShowTipS", -1, file.c_str()), 128u);
        CloseDialog();
    }
}

// ---- The dialog ---------------------------------------------------------------------------------

TEST_F(SettingsDialog, CancelAndNoToTheCloseQuestionLeaveEveryFileByteIdentical) {
    testsupport::TempDir work;
    CreateDirectoryW((work.Path() + L"\\New").c_str(), nullptr);
    Host().SaveMainSettings();
    PlantExclusions(L"CustomFolder=E:\\Empty\\\r\nType=*.bak\r\n");
    WritePrivateProfileStringW(L"General", L"MemValue", L"50", Data(L"config_tray.ini").c_str());
    {
        classlib::TStringList l;
        l.SetText(L"[RegType]\r\n3=\r\n");
        l.SaveToFile(Data(L"CheckupExclude.lst"));
    }
    const std::vector<std::wstring> files = {Data(L"config.ini"), Data(L"exclusions.dat"), Data(L"config_tray.ini"),
                                             Data(L"CheckupExclude.lst")};
    std::vector<std::string> before;
    for (const auto& f : files) before.push_back(ReadBytes(f));
    // Changes on every page, then Cancel; then the same with "No" to the close question.
    for (int round = 0; round < 2; ++round) {
        Open(TFrmGobleSettings::tabGeneral);
        dlg->General->chkstartup->SetChecked(false);
        dlg->General->MarkChanged();
        dlg->SelectTab(TFrmGobleSettings::tabClean);
        dlg->Clean->cksafe->SetChecked(true);
        dlg->Clean->rddeep->SetChecked(true);
        Paths = {work.Path() + L"\\New"};
        Host().Answers = {6};
        const int rows = dlg->Clean->lstfolders->GetCount();
        testinput::Click(*dlg->Clean->btnadd);
        ASSERT_EQ(dlg->Clean->lstfolders->GetCount(), rows + 1);
        dlg->SelectTab(TFrmGobleSettings::tabExclusion);
        Typed = {L"*.zzz"};
        ClickRootButton(TFrmExclusion::rootType);
        dlg->SelectTab(TFrmGobleSettings::tabCheckup);
        dlg->Checkup->ApplyDefaults();
        dlg->SelectTab(TFrmGobleSettings::tabTray);
        WaitForTipList();
        dlg->Tray->dtbr1->SetPosition(95);
        EXPECT_TRUE(dlg->Changed);
        Host().Boxes.clear();
        if (round == 0) {
            Cancel();
            EXPECT_TRUE(Host().Boxes.empty());   // Cancel asks nothing
        } else {
            Host().Answers = {7};
            PostMessageW(dlg->Handle(), WM_CLOSE, 0, 0);
            Pump(100);
            ASSERT_EQ(Host().Boxes.size(), 1u);
            EXPECT_EQ(Host().Boxes[0].Text, L"Do you want to save changes?");
            EXPECT_EQ(Host().Boxes[0].Buttons, 3);
        }
        EXPECT_EQ(dlg->SaveCount, 0);
        CloseDialog();
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(ReadBytes(files[i]), before[i]) << classlib::WideToUtf8(files[i]) << " round " << round;
    }
    EXPECT_EQ(Host().MainSettingsSaves, 1);
}

// One rule for every page: closing the dialog without Save asks about what a user changed on any
// page (by the mouse, on the Tray Icon page as on the General page), and asks nothing when each page
// only was looked at.
TEST_F(SettingsDialog, ClosingWithoutSaveAsksAboutAChangeOnEveryPageAlike) {
    auto closeByHand = [&] {
        // The frame's close button when it has one, else Esc (which closes as that button does).
        if (dlg->dfrm1->BtnClose && dlg->dfrm1->BtnClose->Visible()) {
            testinput::Click(*dlg->dfrm1->BtnClose);
        } else {
            testinput::Focus(*dlg);
            testinput::Key(VK_ESCAPE);
        }
        Pump(100);
    };
    struct Case {
        const char* what;
        int tab;
        std::function<void(TFrmGobleSettings&)> change;
    } cases[] = {
        {"tray auto-optimization", TFrmGobleSettings::tabTray,
         [this](TFrmGobleSettings& d) { ClickOn(d.Tray->ckbx3); }},
        {"tray floating window", TFrmGobleSettings::tabTray,
         [this](TFrmGobleSettings& d) { ClickOn(d.Tray->ckbx4); }},
        {"general notice", TFrmGobleSettings::tabGeneral,
         [this](TFrmGobleSettings& d) { ClickOn(d.General->chkbrisa); }},
        {"cleaner safe scan", TFrmGobleSettings::tabClean,
         [this](TFrmGobleSettings& d) { ClickOn(d.Clean->cksafe); }},
        {"boot booster location", TFrmGobleSettings::tabBooster, [this](TFrmGobleSettings& d) {
             ClickOn(d.Booster->chkauto->Checked() ? d.Booster->chkSet : d.Booster->chkauto);
         }},
    };
    auto loaded = [&](int tab) {
        if (tab == TFrmGobleSettings::tabTray) WaitForTipList();
        if (tab == TFrmGobleSettings::tabBooster) ASSERT_TRUE(PumpUntil([&] { return dlg->Booster->Geo != nullptr; }, 5000));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only looked at: no question.
        Open(c.tab);
        loaded(c.tab);
        Host().Boxes.clear();
        closeByHand();
        EXPECT_TRUE(Host().Boxes.empty());
        CloseDialog();
        // Changed: the question, and "No" stores nothing.
        Open(c.tab);
        loaded(c.tab);
        c.change(*dlg);
        EXPECT_TRUE(dlg->HasUnsavedChanges());
        Host().Boxes.clear();
        Host().Answers = {7};
        closeByHand();
        ASSERT_EQ(Host().Boxes.size(), 1u);
        EXPECT_EQ(Host().Boxes[0].Text, L"Do you want to save changes?");
        EXPECT_EQ(dlg->SaveCount, 0);
        CloseDialog();
    }
}

TEST_F(SettingsDialog, YesToTheCloseQuestionSaves) {
    Open(TFrmGobleSettings::tabGeneral);
    dlg->General->chkstartup->SetChecked(false);
    // A click on the box marks the change.
    ClickOn(dlg->General->chkstartup);
    ASSERT_TRUE(dlg->Changed);
    Host().Answers = {6};
    PostMessageW(dlg->Handle(), WM_CLOSE, 0, 0);
    Pump(100);
    EXPECT_EQ(dlg->SaveCount, 1);
    EXPECT_FALSE(dlg->Changed);
    EXPECT_EQ(Host().MainSettingsSaves, 1);
}

TEST_F(SettingsDialog, SaveStoresOnlyOpenedPagesAndAlwaysTellsTheTray) {
    PlantExclusions(L"Type=*.bak\r\n");
    WritePrivateProfileStringW(L"General", L"MemValue", L"50", Data(L"config_tray.ini").c_str());
    const std::string exclusions = ReadBytes(Data(L"exclusions.dat")), tray = ReadBytes(Data(L"config_tray.ini"));
    {
        // The tray program of the program folder (the stand-in copied there under its name) is told;
        // a window of the tray's class in another program (this test's own) is not.
        TFakeTray fake;
        ASSERT_NE(fake.Wnd, nullptr);
        testsupport::ListeningPeer trayProgram(msg::kTrayWindowClass, Data(L"tray.log"),
                                               Host().ProgramFolder() + L"CorvaneTray.exe");
        ASSERT_NE(trayProgram.Window(), nullptr);
        g_trayNotices = 0;
        Open(TFrmGobleSettings::tabGeneral);
        EXPECT_EQ(dlg->Clean, nullptr);
        Save();
        Pump(50);
        EXPECT_EQ(trayProgram.Settled(), "2041 0 0\n");
        EXPECT_EQ(g_trayNotices, 0) << "the other program's window was told nothing";
        EXPECT_EQ(Host().MainSettingsSaves, 1);
        EXPECT_EQ(ReadBytes(Data(L"exclusions.dat")), exclusions);
        EXPECT_EQ(ReadBytes(Data(L"config_tray.ini")), tray);
        EXPECT_FALSE(Exists(Data(L"CheckupExclude.lst")));
        CloseDialog();
    }
    // Without a tray program: saved, nothing posted.
    Open(TFrmGobleSettings::tabExclusion);
    EXPECT_FALSE(dlg->NotifyTrayProgram());
    Save();
    EXPECT_EQ(Host().MainSettingsSaves, 1);
    EXPECT_EQ(dlg->SaveCount, 1);
}

// A click on each tab button shows its page alone.
TEST_F(SettingsDialog, EveryTabShowsItsPage) {
    Open(TFrmGobleSettings::tabGeneral);
    const wchar_t* names[] = {L"settings_tab_general",  L"settings_tab_clean",   L"settings_tab_exclusion",
                              L"settings_tab_checkup",  L"settings_tab_tray",    L"settings_tab_sysprotect",
                              L"settings_tab_booster"};
    for (int t = TFrmGobleSettings::kTabCount - 1; t >= 0; --t) {
        testinput::Click(*dlg->Tabs[t]);
        if (t == TFrmGobleSettings::tabTray) WaitForTipList();
        ASSERT_NE(dlg->PageOf(t), nullptr) << t;
        EXPECT_TRUE(dlg->PageOf(t)->Visible()) << t;
        for (int o = 0; o < TFrmGobleSettings::kTabCount; ++o)
            if (o != t && dlg->PageOf(o)) {
                EXPECT_FALSE(dlg->PageOf(o)->Visible()) << t << " " << o;
            }
        EXPECT_EQ(dlg->SelectedTab(), t);
        Shot(names[t]);
    }
}

}  // namespace
