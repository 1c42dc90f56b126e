// The avatar picker: the crop box arithmetic, the system avatars, loading and scrolling a picture,
// and the 40 x 40 CustomHead.Png it keeps; the home page's avatar button opens it.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/DialogSeam.h"
#include "app/dialogs/UChangeHeader.h"
#include "app/home/uHome.h"
#include "Controls/Vusk/VuskPngScrollBar.h"
#include "classlib/PngImage.h"
#include "classlib/SysUtils.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/TestPageWindow.h"
#include "tests/app/VuskWindowCheck.h"
#include "tests/support/InputDriver.h"
#include "tests/support/TestSupport.h"

using namespace UChangeHeader;

namespace {

// A picture with a colour that tells where each pixel came from.
std::wstring WritePicture(const std::wstring& path, int w, int h) {
    classlib::TPngImage png;
    png.CreateBlank(classlib::COLOR_RGB, 8, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) png.SetPixel(x, y, 0xFF000000u | ((x * 255 / w) << 16) | ((y * 255 / h) << 8) | 0x40);
    EXPECT_TRUE(png.SaveToFile(path));
    return path;
}

// The middle of system avatar I in the grid, as last drawn.
POINT AvatarPoint(TFrmChangeHeader& picker, int i) {
    testinput::Settle();
    const RECT r = picker.lvHead->Items(i)->ItemRect;
    EXPECT_LT(r.left, r.right) << "avatar " << i << " drawn";
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace

TEST(AvatarCrop, BoxIsKeptSquareAndInside) {
    struct Case {
        const char* What;
        TCropBox In;
        POINT Last;
        bool Drawn;
        TCropBox Out;
    };
    const Case cases[] = {
        {"none", {}, {-1, -1}, false, {}},
        {"past the right edge", {200, 60, 321, 180}, {-1, -1}, false, {200, 60, 321, 180}},
        {"past the bottom edge", {100, 130, 220, 241}, {-1, -1}, false, {100, 130, 220, 241}},
        {"square stays", {100, 60, 220, 180}, {-1, -1}, true, {100, 60, 220, 180}},
        {"widened: top and bottom grow", {100, 60, 240, 180}, {220, 120}, true, {100, 50, 240, 190}},
        {"heightened: left and right grow", {100, 60, 220, 200}, {160, 180}, true, {90, 60, 230, 200}},
        {"odd difference truncates", {100, 60, 221, 180}, {-1, -1}, true, {100, 60, 221, 180}},
        {"corner drag: the longer width shrinks", {100, 60, 240, 180}, {240, 180}, true, {110, 60, 230, 180}},
        {"corner drag: the longer height shrinks", {100, 60, 220, 200}, {230, 210}, true, {100, 70, 220, 190}},
        {"past the left edge", {-10, 60, 110, 180}, {-1, -1}, true, {0, 65, 110, 175}},
        {"past the top edge", {100, -10, 220, 110}, {-1, -1}, true, {105, 0, 215, 110}},
        // Squared first, then held at the edge: it stays square (not pulled to 140 x 160).
        {"at the left edge, wider than high", {0, 60, 140, 180}, {-1, -1}, true, {0, 50, 140, 190}},
        {"at the top edge, higher than wide", {100, 0, 220, 140}, {-1, -1}, true, {90, 0, 230, 140}},
    };
    for (const auto& c : cases) {
        TCropBox b = c.In;
        EXPECT_EQ(SquareCropBox(b, c.Last), c.Drawn) << c.What;
        EXPECT_EQ(b, c.Out) << c.What << ": " << b.Left << "," << b.Top << "," << b.Right << "," << b.Bottom;
    }
}

TEST(AvatarCrop, HandlesAndDrags) {
    const TCropBox box{100, 60, 220, 180};
    struct Hit { int X, Y, Handle; };
    const Hit hits[] = {{100, 60, 0}, {98, 58, 0}, {102, 62, 0}, {100, 120, 1}, {100, 180, 2}, {160, 60, 3},
                        {160, 180, 4}, {220, 60, 5}, {220, 120, 6}, {221, 121, 6}, {220, 180, 7}, {217, 177, 7},
                        {150, 100, 8}, {103, 100, 8}, {96, 100, -1}, {300, 200, -1}};
    for (const auto& h : hits) EXPECT_EQ(HitHandle(box, h.X, h.Y), h.Handle) << h.X << "," << h.Y;
    EXPECT_EQ(HitHandle(TCropBox{}, 0, 0), -1);

    // The right edge dragged out: the box widens and stays square about its middle.
    TCropBox b = box;
    POINT last{220, 120};
    DragHandle(b, 6, 240, 125, last);
    EXPECT_EQ(b, (TCropBox{100, 60, 240, 180}));
    ASSERT_TRUE(SquareCropBox(b, last));
    EXPECT_EQ(b, (TCropBox{100, 50, 240, 190}));
    // Positions outside the working area do not count (the right edge only needs x inside).
    TCropBox c = box;
    DragHandle(c, 0, 0, 30, last);
    DragHandle(c, 4, 150, 240, last);
    EXPECT_EQ(c, box);
    DragHandle(c, 6, 250, 300, last);
    EXPECT_EQ(c.Right, 250);
    DragHandle(c, 6, 320, 100, last);
    EXPECT_EQ(c.Right, 250);
    // The inside dragged far to the left stops at the left edge; far down at the bottom edge.
    TCropBox m = box;
    POINT at{150, 100};
    DragHandle(m, 8, 10, 100, at);
    EXPECT_EQ(m, (TCropBox{0, 60, 120, 180}));
    EXPECT_EQ(at.x, 10);
    DragHandle(m, 8, 10, 239, at);
    EXPECT_EQ(m, (TCropBox{0, 120, 120, 240}));
    const POINT places[][2] = {{{200, 100}, {60, 70}}, {{319, 239}, {0, 0}}, {{320, 100}, {0, 0}}, {{1024, 768}, {0, 0}}};
    for (const auto& p : places) {
        const POINT got = PlacePicture(p[0].x, p[0].y);
        EXPECT_EQ(got.x, p[1].x) << p[0].x;
        EXPECT_EQ(got.y, p[1].y) << p[0].y;
    }
}

namespace {
class AvatarPicker : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(classlib::ForceDirectories(prog.Path() + L"\\headers"));
        WritePicture(prog.Path() + L"\\headers\\a.png", 40, 40);
        WritePicture(prog.Path() + L"\\headers\\b.png", 40, 40);
        window = std::make_unique<apptest::TTestPageWindow>(860, 500, prog.Path());
    }
    testsupport::TempDir prog, pics;
    std::unique_ptr<apptest::TTestPageWindow> window;
};
}  // namespace

// The tab buttons switch the pages; a click on a system avatar takes it (the picker stays open); a
// second click on the avatar in use changes nothing.
TEST_F(AvatarPicker, SystemAvatarIsChosenOnceByAClick) {
    TFrmChangeHeader picker(nullptr, window->Host);
    ASSERT_EQ(picker.AvatarFiles().size(), 2u);
    ASSERT_EQ(picker.lvHead->Count(), 2);
    ASSERT_EQ(picker.VuskImageList1->GetCount(), 2);
    int changes = 0;
    picker.OnAvatarChanged = [&](const classlib::TBitmap32& b) {
        ++changes;
        EXPECT_EQ(b.Width(), 40);
    };
    picker.Show();
    testinput::Settle();
    EXPECT_TRUE(picker.pnlcustom->Visible());
    EXPECT_FALSE(picker.lvHead->Visible());
    testinput::Click(*picker.btnsys);
    ASSERT_TRUE(picker.lvHead->Visible()) << "System Header shows the avatars";
    EXPECT_FALSE(picker.pnlnoavatar->Visible()) << "no note over the avatars";
    EXPECT_FALSE(picker.pnlcustom->Visible());
    testinput::Click(*picker.lvHead, AvatarPoint(picker, 1));
    auto& s = window->Host.MainSettingsValue;
    EXPECT_EQ(s.HeadImage, picker.AvatarFiles()[1]);
    EXPECT_FALSE(s.CustomHead);
    EXPECT_EQ(window->Host.MainSettingsSaves, 1);
    EXPECT_TRUE(picker.Visible());
    EXPECT_EQ(picker.ModalResult(), classlib::mrNone);
    testinput::Click(*picker.lvHead, AvatarPoint(picker, 1));   // the avatar in use: nothing happens
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(window->Host.MainSettingsSaves, 1);
    testinput::Click(*picker.btncustom);
    EXPECT_TRUE(picker.pnlcustom->Visible());
    EXPECT_FALSE(picker.lvHead->Visible());
    // Cancel closes without undoing the avatar chosen before.
    testinput::Click(*picker.btncancel);
    EXPECT_EQ(picker.ModalResult(), classlib::mrCancel);
    EXPECT_EQ(s.HeadImage, picker.AvatarFiles()[1]);
    EXPECT_EQ(window->Host.MainSettingsSaves, 1);
    // Without the folder the system page is empty.
    testsupport::TempDir bare;
    apptest::TTestPageWindow other(860, 500, bare.Path());
    TFrmChangeHeader empty(nullptr, other.Host);
    EXPECT_TRUE(empty.AvatarFiles().empty());
    EXPECT_EQ(empty.lvHead->Count(), 0);
}

// A copy without avatars beside it (no "headers" folder) says so on the System Header page and sends
// the user to Custom Header (the page was a blank white sheet with nothing to click); Custom Header
// takes the note away again.
TEST_F(AvatarPicker, WithoutAvatarsTheSystemPageSaysWhereToGo) {
    testsupport::TempDir bare;
    apptest::TTestPageWindow other(860, 500, bare.Path());
    TFrmChangeHeader picker(nullptr, other.Host);
    ASSERT_EQ(picker.lvHead->Count(), 0);
    picker.Show();
    testinput::Settle();
    EXPECT_FALSE(picker.pnlnoavatar->Visible());
    testinput::Click(*picker.btnsys);
    testinput::Settle();
    ASSERT_TRUE(picker.pnlnoavatar->Visible()) << "the empty System Header page says why it is empty";
    EXPECT_FALSE(picker.lvHead->Visible());
    EXPECT_NE(picker.lblnoavatar->Caption().find(L"Custom Header"), std::wstring::npos);
    kelmtest::Pump(200);
    EXPECT_FALSE(kelmtest::SaveResult(apptest::WindowShot(picker), L"avatar_picker_no_avatars.png").empty());
    // The note's text is on the screen: dark ink in the label's place, on more than one line.
    const POINT tl = testinput::ScreenPoint(*picker.lblnoavatar, POINT{0, 0});
    const classlib::TBitmap32 note = kelmtest::GrabScreen(
        RECT{tl.x, tl.y, tl.x + picker.lblnoavatar->Width(), tl.y + picker.lblnoavatar->Height()});
    ASSERT_FALSE(note.Empty());
    int inkRows = 0;
    for (int y = 0; y < note.Height(); ++y) {
        bool ink = false;
        for (int x = 0; x < note.Width() && !ink; ++x) {
            const classlib::TColor32 c = note.Pixel(x, y);
            ink = ((c >> 16) & 0xFF) < 160 && ((c >> 8) & 0xFF) < 160 && (c & 0xFF) < 160;
        }
        if (ink) ++inkRows;
    }
    EXPECT_GT(inkRows, 12) << "the note is drawn, wrapped onto its second line";
    testinput::Click(*picker.btncustom);
    EXPECT_FALSE(picker.pnlnoavatar->Visible());
    EXPECT_TRUE(picker.pnlcustom->Visible());
}

// The picker stands on the Vusk controls: its frame, PNG tab and push buttons, the two PNG scroll
// bars and the avatar grid with its image list. The tabs show their state cells (the selected one
// with the accent line along its top) as the mouse reaches and selects them; the grid draws each
// avatar from the image list in 40 x 40 cells side by side and frames the one under the mouse.
TEST_F(AvatarPicker, BuiltOnTheVuskControlsWithTabCellsAndAnAvatarGrid) {
    TFrmChangeHeader picker(nullptr, window->Host);
    EXPECT_EQ(apptest::KelmControlsIn(picker, picker), 0);
    EXPECT_EQ(apptest::CountOf<vusk::TVuskForm>(picker), 1);
    EXPECT_EQ(apptest::CountOf<vusk::TVuskPngButton>(picker), 5);
    EXPECT_EQ(apptest::CountOf<vusk::TVuskPngScrollBar>(picker), 2);
    EXPECT_EQ(apptest::CountOf<vusk::TVuskSkinView>(picker), 1);
    EXPECT_EQ(apptest::CountOf<vusk::TVuskPanel>(picker), 2);   // the custom page and the note without avatars
    EXPECT_EQ(picker.lvHead->VuskImgList(), picker.VuskImageList1);
    picker.Show();
    testinput::Settle();
    auto topLine = [](vusk::TVuskPngButton& b) { return b.Buffer().Pixel(b.Width() / 2, 1) & 0xFFFFFFu; };
    const std::uint32_t accent = 0x1E6FD9;
    EXPECT_EQ(picker.btncustom->BtnStatus(), vusk::TVuskBtnStatus::bsSelect);
    EXPECT_EQ(topLine(*picker.btncustom), accent);
    EXPECT_NE(topLine(*picker.btnsys), accent);
    testinput::MoveTo(*picker.btnsys, testinput::Center(*picker.btnsys));
    EXPECT_EQ(picker.btnsys->BtnStatus(), vusk::TVuskBtnStatus::bsOver);
    testinput::Click(*picker.btnsys);
    testinput::Settle();
    EXPECT_EQ(picker.btnsys->BtnStatus(), vusk::TVuskBtnStatus::bsSelect);
    EXPECT_EQ(picker.btncustom->BtnStatus(), vusk::TVuskBtnStatus::bsNormal);
    EXPECT_EQ(topLine(*picker.btnsys), accent);
    EXPECT_NE(topLine(*picker.btncustom), accent);

    const POINT a = AvatarPoint(picker, 0), b = AvatarPoint(picker, 1);
    const RECT r0 = picker.lvHead->Items(0)->ItemRect, r1 = picker.lvHead->Items(1)->ItemRect;
    EXPECT_EQ(r0.right - r0.left, 40);
    EXPECT_EQ(r0.bottom - r0.top, 40);
    EXPECT_EQ(r1.top, r0.top);
    EXPECT_GT(r1.left, r0.right);
    classlib::TBitmap32 grid;
    vusk::RenderControl(picker.lvHead, grid);
    // The avatars' own pixels (their colour tells the place in the picture) at the cells' middles.
    const std::uint32_t middle = ((20u * 255 / 40) << 16) | ((20u * 255 / 40) << 8) | 0x40;
    EXPECT_EQ(grid.Pixel(a.x, a.y) & 0xFFFFFFu, middle);
    EXPECT_EQ(grid.Pixel(b.x, b.y) & 0xFFFFFFu, middle);
    EXPECT_NE(grid.Pixel(r0.left, r0.top) & 0xFFFFFFu, accent);
    testinput::MoveTo(*picker.lvHead, a);
    EXPECT_EQ(picker.lvHead->HotItem(), picker.lvHead->Items(0));
    vusk::RenderControl(picker.lvHead, grid);
    EXPECT_EQ(grid.Pixel(r0.left, r0.top) & 0xFFFFFFu, accent) << "the avatar under the mouse is framed";
    kelmtest::Pump(200);   // the frame has faded in
    EXPECT_FALSE(kelmtest::SaveResult(apptest::WindowShot(picker), L"avatar_picker_system.png").empty());
}

// Sixty avatars beside the program, more than the grid shows: the grid's vertical bar stands at its
// right edge. The wheel turned over the grid (no avatar clicked first, so none chosen on the way)
// brings the last row into view, where its avatar is chosen by a click; the bar's thumb dragged
// back up brings the first row back.
TEST_F(AvatarPicker, ManyAvatarsScrollByTheGridsBarAndTheWheel) {
    for (int i = 2; i < 60; ++i) WritePicture(prog.Path() + L"\\headers\\m" + std::to_wstring(i) + L".png", 40, 40);
    TFrmChangeHeader picker(nullptr, window->Host);
    ASSERT_EQ(picker.lvHead->Count(), 60);
    EXPECT_EQ(picker.lvHead->VerScrollRes(), picker.VuskScrollBarRes1);
    picker.Show();
    testinput::Settle();
    testinput::Click(*picker.btnsys);
    testinput::Settle();
    vusk::TVuskSkinView& grid = *picker.lvHead;
    vusk::TVuskPngScrollBar* bar = grid.ScrollBar();
    ASSERT_NE(bar, nullptr) << "the grid made its bar";
    ASSERT_TRUE(bar->Visible());
    EXPECT_EQ(bar->Width(), 10);
    EXPECT_EQ(bar->Left() + bar->Width(), grid.Width());
    const int last = grid.Count() - 1;
    const RECT first = grid.Items(0)->ItemRect;
    EXPECT_GT(grid.Items(last)->ItemRect.top, grid.Height()) << "the last row lies below the grid";
    EXPECT_LT(grid.Items(6)->ItemRect.right, bar->Left()) << "no avatar under the bar";
    EXPECT_EQ(grid.Items(7)->ItemRect.left, first.left) << "seven to a row";

    // The wheel, turned by the mouse over the grid, down to the end.
    const POINT over = testinput::ScreenPoint(grid, POINT{grid.Width() / 2, grid.Height() / 2});
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(testinput::SystemWheel(over, -1));
    testinput::Settle();
    EXPECT_EQ(-grid.Offset(), bar->Max() - bar->PageSize() + 1);
    EXPECT_EQ(bar->Position(), -grid.Offset());
    const RECT end = grid.Items(last)->ItemRect;
    EXPECT_GE(end.top, 0);
    EXPECT_LE(end.bottom, grid.Height()) << "the last avatar shows whole";
    EXPECT_EQ(window->Host.MainSettingsSaves, 0) << "no avatar chosen by the wheel";
    kelmtest::Pump(200);
    EXPECT_FALSE(kelmtest::SaveResult(apptest::WindowShot(picker), L"avatar_picker_scrolled.png").empty());
    testinput::Click(grid, AvatarPoint(picker, last));
    EXPECT_EQ(window->Host.MainSettingsValue.HeadImage, picker.AvatarFiles()[static_cast<size_t>(last)]);

    // The bar's thumb dragged to the top.
    bar->CalcGeometry();
    const RECT t = bar->ThumbRect();
    ASSERT_LT(t.top, t.bottom);
    const POINT from{(t.left + t.right) / 2, (t.top + t.bottom) / 2};
    testinput::Drag(*bar, from, POINT{from.x, from.y - grid.Height()});
    testinput::Settle();
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_EQ(grid.Offset(), 0);
    EXPECT_EQ(grid.Items(0)->ItemRect.top, first.top);
    // And the wheel turned up over the grid after the thumb had scrolled it halfway.
    testinput::Drag(*bar, from, POINT{from.x, from.y + (bar->Height() - (t.bottom - t.top)) / 2});
    testinput::Settle();
    const int halfway = bar->Position();
    EXPECT_GT(halfway, 0);
    EXPECT_EQ(-grid.Offset(), halfway);
    ASSERT_TRUE(testinput::SystemWheel(over, 1));
    testinput::Settle();
    EXPECT_EQ(-grid.Offset(), halfway - bar->SmallChange);
}

// A small picture is centred and cannot scroll; a large one scrolls while the crop box stays put;
// OK keeps a 40 x 40 PNG with alpha, written again each time.
TEST_F(AvatarPicker, CustomPictureIsCroppedAndSaved) {
    TFrmChangeHeader picker(nullptr, window->Host);
    picker.Show();
    testinput::Settle();
    EXPECT_FALSE(picker.btnok->Enabled());
    // Local Photos asks for a picture through the open dialog.
    std::wstring offered = WritePicture(pics.Path() + L"\\small.png", 200, 100);
    int asked = 0;
    DialogSeam::SetHandler([&](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
        EXPECT_EQ(r.Kind, DialogSeam::TDialogKind::OpenFile);
        ++asked;
        a.Result = 1;
        a.Path = offered;
        return true;
    });
    testinput::Click(*picker.btnlocal);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(picker.imgverbar->Visible());
    EXPECT_FALSE(picker.imghorbar->Visible());
    EXPECT_EQ(picker.Working().Pixel(59, 69), 0xFFFFFFFFu) << "white around a centred picture";
    EXPECT_NE(picker.Working().Pixel(60, 70), 0xFFFFFFFFu);
    EXPECT_EQ(picker.CropBox(), (TCropBox{100, 60, 220, 180}));
    EXPECT_TRUE(picker.btnok->Enabled());
    EXPECT_EQ(picker.Result().Width(), 40);

    offered = WritePicture(pics.Path() + L"\\large.png", 1024, 768);
    testinput::Click(*picker.btnlocal);
    ASSERT_TRUE(picker.imgverbar->Visible());
    ASSERT_TRUE(picker.imghorbar->Visible());
    const auto before = picker.Working().Pixel(10, 10);
    // The thumbs dragged along their bars scroll the picture; the crop box stays put.
    for (vusk::TVuskPngScrollBar* bar : {picker.imghorbar, picker.imgverbar}) {
        bar->CalcGeometry();
        const RECT t = bar->ThumbRect();
        const POINT from{(t.left + t.right) / 2, (t.top + t.bottom) / 2};
        const bool hor = bar == picker.imghorbar;
        testinput::Drag(*bar, from, POINT{from.x + (hor ? 60 : 0), from.y + (hor ? 0 : 40)});
    }
    EXPECT_GT(picker.ScrollOffset().x, 0);
    EXPECT_GT(picker.ScrollOffset().y, 0);
    EXPECT_EQ(picker.ScrollOffset().x, picker.imghorbar->Position());
    EXPECT_EQ(picker.ScrollOffset().y, picker.imgverbar->Position());
    EXPECT_NE(picker.Working().Pixel(10, 10), before);
    EXPECT_EQ(picker.CropBox(), (TCropBox{100, 60, 220, 180}));

    // Hovering shows what a press there would drag.
    testinput::MoveTo(*picker.ImageForPreview, POINT{220, 120});
    EXPECT_EQ(picker.ActiveHandle(), 6);
    EXPECT_EQ(picker.ImageForPreview->Cursor, classlib::crSizeWE);
    testinput::MoveTo(*picker.ImageForPreview, POINT{180, 120});
    EXPECT_EQ(picker.ActiveHandle(), 8);
    EXPECT_EQ(picker.ImageForPreview->Cursor, classlib::crSizeAll);
    // The right edge dragged out by 40: the box widens and grows 20 up and down, staying square.
    testinput::Drag(*picker.ImageForPreview, POINT{220, 120}, POINT{260, 120});
    EXPECT_EQ(picker.CropBox(), (TCropBox{100, 40, 260, 200}));
    // A press outside the box drags nothing, even when the pointer then crosses the box.
    testinput::Drag(*picker.ImageForPreview, POINT{300, 20}, POINT{180, 120});
    EXPECT_EQ(picker.CropBox(), (TCropBox{100, 40, 260, 200}));
    // The inside dragged far to the left stops at the left edge.
    testinput::Drag(*picker.ImageForPreview, POINT{180, 120}, POINT{2, 120}, 8);
    EXPECT_EQ(picker.CropBox(), (TCropBox{0, 40, 160, 200}));

    EXPECT_FALSE(kelmtest::SaveResult(apptest::WindowShot(picker), L"avatar_picker_crop.png").empty());

    testinput::Click(*picker.btnok);
    EXPECT_EQ(picker.ModalResult(), classlib::mrOk);
    const std::wstring saved = window->Host.DataFolder() + L"CustomHead.Png";
    classlib::TPngImage png;
    ASSERT_TRUE(png.LoadFromFile(saved));
    EXPECT_EQ(png.Width(), 40);
    EXPECT_EQ(png.Height(), 40);
    EXPECT_TRUE(png.HasAlpha());
    EXPECT_EQ(png.Pixel(20, 20) >> 24, 255u);
    EXPECT_EQ(window->Host.MainSettingsValue.HeadImage, saved);
    EXPECT_TRUE(window->Host.MainSettingsValue.CustomHead);
    EXPECT_EQ(window->Host.Ini()->ReadString(L"GUI", L"HeadImage", L""), saved);
    const auto first = png.Pixel(5, 5);

    // The last choice wins.
    picker.SetModalResult(classlib::mrNone);
    offered = WritePicture(pics.Path() + L"\\small2.png", 100, 50);
    testinput::Click(*picker.btnlocal);
    testinput::Click(*picker.btnok);
    ASSERT_TRUE(png.LoadFromFile(saved));
    EXPECT_NE(png.Pixel(5, 5), first);
    EXPECT_FALSE(classlib::FileExists(saved + L".new"));
    // A file that is not a picture is refused and changes nothing.
    EXPECT_FALSE(picker.LoadPicture(pics.WriteBytes(L"bad.png", "not a picture")));
    DialogSeam::SetHandler(nullptr);
}

TEST_F(AvatarPicker, HomeAvatarButtonOpensThePicker) {
    TFrmHome* home = window->Make<TFrmHome>();
    int opened = 0;
    home->RunAvatarPicker = [&](TFrmChangeHeader& picker) {
        ++opened;
        picker.Show();
        testinput::Click(*picker.btnsys);
        testinput::Click(*picker.lvHead, AvatarPoint(picker, 0));
        testinput::Click(*picker.btncancel);
    };
    testinput::Click(*home->btnhead);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(window->Host.MainSettingsValue.HeadImage, prog.Path() + L"\\headers\\a.png");
}

// Esc closes the picker opened from the home page, as Cancel does, on either of its pages (it did
// nothing: the picker stayed open until a click on Cancel or its close box); nothing is chosen.
TEST_F(AvatarPicker, EscClosesThePickerOnEitherPage) {
    window.reset();
    // The page area of the main window, where the home page lays itself out as there.
    apptest::TTestPageWindow page(880, 490, prog.Path());
    TFrmHome* home = page.Make<TFrmHome>();
    const std::wstring before = page.Host.MainSettingsValue.HeadImage;
    for (bool systemPage : {false, true}) {
        SCOPED_TRACE(systemPage ? "system avatars" : "custom picture");
        int result = -1;
        bool stayed = false;
        home->RunAvatarPicker = [&](TFrmChangeHeader& picker) {
            testinput::WhenReady(
                [&picker] { return picker.IsModal() && picker.HandleAllocated() && IsWindowVisible(picker.Handle()); },
                [&, systemPage] {
                    if (systemPage) testinput::Click(*picker.btnsys);
                    ASSERT_EQ(picker.lvHead->Visible(), systemPage);
                    testinput::Settle();
                    RECT r{};
                    GetWindowRect(picker.Handle(), &r);
                    kelmtest::SaveResult(kelmtest::GrabScreen(r), systemPage ? L"avatar_picker_esc_system.png"
                                                                             : L"avatar_picker_esc_custom.png");
                    testinput::Key(VK_ESCAPE);
                    testinput::Settle();
                    // Left open, the test ends it by the close box instead of waiting on the loop.
                    stayed = picker.ModalResult() == classlib::mrNone;
                    if (stayed) picker.SetModalResult(classlib::mrAbort);
                });
            result = picker.ShowModal();
        };
        testinput::Click(*home->btnhead);
        ASSERT_FALSE(testinput::ActionPending()) << "the picker did not show";
        EXPECT_FALSE(stayed) << "Esc left the picker open";
        EXPECT_EQ(result, classlib::mrCancel);
    }
    EXPECT_EQ(page.Host.MainSettingsValue.HeadImage, before);
}

// At start the home page shows the avatar of [GUI] HeadImage, unless another program holds the file
// open or it is gone; then the default picture stays.
TEST_F(AvatarPicker, HomeShowsTheChosenAvatarAtStart) {
    const std::wstring chosen = WritePicture(pics.Path() + L"\\chosen.png", 40, 40);
    classlib::TPngImage png;
    ASSERT_TRUE(png.LoadFromFile(chosen));
    window->Host.MainSettingsValue.HeadImage = chosen;
    TFrmHome* home = window->Make<TFrmHome>();
    ASSERT_EQ(home->btnhead->Graph.Width(), 40);
    EXPECT_EQ(home->btnhead->Graph.Pixel(30, 10) & 0xFFFFFFu, png.Pixel(30, 10) & 0xFFFFFFu);

    HANDLE held = CreateFileW(chosen.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(home->LoadAvatar());
    CloseHandle(held);
    EXPECT_TRUE(home->LoadAvatar());
    window->Host.MainSettingsValue.HeadImage = pics.Path() + L"\\gone.png";
    EXPECT_FALSE(home->LoadAvatar());
}
