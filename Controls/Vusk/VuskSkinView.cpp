/*
 * Lays out picture items in wrapped rows, draws them into an off-screen bitmap and turns mouse
 * input into hover, press, click and scroll. DrawCells is the only place that sets item
 * rectangles, and the mouse handlers test against the ones left by the last paint. Scrolling is a
 * single number, offset_, zero or negative, which the bar's callback writes and the next layout
 * adds to the first row. The scroll bar is created, ranged and hidden from UpdateScrollBar, which
 * runs after each window paint. Items are deleted by the view, after OnItemDataDelete has had its
 * chance to release their data.
 */
#include "Controls/Vusk/VuskSkinView.h"
#include <algorithm>
#include "Controls/Vusk/VuskImageList.h"
#include "Controls/Vusk/VuskPngScrollBar.h"
#include "Controls/Vusk/VuskScrollBarRes.h"
#include "classlib/Forms.h"

namespace vusk {

using namespace classlib;

namespace {
// A rectangle that In can never match, because left equals right: an item holding it cannot be
// hit.
const RECT None{-1, -1, -1, -1};
bool In(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
}  // namespace

void TVuskSkinItem::SetImageIndex(int v)
{
    if (v == imageIndex_) return;
    imageIndex_ = v;
    // View stays null until AddItem sets it, so an item can be filled in before it joins a view.
    if (View) View->Redraw();
}

TVuskSkinView::TVuskSkinView(TComponent* owner) : TCustomControl(owner)
{
    ControlStyle |= csAcceptsControls | csCaptureMouse | csClickEvents | csDoubleClicks;
    SetParentFont(false);
    SetColor(clWhite);
    SetBounds(0, 0, 200, 150);
    CalcUsableWidth();
}

// Clear also runs OnItemDataDelete for each item, so the handler must still be callable when the
// view is destroyed.
TVuskSkinView::~TVuskSkinView()
{
    // The data objects go back to their owner while this view and its owner are still whole.
    Clear();
}

void TVuskSkinView::SetVuskImgList(TVuskImageList* l)
{
    // The free notification makes Notification reset this pointer when the list is destroyed
    // first. The old list has to be released before the pointer is overwritten.
    if (imgList_) RemoveFreeNotification(imgList_);
    imgList_ = l;
    if (l) FreeNotification(l);
    Redraw();
}

void TVuskSkinView::SetImgBtnList(TVuskImageList* l)
{
    if (btnList_) RemoveFreeNotification(btnList_);
    btnList_ = l;
    if (l) FreeNotification(l);
    Redraw();
}

void TVuskSkinView::SetVerScrollRes(TVuskScrollBarRes* r)
{
    if (scrollRes_) RemoveFreeNotification(scrollRes_);
    scrollRes_ = r;
    if (r) FreeNotification(r);
    // The bar's picture decides how much width the cells lose, so the usable width follows the
    // resource.
    CalcUsableWidth();
}

void TVuskSkinView::Notification(TComponent* c, TOperation op)
{
    TCustomControl::Notification(c, op);
    // Each stored pointer is compared separately, with no else, because one component may fill
    // more than one of these roles.
    if (op != TOperation::opRemove) return;
    if (c == imgList_) {
        imgList_ = nullptr;
        Invalidate();
    }
    if (c == btnList_) btnList_ = nullptr;
    if (c == scrollRes_) scrollRes_ = nullptr;
    if (c == bar_) bar_ = nullptr;
}

void TVuskSkinView::Loaded()
{
    TCustomControl::Loaded();
    if (IsDesigning()) return;
    // The hover and selection frames are cut from Imgitem here and nowhere else, so the picture
    // has to be set before loading ends. A picture that is empty or has an odd width gives null
    // cells, which DrawItem skips.
    frameCells_[0] = SplitPngFrame(Imgitem, 2, 0);
    frameCells_[1] = SplitPngFrame(Imgitem, 2, 1);
    CalcUsableWidth();
    contentHeight_ = GetContentHeight();
    visibleHeight_ = Height();
}

void TVuskSkinView::Resize()
{
    TCustomControl::Resize();
    CalcUsableWidth();
    contentHeight_ = GetContentHeight();
    visibleHeight_ = Height();
    Redraw();
}

void TVuskSkinView::CalcUsableWidth()
{
    // Room for the bar is taken off whenever a resource with a picture is set, shown bar or not,
    // so the columns do not shift when the bar appears. With a width of 200 and a 30 pixel picture
    // of 2 states, 200 - 4 - 15 leaves 181.
    usableWidth_ = Width() - 4;
    if (scrollRes_ && !scrollRes_->ImgBack.Empty() && scrollRes_->BackStateCount != 0)
        usableWidth_ -= scrollRes_->ImgBack.Width() / scrollRes_->BackStateCount;
}

int TVuskSkinView::GetContentHeight()
{
    CalcUsableWidth();
    if (items_.empty()) return 0;
    // The rows as the cells are laid out: a cell wraps when its right edge passes the usable width,
    // and the last row ends at its cells' bottom. (Counting with fixed gaps of 8 and 3 instead left
    // the last rows of a grid with wider gaps out of the bar's reach.)
    const int stepX = ItemWidth + marginX_;
    // One column is the minimum, even in a view narrower than a cell. With the default sizes and a
    // usable width of 336, (336 - 8 - 97) / 105 + 1 gives 3 columns.
    const int columns = stepX > 0 ? std::max(1, (usableWidth_ - leftOffset_ - ItemWidth) / stepX + 1) : 1;
    const int n = Count();
    const int rows = n / columns + (n % columns ? 1 : 0);
    // Gaps lie only between rows. Seven items in 3 columns make 3 rows: 3 + 3 * 62 + 2 * 3 = 195.
    return topOffset_ + rows * ItemHeight + (rows - 1) * marginY_;
}

void TVuskSkinView::Invalidate()
{
    ++InvalidateCount;
    TCustomControl::Invalidate();
}

void TVuskSkinView::Redraw()
{
    // Unlike Invalidate, this is silent between BeginUpdate and EndUpdate, so a bulk change costs
    // one repaint.
    if (!updating_) Invalidate();
}

int TVuskSkinView::AddItem(TVuskSkinItem* item)
{
    // The view takes ownership here: Clear deletes the item, so it must come from new and be added
    // once only.
    item->View = this;
    items_.push_back(item);
    Redraw();
    return Count() - 1;
}

void TVuskSkinView::Clear()
{
    while (!items_.empty()) {
        TVuskSkinItem* last = items_.back();
        // The handler runs while the item is still alive and still in the list, so it can read
        // Data() and free it.
        if (OnItemDataDelete) OnItemDataDelete(this, last);
        items_.pop_back();
        delete last;
    }
    // These four point into the deleted items and would dangle if they were kept.
    hot_ = pressed_ = btnHot_ = btnPressed_ = nullptr;
    offset_ = 0;
    if (!IsDestroying()) Invalidate();
}

void TVuskSkinView::EndUpdate()
{
    // The flag is not a counter: with nested BeginUpdate calls the first EndUpdate already turns
    // repainting back on.
    updating_ = false;
    contentHeight_ = GetContentHeight();
    Invalidate();
}

void TVuskSkinView::DrawItem(TBitmap32& bmp, TVuskSkinItem* it)
{
    const RECT R = it->ItemRect;
    const int lw = imgList_ ? imgList_->ImgWidth : 0, lh = imgList_ ? imgList_->ImgHeight : 0;
    const RECT imageArea{R.left, R.top, R.left + ItemWidth, R.top + Imgitem.Height()};
    const bool pressed = it == pressed_, hot = it == hot_;
    // An index of -1 means no picture, and one past the end of the list is skipped as well.
    const bool hasImage = imgList_ && it->ImageIndex() != -1 && it->ImageIndex() < imgList_->GetCount();
    // When the pictures are as wide as the cell, the frame goes over the picture, otherwise it
    // would be hidden. Cell 1 then marks pressed, selected or hot, and cell 0 the resting state.
    if (lw == ItemWidth) {
        if (hasImage) imgList_->Draw(bmp, R.left, R.top, it->ImageIndex());
        const TPngImage* f = frameCells_[pressed || it->Selected || hot ? 1 : 0].get();
        if (f) DrawPng(bmp, imageArea, *f);
    } else {
        // Narrower pictures sit on top of the frame. Here cell 1 means pressed, cell 0 hot, and a
        // resting item gets no frame at all.
        const TPngImage* f = pressed ? frameCells_[1].get() : hot ? frameCells_[0].get() : nullptr;
        if (f) DrawPng(bmp, imageArea, *f);
        // Centred across the cell: a 41 pixel picture in a 97 pixel cell starts 28 pixels in.
        if (hasImage) imgList_->Draw(bmp, R.left + (ItemWidth - lw) / 2, R.top, it->ImageIndex());
    }
    // Reset first, so that an item without a button, or a view without a button list, keeps no old
    // hit area.
    it->ButtonRect = None;
    if (it->HasButton && btnList_) {
        it->ButtonRect = RECT{R.left + it->ButtonLeft, R.top + it->ButtonTop, R.left + it->ButtonLeft + btnList_->ImgWidth,
                              R.top + it->ButtonTop + btnList_->ImgHeight};
        // The button's pictures are expected as a run from ButtonImageIndex: normal, then hot,
        // then pressed.
        const int cell = it->ButtonImageIndex + (it == btnPressed_ ? 2 : it == btnHot_ ? 1 : 0);
        btnList_->Draw(bmp, it->ButtonRect.left, it->ButtonRect.top, cell);
    }
    if (!it->Caption.empty()) {
        TCanvas& cv = bmp.Canvas();
        const int t = cv.TextExtent(it->Caption).cy;
        int top = lh + R.top + Margintext, bottom = top + t;
        // A caption that would run out of the cell is pushed up over the picture. In a 62 pixel
        // cell with a 48 pixel picture, a margin of 6 and 16 pixel text, 54 to 70 becomes 44 to
        // 60.
        if (bottom > R.bottom - 2) {
            bottom = R.bottom - 2;
            top = bottom - t;
        }
        it->TextRect = RECT{R.left, top, R.right, bottom};
        // Disabled wins over pressed, and pressed over hot or selected.
        const TColor c = !it->Enabled ? FontColorDisable : pressed ? FontColorDown
                                                    : hot || it->Selected ? FontColorOver : FontColorNormal;
        cv.Font.SetColor(c);
        std::wstring text = it->Caption;
        RECT tr = it->TextRect;
        cv.DrawText(text, tr, DT_CENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        // Puts back the view's font, so the state colour does not carry over to the next item or
        // to OnItemAfterDraw.
        cv.Font = Font();
    }
    if (OnItemAfterDraw) OnItemAfterDraw(this, bmp, it);
}

void TVuskSkinView::DrawCells(TBitmap32& bmp)
{
    TCanvas& cv = bmp.Canvas();
    cv.Font = Font();
    cv.Brush.Style = TBrushStyle::bsClear;
    int x = leftOffset_, y = offset_ + topOffset_;
    for (TVuskSkinItem* it : items_) {
        // A hidden item takes no cell: the ones after it move up into its place.
        if (!it->Visible) continue;
        it->ItemRect = RECT{x, y, x + ItemWidth, y + ItemHeight};
        // The wrap test must agree with the column count in GetContentHeight, or the bar's range
        // would not match the rows drawn.
        if (it->ItemRect.right > usableWidth_) {
            x = leftOffset_;
            y += ItemHeight + marginY_;
            it->ItemRect = RECT{x, y, x + ItemWidth, y + ItemHeight};
        }
        x += ItemWidth + marginX_;
        // Rows scrolled off the top are not drawn but still get their rectangles, since every
        // later position builds on them.
        if (it->ItemRect.bottom > 0) DrawItem(bmp, it);
    }
    // GDI may hold text calls back in a batch, so they are flushed before the bitmap is used as
    // pixels.
    GdiFlush();
}

// Renders the backdrop and the cells together, for this view's painting or for a child that needs
// what lies behind it. Item rectangles stay in view coordinates whatever the origin.
void TVuskSkinView::PaintHostBackground(TBitmap32& target, POINT origin)
{
    if (!Visible()) return;
    const int w = Width(), h = Height();
    if (w <= 0 || h <= 0) return;
    TBitmap32 bmp(w, h);
    if (IsDesigning()) {
        bmp.Clear(Color32Of(255, 0, 0));
    } else if (transparent_) {
        auto* host = dynamic_cast<IVuskPaintHost*>(Parent());
        // The shift lines the parent's picture up with this view: at (20, 30) the parent draws
        // from (-20, -30), so its pixel (20, 30) lands on (0, 0).
        if (host) host->PaintHostBackground(bmp, POINT{-Left(), -Top()});
        else bmp.Clear(Color32(Parent() ? Parent()->Color() : Color()));
    } else if (!ImgBack.Empty()) {
        bmp.Clear(0xFF000000);
        DrawPng(bmp, RECT{0, 0, w, h}, ImgBack);
    } else {
        bmp.Clear(Color32(Color()));
    }
    if (!IsDesigning()) DrawCells(bmp);
    target.Draw(origin.x, origin.y, bmp);
}

void TVuskSkinView::PaintWindow(HDC dc)
{
    PaintWindowBuffered(this, dc);
    UpdateScrollBar();
}

void TVuskSkinView::UpdateScrollBar()
{
    contentHeight_ = GetContentHeight();
    visibleHeight_ = Height();
    if (visibleHeight_ < contentHeight_) {
        // The bar is made only when the rows first outgrow the view, and only if a look has been
        // assigned.
        if (!bar_ && scrollRes_) {
            bar_ = new TVuskPngScrollBar(this);
            // If the bar is destroyed on its own, Notification resets bar_.
            FreeNotification(bar_);
            bar_->SetKind(TVuskScrollkind::skVer);
            bar_->SetTransparent(true);
            bar_->SetVisible(false);
            const int bw = scrollRes_->BackStateCount ? scrollRes_->ImgBack.Width() / scrollRes_->BackStateCount : 15;
            bar_->SetBounds(Width() - bw, 0, bw, Height());
            bar_->SetParent(this);
            bar_->SetScrollRes(scrollRes_);
            // Read once, when the bar is made: 62 + 2 = 64 pixels with the default item height.
            bar_->SmallChange = ItemHeight + 2;
            bar_->SetAlign(TAlign::alRight);
            bar_->OnScroll = [this](TObject*, int& pos) {
                // The guard drops repeated reports of one position, as when the wheel handler
                // moves the bar and then also calls this itself.
                if (offset_ != -pos) {
                    offset_ = -pos;
                    Invalidate();
                }
            };
        }
        if (bar_) {
            bar_->SetVisible(true);
            bar_->SetMin(0);
            bar_->SetMax(contentHeight_);
            bar_->SetPageSize(visibleHeight_);
            if (-offset_ > contentHeight_) {
                offset_ = -contentHeight_;
                Redraw();
            }
        }
    } else {
        // Everything fits, so the first row has to return to the top, or a view that has grown
        // would stay scrolled with no bar to bring it back.
        offset_ = 0;
        if (bar_ && bar_->Visible()) {
            bar_->SetVisible(false);
            bar_->SetPosition(0);
        }
    }
}

void TVuskSkinView::ShowTrack(const std::wstring& text, TVuskSkinItem* item, bool withEvent)
{
    if (!ShowTrackHint || text.empty() || text == Hint) return;
    // Only the first tracked hint saves the control's own values. Later ones would otherwise save
    // an item's text in their place.
    if (!hintSaved_) {
        savedHint_ = Hint;
        savedShowHint_ = ShowHint;
        hintSaved_ = true;
    }
    std::wstring h = text;
    // The handler may rewrite the text for an item. Button hints pass withEvent as false and are
    // shown unchanged.
    if (withEvent && OnItemHint) OnItemHint(this, item, h);
    Hint = h;
    ShowHint = true;
    POINT p;
    GetCursorPos(&p);
    Application().ActivateHint(p, h);
}

void TVuskSkinView::RestoreHint()
{
    if (!ShowTrackHint || !hintSaved_) return;
    Hint.clear();
    ShowHint = savedShowHint_;
    Application().CancelHint();
}

void TVuskSkinView::MouseMove(TShiftState s, int x, int y)
{
    bool changed = false;
    for (TVuskSkinItem* it : items_) {
        // Items are in layout order, so the first one starting below the view ends the search.
        if (it->ItemRect.top >= Height()) break;
        if (!it->Visible || !it->Enabled) continue;
        if (In(it->ItemRect, x, y)) {
            if (it != hot_) {
                hot_ = it;
                changed = true;
                ShowTrack(it->Hint, it, true);
            }
            if (it->HasButton) {
                if (In(it->ButtonRect, x, y)) {
                    if (btnHot_ != it) {
                        btnHot_ = it;
                        changed = true;
                        ShowTrack(it->ButtonHint, it, false);
                    }
                } else if (btnHot_ == it) {
                    // The pointer left the button but is still over the item, so only the button's
                    // hover goes.
                    btnHot_ = nullptr;
                    changed = true;
                    RestoreHint();
                }
            }
            break;
        }
        if (it == hot_) {
            hot_ = nullptr;
            if (btnHot_ == it) btnHot_ = nullptr;
            changed = true;
            RestoreHint();
        }
    }
    if (changed) Invalidate();
    TCustomControl::MouseMove(s, x, y);
}

void TVuskSkinView::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    TCustomControl::MouseDown(b, s, x, y);
    if (b != TMouseButton::mbLeft) return;
    // The button takes precedence, so one press never arms both the button and its item.
    if (btnHot_) btnPressed_ = btnHot_;
    else if (hot_) pressed_ = hot_;
    if (btnPressed_ || pressed_) Redraw();
    if (!Focused() && HandleAllocated() && IsWindowVisible(Handle())) SetFocus();
}

void TVuskSkinView::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    TCustomControl::MouseUp(b, s, x, y);
    if (btnPressed_) {
        TVuskSkinItem* it = btnPressed_;
        // Cleared before the handler runs, which therefore sees no press in progress.
        btnPressed_ = nullptr;
        if (In(it->ButtonRect, x, y) && OnBtnclick) OnBtnclick(this, it);
        Invalidate();
    } else if (pressed_) {
        TVuskSkinItem* it = pressed_;
        pressed_ = nullptr;
        // A click needs the release over the item that was pressed. Dragging to another item
        // before letting go cancels it.
        if (it == hot_ && OnItemClick) OnItemClick(this, it);
    }
}

void TVuskSkinView::MouseLeave()
{
    TCustomControl::MouseLeave();
    if (IsDesigning()) return;
    if (hintSaved_ && Hint != savedHint_) {
        Hint = savedHint_;
        hintSaved_ = false;
    }
    // The press is left alone: with hot_ null, a release outside the view no longer matches in
    // MouseUp and gives no click.
    if (hot_) {
        hot_ = nullptr;
        btnHot_ = nullptr;
        RestoreHint();
        if (hintSaved_) {
            Hint = savedHint_;
            hintSaved_ = false;
        }
        Invalidate();
    }
}

bool TVuskSkinView::DoMouseWheel(TShiftState s, int delta, POINT pos)
{
    const bool handled = TCustomControl::DoMouseWheel(s, delta, pos);
    // The wheel works while the view has the focus, and where the system hands it to the view under
    // the pointer (the avatars could not be scrolled without first clicking, and so choosing, one).
    if (!bar_ || !bar_->Visible()) return handled;
    if (!Focused()) {
        // The wheel position is in screen coordinates and must be converted before it is compared
        // with the view's size.
        POINT p = pos;
        if (!HandleAllocated() || !::ScreenToClient(Handle(), &p) || p.x < 0 || p.y < 0 || p.x >= Width() ||
            p.y >= Height())
            return handled;
    }
    const int P = bar_->Position(), S = bar_->SmallChange, max = bar_->Max(), page = bar_->PageSize();
    // A positive delta goes up one step and stops at 0: with a step of 64, position 100 goes to 36
    // and position 40 to 0.
    int v;
    if (delta < 0) v = P < max - page ? P + S : max - page + 1;
    else v = S < P ? P - S : 0;
    if (v != P) {
        bar_->SetPosition(v);
        if (bar_->OnScroll) bar_->OnScroll(bar_, v);
    }
    return true;
}

}  // namespace vusk
