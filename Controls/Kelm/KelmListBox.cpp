/*
 * Owns a list of row items and paints background, rows, rubber band and scroll bars into surface_,
 * which Draw copies to the buffer it is given. Redraw asks the root for a full paint, while
 * RedrawItem repaints a single row using the rectangles and index range the last full paint left
 * behind. The mouse handlers rely on the same data: MouseMove finds the hot row or check mark, and
 * Press and MouseUp act on it. Scroll offsets are the negated bar positions, so they are zero or
 * negative.
 */
#include "Controls/Kelm/KelmListBox.h"
#include <algorithm>
#include <cstring>
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmListRows.h"

namespace kelm {

namespace {
// Right and bottom edges lie outside, so adjoining rows never both match, and an empty rectangle
// matches nothing.
bool In(const RECT& r, int x, int y) { return !LvRectEmpty(r) && x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

void Skin(TBitmap32& dst, const TBitmap32& src)
{
    if (&dst == &src) return;
    dst.Assign(src);
    dst.DrawMode = classlib::TDrawMode::dmBlend;
    dst.CombineMode = classlib::TCombineMode::cmMerge;
}

void CopyPixels(TBitmap32& dst, const TBitmap32& src, const RECT& r)
{
    // The same coordinates apply to both bitmaps, so the rectangle is clipped to the smaller of
    // the two. The copy replaces all 4 bytes of a pixel, alpha included, and does not blend.
    const int l = std::max<int>(r.left, 0), t = std::max<int>(r.top, 0);
    const int rr = std::min({static_cast<int>(r.right), dst.Width(), src.Width()});
    const int b = std::min({static_cast<int>(r.bottom), dst.Height(), src.Height()});
    for (int y = t; y < b && rr > l; ++y)
        std::memcpy(dst.ScanLine(y) + l, src.ScanLine(y) + l, static_cast<size_t>(rr - l) * 4);
}
}  // namespace

void TKelmLBoxItem::SetCaption(const std::wstring& v)
{
    if (v == Caption) return;
    Caption = v;
    // An item that belongs to no list yet has a null ListBox and just stores the value.
    if (ListBox) ListBox->Redraw();
}

void TKelmLBoxItem::SetChecked(bool v)
{
    if (v == Checked) return;
    Checked = v;
    if (ListBox) ListBox->Redraw();
}

TKelmListBox::TKelmListBox(TComponent* owner) : TKelmParentControl(owner)
{
    // surface_ is still empty here, so the SetBounds override stops after the inherited part.
    SetBounds(0, 0, 200, 150);
    SetParentColor(false);
    SetColor(classlib::clWhite);
    TabStop = true;
    SupportMouseOverDown = false;
    for (TBitmap32* b : {&ImgBack, &Imgitem, &ImgCheck, &ImgSelBox, &surface_, &backCache_}) {
        b->DrawMode = classlib::TDrawMode::dmBlend;
        b->CombineMode = classlib::TCombineMode::cmMerge;
    }
}

TKelmListBox::~TKelmListBox() { Clear(); }

void TKelmListBox::SetImgBack(const TBitmap32& b)
{
    Skin(ImgBack, b);
    // An empty cache no longer matches the control's size, which makes the next PaintSurface
    // rebuild it from the new picture.
    backCache_.SetSize(0, 0);
}
void TKelmListBox::SetImgitem(const TBitmap32& b) { Skin(Imgitem, b); }
void TKelmListBox::SetImgCheck(const TBitmap32& b) { Skin(ImgCheck, b); }
void TKelmListBox::SetImgSelBox(const TBitmap32& b) { Skin(ImgSelBox, b); }

void TKelmListBox::SetBackDrawMode(TKelmBackGroundDrawMode m)
{
    if (m == backDrawMode_) return;
    backDrawMode_ = m;
    backCache_.SetSize(0, 0);
    Redraw();
}

void TKelmListBox::SetShowCheckBox(bool v)
{
    showCheckBox_ = v;
    Redraw();
}

void TKelmListBox::SetColorStyle(TKelmColorStyle* s)
{
    colorStyle_.Set(s);
    Redraw();
}

void TKelmListBox::SetFontStyle(TKelmFontStyle* s)
{
    fontStyle_.Set(s);
    Redraw();
}

void TKelmListBox::SetImagelist(TKelmImgList* l)
{
    imageList_.Set(l);
    Redraw();
}

void TKelmListBox::SetImgStdList(classlib::TImageList* l)
{
    stdImageList_.Set(l);
    Redraw();
}

void TKelmListBox::SetItemheight(int v)
{
    if (v < 1) return;
    itemHeight_ = v;
    Redraw();
}

void TKelmListBox::SetBorderColor(TColor c)
{
    borderColor_ = c;
    Redraw();
}

void TKelmListBox::SetTransparent(bool v)
{
    transparent_ = v;
    Redraw();
}

void TKelmListBox::SetVerScrollStyle(TKelmScrollStyle* s)
{
    verStyle_.Set(s);
    Redraw();
}

void TKelmListBox::SetHorScrollStyle(TKelmScrollStyle* s)
{
    horStyle_.Set(s);
    Redraw();
}

void TKelmListBox::Notification(TComponent* c, classlib::TOperation op)
{
    TKelmParentControl::Notification(c, op);
    if (op != classlib::TOperation::opRemove) return;
    colorStyle_.Removed(c);
    fontStyle_.Removed(c);
    imageList_.Removed(c);
    stdImageList_.Removed(c);
    verStyle_.Removed(c);
    horStyle_.Removed(c);
    // A bar can also be destroyed from outside, for instance along with its owner; clearing the
    // pointer keeps FreeBars from deleting it a second time.
    if (c == vbar_) vbar_ = nullptr;
    if (c == hbar_) hbar_ = nullptr;
}

void TKelmListBox::Loaded()
{
    TKelmParentControl::Loaded();
    if (IsDesigning()) return;
    // Giving surface_ a size also enables the resize handling in SetBounds. The cell widths
    // PaintRow needs are measured here too, so the strips and state counts must be set by now.
    surface_.SetSize(Width(), Height());
    itemCell_ = StripCellWidth(Imgitem, ItemStateCount, 1, 3);
    checkCell_ = StripCellWidth(ImgCheck, CheckStateCount, 1, 4);
}

void TKelmListBox::SetBounds(int l, int t, int w, int h)
{
    const bool resized = w != Width() || h != Height();
    TKelmParentControl::SetBounds(l, t, w, h);
    if (!resized || surface_.Empty()) return;
    surface_.SetSize(w, h);
    ComputeContentHeight();
    if (vbar_ && vbar_->Visible()) {
        const int page = PageHeight();
        // The offset may not go below page - contentHeight_, or blank space would open under the
        // last row. With 500 pixels of content and a page grown from 150 to 300, an offset of -350
        // is pulled up to -200.
        if (contentHeight_ < page) vOffset_ = 0;
        else if (vOffset_ < page - contentHeight_) vOffset_ = page - contentHeight_;
        else vOffset_ = -vbar_->Position();
    }
}

// ---- items ----

TKelmLBoxItem* TKelmListBox::AddItem()
{
    // The list owns the new item and frees it in DeleteSelected or Clear. No redraw happens here,
    // so the caller can fill the item in first. During a batch the height is left for EndUpdate to
    // count.
    auto* it = new TKelmLBoxItem();
    it->ListBox = this;
    items_.push_back(it);
    if (!updating_) ComputeContentHeight();
    return it;
}

void TKelmListBox::AppendItem(TKelmLBoxItem* item)
{
    if (!item) return;
    // Takes ownership: the item must come from new and belong to no other list, because Clear
    // deletes it.
    item->ListBox = this;
    items_.push_back(item);
    if (!updating_) ComputeContentHeight();
    Redraw();
}

// These are plain pointers into items_, so they have to be dropped before any item is freed.
void TKelmListBox::ForgetAll() { hot_ = pressed_ = hotCheck_ = pressedCheck_ = anchor_ = rangeEnd_ = nullptr; }

void TKelmListBox::FreeBars()
{
    delete vbar_;
    vbar_ = nullptr;
    delete hbar_;
    hbar_ = nullptr;
}

void TKelmListBox::DeleteSelected()
{
    bool any = false;
    // Walks backwards, so erasing an entry does not shift those still to be visited.
    for (size_t i = items_.size(); i-- > 0;) {
        if (!items_[i]->Selected) continue;
        if (!any) ForgetAll();  // no reference outlives the items freed below
        any = true;
        delete items_[i];
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (!any) return;
    if (!updating_) ComputeContentHeight();
    Redraw();
}

void TKelmListBox::Clear()
{
    // Nothing is redrawn here; the old rows stay on screen until the next paint. Setting
    // firstIndex_ to -1 makes ItemAt find nothing in the meantime.
    ForgetAll();
    for (size_t i = items_.size(); i-- > 0;) delete items_[i];
    items_.clear();
    FreeBars();
    vOffset_ = hOffset_ = 0;
    contentHeight_ = 0;
    firstIndex_ = lastIndex_ = -1;
}

TKelmLBoxItem* TKelmListBox::GetItem(int i) const { return i >= 0 && i < GetCount() ? items_[static_cast<size_t>(i)] : nullptr; }

TKelmLBoxItem* TKelmListBox::GetSelectedItem() const
{
    for (TKelmLBoxItem* it : items_)
        if (it->Selected) return it;
    return nullptr;
}

int TKelmListBox::GetSelCount() const
{
    return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const TKelmLBoxItem* it) { return it->Selected; }));
}

void TKelmListBox::EndUpdate()
{
    // Must be reset before Redraw, which does nothing while it is set. If the first paint brings
    // up the vertical bar, a second one follows with the bar in place.
    updating_ = false;
    ComputeContentHeight();
    barJustShown_ = false;
    Redraw();
    if (barJustShown_) Redraw();
}

void TKelmListBox::Redraw()
{
    // updating_ serves both as the batch flag and as the guard against nested paints. Since a
    // batch returns here, the reset below cannot end one early. The guard also lets handlers
    // called during painting change captions or check marks without starting another paint.
    if (!CanRedraw() || updating_ || !Root) return;
    // Requests made while the root paints this control are ignored.
    updating_ = true;
    Root->ChildChanged(this);
    updating_ = false;
}

// ---- layout and painting ----

int TKelmListBox::RowHeight(TKelmLBoxItem* it, int index)
{
    int h = itemHeight_;
    // The handler receives the default height in h and may change it; an untouched h keeps the
    // default.
    if (OnMeasureItem) OnMeasureItem(this, it, index, h);
    return h;
}

void TKelmListBox::ComputeContentHeight()
{
    int h = 0;
    // Hidden rows take no space. Each visible row adds its gap, the last one included: ten rows of
    // 20 with a gap of 2 make 220.
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->Visible) h += RowHeight(items_[i], static_cast<int>(i)) + MarginItem;
    contentHeight_ = h;
}

int TKelmListBox::PageHeight() const { return Height() - (hbar_ && hbar_->Visible() ? hbar_->Height() : 0); }

const TFont& TKelmListBox::ItemFont(const TKelmLBoxItem* it) const
{
    return RowFont<TKelmLBoxItem>(Font(), fontStyle_.Get(), it, pressed_, hot_, HotTrack);
}

void TKelmListBox::FillRowBackground(const RECT& r)
{
    // Three sources in order: the control's background when transparent and of equal size, the
    // plain colour when there is no picture, else the cached picture. PaintSurface calls this for
    // the whole area and RedrawItem for one row, so a single repainted row matches its
    // surroundings.
    if (transparent_ && HasBackground() && Background->Width() == Width() && Background->Height() == Height())
        CopyPixels(surface_, *Background, r);
    else if (ImgBack.Empty()) surface_.FillRectS(r, classlib::Color32(Color(), static_cast<std::uint8_t>(Alpha())));
    else CopyPixels(surface_, backCache_, r);
}

void TKelmListBox::PaintSurface()
{
    const int W = Width(), H = Height();
    if (surface_.Width() != W || surface_.Height() != H) surface_.SetSize(W, H);
    // The background picture is composed once per size and then copied, which spares each row
    // repaint the work of DrawBackByMode.
    if (!ImgBack.Empty() && (backCache_.Width() != W || backCache_.Height() != H)) {
        backCache_.SetSize(W, H);
        backCache_.Clear(0);
        DrawBackByMode(backCache_, ImgBack, backDrawMode_);
    }
    FillRowBackground(surface_.BoundsRect());
    if (OnDrawBackGround) OnDrawBackGround(this, surface_, surface_.BoundsRect());
    // Rows.
    contentWidth_ = 0;
    firstIndex_ = -1;
    lastIndex_ = GetCount() - 1;
    if (!items_.empty()) {
        TKelmRowRun run;
        run.Top = Inset() + vOffset_;
        run.Left = hOffset_ + 2;
        // The width left for rows depends on whether the vertical bar is visible now, before
        // LayoutVerBar has decided about it for this pass. Draw makes up for that with a second
        // pass.
        run.Right = W - 2 - (vbar_ && vbar_->Visible() ? vbar_->Width() : 0);
        run.Page = PageHeight();
        run.Gap = MarginItem;
        run.Measured = static_cast<bool>(OnMeasureItem);
        LayoutRows(
            items_, 0, run, firstIndex_, lastIndex_, [this](TKelmLBoxItem* it, int i) { return RowHeight(it, i); },
            [this](TKelmLBoxItem* it, int i) { DrawRow(it, i); },
            [this](TKelmLBoxItem* it) {
                if (OnInitItem) OnInitItem(this, it);
            });
    }
    // Rubber band.
    RECT band;
    // An x of -1 marks a band point as unset. Press sets the start and MouseMove the end, so a
    // click without movement draws no band. bandDrawn_ tells MouseUp that the gesture was a band
    // and not a click.
    if (MultiSelect && !ImgSelBox.Empty() && bandStart_.x != -1 && bandEnd_.x != -1 &&
        BandRect(bandStart_, bandEnd_, RECT{0, 0, W, H}, band)) {
        bandDrawn_ = true;
        SelectInBand(items_, lastIndex_, band);
        surface_.Draw(band, ImgSelBox.BoundsRect(), ImgSelBox);
    }
    if (borderColor_ != classlib::clNone) surface_.FrameRectS(surface_.BoundsRect(), classlib::Color32(borderColor_));
    // The bars follow the rows because they need contentWidth_ and must lie on top. The vertical
    // one goes first, since its visibility decides the width left for the horizontal one.
    LayoutVerBar();
    LayoutHorBar();
    if (OnDrawAfter) OnDrawAfter(this, surface_, GetRootRect());
    // Greying and alpha come after OnDrawAfter, so they also cover what the handler painted.
    if (!Enabled()) GreyBitmap32(surface_);
    if (Alpha() != 255) SetAlphaRect(surface_, surface_.BoundsRect(), Alpha());
}

void TKelmListBox::DrawRow(TKelmLBoxItem* it, int index)
{
    DrawRowEvents(this, surface_, index, it, OnBeforeItemDraw, OnItemOwnerDraw, OnAfterItemDraw, [&](const RECT& r) { PaintRow(it, r); });
}

void TKelmListBox::PaintRow(TKelmLBoxItem* it, const RECT& R)
{
    const int n = ItemStateCount, l = itemCell_;
    // A selected row looks the same as a pressed one when drawn from the strip; the colour branch
    // below tells the two apart.
    const bool down = it == pressed_ || it->Selected;
    const bool over = it == hot_ && HotTrack;
    if (l <= 0) {
        if (const TKelmColorStyle* cs = colorStyle_.Get()) {
            const TColor c = !it->Enabled ? cs->ItemDisable
                             : it->Selected ? cs->ItemSelect
                             : it == pressed_ ? cs->ItemDown
                             : over ? cs->ItemOver
                                    : cs->ItemNormal;
            surface_.FillRectS(R, classlib::Color32(c));
        }
    } else {
        int cell = -1;
        // With two cells, 0 is hover and 1 is down, and a normal row gets no picture. With three
        // cells they are normal, hover and down. Other counts draw no highlight at all.
        if (down) cell = n == 2 ? 1 : n == 3 ? 2 : -1;
        else if (over) cell = n == 2 ? 0 : n == 3 ? 1 : -1;
        else cell = n == 3 ? 0 : -1;
        if (cell >= 0) {
            // Three slices only for the cells the table names; whole cells otherwise.
            const bool sliced = itemsplit.Left < itemsplit.Right && !(down && n == 2);
            const TKelmPadding none;
            DrawItemCell(surface_, Imgitem, cell * l, l, sliced ? itemsplit : none, l, R);
        }
    }
    const int rowH = R.bottom - R.top;
    int x = R.left + ItemLeftFix;
    if (showCheckBox_ && checkCell_ > 0) {
        // The rectangle is kept in the item because MouseMove tests the pointer against it. x then
        // moves past the mark, so the picture and caption start to its right.
        it->CheckRect = CenteredCell(x + MarginCheckBox, R.top, rowH, checkCell_, ImgCheck.Height());
        DrawCheckCell(surface_, ImgCheck, checkCell_, CheckStateCount, it->Checked, it == hotCheck_, it->CheckRect);
        x = it->CheckRect.right;
    }
    if (classlib::TImageList* sl = stdImageList_.Get()) {
        // Asked before the index is read, so a handler can choose the picture at paint time. An
        // index of -1 takes no room, while one beyond the end of the list draws nothing but still
        // moves the caption by the picture's width. This list wins when both kinds are set.
        if (OnGetImageIndex) OnGetImageIndex(this, it);
        if (it->ImageIndex != -1 && it->ImageIndex < sl->Count())
            sl->Draw(surface_, x + MarginImageList, R.top + (rowH - sl->Height()) / 2, it->ImageIndex, true);
        if (it->ImageIndex != -1) x += sl->Width();
    } else if (TKelmImgList* il = imageList_.Get()) {
        if (OnGetImageIndex) OnGetImageIndex(this, it);
        if (it->ImageIndex != -1 && it->ImageIndex < il->GetCount())
            il->DrawTo(surface_, x + MarginImageList, R.top + (rowH - il->ImgHeight) / 2, it->ImageIndex, true);
        if (it->ImageIndex != -1) x += il->ImgWidth;
    }
    if (!it->Caption.empty()) {
        const TFont& f = ItemFont(it);
        const SIZE te = TextExtentOf(&f, it->Caption);
        const int ty = R.top + (rowH - te.cy) / 2;
        it->TextRect = RECT{x + MarginText, ty, R.right - 2, ty + te.cy};
        DrawTextOnBmp32(surface_, &f, it->TextRect, it->Caption, tfLeft | tfEndEllipsis | tfNoPrefix | tfSingleLine);
        if (horStyle_.Get()) {
            // Uses the full text width, not the shortened one, so scrolling can reach the end of
            // the caption. With margins of 4, a 100-pixel text and a 16-pixel check cell this
            // gives 4 + 100 + 4 + 16 = 124.
            int w = MarginText + te.cx;
            if (showCheckBox_) w += MarginCheckBox + checkCell_;
            if (it->ImageIndex != -1) {
                if (stdImageList_.Get()) w += MarginImageList + stdImageList_->Width();
                else if (imageList_.Get()) w += MarginImageList + imageList_->ImgWidth;
            }
            contentWidth_ = std::max(contentWidth_, w);
        }
    }
}

void TKelmListBox::Draw(TBitmap32& buf)
{
    if (!CanRedraw() || buf.Empty() || Width() <= 0 || Height() <= 0) return;
    // PaintSurface lays out the rows before the vertical bar. If that bar appeared, vanished or
    // corrected the offset, the rows just drawn used old values and are painted once more. There
    // is one repeat at most, so the two steps cannot chase each other endlessly.
    const int before = vOffset_;
    const bool barBefore = vbar_ && vbar_->Visible();
    PaintSurface();
    if (before != vOffset_ || barBefore != (vbar_ && vbar_->Visible())) PaintSurface();
    const RECT r = GetRootRect();
    buf.Draw(r.left, r.top, surface_);
}

void TKelmListBox::OnBarScroll(classlib::TObject* sender, int& pos)
{
    auto* bar = static_cast<TKelmScrollBar*>(sender);
    bar->SetPosition(pos);
    // The offset is taken from the position the bar ended up with, not from pos, and nothing is
    // repainted if it stays the same.
    int& off = bar == vbar_ ? vOffset_ : hOffset_;
    if (off == -bar->Position()) return;
    off = -bar->Position();
    Redraw();
}

void TKelmListBox::LayoutVerBar()
{
    const int page = PageHeight();
    if (page >= contentHeight_) {
        if (vbar_ && vbar_->Visible()) {
            // Hidden before its position is reset, because the callback given to the bar redraws
            // just for a visible one.
            vbar_->SetVisible(false);
            vbar_->SetPosition(0);
        }
        vOffset_ = 0;
        return;
    }
    // The bar is made the first time the rows exceed the page, and only if a scroll style is set;
    // without one the list has no bar.
    if (!vbar_ && verStyle_.Get()) {
        vbar_ = NewHostedBar(*this, skVer, verStyle_.Get(), [this](classlib::TObject* s, int& p) { OnBarScroll(s, p); },
                             [this](classlib::TObject* s) {
                                 if (static_cast<TKelmScrollBar*>(s)->Visible()) Redraw();
                             },
                             nullptr);
        vbar_->SmallChange = ScrollSmallChange;
        vbar_->LargeChange = 2 * itemHeight_;
    }
    if (!vbar_) return;
    if (!vbar_->Visible()) {
        vbar_->SetVisible(true);
        barJustShown_ = true;
    }
    const int b = Inset();
    vbar_->SetMin(0);
    vbar_->SetMax(contentHeight_);
    vbar_->SetPageSize(page);
    vbar_->SetBounds(Width() - vbar_->Width() - b, b, vbar_->Width(), page - 2 * b);
    // The last position is Max - PageSize + 1, the same limit DoMouseWheel uses. With 500 pixels
    // of content and a page of 150 that is 351, so the offset stops at -351.
    vOffset_ = std::max(vOffset_, -(vbar_->Max() - vbar_->PageSize() + 1));
    vbar_->DrawTo(surface_);
}

void TKelmListBox::LayoutHorBar()
{
    const int b = Inset();
    const int client = Width() - 2 * b - (vbar_ && vbar_->Visible() ? vbar_->Width() : 0);
    // Without a horizontal scroll style PaintRow never raises contentWidth_ above 0, so this
    // branch normally keeps the bar away. A width equal to the client area already shows it.
    if (contentWidth_ < client) {
        if (hbar_ && hbar_->Visible()) {
            hbar_->SetVisible(false);
            hbar_->SetPosition(0);
        }
        hOffset_ = 0;
        return;
    }
    if (!hbar_ && horStyle_.Get())
        hbar_ = NewHostedBar(*this, skHor, horStyle_.Get(), [this](classlib::TObject* s, int& p) { OnBarScroll(s, p); },
                             [this](classlib::TObject* s) {
                                 if (static_cast<TKelmScrollBar*>(s)->Visible()) Redraw();
                             },
                             nullptr);
    if (!hbar_) return;
    if (!hbar_->Visible()) hbar_->SetVisible(true);
    hbar_->SetBounds(b, Height() - hbar_->Height() - b, client, hbar_->Height());
    hbar_->SetMin(0);
    hbar_->SetMax(contentWidth_);
    hbar_->SetPageSize(client);
    hbar_->DrawTo(surface_);
}

void TKelmListBox::RedrawItem(TKelmLBoxItem* it, bool flush)
{
    // Accepts null, so MouseMove can pass its old and new row without checking. It also gives up
    // during a paint or batch, or when the surface no longer has the control's size, since the
    // other rows on it would be out of date.
    if (!Root || !Root->BackBuffer || Root->BackBuffer->Empty() || !it || updating_ || !CanRedraw() ||
        LvRectEmpty(it->ItemRect) || surface_.Width() != Width() || surface_.Height() != Height())
        return;
    // Looks for the pointer in the list before using its index; rows outside the range last drawn
    // are not on screen.
    const auto pos = std::find(items_.begin(), items_.end(), it);
    if (pos == items_.end()) return;
    const int index = static_cast<int>(pos - items_.begin());
    if (index < firstIndex_ || index > lastIndex_) return;
    // A row scrolled partly out is cut to the control: a top of -5 and a bottom of 15 leave 0 to
    // 15. Drawing is then confined to that part, so neighbouring rows stay as they are.
    RECT clip{std::max<LONG>(it->ItemRect.left, 0), std::max<LONG>(it->ItemRect.top, 0),
              std::min<LONG>(it->ItemRect.right, Width()), std::min<LONG>(it->ItemRect.bottom, Height())};
    if (clip.right <= clip.left || clip.bottom <= clip.top) return;
    surface_.SetClipRect(clip);
    FillRowBackground(clip);
    DrawRow(it, index);
    // The row may run beneath the bars and the frame, so they are drawn again on top of it.
    if (vbar_ && vbar_->Visible()) vbar_->DrawTo(surface_);
    if (hbar_ && hbar_->Visible()) hbar_->DrawTo(surface_);
    if (borderColor_ != classlib::clNone) surface_.FrameRectS(surface_.BoundsRect(), classlib::Color32(borderColor_));
    if (!Enabled()) GreyBitmap32(surface_);
    if (Alpha() != 255) SetAlphaRect(surface_, clip, Alpha());
    surface_.ResetClipRect();
    TBitmap32& buf = *Root->BackBuffer;
    const RECT rr = GetRootRect();
    const RECT dst{clip.left + rr.left, clip.top + rr.top, clip.right + rr.left, clip.bottom + rr.top};
    // The surface may be translucent, so the background goes into the root's buffer first;
    // otherwise the row would blend with its own earlier image.
    if (HasBackground() && Background->Width() == Width() && Background->Height() == Height())
        buf.Draw(dst, clip, *Background);
    buf.Draw(dst, clip, surface_);
    if (flush) Root->PresentRect(this, dst);
}

// ---- input ----

TKelmLBoxItem* TKelmListBox::ItemAt(int x, int y) const
{
    if (firstIndex_ < 0) return nullptr;
    // Only rows in the drawn range have current rectangles. The check against GetCount covers
    // items deleted since that paint. Disabled rows are passed over, so they never become hot or
    // pressed.
    for (int i = firstIndex_; i <= lastIndex_ && i < GetCount(); ++i) {
        TKelmLBoxItem* it = items_[static_cast<size_t>(i)];
        if (it->Visible && it->Enabled && In(it->ItemRect, x, y)) return it;
    }
    return nullptr;
}

void TKelmListBox::UpdateHint(int x, int y)
{
    TKelmLBoxItem* it = hot_;
    if (it && !hintShown_) {
        const int w = it->ItemRect.right - it->ItemRect.left;
        // Compares the full caption with the row's width. The control's own hint is saved once and
        // replaced until the pointer reaches a row with another caption or leaves.
        if (TextExtentOf(&ItemFont(it), it->Caption).cx > w) {
            savedHint_ = Hint;
            savedShowHint_ = ShowHint;
            hintShown_ = true;
            Hint = it->Caption;
            ShowHint = true;
            classlib::Application().ActivateHint(ClientToScreen(POINT{x, y}), it->Caption);
        }
    } else if (hintShown_ && (!it || Hint != it->Caption)) {
        hintShown_ = false;
        Hint = savedHint_;
        ShowHint = savedShowHint_;
        classlib::Application().CancelHint();
    }
}

void TKelmListBox::MouseMove(TShiftState s, int x, int y)
{
    TKelmParentControl::MouseMove(s, x, y);
    // While a band is being dragged, hot tracking stops and the whole list is repainted for each
    // move.
    if ((s & classlib::ssLeft) && MultiSelect && bandStart_.x != -1) {
        bandEnd_ = POINT{x, y};
        Redraw();
        return;
    }
    TKelmLBoxItem* over = ItemAt(x, y);
    if (over != hot_) {
        TKelmLBoxItem* old = hot_;
        hot_ = over;
        // One UpdateHint call either closes a hint or opens one. Closing the old row's hint here
        // lets the call below open the new row's hint in the same move.
        if (hintShown_) UpdateHint(x, y);
        if (HotTrack) {
            // Repaints just the row that was left and the one that was entered, and presents them
            // at once.
            RedrawItem(old, true);
            RedrawItem(hot_, true);
        }
    }
    UpdateHint(x, y);
    if (showCheckBox_) {
        TKelmLBoxItem* hc = over && In(over->CheckRect, x, y) ? over : nullptr;
        if (hc != hotCheck_) {
            TKelmLBoxItem* old = hotCheck_;
            hotCheck_ = hc;
            RedrawItem(old, true);
            RedrawItem(hc, true);
        }
    }
    if (over && OnItemMouseMove) {
        bool handled = false;
        OnItemMouseMove(this, over, TMouseButton::mbLeft, s, x, y, handled);
    }
}

void TKelmListBox::ClickSelect(TKelmLBoxItem* it, TShiftState s)
{
    auto clearAll = [&] {
        for (TKelmLBoxItem* o : items_) o->Selected = false;
    };
    if (!MultiSelect) {
        clearAll();
        it->Selected = true;
        return;
    }
    // Ctrl adds the row to the selection; clicking a selected row this way does not deselect it.
    if (s & classlib::ssCtrl) {
        it->Selected = true;
        return;
    }
    if (s & classlib::ssShift) {
        // The first Shift click sets the anchor if there is none, the next selects everything up
        // to the clicked row, and one after that starts over with the clicked row as anchor.
        if (!anchor_) {
            anchor_ = it;
            it->Selected = true;
        } else if (!rangeEnd_) {
            rangeEnd_ = it;
            it->Selected = true;
            int a = static_cast<int>(std::find(items_.begin(), items_.end(), anchor_) - items_.begin());
            int b = static_cast<int>(std::find(items_.begin(), items_.end(), it) - items_.begin());
            // The clicked row may lie above the anchor: with anchor 7 and a click on 3 the ends
            // are swapped and rows 3 to 7 are selected, hidden and disabled ones included.
            if (a > b) std::swap(a, b);
            for (int i = a; i <= b && i < GetCount(); ++i) items_[static_cast<size_t>(i)]->Selected = true;
        } else {
            clearAll();
            anchor_ = it;
            it->Selected = true;
            rangeEnd_ = nullptr;
        }
        return;
    }
    clearAll();
    it->Selected = true;
    anchor_ = it;
}

void TKelmListBox::Press(TMouseButton b, TShiftState s, int x, int y)
{
    if (MultiSelect && b == TMouseButton::mbLeft) bandStart_ = POINT{x, y};
    // The target is whatever MouseMove last found; x and y serve only the band and the event. A
    // check mark comes before its row, so pressing one leaves the selection alone.
    if (hotCheck_) {
        pressedCheck_ = hotCheck_;
        Redraw();
    } else if (hot_) {
        pressed_ = hot_;
        ClickSelect(hot_, s);
        if (OnItemMouseDown) {
            bool handled = false;
            OnItemMouseDown(this, pressed_, b, s, x, y, handled);
        }
        Redraw();
    } else {
        for (TKelmLBoxItem* o : items_) o->Selected = false;
        hot_ = hotCheck_ = nullptr;
        Redraw();
        // Null reports a click on empty space, so handlers must be ready for it.
        if (OnItemClick) OnItemClick(this, nullptr);
    }
}

void TKelmListBox::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    TKelmParentControl::MouseDown(b, s, x, y);
    if (b == TMouseButton::mbRight) {
        // A right press acts as a left one only with right-button selection and one row at most.
        if (SupportRightSelect && GetSelCount() <= 1) Press(TMouseButton::mbLeft, s, x, y);
    } else {
        Press(b, s, x, y);
    }
    if (!Focused() && CanFocus()) SetFocus();
}

void TKelmListBox::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    TKelmParentControl::MouseUp(b, s, x, y);
    if (MultiSelect) {
        bandStart_ = POINT{-1, -1};
        if (bandDrawn_) {
            bandEnd_ = POINT{-1, -1};
            bandDrawn_ = false;
            Redraw();
            if (OnItemClick) OnItemClick(this, nullptr);
            return;
        }
        bandEnd_ = POINT{-1, -1};
    }
    if (TKelmLBoxItem* it = pressedCheck_) {
        pressedCheck_ = nullptr;
        // The mark toggles only if the pointer is still on it at release, so dragging away
        // cancels. The field is set directly because the Redraw at the end shows the change.
        if (it == hotCheck_) {
            it->Checked = !it->Checked;
            if (OnItemCheck) OnItemCheck(this, it);
        }
    } else if (TKelmLBoxItem* it = pressed_) {
        bool handled = false;
        if (OnItemMouseUP) OnItemMouseUP(this, it, b, s, x, y, handled);
        // The click goes to the row under the pointer at release, which need not be the one
        // pressed. OnItemMouseUP can suppress it by setting handled.
        if (hot_) {
            pressed_ = hot_;
            Redraw();
            if (!handled && OnItemClick) OnItemClick(this, hot_);
        }
        pressed_ = nullptr;
    }
    Redraw();
}

void TKelmListBox::MouseLeave()
{
    TKelmParentControl::MouseLeave();
    if (hot_ || hotCheck_) {
        hot_ = hotCheck_ = nullptr;
        Redraw();
    }
    // hot_ is null by now, so this can only close a hint and the coordinates are never used.
    UpdateHint(-1, -1);
}

void TKelmListBox::DblClick()
{
    TKelmParentControl::DblClick();
    if (hot_ && OnItemDbClick) OnItemDbClick(this, hot_);
}

bool TKelmListBox::DoMouseWheel(TShiftState s, int delta, POINT pos)
{
    if (vbar_ && vbar_->Visible() && (Focused() || vbar_->Focused())) {
        const int p = vbar_->Position();
        // Each wheel event moves by one SmallChange, whatever the size of delta. With a step of 20
        // and a limit of 351, position 340 goes to 351 and not 360.
        int np = delta < 0 ? std::min(p + vbar_->SmallChange, vbar_->Max() - vbar_->PageSize() + 1)
                           : std::max(0, p - vbar_->SmallChange);
        if (np != p) OnBarScroll(vbar_, np);
        // Returned even when the list is already at its end, so the event is not handed on to the
        // inherited handler.
        return true;
    }
    return TKelmParentControl::DoMouseWheel(s, delta, pos);
}

}  // namespace kelm
