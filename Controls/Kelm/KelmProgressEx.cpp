/*
 * Paints a level that fills a picture from the bottom, with a percent and a button picture over
 * it, or a running animation in their place. Prepare cuts the button and animation strips into
 * cells, and Draw skips a strip whose stored cell width is 0. The timer calls AniStep, which
 * advances the frame and asks for a redraw; SetAniActive switches timer, frame and mouse look
 * together. Mouse state comes from the base class and decides in Draw whether the level and
 * percent are visible.
 */
#include "Controls/Kelm/KelmProgressEx.h"

#include <algorithm>
#include <cmath>

#include "Controls/Kelm/KelmGaussianBlur.h"
#include "classlib/Timer.h"

namespace kelm {

TKelmProgressEX::TKelmProgressEX(TComponent* owner) : TKelmGraphicControl(owner)
{
    SetBounds(0, 0, 75, 75);
    SetParentFont(false);
    // The timer is created stopped with the bar as its owner; SetAniActive alone starts it.
    timer_ = new classlib::TTimer(this);
    timer_->SetEnabled(false);
    timer_->SetInterval(50);
    timer_->OnTimer = [this](classlib::TObject*) { AniStep(); };
}

void TKelmProgressEX::SetImg(TBitmap32& slot, const TBitmap32& picture)
{
    slot.Assign(picture);
    slot.DrawMode = classlib::TDrawMode::dmBlend;
    slot.CombineMode = classlib::TCombineMode::cmMerge;
}

void TKelmProgressEX::Loaded()
{
    TKelmGraphicControl::Loaded();
    if (!IsDesigning()) Prepare();
}

void TKelmProgressEX::Prepare()
{
    // A width of 0 marks a missing strip or one that does not divide evenly. An 800 pixel
    // animation of 8 frames gives frames of 100. Run this again after changing AniFrameCount,
    // since the stored width depends on it.
    btnCellW_ = !ImgBtn.Empty() && ImgBtn.Width() % 3 == 0 ? ImgBtn.Width() / 3 : 0;
    aniFrameW_ = AniFrameCount > 0 && !ImgAni.Empty() && ImgAni.Width() % AniFrameCount == 0
                     ? ImgAni.Width() / AniFrameCount
                     : 0;
}

void TKelmProgressEX::SetMin(int v)
{
    if (v == min_ || v >= max_) return;
    min_ = v;
    Redraw();
}

void TKelmProgressEX::SetMax(int v)
{
    if (v == max_ || v <= min_) return;
    max_ = v;
    Redraw();
}

void TKelmProgressEX::SetPosition(int v)
{
    v = std::clamp(v, min_, max_);
    if (v == position_) return;
    position_ = v;
    Redraw();
}

void TKelmProgressEX::SetShowPrecent(bool v) { if (v != showPrecent_) { showPrecent_ = v; Redraw(); } }
void TKelmProgressEX::SetAheadPrecentStr(const std::wstring& s) { if (s != ahead_) { ahead_ = s; Redraw(); } }
void TKelmProgressEX::SetCurStatus(TKelmProcessStatus s) { if (s != status_) { status_ = s; Redraw(); } }
int TKelmProgressEX::DrawInterval() const { return static_cast<int>(timer_->Interval()); }
void TKelmProgressEX::SetDrawInterval(int ms) { timer_->SetInterval(static_cast<unsigned>(std::max(1, ms))); }

void TKelmProgressEX::SetAniActive(bool v)
{
    // There is no check for an unchanged value: setting true again restarts the animation at frame
    // 0.
    aniActive_ = v;
    aniFrame_ = 0;
    // While animating the mouse shows nothing of its own.
    SupportMouseOverDown = !v;
    timer_->SetEnabled(v);
    Redraw();
}

void TKelmProgressEX::AniStep()
{
    // Wraps after the last frame, 7 to 0 with 8 frames; the test avoids a remainder by zero.
    aniFrame_ = AniFrameCount > 0 ? (aniFrame_ + 1) % AniFrameCount : 0;
    Redraw();
}

int TKelmProgressEX::LevelPercent() const
{
    // The divisor cannot be 0, because SetMin and SetMax keep Min below Max.
    const double p = std::nearbyint(static_cast<double>(position_ - min_) / (max_ - min_) * 100.0);
    return std::clamp(static_cast<int>(p), 0, 100);
}

int TKelmProgressEX::PercentNumber() const
{
    // Min is not subtracted here, unlike in LevelPercent, and nothing is clamped. The two agree
    // when Min is 0; at 100 in 50..150 the number is 100 and the level 50.
    return static_cast<int>(std::nearbyint(static_cast<double>(position_) * 100.0 / (max_ - min_)));
}

std::vector<int> TKelmProgressEX::DigitCells(int n)
{
    std::vector<int> cells;
    n = std::max(0, n);
    // 7 gives 7, 10; 105 gives 1, 0, 5, 10, keeping the inner zero. Digits above the hundreds are
    // dropped, and a negative number is shown as 0.
    if (n / 100 > 0) cells.push_back((n / 100) % 10);
    if (n / 10 > 0) cells.push_back((n / 10) % 10);
    cells.push_back(n % 10);
    cells.push_back(10);
    return cells;
}

int TKelmProgressEX::ButtonCell() const
{
    // Pressed wins over hovered. Without either, cell 0 is still drawn, on top of the level and
    // percent.
    if (btnCellW_ == 0) return -1;
    if (MousePressed) return 2;
    if (MouseInControl) return 1;
    return 0;
}

const TBitmap32& TKelmProgressEX::LevelPicture() const
{
    switch (status_) {
    case wpWaring: return ImgWaring;
    case wpDanger: return ImgDanger;
    default: return ImgFront;
    }
}

void TKelmProgressEX::DrawLevel(TBitmap32& buf, const RECT& r)
{
    const int p = LevelPercent();
    // The normal picture is required even in the warning and danger states, since it sets the
    // place and the full height.
    if (p == 0 || ImgFront.Empty()) return;
    const TBitmap32& pic = LevelPicture();
    if (pic.Empty()) return;
    // The place comes from the normal picture, whichever picture fills it.
    const int w = ImgFront.Width(), h = ImgFront.Height();
    const int left = r.left + (Width() - w) / 2, top = r.top + (Height() - h) / 2;
    // With a 60 pixel picture, 25 percent shows its bottom 15 rows.
    const int rows = static_cast<int>(std::nearbyint(p * h / 100.0));
    if (rows <= 0) return;
    // A status picture smaller than the normal one is not read beyond its own edges.
    const int srcH = std::min(rows, pic.Height());
    buf.Draw(RECT{left, top + h - rows, left + std::min(w, pic.Width()), top + h - rows + srcH},
             RECT{0, pic.Height() - srcH, std::min(w, pic.Width()), pic.Height()}, pic);
}

void TKelmProgressEX::DrawPercent(TBitmap32& buf, const RECT& r)
{
    const int n = PercentNumber();
    if (NumImg.Empty()) {
        TFont f = Font();
        f.SetSize(11);
        const std::wstring text = ahead_ + std::to_wstring(n);
        const SIZE ext = TextExtentOf(&f, text);
        // The number sits 5 pixels left of centre. The smaller percent sign follows one pixel
        // after it, its bottom edge one pixel higher. The text from AheadPrecentStr appears only
        // in this form, not with the digit strip.
        const int left = r.left + static_cast<int>(std::nearbyint((Width() - ext.cx) / 2.0)) - 5;
        const int top = r.top + (Height() - ext.cy) / 2;
        DrawTextOnBmp32(buf, &f, RECT{left, top, left + ext.cx, top + ext.cy}, text, tfLeft | tfSingleLine);
        TFont pf = Font();
        pf.SetSize(9);
        const SIZE pe = TextExtentOf(&pf, L"%");
        const int pt = top + ext.cy - pe.cy - 1;
        DrawTextOnBmp32(buf, &pf, RECT{left + ext.cx + 1, pt, left + ext.cx + 21, pt + pe.cy}, L"%", tfLeft | tfSingleLine);
        return;
    }
    if (NumImg.Width() % 11 != 0) return;
    const int cw = NumImg.Width() / 11, ch = NumImg.Height();
    const std::vector<int> cells = DigitCells(n);
    const int rowW = cw * static_cast<int>(cells.size());
    // Centred, then moved 2 pixels right: three cells of 8 in a width of 75 start at 27.
    int x = r.left + (static_cast<int>(r.right - r.left) - rowW) / 2 + 2;
    const int y = r.top + (static_cast<int>(r.bottom - r.top) - ch) / 2;
    for (int c : cells) {
        buf.Draw(RECT{x, y, x + cw, y + ch}, RECT{c * cw, 0, (c + 1) * cw, ch}, NumImg);
        x += cw;
    }
}

void TKelmProgressEX::Draw(TBitmap32& buf)
{
    if (!CanRedraw() || buf.Empty()) return;
    const RECT r = GetRootRect();
    if (OnBeforeDraw) OnBeforeDraw(this, buf, r);
    if (!ImgBack.Empty()) buf.Draw(r, ImgBack.BoundsRect(), ImgBack);
    if (aniActive_) {
        if (aniFrameW_ > 0) {
            const int h = ImgAni.Height();
            const int left = r.left + (Width() - aniFrameW_) / 2, top = r.top + (Height() - h) / 2;
            buf.Draw(RECT{left, top, left + aniFrameW_, top + h}, RECT{aniFrame_ * aniFrameW_, 0, (aniFrame_ + 1) * aniFrameW_, h},
                     ImgAni);
        }
    } else {
        // Hovering or pressing hides the level and percent, leaving the background and the button
        // cell.
        if (!MouseInControl && !MousePressed) {
            DrawLevel(buf, r);
            if (showPrecent_) DrawPercent(buf, r);
        }
        const int cell = ButtonCell();
        if (cell >= 0) {
            const int h = ImgBtn.Height();
            const int left = r.left + (Width() - btnCellW_) / 2, top = r.top + (Height() - h) / 2;
            buf.Draw(RECT{left, top, left + btnCellW_, top + h}, RECT{cell * btnCellW_, 0, (cell + 1) * btnCellW_, h}, ImgBtn);
        }
    }
    if (OnAfterDraw) OnAfterDraw(this, buf, r);
}

}  // namespace kelm
