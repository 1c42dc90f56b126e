// The dialogs the main window and its sections open: each one centred on the window that owns it,
// wherever that window stands; Tab walks its controls with a visible mark; Enter and Esc answer it as its buttons
// do, from the keyboard as the system delivers it.
#include <gtest/gtest.h>

#include <functional>
#include <cstring>
#include <memory>

#include "app/cleaner/uAdvSettings.h"
#include "app/cleaner/uCustom.h"
#include "app/cleaner/ubfConfig.h"
#include "app/dialogs/UAbout.h"
#include "app/dialogs/UChangeHeader.h"
#include "app/dialogs/uSoftRate.h"
#include "app/dialogs/UCreateBackup.h"
#include "app/dialogs/uRestore.h"
#include "app/home/uSTask.h"
#include "app/settings/UGobleSettings.h"
#include "app/MainSettings.h"
#include "classlib/SysUtils.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/TestPageWindow.h"
#include "tests/app/VuskWindowCheck.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/InputDriver.h"

using namespace kelmtest;

namespace {

// The frame of each dialog, where its controls draw.
kelm::TKelmForm* FrameOf(classlib::TForm& form) {
    for (int i = 0; i < form.ControlCount(); ++i)
        if (auto* f = dynamic_cast<kelm::TKelmForm*>(form.Controls(i))) return f;
    return nullptr;
}

struct TDialogCase {
    const char* Name;
    std::function<classlib::TForm*(classlib::TComponent* owner, IPageHost& host)> Make;
};

const std::vector<TDialogCase>& Dialogs() {
    static const std::vector<TDialogCase> all{
        {"Backup", [](classlib::TComponent* o, IPageHost& h) { return new TFrmBackup(o, h); }},
        {"Restore", [](classlib::TComponent* o, IPageHost& h) { return new TFrmRestore(o, h); }},
        {"About", [](classlib::TComponent* o, IPageHost& h) { return new Tfrmabout(o, h); }},
        {"Schedule", [](classlib::TComponent* o, IPageHost& h) { return new TFrmSchedule(o, h); }},
        {"Settings", [](classlib::TComponent* o, IPageHost& h) { return new TFrmGobleSettings(o, h); }},
        // Opened from the sections' pages.
        {"CustomAreas", [](classlib::TComponent* o, IPageHost& h) { return new TFrmCustom(o, h); }},
        {"BigFileConfig", [](classlib::TComponent* o, IPageHost& h) { return new TFrmBFConfig(o, h); }},
        {"AdvancedSettings", [](classlib::TComponent* o, IPageHost& h) { return new TFrmAdvSettings(o, h); }},
        {"SoftwareRating", [](classlib::TComponent* o, IPageHost& h) { return new TFrmRate(o, h, nullptr); }},
        {"AvatarPicker", [](classlib::TComponent* o, IPageHost& h) { return new UChangeHeader::TFrmChangeHeader(o, h); }},
    };
    return all;
}

// The dotted mark of the control with the focus, on the screen: its first dot is dark.
bool MarkOnScreen(classlib::TControl* c) {
    if (!c || !c->Parent() || !c->Parent()->HandleAllocated()) return false;
    POINT at{c->Left(), c->Top()};
    ClientToScreen(c->Parent()->Handle(), &at);
    const classlib::TBitmap32 shot = GrabScreen(RECT{at.x, at.y, at.x + c->Width(), at.y + c->Height()});
    return !shot.Empty() && (shot.Pixel(2, 2) & 0xFFFFFF) == 0x202020;
}

}  // namespace

// Wherever the main window stands, each dialog opens with its middle on the main window's middle.
TEST(DialogPlace, EveryDialogOpensCentredOnTheMainWindow) {
    apptest::TTestPageWindow win(860, 560);
    const POINT places[] = {{300, 200}, {20, 10}};
    for (const TDialogCase& c : Dialogs()) {
        for (POINT at : places) {
            SCOPED_TRACE(std::string(c.Name) + " with the main window at " + std::to_string(at.x) + "," +
                         std::to_string(at.y));
            SetWindowPos(win.Window().Handle(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            testinput::Settle();
            std::unique_ptr<classlib::TForm> dialog(c.Make(&win.Window(), win.Host));
            dialog->Show();
            testinput::Settle();
            RECT main{}, box{};
            GetWindowRect(win.Window().Handle(), &main);
            GetWindowRect(dialog->Handle(), &box);
            ASSERT_GT(box.right - box.left, 0);
            EXPECT_NEAR((box.left + box.right) / 2, (main.left + main.right) / 2, 1);
            EXPECT_NEAR((box.top + box.bottom) / 2, (main.top + main.bottom) / 2, 1);
            if (at.x == 300) {
                Pump(100);
                // The about box stands on the Vusk frame; the main window test keeps its screen copy.
                if (kelm::TKelmForm* frame = FrameOf(*dialog))
                    SaveResult(*frame->BackBuffer, std::wstring(L"dialog_") +
                                                       std::wstring(c.Name, c.Name + strlen(c.Name)) + L".png");
            }
        }
    }
}

// In every dialog Tab reaches a control and marks it, Shift+Tab comes back, and Esc (also from the
// control with the focus) closes the dialog as cancelled.
TEST(DialogKeys, TabMarksAControlAndEscCancelsEveryDialog) {
    // Folders read as the administrators' alone (this Wine keeps no access lists): the backup
    // dialog's full backup can be made, so it has a control to reach (a choice that cannot work here
    // is greyed and takes no focus).
    testsupport::ScopedFakePathAtUse folders;
    apptest::TTestPageWindow win(860, 560);
    for (const TDialogCase& c : Dialogs()) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<classlib::TForm> dialog(c.Make(&win.Window(), win.Host));
        classlib::TControl* first = nullptr;
        classlib::TControl* back = nullptr;
        bool marked = false;
        testinput::WhenReady([&] { return IsWindowVisible(dialog->Handle()) != FALSE; }, [&] {
            testinput::Focus(*dialog);
            testinput::Key(VK_TAB);
            first = dialog->KeyFocus();
            testinput::Key(VK_TAB);
            testinput::Key(VK_TAB, testinput::kShift);
            back = dialog->KeyFocus();
            if (first && !first->IsWindowed()) {
                // A Kelm frame draws the mark into its back buffer; a Vusk frame paints it to the screen.
                if (kelm::TKelmForm* frame = FrameOf(*dialog)) {
                    const RECT r = kelm::GetRootRectOf(first);
                    marked = frame->BackBuffer->Pixel(r.left + 2, r.top + 2) == 0xFF202020;
                } else {
                    marked = MarkOnScreen(first);
                    RECT r{};
                    GetWindowRect(dialog->Handle(), &r);
                    SaveResult(GrabScreen(r), std::wstring(L"dialog_") + std::wstring(c.Name, c.Name + strlen(c.Name)) +
                                                  L"_tab.png");
                }
            } else {
                marked = first != nullptr;   // an edit shows its own focused frame and caret
            }
            testinput::Key(VK_ESCAPE);
        });
        EXPECT_EQ(dialog->ShowModal(), classlib::mrCancel);
        EXPECT_FALSE(testinput::ActionPending());
        EXPECT_NE(first, nullptr) << "Tab reaches a control";
        EXPECT_EQ(back, first) << "Shift+Tab comes back to it";
        EXPECT_TRUE(marked) << "the control with the focus is marked";
        EXPECT_FALSE(IsWindowVisible(dialog->Handle()));
    }
}

// The schedule dialog: Enter answers OK, from the form or from a control with the focus.
TEST(DialogKeys, EnterAnswersTheScheduleDialogWithOk) {
    apptest::TTestPageWindow win(860, 560);
    TFrmSchedule dialog(&win.Window(), win.Host);
    testinput::WhenReady([&] { return IsWindowVisible(dialog.Handle()) != FALSE; }, [&] {
        testinput::Focus(dialog);
        testinput::Key(VK_RETURN);
    });
    EXPECT_EQ(dialog.ShowModal(), classlib::mrOk);
}

// The about box gives the version as the main window's title does (major.minor and release, here
// "2.13"), with its build; its thanks name what ships from others, spelled as English is.
TEST(AboutBox, ShowsTheTitlesVersionAndWhatShips) {
    apptest::TTestPageWindow win(860, 560);
    Tfrmabout about(&win.Window(), win.Host);
    about.Show();
    testinput::Settle();
    EXPECT_EQ(about.LblVerinfo->Caption(), MainSettings::ShortVersionText(win.Host.Version()) + L" (build 433)");
    EXPECT_EQ(about.LblVerinfo->Caption().rfind(L"2.13 ", 0), 0u);
    EXPECT_EQ(about.lblemail->Caption(), L"Support Email:");
    EXPECT_EQ(about.lblthanks->Caption(), L"Thanks to the following for their contributions:");
    const std::wstring thanks = about.Memo1->Caption();
    for (const wchar_t* part : {L"SQLite", L"PCRE2", L"zlib", L"minizip", L"GeoNames", L"iso-codes"})
        EXPECT_NE(thanks.find(part), std::wstring::npos) << classlib::WideToUtf8(part);
    EXPECT_EQ(thanks.find(L"translators of the language files"), std::wstring::npos);
}

// Both links show their whole addresses, clear of the logo and inside the box.
TEST(AboutBox, ItsLinksShowTheirWholeAddressesBesideTheLogo) {
    apptest::TTestPageWindow win(860, 560);
    Tfrmabout about(&win.Window(), win.Host);
    about.Show();
    // Shown, and its fade-in over: the links have been painted where the box places them.
    PumpUntil([&] { return !(GetWindowLongPtrW(about.Handle(), GWL_EXSTYLE) & WS_EX_LAYERED); }, 5000);
    testinput::Settle();
    SaveResult(apptest::WindowShot(about), L"about_box_links.png");
    const RECT logo = about.imgCorvane->BoundsRect();
    for (vusk::TVuskLabel* link : {about.lblemailinfo, about.lblhomeinfo}) {
        const std::string name = classlib::WideToUtf8(link->Caption());
        ASSERT_FALSE(link->Caption().empty());
        const RECT r = link->BoundsRect();
        EXPECT_FALSE(link->Truncated()) << name << " in " << r.left << "," << r.top << " to " << r.right;
        RECT overlap{};
        EXPECT_FALSE(IntersectRect(&overlap, &r, &logo)) << name << " runs under the logo";
        EXPECT_LE(r.right, about.pnlwork->Width()) << name;
        EXPECT_LT(r.bottom, about.lblthanks->Top() + 1) << name << " stays above the thanks line";
    }
    EXPECT_NE(about.lblhomeinfo->Caption().find(L"vuskorbix.htm"), std::wstring::npos)
        << classlib::WideToUtf8(about.lblhomeinfo->Caption());
}

// The about box from the keyboard: Tab walks its two links, each marked in turn; Enter opens the
// marked one's address; Esc closes the box.
TEST(AboutBox, TabWalksItsLinksAndEnterOpensTheMarkedOne) {
    apptest::TTestPageWindow win(860, 560);
    Tfrmabout about(&win.Window(), win.Host);
    std::vector<std::wstring> opened;
    auto saved = Tfrmabout::OpenAddress();
    Tfrmabout::OpenAddress() = [&opened](HWND, const std::wstring& address) {
        opened.push_back(address);
        return true;
    };
    std::vector<classlib::TControl*> walked;
    std::vector<bool> marks;
    testinput::WhenReady([&] { return IsWindowVisible(about.Handle()) != FALSE; }, [&] {
        testinput::Focus(about);
        for (int i = 0; i < 3; ++i) {
            testinput::Key(VK_TAB);
            walked.push_back(about.KeyFocus());
            marks.push_back(MarkOnScreen(about.KeyFocus()));
            if (i == 1) {
                RECT box{};
                GetWindowRect(about.Handle(), &box);
                SaveResult(GrabScreen(box), L"dialog_About_focus.png");
            }
        }
        testinput::Key(VK_RETURN);   // on the support link, where the walk came round to again
        testinput::Key(VK_TAB, testinput::kShift);
        marks.push_back(MarkOnScreen(about.lblhomeinfo));
        marks.push_back(MarkOnScreen(about.lblemailinfo));
        testinput::Key(VK_ESCAPE);
    });
    const int result = about.ShowModal();
    Tfrmabout::OpenAddress() = saved;
    EXPECT_EQ(result, classlib::mrCancel);
    ASSERT_EQ(walked.size(), 3u);
    EXPECT_EQ(walked[0], about.lblemailinfo);
    EXPECT_EQ(walked[1], about.lblhomeinfo);
    EXPECT_EQ(walked[2], about.lblemailinfo) << "the walk goes round";
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(marks[i]) << "the marked link, step " << i;
    EXPECT_TRUE(marks[3]) << "Shift+Tab marks the home-page link";
    EXPECT_FALSE(marks[4]) << "the link that lost the focus drops its mark";
    EXPECT_EQ(opened, std::vector<std::wstring>{about.SupportUrl}) << "Enter opens the marked link";
    EXPECT_FALSE(IsWindowVisible(about.Handle()));
}
