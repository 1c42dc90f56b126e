/*
 * Stores images in two ways: as separate PNG items, and as equal cells side by side in one strip
 * bitmap with an item for each cell. Adding to the strip creates the items, widens the bitmap and
 * copies the pixels into the new cells; larger sources can be split into several. Drawing goes the
 * other way: the cell is cut out into a temporary bitmap, greyed if disabled, and drawn from
 * there. Item index and cell position must stay in step, and the cell size must not change while
 * the strip holds cells, because both positions and cell count are computed from it.
 */
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "classlib/SysUtils.h"

namespace kelm {

using classlib::TCombineMode;
using classlib::TDrawMode;

void TKlImageItem::SetPicture(const TPicture& p)
{
    // The format follows the kind of the assigned picture; a kind without a case leaves the
    // previous format in place.
    picture_.Assign(p);
    switch (p.Kind()) {
    case classlib::TGraphicKind::Icon: format_ = KelICON; break;
    case classlib::TGraphicKind::Jpeg: format_ = KelJPG; break;
    case classlib::TGraphicKind::Bitmap: format_ = KelBMP; break;
    case classlib::TGraphicKind::Png: format_ = KelPNG; break;
    default: break;
    }
}

TKlImgItem::TKlImgItem(int)
{
    Bmp.DrawMode = TDrawMode::dmBlend;
    Bmp.CombineMode = TCombineMode::cmMerge;
}

void TKlImgItem::Assign(const TKlImgItem& o)
{
    Bmp.Assign(o.Bmp);
    Tag = o.Tag;
    Name = o.Name;
    Comment = o.Comment;
}

void TKelmImageList::Draw(TCanvas& canvas, int x, int y, int index, bool enabled)
{
    if (index < 0 || index > GetCount() - 1) return;
    const TPngImage& png = Items.GetItem(index)->Png;
    if (png.Empty()) return;
    RECT r{x, y, x + png.Width(), y + png.Height()};
    if (enabled) {
        png.Draw(canvas.Handle(), r);
    } else {
        // Desaturation changes the image it is given, so it works on a copy and the stored item
        // keeps its colours.
        TPngImage grey = png;
        DesaturatePng(grey, 255);
        grey.Draw(canvas.Handle(), r);
    }
}

TKelmBMP32List::TKelmBMP32List(classlib::TComponent* owner) : TKelmImgList(owner)
{
    WorkBmp.DrawMode = TDrawMode::dmBlend;
    WorkBmp.CombineMode = TCombineMode::cmMerge;
}

bool TKelmBMP32List::CellBitmap(int index, bool enabled, TBitmap32& out)
{
    if (index < 0 || index >= GetCount() || WorkBmp.Empty()) return false;
    // With cells 16 wide and 20 high, index 2 covers columns 32 to 47, as the rectangle {32, 0,
    // 48, 20}.
    RECT cell{index * ImgWidth, 0, (index + 1) * ImgWidth, ImgHeight};
    Items.GetItem(index)->Cell = cell;
    out.SetSize(ImgWidth, ImgHeight);
    out.Clear(0);
    TBitmap32 copy;  // the cell copied as it is, then drawn with the strip's modes
    // The modes are taken before the strip is switched to opaque below; taken later, the cell
    // would be drawn opaque instead of with the strip's own mode. The switch makes the cell an
    // exact copy, alpha included, and is undone right after.
    out.DrawMode = WorkBmp.DrawMode;
    out.CombineMode = WorkBmp.CombineMode;
    TDrawMode keep = WorkBmp.DrawMode;
    WorkBmp.DrawMode = TDrawMode::dmOpaque;
    out.Draw(out.BoundsRect(), cell, WorkBmp);
    WorkBmp.DrawMode = keep;
    if (!enabled) GreyBitmap32(out);
    return true;
}

void TKelmBMP32List::DrawTo(TBitmap32& dst, int x, int y, int index, bool enabled)
{
    TBitmap32 cell;
    if (!CellBitmap(index, enabled, cell)) return;
    dst.Draw(x, y, cell);
}

void TKelmBMP32List::Draw(TCanvas& canvas, int x, int y, int index, bool enabled)
{
    TBitmap32 cell;
    if (!CellBitmap(index, enabled, cell)) return;
    cell.DrawTo(canvas.Handle(), x, y);
}

int TKelmBMP32List::AddItem(const std::wstring& name)
{
    TKlBmp32Item* it = Items.Add();
    if (!name.empty()) it->Name = name;
    return Items.Count() - 1;
}

void TKelmBMP32List::Grow(int cells)
{
    // The old strip is held aside while the bitmap is resized and cleared, then put back at the
    // left, so existing cells keep their positions. Three cells of 16 grown by two give a width of
    // 80, with the last 32 columns transparent.
    TBitmap32 old;
    old.Assign(WorkBmp);
    int oldW = WorkBmp.Empty() ? 0 : WorkBmp.Width();
    WorkBmp.SetSize(oldW + cells * ImgWidth, ImgHeight);
    WorkBmp.Clear(0);
    if (oldW > 0) {
        old.DrawMode = TDrawMode::dmOpaque;
        WorkBmp.Draw(0, 0, old);
    }
}

void TKelmBMP32List::PutCell(int cell, const TBitmap32& src, const RECT& srcRect)
{
    // The copy lets the draw mode change without touching the caller's bitmap. A source rectangle
    // of another size is stretched to fill the cell.
    TBitmap32 tmp;
    tmp.Assign(src);
    tmp.DrawMode = TDrawMode::dmOpaque;
    WorkBmp.Draw(RECT{cell * ImgWidth, 0, (cell + 1) * ImgWidth, ImgHeight}, srcRect, tmp);
}

int TKelmBMP32List::AppendBmp32Cells(const TBitmap32& src, const std::wstring& name, bool split)
{
    const int W = ImgWidth, H = ImgHeight, w = src.Width(), h = src.Height();
    // Taken before the strip grows, this is the position of the first new cell. It agrees with the
    // index of the first new item as long as every item already has its cell.
    const int first = WorkBmp.Empty() ? 0 : WorkBmp.Width() / W;
    auto one = [&] {
        AddItem(name);
        Grow(1);
        PutCell(first, src, src.BoundsRect());
    };
    if (w == W && h == H) one();
    else if (w < W && h < H) one();
    else if (w == W && h > H) {
        if (!split) one();
        else {
            int rows = h / H;
            Grow(rows);
            for (int r = 0; r < rows; ++r) {
                AddItem(name + L"_" + std::to_wstring(r + 1));
                PutCell(first + r, src, RECT{0, r * H, W, (r + 1) * H});
            }
        }
    } else if (w > W && h == H) {
        if (!split) one();
        else {
            // Whole cells only: a source 70 wide with cells of 16 gives 4, and the last 6 columns
            // are left out. The same rounding applies to rows.
            int cols = w / W;
            Grow(cols);
            for (int c = 0; c < cols; ++c) {
                AddItem(name + L"_" + std::to_wstring(c + 1));
                PutCell(first + c, src, RECT{c * W, 0, (c + 1) * W, H});
            }
        }
    } else if (w > W && h > H) {
        if (!split) one();
        else {
            int cols = w / W, rows = h / H;
            Grow(cols * rows);
            for (int c = 0; c < cols; ++c)
                for (int r = 0; r < rows; ++r) {
                    AddItem(name + L"_" + std::to_wstring(c + 1) + L"_" + std::to_wstring(r + 1));
                    // Cells run down each column before moving right, matching the order in which
                    // the inner loop adds items. With 2 rows, column 1 and row 0 land in cell
                    // first + 2, named with the suffix _2_1.
                    PutCell(first + c * rows + r, src, RECT{c * W, r * H, (c + 1) * W, (r + 1) * H});
                }
        }
    }
    // After a split this is the index of the last piece, not the first.
    return Items.Count() - 1;
}

int TKelmBMP32List::AppendPngCells(const TPngImage& png, const std::wstring& name, bool split)
{
    TBitmap32 b;
    png.AssignTo(b);
    b.DrawMode = TDrawMode::dmBlend;
    b.CombineMode = TCombineMode::cmMerge;
    if (!b.Empty() && (b.Width() < ImgWidth || b.Height() < ImgHeight)) {
        // Anything narrower or lower than a cell becomes one stretched cell.
        const int first = WorkBmp.Empty() ? 0 : WorkBmp.Width() / ImgWidth;
        AddItem(name);
        Grow(1);
        PutCell(first, b, b.BoundsRect());
        return Items.Count() - 1;
    }
    return AppendBmp32Cells(b, name, split);
}

int TKelmBMP32List::AddBitmap(const TBitmap32& bmp, const std::wstring& name, bool split)
{
    if (bmp.Empty()) return -1;
    return AppendBmp32Cells(bmp, name, split);
}

int TKelmBMP32List::AddFromFile(const std::wstring& fileName, const std::wstring& name, bool split)
{
    // The extension picks the path, and only the PNG one stretches an image that is too small in
    // just one direction. A failed load throws and an empty image gives -1, both before the list
    // is changed.
    if (classlib::LowerCase(classlib::ExtractFileExt(fileName)) == L".png") {
        TPngImage png;
        if (!png.LoadFromFile(fileName)) throw std::runtime_error("Cannot load the image file");
        if (png.Empty()) return -1;
        return AppendPngCells(png, name, split);
    }
    TBitmap32 b;
    if (!b.LoadFromFile(fileName)) throw std::runtime_error("Cannot load the image file");
    b.DrawMode = TDrawMode::dmBlend;
    b.CombineMode = TCombineMode::cmMerge;
    if (b.Empty()) return -1;
    return AppendBmp32Cells(b, name, split);
}

int TKelmBMP32List::IndexOfName(const std::wstring& name) const
{
    // Unnamed items can't be looked up, and among equal names the lowest index wins.
    if (name.empty()) return -1;
    for (int i = 0; i < Items.Count(); ++i)
        if (classlib::SameText(Items.GetItem(i)->Name, name)) return i;
    return -1;
}

}  // namespace kelm
