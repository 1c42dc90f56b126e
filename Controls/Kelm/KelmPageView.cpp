/*
 * Shows a grid of captioned tiles split into pages, and handles hovering, selecting,
 * rubber-banding, reordering and page sliding with the mouse. State changes call Redraw, which
 * notifies Root; Draw then composes the page into surface_ and copies it to the buffer, while
 * RedrawItem patches one tile straight into Root's back buffer. Composing also assigns the tile
 * rectangles, so the mouse code depends on the last composed page. During a slide surface_ holds
 * the incoming page, snapshot_ the outgoing one and offset_ the distance covered, and Draw
 * composes nothing. items_ owns the tiles; hot_, pressed_ and the like are bare pointers that must
 * be dropped before a tile dies.
 */
#include "Controls/Kelm/KelmPageView.h"
#include <algorithm>
#include <windowsx.h>
#include <cstdlib>
#include "Controls/Kelm/KelmCells.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmHostedParts.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "classlib/Forms.h"

namespace kelm {

namespace {
// Right and bottom edges are exclusive, so touching tiles never both claim a point, and the
// {-1,-1,-1,-1} rectangle of an unplaced tile contains none.
bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
bool Overlap(const RECT& a, const RECT& b) { return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom; }
// Applied after a bitmap is copied, so the result blends whatever mode its source had.
void Blend(TBitmap32& b)
{
    b.DrawMode = classlib::TDrawMode::dmBlend;
    b.CombineMode = classlib::TCombineMode::cmMerge;
}
}  // namespace

// ---- items ----

void TKelmPvItem::SetCaption(const std::wstring& v)
{
    // Setting the same value costs no redraw. An item without an Owner just stores the value.
    if (v == Caption) return;
    Caption = v;
    if (Owner) Owner->Redraw();
}

void TKelmPvItem::SetImageIndex(int v)
{
    if (v == ImageIndex) return;
    ImageIndex = v;
    if (Owner) Owner->Redraw();
}

// The view's own code writes Selected directly instead: DrawBand does so in the middle of
// composing, where a request for another redraw would be out of place.
void TKelmPvItem::SetSelected(bool v)
{
    if (v == Selected) return;
    Selected = v;
    if (Owner) Owner->Redraw();
}

// ---- the view ----

TKelmPageView::TKelmPageView(TComponent* owner) : TKelmParentControl(owner)
{
    SetColor(classlib::clWhite);
    SetBounds(0, 0, 200, 150);
    TabStop = true;
    ControlStyle |= classlib::csAcceptsControls | classlib::csCaptureMouse | classlib::csClickEvents |
                    classlib::csDoubleClicks;
    timer_ = new classlib::TTimer(this);
    // The timer runs only while a page slides, and the mouse handlers read its enabled state to
    // ignore input meanwhile.
    timer_->SetEnabled(false);
    timer_->SetInterval(33);
    timer_->OnTimer = [this](classlib::TObject*) { SlideTick(); };
    for (TBitmap32* b : {&Imgitem, &ImgBack, &ImgSelBox}) CopyImage(*b, TBitmap32());
    Blend(surface_);
}

TKelmPageView::~TKelmPageView()
{
    // Stopped first, so that no tick arrives while the tiles are being destroyed.
    timer_->SetEnabled(false);
    Clear();
}

void TKelmPageView::CopyImage(TBitmap32& dst, const TBitmap32& src)
{
    dst.Assign(src);
    Blend(dst);
}

void TKelmPageView::SetImgBack(const TBitmap32& b)
{
    CopyImage(ImgBack, b);
    // The cache holds the previous image stretched to the view; emptying it keeps that picture
    // from being painted in place of the new one.
    cachedBack_.SetSize(0, 0);
}

// Expands to several statements with a bare return, so it fits only as the whole body of a void
// setter.
#define KELM_STORE_REDRAW(field, v) \
    if ((v) == (field)) return;     \
    (field) = (v);                  \
    Redraw();
void TKelmPageView::SetPageItemWidth(int v) { KELM_STORE_REDRAW(itemW_, v) }
void TKelmPageView::SetPageItemHeight(int v) { KELM_STORE_REDRAW(itemH_, v) }
void TKelmPageView::SetPageitemMarginX(int v) { KELM_STORE_REDRAW(marginX_, v) }
void TKelmPageView::SetPageitemMarginY(int v) { KELM_STORE_REDRAW(marginY_, v) }
void TKelmPageView::SetTransparent(bool v) { KELM_STORE_REDRAW(transparent_, v) }
#undef KELM_STORE_REDRAW

void TKelmPageView::SetPageWorkBox(const TKelmPadding& p)
{
    PageWorkBox = p;
    Redraw();
}

void TKelmPageView::SetImagelist(TKelmImgList* v)
{
    if (v == imageList_) return;
    // The notification request moves from the old list to the new one, so that Notification can
    // clear the pointer when the list is destroyed first.
    if (imageList_) RemoveFreeNotification(imageList_);
    imageList_ = v;
    if (imageList_) FreeNotification(imageList_);
    Redraw();
}

void TKelmPageView::SetPopupMenu(TKelmPopupMenu* m)
{
    if (m == popupMenu_) return;
    if (popupMenu_) RemoveFreeNotification(popupMenu_);
    popupMenu_ = m;
    if (popupMenu_) FreeNotification(popupMenu_);
}

void TKelmPageView::SetInterVal(int v)
{
    // Values of 5 or less are ignored rather than clamped; the previous interval stays.
    if (v <= 5 || v == interval_) return;
    interval_ = v;
    timer_->SetInterval(static_cast<unsigned>(v));
}

void TKelmPageView::SetMoveVal(int v)
{
    // Must stay positive: it is the remaining distance below which SlideTick slows down.
    if (v > 0) moveVal_ = v;
}

void TKelmPageView::Notification(TComponent* c, classlib::TOperation op)
{
    TKelmParentControl::Notification(c, op);
    if (op != classlib::TOperation::opRemove) return;
    // The menu is not part of the picture, so losing it needs no redraw, unlike losing the image
    // list.
    if (c == popupMenu_) popupMenu_ = nullptr;
    if (c == imageList_) {
        imageList_ = nullptr;
        Redraw();
    }
}

TKelmPvItem* TKelmPageView::AddItem()
{
    // The view owns the new item; the returned pointer is valid until Clear removes it.
    auto* item = new TKelmPvItem();
    item->Owner = this;
    items_.emplace_back(item);
    if (!updating_) Redraw();
    return item;
}

TKelmPvItem* TKelmPageView::GetItem(int index) const
{
    return index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

int TKelmPageView::IndexOf(const TKelmPvItem* item) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
}

void TKelmPageView::ForgetItem(const TKelmPvItem* item)
{
    // Call this before destroying a tile, or the mouse and drawing code would follow a dangling
    // pointer.
    for (TKelmPvItem** r : {&hot_, &pressed_, &anchor_, &rangeEnd_, &dragged_})
        if (*r == item) *r = nullptr;
}

void TKelmPageView::Clear()
{
    while (!items_.empty()) {
        TKelmPvItem* last = items_.back().get();
        // The handler runs while the tile is still whole and in the list, so it can release data
        // attached to it.
        if (OnItemDataDelete) OnItemDataDelete(this, last);
        ForgetItem(last);
        items_.pop_back();
    }
    hot_ = pressed_ = anchor_ = rangeEnd_ = dragged_ = nullptr;
}

void TKelmPageView::EndUpdate()
{
    // Must come before Redraw, which does nothing while updating_ is set. The page index is
    // clamped because the number of tiles may have changed during the update.
    updating_ = false;
    if (pageIndex_ > PageCount() - 1) pageIndex_ = PageCount() - 1;
    Redraw();
}

void TKelmPageView::Redraw()
{
    if (CanRedraw() && Root && !updating_) Root->ChildChanged(this);
}

void TKelmPageView::ShowItemHint(const std::wstring& text, POINT p)
{
    if (text != Hint) itemHint_.Show(*this, text, p);
}

void TKelmPageView::RestoreHint() { itemHint_.Hide(*this); }

// ---- pages ----

int TKelmPageView::ItemsPerPage() const
{
    // Every tile is counted with its margin. A work box of 220 by 160 with 60 by 40 tiles and
    // margins of 10 gives 220/70 = 3 across and 160/50 = 3 down, so 9 tiles. The lower bound of 1
    // prevents a division by zero.
    const int across = (Width() - PageWorkBox.Left - PageWorkBox.Right) / std::max(1, itemW_ + marginX_);
    const int down = (Height() - PageWorkBox.Top - PageWorkBox.Bottom) / std::max(1, itemH_ + marginY_);
    // Each factor is clamped on its own, since two negative ones would multiply to a positive
    // count.
    return std::max(0, across) * std::max(0, down);
}

int TKelmPageView::PageCount() const
{
    const int per = ItemsPerPage();
    if (per <= 0) return 1;
    // Rounds up: 10 tiles at 9 a page give 1 + 1 = 2 pages. An empty view still has one page, so
    // index 0 stays valid.
    return std::max(1, GetCount() / per + (GetCount() % per != 0 ? 1 : 0));
}

void TKelmPageView::SetPageIndex(int index)
{
    // Out-of-range indexes are ignored, so DragItem can ask for the page beyond the last or before
    // the first without checking.
    if (index < 0 || index > PageCount() - 1 || index == pageIndex_) return;
    // A change during a slide drops that slide and switches at once.
    if (!PageShowAnimate || Sliding()) {
        timer_->SetEnabled(false);
        offset_ = 0;
        snapshot_.reset();
        pageIndex_ = index;
        Redraw();
        return;
    }
    forward_ = index > pageIndex_;
    // Taken before the index changes and Compose runs, while surface_ still shows the outgoing
    // page.
    snapshot_ = std::make_unique<TBitmap32>(surface_);
    Blend(*snapshot_);
    pageIndex_ = index;
    // Renders the incoming page into surface_; the flag keeps a Draw reached meanwhile, say from
    // an event handler, from copying it to the buffer early.
    composeOnly_ = true;
    Compose();
    composeOnly_ = false;
    step_ = 0;
    offset_ = 0;
    timer_->SetEnabled(true);
}

void TKelmPageView::SlideTick()
{
    const int w = surface_.Width();
    // Moves a twentieth of the width per tick, then brakes. With width 200 and moveVal_ 50 the
    // offset grows by 10 up to 160, then by 9, 8, 7 and so on: 169, 177, 184, 190, 195, 199, 202,
    // which ends the slide. The step stays at least 1, so the end is reached.
    if (w - offset_ < moveVal_) {
        step_ = std::max(1, step_ - 1);
        offset_ += step_;
    } else {
        step_ = moveVal_ / 5;
        // A view narrower than 20 pixels still moves a pixel a tick.
        offset_ += std::max(1, w / 20);
    }
    if (offset_ >= w) {
        // pageIndex_ already names the new page, so clearing the slide state is enough for the
        // next Draw to compose it normally.
        offset_ = 0;
        timer_->SetEnabled(false);
        snapshot_.reset();
    }
    Redraw();
}

// ---- drawing ----

void TKelmPageView::Loaded()
{
    TKelmParentControl::Loaded();
    surface_.SetSize(Width(), Height());
}

void TKelmPageView::Resize()
{
    TKelmParentControl::Resize();
    surface_.SetSize(Width(), Height());
    Redraw();
}

void TKelmPageView::PaintBackground(const RECT& r)
{
    // Only r is repainted, which lets RedrawItem restore the ground under one tile. The image is
    // still stretched to the whole view, so the piece matches its surroundings.
    if (transparent_ && HasBackground()) {
        CopyPixels(surface_, *Background, r);
    } else if (ImgBack.Empty()) {
        surface_.FillRectS(r, classlib::Color32(Color(), static_cast<std::uint8_t>(Alpha())));
    } else {
        StretchCache(cachedBack_, ImgBack, Width(), Height());
        CopyPixels(surface_, cachedBack_, r);
    }
}

int TKelmPageView::TileCell(const TKelmPvItem* it) const
{
    // Cells are 0 for hot, 1 for pressed and 2 for disabled; -1 draws none. The disabled cell
    // needs a strip of exactly three, and pressed wins over hot when both apply.
    if (!it->Enabled) return ItemStateCount == 3 ? 2 : -1;
    if (!HotTrack) return -1;
    if (it == pressed_ && ItemStateCount > 1) return 1;
    if (it == hot_) return 0;
    return -1;
}

void TKelmPageView::DrawItem(TKelmPvItem* it, int index)
{
    // The dragged tile leaves a gap here; Compose draws its picture at the pointer instead.
    if (it == dragged_) return;
    const RECT R = it->ItemRect;
    bool reset = false;
    if (OnBeforeItemDraw) OnBeforeItemDraw(surface_, index, it, reset);
    // GDI drawing leaves the alpha byte at zero, which would vanish in blending; a handler that
    // used it sets reset to make the tile opaque again.
    if (reset) SetAlphaRect(surface_, R, 255);
    bool defaultDraw = true;
    if (OnItemOwnerDraw) OnItemOwnerDraw(surface_, index, it, defaultDraw);
    if (!defaultDraw) {
        // A handler that takes over the drawing gets an opaque tile without asking, and the strip
        // cell, image and caption are skipped.
        SetAlphaRect(surface_, R, 255);
    } else {
        const int cell = Imgitem.Empty() ? -1 : TileCell(it);
        if (cell >= 0) DrawStripCell(surface_, Imgitem, std::max(1, ItemStateCount), cell, R);
        int textTop = R.top;
        if (imageList_ && it->ImageIndex >= 0 && it->ImageIndex < imageList_->GetCount()) {
            // Centred across the tile: a 32-pixel image in a 60-pixel tile at 70 starts at 70 +
            // 28/2 = 84. The caption then starts below the image.
            const int ix = R.left + (R.right - R.left - imageList_->ImgWidth) / 2, iy = R.top + MarginImageList;
            imageList_->DrawTo(surface_, ix, iy, it->ImageIndex, it->Enabled);
            textTop = iy + imageList_->ImgHeight;
        }
        it->TextRect = RECT{-1, -1, -1, -1};
        if (!it->Caption.empty()) {
            it->TextRect = RECT{R.left + 2, textTop + MarginText, R.right - 2, R.bottom};
            TFont f = Font();
            f.SetColor(!it->Enabled ? FontColorDisable
                       : it == pressed_ ? FontColorDown
                       : it == hot_ || it->Selected ? FontColorOver
                                                    : FontColorNormal);
            DrawTextOnBmp32(surface_, &f, it->TextRect, it->Caption, tfCenter | tfEndEllipsis);
        }
    }
    reset = false;
    if (OnAfterItemDraw) OnAfterItemDraw(surface_, index, it, reset);
    if (reset) SetAlphaRect(surface_, R, 255);
}

void TKelmPageView::LayoutPage()
{
    surface_.Canvas().Font = Font();
    // Tiles of other pages lose their rectangles, so neither the mouse nor the band can hit them.
    for (auto& it : items_) it->ItemRect = RECT{-1, -1, -1, -1};
    const int per = ItemsPerPage();
    if (per <= 0) return;
    // Rows wrap inside the work box, so a right inset keeps the count a page holds.
    const int right = surface_.Width() - PageWorkBox.Right;
    int x = PageWorkBox.Left, y = PageWorkBox.Top;
    const int first = FirstOnPage();
    for (int i = first; i < std::min(GetCount(), first + per); ++i) {
        // With 60-pixel tiles, margins of 10 and a right edge of 220, tiles start at 0, 70 and
        // 140; the next would end at 270, so it wraps. The second test keeps a tile too wide for
        // the box from leaving an empty row.
        if (x + itemW_ > right && x != PageWorkBox.Left) {
            x = PageWorkBox.Left;
            y += itemH_ + marginY_;
        }
        TKelmPvItem* it = items_[static_cast<size_t>(i)].get();
        it->ItemRect = RECT{x, y, x + itemW_, y + itemH_};
        DrawItem(it, i);
        // Read back after DrawItem, so a draw handler that changes ItemRect also shifts the tiles
        // that follow.
        x = it->ItemRect.right + marginX_;
    }
}

void TKelmPageView::DrawBand()
{
    if (!MultiSelect || ImgSelBox.Empty() || press_.x < 0 || band_.x < 0) return;
    // Until the pointer is 10 pixels away in one direction, the press counts as a click and leaves
    // the selection alone.
    if (std::abs(band_.x - press_.x) < 10 && std::abs(band_.y - press_.y) < 10) return;
    // A captured mouse may report points outside the view: a y of -15 becomes 0. A negative x has
    // already returned above.
    const POINT e{std::clamp<int>(band_.x, 0, Width()), std::clamp<int>(band_.y, 0, Height())};
    const RECT band{std::min(press_.x, e.x), std::min(press_.y, e.y), std::max(press_.x, e.x), std::max(press_.y, e.y)};
    const int per = ItemsPerPage();
    for (int i = FirstOnPage(); i < std::min(GetCount(), FirstOnPage() + per); ++i) {
        TKelmPvItem* it = items_[static_cast<size_t>(i)].get();
        // Enabled tiles on this page that the band no longer touches are deselected again;
        // disabled ones and those on other pages keep their state.
        if (it->Enabled) it->Selected = Overlap(it->ItemRect, band);
    }
    surface_.Draw(band, ImgSelBox.BoundsRect(), ImgSelBox);
}

void TKelmPageView::Compose()
{
    if (surface_.Width() != Width() || surface_.Height() != Height()) surface_.SetSize(Width(), Height());
    if (surface_.Empty()) return;
    PaintBackground(surface_.BoundsRect());
    if (OnDrawBackGround) OnDrawBackGround(surface_, surface_.BoundsRect());
    // Removed tiles or a larger view can leave fewer pages, so the index is corrected before the
    // layout uses it.
    if (pageIndex_ > PageCount() - 1) pageIndex_ = PageCount() - 1;
    LayoutPage();
    if (BorderColor != classlib::clNone) surface_.FrameRectS(surface_.BoundsRect(), classlib::Color32(BorderColor));
    if (dragged_ && !dragPic_.Empty()) surface_.Draw(dragPos_.x, dragPos_.y, dragPic_);
    DrawBand();
    // Comes last so that it also covers tiles whose alpha DrawItem set to 255.
    if (Alpha() < 255) SetAlphaRect(surface_, surface_.BoundsRect(), Alpha());
}

void TKelmPageView::Draw(TBitmap32& buf)
{
    if (!CanRedraw() || buf.Empty()) return;
    const RECT R = GetRootRect();
    const int w = surface_.Width(), h = surface_.Height();
    if (Sliding() && w > 0) {
        const int o = std::clamp(offset_, 0, w);
        if (snapshot_) {
            // With width 200 and offset 50, a forward slide shows columns 50 to 200 of the old
            // page at the left and columns 0 to 50 of the new one in the remaining strip. A
            // backward slide mirrors this.
            if (forward_) {
                buf.Draw(RECT{R.left, R.top, R.left + w - o, R.top + h}, RECT{o, 0, w, h}, *snapshot_);
                buf.Draw(RECT{R.left + w - o, R.top, R.left + w, R.top + h}, RECT{0, 0, o, h}, surface_);
            } else {
                buf.Draw(RECT{R.left + o, R.top, R.left + w, R.top + h}, RECT{0, 0, w - o, h}, *snapshot_);
                buf.Draw(RECT{R.left, R.top, R.left + o, R.top + h}, RECT{w - o, 0, w, h}, surface_);
            }
        } else if (forward_) {
            // No snapshot means a drag beyond the first or last page: the current page moves alone
            // and nothing fills the gap.
            buf.Draw(RECT{R.left, R.top, R.left + w - o, R.top + h}, RECT{o, 0, w, h}, surface_);
        } else {
            buf.Draw(RECT{R.left + o, R.top, R.left + w, R.top + h}, RECT{0, 0, w - o, h}, surface_);
        }
        return;
    }
    Compose();
    if (!composeOnly_) buf.Draw(R.left, R.top, surface_);
}

void TKelmPageView::RedrawItem(TKelmPvItem* it, bool push)
{
    // Skipped while the timer slides the page, when surface_ is shown shifted. The pointer is
    // looked up in items_ before it is used, so a tile that was just destroyed is not touched.
    if (!Root || !Root->BackBuffer || timer_->Enabled() || IndexOf(it) < 0 || surface_.Empty()) return;
    RECT r = it->ItemRect;
    RECT clip;
    const RECT bounds = surface_.BoundsRect();
    if (!IntersectRect(&clip, &r, &bounds)) return;
    PaintBackground(clip);
    DrawItem(it, IndexOf(it));
    if (Alpha() < 255) SetAlphaRect(surface_, clip, Alpha());
    const RECT R = GetRootRect();
    TBitmap32& back = *Root->BackBuffer;
    for (int y = clip.top; y < clip.bottom; ++y)
        for (int x = clip.left; x < clip.right; ++x) back.SetPixelS(R.left + x, R.top + y, surface_.Pixel(x, y));
    // Pass push as false when another redraw follows, so that both tiles appear in one
    // presentation.
    if (push) Root->PresentAll();
}

// ---- mouse ----

bool TKelmPageView::ClearSelection()
{
    bool any = false;
    for (auto& it : items_) {
        if (!it->Selected) continue;
        it->Selected = false;
        any = true;
        // Presenting is left to the caller. Tiles on other pages have no area and drop out inside
        // RedrawItem.
        RedrawItem(it.get(), false);
    }
    return any;
}

void TKelmPageView::SelectItem(TKelmPvItem* item, TShiftState s)
{
    if (!MultiSelect) {
        ClearSelection();
        item->Selected = true;
        return;
    }
    // Ctrl adds a tile and leaves the anchor alone. Click 2, then Shift+click 5 selects 2 to 5; a
    // further Shift+click on 7 starts over with 7 as the anchor, and Shift+click 4 then selects 4
    // to 7.
    if (s & classlib::ssCtrl) {
        item->Selected = true;
    } else if (!(s & classlib::ssShift)) {
        ClearSelection();
        item->Selected = true;
        anchor_ = item;
        rangeEnd_ = nullptr;
    } else if (!anchor_) {
        anchor_ = item;
        item->Selected = true;
    } else if (rangeEnd_) {
        ClearSelection();
        anchor_ = item;
        item->Selected = true;
        rangeEnd_ = nullptr;
    } else {
        rangeEnd_ = item;
        const int a = IndexOf(anchor_), e = IndexOf(item);
        for (int i = std::min(a, e); i <= std::max(a, e); ++i)
            if (i >= 0) items_[static_cast<size_t>(i)]->Selected = true;
        // The caller repaints just the clicked tile, so the rest of the range needs a full redraw.
        Redraw();
    }
}

bool TKelmPageView::DragPage(int x, int y)
{
    (void)y;
    // A page drag starts on empty ground only; a pressed tile belongs to DragItem.
    if (!CanMove || PageCount() < 2 || pressed_ || timer_->Enabled() || press_.x < 0) return false;
    const int d = std::abs(x - press_.x);
    if (!pageDrag_) {
        if (d <= 9) return false;
        pageDrag_ = true;
        pageDragFrom_ = pageIndex_;
        forward_ = x < press_.x;
        const int target = forward_ ? pageIndex_ + 1 : pageIndex_ - 1;
        // The neighbouring page becomes current at once, and pageDragFrom_ remembers the way back.
        // At either end there is no target, so no snapshot is made.
        if (target >= 0 && target < PageCount()) {
            snapshot_ = std::make_unique<TBitmap32>(surface_);
            Blend(*snapshot_);
            pageIndex_ = target;
            composeOnly_ = true;
            Compose();
            composeOnly_ = false;
        }
    }
    const int o = std::min(d, surface_.Width());
    if (o != offset_) {
        offset_ = o;
        Redraw();
    }
    return true;
}

void TKelmPageView::DropPage()
{
    pageDrag_ = false;
    // Past one tile width the timer finishes the slide from the current offset; a shorter drag
    // returns to the page it began on.
    if (snapshot_ && offset_ > itemW_) {
        step_ = 0;
        timer_->SetEnabled(true);
        return;
    }
    snapshot_.reset();
    pageIndex_ = pageDragFrom_;
    offset_ = 0;
    Redraw();
}

bool TKelmPageView::DragItem(int x, int y)
{
    if (!CanDrag || (!pressed_ && !dragged_)) return false;
    if (!dragged_) {
        // Reports the move as handled even before the drag starts, so that MouseMove does not
        // begin a band from a pressed tile.
        if (std::abs(x - press_.x) < 5 && std::abs(y - press_.y) < 5) return true;
        dragged_ = pressed_;
        // Keeps the grabbed spot under the pointer: a tile at 70 pressed at 85 gives -15, so with
        // the pointer at 120 the picture is drawn at 105.
        grab_ = POINT{dragged_->ItemRect.left - press_.x, dragged_->ItemRect.top - press_.y};
        dragPic_.SetSize(itemW_, itemH_);
        // Copied while the tile is still on surface_; the next Compose leaves it out.
        for (int j = 0; j < itemH_; ++j)
            for (int i = 0; i < itemW_; ++i)
                dragPic_.SetPixel(i, j, surface_.PixelS(dragged_->ItemRect.left + i, dragged_->ItemRect.top + j));
        Blend(dragPic_);
    }
    const int per = ItemsPerPage();
    for (int i = FirstOnPage(); i < std::min(GetCount(), FirstOnPage() + per); ++i) {
        TKelmPvItem* it = items_[static_cast<size_t>(i)].get();
        if (it->ItemRect.top > Height()) break;
        if (it == dragged_ || !Inside(it->ItemRect, x, y)) continue;
        const int from = IndexOf(dragged_);
        // Moved out first so that erase removes an empty pointer and the tile survives. It lands
        // at index i either way: moving B onto D in A B C D gives A C D B. The loop must then
        // stop, as the rectangles no longer match the order.
        std::unique_ptr<TKelmPvItem> moving = std::move(items_[static_cast<size_t>(from)]);
        items_.erase(items_.begin() + from);
        items_.insert(items_.begin() + i, std::move(moving));
        break;
    }
    dragPos_ = POINT{x + grab_.x, y + grab_.y};
    // Half a tile width from an edge turns the page: with 60-pixel tiles in a 200-pixel view, from
    // 170 on or up to 30. If the change is animated, MouseMove ignores moves until the slide ends.
    if (x >= Width() - itemW_ / 2) SetPageIndex(pageIndex_ + 1);
    else if (x <= itemW_ / 2) SetPageIndex(pageIndex_ - 1);
    Redraw();
    return true;
}

void TKelmPageView::MouseMove(TShiftState s, int x, int y)
{
    TKelmParentControl::MouseMove(s, x, y);
    if (timer_->Enabled()) return;
    if (s & classlib::ssLeft) {
        if (DragPage(x, y) || DragItem(x, y)) return;
        if (MultiSelect && press_.x >= 0) {
            band_ = POINT{x, y};
            Redraw();
        }
        return;
    }
    if (items_.empty() || offset_ != 0) return;
    const int per = ItemsPerPage();
    for (int i = FirstOnPage(); i < std::min(GetCount(), FirstOnPage() + per); ++i) {
        TKelmPvItem* it = items_[static_cast<size_t>(i)].get();
        if (!it->Enabled) continue;
        if (Inside(it->ItemRect, x, y)) {
            if (it != hot_) {
                TKelmPvItem* old = hot_;
                hot_ = it;
                RestoreHint();  // the hint of the tile left behind goes with it
                // Not presented yet; the redraw of the new hot tile shows both changes together.
                if (old) RedrawItem(old, false);
                RedrawItem(it, true);
            }
            if (OnItemMouseMove) OnItemMouseMove(this, surface_.Canvas(), it, x, y);
            // A hint is for captions wider than their tile, and is not shown again while one is
            // up.
            if (TextExtentOf(&Font(), it->Caption).cx > itemW_ && !itemHint_.Shown()) ShowItemHint(it->Caption, POINT{x, y});
            return;
        }
        if (it == hot_) {
            // Cleared before the redraw because TileCell and the caption colour read it.
            hot_ = nullptr;
            RedrawItem(it, true);
            RestoreHint();
        }
    }
}

void TKelmPageView::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    // A press ends the hint shown over a tile: what it opens may take the view off the screen, and
    // no move or leave would take the hint away then.
    RestoreHint();
    TKelmParentControl::MouseDown(b, s, x, y);
    if (b != TMouseButton::mbLeft || timer_->Enabled()) return;
    // The starting point for the band and both drags; they refuse to start while it is negative.
    if (MultiSelect || CanMove || CanDrag) press_ = POINT{x, y};
    if (hot_) {
        TKelmPvItem* old = pressed_;
        // The pressed tile is the one the last MouseMove found hot; no hit test is made here. It
        // is switched before the old tile is redrawn, so that one appears released.
        pressed_ = hot_;
        if (old && old != pressed_) RedrawItem(old, false);
        SelectItem(pressed_, s);
        RedrawItem(pressed_, true);
        if (OnItemMouseDown) OnItemMouseDown(this, surface_.Canvas(), pressed_, x, y);
    } else {
        ClearSelection();
        hot_ = nullptr;
        Redraw();
    }
    if (HandleAllocated() && !Focused() && CanFocus()) SetFocus();
}

void TKelmPageView::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    TKelmParentControl::MouseUp(b, s, x, y);
    if (dragged_) {
        // The tile already has its new place in items_, so ending the drag just clears the state;
        // no mouse-up or click event is raised.
        dragged_ = hot_ = pressed_ = nullptr;
        dragPic_.SetSize(0, 0);
        press_ = POINT{-1, -1};
        Redraw();
        return;
    }
    if (timer_->Enabled()) return;
    if (CanMove && pageDrag_) {
        press_ = POINT{-1, -1};
        DropPage();
        return;
    }
    const bool banded = band_.x >= 0;
    press_ = band_ = POINT{-1, -1};
    if (MultiSelect && banded) {
        // With press_ and band_ reset, this paint omits the band and shows the tiles as it last
        // selected them.
        Redraw();
        return;
    }
    if (pressed_) {
        TKelmPvItem* it = pressed_;
        if (OnItemMouseUP) OnItemMouseUP(this, surface_.Canvas(), it, x, y);
        // A click needs the release over the tile that was pressed. If the mouse-up handler
        // cleared the items, hot_ is null and no click follows.
        if (it == hot_ && b == TMouseButton::mbLeft && OnItemClick) OnItemClick(this, it);
        pressed_ = nullptr;
        RedrawItem(it, true);
    }
}

void TKelmPageView::MouseLeave()
{
    TKelmParentControl::MouseLeave();
    RestoreHint();
    if (hot_) {
        hot_ = nullptr;
        Redraw();
    }
}

void TKelmPageView::DblClick()
{
    TKelmParentControl::DblClick();
    if (hot_ && OnItemDbClick) OnItemDbClick(this, hot_);
}

void TKelmPageView::WndProc(classlib::TMessage& m)
{
    // With a menu the right release only opens it, at the click's screen position.
    if (m.Msg == WM_RBUTTONUP && popupMenu_ && HandleAllocated()) {
        // The macros keep the sign, which matters when the captured mouse is released left of or
        // above the view.
        const POINT p = ClientToScreen(POINT{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)});
        popupMenu_->Popup(p.x, p.y, true);
        m.Result = 0;
        return;
    }
    TKelmParentControl::WndProc(m);
}

}  // namespace kelm
