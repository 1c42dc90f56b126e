#include "Controls/Kelm/KelmListLook.h"
#include "Controls/Kelm/KelmDefaultLook.h"

namespace kelm {

namespace {
using namespace defaultskin;
using classlib::Color32Of;
using classlib::TColor32;

constexpr int kRowCell = 32, kRowH = 24;

TBitmap32 Blended(int w, int h)
{
    TBitmap32 b(w, h);
    b.Clear(0);
    b.DrawMode = classlib::TDrawMode::dmBlend;
    b.CombineMode = classlib::TCombineMode::cmMerge;
    return b;
}

// Cells: hot, selected (with two cells the list controls show cell 0 hot and cell 1 selected or
// pressed); each a rounded tint of the accent colour, cut for three slices at 4 and 28.
TBitmap32 RowStrip()
{
    TBitmap32 s = Blended(2 * kRowCell, kRowH);
    FillRoundRect(s, RECT{0, 0, kRowCell, kRowH}, 3, 0x301E6FD9, 0x601E6FD9);
    FillRoundRect(s, RECT{kRowCell, 0, 2 * kRowCell, kRowH}, 3, 0x701E6FD9, 0xC01553A6);
    return s;
}

// The list box's strip: an empty normal cell before the two cells above, so that both the hot and
// the selected cell are drawn in three slices (a two-cell strip draws its selected cell whole).
TBitmap32 BoxRowStrip()
{
    TBitmap32 s = Blended(3 * kRowCell, kRowH);
    const TBitmap32 two = RowStrip();
    TBitmap32 src(two);
    src.DrawMode = classlib::TDrawMode::dmOpaque;
    s.Draw(RECT{kRowCell, 0, 3 * kRowCell, kRowH}, two.BoundsRect(), src);
    return s;
}

// The first four cells of the shared check strip: unchecked, checked, unchecked hot, checked hot.
TBitmap32 CheckStrip()
{
    const TBitmap32& all = Skin().CheckBox;
    const int cw = all.Width() / Skin().CheckCells;
    TBitmap32 s = Blended(4 * cw, all.Height());
    TBitmap32 src(all);
    src.DrawMode = classlib::TDrawMode::dmOpaque;
    s.Draw(RECT{0, 0, 4 * cw, all.Height()}, RECT{0, 0, 4 * cw, all.Height()}, src);
    return s;
}

// Header cells: normal, hot, pressed, disabled; a soft gradient with a line at the bottom.
TBitmap32 HeaderStrip()
{
    constexpr int w = 40, h = 24;
    TBitmap32 s = Blended(4 * w, h);
    const TColor32 tops[4] = {0xFFFBFCFE, 0xFFEAF2FC, 0xFFD6E6F9, 0xFFF0F1F3};
    const TColor32 bottoms[4] = {0xFFE9EDF2, 0xFFD3E3F7, 0xFFBFD6F3, 0xFFE4E6E9};
    for (int i = 0; i < 4; ++i) {
        VerticalGradient(s, RECT{i * w, 0, (i + 1) * w, h}, tops[i], bottoms[i]);
        s.FillRectS(RECT{i * w, h - 1, (i + 1) * w, h}, i == 1 || i == 2 ? kAccent : kBorder);
    }
    return s;
}

// Separator cells, two pixels wide: normal, hot, resizing, disabled.
TBitmap32 SplitStrip()
{
    constexpr int w = 2, h = 24;
    TBitmap32 s = Blended(4 * w, h);
    const TColor32 lines[4] = {kBorder, kAccent, kAccentDark, kDisabled};
    for (int i = 0; i < 4; ++i) {
        s.FillRectS(RECT{i * w, 4, i * w + 1, h - 4}, lines[i]);
        s.FillRectS(RECT{i * w + 1, 4, i * w + 2, h - 4}, 0xFFFFFFFF);
    }
    return s;
}

// Two arrow cells of 10 x 6: pointing up (first order), pointing down (second).
TBitmap32 ArrowStrip()
{
    constexpr int w = 10, h = 6;
    TBitmap32 s = Blended(2 * w, h);
    for (int y = 0; y < h; ++y) {
        const int half = y * (w / 2) / (h - 1);
        for (int x = w / 2 - half - 1; x <= w / 2 + half && x < w; ++x) {
            if (x < 0) continue;
            s.SetPixel(x, y, 0xFF5A6B80);                    // up: widest at the bottom
            s.SetPixel(w + x, h - 1 - y, 0xFF5A6B80);        // down: widest at the top
        }
    }
    return s;
}

TBitmap32 SelBox()
{
    TBitmap32 s = Blended(16, 16);
    s.FillRectS(s.BoundsRect(), 0x401E6FD9);
    s.FrameRectS(s.BoundsRect(), 0xC01E6FD9);
    return s;
}
}  // namespace

void ApplyDefaultSkin(TKelmListView& v, TKelmScrollStyle& ver, TKelmScrollStyle& hor)
{
    v.SetImgitem(RowStrip());
    v.ItemStateCount = 2;
    v.itemsplit = TKelmPadding{4, 0, kRowCell - 4, 0};
    v.SetItemWidth(kRowCell);
    v.SetImgCheck(CheckStrip());
    v.CheckStateCount = 4;
    v.SetImgHeader(HeaderStrip());
    v.SetHeaderStateCount(4);
    v.SetImgHeaderSplit(SplitStrip());
    v.SetHeaderSplitStateCount(4);
    v.SetImgHeaderArrow(ArrowStrip());
    v.SetImgSelBox(SelBox());
    v.SetBorderColor(0xCFC2B8);  // kBorder as a colour value
    v.Font().SetColor(0x303030);
    v.HeaderFont.SetColor(0x303030);
    v.HeaderFont.SetStyle(classlib::fsBold);
    ApplyDefaultSkin(ver, skVer);
    ApplyDefaultSkin(hor, skHor);
    v.SetVerScrollStyle(&ver);
    v.SetHorScrollStyle(&hor);
    v.Loaded();
}

void ApplyDefaultSkin(TKelmListBox& b, TKelmScrollStyle& ver)
{
    b.SetImgitem(BoxRowStrip());
    b.ItemStateCount = 3;
    b.itemsplit = TKelmPadding{4, 0, kRowCell - 4, 0};
    b.SetImgCheck(CheckStrip());
    b.CheckStateCount = 4;
    b.SetImgSelBox(SelBox());
    b.SetBorderColor(0xCFC2B8);
    b.Font().SetColor(0x303030);
    ApplyDefaultSkin(ver, skVer);
    b.SetVerScrollStyle(&ver);
    b.Loaded();
}

}  // namespace kelm
