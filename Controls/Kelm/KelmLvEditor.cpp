#include "Controls/Kelm/KelmLvEditor.h"
#include <algorithm>
#include "Controls/Kelm/KelmGaussianBlur.h"

namespace kelm {

TKelmLvPlainEdit::TKelmLvPlainEdit(TComponent* owner) : TKelmParentControl(owner)
{
    SetBounds(0, 0, 80, 20);
    SupportMouseOverDown = false;
    TabStop = false;
    Cursor = classlib::crIBeam;
}

void TKelmLvPlainEdit::SetText(const std::wstring& text)
{
    text_ = text;
    selStart_ = 0;
    selLen_ = static_cast<int>(text_.size());
    caret_ = selLen_;
    Redraw();
}

void TKelmLvPlainEdit::DeleteSelection()
{
    if (selLen_ <= 0) return;
    text_.erase(static_cast<size_t>(selStart_), static_cast<size_t>(selLen_));
    caret_ = selStart_;
    selLen_ = 0;
}

void TKelmLvPlainEdit::KeyDown(WORD& key, TShiftState shift)
{
    TKelmParentControl::KeyDown(key, shift);
    const int n = static_cast<int>(text_.size());
    switch (key) {
    case VK_LEFT: caret_ = std::max(0, selLen_ > 0 ? selStart_ : caret_ - 1); break;
    case VK_RIGHT: caret_ = std::min(n, selLen_ > 0 ? selStart_ + selLen_ : caret_ + 1); break;
    case VK_HOME: caret_ = 0; break;
    case VK_END: caret_ = n; break;
    case VK_DELETE:
        if (selLen_ > 0) DeleteSelection();
        else if (caret_ < n) text_.erase(static_cast<size_t>(caret_), 1);
        break;
    case VK_RETURN:
        if (Parent() && Parent()->CanFocus()) Parent()->SetFocus();
        key = 0;
        return;
    default: return;
    }
    selLen_ = 0;
    selStart_ = caret_;
    key = 0;
    Redraw();
}

void TKelmLvPlainEdit::KeyPress(wchar_t& key)
{
    TKelmParentControl::KeyPress(key);
    if (key == 0) return;
    if (key == L'\b') {
        if (selLen_ > 0) DeleteSelection();
        else if (caret_ > 0) text_.erase(static_cast<size_t>(--caret_), 1);
    } else if (key >= L' ') {
        DeleteSelection();
        text_.insert(static_cast<size_t>(caret_), 1, key);
        ++caret_;
    } else {
        return;
    }
    selStart_ = caret_;
    key = 0;
    Redraw();
}

void TKelmLvPlainEdit::WndProc(classlib::TMessage& m)
{
    TKelmParentControl::WndProc(m);
    if (m.Msg == WM_KILLFOCUS && OnLostFocus) OnLostFocus(this);
}

void TKelmLvPlainEdit::Draw(TBitmap32& buf)
{
    if (buf.Empty() || !Visible()) return;
    const RECT r = GetRootRect();
    buf.FillRectS(r, 0xFFFFFFFF);
    if (borderColor_ != classlib::clNone) buf.FrameRectS(r, classlib::Color32(borderColor_));
    const RECT tr{r.left + 2, r.top, r.right - 2, r.bottom};
    const TFont& f = Font();
    const int th = TextExtentOf(&f, L"Wg").cy;
    const int ty = r.top + (r.bottom - r.top - th) / 2;
    const std::wstring before = text_.substr(0, static_cast<size_t>(selStart_));
    const int selX = tr.left + TextExtentOf(&f, before).cx;
    if (selLen_ > 0) {
        const std::wstring sel = text_.substr(static_cast<size_t>(selStart_), static_cast<size_t>(selLen_));
        const int w = TextExtentOf(&f, sel).cx;
        buf.FillRectS(RECT{selX, ty, std::min<int>(selX + w, tr.right), ty + th}, classlib::Color32(selColor_));
    }
    // Text in the font colour, the selected part in the selected-text colour.
    DrawTextOnBmp32(buf, &f, RECT{tr.left, ty, tr.right, ty + th}, text_, tfLeft | tfNoPrefix | tfSingleLine);
    if (selLen_ > 0) {
        TFont sf = f;
        sf.SetColor(fontSelColor_);
        const std::wstring sel = text_.substr(static_cast<size_t>(selStart_), static_cast<size_t>(selLen_));
        DrawTextOnBmp32(buf, &sf, RECT{selX, ty, tr.right, ty + th}, sel, tfLeft | tfNoPrefix | tfSingleLine);
    }
    if (Focused()) {
        const int cx = tr.left + TextExtentOf(&f, text_.substr(0, static_cast<size_t>(caret_))).cx;
        if (cx < tr.right) buf.FillRectS(RECT{cx, ty, cx + 1, ty + th}, classlib::Color32(f.Color()));
    }
}

}  // namespace kelm
