// Layout and painting of the list view: background, rows or icon cells, the column header, the
// rubber band, the two hosted scroll bars and the drag image, all into the control's surface; the
// surface is then merged into the root's buffer. One row can be repainted and presented alone.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmListRows.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"

namespace kelm {

namespace {
// Shared by row captions, sub-items and header captions. tfNoPrefix keeps an ampersand in a
// caption as a plain character instead of turning it into an underline.
constexpr unsigned kRowText = tfLeft | tfEndEllipsis | tfNoPrefix | tfSingleLine;

RECT Offset(const RECT& r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Copies Rect of Src into the same place of Dst (both clipped to Dst).
void CopyRect(TBitmap32& dst, const TBitmap32& src, RECT r)
{
    // The size of Src bounds the rectangle as well, so a snapshot smaller than the surface is not
    // read beyond its last column or row.
    r = RECT{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, std::min(dst.Width(), src.Width())),
             std::min<LONG>(r.bottom, std::min(dst.Height(), src.Height()))};
    // An empty width has to leave here: a negative one would become a huge size_t in the memcpy
    // below. An empty height needs no test, since the loop then does not run.
    if (r.right <= r.left) return;
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(dst.ScanLine(y) + r.left, src.ScanLine(y) + r.left, static_cast<size_t>(r.right - r.left) * 4);
}

// Src drawn at (X, Y) of Dst (merged, Src's alpha) over Under, a snapshot of what lies beneath it
// drawn opaque: the pixels that copying Under there first and then merging Src give, in one pass.
void MergeOverSnapshot(TBitmap32& dst, int x, int y, const TBitmap32& src, const TBitmap32& under)
{
    // Under is addressed with the same row and column as Src, so it must be at least as large as
    // Src; DrawsOverOwnBackground checks this before Draw comes here.
    const RECT clip = dst.ClipRect();
    const int x0 = std::max<int>(clip.left, x), x1 = std::min<int>(clip.right, x + src.Width());
    const int y0 = std::max<int>(clip.top, y), y1 = std::min<int>(clip.bottom, y + src.Height());
    for (int row = y0; row < y1; ++row) {
        classlib::TColor32* d = dst.ScanLine(row) + x0;
        // The sources start as far in as the clip cut off: with x = -5 and a clip that starts at
        // 0, x0 is 0 and reading begins at column 5 of Src and Under.
        const classlib::TColor32* s = src.ScanLine(row - y) + (x0 - x);
        const classlib::TColor32* u = under.ScanLine(row - y) + (x0 - x);
        const int n = x1 - x0;
        int i = 0;
#if defined(__SSE2__)
        // Four pixels at a time: taken whole when all four are opaque (nearly every pixel of a
        // list is), else merged one by one.
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        for (; i + 4 <= n; i += 4) {
            const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            // The comparison sets all 16 bytes when the four alpha bytes are 255, which gives the
            // mask 0xFFFF. One translucent pixel clears some bits and sends the group to the
            // slower branch.
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(sp, alpha), alpha)) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sp);
            } else {
                // The merge reads Under and not Dst, so whatever Dst held before has no influence
                // on the result.
                for (int k = i; k < i + 4; ++k) d[k] = classlib::AlphaOf(s[k]) == 255 ? s[k] : classlib::MergePixel(s[k], u[k]);
            }
        }
#endif
        // Handles the up to three pixels left over by the SSE2 loop, or the whole row in a build
        // without SSE2. Opaque runs are copied in one go and other pixels are merged singly; each
        // pass moves i on by at least one, so the loop ends.
        for (; i < n;) {
            int run = i;
            while (run < n && classlib::AlphaOf(s[run]) == 255) ++run;
            if (run > i) {
                std::memcpy(d + i, s + i, static_cast<size_t>(run - i) * 4);
                i = run;
            } else {
                d[i] = classlib::MergePixel(s[i], u[i]);
                ++i;
            }
        }
    }
}
}  // namespace

TKelmTextMeter::~TKelmTextMeter()
{
    // The font that came with the DC goes back in before the DC is deleted, so that no font of the
    // list is still selected into it at that moment.
    if (!dc_) return;
    SelectObject(dc_, old_);
    DeleteDC(dc_);
}

// Creates the memory DC at first use and selects the font only if its handle differs from the last
// one. If the DC can't be created, dc_ stays null and the next call tries again.
void TKelmTextMeter::Select(const TFont& font)
{
    if (!dc_) {
        dc_ = CreateCompatibleDC(nullptr);
        if (!dc_) return;
        // Remembered for the destructor, and therefore read before any other font is selected.
        old_ = GetCurrentObject(dc_, OBJ_FONT);
    }
    const HFONT h = font.Handle();
    if (h != cur_) {
        SelectObject(dc_, h);
        cur_ = h;
    }
}

// Gives the size of the text on one line in pixels, or 0 by 0 when there is no DC to measure with.
SIZE TKelmTextMeter::Extent(const TFont& font, const std::wstring& text)
{
    SIZE s{0, 0};
    Select(font);
    if (dc_) GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &s);
    return s;
}

// Looks the height up by font handle in a short list and measures just once per handle, so asking
// for it for each painted row costs little.
int TKelmTextMeter::LineHeight(const TFont& font)
{
    const HFONT h = font.Handle();
    for (const auto& [f, height] : heights_)
        if (f == h) return height;
    // GDI reports the height of the font here, not of the particular letters, so one sample string
    // serves for all captions.
    const int height = Extent(font, L"Wg").cy;
    heights_.emplace_back(h, height);
    return height;
}

// Each mode comes down to a choice of source and destination rectangle. An empty image or target
// leaves Dst as it was.
void DrawBackByMode(TBitmap32& dst, const TBitmap32& img, TKelmBackGroundDrawMode mode)
{
    if (img.Empty() || dst.Empty()) return;
    const int W = dst.Width(), H = dst.Height(), w = img.Width(), h = img.Height();
    const RECT all = dst.BoundsRect();
    switch (mode) {
    case DMGrop:
        // The destination is the whole of Dst, so an image is cropped where it is larger and
        // stretched where it is smaller: 100 by 50 into 200 by 40 takes the top 40 rows and widens
        // them to 200.
        dst.Draw(all, RECT{0, 0, std::min(w, W), std::min(h, H)}, img);
        break;
    case DMCenter: {
        // Larger: cropped round the centre; smaller: placed in the middle.
        const int sx = w > W ? (w - W) / 2 : 0, sy = h > H ? (h - H) / 2 : 0;
        // In each direction at most one of the source and destination offsets is nonzero. In a
        // target 200 wide, an image 300 wide is read from column 50, and one 100 wide is placed at
        // column 50 with the area around it left untouched.
        const int dx = w < W ? (W - w) / 2 : 0, dy = h < H ? (H - h) / 2 : 0;
        const int cw = std::min(w, W), ch = std::min(h, H);
        dst.Draw(RECT{dx, dy, dx + cw, dy + ch}, RECT{sx, sy, sx + cw, sy + ch}, img);
        break;
    }
    case DMStretched:
        dst.Draw(all, img.BoundsRect(), img);
        break;
    case DMTiled:
        TileBitmap32(dst, img, all);
        break;
    case DMAutoSize:
        // An image larger than Dst in either direction is cut at Dst's right or bottom edge,
        // starting from its top left corner; otherwise the whole image is used.
        if ((w == W && h == H) || (w < W && h < H)) dst.Draw(all, img.BoundsRect(), img);
        else dst.Draw(all, RECT{0, 0, std::min(w, W), std::min(h, H)}, img);
        break;
    }
}

// Draws one cell of a strip of state pictures into D. With a split the left and right parts keep
// their widths and the middle takes up the difference, so rounded ends aren't distorted on a wide
// row.
void DrawItemCell(TBitmap32& dst, const TBitmap32& img, int start, int cellW, const TKelmPadding& split, int refWidth,
                  const RECT& d)
{
    const int H = img.Height();
    if (split.Left < split.Right) {
        const int l = split.Left, r = split.Right;
        // Split.Right is a position within the cell, not a margin. With refWidth 60 and a split of
        // 10 and 50 the tail is 10, so in a row 200 wide the middle part runs from 10 to 190. A
        // refWidth left of the split gives a tail of 0.
        const int tail = std::max(0, refWidth - r);
        dst.Draw(RECT{d.left, d.top, d.left + l, d.bottom}, RECT{start, 0, start + l, H}, img);
        dst.Draw(RECT{d.left + l, d.top, d.right - tail, d.bottom}, RECT{start + l, 0, start + r, H}, img);
        dst.Draw(RECT{d.right - tail, d.top, d.right, d.bottom}, RECT{start + r, 0, start + cellW, H}, img);
    } else {
        dst.Draw(d, RECT{start, 0, start + cellW, H}, img);
    }
}

// Builds a hidden bar that paints into the host's surface through DrawBar. The handlers are
// attached after visibility and style are set, so those two calls can't reach the list, which may
// be in the middle of painting when it creates the bar.
TKelmScrollBar* NewHostedBar(TKelmParentControl& host, TKelmScrollkind kind, TKelmScrollStyle* style,
                             TKelmScrollEvent onScroll, TNotifyEvent onNeedRepaint, TNotifyEvent onLostFocus)
{
    auto* bar = new TKelmScrollBar(&host);
    bar->Hosted = true;
    bar->SetKind(kind);
    bar->SetVisible(false);
    bar->SetScrollStyle(style);
    bar->OnScroll = std::move(onScroll);
    bar->OnNeedRepaint = std::move(onNeedRepaint);
    bar->OnLostFocus = std::move(onLostFocus);
    bar->SetParent(&host);
    bar->UpdateCells();
    return bar;
}

// PaintRow and PaintIcon both measure and draw with the font returned here, so the line height and
// the text drawn belong together.
const TFont& TKelmListView::ItemFont(const TKelmLvItem* it) const
{
    return RowFont<TKelmLvItem>(Font(), fontStyle_.Get(), it, pressed_, hot_, HotTrack);
}

// A separator picture wins over a separator colour, whose line is 2 pixels wide. LayoutColumns,
// DrawHeader and ColumnsRoom all rely on this width; DrawHeader repeats the 2 when it fills the
// line, so the two must be changed together.
int TKelmListView::SplitWidth() const
{
    if (splitCell_ > 0) return splitCell_;
    return HeadSplitColor != classlib::clNone ? 2 : 0;
}

void TKelmListView::Resize()
{
    TKelmParentControl::Resize();
    if (viewStyle_ == WvsReport) {
        ComputeHeaderRect();
        // The surface still has the old width here, which is how the growth is known; this must
        // therefore run before SetSize below. An empty surface has no old width to compare with.
        if (!surface_.Empty() && surface_.Width() != Width()) {
            for (TKelmLvHeadItem* c : columns_) {
                if (!c->Visible || !c->AutoSize) continue;
                // The first visible AutoSize column takes the whole difference: going from 400 to
                // 460 turns a column of 100 into 160. A shrink that would leave it at zero or less
                // keeps its old width.
                const int nw = c->Width + (Width() - surface_.Width());
                if (nw > 0) c->Width = nw;
                break;
            }
        }
    }
    if (surface_.Empty() && IsLoading()) return;
    surface_.SetSize(Width(), Height());
    // Zero marks the width as not yet computed; LayoutAndDrawIcons tests for it too.
    usableWidth_ = 0;
    ComputeContentHeight();
    ComputePageHeight();
    if (vbar_ && vbar_->Visible()) {
        // vOffset_ is zero or negative, the distance the rows are shifted up. With content of 500
        // and a page of 300 the lowest value allowed here is -200, so an offset of -250 is pulled
        // back to that.
        if (contentHeight_ < pageHeight_) vOffset_ = 0;
        else if (vOffset_ < pageHeight_ - contentHeight_) vOffset_ = pageHeight_ - contentHeight_;
        else vOffset_ = -vbar_->Position();
    }
}

// ---- painting ----

void TKelmListView::FillItemBackground(const RECT& r)
{
    // Restores the plain background in a part of the surface, before a single row or a bar is
    // painted on it. The image case reads backCache_, which PaintSurface must have filled
    // beforehand.
    RECT c{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, surface_.Width()),
           std::min<LONG>(r.bottom, surface_.Height())};
    if (c.right <= c.left || c.bottom <= c.top) return;
    if (transparent_ && HasBackground()) CopyRect(surface_, *Background, c);
    else if (ImgBack.Empty()) surface_.FillRectS(c, classlib::Color32(Color(), static_cast<std::uint8_t>(Alpha())));
    else CopyRect(surface_, backCache_, c);
}

// Paints the whole control into surface_ from back to front. The layout is worked out along the
// way, so item, column and bar rectangles are up to date once it returns.
void TKelmListView::PaintSurface()
{
    // PaintRow, PaintIcon and DrawHeader use meter_ without testing it, so this scope has to last
    // until the painting is over.
    TKelmMeterScope meter(meter_);
    const int W = Width(), H = Height();
    if (surface_.Width() != W || surface_.Height() != H) surface_.SetSize(W, H);
    // The stretched background image is kept at the control's size, so that a single row can
    // restore its piece with a plain copy. Clearing first matters where the image is translucent,
    // as old pixels would otherwise show through.
    if (!ImgBack.Empty() && (backCache_.Width() != W || backCache_.Height() != H)) {
        backCache_.SetSize(W, H);
        backCache_.Clear(0);
        backCache_.Draw(backCache_.BoundsRect(), ImgBack.BoundsRect(), ImgBack);
    }
    // 2. background
    if (transparent_ && HasBackground() && Background->Width() == W && Background->Height() == H)
        CopyRect(surface_, *Background, surface_.BoundsRect());
    else if (ImgBack.Empty()) surface_.Clear(classlib::Color32(Color(), static_cast<std::uint8_t>(Alpha())));
    else CopyRect(surface_, backCache_, surface_.BoundsRect());
    // Runs before the rows, so what the handler draws lies beneath them.
    if (OnDrawBackGround) OnDrawBackGround(this, surface_, surface_.BoundsRect());
    // 3. a vertical bar that comes or goes with this drawing is laid out before the rows, which
    // leave room for it (drawn first, they would be drawn again beside it)
    if (viewStyle_ != WvsIcon) SettleVerBar();
    // Taken after SettleVerBar and before the rows are drawn: these are the values the rows are
    // laid out with, compared further down with what the bars made of them.
    const int offset = vOffset_;
    const bool bar = vbar_ && vbar_->Visible();
    // 4. content
    if (viewStyle_ == WvsIcon) {
        LayoutAndDrawIcons();
    } else {
        // PaintRow places captions and sub-items by the column rectangles, so those come first.
        // The header is drawn after the rows because a scrolled row can reach up beneath it.
        if (Report()) LayoutColumns();
        LayoutAndDrawRows();
        if (Report()) DrawHeader();
    }
    // 5. border
    if (borderColor_ != classlib::clNone) surface_.FrameRectS(surface_.BoundsRect(), classlib::Color32(borderColor_));
    // 6. rubber band
    DrawBand();
    // 7. bars
    LayoutVerBar();
    // Follows LayoutVerBar, because the width left for the columns depends on whether the vertical
    // bar is visible.
    if (viewStyle_ != WvsIcon) LayoutHorBar();
    // True when the offset or the bar's visibility no longer matches what the rows were drawn
    // with; Draw then paints again.
    rowsMoved_ = offset != vOffset_ || bar != (vbar_ && vbar_->Visible());
    // 8. drag image
    if (dragImage_ && dragPos_.x != -1) surface_.Draw(dragPos_.x, dragPos_.y, *dragImage_);
    if (OnAfterDraw) OnAfterDraw(this, surface_, surface_.BoundsRect());
    // Comes last because it sets the alpha over the finished picture, including what the handler
    // above has drawn.
    if (Alpha() != 255) SetAlphaRect(surface_, surface_.BoundsRect(), Alpha());
}

void TKelmListView::Draw(TBitmap32& buf)
{
    if (!CanRedraw() || buf.Empty() || Width() <= 0 || Height() <= 0) return;
    PaintSurface();
    // The bar came or went after the rows were drawn (their room decided it), or moved them: paint
    // once more with the new layout.
    if (rowsMoved_) PaintSurface();
    // Converts to the root's coordinates, in which Buf is laid out.
    const RECT r = GetRootRect();
    // When the condition holds, the pixels come from the surface and the snapshot alone, so the
    // result doesn't depend on what Buf held there.
    if (DrawsOverOwnBackground()) MergeOverSnapshot(buf, r.left, r.top, surface_, *Background);
    else buf.Draw(r.left, r.top, surface_);
}

// Tells whether Draw can replace copying the snapshot and then merging by a single pass. The draw
// modes are part of the test because MergeOverSnapshot has that one way of combining built in and
// doesn't look at them.
bool TKelmListView::DrawsOverOwnBackground() const
{
    // The surface is painted at the control's size: the snapshot must have it too. Asked before and
    // after painting, with the same answer.
    return CanRedraw() && Width() > 0 && Height() > 0 && HasBackground() && Background->Width() == Width() &&
           Background->Height() == Height() &&
           Background->DrawMode == classlib::TDrawMode::dmOpaque && surface_.DrawMode == classlib::TDrawMode::dmBlend &&
           surface_.CombineMode == classlib::TCombineMode::cmMerge;
}

void TKelmListView::LayoutColumns()
{
    // hOffset_ is zero or negative, so scrolling right moves the columns left, out of the header's
    // rectangle.
    int x = headerRect_.left + hOffset_;
    totalColumnWidth_ = 0;
    const int sw = SplitWidth();
    for (TKelmLvHeadItem* c : columns_) {
        // Clears the rectangles of the previous layout, so a hidden column keeps no old place.
        // CheckRect and SplitRect are filled later, by DrawHeader.
        c->HeadRect = c->CheckRect = c->SplitRect = kLvNoRect;
        if (!c->Visible) continue;
        // The right edge is cut at the header's, but x moves on by the full width, so the total
        // below doesn't depend on how much of a column is in view.
        c->HeadRect = RECT{x, headerRect_.top, std::min<int>(x + c->Width, headerRect_.right), headerRect_.top + headerHeight_};
        x += c->Width + sw;
        // The separators between the columns take room too: without them the horizontal range
        // would stop short and the last column could never be scrolled fully into view.
        totalColumnWidth_ += (totalColumnWidth_ > 0 ? sw : 0) + c->Width;
    }
}

void TKelmListView::LayoutAndDrawRows()
{
    if (items_.empty()) {
        // With no rows both ends are -1, so there is no range of laid-out rows left for RedrawItem
        // to accept.
        firstIndex_ = -1;
        lastIndex_ = -1;
        return;
    }
    surface_.Font() = Font();
    aLeft_ = 2;
    aTop_ = 0;
    // The handler may replace the default inset of 2 on the left and 0 at the top; it has to be
    // asked before the first row position is computed.
    if (OnItemsDrawOffSet) OnItemsDrawOffSet(this, aLeft_, aTop_);
    int y = vOffset_ + aTop_;
    // With a header the rows start one pixel below it.
    if (headerRect_.bottom != 0) y += headerRect_.bottom + 1;
    firstIndex_ = -1;
    lastIndex_ = GetItemCount() - 1;
    const int barW = vbar_ && vbar_->Visible() ? vbar_->Width() : 0;
    int i = 0;
    if (!OnMeasureItem) {
        // The rows above the view, all of one height: laid out (their rectangles lie above the top
        // edge) but not drawn.
        const int h = itemHeight_, left = hOffset_ + aLeft_, right = Width() - aLeft_ - barW;
        const int n = GetItemCount();
        // Stops at the first row that reaches below the top edge. With height 20, no gap and y =
        // -50, rows 0 and 1 end at -30 and -10 and are passed over, and row 2, from -10 to 10,
        // starts the drawing run.
        for (; i < n && y + h <= 0; ++i) {
            TKelmLvItem* it = items_[static_cast<size_t>(i)];
            // A hidden row takes no room: y stays put and its rectangle is emptied, so it is not
            // found at its former place.
            if (!it->Visible) {
                it->ItemRect = kLvNoRect;
                continue;
            }
            it->ItemRect = RECT{left, y, right, y + h};
            y += h + MarginItem;
        }
    }
    // The run continues at row i and height y, where the loop above stopped. With a measuring
    // handler that loop is skipped, since the heights may differ, and the run starts at row 0.
    TKelmRowRun run;
    run.Top = y;
    run.Left = hOffset_ + aLeft_;
    run.Right = Width() - aLeft_ - barW;
    run.Page = Height();
    run.Gap = MarginItem;
    run.Measured = static_cast<bool>(OnMeasureItem);
    LayoutRows(
        items_, i, run, firstIndex_, lastIndex_, [this](TKelmLvItem* it, int index) { return RowHeight(it, index); },
        [this](TKelmLvItem* it, int index) { DrawRow(it, index); }, [](TKelmLvItem*) {});
}

// LayoutAndDrawRows and RedrawItem both draw rows through here, so a row repainted alone passes
// through the same handlers as in a full painting.
void TKelmListView::DrawRow(TKelmLvItem* it, int index)
{
    DrawRowEvents(this, surface_, index, it, OnBeforeItemDraw, OnItemOwnerDraw, OnAfterItemDraw,
                  [&](const RECT& r) { PaintRow(it, r); });
}

void TKelmListView::PaintRow(TKelmLvItem* it, const RECT& R)
{
    // 3. background cell
    const int l = itemCell_, n = ItemStateCount;
    if (l > 0) {
        // A row in its normal state keeps -1 and gets no cell, so the list's background shows.
        // With three states a selected row takes cell 2 and a hot one cell 1; with two states
        // these are 1 and 0.
        int cell = -1;
        if (!it->Enabled && n == 4) cell = 3;
        else if (((it == pressed_ && HotTrack) || it->Selected) && n >= 2) cell = n - 1;
        else if (it == hot_ && HotTrack && n >= 2) cell = n - 2;
        else if (it == hot_ && HotTrack && n == 1) cell = 0;
        if (cell >= 0) DrawItemCell(surface_, Imgitem, cell * l, l, itemsplit, itemWidth_, R);
    }
    const int rowH = R.bottom - R.top;
    // 4. check box
    int x = R.left;
    if (showCheckBox_ && checkCell_ > 0) {
        it->CheckRect = CenteredCell(x + MarginCheckBox, R.top, rowH, checkCell_, ImgCheck.Height());
        DrawCheckCell(surface_, ImgCheck, checkCell_, CheckStateCount, it->Checked, it == hotCheck_, it->CheckRect);
        x = it->CheckRect.right;
    }
    // 5. image
    if (TKelmImgList* il = imageList_.Get()) {
        if (it->ImageIndex >= 0 && it->ImageIndex <= il->GetCount() - 1) {
            const int iy = R.top + (rowH - il->ImgHeight) / 2;
            it->ImageRect = RECT{x + MarginImageList, iy, x + MarginImageList + il->ImgWidth, iy + il->ImgHeight};
            il->DrawTo(surface_, it->ImageRect.left, iy, it->ImageIndex, true);
        }
        x += il->ImgWidth;
    } else if (classlib::TImageList* sl = stdImageList_.Get()) {
        if (it->ImageIndex >= 0 && it->ImageIndex <= sl->Count() - 1) {
            const int iy = R.top + (rowH - sl->Height()) / 2;
            it->ImageRect = RECT{x + MarginImageList, iy, x + MarginImageList + sl->Width(), iy + sl->Height()};
            sl->Draw(surface_, it->ImageRect.left, iy, it->ImageIndex, true);
        }
        x += sl->Width();
    }
    // 6. caption
    const TFont& f = ItemFont(it);
    const int t = meter_->LineHeight(f);
    if (!it->Caption.empty()) {
        // In report view the caption ends with the first column, so it doesn't run into the
        // sub-items; otherwise it may use the row up to 2 pixels from its right edge.
        int right = R.right - 2;
        if (viewStyle_ == WvsReport && !columns_.empty() && columns_[0]->Visible && !LvRectEmpty(columns_[0]->HeadRect))
            right = columns_[0]->HeadRect.right;
        const int ty = R.top + (rowH - t) / 2;
        // The stored rectangle is 4 pixels taller than the one the text is drawn in.
        it->TextRect = RECT{x + MarginText, ty, right, ty + t + 4};
        DrawTextOnBmp32(surface_, &f, RECT{it->TextRect.left, ty, right, ty + t}, it->Caption, kRowText);
    }
    // 7. sub-items
    if (viewStyle_ == WvsReport && columns_.size() >= 2 && !it->SubItems.empty()) {
        const int barW = vbar_ && vbar_->Visible() ? vbar_->Width() : 0;
        // Column 0 shows the caption, so sub-item i belongs to column i + 1. Sub-items beyond the
        // last column are not drawn.
        for (size_t i = 0; i < it->SubItems.size() && i + 1 < columns_.size(); ++i) {
            TKelmLvSubitem* s = it->SubItems[i];
            TKelmLvHeadItem* c = columns_[i + 1];
            if (!c->Visible || LvRectEmpty(c->HeadRect)) continue;
            // Columns run from left to right, so once one starts beyond the row none of the later
            // ones can be in it.
            if (c->HeadRect.left >= R.right) break;
            s->SubRect = RECT{c->HeadRect.left, R.top, std::min(c->HeadRect.right, R.right), R.bottom};
            if (s->Caption.empty()) continue;
            int sx = c->HeadRect.left;
            TKelmImgList* il = imageList_.Get();
            if (il && s->ImageIndex != -1 && s->ImageIndex < il->GetCount()) {
                il->DrawTo(surface_, sx, R.top + (rowH - il->ImgHeight) / 2, s->ImageIndex, true);
                sx += il->ImgWidth;
            }
            int right = c->HeadRect.right;
            // The last column's text stops 2 pixels short of the vertical bar, which is painted
            // over the rows. With three columns this applies to i = 1.
            if (i + 2 == columns_.size() && barW > 0) right -= barW + 2;
            const int ty = R.top + (rowH - t) / 2;
            const RECT tr{sx + MarginText, ty, right, ty + t};
            // Compares the full width of the text with the room it gets, using the same font as
            // the drawing, to record whether the end is cut off.
            s->Truncated = tr.right - tr.left < meter_->Extent(f, s->Caption).cx;
            DrawTextOnBmp32(surface_, &f, tr, s->Caption, kRowText);
        }
        // A second pass after all texts, so a handler draws over finished sub-items and isn't
        // painted over by the next one.
        if (OnSubItemDraw) {
            for (size_t i = 0; i < it->SubItems.size() && i + 1 < columns_.size(); ++i) {
                TKelmLvHeadItem* c = columns_[i + 1];
                if (!c->Visible || LvRectEmpty(c->HeadRect)) continue;
                bool reset = false;
                OnSubItemDraw(this, surface_, it, static_cast<int>(i), reset);
                // Makes the whole row opaque again on the handler's request. GDI calls don't
                // maintain the alpha channel, so pixels they touch could otherwise vanish in the
                // merge.
                if (reset) SetAlphaRect(surface_, R, 255);
            }
        }
    }
}

void TKelmListView::LayoutAndDrawIcons()
{
    if (items_.empty()) {
        firstIndex_ = -1;
        lastIndex_ = -1;
        return;
    }
    surface_.Font() = Font();
    int aleft = 0, atop = 0;
    if (OnItemsDrawOffSet) OnItemsDrawOffSet(this, aleft, atop);
    aLeft_ = aleft;
    aTop_ = atop;
    // The wrapping below needs the usable width, which Resize sets to zero to have it worked out
    // again.
    if (usableWidth_ == 0) ComputeContentHeight();
    int x = MarginItem + aleft, y = vOffset_ + MarginItem + atop;
    firstIndex_ = -1;
    lastIndex_ = GetItemCount() - 1;
    for (int i = 0; i < GetItemCount(); ++i) {
        TKelmLvItem* it = items_[static_cast<size_t>(i)];
        if (!it->Visible) continue;
        it->ItemRect = RECT{x, y, x + itemWidth_, y + itemHeight_};
        // The first item that starts below the view ends the layout. It has a new rectangle, while
        // later items keep those of an older layout; lastIndex_ lets RedrawItem tell them apart.
        if (y > Height()) {
            lastIndex_ = i;
            break;
        }
        // With a margin of 10, icons 80 wide and a usable width of 200, icons stand at 10 and 100;
        // the third would end at 270 and moves to the next line. The second test keeps an icon
        // wider than the view in its line, instead of leaving an empty line above it.
        if (x + itemWidth_ > usableWidth_ && x != MarginItem + aleft) {
            x = MarginItem + aleft;
            y += itemHeight_ + MarginItem;
            it->ItemRect = RECT{x, y, x + itemWidth_, y + itemHeight_};
        }
        x += itemWidth_ + MarginItem;
        // Icons wholly above the top edge are laid out but not drawn, and firstIndex_ becomes the
        // first one that is.
        if (it->ItemRect.bottom > 0) {
            if (firstIndex_ < 0) firstIndex_ = i;
            DrawIcon(it, i);
        }
    }
}

void TKelmListView::DrawIcon(TKelmLvItem* it, int index)
{
    const RECT R = it->ItemRect;
    // The second callable adds the frame that marks the drop target during a drag, apart from the
    // painting of the icon itself.
    DrawRowEvents(
        this, surface_, index, it, OnBeforeItemDraw, OnItemOwnerDraw, OnAfterItemDraw, [&](const RECT& r) { PaintIcon(it, r); },
        [&] {
            if (dragPending_ && it == dropTarget_) surface_.FrameRectS(R, classlib::Color32(DragColor));
        });
}

void TKelmListView::PaintIcon(TKelmLvItem* it, const RECT& R)
{
    TKelmImgList* il = imageList_.Get();
    int textOff = 0;
    // Image and background are separate steps because DrawIconFirst swaps their order. Neither
    // depends on the other having run.
    auto image = [&] {
        if (!il || it->ImageIndex < 0 || it->ImageIndex >= il->GetCount()) return;
        const int ix = R.left + (itemWidth_ - il->ImgWidth) / 2, iy = R.top + MarginImageList;
        it->ImageRect = RECT{ix, iy, ix + il->ImgWidth, iy + il->ImgHeight};
        il->DrawTo(surface_, ix, iy, it->ImageIndex, true);
    };
    auto back = [&] {
        const int l = itemCell_, n = ItemStateCount;
        if (l <= 0) return;
        // Unlike a row in PaintRow, an icon in its normal state gets cell 0. With three states or
        // more, selected is 2 and hot is 1.
        int cell = 0;
        if (!it->Enabled && n == 4) cell = 3;
        else if (((it == pressed_ && HotTrack) || it->Selected) && n >= 3) cell = 2;
        else if (it == hot_ && HotTrack && n >= 2) cell = 1;
        DrawItemCell(surface_, Imgitem, cell * l, l, itemsplit, itemWidth_, R);
    };
    if (DrawIconFirst) {
        image();
        back();
    } else {
        back();
        image();
    }
    // The caption moves down only if there is an image. With an image height of 32, a margin of 4
    // and a top of 100, the text starts at 138; without an image it starts at 102.
    if (il && it->ImageIndex >= 0 && it->ImageIndex < il->GetCount()) textOff = il->ImgHeight + MarginImageList;
    const TFont& f = ItemFont(it);
    const int t = meter_->LineHeight(f);
    it->TextRect = RECT{R.left + MarginText, R.top + textOff + 2, R.right - MarginText, R.top + textOff + 2 + t + 4};
    if (!it->Caption.empty())
        DrawTextOnBmp32(surface_, &f, it->TextRect, it->Caption, tfCenter | tfEndEllipsis | tfNoPrefix | tfSingleLine);
}

void TKelmListView::DrawHeader()
{
    int x = headerRect_.left + hOffset_;
    const int sw = SplitWidth();
    int lastRight = headerRect_.left;
    // Fills with a header picture if there is one, else with the header colour, and leaves the
    // background visible if there is neither. The same fill serves the columns and the empty rest
    // on the right.
    auto fillCell = [&](const RECT& r, int cell) {
        if (headCell_ > 0) surface_.Draw(r, RECT{cell * headCell_, 0, (cell + 1) * headCell_, ImgHeader.Height()}, ImgHeader);
        else if (HeadColor != classlib::clNone) surface_.FillRectS(r, classlib::Color32(HeadColor));
    };
    for (size_t i = 0; i < columns_.size(); ++i) {
        TKelmLvHeadItem* c = columns_[i];
        if (c->Visible) {
            // Uses the rectangle set by LayoutColumns. RedrawItem calls this without a new column
            // layout, so it then works from that of the last full painting.
            const RECT& hr = c->HeadRect;
            int cell = 0;
            if (!c->Enabled && headerStateCount_ == 4) cell = 3;
            else if (c == pressedCol_ && headerStateCount_ > 2) cell = 2;
            else if (c == hotCol_ && headerStateCount_ >= 2) cell = 1;
            fillCell(hr, cell);
            int textStart = hr.left;
            if (c->ShowCheckBox && checkCell_ > 0) {
                // The box takes up its room and moves the text in any case; the picture is drawn
                // just for a strip of four states.
                c->CheckRect = CenteredCell(hr.left + 2, headerRect_.top, headerHeight_, checkCell_, ImgCheck.Height());
                if (CheckStateCount == 4)
                    DrawCheckCell(surface_, ImgCheck, checkCell_, CheckStateCount, c->Checked, c == hotHeadCheck_, c->CheckRect);
                textStart = c->CheckRect.right;
            }
            if (TKelmImgList* hl = headImageList_.Get()) {
                if (c->ImageIndex >= 0 && c->ImageIndex < hl->GetCount()) {
                    const int x0 = textStart + 2;
                    hl->DrawTo(surface_, x0, headerRect_.top + (headerHeight_ - hl->ImgHeight) / 2, c->ImageIndex, true);
                    textStart = x0 + hl->ImgWidth;
                }
            }
            const SIZE te = meter_->Extent(HeaderFont, c->Caption);
            const int left = textStart + 8;
            int right = std::min<int>(hr.right - 2, left + te.cx);
            // Reserves room for the arrow, which follows the text. In a column from 0 to 100 with
            // an arrow 10 wide, a long caption starting at 8 is cut at 88 and the arrow stands
            // from 90 to 100; a caption 30 wide ends at 38 with the arrow at 40.
            if (c->SortArrow != 0) right = std::min<int>(right, hr.right - arrowCell_ - 2);
            const int ty = headerRect_.top + (headerHeight_ - te.cy) / 2;
            if (!c->Caption.empty() && right > left)
                DrawTextOnBmp32(surface_, &HeaderFont, RECT{left, ty, right, ty + te.cy}, c->Caption, kRowText);
            if (c->CanSort && arrowCell_ > 0 && (c->SortArrow == 1 || c->SortArrow == 2)) {
                const int ah = ImgHeaderArrow.Height();
                // With no room for the caption, right can lie left of the text start; taking the
                // larger one keeps the arrow clear of check box and image.
                const int ax = std::max(right, left) + 2, ay = headerRect_.top + (headerHeight_ - ah) / 2;
                // SortArrow 1 and 2 select the first and second picture of the strip; other values
                // draw no arrow.
                const int k = c->SortArrow - 1;
                surface_.Draw(RECT{ax, ay, ax + arrowCell_, ay + ah}, RECT{k * arrowCell_, 0, (k + 1) * arrowCell_, ah},
                              ImgHeaderArrow);
            }
            if (splitCell_ > 0) {
                // The separator lies to the right of the column, in the gap that LayoutColumns
                // left between this column and the next.
                c->SplitRect = RECT{hr.right, headerRect_.top, hr.right + splitCell_, headerRect_.top + headerHeight_};
                int k = 0;
                if (!c->Enabled && headerSplitStateCount_ == 4) k = 3;
                else if (c == resizeCol_ && headerSplitStateCount_ > 2) k = 2;
                else if (c == hotSplit_ && headerSplitStateCount_ >= 2) k = 1;
                surface_.Draw(c->SplitRect, RECT{k * splitCell_, 0, (k + 1) * splitCell_, ImgHeaderSplit.Height()},
                              ImgHeaderSplit);
            } else if (HeadSplitColor != classlib::clNone) {
                c->SplitRect = RECT{hr.right, headerRect_.top, hr.right + 2, headerRect_.top + headerHeight_};
                surface_.FillRectS(c->SplitRect, classlib::Color32(HeadSplitColor));
            }
            // Without a separator SplitRect is still the empty one from LayoutColumns, so the
            // column's own edge counts.
            lastRight = LvRectEmpty(c->SplitRect) ? hr.right : c->SplitRect.right;
            x += c->Width + sw;
        }
        // Called for hidden columns too, whose rectangles are empty.
        if (OnHeadItemAfterDraw) OnHeadItemAfterDraw(this, surface_, c, static_cast<int>(i));
    }
    const int b = Inset();
    // Covers the header from the last visible column to the border, or all of it when no column is
    // visible.
    if (lastRight < Width() - b) fillCell(RECT{lastRight, headerRect_.top, Width() - b, headerRect_.top + headerHeight_}, 0);
}

void TKelmListView::DrawBand()
{
    // An x of -1 in either point means that no band is being dragged.
    if (!MultiSelect || ImgSelBox.Empty() || bandStart_.x == -1 || bandEnd_.x == -1) return;
    RECT band;
    // The band is limited to the area below the header, so dragging upwards doesn't cover the
    // column captions.
    if (!BandRect(bandStart_, bandEnd_, RECT{0, headerRect_.bottom, Width(), Height()}, band)) return;
    bandDrawn_ = true;
    // Painting also updates the selection here, against the item rectangles just laid out.
    // lastIndex_ is passed along because items after it may still have rectangles of an older
    // layout.
    SelectInBand(items_, lastIndex_, band);
    surface_.Draw(band, ImgSelBox.BoundsRect(), ImgSelBox);
}

void TKelmListView::SetVerPosition(int pos)
{
    if (!vbar_) return;
    vbar_->SetPosition(pos);
    // Read back from the bar instead of taken from pos, so the list stands where the bar does even
    // if the bar adjusted the value. No repaint is started here.
    vOffset_ = -vbar_->Position();
}

void TKelmListView::OnBarScroll(classlib::TObject* sender, int& pos)
{
    auto* bar = static_cast<TKelmScrollBar*>(sender);
    // The bar stores the position after this handler: store it now, so the repaint below shows
    // the thumb where the list is.
    bar->SetPosition(pos);
    // One handler serves both bars, and the sender decides which offset moves. An offset is the
    // negative of its bar's position.
    int& off = bar == vbar_ ? vOffset_ : hOffset_;
    // A position that doesn't move the content costs no repaint.
    if (off == -bar->Position()) return;
    off = -bar->Position();
    Redraw();
}

void TKelmListView::BarNeedsRepaint(classlib::TObject* bar)
{
    if (static_cast<TKelmScrollBar*>(bar)->Visible()) Redraw();
}

void TKelmListView::BarLostFocus()
{
    // Focus handed back to the list itself (a click on a row) keeps the row it just focused.
    if (TabStop && focused_ && !(HandleAllocated() && GetFocus() == Handle())) {
        focused_ = nullptr;
        Redraw();
    }
}

// Creates the bar when it is first needed, still hidden. Without a style the result stays null, so
// callers have to test it.
TKelmScrollBar* TKelmListView::EnsureVerBar()
{
    if (!vbar_ && verStyle_.Get()) {
        vbar_ = NewHostedBar(*this, skVer, verStyle_.Get(), [this](classlib::TObject* s, int& p) { OnBarScroll(s, p); },
                             [this](classlib::TObject* s) { BarNeedsRepaint(s); }, [this](classlib::TObject*) { BarLostFocus(); });
        vbar_->SmallChange = ScrollSmallChange;
        // A large step is two rows at the row height in force when the bar is created.
        vbar_->LargeChange = 2 * itemHeight_;
    }
    return vbar_;
}

void TKelmListView::SettleVerBar()
{
    ComputeContentHeight();
    ComputePageHeight();
    const bool shown = vbar_ && vbar_->Visible();
    // LayoutVerBar runs early only when the bar has to appear or disappear. Otherwise the rows are
    // laid out with the present bar, and step 7 of PaintSurface brings it up to date.
    if ((pageHeight_ < contentHeight_) != shown) LayoutVerBar();
}

// Gives the largest sum of column widths that fits without a horizontal bar. With width 400, inset
// 1, a bar of 17 and three columns with separators of 2 it is 400 - 2 - 17 - 1 - 4 = 376; those
// columns and their separators take 380, just below the client's 381.
int TKelmListView::ColumnsRoom(bool withVerticalBar)
{
    int room = Width() - 2 * Inset();
    // The bar is created if needed, so its width is known before it has ever been shown.
    if (withVerticalBar && EnsureVerBar()) room -= vbar_->Width();
    int visible = 0;
    for (const TKelmLvHeadItem* c : columns_) visible += c->Visible ? 1 : 0;
    // The horizontal bar shows once the columns reach the client's width.
    return room - 1 - std::max(0, visible - 1) * SplitWidth();
}

void TKelmListView::LayoutVerBar()
{
    ComputeContentHeight();
    ComputePageHeight();
    // Content that exactly fills the page needs no bar. The offset goes back to zero, as there
    // would be no way left to scroll the rows back.
    if (pageHeight_ >= contentHeight_) {
        if (vbar_ && vbar_->Visible()) {
            vbar_->SetVisible(false);
            vbar_->SetPosition(0);
        }
        vOffset_ = 0;
        return;
    }
    if (!EnsureVerBar()) return;
    if (!vbar_->Visible()) vbar_->SetVisible(true);
    vbar_->SetMin(0);
    // With content of 500 and a page of 300 the limit applied below is 500 - 300 + 1 = 201, so the
    // offset can't drop under -201.
    vbar_->SetMax(contentHeight_);
    vbar_->SetPageSize(pageHeight_);
    const int b = Inset();
    const int top = std::max<int>(headerRect_.bottom, b);
    // Placed beneath the header and inside the border. Its width is not changed, just its place
    // and height.
    vbar_->SetBounds(Width() - vbar_->Width() - b, top, vbar_->Width(), Height() - top - b);
    // The offset follows the bar when the range shrank under it.
    vOffset_ = std::max(vOffset_, -(vbar_->Max() - vbar_->PageSize() + 1));
    DrawBar(*vbar_);
}

void TKelmListView::LayoutHorBar()
{
    const int b = Inset();
    // The plain list has no columns to scroll, so an offset left from report view is dropped.
    if (viewStyle_ == WvsList) {
        if (hbar_ && hbar_->Visible()) hbar_->SetVisible(false);
        hOffset_ = 0;
        return;
    }
    const int client = Width() - 2 * b - (vbar_ && vbar_->Visible() ? vbar_->Width() : 0);
    // Equality already shows the bar, which is why ColumnsRoom takes off one extra pixel.
    if (totalColumnWidth_ < client) {
        hOffset_ = 0;
        if (hbar_ && hbar_->Visible()) hbar_->SetVisible(false);
        return;
    }
    if (!hbar_ && horStyle_.Get())
        hbar_ = NewHostedBar(*this, skHor, horStyle_.Get(), [this](classlib::TObject* s, int& p) { OnBarScroll(s, p); },
                             [this](classlib::TObject* s) { BarNeedsRepaint(s); }, [this](classlib::TObject*) { BarLostFocus(); });
    if (!hbar_) return;
    // An arrow moves the columns as far as the vertical bar's arrow moves the rows.
    hbar_->SmallChange = ScrollSmallChange;
    if (!hbar_->Visible()) hbar_->SetVisible(true);
    hbar_->SetBounds(b, Height() - hbar_->Height() - b, client, hbar_->Height());
    hbar_->SetMin(0);
    hbar_->SetMax(totalColumnWidth_);
    // SetBounds above has made the bar as wide as the client area, so its width is the visible
    // part of the columns.
    hbar_->SetPageSize(hbar_->Width());
    DrawBar(*hbar_);
}

void TKelmListView::DrawBar(TKelmScrollBar& bar)
{
    // What lies under the bar is the list's background, not the rows that run on beneath it: the
    // bar's cells are clear but for their arrows.
    FillItemBackground(RECT{bar.Left(), bar.Top(), bar.Left() + bar.Width(), bar.Top() + bar.Height()});
    bar.DrawTo(surface_);
}

// Repaints one row in the surface and carries just that rectangle into the root's buffer, without
// a new layout. With flush it is also put on screen at once; without it the change waits in the
// buffer.
void TKelmListView::RedrawItem(TKelmLvItem* item, bool flush)
{
    // The row's rectangle and the rest of the surface must still be valid, hence the tests for an
    // empty rectangle and for a surface of the present size. The item being edited is left alone.
    if (!Root || !Root->BackBuffer || Root->BackBuffer->Empty() || !item || item == edited_ || !IsControlShowing(this) ||
        updating_ || !CanRedraw() || LvRectEmpty(item->ItemRect) ||
        surface_.Width() != Width() || surface_.Height() != Height())
        return;
    // Rows below the last laid-out one keep the rectangles of an older layout.
    const int index = IndexOf(item);
    if (index < 0 || index < firstIndex_ || index > lastIndex_) return;
    TKelmMeterScope meter(meter_);
    const RECT R = item->ItemRect;
    // Only the row's own pixels change: everything drawn is clipped to it.
    RECT clip{std::max<LONG>(R.left, 0), std::max<LONG>(R.top, 0), std::min<LONG>(R.right, Width()),
              std::min<LONG>(R.bottom, Height())};
    if (clip.right <= clip.left || clip.bottom <= clip.top) return;
    // Stays in force for all drawing into the surface below, handlers included, and has to be
    // lifted before the next full painting.
    surface_.SetClipRect(clip);
    FillItemBackground(clip);
    if (viewStyle_ == WvsIcon) DrawIcon(item, index);
    else DrawRow(item, index);
    // From here on, what lies over the row in a full painting is drawn over it again, if the row
    // reaches beneath it.
    if (Report() && R.top < headerRect_.bottom) DrawHeader();
    if (hbar_ && hbar_->Visible() && hbar_->Top() < R.bottom) DrawBar(*hbar_);
    if (vbar_ && vbar_->Visible() && vbar_->Left() < R.right) DrawBar(*vbar_);
    // The whole frame is asked for, but the clip lets through just the part that crosses the row.
    if (borderColor_ != classlib::clNone) surface_.FrameRectS(surface_.BoundsRect(), classlib::Color32(borderColor_));
    if (Alpha() != 255) SetAlphaRect(surface_, clip, Alpha());
    surface_.ResetClipRect();
    // Into the root's buffer: what lies beneath the control first, then the row merged over it.
    TBitmap32& buf = *Root->BackBuffer;
    const RECT rr = GetRootRect();
    const RECT dst = Offset(clip, rr.left, rr.top);
    // Buf still holds the old row, and a translucent surface merged over it would let that show
    // through; the snapshot wipes it out first.
    if (HasBackground() && Background->Width() == Width() && Background->Height() == Height())
        buf.Draw(dst, clip, *Background);
    buf.Draw(dst, clip, surface_);
    if (flush) Root->PresentRect(this, dst);
}

}  // namespace kelm
