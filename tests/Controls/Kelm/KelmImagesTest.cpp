// Cell strips, image lists and style components.
#include "classlib/ImgList.h"
#include <gtest/gtest.h>
#include "Controls/Kelm/KelmCells.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmStyles.h"

using namespace classlib;
using namespace kelm;

namespace {
// A probe strip: cell k is flat colour 0xFF0000(k+1) so the drawn pixel names the cell.
TBitmap32 Probe(int cells, int cw = 4, int h = 2, int extra = 0)
{
    // The extra columns widen the strip past a whole number of cells. Probe(3, 4, 2, 1) is 13
    // pixels wide, and its last column, 12, gets the value 12 / 4 + 1 = 4.
    TBitmap32 b(cells * cw + extra, h);
    // Numbering starts at 1 so that cell 0 differs from a blank bitmap, whose pixels read 0.
    for (int x = 0; x < b.Width(); ++x)
        for (int y = 0; y < h; ++y) b.SetPixel(x, y, 0xFF000000u | static_cast<unsigned>(x / cw + 1));
    return b;
}
}  // namespace

TEST(KelmCells, ProbeStripShowsTheCellOfEachStateAndOddWidthsDrawNothing)
{
    TBitmap32 strip = Probe(5);
    TBitmap32 dst(8, 4);
    // Cell 3 covers columns 12 to 15 of the strip and is doubled in both directions, so the far
    // corner (7, 3) of the target must show 3 + 1 = 4.
    ASSERT_TRUE(DrawStripCell(dst, strip, 5, 3, RECT{0, 0, 8, 4}));  // stretched into a larger rect
    EXPECT_EQ(dst.Pixel(7, 3), 0xFF000004u);
    TBitmap32 odd = Probe(3, 4, 2, 1);  // 13 px for 3 cells
    TBitmap32 untouched(8, 4);
    EXPECT_FALSE(DrawStripCell(untouched, odd, 3, 0, RECT{0, 0, 8, 4}));
    EXPECT_EQ(untouched.Pixel(0, 0), 0u);

    // The columns are the cell count, then enabled, selected, down and over, then the expected
    // cell. A state the strip has no picture for gives -1, not the normal cell 0: disabled is cell
    // 3 of four, so three cells give -1. Selected has its own cell 4 when there are five, but
    // takes cell 2 when there are four.
    struct B { int n; bool en, sel, down, over; int cell; } buttons[] = {
        {4, false, false, false, false, 3}, {3, false, false, false, false, -1},
        {5, true, true, false, false, 4},   {4, true, true, false, false, 2},
        {2, true, true, false, false, -1},  {3, true, false, true, true, 2},
        {2, true, false, true, true, -1},   {2, true, false, false, true, 1},
        {1, true, false, false, true, -1},  {1, true, false, false, false, 0},
    };
    for (const auto& b : buttons) EXPECT_EQ(ButtonStateCell(b.n, b.en, b.sel, b.down, b.over), b.cell) << b.n;
    // The place of a state depends on the cell count, so a fixed index per state would not do:
    // checked and disabled is cell 7 of eight but cell 1 of six. A single cell cannot show the
    // checked state and gives -1.
    struct C { int n; bool checked, en, down, over; int cell; } checks[] = {
        {8, true, false, false, false, 7}, {6, true, false, false, false, 1}, {6, false, true, true, false, 4},
        {4, true, true, true, true, 3},    {2, true, true, false, true, 1},   {1, true, true, false, false, -1},
    };
    for (const auto& c : checks) EXPECT_EQ(CheckStateCell(c.n, c.checked, c.en, c.down, c.over), c.cell) << c.n;
    // Unlike ButtonStateCell, a strip too short for this state falls back to cell 0: the same
    // three flags give cell 3 once a fourth cell exists.
    EXPECT_EQ(MenuButtonStateCell(3, false, false, false), 0);
    EXPECT_EQ(MenuButtonStateCell(4, false, false, false), 3);
    EXPECT_EQ(SwitchStateCell(2, true, true, false), 0);  // missing cell falls back to 0
    EXPECT_EQ(SwitchStateCell(6, false, false, false), 3);
}

TEST(KelmCells, NineSliceKeepsCornersAndStretchesTheMiddle)
{
    // 6 x 6 image: corners 2 x 2 coloured 1..4, edges 5, centre 6.
    TBitmap32 img(6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            // Coordinates 0-1, 2-3 and 4-5 become bands 0, 1 and 2. A corner has neither band
            // equal to 1, so the bottom left one (col 0, row 2) gets 1 + 1 * 2 + 0 = 3.
            int col = x < 2 ? 0 : x < 4 ? 1 : 2, row = y < 2 ? 0 : y < 4 ? 1 : 2;
            unsigned v = (col != 1 && row != 1) ? 1 + (row / 2) * 2 + col / 2 : (col == 1 && row == 1 ? 6 : 5);
            img.SetPixel(x, y, 0xFF000000u | v);
        }
    TKelmPadding cuts;
    // The cuts are positions measured from the left and top edges, not margin widths: Right = 4
    // starts the right corner at column 4 of 6. Each pair must therefore increase.
    cuts.Left = 2; cuts.Top = 2; cuts.Right = 4; cuts.Bottom = 4;
    TBitmap32 dst(20, 10);
    // The corners stay 2 x 2, so the middle two columns stretch to 16 and the middle two rows to
    // 6. Point (10, 0) then falls on the top edge and (10, 5) in the centre.
    ASSERT_TRUE(DrawNineSlice(dst, img, cuts, dst.BoundsRect()));
    EXPECT_EQ(dst.Pixel(0, 0), 0xFF000001u);
    EXPECT_EQ(dst.Pixel(19, 0), 0xFF000002u);
    EXPECT_EQ(dst.Pixel(0, 9), 0xFF000003u);
    EXPECT_EQ(dst.Pixel(19, 9), 0xFF000004u);
    EXPECT_EQ(dst.Pixel(10, 0), 0xFF000005u);
    EXPECT_EQ(dst.Pixel(10, 5), 0xFF000006u);
    cuts.Right = 1;  // not increasing
    EXPECT_FALSE(DrawNineSlice(dst, img, cuts, dst.BoundsRect()));
}

TEST(KelmImageList, AppendSplitsRowsAndGridsAndNamesTheCells)
{
    TKelmBMP32List list(nullptr);
    TBitmap32 two(32, 16);
    EXPECT_EQ(list.AppendBmp32Cells(two, L"", true), 1);
    TBitmap32 row = Probe(3, 16, 16);
    // The result is the index of the last cell added, not a count: cells 0 and 1 are there
    // already, so three more end at 4. The name suffix starts at 1 for each append, whatever the
    // list already holds.
    EXPECT_EQ(list.AppendBmp32Cells(row, L"Name", true), 4);
    EXPECT_EQ(list.WorkBmp.Width(), 80);
    EXPECT_EQ(list.Items.GetItem(2)->Name, L"Name_1");
    EXPECT_EQ(list.Items.GetItem(4)->Name, L"Name_3");
    // Cell 4 starts at 4 * 16 = 64 and is the third cell of the row, hence the value 3.
    EXPECT_EQ(list.WorkBmp.Pixel(64, 0), 0xFF000003u);
    // Names are matched without regard to case.
    EXPECT_EQ(list.IndexOfName(L"name_2"), 3);
    EXPECT_EQ(list.IndexOfName(L""), -1);
    EXPECT_THROW(list.Items.GetItem(5), EListError);

    TKelmBMP32List grid(nullptr);
    TBitmap32 g(32, 32);
    g.FillRectS(RECT{16, 0, 32, 16}, 0xFF0000AA);  // column 2, row 1
    grid.AppendBmp32Cells(g, L"G", true);
    ASSERT_EQ(grid.GetCount(), 4);
    // Names give the column first, then the row, and cells are taken down each column in turn. The
    // filled square at column 2, row 1 is therefore index 2; going row by row would make it index
    // 1.
    const wchar_t* names[] = {L"G_1_1", L"G_1_2", L"G_2_1", L"G_2_2"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(grid.Items.GetItem(i)->Name, names[i]);
    TBitmap32 out(16, 16);
    grid.DrawTo(out, 0, 0, 2, true);
    EXPECT_EQ(out.Pixel(5, 5), 0xFF0000AAu);

    TPngImage small;
    small.CreateBlank(COLOR_RGB, 8, 8, 8);
    TKelmBMP32List pngList(nullptr);
    // A picture smaller than a cell still makes one full 16 x 16 cell.
    EXPECT_EQ(pngList.AppendPngCells(small, L"p", false), 0);
    EXPECT_EQ(pngList.WorkBmp.Width(), 16);
    EXPECT_EQ(pngList.WorkBmp.Height(), 16);
    EXPECT_EQ(pngList.AddBitmap(TBitmap32(), L"x", false), -1);
}

TEST(KelmImageList, DisabledCellsAreGreyAndOutOfRangeDrawsNothing)
{
    TKelmBMP32List list(nullptr);
    TBitmap32 cell(16, 16);
    cell.FillRectS(RECT{0, 0, 8, 16}, 0xFFFF0000);  // right half transparent
    list.AppendBmp32Cells(cell, L"c", false);
    // DrawTo has to find the picture from the index here, since the stored rectangle is unusable.
    list.Items.GetItem(0)->Cell = RECT{-1, -1, -1, -1};  // as read from a stored form
    TBitmap32 dst(16, 16);
    list.DrawTo(dst, 0, 0, 0, false);
    // Grey is the weighted brightness of the colour: pure red gives 0.299 * 255, about 76 or 0x4C,
    // in all three channels. Alpha is kept, so the transparent half stays 0.
    EXPECT_EQ(dst.Pixel(2, 2), 0xFF4C4C4Cu);
    EXPECT_EQ(dst.Pixel(12, 2), 0u);
    list.DrawTo(dst, 0, 0, 1, true);
    list.DrawTo(dst, 0, 0, -1, true);
    EXPECT_EQ(dst.Pixel(12, 2), 0u);
}

TEST(KelmStyles, DefaultsAndFreeNotificationClearsTheReference)
{
    TKelmFontStyle* style = new TKelmFontStyle(nullptr);
    EXPECT_EQ(style->FontDisable.Color(), clGrayText);
    EXPECT_TRUE(style->FontOver == TFont());
    TKelmColorStyle colors(nullptr);
    EXPECT_EQ(colors.ItemSelect, clSkyBlue);
    EXPECT_EQ(colors.ProgressFront, clBlue);
    TKelmCommonCtrlStyle common(nullptr);
    EXPECT_EQ(common.CheckStateCount, 4);

    class THolder : public TComponent {
    public:
        // The base class is built before the members, so ref receives a usable component as its
        // holder.
        THolder() : TComponent(nullptr), ref(this) {}
        TStyleRef<TKelmFontStyle> ref;
        void Notification(TComponent* c, TOperation op) override
        {
            // The holder must pass removals on to ref; this is how the reference learns that its
            // style is going away.
            if (op == TOperation::opRemove) ref.Removed(c);
        }
    } holder;
    holder.ref.Set(style);
    EXPECT_EQ(holder.ref.Get(), style);
    // The holder outlives the style here, so a reference left uncleared would dangle.
    delete style;
    EXPECT_EQ(holder.ref.Get(), nullptr);
}

TEST(KelmImageList, ImageItemFormatFollowsTheAssignedPicture)
{
    TKlImageCollection images;
    TKlImageItem* it = images.Add();
    EXPECT_EQ(it->Width(), 0);
    EXPECT_EQ(it->Format(), KelUnknown);
    TPicture pic;
    TPngImage png;
    png.CreateBlank(COLOR_RGBALPHA, 8, 3, 2);
    pic.SetPng(png);
    it->SetPicture(pic);
    EXPECT_EQ(it->Format(), KelPNG);
    EXPECT_EQ(it->Width(), 3);
    TPicture other;
    // The PNG has to be assigned first: a new item reports KelUnknown, so a kept format could not
    // be told from a reset one.
    other.SetGraphic(TGraphicKind::Other, TBitmap32(1, 1));
    it->SetPicture(other);
    EXPECT_EQ(it->Format(), KelPNG);  // unknown graphic keeps the previous kind
}

namespace {
TBitmap32 Solid(int w, int h, TColor32 c)
{
    TBitmap32 b(w, h);
    b.Clear(c);
    return b;
}
}  // namespace

TEST(PlainImageList, AddsAtItsSizeAndDrawsEnabledOrGreyed)
{
    TImageList list(nullptr, 16, 16);
    EXPECT_EQ(list.Add(Solid(16, 16, 0xFF00E000)), 0);
    EXPECT_EQ(list.Add(Solid(4, 4, 0xFFE00000)), 1) << "a smaller picture is stretched to the list's size";
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Image(1).Width(), 16);
    // The far corner tells stretching from copying: an unscaled 4 x 4 picture at the top left
    // would not reach (15, 15).
    EXPECT_EQ(list.Image(1).Pixel(15, 15), 0xFFE00000u);
    TBitmap32 dst = Solid(40, 20, 0xFF000080);
    // Both valid draws start at 2 or beyond, leaving (0, 0) to show whether the out-of-range draws
    // at the origin painted anything.
    list.Draw(dst, 2, 2, 0, true);
    list.Draw(dst, 20, 2, 0, false);
    list.Draw(dst, 0, 0, 2, true);
    list.Draw(dst, 0, 0, -1, true);
    EXPECT_EQ(dst.Pixel(0, 0), 0xFF000080u) << "an index outside the list draws nothing";
    EXPECT_EQ(dst.Pixel(5, 5), 0xFF00E000u);
    const TColor32 grey = dst.Pixel(25, 5);
    // Drawn in its own colours the picture would differ by 224 between red (0) and green (0xE0),
    // far over the tolerance of 70, which leaves room for the blue background showing through.
    EXPECT_NEAR(RedOf(grey), GreenOf(grey), 70) << "disabled: grey over the background";
    EXPECT_LT(GreenOf(grey), 0xE0);
    // Changing the size empties the list.
    list.SetSize(24, 24);
    EXPECT_EQ(list.Count(), 0);
}

TEST(PlainImageList, TakesSystemIconsWithTheirTransparency)
{
    // A 16 x 16 icon: left half opaque red, right half fully transparent through its mask.
    TBitmap32 colour(16, 16);
    colour.Clear(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) colour.SetPixel(x, y, 0xFFFF0000);
    std::vector<WORD> maskBits(16, 0);
    for (WORD& row : maskBits) row = 0x00FF;  // bits set on the right half: transparent
    HBITMAP mask = CreateBitmap(16, 16, 1, 1, maskBits.data());
    // TRUE makes an icon rather than a cursor, so the two hotspot values are ignored.
    // CreateIconIndirect copies both bitmaps, so the mask still belongs to the test and is deleted
    // below.
    ICONINFO ii{TRUE, 0, 0, mask, colour.BitmapHandle()};
    HICON icon = CreateIconIndirect(&ii);
    ASSERT_NE(icon, nullptr);
    TImageList list(nullptr, 16, 16);
    ASSERT_EQ(list.AddIcon(icon), 0);
    // The icon is destroyed before the pixels are read, so the list must hold its own copy of the
    // picture.
    DestroyIcon(icon);
    DeleteObject(mask);
    const TColor32 left = list.Image(0).Pixel(3, 8), right = list.Image(0).Pixel(12, 8);
    EXPECT_EQ(AlphaOf(left), 255);
    EXPECT_GT(RedOf(left), 200);
    EXPECT_EQ(AlphaOf(right), 0);
    EXPECT_EQ(list.AddIcon(nullptr), -1);
}
