#include "Controls/Kelm/KelmTreeView.h"
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <stdexcept>
#include "Controls/Kelm/KelmCells.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmHostedParts.h"
#include "Controls/Kelm/KelmListRows.h"
#include "classlib/Forms.h"

namespace kelm {

namespace {
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
bool EmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
constexpr RECT kNoRect{-1, -1, -1, -1};

// Src (drawn blended, the default combining) at (X, Y) of Dst: the pixels Dst.Draw gives, each
// source pixel blended over the one beneath it, with four opaque pixels at a time taken whole
// (their colour over the destination's alpha). A tree's pixels are nearly all opaque, and the
// pixel-by-pixel combining of the whole view took as long as painting its rows.
void DrawBlended(TBitmap32& dst, int x, int y, const TBitmap32& src)
{
    const RECT clip = dst.ClipRect();
    const int x0 = std::max<int>(clip.left, x), x1 = std::min<int>(clip.right, x + src.Width());
    const int y0 = std::max<int>(clip.top, y), y1 = std::min<int>(clip.bottom, y + src.Height());
    const int n = x1 - x0;
    if (n <= 0) return;
    for (int row = y0; row < y1; ++row) {
        classlib::TColor32* d = dst.ScanLine(row) + x0;
        const classlib::TColor32* s = src.ScanLine(row - y) + (x0 - x);
        int i = 0;
#if defined(__SSE2__)
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        for (; i + 4 <= n; i += 4) {
            const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(sp, alpha), alpha)) == 0xFFFF) {
                const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                                 _mm_or_si128(_mm_andnot_si128(alpha, sp), _mm_and_si128(dp, alpha)));
            } else {
                for (int k = i; k < i + 4; ++k) d[k] = classlib::BlendPixel(s[k], d[k]);
            }
        }
#endif
        for (; i < n; ++i) d[i] = classlib::BlendPixel(s[i], d[i]);
    }
}
}  // namespace

// ---- nodes ----

TKelmTVItem::~TKelmTVItem() { Clear(); }

void TKelmTVItem::Changed()
{
    if (TreeView) TreeView->Redraw();
}

void TKelmTVItem::AddChild(TKelmTVItem* item)
{
    if (!item || item == this) return;
    item->Parent = this;
    item->TreeView = TreeView;
    item->Level = Level + 1;
    items_.emplace_back(item);
    Changed();
}

void TKelmTVItem::DeleteChild(TKelmTVItem* item)
{
    const int i = IndexOf(item);
    if (i < 0) return;
    if (TreeView) TreeView->ForgetReferences(item);
    std::unique_ptr<TKelmTVItem> gone = std::move(items_[static_cast<size_t>(i)]);
    items_.erase(items_.begin() + i);
    gone->Data = nullptr;
    gone.reset();
    Changed();
}

void TKelmTVItem::Clear()
{
    while (!items_.empty()) {
        std::unique_ptr<TKelmTVItem> last = std::move(items_.back());
        items_.pop_back();
        if (TreeView) TreeView->ForgetReferences(last.get());
        last->Data = nullptr;
    }
}

void TKelmTVItem::SetCaption(const std::wstring& v)
{
    if (v == Caption) return;
    Caption = v;
    Changed();
}

void TKelmTVItem::SetCheckState(int v)
{
    if (v == CheckState) return;
    CheckState = v;
    Changed();
}

void TKelmTVItem::SetImageIndex(int v)
{
    if (v == ImageIndex) return;
    ImageIndex = v;
    Changed();
}

void TKelmTVItem::SetExpanded(bool v)
{
    bool allow = true;
    if (TreeView && TreeView->OnItemExpanding) {
        try {
            TreeView->OnItemExpanding(TreeView, this, allow);
        } catch (...) {
            return;  // a failing handler vetoes the change
        }
    }
    if (v == Expanded || !allow) return;
    Expanded = v;
    if (!TreeView) return;
    // Collapsed rows are no longer laid out: they keep no rectangle of their last drawing.
    if (!v)
        for (auto& c : items_) TreeView->ResetRects(c.get());
    if (v) TreeView->lastExpanded_ = this;
    TreeView->RequestRelayout();
    TreeView->Redraw();
}

TKelmTVItem* TKelmTVItem::GetItem(int index) const
{
    if (index < 0) throw std::out_of_range("tree node index out of bounds");
    return index < GetCount() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

int TKelmTVItem::IndexOf(const TKelmTVItem* child) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == child) return static_cast<int>(i);
    return -1;
}

bool TKelmTVItem::IsShown() const
{
    if (!Visible) return false;
    for (const TKelmTVItem* p = Parent; p; p = p->Parent)
        if (!p->Visible || !p->Expanded) return false;
    return true;
}

bool TKelmTVItem::Contains(const TKelmTVItem* node) const
{
    for (const TKelmTVItem* p = node; p; p = p->Parent)
        if (p == this) return true;
    return false;
}

int TKelmTVItem::GetChildrenHeight() const
{
    if (!TreeView) return 0;
    int h = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        TKelmTVItem* c = items_[i].get();
        // A hidden child draws no row; counting it would leave an empty band below the last row.
        if (!c->Visible) continue;
        h += TreeView->RowHeight(c, static_cast<int>(i)) + TreeView->ItemMargin();
        if (c->Expanded && c->GetCount() > 0) h += c->GetChildrenHeight();
    }
    return h;
}

// ---- the tree: model ----

TKelmTreeView::TKelmTreeView(TComponent* owner) : TKelmParentControl(owner)
{
    SetColor(classlib::clWhite);
    SetBounds(0, 0, 200, 150);
    TabStop = true;
    SetParentFont(false);
    ControlStyle &= ~classlib::csAcceptsControls;
    buffer_.DrawMode = classlib::TDrawMode::dmBlend;
    for (TBitmap32* b : {&ImgBack, &Imgitem, &ImgCheck, &ImgBtnPlus, &ImgSelBox}) CopyImage(*b, TBitmap32());
}

TKelmTreeView::~TKelmTreeView()
{
    if (editor_) editor_->OnLostFocus = nullptr;
    Clear();
}

void TKelmTreeView::CopyImage(TBitmap32& dst, const TBitmap32& src)
{
    dst.Assign(src);
    dst.DrawMode = classlib::TDrawMode::dmBlend;
    dst.CombineMode = classlib::TCombineMode::cmMerge;
}

void TKelmTreeView::SetImgBack(const TBitmap32& b)
{
    CopyImage(ImgBack, b);
    cachedBack_.SetSize(0, 0);
}

void TKelmTreeView::SetStdImageList(classlib::TImageList* v)
{
    if (v == stdImageList_) return;
    if (stdImageList_) RemoveFreeNotification(stdImageList_);
    stdImageList_ = v;
    if (stdImageList_) FreeNotification(stdImageList_);
    Redraw();
}

void TKelmTreeView::SetImagelist(TKelmImgList* v)
{
    if (v == imageList_) return;
    if (imageList_) RemoveFreeNotification(imageList_);
    imageList_ = v;
    if (imageList_) FreeNotification(imageList_);
    Redraw();
}

void TKelmTreeView::SetItemheight(int v)
{
    if (v <= 0 || v == itemHeight_) return;
    itemHeight_ = v;
    relayout_ = true;
    Redraw();
}

void TKelmTreeView::SetItemMargin(int v)
{
    if (v == itemMargin_) return;
    itemMargin_ = v;
    relayout_ = true;
    Redraw();
}

void TKelmTreeView::SetMargins(int btnPlus, int checkBox, int imageList, int text)
{
    MarginBtnPlus = btnPlus;
    MarginCheckBox = checkBox;
    MarginImageList = imageList;
    MarginText = text;
    Redraw();
}

void TKelmTreeView::SetBorderColor(TColor c)
{
    if (c == borderColor_) return;
    borderColor_ = c;
    Redraw();
}

void TKelmTreeView::Notification(TComponent* c, classlib::TOperation op)
{
    TKelmParentControl::Notification(c, op);
    if (op != classlib::TOperation::opRemove) return;
    fontStyle_.Removed(c);
    verStyle_.Removed(c);
    horStyle_.Removed(c);
    if (c == editor_) editor_ = nullptr;
    if (c == imageList_) {
        imageList_ = nullptr;
        Redraw();
    }
    if (stdImageList_ && c == stdImageList_) {
        stdImageList_ = nullptr;
        Redraw();
    }
}

void TKelmTreeView::ForgetReferences(const TKelmTVItem* node)
{
    if (!node) return;
    for (TKelmTVItem** r : {&hot_, &hotCheck_, &hotBtn_, &focused_, &pressed_, &pressedCheck_, &pressedBtn_, &anchor_,
                            &rangeEnd_, &lastExpanded_, &edited_, &released_})
        if (*r && node->Contains(*r)) *r = nullptr;
}

TKelmTVItem* TKelmTreeView::AddItem()
{
    auto* item = new TKelmTVItem();
    item->TreeView = this;
    roots_.emplace_back(item);
    relayout_ = true;
    return item;
}

namespace {
void Adopt(TKelmTVItem* item, TKelmTreeView* tree)
{
    item->TreeView = tree;
    for (int i = 0; i < item->GetCount(); ++i) Adopt(item->GetItem(i), tree);
}
}  // namespace

void TKelmTreeView::AppendItem(TKelmTVItem* item)
{
    if (!item) return;
    Adopt(item, this);
    item->Parent = nullptr;
    item->Level = 0;
    roots_.emplace_back(item);
    relayout_ = true;
    Redraw();
}

int TKelmTreeView::RootIndex(const TKelmTVItem* t) const
{
    for (size_t i = 0; i < roots_.size(); ++i)
        if (roots_[i].get() == t) return static_cast<int>(i);
    return -1;
}

void TKelmTreeView::DeleteItem(TKelmTVItem* item)
{
    const int i = RootIndex(item);
    if (i < 0) return;
    ForgetReferences(item);
    std::unique_ptr<TKelmTVItem> gone = std::move(roots_[static_cast<size_t>(i)]);
    roots_.erase(roots_.begin() + i);
    gone.reset();
    relayout_ = true;
    Redraw();
}

void TKelmTreeView::Clear()
{
    while (!roots_.empty()) {
        std::unique_ptr<TKelmTVItem> last = std::move(roots_.back());
        roots_.pop_back();
        ForgetReferences(last.get());
    }
    hot_ = hotCheck_ = hotBtn_ = focused_ = pressed_ = pressedCheck_ = pressedBtn_ = anchor_ = rangeEnd_ =
        lastExpanded_ = edited_ = nullptr;
    relayout_ = true;
}

TKelmTVItem* TKelmTreeView::GetItem(int index) const
{
    return index >= 0 && index < GetCount() ? roots_[static_cast<size_t>(index)].get() : nullptr;
}

namespace {
void SortList(std::vector<std::unique_ptr<TKelmTVItem>>& list, const TKelmTvCompare& compare)
{
    std::stable_sort(list.begin(), list.end(), [&](const std::unique_ptr<TKelmTVItem>& a,
                                                   const std::unique_ptr<TKelmTVItem>& b) {
        return compare(a.get(), b.get());
    });
}
}  // namespace

void TKelmTreeView::SortItems(const TKelmTvCompare& compare)
{
    if (roots_.size() < 2 || !compare) return;
    SortList(roots_, compare);
    relayout_ = true;
    Redraw();
}

void TKelmTreeView::SortChildren(TKelmTVItem* item, const TKelmTvCompare& compare)
{
    if (!item || item->items_.empty() || !compare) return;
    SortList(item->items_, compare);
}

void TKelmTreeView::EndUpdate()
{
    updating_ = false;
    relayout_ = true;
    const bool hadBar = verBar_ && verBar_->Visible();
    Redraw();
    if (!hadBar && verBar_ && verBar_->Visible() && IsControlShowing(this)) Redraw();
}

void TKelmTreeView::Redraw()
{
    if (CanRedraw() && Root && !updating_) Root->ChildChanged(this);
}

void TKelmTreeView::ShowItemHint(const std::wstring& text, POINT p) { itemHint_.Show(*this, text, p); }
void TKelmTreeView::HideItemHint() { itemHint_.Hide(*this); }

void TKelmTreeView::FocusScrollBar()
{
    if (verBar_ && verBar_->Visible() && !verBar_->Focused() && verBar_->CanFocus()) verBar_->SetFocus();
}

// ---- check states ----

void TKelmTreeView::PropagateCheck(TKelmTVItem* node)
{
    if (!node) return;
    if (OnItemCheck) OnItemCheck(this, node);
    if (node->GetCount() > 0) ApplyCheckToChildren(node);
    if (node->Parent) UpdateAncestorsCheck(node);
}

void TKelmTreeView::ApplyCheckToChildren(TKelmTVItem* node)
{
    for (auto& c : node->items_) {
        c->CheckState = node->CheckState;
        if (OnItemCheck) OnItemCheck(this, c.get());
        if (c->GetCount() > 0) ApplyCheckToChildren(c.get());
    }
    if (!updating_) Redraw();
}

void TKelmTreeView::UpdateAncestorsCheck(TKelmTVItem* node)
{
    for (TKelmTVItem* p = node->Parent; p; p = p->Parent) {
        UpdateParentCheck(p, node->CheckState);  // a single child passes its state on
        if (OnItemCheck) OnItemCheck(this, p);
        node = p;
    }
}

void TKelmTreeView::UpdateParentCheck(TKelmTVItem* p, int value)
{
    if (!p) return;
    if (p->GetCount() == 1) {
        p->CheckState = value;
        return;
    }
    bool checked = false, unchecked = false, mixed = false;
    for (auto& c : p->items_) {
        checked |= c->CheckState == csChecked;
        unchecked |= c->CheckState == csUnchecked;
        mixed |= c->CheckState == csMixed;
    }
    int state;
    if (mixed || (checked && unchecked)) state = csMixed;
    else if (checked) state = csChecked;
    else if (unchecked) state = csUnchecked;
    else return;
    if (state == p->CheckState) return;
    p->SetCheckState(state);
    RedrawItem(p, true);
}

// ---- layout ----

void TKelmTreeView::Loaded()
{
    TKelmParentControl::Loaded();
    buffer_.SetSize(Width(), Height());
    if (!IsDesigning()) UpdateCells();
    relayout_ = true;
}

void TKelmTreeView::UpdateCells()
{
    auto cell = [](const TBitmap32& b, int n, int lo, int hi) {
        return !b.Empty() && n >= lo && n <= hi && b.Width() % n == 0 ? b.Width() / n : 0;
    };
    checkW_ = cell(ImgCheck, CheckStateCount, 1, 12);
    itemW_ = cell(Imgitem, ItemStateCount, 1, 2);
    btnW_ = cell(ImgBtnPlus, 4, 4, 4);
}

int TKelmTreeView::RowHeight(TKelmTVItem* item, int index)
{
    int h = itemHeight_;
    if (OnMeasureItem) OnMeasureItem(item, index, h);
    return h;
}

int TKelmTreeView::ContentHeight()
{
    int h = itemMargin_;
    for (size_t i = 0; i < roots_.size(); ++i) {
        TKelmTVItem* r = roots_[i].get();
        if (!r->Visible) continue;
        h += RowHeight(r, static_cast<int>(i)) + itemMargin_;
        if (r->Expanded && r->GetCount() > 0) h += r->GetChildrenHeight();
    }
    return h;
}

int TKelmTreeView::ViewHeight() const
{
    return Height() - (horBar_ && horBar_->Visible() ? horBar_->Height() : 0);
}

void TKelmTreeView::Resize()
{
    TKelmParentControl::Resize();
    if (!buffer_.Empty() || Width() > 0) buffer_.SetSize(Width(), Height());
    contentHeight_ = ContentHeight();
    if (verBar_ && verBar_->Visible()) {
        const int view = ViewHeight();
        if (contentHeight_ < view) v_ = 0;
        else if (v_ < view - contentHeight_) v_ = view - contentHeight_;
        else v_ = -verBar_->Position();
    }
}

// ---- painting ----

void TKelmTreeView::PaintBackground(const RECT& r)
{
    if (Transparent && HasBackground()) {
        CopyPixels(buffer_, *Background, r);
    } else if (ImgBack.Empty() || Transparent) {
        buffer_.FillRectS(r, classlib::Color32(Color(), static_cast<std::uint8_t>(Alpha())));
    } else {
        StretchCache(cachedBack_, ImgBack, Width(), Height());
        CopyPixels(buffer_, cachedBack_, r);
    }
}

void TKelmTreeView::Draw(TBitmap32& buf)
{
    if (!CanRedraw() || buf.Empty()) return;
    TKelmMeterScope meter(meter_);
    if (buffer_.Width() != Width() || buffer_.Height() != Height()) buffer_.SetSize(Width(), Height());
    if (buffer_.Empty()) return;
    buffer_.ResetClipRect();
    PaintBackground(buffer_.BoundsRect());
    if (borderColor_ != classlib::clNone) buffer_.FrameRectS(buffer_.BoundsRect(), classlib::Color32(borderColor_));
    if (OnDrawBackGround) OnDrawBackGround(buffer_, buffer_.BoundsRect());
    if (relayout_) {
        relayout_ = false;
        contentHeight_ = ContentHeight();
        const int view = ViewHeight();
        if (v_ != 0 && contentHeight_ - view < -v_) v_ = std::min(0, view - contentHeight_);
    }
    // A bar the rows now need (the tree grew, or its view shrank) is shown before they are laid
    // out beside it, and drawn with them below.
    if (contentHeight_ > ViewHeight() && (!verBar_ || !verBar_->Visible())) {
        UpdateVerScrollBar();
        verJustShown_ = false;
    }
    // Rows cut by the bottom of the view stay inside the frame line.
    const int b = BorderWidth();
    buffer_.SetClipRect(RECT{b, b, Width() - b, Height() - b});
    DrawRows();
    DrawBand();
    UpdateVerScrollBar();
    UpdateHorScrollBar();
    buffer_.ResetClipRect();
    if (OnAfterDraw) OnAfterDraw(buffer_, buffer_.BoundsRect());
    if (Alpha() != 255) SetAlphaRect(buffer_, buffer_.BoundsRect(), Alpha());
    const RECT R = GetRootRect();
    if (buffer_.DrawMode == classlib::TDrawMode::dmBlend && buffer_.CombineMode == classlib::TCombineMode::cmBlend)
        DrawBlended(buf, R.left, R.top, buffer_);
    else
        buf.Draw(R.left, R.top, buffer_);
}

void TKelmTreeView::DrawRows()
{
    if (roots_.empty()) return;
    buffer_.Canvas().Font = Font();
    int y = v_ + itemMargin_;
    widest_ = 0;
    firstDrawn_ = -1;
    lastDrawn_ = GetCount() - 1;
    bool lastSet = false;
    const int vbw = verBar_ && verBar_->Visible() ? verBar_->Width() : 0;
    const int view = ViewHeight();
    for (size_t i = 0; i < roots_.size(); ++i) {
        TKelmTVItem* t = roots_[i].get();
        t->ItemRect = kNoRect;
        if (!t->Visible) continue;
        if (y > view) {
            if (!lastSet) {
                lastDrawn_ = static_cast<int>(i) - 1;
                lastSet = true;
            }
            if (!OnMeasureItem) break;
            continue;
        }
        const int h = RowHeight(t, static_cast<int>(i));
        t->ItemRect = RECT{hs_ + itemMargin_, y, Width() - itemMargin_ - vbw, y + h};
        y = t->ItemRect.bottom + itemMargin_;
        const bool onScreen = t->ItemRect.bottom > 0 && t->ItemRect.top < Height();
        if (onScreen || (t->Expanded && t->GetCount() > 0)) {
            if (firstDrawn_ < 0) firstDrawn_ = static_cast<int>(i);
            DrawNode(t, static_cast<int>(i), true, true, t->ItemRect.left);
            y += t->ChildrenHeight;
        }
    }
}

void TKelmTreeView::DrawChildren(TKelmTVItem* n)
{
    int y = n->ItemRect.bottom + itemMargin_;
    const int indent = (n->ButtonRect.left == n->ButtonRect.right ? n->ItemRect.left : n->ButtonRect.right) + 2;
    for (size_t i = 0; i < n->items_.size(); ++i) {
        TKelmTVItem* c = n->items_[i].get();
        c->ItemRect = kNoRect;
        if (!c->Visible) continue;
        const int h = RowHeight(c, static_cast<int>(i));
        if (y > Height()) {
            // Below the view: the subtree draws no rows; its rectangles are reset.
            ResetRects(c);
            continue;
        }
        c->ItemRect = RECT{n->ItemRect.left, y, n->ItemRect.right, y + h};
        DrawNode(c, static_cast<int>(i), true, true, indent);
        n->ChildrenHeight += h + c->ChildrenHeight + itemMargin_;
        y = c->ItemRect.bottom + c->ChildrenHeight + itemMargin_;
    }
}

void TKelmTreeView::ResetRects(TKelmTVItem* n)
{
    n->ItemRect = kNoRect;
    for (auto& c : n->items_) ResetRects(c.get());
}

int TKelmTreeView::CheckCell(const TKelmTVItem* t) const
{
    const int n = CheckStateCount;
    int col;
    switch (t->CheckState) {
    case csUnchecked: col = 0; break;
    case csChecked: col = 1; break;
    case csMixed: col = 2; break;
    default: return -1;
    }
    if (!t->Enabled && n >= 9) return 6 + col;
    if (t == hotCheck_ && n == 12) return 9 + col;
    if (t == hotCheck_ && n >= 6 && n < 12) return 3 + col;
    return col < n ? col : -1;
}

void TKelmTreeView::DrawCheck(TKelmTVItem* t)
{
    const int cell = CheckCell(t);
    if (cell >= 0) DrawStripCell(buffer_, ImgCheck, CheckStateCount, cell, t->CheckRect);
}

void TKelmTreeView::DrawNode(TKelmTVItem* t, int index, bool leftEvent, bool children, int x)
{
    const RECT R = t->ItemRect;
    const int h = R.bottom - R.top;
    const bool painted = !(R.bottom < 0 || R.top > Height() || R.left == R.right || !t->Visible);
    const bool hasKids = t->Expanded && t->GetCount() > 0;
    if (!painted && HiddenButtonIndent && hasKids && ShowButton && btnW_ != 0) {
        t->ButtonRect.left = MarginBtnPlus;
        t->ButtonRect.right = MarginBtnPlus + btnW_;
    }
    if (leftEvent && OnItemLeftDraw) {
        int aleft = 0;
        OnItemLeftDraw(t, index, aleft);
        t->LeftOffset = aleft;
        x += aleft;
    }
    t->ContentLeft = x;
    t->ChildrenHeight = 0;
    bool defaultDraw = true;
    if (painted) {
        bool reset = false;
        if (OnBeforeItemDraw) OnBeforeItemDraw(buffer_, index, t, reset);
        if (OnItemOwnerDraw) OnItemOwnerDraw(buffer_, index, t, defaultDraw);
        if (reset || !defaultDraw) SetAlphaRect(buffer_, R, 255);
    }
    if (painted && defaultDraw) {
        if (t->Highlight && itemW_ != 0 && itemsplit.Right <= itemsplit.Left) {
            if ((t == pressed_ || t == focused_ || t->Selected) && ItemStateCount == 2)
                DrawStripCell(buffer_, Imgitem, ItemStateCount, 1, R);
            else if (t == hot_ && HotTrack)
                DrawStripCell(buffer_, Imgitem, ItemStateCount, 0, R);
        }
        if (ShowButton && btnW_ != 0) {
            const int bh = ImgBtnPlus.Height();
            t->ButtonRect = RECT{x + MarginBtnPlus, R.top + (h - bh) / 2, x + MarginBtnPlus + btnW_, R.top + (h - bh) / 2 + bh};
            bool show = true;
            if (OnShowPlusButton) OnShowPlusButton(this, t, show);
            if (t->GetCount() > 0 && show) {
                const int cell = (t->Expanded ? 2 : 0) + (t == hotBtn_ ? 1 : 0);
                DrawStripCell(buffer_, ImgBtnPlus, 4, cell, t->ButtonRect);
            }
            if (hasKids && children) DrawChildren(t);
            x = t->ButtonRect.right;
        } else {
            t->ButtonRect = RECT{x, R.top, x, R.top};
            if (hasKids && children) DrawChildren(t);
        }
        t->CheckRect = kNoRect;
        if (ShowCheckBox && checkW_ != 0) {
            bool show = true;
            if (OnShowCheckBox) OnShowCheckBox(this, t, show);
            if (show) {
                const int ch = ImgCheck.Height();
                t->CheckRect = RECT{x + MarginCheckBox, R.top + (h - ch) / 2, x + MarginCheckBox + checkW_, R.top + (h - ch) / 2 + ch};
                DrawCheck(t);
                x = t->CheckRect.right;
            }
        }
        if (imageList_ && t->ImageIndex != -1) {
            if (t->ImageIndex < imageList_->GetCount()) {
                const int idx = t->SelectedImageIndex != -1 && (t->Expanded || t->Selected) ? t->SelectedImageIndex : t->ImageIndex;
                imageList_->DrawTo(buffer_, x + MarginImageList, R.top + (h - imageList_->ImgHeight) / 2, idx, t->Enabled);
            }
            x += MarginImageList + imageList_->ImgWidth;
        } else if (stdImageList_ && t->ImageIndex != -1) {
            stdImageList_->Draw(buffer_, x + MarginImageList, R.top + (h - stdImageList_->Height()) / 2, t->ImageIndex);
            x += MarginImageList + stdImageList_->Width();
        }
        t->TextRect = kNoRect;
        if (!t->Caption.empty()) {
            const TFont* font = &Font();
            if (TKelmFontStyle* fs = fontStyle_.Get()) {
                if (!t->Enabled) font = &fs->FontDisable;
                else if (t == pressed_ || t->Selected) font = &fs->FontDown;
                else if (t == hot_ && HotTrack) font = &fs->FontOver;
                else font = &fs->FontNormal;
            }
            const SIZE ext = CaptionExtent(t, *font);
            const int top = R.top + (h - ext.cy) / 2;
            t->TextRect = RECT{x + MarginText, top, R.right - t->RightSpace - 2, top + ext.cy};
            widest_ = std::max<int>(widest_, x + MarginText + ext.cx - hs_ + 4);
            DrawTextOnBmp32(buffer_, font, t->TextRect, t->Caption, tfLeft | tfEndEllipsis);
        }
    } else {
        bool show = false;
        int aleft = 0, atop = 0;
        if (OnShowOwnerDrawCheckBox) OnShowOwnerDrawCheckBox(this, t, show, aleft, atop);
        if (show && checkW_ != 0) {
            const int ch = ImgCheck.Height();
            const int top = R.top + (h - ch) / 2 + atop;
            t->CheckRect = RECT{aleft + MarginCheckBox, top, aleft + MarginCheckBox + checkW_, top + ch};
            if (painted) DrawCheck(t);
        }
        if (hasKids && children) DrawChildren(t);
    }
    if (painted && OnAfterItemDraw) {
        bool reset = false;
        OnAfterItemDraw(buffer_, index, t, reset);
        if (reset) SetAlphaRect(buffer_, R, 255);
    }
}

SIZE TKelmTreeView::CaptionExtent(TKelmTVItem* t, const TFont& font)
{
    const LOGFONTW lf = font.LogFont();
    if (t->measured_ == t->Caption && std::memcmp(&t->measuredFont_, &lf, sizeof(lf)) == 0) return t->extent_;
    t->extent_ = meter_ ? meter_->Extent(font, t->Caption) : TextExtentOf(&font, t->Caption);
    t->measured_ = t->Caption;
    t->measuredFont_ = lf;
    return t->extent_;
}

void TKelmTreeView::DrawBand()
{
    if (!MultiSelect || ImgSelBox.Empty() || bandStart_.x < 0 || bandEnd_.x < 0) return;
    // Both corners lie right of the left edge here, so the band is held inside the tree.
    RECT band;
    if (!BandRect(bandStart_, bandEnd_, RECT{0, 0, Width(), Height()}, band)) return;
    for (auto& r : roots_) {
        if (!r->Visible || !r->Enabled) continue;
        RECT x;
        r->Selected = IntersectRect(&x, &r->ItemRect, &band) != 0;
    }
    buffer_.Draw(band, ImgSelBox.BoundsRect(), ImgSelBox);
}

void TKelmTreeView::UpdateVerScrollBar()
{
    const int view = ViewHeight();
    if (contentHeight_ == 0 || view >= contentHeight_) {
        if (verBar_ && verBar_->Visible()) {
            verBar_->SetVisible(false);
            verBar_->SetPosition(0);
            if (v_ != 0) {
                v_ = 0;
                relayout_ = true;
            }
        }
        v_ = 0;
        return;
    }
    if (!verBar_) {
        if (!verStyle_.Get()) return;
        verBar_ = CreateHostedBar(*this, *verStyle_.Get(), skVer, [this](int pos) {
            v_ = -pos;
            Redraw();
        }, [this] { Redraw(); });
        verBar_->SmallChange = ScrollSmallChange;
    }
    verJustShown_ = false;
    if (!verBar_->Visible()) {
        verBar_->SetMin(0);
        verBar_->SetVisible(true);
        verJustShown_ = true;
    }
    verBar_->SetMax(contentHeight_);
    verBar_->SetPageSize(view);
    verBar_->SetPosition(-v_);
    const int b = BorderWidth();
    verBar_->SetBounds(Width() - verBar_->Width() - b, b, verBar_->Width(), Height() - 2 * b);
    if (!verJustShown_) verBar_->DrawTo(buffer_);
}

void TKelmTreeView::UpdateHorScrollBar()
{
    const int b = BorderWidth();
    const int avail = Width() - 2 * b - (verBar_ && verBar_->Visible() ? verBar_->Width() : 0);
    if (widest_ < avail) {
        hs_ = 0;
        if (horBar_ && horBar_->Visible()) {
            horBar_->SetVisible(false);
            horBar_->SetPosition(0);
        }
        return;
    }
    if (!horBar_) {
        if (!horStyle_.Get()) return;
        horBar_ = CreateHostedBar(*this, *horStyle_.Get(), skHor, [this](int pos) {
            hs_ = -pos;
            Redraw();
        }, [this] { Redraw(); });
    }
    horBar_->SetVisible(true);
    horBar_->SetMin(0);
    horBar_->SetMax(widest_);
    horBar_->SetPageSize(avail);
    horBar_->SetBounds(b, Height() - horBar_->Height() - b, avail, horBar_->Height());
    horBar_->DrawTo(buffer_);
}

void TKelmTreeView::RedrawItem(TKelmTVItem* t, bool push)
{
    if (roots_.empty() || !Root || updating_ || !t || !t->Visible || !t->Highlight || !t->IsShown() ||
        !IsControlShowing(this) || !CanRedraw())
        return;
    if ((t->Parent ? t->Parent->IndexOf(t) : RootIndex(t)) < 0) return;
    RECT r = t->ItemRect;
    if (EmptyRect(r) || buffer_.Empty() || !Root->BackBuffer) return;
    RECT clip;
    const RECT bounds = buffer_.BoundsRect();
    if (!IntersectRect(&clip, &r, &bounds)) return;
    TKelmMeterScope meter(meter_);
    PaintBackground(clip);
    const int index = t->Parent ? t->Parent->IndexOf(t) : RootIndex(t);
    const int keepChildrenHeight = t->ChildrenHeight;
    DrawNode(t, index, false, false, t->ContentLeft);
    t->ChildrenHeight = keepChildrenHeight;
    if (Alpha() != 255) SetAlphaRect(buffer_, clip, Alpha());
    const RECT R = GetRootRect();
    TBitmap32& back = *Root->BackBuffer;
    for (int y = clip.top; y < clip.bottom; ++y)
        for (int x = clip.left; x < clip.right; ++x) back.SetPixelS(R.left + x, R.top + y, buffer_.Pixel(x, y));
    if (push) Root->PresentRect(this, RECT{R.left + clip.left, R.top + clip.top, R.left + clip.right, R.top + clip.bottom});
}

// ---- mouse ----

void TKelmTreeView::SetHot(TKelmTVItem* t)
{
    if (t == hot_) return;
    TKelmTVItem* old = hot_;
    hot_ = t;
    // A caption hint belongs to the row it was shown for, whichever way the pointer left it.
    HideItemHint();
    if (HotTrack) {
        if (old) RedrawItem(old, true);
        if (t) RedrawItem(t, true);
    }
}

bool TKelmTreeView::HitTest(TKelmTVItem* t, TShiftState s, POINT p)
{
    if (!t->Enabled) return false;
    if (Inside(t->ItemRect, p)) {
        if (t != hot_) {
            hotCheck_ = hotBtn_ = nullptr;
            SetHot(t);
        }
        if (ShowCheckBox) {
            TKelmTVItem* want = Inside(t->CheckRect, p) ? t : nullptr;
            if (want != hotCheck_) {
                hotCheck_ = want;
                RedrawItem(t, true);
            }
        }
        if (t->GetCount() > 0) {
            TKelmTVItem* want = Inside(t->ButtonRect, p) ? t : nullptr;
            if (want != hotBtn_) {
                hotBtn_ = want;
                RedrawItem(t, true);
            }
        }
        if (OnItemMouseMove) OnItemMouseMove(this, t, s, p.x, p.y);
        CheckItemHint(t, p);
        return true;
    }
    if (t == hot_) {
        hot_ = hotCheck_ = hotBtn_ = nullptr;
        if (HotTrack) RedrawItem(t, true);
        HideItemHint();
        // The walk goes on: a pointer that jumped to another row in one move makes that row hot
        // now, so a click that follows at once lands on it.
    }
    if (t->Expanded)
        for (auto& c : t->items_)
            if (c->Visible && HitTest(c.get(), s, p)) return true;
    return false;
}

void TKelmTreeView::CheckItemHint(TKelmTVItem* t, POINT p)
{
    if (!Inside(t->ItemRect, p)) {
        if (Hint == t->Caption) HideItemHint();
        return;
    }
    int used = MarginText + (btnW_ ? btnW_ + MarginBtnPlus : 0) + checkW_ + (ShowCheckBox ? MarginCheckBox : 0);
    if (t->ImageIndex != -1 && imageList_) used += imageList_->ImgWidth + MarginImageList;
    else if (t->ImageIndex != -1 && stdImageList_) used += stdImageList_->Width() + MarginImageList;
    const int room = (t->ItemRect.right - t->ItemRect.left) - used - t->Level * HintLevelFix - t->RightSpace - 2;
    if (TextExtentOf(&Font(), t->Caption).cx > room && !itemHint_.Shown()) ShowItemHint(t->Caption, p);
}

void TKelmTreeView::MouseMove(TShiftState s, int x, int y)
{
    TKelmParentControl::MouseMove(s, x, y);
    if (updating_) return;
    if ((s & classlib::ssLeft) && MultiSelect) {
        bandEnd_ = POINT{x, y};
        Redraw();
        return;
    }
    if (firstDrawn_ < 0) return;
    for (int i = firstDrawn_; i <= lastDrawn_ && i < GetCount(); ++i) {
        TKelmTVItem* t = roots_[static_cast<size_t>(i)].get();
        if (!t->Visible) continue;
        if (t->ItemRect.top > Height()) break;
        if (HitTest(t, s, POINT{x, y})) break;
    }
}

bool TKelmTreeView::ClearSelection()
{
    bool any = false;
    std::function<void(std::vector<std::unique_ptr<TKelmTVItem>>&)> walk = [&](auto& list) {
        for (auto& n : list) {
            any |= n->Selected;
            n->Selected = false;
            walk(n->items_);
        }
    };
    walk(roots_);
    return any;
}

void TKelmTreeView::UpdateSelection(TMouseButton b, TShiftState s, TKelmTVItem* node)
{
    if (b == TMouseButton::mbMiddle || (b == TMouseButton::mbRight && !RightSelect)) return;
    if (!MultiSelect) {
        ClearSelection();
        node->Selected = true;
        return;
    }
    if (s & classlib::ssCtrl) {
        node->Selected = true;
    } else if (!(s & classlib::ssShift)) {
        ClearSelection();
        node->Selected = true;
        anchor_ = node;
        rangeEnd_ = nullptr;
    } else if (!anchor_) {
        anchor_ = node;
        node->Selected = true;
    } else if (!rangeEnd_) {
        rangeEnd_ = node;
        node->Selected = true;
        const int a = RootIndex(anchor_), e = RootIndex(node);
        if (a >= 0 && e >= 0)
            for (int i = std::min(a, e); i <= std::max(a, e); ++i) roots_[static_cast<size_t>(i)]->Selected = true;
    } else {
        ClearSelection();
        anchor_ = node;
        node->Selected = true;
        rangeEnd_ = nullptr;
    }
    Redraw();
}

void TKelmTreeView::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    TKelmParentControl::MouseDown(b, s, x, y);
    lastDown_ = POINT{x, y};
    if (MultiSelect) bandStart_ = POINT{x, y};
    if (hotBtn_) {
        pressedBtn_ = hotBtn_;
        RedrawItem(pressedBtn_, true);
    } else if (hotCheck_) {
        pressedCheck_ = hotCheck_;
        RedrawItem(pressedCheck_, true);
    } else if (hot_) {
        TKelmTVItem* oldFocus = focused_;
        focused_ = pressed_ = hot_;
        UpdateSelection(b, s, hot_);
        if (oldFocus && oldFocus != hot_) RedrawItem(oldFocus, true);
        if (OnItemMouseDown) OnItemMouseDown(this, hot_, x, y);
        if (hot_) RedrawItem(hot_, true);
    } else {
        ClearSelection();
        focused_ = hot_ = hotCheck_ = nullptr;
        Redraw();
    }
    if (HandleAllocated() && !Focused() && CanFocus()) SetFocus();
}

void TKelmTreeView::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    releasedButton_ = b;
    TKelmParentControl::MouseUp(b, s, x, y);
    if (MultiSelect) {
        const bool banded = bandEnd_.x >= 0;
        bandStart_ = bandEnd_ = POINT{-1, -1};
        if (banded) {
            Redraw();
            return;
        }
    }
    if (pressedBtn_) {
        TKelmTVItem* n = pressedBtn_;
        pressedBtn_ = nullptr;
        if (n == hotBtn_) {
            n->SetExpanded(!n->Expanded);
            if (OnItemExpand) OnItemExpand(this, n);
        }
        Redraw();
    } else if (pressedCheck_) {
        TKelmTVItem* n = pressedCheck_;
        pressedCheck_ = nullptr;
        if (n == hotCheck_) {
            n->SetCheckState(n->CheckState == csChecked ? csUnchecked : csChecked);
            released_ = n;
            PropagateCheck(n);
            if (released_ == n) RedrawItem(n, true);
            else Redraw();
            released_ = nullptr;
        }
    } else if (pressed_) {
        // A handler may delete the node it is called for (the delete icons of the exclusion
        // lists): released_ is forgotten with the node, which is then neither handed on nor drawn.
        TKelmTVItem* n = pressed_;
        released_ = n;
        if (OnItemMouseUp) OnItemMouseUp(this, n, b, s, x, y);
        if (released_ == n && n == hot_ && OnItemClick) OnItemClick(this, n);
        pressed_ = nullptr;
        if (released_ == n) RedrawItem(n, true);
        else Redraw();
        released_ = nullptr;
    }
}

void TKelmTreeView::DblClick()
{
    TKelmParentControl::DblClick();
    if (!hot_) return;
    if (hot_->Enabled && hot_->Editable && Inside(hot_->TextRect, lastDown_)) {
        if (hot_ != edited_) BeginEdit(hot_);
    } else if (OnItemDbClick) {
        OnItemDbClick(this, hot_);
    }
}

void TKelmTreeView::BeginEdit(TKelmTVItem* t)
{
    if (!t || t->TreeView != this || t->TextRect.right <= t->TextRect.left) return;
    if (!editor_) {
        editor_ = new TKelmEdit(this);
        editor_->SetParent(this);
        editor_->OnLostFocus = [this](classlib::TObject*) { EndEdit(); };
    }
    edited_ = t;
    editor_->SelColor = EditSelColor;
    editor_->SetFontSelectColor(EditFontSelColor);
    const TFont& font = fontStyle_.Get() ? fontStyle_->FontNormal : Font();
    editor_->SetFont(font);
    const int w = TextExtentOf(&font, t->Caption).cx;
    editor_->SetBounds(t->TextRect.left, t->ItemRect.top + 1, w, itemHeight_ - 2);
    editor_->SetText(t->Caption);
    editor_->SetBorderColor(classlib::clNone);
    editor_->TabStop = false;
    if (!editor_->Visible()) editor_->Show();
    editor_->SetFocus();
}

void TKelmTreeView::EndEdit()
{
    if (!editor_ || !editor_->Visible()) return;
    editor_->Hide();
    if (TKelmTVItem* t = edited_) {
        edited_ = nullptr;
        if (editor_->Text() != t->Caption) {
            std::wstring text = editor_->Text();
            if (OnItemCaptionEdit) OnItemCaptionEdit(this, t, text);
            t->SetCaption(text);
        }
    }
    edited_ = nullptr;
    editor_->SetText(L"");
    Redraw();
}

void TKelmTreeView::MouseLeave()
{
    TKelmParentControl::MouseLeave();
    HideItemHint();
    if (hot_) {
        hot_ = hotCheck_ = hotBtn_ = nullptr;
        Redraw();
    }
}

bool TKelmTreeView::DoMouseWheel(TShiftState s, int delta, POINT pos)
{
    if (verBar_ && verBar_->Visible() && (Focused() || verBar_->Focused())) {
        int p = verBar_->Position();
        const int old = p;
        if (delta < 0) {
            p += verBar_->SmallChange;
            if (p >= verBar_->Max() - verBar_->PageSize()) p = verBar_->Max() - verBar_->PageSize() + 1;
        } else if (delta > 0) {
            p = std::max(0, p - verBar_->SmallChange);
        }
        if (p != old) {
            if (verBar_->OnScroll) verBar_->OnScroll(verBar_, p);
            verBar_->SetPosition(p);
        }
    }
    return TKelmParentControl::DoMouseWheel(s, delta, pos);
}

void TKelmTreeView::WndProc(classlib::TMessage& m)
{
    TKelmParentControl::WndProc(m);
    if (m.Msg == WM_KILLFOCUS && TabStop && focused_) {
        focused_ = hot_ = nullptr;
        Redraw();
    }
}

}  // namespace kelm
