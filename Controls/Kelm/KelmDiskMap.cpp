/*
 * Keeps the block grid as a finished picture in map_, so that painting is normally one bitmap
 * copy. The strip and the count have to be set before UpdateBlockSize, which derives the cell size
 * and the margins. Rebuild then resets the blocks to cell 0, SetBlockState replaces single blocks,
 * and Redraw or Draw copies the map out.
 */
#include "Controls/Kelm/KelmDiskMap.h"
#include "Controls/Kelm/KelmGaussianBlur.h"

namespace kelm {

TKelmDiskMap::TKelmDiskMap(TComponent* owner) : TKelmGraphicControl(owner)
{
    SetBounds(0, 0, 300, 200);
    // The map has no hover look: a mouse-state redraw would restore the snapshot and draw nothing.
    SupportMouseOverDown = false;
    ImgBlock.DrawMode = classlib::TDrawMode::dmBlend;
    ImgBlock.CombineMode = classlib::TCombineMode::cmMerge;
    map_.DrawMode = classlib::TDrawMode::dmOpaque;
}

void TKelmDiskMap::SetImgBlock(const TBitmap32& b)
{
    ImgBlock.Assign(b);
    ImgBlock.DrawMode = classlib::TDrawMode::dmBlend;
    ImgBlock.CombineMode = classlib::TCombineMode::cmMerge;
}

void TKelmDiskMap::SetBlockCount(int n)
{
    blockCount_ = n;
    Rebuild();
}

void TKelmDiskMap::Loaded()
{
    TKelmGraphicControl::Loaded();
    if (!IsDesigning()) UpdateBlockSize();
}

void TKelmDiskMap::UpdateBlockSize()
{
    // A zero or negative count, or one that does not divide the strip, leaves no blocks.
    BlockSize = blockCount_ > 0 && !ImgBlock.Empty() && ImgBlock.Width() % blockCount_ == 0 ? ImgBlock.Width() / blockCount_ : 0;
    UpdateMargins();
}

void TKelmDiskMap::Resize()
{
    TKelmGraphicControl::Resize();
    UpdateMargins();
}

void TKelmDiskMap::UpdateMargins()
{
    const int bs = BlockSize;
    if (bs <= 0) return;
    // Half of what the blocks leave over, rounded up: 300 pixels with blocks of 16 leave 12, so
    // the grid starts at 6.
    mx_ = (Width() % bs + 1) / 2;
    my_ = (Height() % bs + 1) / 2;
}

void TKelmDiskMap::Refill(TBitmap32& target)
{
    const int bs = BlockSize;
    map_.Clear(classlib::Color32(Color()));
    FadeRect(map_, map_.BoundsRect(), 230);
    if (bs > 0)
        for (int x = mx_; x <= map_.Width() - mx_ - bs; x += bs)
            for (int y = my_; y <= map_.Height() - my_ - bs; y += ImgBlock.Height())
                map_.Draw(RECT{x, y, x + bs, y + ImgBlock.Height()}, RECT{0, 0, bs, ImgBlock.Height()}, ImgBlock);
    // Rebuild passes an empty bitmap while there is no back buffer; then just the map is filled.
    if (!target.Empty()) {
        const RECT R = GetRootRect();
        target.Draw(R.left, R.top, map_);
    }
}

void TKelmDiskMap::Rebuild()
{
    if (BlockSize == 0) return;
    UpdateMargins();
    if (map_.Width() != Width() || map_.Height() != Height()) {
        UpdateBackground(false);
        map_.SetSize(Width(), Height());
        map_.DrawMode = classlib::TDrawMode::dmOpaque;
    }
    TBitmap32 none;
    Refill(Root && Root->BackBuffer ? *Root->BackBuffer : none);
    // The blocks are back at cell 0 here, so a handler can set their states again without updates
    // and the Redraw below shows them together.
    if (OnMapSizeChanged) OnMapSizeChanged(this);
    Redraw();
}

void TKelmDiskMap::SetBlockState(int index, int state, bool update)
{
    if (!Root) return;
    const int bs = BlockSize, cols = Columns();
    // Guards: no blocks without a block size, and nothing outside the grid or the strip.
    if (bs <= 0 || cols <= 0 || map_.Empty() || index < 0 || index >= cols * Rows() || state < 0 || state >= blockCount_)
        return;
    // Indexes run along the rows. With a 300 x 200 map and blocks of 16 there are 18 columns and
    // margins 6 and 4, so index 20 is column 2 of row 1, at 38, 20.
    const int x = mx_ + (index % cols) * bs, y = my_ + (index / cols) * bs;
    map_.Draw(RECT{x, y, x + bs, y + ImgBlock.Height()}, RECT{state * bs, 0, (state + 1) * bs, ImgBlock.Height()}, ImgBlock);
    // A map on a hidden page still records the state but must not paint over what the shared back
    // buffer shows, so the parents up to Root are checked too.
    bool showing = Visible();
    for (const TWinControl* p = Parent(); p && p != Root && showing; p = p->Parent()) showing = p->Visible();
    if (update && showing && Root->BackBuffer && !Root->BackBuffer->Empty()) {
        const RECT R = GetRootRect();
        Root->BackBuffer->Draw(R.left, R.top, map_);
        Root->PresentRect(this, RECT{R.left + x, R.top + y, R.left + x + bs, R.top + y + bs});
    }
}

void TKelmDiskMap::Redraw()
{
    if (!CanRedraw()) return;
    if (!map_.Empty() && Root && Root->BackBuffer && !Root->BackBuffer->Empty()) {
        const RECT R = GetRootRect();
        Root->BackBuffer->Draw(R.left, R.top, map_);
    }
    if (Root) Root->ChildChanged(this);
}

void TKelmDiskMap::Draw(TBitmap32& buf)
{
    if (buf.Empty()) return;
    const RECT R = GetRootRect();
    if (map_.Width() == Width() && !map_.Empty()) {
        buf.Draw(R.left, R.top, map_);
        return;
    }
    if (Background && !Background->Empty()) {
        map_.SetSize(Background->Width(), Background->Height());
        map_.DrawMode = classlib::TDrawMode::dmOpaque;
        Refill(buf);
    }
}

}  // namespace kelm
