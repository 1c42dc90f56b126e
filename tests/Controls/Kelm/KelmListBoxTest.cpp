// List box: the five background draw modes, row cells by state, clicks on rows, empty space and
// check boxes, right-button selection, Shift ranges and deleting the selection.
#include "Controls/Kelm/KelmImageList.h"
#include <gtest/gtest.h>
#include "Controls/Kelm/KelmListLook.h"
#include "KelmTestKit.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {

class THost : public TKelmTestHost {
public:
    explicit THost(int rows = 12) : TKelmTestHost(400, 360)
    {
        ver = new TKelmScrollStyle(this);
        lb = Add<TKelmListBox>(20, 20, 240, 300);
        ApplyDefaultSkin(*lb, *ver);
        lb->SetShowCheckBox(true);
        lb->BeginUpdate();
        for (int i = 0; i < rows; ++i) lb->AddItem()->Caption = L"Row " + std::to_wstring(i);
        lb->EndUpdate();
        lb->OnItemClick = [this](TObject*, TKelmLBoxItem* it) { clicks.push_back(it); };
        FinishLoading();
        Show();
        Pump(50);
    }
    POINT Mid(int i) const
    {
        const RECT& r = lb->GetItem(i)->ItemRect;
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void Press(int i, TShiftState extra = 0, TMouseButton b = TMouseButton::mbLeft)
    {
        const POINT p = Mid(i);
        lb->MouseMove(0, p.x, p.y);
        lb->MouseDown(b, (b == TMouseButton::mbLeft ? ssLeft : ssRight) | extra, p.x, p.y);
    }
    void Click(int i, TShiftState extra = 0, TMouseButton b = TMouseButton::mbLeft)
    {
        Press(i, extra, b);
        const POINT p = Mid(i);
        lb->MouseUp(b, extra, p.x, p.y);
    }
    std::vector<int> Selected() const
    {
        std::vector<int> out;
        for (int i = 0; i < lb->GetCount(); ++i)
            if (lb->GetItem(i)->Selected) out.push_back(i);
        return out;
    }
    TKelmScrollStyle* ver;
    TKelmListBox* lb;
    std::vector<TKelmLBoxItem*> clicks;
};

// An image whose pixel (x, y) is (x, y, 7), opaque.
TBitmap32 Coords(int w, int h)
{
    TBitmap32 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, Color32Of(x, y, 7));
    return b;
}

}  // namespace

TEST(KelmListBox, BackgroundDrawModes)
{
    // Control 240 x 300; pixel (x, y) of the cache tells which image pixel landed there.
    struct Case {
        const char* name;
        TKelmBackGroundDrawMode mode;
        int w, h;          // image size
        POINT at;          // cache pixel
        int wantX, wantY;  // image pixel expected there (-1: nothing drawn)
    };
    const Case cases[] = {
        {"crop of a larger image is 1:1", DMGrop, 250, 320, {100, 200}, 100, 200},
        {"crop of a smaller image stretches", DMGrop, 120, 150, {239, 299}, 119, 149},
        {"centre crops a larger image round its middle", DMCenter, 250, 320, {0, 0}, 5, 10},
        {"centre places a smaller image in the middle", DMCenter, 100, 100, {70, 100}, 0, 0},
        {"centre leaves the margin empty", DMCenter, 100, 100, {69, 99}, -1, -1},
        {"stretch", DMStretched, 120, 150, {239, 299}, 119, 149},
        {"tile repeats", DMTiled, 100, 100, {105, 210}, 5, 10},
        {"autosize: smaller in both directions stretches", DMAutoSize, 120, 150, {239, 299}, 119, 149},
        {"autosize: larger in one direction crops", DMAutoSize, 120, 320, {100, 299}, 50, 299},
        {"autosize: equal copies", DMAutoSize, 240, 300, {17, 33}, 17, 33},
    };
    for (const Case& c : cases) {
        THost h(0);
        h.lb->SetImgBack(Coords(c.w, c.h));
        h.lb->SetBackDrawMode(c.mode);
        h.lb->Redraw();
        const TBitmap32& cache = h.lb->BackCache();
        ASSERT_EQ(cache.Width(), 240) << c.name;
        const TColor32 p = cache.Pixel(c.at.x, c.at.y);
        if (c.wantX < 0) {
            EXPECT_EQ(AlphaOf(p), 0) << c.name;
        } else {
            EXPECT_EQ(AlphaOf(p), 255) << c.name;
            EXPECT_EQ(static_cast<int>(RedOf(p)), c.wantX & 255) << c.name;
            EXPECT_EQ(static_cast<int>(GreenOf(p)), c.wantY & 255) << c.name;
        }
    }
}

TEST(KelmListBox, RowCellsByStateWithTwoCells)
{
    THost h;
    TBitmap32 strip(20, 22);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 22; ++y) strip.SetPixel(x, y, x < 10 ? 0xFF400000 : 0xFF800000);
    h.lb->SetImgitem(strip);
    h.lb->ItemStateCount = 2;
    h.lb->itemsplit = TKelmPadding{};
    h.lb->Loaded();
    h.lb->GetItem(2)->Selected = true;
    const POINT p = h.Mid(4);
    h.lb->MouseMove(0, p.x, p.y);
    h.lb->Redraw();
    auto red = [&](int i) {
        const RECT& r = h.lb->GetItem(i)->ItemRect;
        return static_cast<int>(RedOf(h.lb->Surface().Pixel(r.right - 3, (r.top + r.bottom) / 2)));
    };
    EXPECT_EQ(red(0), 255) << "normal rows: no cell";
    EXPECT_EQ(red(4), 0x40) << "hot: cell 0";
    EXPECT_EQ(red(2), 0x80) << "selected: cell 1";
}

TEST(KelmListBox, ClicksOnRowsEmptySpaceAndCheckBoxes)
{
    THost h;
    TKelmListBox& lb = *h.lb;
    // A press on empty space clears the selection and reports a click on nothing.
    h.Click(3);
    ASSERT_EQ(h.Selected(), (std::vector<int>{3}));
    lb.MouseMove(0, 60, 290);
    lb.MouseDown(TMouseButton::mbLeft, ssLeft, 60, 290);
    EXPECT_TRUE(h.Selected().empty());
    ASSERT_FALSE(h.clicks.empty());
    EXPECT_EQ(h.clicks.back(), nullptr);
    lb.MouseUp(TMouseButton::mbLeft, 0, 60, 290);
    // A release over another row clicks the row under the pointer.
    h.clicks.clear();
    h.Press(1);
    const POINT p5 = h.Mid(5);
    lb.MouseMove(ssLeft, p5.x, p5.y);
    lb.MouseUp(TMouseButton::mbLeft, 0, p5.x, p5.y);
    ASSERT_EQ(h.clicks.size(), 1u);
    EXPECT_EQ(h.clicks[0], lb.GetItem(5));
    // Press on a check box, release elsewhere: nothing toggles; the next click works.
    int checks = 0;
    lb.OnItemCheck = [&](TObject*, TKelmLBoxItem*) { ++checks; };
    const RECT cr = lb.GetItem(6)->CheckRect;
    lb.MouseMove(0, cr.left + 2, cr.top + 2);
    lb.MouseDown(TMouseButton::mbLeft, ssLeft, cr.left + 2, cr.top + 2);
    lb.MouseMove(ssLeft, p5.x, p5.y);
    lb.MouseUp(TMouseButton::mbLeft, 0, p5.x, p5.y);
    EXPECT_FALSE(lb.GetItem(6)->Checked);
    EXPECT_EQ(checks, 0);
    lb.MouseMove(0, cr.left + 2, cr.top + 2);
    lb.MouseDown(TMouseButton::mbLeft, ssLeft, cr.left + 2, cr.top + 2);
    lb.MouseUp(TMouseButton::mbLeft, 0, cr.left + 2, cr.top + 2);
    EXPECT_TRUE(lb.GetItem(6)->Checked);
    EXPECT_EQ(checks, 1);
    // Handled in the release handler suppresses the click.
    h.clicks.clear();
    lb.OnItemMouseUP = [](TObject*, TKelmLBoxItem*, TMouseButton, TShiftState, int, int, bool& handled) { handled = true; };
    h.Click(2);
    EXPECT_TRUE(h.clicks.empty());
}

TEST(KelmListBox, RightClickSelectsOnlyWithRightSelectAndOneRowAtMost)
{
    THost h;
    TKelmListBox& lb = *h.lb;
    lb.MultiSelect = true;
    h.Click(1, 0, TMouseButton::mbRight);
    EXPECT_TRUE(h.Selected().empty()) << "without right-button selection";
    lb.SupportRightSelect = true;
    h.Click(1, 0, TMouseButton::mbRight);
    EXPECT_EQ(h.Selected(), (std::vector<int>{1}));
    h.Click(4, 0, TMouseButton::mbRight);  // one selected: still acts
    EXPECT_EQ(h.Selected(), (std::vector<int>{4}));
    h.Click(6, ssCtrl);
    h.Click(8, 0, TMouseButton::mbRight);  // two selected: a right click leaves them
    EXPECT_EQ(h.Selected(), (std::vector<int>{4, 6}));
}

TEST(KelmListBox, SecondShiftClickRestartsTheRange)
{
    THost h;
    TKelmListBox& lb = *h.lb;
    lb.MultiSelect = true;
    h.Click(2);
    h.Click(5, ssShift);
    EXPECT_EQ(h.Selected(), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(lb.RangeEnd(), lb.GetItem(5));
    h.Click(8, ssShift);
    EXPECT_EQ(h.Selected(), (std::vector<int>{8}));
    EXPECT_EQ(lb.RangeAnchor(), lb.GetItem(8));
    EXPECT_EQ(lb.RangeEnd(), nullptr);
    h.Click(10, ssShift);
    EXPECT_EQ(h.Selected(), (std::vector<int>{8, 9, 10}));
    // Deleting the selection forgets every reference to the freed rows.
    lb.DeleteSelected();
    EXPECT_EQ(lb.GetCount(), 9);
    EXPECT_EQ(lb.RangeAnchor(), nullptr);
    EXPECT_EQ(lb.HotItem(), nullptr);
    EXPECT_EQ(lb.GetSelectedItem(), nullptr);
}

TEST(KelmListBox, ScrollsByWheelOnlyWithTheFocus)
{
    THost h(60);
    TKelmListBox& lb = *h.lb;
    ASSERT_NE(lb.VerScrollBar(), nullptr);
    EXPECT_TRUE(lb.VerScrollBar()->Visible());
    EXPECT_EQ(lb.ContentHeight(), 60 * 24);
    h.frame->SetFocus();
    SendMessageW(lb.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    EXPECT_EQ(lb.VerOffset(), 0);
    lb.SetFocus();
    SendMessageW(lb.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    EXPECT_EQ(lb.VerOffset(), -10);
    EXPECT_EQ(lb.GetItem(0)->ItemRect.top, 1 - 10);
}

namespace {
// Pixels of a plain green picture inside R of Buf.
int GreenPixels(const TBitmap32& buf, const RECT& r)
{
    int n = 0;
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, buf.Height()); ++y)
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, buf.Width()); ++x) {
            const TColor32 p = buf.Pixel(x, y);
            n += GreenOf(p) > 200 && RedOf(p) < 40 && BlueOf(p) < 40;
        }
    return n;
}
TBitmap32 GreenSquare(int size)
{
    TBitmap32 b(size, size);
    b.Clear(0xFF00E000);
    return b;
}
}  // namespace

TEST(KelmListBox, PlainImageListTakesPrecedenceAndShiftsTheCaption)
{
    THost h(3);
    auto* plain = new TImageList(&h, 16, 16);
    plain->Add(GreenSquare(16));
    auto* own = new TKelmImgList(&h);
    h.lb->SetImagelist(own);
    h.lb->SetImgStdList(plain);
    h.lb->GetItem(0)->ImageIndex = 0;
    h.lb->GetItem(1)->ImageIndex = 5;  // outside the list: room kept, nothing drawn
    h.lb->Redraw();
    Pump();
    const auto row = [&](int i) { return h.lb->GetItem(i)->ItemRect; };
    EXPECT_GE(GreenPixels(h.lb->Surface(), row(0)), 16 * 16 - 8);
    EXPECT_EQ(GreenPixels(h.lb->Surface(), row(1)), 0);
    EXPECT_EQ(h.lb->GetItem(0)->TextRect.left, h.lb->GetItem(2)->TextRect.left + 16);
    EXPECT_EQ(h.lb->GetItem(1)->TextRect.left, h.lb->GetItem(2)->TextRect.left + 16);
    // The list going away leaves the box without it.
    delete plain;
    EXPECT_EQ(h.lb->ImgStdList(), nullptr);
    h.lb->Redraw();
    Pump();
    EXPECT_EQ(GreenPixels(h.lb->Surface(), row(0)), 0);
}
