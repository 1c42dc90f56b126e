/*
 * Composes a scrolling, read-only block of text in surface_ and draws the result into the root's
 * back buffer. Setters and scroll handlers change a field and ask for a redraw; Draw then paints
 * background, lines and frame, and settles the two scroll bars after them, because they need the
 * content size found on the way. The bars are child components made on first need and drawn into
 * the same surface. The positions they report through OnScroll become the negated offsets vOff_
 * and hOff_, which place the text in the next drawing.
 */
#include "Controls/Kelm/KelmMemo.h"
#include <algorithm>
#include "Controls/Kelm/KelmGaussianBlur.h"

namespace kelm {

namespace {
constexpr unsigned tfExternalLeading = 128;
}

TKelmMemo::TKelmMemo(TComponent* owner) : TKelmParentControl(owner)
{
    SetColor(classlib::clWhite);
    // This calls the class's own SetBounds. The member initialisers have already run, so b_ is 1
    // and hBar_ is null when viewH_ is worked out there.
    SetBounds(Left(), Top(), 200, 150);
    TabStop = true;
    SupportMouseOverDown = false;
    isWin10_ = IsWindows10();
    surface_.DrawMode = classlib::TDrawMode::dmBlend;
    surface_.CombineMode = classlib::TCombineMode::cmMerge;
    ImgBack.DrawMode = classlib::TDrawMode::dmBlend;
    ImgBack.CombineMode = classlib::TCombineMode::cmMerge;
    Measure();
}

TKelmMemo::~TKelmMemo() = default;  // the bars are owned components

void TKelmMemo::Measure()
{
    // One sample letter gives both units: lineH_ spaces the rows, charW_ is the step of the
    // horizontal bar.
    const SIZE s = TextExtentOf(&txtFont_, L"W");
    charW_ = s.cx;
    lineH_ = s.cy;
}

void TKelmMemo::SetLines(const std::vector<std::wstring>& l)
{
    lines_ = l;
    Redraw();
}

void TKelmMemo::SetTxtFont(const TFont& f)
{
    txtFont_ = f;
    Measure();
    Redraw();
}

void TKelmMemo::SetMarginText(int v)
{
    if (v == marginText_) return;
    marginText_ = v;
    Redraw();
}

void TKelmMemo::SetBorderColor(TColor c)
{
    if (c == borderColor_) return;
    borderColor_ = c;
    Redraw();
}

void TKelmMemo::SetBorderFocusColor(TColor c)
{
    if (c == borderFocusColor_) return;
    borderFocusColor_ = c;
    Redraw();
}

void TKelmMemo::SetTranSparent(bool v)
{
    if (v == transparent_) return;
    transparent_ = v;
    Redraw();
}

void TKelmMemo::Clear()
{
    if (lines_.empty()) return;
    lines_.clear();
    Redraw();
}

void TKelmMemo::Redraw()
{
    if (CanRedraw()) TKelmParentControl::Redraw();
}

void TKelmMemo::Loaded()
{
    TKelmParentControl::Loaded();
    if (IsDesigning()) return;
    surface_.SetSize(Width(), Height());
    // The frame takes one pixel on each side, or none without a border colour. View sizes and bar
    // positions are inset by b_.
    b_ = borderColor_ != classlib::clNone ? 1 : 0;
    Measure();
}

void TKelmMemo::Notification(TComponent* c, classlib::TOperation op)
{
    TKelmParentControl::Notification(c, op);
    if (op != classlib::TOperation::opRemove) return;
    vStyle_.Removed(c);
    hStyle_.Removed(c);
}

void TKelmMemo::SetBounds(int left, int top, int width, int height)
{
    TKelmParentControl::SetBounds(left, top, width, height);
    if (IsDesigning()) return;
    surface_.SetSize(width, height);
    // The view height of the new size: the last drawing's would leave a taller memo scrolled past
    // its last line.
    viewH_ = height - 2 * b_ - (hBar_ && hBar_->Visible() ? hBar_->Height() : 0);
    // Offsets are negated positions, so the lowest useful one is viewH_ - contentH_. With 500
    // pixels of content, a view growing from 200 to 300 moves that limit from -300 to -200, and an
    // offset of -300 is pulled up to -200.
    if (vBar_ && vBar_->Visible() && vOff_ < viewH_ - contentH_) vOff_ = viewH_ - contentH_;
    Redraw();
}

bool TKelmMemo::BarFocused() const
{
    // Focus on a visible bar counts as focus of the memo, so Draw keeps the focus colour of the
    // frame while the user works a bar.
    return (vBar_ && vBar_->Visible() && vBar_->Focused()) || (hBar_ && hBar_->Visible() && hBar_->Focused());
}

void TKelmMemo::Draw(TBitmap32& buf)
{
    if (!CanRedraw() || buf.Empty()) return;
    const RECT R = GetRootRect();
    const int W = Width(), H = Height();
    if (surface_.Width() != W || surface_.Height() != H) surface_.SetSize(W, H);
    if (transparent_ && HasBackground()) {
        surface_.Assign(*Background);
        // The snapshot has just replaced the bitmap's content, so modes and size are put right
        // again before anything is drawn over it.
        surface_.DrawMode = classlib::TDrawMode::dmBlend;
        surface_.CombineMode = classlib::TCombineMode::cmMerge;
        if (surface_.Width() != W || surface_.Height() != H) surface_.SetSize(W, H);
    } else if (ImgBack.Empty()) {
        surface_.Clear(classlib::Color32(Color(), static_cast<std::uint8_t>(Alpha())));
    } else {
        surface_.Clear(0);
        surface_.Draw(RECT{0, 0, W, H}, ImgBack.BoundsRect(), ImgBack);
    }
    // One row per entry plus the 4 pixels of top inset: ten lines of height 16 with a margin of 2
    // give 10 * 18 + 4 = 184.
    contentH_ = lines_.empty() ? 0 : static_cast<int>(lines_.size()) * (lineH_ + marginText_) + 4;
    viewH_ = H - 2 * b_ - (hBar_ && hBar_->Visible() ? hBar_->Height() : 0);
    lineTops_.clear();
    if (!lines_.empty()) DrawLines();
    if (borderColor_ != classlib::clNone) {
        const TColor c = (Focused() || BarFocused()) ? borderFocusColor_ : borderColor_;
        surface_.FrameRectS(RECT{0, 0, W, H}, classlib::Color32(c));
    }
    // The vertical bar comes first because its width, when shown, is taken off viewW_ in
    // UpdateHorBar.
    UpdateVerBar();
    UpdateHorBar();
    if (Alpha() != 255) {
        classlib::TColor32* p = surface_.Bits();
        const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
        // Forces one alpha value on the whole surface: with Alpha 128, 0xFF102030 becomes
        // 0x80102030. It runs after the bars are drawn so that they fade with the rest.
        for (size_t i = 0; i < n; ++i) p[i] = (p[i] & 0x00FFFFFF) | (static_cast<classlib::TColor32>(Alpha() & 0xFF) << 24);
    }
    surface_.DrawMode = classlib::TDrawMode::dmBlend;
    buf.Draw(R.left, R.top, surface_);
}

void TKelmMemo::DrawLines()
{
    const int W = Width(), H = Height();
    int y = vOff_ + 4;
    const int x = hOff_ + 4;
    contentW_ = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
        int extra = 0;
        // A row is skipped when no more than three pixels of it would show at the top: at height
        // 16, y = -13 is skipped and y = -12 is drawn. Skipped rows are neither measured nor
        // listed in lineTops_.
        if (y + lineH_ > 3) {
            const int w = TextExtentOf(&txtFont_, lines_[i]).cx + 4;
            contentW_ = std::max(contentW_, w);
            // A line too wide for the box gets a second row: at W = 200, height 16 and margin 2, a
            // width above 190 adds 18, so the next line starts 36 pixels below this one.
            if (w > W - 10) extra = lineH_ + marginText_;
            DrawTextOnBmp32(surface_, &txtFont_, RECT{x, y, W - 6, y + lineH_ + extra}, lines_[i],
                            tfExternalLeading | tfLeft | tfWordBreak);
            lineTops_.emplace_back(i, y);
        }
        y += lineH_ + marginText_ + extra;
        if (y > H) break;
    }
}

TKelmScrollBar* TKelmMemo::MakeBar(TKelmScrollkind kind, TKelmScrollStyle* style)
{
    auto* bar = new TKelmScrollBar(this);
    bar->Hosted = true;
    bar->SetKind(kind);
    bar->SetVisible(false);
    bar->SetParent(this);
    bar->SetScrollStyle(style);
    int thick = 0;
    // The thickness is one cell of the style's strip, taken from the background or, failing that,
    // the slider: 51 pixels with 3 states give 17. Testing the counts keeps a zero from dividing.
    if (!style->ImgBack.Empty() && style->BackStateCount > 0) thick = style->ImgBack.Width() / style->BackStateCount;
    else if (!style->ImgSlider.Empty() && style->SliderStateCount > 0)
        thick = style->ImgSlider.Width() / style->SliderStateCount;
    if (kind == skVer) bar->SetBounds(0, 0, thick, Height());
    else bar->SetBounds(0, 0, Width(), thick);
    bar->OnNeedRepaint = [this, bar](classlib::TObject*) {
        if (bar->Visible()) Redraw();
    };
    bar->OnLostFocus = [this](classlib::TObject*) {
        // During a click on the memo the focus is just moving from the bar to the memo, and
        // MouseDown redraws once at its end.
        if (!clicking_) Redraw();
    };
    return bar;
}

void TKelmMemo::UpdateVerBar()
{
    const int W = Width(), H = Height();
    if (viewH_ >= contentH_) {
        // With the offset zeroed and the bar hidden before SetPosition, a handler that fires finds
        // nothing to do: OnScroll sees an equal offset, OnNeedRepaint a hidden bar.
        vOff_ = 0;
        if (vBar_ && vBar_->Visible()) {
            vBar_->SetVisible(false);
            vBar_->SetPosition(0);
        }
        return;
    }
    if (!vBar_ && vStyle_) {
        vBar_ = MakeBar(skVer, vStyle_.Get());
        vBar_->SmallChange = lineH_ + marginText_;
        vBar_->OnScroll = [this](classlib::TObject*, int& pos) {
            // A bar position of 36 becomes an offset of -36, which moves the text up. A repeated
            // position ends here without a redraw.
            if (-pos == vOff_) return;
            vOff_ = -pos;
            Redraw();
        };
        vBar_->UpdateCells();
    }
    if (!vBar_) return;
    vBar_->SetVisible(true);
    vBar_->SetMin(0);
    vBar_->SetMax(contentH_);
    vBar_->SetPageSize(viewH_);
    const int bw = vBar_->Width();
    if (vBar_->Left() != W - bw - b_ || vBar_->Top() != b_ || vBar_->Height() != H - 2 * b_)
        vBar_->SetBounds(W - bw - b_, b_, bw, H - 2 * b_);
    vBar_->DrawTo(surface_);
}

void TKelmMemo::UpdateHorBar()
{
    const int H = Height();
    // The width left beside the vertical bar: 200 with a one-pixel frame and a 17-pixel bar leaves
    // 181. The horizontal bar gets this length, so the two do not overlap in the corner.
    viewW_ = Width() - 2 * b_ - (vBar_ && vBar_->Visible() ? vBar_->Width() : 0);
    if (viewW_ >= contentW_) {
        hOff_ = 0;
        if (hBar_ && hBar_->Visible()) {
            hBar_->SetVisible(false);
            hBar_->SetPosition(0);
        }
        return;
    }
    if (!hBar_ && hStyle_) {
        hBar_ = MakeBar(skHor, hStyle_.Get());
        hBar_->SmallChange = charW_;
        hBar_->OnScroll = [this](classlib::TObject*, int& pos) {
            if (-pos == hOff_) return;
            hOff_ = -pos;
            Redraw();
        };
    }
    if (!hBar_) return;
    hBar_->SetVisible(true);
    hBar_->SetMin(0);
    hBar_->SetMax(contentW_);
    hBar_->SetPageSize(viewW_);
    const int bh = hBar_->Height();
    if (hBar_->Left() != b_ || hBar_->Top() != H - bh - b_ || hBar_->Width() != viewW_)
        hBar_->SetBounds(b_, H - bh - b_, viewW_, bh);
    hBar_->DrawTo(surface_);
}

bool TKelmMemo::DoMouseWheel(TShiftState s, int delta, POINT pos)
{
    if (vBar_ && vBar_->Visible()) {
        if (vBar_->HandleAllocated() && !vBar_->Focused()) vBar_->SetFocus();
        if (isWin10_ && vBar_->Focused()) {
            int p = vBar_->Position();
            if (delta < 0) {
                p += vBar_->SmallChange;
                // The step down stops one past Max - PageSize: with 500, 200 and a step of 18,
                // position 290 would become 308 and is cut to 301.
                if (p >= vBar_->Max() - vBar_->PageSize()) p = vBar_->Max() - vBar_->PageSize() + 1;
            } else {
                p = vBar_->SmallChange < p ? p - vBar_->SmallChange : 0;
            }
            if (p != vBar_->Position()) {
                vBar_->SetPosition(p);
                // Read back after setting, so the handler gets the position the bar really holds.
                int reported = vBar_->Position();
                if (vBar_->OnScroll) vBar_->OnScroll(vBar_, reported);
            }
        }
    } else if (hBar_ && hBar_->Visible()) {
        if (hBar_->HandleAllocated() && !hBar_->Focused()) hBar_->SetFocus();
    }
    return TKelmParentControl::DoMouseWheel(s, delta, pos);
}

void TKelmMemo::MouseDown(TMouseButton, TShiftState, int, int)
{
    if (!Enabled() || Focused()) return;
    clicking_ = true;
    if (HandleAllocated() && CanFocus()) SetFocus();
    Redraw();
    clicking_ = false;
}

void TKelmMemo::WndProc(classlib::TMessage& m)
{
    switch (m.Msg) {
    case WM_SETFOCUS:
        Redraw();
        TKelmParentControl::WndProc(m);
        return;
    case WM_KILLFOCUS:
        // The base handles the loss first, so the Focused() test that follows sees the outcome
        // before the frame is redrawn.
        TKelmParentControl::WndProc(m);
        if (!Focused()) Redraw();
        return;
    default:
        TKelmParentControl::WndProc(m);
    }
}

}  // namespace kelm
