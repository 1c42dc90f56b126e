// The pictures of the main window as a user sees them: the caption buttons, the tools of the home
// page and the tabs of every section show the drawing that means their thing, taken on screen and
// compared with the picture rendered from the icon set.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Controls/Kelm/KelmListView.h"
#include "app/AppArt.h"
#include "app/DialogSeam.h"
#include "app/FrmKQMain.h"
#include "app/SystemWork.h"
#include "app/cleaner/uTabSysClean.h"
#include "app/home/uHome.h"
#include "app/home/uTools.h"
#include "app/monitor/uTabSysMon.h"
#include "app/privacy/uTabPrivacy.h"
#include "app/shell/SectionShell.h"
#include "app/tuneup/UTabsysTune.h"
#include "classlib/SysUtils.h"
#include "public/ProductInfo.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/NoSystemWork.h"
#include "tests/support/InputDriver.h"
#include "tests/support/PictureCheck.h"
#include "tests/support/TestSupport.h"

using namespace classlib;
using namespace kelmtest;

namespace {

// What each tool of the tools page shows.
const std::map<std::wstring, const char*> kToolPictures = {
    {L"PrivacyErase", "tool.privacy_eraser"}, {L"BigFile", "tool.big_files"},
    {L"ContextMenu", "tool.context_menu"},    {L"SystemInfo", "tool.system_info"},
    {L"ProcessMon", "tool.process_monitor"},  {L"Startup", "tool.startup"},
    {L"DiskDefrag", "tool.disk_defrag"},      {L"SysSimming", "tool.system_slimming"},
    {L"RegClean", "tool.registry_cleaner"},   {L"CommClean", "tool.common_cleaner"},
    {L"AdvClean", "tool.advanced_cleaner"},   {L"PowerOpt", "tool.tuneup"},
    {L"RegDefrag", "tool.registry_defrag"},   {L"DiskErase", "tool.disk_eraser"},
    {L"FileShredder", "tool.file_shredder"},  {L"PasswordGenerator", "tool.password_generator"},
};

// The screen under Control, with a margin of Pad pixels around it.
TBitmap32 ScreenOf(const TControl& control, int pad = 0) {
    // With no pad, pixel (0, 0) of the grab is the control's own top left corner, so rectangles in
    // the control's coordinates can be used on the bitmap unchanged.
    const POINT at = testinput::ScreenPoint(control, POINT{0, 0});
    return GrabScreen(RECT{at.x - pad, at.y - pad, at.x + control.Width() + pad, at.y + control.Height() + pad});
}

// Expects the screen under Control to show the rendered picture Name at Size somewhere on it.
void ExpectShows(const TControl& control, const char* name, int size, const std::string& what) {
    // Size has to be the one the control draws at: the callers pass 16 for the caption, 20 for
    // section tabs and 26 for the monitor's tabs.
    const TBitmap32 picture = AppArt::SetPicture(name, size);
    // A failed ASSERT leaves this helper alone; the calling test goes on with its next check.
    ASSERT_FALSE(picture.Empty()) << name;
    const TBitmap32 screen = ScreenOf(control);
    const testsupport::TPictureFound found =
        testsupport::FindPicture(screen, RECT{0, 0, screen.Width(), screen.Height()}, picture);
    // A share of 0.9 is enough, so a few differing pixels do not fail the check.
    EXPECT_GE(found.Share, 0.9) << what << " does not show " << name;
}

// Runs the real main window on a temporary program folder, with recorded system work, a test
// registry key and answered dialogs. Those replacements are process-wide, so SetUp installs them
// before the window is made and TearDown takes them back after it is gone.
class MainWindowPictures : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves SetUp and passes over the test body, but TearDown still runs, with
        // main still null.
        if (!AppArt::HasIconSet()) GTEST_SKIP() << "this build has no icon set (scripts/fetch-icon-set.sh)";
        api = std::make_shared<apptest::RecordingSystemWork>();
        SystemWork::SetApi(api);
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path();
        loc.View = key.View();
        ProductInfo::SetProductKeyLocation(loc);
        // Each dialog request is answered at once with result 1, so the run does not wait for a
        // person.
        DialogSeam::SetHandler([](const DialogSeam::TDialogRequest&, DialogSeam::TDialogAnswer& a) {
            a.Result = 1;
            return true;
        });
        // The trailing backslash matters: file names are appended to prog directly.
        prog = dir.Path() + L"\\";
        // CopyFileW does not create folders, so this one must exist before the language file is
        // copied into it.
        CreateDirectoryW((prog + L"Languages").c_str(), nullptr);
        CopyFileW((GetModuleFolder() + L"bin\\Languages\\English.ini").c_str(), (prog + L"Languages\\English.ini").c_str(),
                  FALSE);
        CopyFileW((GetModuleFolder() + L"bin\\vuskdefrag.dll").c_str(), (prog + L"vuskdefrag.dll").c_str(), FALSE);
        dir.WriteBytes(L"config.ini", "[General]\r\nLanguage=English\r\n");
        TStartInfo start;
        start.ProgramFolder = prog;
        start.ExePath = prog + L"Corvane.exe";
        // Made only once the seams, the key's location and the files are in place, so whatever the
        // window reads while it starts comes from them. The fixture owns it.
        main = new TFrmKQMain(start);
        main->Show();
        // The checks read real screen pixels, so the window needs time to handle its messages and
        // paint before the first grab.
        Pump(300);
    }
    void TearDown() override {
        // The window goes first, while its replacements still stand. After a skipped SetUp this
        // deletes null, which does nothing.
        delete main;
        DialogSeam::SetHandler(nullptr);
        SystemWork::SetApi(nullptr);
        ProductInfo::ResetProductKeyLocation();
    }
    void Shot(const std::wstring& name) {
        RECT r;
        GetWindowRect(main->Handle(), &r);
        EXPECT_FALSE(SaveResult(GrabScreen(r), name + L".png").empty());
    }
    // Opens a section as the user does, by a click on its button.
    void OpenSection(kelm::TKelmButton* button) {
        // The section pointers, such as main->Clean, are read by the tests after this returns, so
        // the click and the pump must come first.
        testinput::Click(*button);
        Pump(300);
    }
    // A template because the sections have different shell types; each needs a Tabs member that
    // can be indexed. The pictures are listed in tab order and may not outnumber the tabs.
    template <class Shell>
    void ExpectTabs(Shell* shell, const std::vector<const char*>& pictures, const std::string& section) {
        ASSERT_NE(shell, nullptr) << section;
        for (size_t i = 0; i < pictures.size(); ++i) {
            kelm::TKelmButton* tab = shell->Tabs[i];
            ASSERT_NE(tab, nullptr);
            // The text names the failing tab by its index from zero, as in "cleaner tab 0" for the
            // registry cleaner.
            ExpectShows(*tab, pictures[i], 20, section + " tab " + std::to_string(i));
        }
    }

    // Members outlive TearDown, so the folder and the key are still there while the window is
    // being deleted.
    testsupport::TempDir dir;
    testsupport::TestRegKey key;
    std::wstring prog;
    std::shared_ptr<apptest::RecordingSystemWork> api;
    TFrmKQMain* main = nullptr;
};

}  // namespace

// The set's pictures are drawings: much of their square stays clear, where a lettered badge is one
// opaque colour over nearly all of it.
TEST(Pictures, TheRenderedPicturesAreDrawingsNotLetteredBadges) {
    if (!AppArt::HasIconSet()) GTEST_SKIP() << "this build has no icon set (scripts/fetch-icon-set.sh)";
    struct Case {
        const char* what;
        TBitmap32 picture;
    } cases[] = {
        {"tool 0", AppArt::ToolIcon(0)},          {"tool 11", AppArt::ToolIcon(11)},
        {"tool 1 at 20", AppArt::ToolIcon(1, 20)}, {"backup button", AppArt::TopButtonIcon(1)},
        {"restore button", AppArt::TopButtonIcon(2)}, {"support button", AppArt::TopButtonIcon(0)},
        {"junk group 5", AppArt::CleanGroupIcon(5)}, {"hardware 4", AppArt::HardwareIcon(4)},
        {"checkup area 2", AppArt::AreaIcon(2)},   {"registry category 19", AppArt::RegistryCategoryIcon(19)},
        {"privacy category 1", AppArt::PrivacyCategoryIcon(1)}, {"slimming item 7", AppArt::SlimmingIcon(7)},
        {"tune-up category 3", AppArt::TuneCategoryIcon(3)},  {"monitor tab 0", AppArt::MonitorTabIcon(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.picture.Empty());
        const testsupport::TPictureMake make = testsupport::PictureMake(c.picture);
        // Opaque is a share of the picture: at 32 by 32, which is 1024 pixels, a drawing must have
        // between 52 and 716 opaque ones.
        EXPECT_LT(make.Opaque, 0.7) << "a filled square, as a lettered badge is";
        EXPECT_GT(make.Opaque, 0.05) << "hardly anything drawn";
    }
    // A lettered badge, for comparison, is caught by the same measure.
    TBitmap32 badge(32, 32);
    // The top byte FF is full alpha, so the whole badge is opaque and its share lies well over the
    // limit.
    badge.Clear(0xFF1E6FD9);
    EXPECT_GE(testsupport::PictureMake(badge).Opaque, 0.7);
    // Different things get different drawings.
    auto same = [](const TBitmap32& a, const TBitmap32& b) {
        // Only a's size bounds the loops, so both pictures must be equally large. One differing
        // pixel is enough to tell them apart, and two empty pictures would count as the same.
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x)
                if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
        return true;
    };
    // Starting j at i + 1 compares each pair once and never a picture with itself: 16 tools give
    // 120 pairs.
    for (int i = 0; i < 16; ++i)
        for (int j = i + 1; j < 16; ++j) EXPECT_FALSE(same(AppArt::ToolIcon(i), AppArt::ToolIcon(j))) << i << " " << j;
}

TEST_F(MainWindowPictures, CaptionButtonsAndToolsShowTheirDrawings) {
    // The backup and restore buttons on the caption band.
    ASSERT_TRUE(main->BtnBackup->Visible());
    ExpectShows(*main->BtnBackup, "caption.backup", 16, "the backup button");
    ExpectShows(*main->BtnRestore, "caption.restore", 16, "the restore button");
    // Each tool of the home page's grid, in its cell.
    kelm::TKelmListView* lv = main->Home->Tools->lvtools;
    // An empty list would let the loop below pass without checking anything.
    ASSERT_GT(lv->GetItemCount(), 0);
    // One grab serves all cells, since ItemRect is used in the list's own coordinates.
    const TBitmap32 screen = ScreenOf(*lv);
    for (int i = 0; i < lv->GetItemCount(); ++i) {
        const std::wstring key = TFrmTools::ToolOf(lv->GetItem(i))->Key;
        SCOPED_TRACE(WideToUtf8(key));
        const auto it = kToolPictures.find(key);
        // A tool whose key is not in kToolPictures ends the test here, so a new tool on the page
        // needs an entry there.
        ASSERT_NE(it, kToolPictures.end());
        const RECT cell = lv->GetItem(i)->ItemRect;
        // A cell cut off by the lower edge is passed over too: in a list 400 high, a bottom of 400
        // is checked and 401 is not.
        if (cell.bottom > lv->Height()) continue;   // below the list's visible part
        const TBitmap32 picture = AppArt::SetPicture(it->second, 32);
        // The search stays inside this tool's cell, so the same drawing in a neighbouring cell
        // does not count.
        const testsupport::TPictureFound found = testsupport::FindPicture(screen, cell, picture);
        EXPECT_GE(found.Share, 0.9) << "the cell does not show " << it->second;
    }
    Shot(L"pictures_home");
}

TEST_F(MainWindowPictures, EverySectionsTabsShowTheirToolsDrawings) {
    OpenSection(main->btnsysclean);
    ExpectTabs(main->Clean, {"tool.registry_cleaner", "tool.common_cleaner", "tool.advanced_cleaner",
                             "tool.system_slimming", "tool.big_files"}, "cleaner");
    Shot(L"pictures_cleaner_tabs");
    OpenSection(main->btnsystune);
    ExpectTabs(main->Tune, {"tool.tuneup", "tool.disk_defrag", "tool.registry_defrag", "tool.startup",
                            "tool.context_menu"}, "tune-up");
    Shot(L"pictures_tuneup_tabs");
    OpenSection(main->btnprivacy);
    ExpectTabs(main->Privacy, {"tool.privacy_eraser", "tool.disk_eraser", "tool.file_shredder",
                               "tool.password_generator"}, "privacy");
    Shot(L"pictures_privacy_tabs");
    OpenSection(main->btnsysmon);
    // The monitor's tabs are separate named buttons, so they are checked one by one here, and the
    // pointer needs its own null check before it is followed.
    ASSERT_NE(main->Monitor, nullptr);
    ExpectShows(*main->Monitor->TabBtnProcess, "monitor.processes", 26, "the process monitor tab");
    ExpectShows(*main->Monitor->TabBtnHard, "monitor.hardware", 26, "the hardware tab");
    Shot(L"pictures_monitor_tabs");
}
