#include "Controls/Kelm/KelmPanelHint.h"

#include <algorithm>
#include "Controls/Kelm/KelmGaussianBlur.h"

namespace kelm {

TKelmPanelHint::TKelmPanelHint(TComponent* owner) : TKelmParentControl(owner)
{
    ControlStyle |= classlib::csOpaque;
    SetBounds(0, 0, 100, 30);
    FontAlbert.SetColor(0x001F44A0);
    FontInfo.SetColor(0x00126A3F);
    FontError.SetColor(0x000E0EC0);
    for (TBitmap32* b : {&ImgBack, &ImgIco, &ImgClose}) Copy(*b, TBitmap32());
}

void TKelmPanelHint::Copy(TBitmap32& dst, const TBitmap32& src)
{
    dst.Assign(src);
    dst.DrawMode = classlib::TDrawMode::dmBlend;
    dst.CombineMode = classlib::TCombineMode::cmMerge;
}

void TKelmPanelHint::Loaded()
{
    TKelmParentControl::Loaded();
    if (!IsDesigning()) UpdateCellWidths();
}

void TKelmPanelHint::UpdateCellWidths()
{
    auto cell = [](const TBitmap32& b, int n) { return n >= 1 && !b.Empty() && b.Width() % n == 0 ? b.Width() / n : 0; };
    backW_ = cell(ImgBack, BackStateCount);
    icoW_ = cell(ImgIco, IcoStateCount);
    closeW_ = cell(ImgClose, CloseStateCount);
}

void TKelmPanelHint::SetHintStr(const std::wstring& s) { if (s != hintStr_) { hintStr_ = s; Redraw(); } }
void TKelmPanelHint::SetHintKind(TKelmHintKind k) { if (k != kind_) { kind_ = k; Redraw(); } }
void TKelmPanelHint::SetTextMargin(int m) { if (m != textMargin_) { textMargin_ = m; Redraw(); } }

void TKelmPanelHint::Draw(TBitmap32& buf)
{
    if (buf.Empty()) return;
    const RECT R = GetRootRect();
    const int H = Height();
    if (backW_ > 0) {
        int cell = kind_ == WhAlbert ? 0 : kind_ == WhInfo && BackStateCount > 1 ? 1 : kind_ == WhError && BackStateCount == 3 ? 2 : -1;
        if (cell >= 0) buf.Draw(R, RECT{cell * backW_, 0, (cell + 1) * backW_, ImgBack.Height()}, ImgBack);
    } else {
        buf.FillRectS(R, classlib::Color32(Color()));
    }
    bool icon = false;
    if (icoW_ > 0) {
        int cell = kind_ == WhAlbert ? 0 : kind_ == WhInfo && IcoStateCount >= 2 ? 1 : kind_ == WhError && IcoStateCount == 3 ? 2 : -1;
        if (cell >= 0) {
            const int top = R.top + (H - ImgIco.Height()) / 2;
            buf.Draw(RECT{R.left + 2, top, R.left + 2 + icoW_, top + ImgIco.Height()},
                     RECT{cell * icoW_, 0, (cell + 1) * icoW_, ImgIco.Height()}, ImgIco);
        }
        icon = true;
    }
    if (closeW_ > 0) {
        const int top = R.top + (H - ImgClose.Height()) / 2;
        closeRect_ = RECT{R.right - closeW_ - 6, top, R.right - 6, top + ImgClose.Height()};
        const int cell = pressed_ && CloseStateCount == 3 ? 2 : hot_ && CloseStateCount >= 2 ? 1 : 0;
        buf.Draw(closeRect_, RECT{cell * closeW_, 0, (cell + 1) * closeW_, ImgClose.Height()}, ImgClose);
    } else {
        closeRect_ = RECT{-1, -1, -1, -1};
    }
    if (!hintStr_.empty()) {
        const TFont& font = kind_ == WhAlbert ? FontAlbert : kind_ == WhInfo ? FontInfo : FontError;
        const SIZE ext = TextExtentOf(&font, hintStr_);
        const int left = R.left + textMargin_ + (icon ? icoW_ + 4 : 0);
        const int right = closeRect_.left != -1 ? closeRect_.left - 2 : R.right - 2;
        if (ext.cx > right - left) {
            // Too long for one line: wrapped onto as many lines as the strip's height holds, centred.
            const int h = std::min<int>(WrappedTextHeight(&font, hintStr_, right - left), H);
            const int top = R.top + (H - h) / 2;
            DrawTextOnBmp32(buf, &font, RECT{left, top, right, top + h}, hintStr_, tfEndEllipsis | tfLeft | tfWordBreak);
        } else {
            const int top = R.top + (H - ext.cy) / 2;
            DrawTextOnBmp32(buf, &font, RECT{left, top, right, top + ext.cy}, hintStr_, tfEndEllipsis | tfLeft);
        }
    }
}

void TKelmPanelHint::DropHint()
{
    Hint.clear();
    ShowHint = false;
    classlib::Application().CancelHint();
}

void TKelmPanelHint::MouseMove(TShiftState s, int x, int y)
{
    TKelmParentControl::MouseMove(s, x, y);
    const RECT R = GetRootRect();
    const POINT p{x + R.left, y + R.top};
    const bool in = closeRect_.left != -1 && p.x >= closeRect_.left && p.x < closeRect_.right && p.y >= closeRect_.top &&
                    p.y < closeRect_.bottom;
    if (in && !hot_) {
        hot_ = true;
        if (ShowCloseHint && !CloseHint.empty()) {
            Hint = CloseHint;
            ShowHint = true;
            classlib::Application().ActivateHint(ClientToScreen(POINT{x, y}), CloseHint);
        }
        Redraw();
    } else if (!in && hot_) {
        hot_ = false;
        DropHint();
        Redraw();
    }
}

void TKelmPanelHint::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    TKelmParentControl::MouseDown(b, s, x, y);
    if (hot_) {
        pressed_ = true;
        Redraw();
    }
}

void TKelmPanelHint::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    TKelmParentControl::MouseUp(b, s, x, y);
    if (!pressed_) return;
    pressed_ = false;
    if (hot_) {
        if (OnCloseClick) {
            OnCloseClick(this);
        } else {
            SetVisible(false);
            Redraw();
        }
        hot_ = false;
        DropHint();   // the cross's hint goes with the strip, not with the next move of the mouse
    }
}

void TKelmPanelHint::MouseLeave()
{
    TKelmParentControl::MouseLeave();
    if (hot_) {
        hot_ = false;
        DropHint();
        Redraw();
    }
}

}  // namespace kelm
