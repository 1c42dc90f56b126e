/*
 * Draws a horizontal or vertical progress bar from skin pictures in layers: background, load bar,
 * progress bar, then percentage text. UpdateSizes measures the pictures and stores their sizes;
 * Draw relies on those, and a stored width of 0 leaves the layer out. The value setters ask for a
 * redraw only when something changes, and Draw then turns the values into lengths through Percent
 * and BarRect.
 */
#include "Controls/Kelm/KelmProgress.h"
#include <cmath>
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmPanel.h"

namespace kelm {

TKelmProgress::TKelmProgress(TComponent* owner) : TKelmGraphicControl(owner)
{
    SetBounds(0, 0, 200, 22);
    // No hover look: a mouse-state redraw would restore the snapshot and draw nothing.
    SupportMouseOverDown = false;
    SetParentFont(false);
    for (TBitmap32* b : {&ImgBack, &ImgFront}) {
        b->DrawMode = classlib::TDrawMode::dmBlend;
        b->CombineMode = classlib::TCombineMode::cmMerge;
    }
}

void TKelmProgress::SetImgBack(const TBitmap32& b)
{
    ImgBack.Assign(b);
    ImgBack.DrawMode = classlib::TDrawMode::dmBlend;
    ImgBack.CombineMode = classlib::TCombineMode::cmMerge;
}

void TKelmProgress::SetImgFront(const TBitmap32& b)
{
    ImgFront.Assign(b);
    ImgFront.DrawMode = classlib::TDrawMode::dmBlend;
    ImgFront.CombineMode = classlib::TCombineMode::cmMerge;
}

void TKelmProgress::Loaded()
{
    TKelmGraphicControl::Loaded();
    if (!IsDesigning()) UpdateSizes();
}

// The stored sizes go stale when a picture or FrontStateCount changes, until this runs again;
// SetImgBack and SetImgFront do not call it.
void TKelmProgress::UpdateSizes()
{
    backW_ = ImgBack.Width();
    backH_ = ImgBack.Height();
    if (AutoSize && !ImgBack.Empty()) {
        if (kind == WpHor) SetBounds(Left(), Top(), Width(), backH_);
        else SetBounds(Left(), Top(), backW_, Height());
    }
    frontW_ = frontH_ = 0;
    // A strip that does not divide evenly leaves both sizes at 0, so no bar is drawn. A 400 pixel
    // strip with 4 states gives cells of 100.
    if (FrontStateCount >= 1 && FrontStateCount <= 4 && !ImgFront.Empty() && ImgFront.Width() % FrontStateCount == 0) {
        frontW_ = ImgFront.Width() / FrontStateCount;
        frontH_ = ImgFront.Height();
    }
}

void TKelmProgress::SetMin(int v)
{
    // Min must stay below Max because Percent divides by their difference. To go from 0..100 to
    // 200..300, set Max first: Min 200 is refused while Max is 100.
    if (v == min_ || v >= max_) return;
    min_ = v;
    Redraw();
}

void TKelmProgress::SetMax(int v)
{
    if (v == max_ || v <= min_) return;
    max_ = v;
    Redraw();
}

void TKelmProgress::SetPosition(int v)
{
    v = std::clamp(v, min_, max_);
    if (v == position_) return;
    position_ = v;
    Redraw();
}

void TKelmProgress::SetLoadValue(int v)
{
    v = std::clamp(v, min_, max_);
    if (v == load_) return;
    load_ = v;
    Redraw();
}

void TKelmProgress::SetShowPrecent(bool v) { if (v != showPrecent_) { showPrecent_ = v; Redraw(); } }
void TKelmProgress::SetAheadPrecentStr(const std::wstring& s) { if (s != ahead_) { ahead_ = s; Redraw(); } }

int TKelmProgress::Percent(int value) const
{
    if (max_ <= min_) return 0;  // never: the setters keep Min below Max
    // Halves go to the even neighbour: 25 in 0..200 is 12.5 and gives 12. The clamp also covers a
    // position left outside the range by SetMin or SetMax.
    const double p = std::nearbyint(static_cast<double>(value - min_) / (max_ - min_) * 100.0);
    return std::clamp(static_cast<int>(p), 0, 100);
}

RECT TKelmProgress::BarRect(const RECT& R, int p) const
{
    const int W = Width(), H = Height();
    if (kind == WpHor) {
        // A horizontal bar grows from the left and is centred across the control: 33 percent of
        // 200 pixels is 66, and a 10 pixel front in a height of 22 starts at 6.
        const int L = p * W / 100, top = R.top + (H - frontH_) / 2;
        return RECT{R.left, top, R.left + L, top + frontH_};
    }
    // A vertical bar grows upwards, so its bottom edge stays fixed.
    const int L = p * H / 100, left = R.left + (W - frontW_) / 2;
    return RECT{left, R.top + H - L, left + frontW_, R.top + H};
}

void TKelmProgress::DrawBar(TBitmap32& buf, int cell, const RECT& bar, bool slice)
{
    const RECT c{cell * frontW_, 0, (cell + 1) * frontW_, frontH_};
    if (bar.right <= bar.left || bar.bottom <= bar.top) return;
    const bool hor = kind == WpHor;
    const int a = hor ? ImgSplit.Left : ImgSplit.Top, b = hor ? ImgSplit.Right : ImgSplit.Bottom;
    if (slice && a < b && b <= (hor ? frontW_ : frontH_)) {
        DrawThreeSlice(buf, ImgFront, c, a, b, bar, hor);
    } else if (slice) {
        buf.Draw(bar, c, ImgFront);  // cuts that do not fit the cell: the cell stretched, never outside the bar
    } else if (kind == WpHor) {
        // The picture is uncovered at its own scale, not stretched; the cap keeps the source
        // rectangle inside the strip.
        const int w = std::min<int>(bar.right - bar.left, ImgFront.Width() - c.left);
        buf.Draw(RECT{bar.left, bar.top, bar.left + w, bar.bottom}, RECT{c.left, 0, c.left + w, frontH_}, ImgFront);
    } else {
        buf.Draw(bar, c, ImgFront);
    }
}

void TKelmProgress::Draw(TBitmap32& buf)
{
    if (!CanRedraw() || buf.Empty()) return;
    const RECT R = GetRootRect();
    const int W = Width(), H = Height();
    if (OnBeforeDraw) OnBeforeDraw(this, buf, R);
    if (backW_ != 0) {
        RECT B = R;
        if (!AutoSize) {
            if (kind == WpHor) B = RECT{R.left, R.top + (H - backH_) / 2, R.right, R.top + (H - backH_) / 2 + backH_};
            else B = RECT{R.left + (W - backW_) / 2, R.top, R.left + (W - backW_) / 2 + backW_, R.bottom};
        }
        const bool hor = kind == WpHor;
        const int a = hor ? ImgSplit.Left : ImgSplit.Top, b = hor ? ImgSplit.Right : ImgSplit.Bottom;
        if (ImgSplit.Left >= ImgSplit.Right) buf.Draw(B, ImgBack.BoundsRect(), ImgBack);
        else DrawThreeSlice(buf, ImgBack, ImgBack.BoundsRect(), a, b, B, hor);
    }
    // Drawn before the progress bar, which therefore covers it where they overlap.
    if (load_ != 0 && FrontStateCount >= 2 && frontW_ != 0) DrawBar(buf, 1, BarRect(R, Percent(load_)), true);
    const int p = Percent(position_);
    // ProgressRect reports -1 on all sides when this pass draws no progress bar.
    progressRect_ = RECT{-1, -1, -1, -1};
    if (p != 0 && frontW_ != 0) {
        progressRect_ = BarRect(R, p);
        DrawBar(buf, 0, progressRect_, ImgSplit.Left < ImgSplit.Right);
    }
    if (showPrecent_) {
        const std::wstring text = ahead_ + std::to_wstring(Percent(position_)) + L"%";
        const SIZE ext = TextExtentOf(&Font(), text);
        const int top = R.top + (H - ext.cy) / 2;
        DrawTextOnBmp32(buf, &Font(), RECT{R.left + 2, top, R.left + W - 2, top + ext.cy}, text, tfCenter | tfEndEllipsis);
    }
    if (OnAfterDraw) OnAfterDraw(this, buf, R);
}

}  // namespace kelm
